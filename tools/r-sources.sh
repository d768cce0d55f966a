#!/usr/bin/env bash
# Prepares the R package in r/ for R CMD INSTALL: copies the engine folders the link command needs
# from src/ into r/src/vordex/ and the bundled KB04 forms into r/inst/extdata/ (both ignored by git).
#
# The folders are found, not listed: the folder of the file that defines link_main, then every
# folder of src/ that a copied file includes ("folder/header.h", the form tools/check-layers.sh
# reads), until no new folder comes in. A folder renamed or split on another branch is therefore
# copied under its new name without touching this script.
#
# Usage: tools/r-sources.sh [REPO]   (default: the repository this script is in)
set -euo pipefail

repo="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
src="$repo/src"
pkg="$repo/r"

first="$(grep -rlE --include='*.cpp' '^int link_main\(' "$src" | head -n 1 || true)"
[[ -n "$first" ]] || { echo "r-sources: no file under $src defines link_main" >&2; exit 1; }
first="${first#"$src"/}"
[[ "$first" == */* ]] || { echo "r-sources: link_main is defined in $first, outside every folder" >&2; exit 1; }

declare -A seen
queue=("${first%%/*}")
seen[${queue[0]}]=1
while ((${#queue[@]})); do
  folder="${queue[0]}"
  queue=("${queue[@]:1}")
  while IFS= read -r target; do
    [[ "$target" == */* ]] || continue
    dep="${target%%/*}"
    if [[ -z "${seen[$dep]+set}" && -d "$src/$dep" ]]; then
      seen[$dep]=1
      queue+=("$dep")
    fi
  done < <(grep -rhoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$src/$folder" |
           sed -E 's/.*"([^"]+)".*/\1/' | sort -u)
done

rm -rf "$pkg/src/vordex"
mkdir -p "$pkg/src/vordex"
for folder in $(printf '%s\n' "${!seen[@]}" | sort); do
  cp -R "$src/$folder" "$pkg/src/vordex/$folder"
done

# The KB04 forms of the examples: Form X (FROM) and Form Y (TO) at one, two and three parameters.
mkdir -p "$pkg/inst/extdata"
for n in 1 2 3; do
  cp "$repo/tests/link/data/kb04-${n}pl/from.csv" "$pkg/inst/extdata/kb04-formx-${n}pl.csv"
  cp "$repo/tests/link/data/kb04-${n}pl/to.csv" "$pkg/inst/extdata/kb04-formy-${n}pl.csv"
done

echo "r-sources: copied $(printf '%s ' $(printf '%s\n' "${!seen[@]}" | sort))into r/src/vordex"
