#!/usr/bin/env bash
# Installs the Debian packages a fresh machine lacks for one need: build, test or r.
#
#   tools/install-deps.sh build   cmake, g++, make, CLI11, nlohmann-json: build and run vordex
#   tools/install-deps.sh test    build's, and GoogleTest, Google Benchmark, GNU parallel, python3,
#                                 R with Rcpp and testthat, Slurm and munge, man-db and zsh,
#                                 librsvg and Chromium: every test
#   tools/install-deps.sh r       build's, and R with Rcpp: install the R package
#   tools/install-deps.sh check   r's, and testthat, knitr, rmarkdown, pandoc, qpdf, checkbashisms
#                                 and LaTeX: R CMD
#                                 check of the R package with its vignette and manual (make r-check)
#
# Only what is missing is installed, never a package's recommendations.
set -euo pipefail
need_for=${1:-build}
need=()

build() {
  command -v cmake >/dev/null || need+=(cmake)
  command -v g++ >/dev/null || need+=(g++)
  command -v make >/dev/null || need+=(make)
  [ -f /usr/include/CLI/CLI.hpp ] || need+=(libcli11-dev)
  [ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
}
r() {
  { command -v R >/dev/null && [ -f /usr/share/R/include/R.h ]; } || need+=(r-base-core)
  [ -f /usr/lib/R/site-library/Rcpp/include/Rcpp.h ] || need+=(r-cran-rcpp)
}
test_needs() {
  build
  r
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
  command -v parallel >/dev/null || need+=(parallel)  # the batch tests run shards with GNU parallel
  [ -x /usr/bin/python3 ] || need+=(python3)          # the Slurm test's ports and comparisons
  [ -f /usr/lib/R/site-library/testthat/DESCRIPTION ] || need+=(r-cran-testthat)
  # The Slurm test runs a one-node cluster of its own: the scheduler's daemons and munge.
  { command -v slurmctld >/dev/null && command -v slurmd >/dev/null && command -v sbatch >/dev/null; } ||
    need+=(slurm-wlm)
  command -v munged >/dev/null || need+=(munge)
  command -v hostname >/dev/null || need+=(hostname)
  # The install test reads the manual pages with man and parses the zsh completion with zsh.
  command -v man >/dev/null || need+=(man-db)
  command -v zsh >/dev/null || need+=(zsh)
  # The picture tests render every SVG with librsvg; the report page opens in headless Chromium.
  command -v rsvg-convert >/dev/null || need+=(librsvg2-bin)
  command -v chromium >/dev/null || need+=(chromium)
}

check_needs() {
  build
  r
  [ -f /usr/lib/R/site-library/testthat/DESCRIPTION ] || need+=(r-cran-testthat)
  [ -f /usr/lib/R/site-library/knitr/DESCRIPTION ] || need+=(r-cran-knitr)
  [ -f /usr/lib/R/site-library/rmarkdown/DESCRIPTION ] || need+=(r-cran-rmarkdown)
  command -v pandoc >/dev/null || need+=(pandoc)
  command -v qpdf >/dev/null || need+=(qpdf)
  command -v checkbashisms >/dev/null || need+=(devscripts)  # the check of configure and cleanup
  command -v pdflatex >/dev/null || need+=(texlive-latex-base texlive-latex-recommended texlive-fonts-recommended)
}

case $need_for in
  build) build ;;
  test) test_needs ;;
  r) build; r ;;
  check) check_needs ;;
  *) echo "install-deps: unknown need '$need_for' (build, test, r or check)" >&2; exit 2 ;;
esac

if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
  echo "install-deps ($need_for): ${need[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
