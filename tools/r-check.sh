#!/usr/bin/env bash
# Checks the R package as CRAN would take it, in BUILD/rcheck: R CMD build of r/ (the engine
# sources and bundled headers copied in first), R CMD check --as-cran of the tarball (the incoming
# feasibility checks, which ask the network, off), then R CMD INSTALL of the tarball with the
# system's CLI11 and JSON header folders hidden, to show it needs only what it bundles, and the
# installed size. Run by hand (make r-check): a few minutes.
#
# Usage: tools/r-check.sh [BUILD] [JOBS]   (defaults: build, 2)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mkdir -p "${1:-$repo/build}"
build="$(cd "${1:-$repo/build}" && pwd)"
jobs="${2:-2}"
out="$build/rcheck"

bash "$repo/tools/r-sources.sh" "$repo"
rm -rf "$out"
mkdir -p "$out/lib"
cd "$out"
MAKEFLAGS="-j$jobs" R CMD build "$repo/r"
tarball="$(ls vordex_*.tar.gz)"
# The manual in R's standard fonts (the check machine has no inconsolata; the Rd files are the same).
MAKEFLAGS="-j$jobs" _R_CHECK_CRAN_INCOMING_=false R_RD4PDF="times,hyper" R CMD check --as-cran "$tarball" | tee check.log
grep -q "^Status: OK" check.log || grep -qE "^Status: [0-9]+ NOTEs?$" check.log ||
  { echo "r-check: R CMD check found errors or warnings (see $out/vordex.Rcheck)" >&2; exit 1; }

# The tarball on a machine without the header packages: their folders hidden in a mount
# namespace of this command's own (root only; elsewhere the install runs with them in place).
install=(env MAKEFLAGS="-j$jobs" R CMD INSTALL --no-test-load -l "$out/lib" "$tarball")
if [[ "$(id -u)" == 0 ]] && command -v unshare >/dev/null; then
  unshare -m sh -c 'for d in /usr/include/CLI /usr/include/nlohmann; do [ -d "$d" ] && mount -t tmpfs none "$d"; done
                    [ ! -e /usr/include/CLI/CLI.hpp ] && [ ! -e /usr/include/nlohmann/json.hpp ] &&
                    echo "r-check: installing with /usr/include/CLI and /usr/include/nlohmann empty" && exec "$@"' sh \
    "${install[@]}" > install.log 2>&1 || { cat install.log >&2; echo "r-check: install without the header packages failed" >&2; exit 1; }
  head -n 1 install.log
else
  "${install[@]}" > install.log 2>&1 || { cat install.log >&2; exit 1; }
  echo "r-check: installed with the header packages in place (hiding them needs root)"
fi
echo "r-check: installed size $(du -sh "$out/lib/vordex" | cut -f1) (the library $(du -h "$out/lib/vordex/libs/vordex.so" | cut -f1))"
