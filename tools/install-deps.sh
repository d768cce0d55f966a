#!/usr/bin/env bash
# Installs what a fresh machine lacks to build and test vordex (Debian packages).
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
[ -f /usr/include/CLI/CLI.hpp ] || need+=(libcli11-dev)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
command -v parallel >/dev/null || need+=(parallel)  # the batch tests run shards with GNU parallel
# The R package (r/) and its tests
command -v R >/dev/null && [ -f /usr/share/R/include/R.h ] || need+=(r-base-core)
[ -f /usr/lib/R/site-library/Rcpp/include/Rcpp.h ] || need+=(r-cran-rcpp)
[ -f /usr/lib/R/site-library/testthat/DESCRIPTION ] || need+=(r-cran-testthat)
# The Slurm test runs a one-node cluster of its own: the scheduler's daemons and munge.
command -v slurmctld >/dev/null && command -v slurmd >/dev/null && command -v sbatch >/dev/null || need+=(slurm-wlm)
command -v munged >/dev/null || need+=(munge)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
