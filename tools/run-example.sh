#!/usr/bin/env bash
# Runs the bundled example in a scratch directory and shows its listing.
set -euo pipefail
bin="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
echo "The complete example run is not bundled yet."
