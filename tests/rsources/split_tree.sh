#!/usr/bin/env bash
# tools/r-sources.sh on a tree whose commands are split over folders: every folder the entry points
# the glue calls include (and the folders the glue includes) reaches the R package; a command the
# glue does not call, the dialog's folder and main.cpp do not; old copies are removed; an entry
# point that no file defines is an error; the package takes the program's version; the bundled
# headers, the listed objects and the data sets are written.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/tools" "$tree/src"/{front,engine,itemfiles,base,run,scores,many,helpers} "$tree/r/src/vordex/link"
cp "$repo/tools/r-sources.sh" "$tree/tools/"
for n in 1 2 3; do
  mkdir -p "$tree/tests/link/data/kb04-${n}pl"
  for side in from to; do printf 'item,b\n%s,0.5\n' "$side$n" > "$tree/tests/link/data/kb04-${n}pl/$side.csv"; done
done
mkdir -p "$tree/tests/equate/data/kb04" "$tree/tests/chain/data/triangle-3pl"
printf 'theta,weight\n0,1\n' > "$tree/tests/equate/data/kb04/pop-book.csv"
touch "$tree/tests/chain/data/triangle-3pl/"{plan,x,y,z}.csv
# The glue: two commands by their entry points (no include of theirs), one folder by its include.
printf '#include "helpers/text.h"\nint a = vordex::front::link_main(0, 0);\nint b = vordex::scores::equate_main(0, 0);\n' \
  > "$tree/r/src/glue.cpp"
printf '#pragma once\n' > "$tree/src/helpers/text.h"
printf '#include "engine/solve.h"\nint link_main(int, char**) { return 0; }\n' > "$tree/src/front/command.cpp"
printf '#include "base/chars.h"\nint equate_main(int, char**) { return 0; }\n' > "$tree/src/scores/command.cpp"
printf '#include "front/command.h"\nint batch_main(int, char**) { return 0; }\n' > "$tree/src/many/command.cpp"
printf '#include "itemfiles/read.h"\n' > "$tree/src/engine/solve.h"
printf '#include "base/chars.h"\n#include <vector>\n' > "$tree/src/itemfiles/read.h"
printf '#pragma once\n' > "$tree/src/base/chars.h"
printf '#include "front/command.h"\n#include "base/chars.h"\n' > "$tree/src/run/dialog.cpp"
printf '#include "run/dialog.h"\n' > "$tree/src/main.cpp"
touch "$tree/r/src/vordex/link/stale.cpp"
mkdir -p "$tree/src/core"
printf '#pragma once\n#define VORDEX_VERSION "7.8.9"\n' > "$tree/src/core/version.h"
printf 'Package: vordex\nVersion: 0.0.1\nLicense: MIT + file LICENSE\n' > "$tree/r/DESCRIPTION"
bash "$tree/tools/r-sources.sh" "$tree"
got="$(cd "$tree/r/src/vordex" && ls | tr '\n' ' ')"
want="base engine front helpers itemfiles scores "
[[ "$got" == "$want" ]] || { echo "copied: $got; expected: $want" >&2; exit 1; }
[[ -f "$tree/r/src/vordex/itemfiles/read.h" && -f "$tree/r/inst/extdata/kb04-formy-2pl.csv" &&
   -f "$tree/r/inst/extdata/kb04-pop-book.csv" && -f "$tree/r/inst/extdata/triangle/plan.csv" ]] ||
  { echo "files missing" >&2; exit 1; }
# The package takes the program's version.
[[ "$(sed -n 2p "$tree/r/DESCRIPTION")" == "Version: 7.8.9" ]] || { echo "DESCRIPTION: $(cat "$tree/r/DESCRIPTION")" >&2; exit 1; }
# The headers with their licences, every object listed in make's portable subset, each form a data set.
[[ -f "$tree/r/inst/include/CLI/CLI.hpp" && -f "$tree/r/inst/include/CLI/COPYRIGHT" &&
   -f "$tree/r/inst/include/nlohmann/json.hpp" && -f "$tree/r/inst/include/nlohmann/COPYRIGHT" ]] ||
  { echo "bundled headers missing" >&2; exit 1; }
for mk in Makevars.in Makevars.win; do
  objects="$(sed -n '/^OBJECTS = /,/^[^ ]/p' "$tree/r/src/$mk" | grep -oE '[^ \\]+\.o' | tr '\n' ' ')"
  [[ "$objects" == "RcppExports.o glue.o vordex/front/command.o vordex/scores/command.o " ]] ||
    { echo "$mk lists: $objects" >&2; exit 1; }
  if grep -q '\$(shell\|\$(wildcard\|:=' "$tree/r/src/$mk"; then echo "$mk uses GNU make: $(cat "$tree/r/src/$mk")" >&2; exit 1; fi
done
[[ "$(Rscript -e 'load(commandArgs(TRUE)[1]); cat(kb04_formy_2pl$item, kb04_formy_2pl$b)' "$tree/r/data/kb04_formy_2pl.rda")" == "to2 0.5" ]] ||
  { echo "data set kb04_formy_2pl wrong" >&2; exit 1; }
# A call of an entry point that no file of src/ defines stops the copy with its name.
printf 'int c = vordex::many::chain_main(0, 0);\n' >> "$tree/r/src/glue.cpp"
if msg="$(bash "$tree/tools/r-sources.sh" "$tree" 2>&1)"; then echo "an undefined entry point was accepted" >&2; exit 1; fi
[[ "$msg" == *"no file under $tree/src defines chain_main, which the glue calls"* ]] || { echo "message: $msg" >&2; exit 1; }
echo "r-sources: the split tree is copied whole"
