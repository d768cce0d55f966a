#!/usr/bin/env bash
# Installs the R package into BUILD/rlib from the engine sources of this tree and runs its tests
# against BUILD/vordex (make test runs it after ctest).
#
# Usage: tools/r-test.sh [BUILD] [JOBS]   (defaults: build, 2)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
jobs="${2:-2}"
[[ -x "$build/vordex" ]] || { echo "r-test: no $build/vordex: build it first" >&2; exit 1; }

bash "$repo/tools/r-sources.sh" "$repo"
mkdir -p "$build/rlib"
MAKEFLAGS="-j$jobs" R CMD INSTALL --preclean --clean --no-multiarch -l "$build/rlib" "$repo/r" >"$build/rlib/install.log" 2>&1 ||
  { cat "$build/rlib/install.log" >&2; echo "r-test: R CMD INSTALL failed" >&2; exit 1; }
cd "$repo/r/tests/testthat"
NOT_CRAN=true VORDEX_BINARY="$build/vordex" R_LIBS="$build/rlib" Rscript -e \
  'testthat::test_dir(".", package = "vordex", load_package = "installed", reporter = "summary", stop_on_failure = TRUE)'
