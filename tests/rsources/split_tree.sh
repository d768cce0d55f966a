#!/usr/bin/env bash
# tools/r-sources.sh on a tree whose link folder is split in three: every folder the link command
# includes reaches the R package, the dialog's folder and main.cpp do not, old copies are removed.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/tools" "$tree/src"/{front,engine,itemfiles,base,run} "$tree/r/src/vordex/link"
cp "$repo/tools/r-sources.sh" "$tree/tools/"
for n in 1 2 3; do mkdir -p "$tree/tests/link/data/kb04-${n}pl"; touch "$tree/tests/link/data/kb04-${n}pl/"{from,to}.csv; done
printf '#include "engine/solve.h"\nint link_main(int, char**) { return 0; }\n' > "$tree/src/front/command.cpp"
printf '#include "itemfiles/read.h"\n' > "$tree/src/engine/solve.h"
printf '#include "base/chars.h"\n#include <vector>\n' > "$tree/src/itemfiles/read.h"
printf '#pragma once\n' > "$tree/src/base/chars.h"
printf '#include "front/command.h"\n#include "base/chars.h"\n' > "$tree/src/run/dialog.cpp"
printf '#include "run/dialog.h"\n' > "$tree/src/main.cpp"
touch "$tree/r/src/vordex/link/stale.cpp"
bash "$tree/tools/r-sources.sh" "$tree"
got="$(cd "$tree/r/src/vordex" && ls | tr '\n' ' ')"
[[ "$got" == "base engine front itemfiles " ]] || { echo "copied: $got; expected: base engine front itemfiles" >&2; exit 1; }
[[ -f "$tree/r/src/vordex/itemfiles/read.h" && -f "$tree/r/inst/extdata/kb04-formy-2pl.csv" ]] || { echo "files missing" >&2; exit 1; }
echo "r-sources: the split tree is copied whole"
