#!/usr/bin/env bash
# Checks the layer order of the source tree: a file may include headers of its own folder and of
# folders below its own, never of a folder beside or above it. Exits 1 and names every include
# that breaks the order (or a folder the order does not place).
#
# Usage: tools/check-layers.sh [SRC]   (default: the src/ folder beside this script)
set -euo pipefail

src="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../src" && pwd)}"
[[ -d "$src" ]] || { echo "check-layers: no folder $src" >&2; exit 2; }

# The layers, bottom first; folders on one line form one layer and may not include each other.
# Files directly in src/ (main.cpp) stand above every layer. The link engine (engine: models,
# criteria, methods, minimizer, grid, uncertainty) sits under the item files (itemio) and the
# front ends (link), so it can include neither. The command kit (cli: option tables, method names,
# the small parsers, the planning tables, outputs and the top level of a command) sits under every
# command's front end. The equate command (equate) is built on link's files and options, and batch
# runs both; the chain command (chain) reads its plan with the kit's tables and the link options,
# so batch and chain share a floor. The convert command (convert) writes a
# calibration program's items with the kit's outputs.
layers=(
  "fmtio fileio"
  "core"
  "items criterion transform"
  "minimize"
  "engine"
  "itemio"
  "cli"
  "link"
  "equate convert"
  "batch chain"
  "run"
)
declare -A rank
for i in "${!layers[@]}"; do
  for folder in ${layers[$i]}; do rank[$folder]=$i; done
done
top=${#layers[@]}

status=0
while IFS= read -r -d '' file; do
  rel="${file#"$src"/}"
  if [[ "$rel" == */* ]]; then
    own="${rel%%/*}"
    if [[ -z "${rank[$own]+set}" ]]; then
      echo "check-layers: $rel: folder $own has no place in the layer order (tools/check-layers.sh)"
      status=1
      continue
    fi
    own_rank=${rank[$own]}
  else
    own=""
    own_rank=$top
  fi
  while IFS= read -r line; do
    target="$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$line")"
    [[ "$target" == */* ]] || continue  # a header of the same folder, named without it
    folder="${target%%/*}"
    [[ "$folder" == "$own" ]] && continue
    if [[ -z "${rank[$folder]+set}" ]]; then
      echo "check-layers: $rel includes $target: folder $folder has no place in the layer order"
      status=1
    elif (( rank[$folder] >= own_rank )); then
      echo "check-layers: $rel includes $target: $folder is not below ${own:-src/}"
      status=1
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if (( status == 0 )); then echo "check-layers: every include keeps the layer order"; fi
exit $status
