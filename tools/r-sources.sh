#!/usr/bin/env bash
# Prepares the R package in r/ for R CMD INSTALL: copies the engine folders its commands need from
# src/ into r/src/vordex/ and the bundled KB04 forms into r/inst/extdata/ (both ignored by git).
#
# The folders are found, not listed. The starting points are the entry points the package's glue
# (r/src/*.cpp) calls, vordex::NS::NAME_main, each by the folder of the file of src/ that defines
# it, and the folders of src/ the glue includes itself; then every folder of src/ that a copied file
# includes ("folder/header.h", the form tools/check-layers.sh reads), until no new folder comes in.
# A command added to the glue, or a folder renamed or split on another branch, is therefore copied
# without touching this script.
#
# Usage: tools/r-sources.sh [REPO]   (default: the repository this script is in)
set -euo pipefail

repo="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
src="$repo/src"
pkg="$repo/r"

# The folder of src/ a quoted include names ("link/command.h" -> link), when src/ has it.
included_folders() {
  grep -hoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$@" | sed -E 's/.*"([^"]+)".*/\1/' |
    while IFS= read -r target; do
      [[ "$target" == */* && -d "$src/${target%%/*}" ]] && echo "${target%%/*}"
    done | sort -u
}

glue=("$pkg"/src/*.cpp)
entries="$(grep -hoE 'vordex::[A-Za-z_][A-Za-z0-9_]*::[A-Za-z_][A-Za-z0-9_]*_main\b' "${glue[@]}" | sed 's/.*:://' | sort -u || true)"
[[ -n "$entries" ]] || { echo "r-sources: the glue in $pkg/src calls no vordex::...::*_main" >&2; exit 1; }
starts=()
for entry in $entries; do
  file="$(grep -rlE --include='*.cpp' "^int ${entry}\(" "$src" | head -n 1 || true)"
  [[ -n "$file" ]] || { echo "r-sources: no file under $src defines $entry, which the glue calls" >&2; exit 1; }
  file="${file#"$src"/}"
  [[ "$file" == */* ]] || { echo "r-sources: $entry is defined in $file, outside every folder" >&2; exit 1; }
  starts+=("${file%%/*}")
done
while IFS= read -r folder; do [[ -n "$folder" ]] && starts+=("$folder"); done < <(included_folders "${glue[@]}")

declare -A seen
queue=()
for folder in "${starts[@]}"; do
  if [[ -z "${seen[$folder]+set}" ]]; then
    seen[$folder]=1
    queue+=("$folder")
  fi
done
while ((${#queue[@]})); do
  folder="${queue[0]}"
  queue=("${queue[@]:1}")
  while IFS= read -r dep; do
    if [[ -n "$dep" && -z "${seen[$dep]+set}" ]]; then
      seen[$dep]=1
      queue+=("$dep")
    fi
  done < <(included_folders -r "$src/$folder")
done

rm -rf "$pkg/src/vordex"
mkdir -p "$pkg/src/vordex"
for folder in $(printf '%s\n' "${!seen[@]}" | sort); do
  cp -R "$src/$folder" "$pkg/src/vordex/$folder"
done

# The package's version is the program's, written in src/core/version.h alone: DESCRIPTION takes it.
version="$(sed -nE 's/^#define VORDEX_VERSION "([^"]+)"$/\1/p' "$src/core/version.h")"
[[ -n "$version" ]] || { echo "r-sources: no VORDEX_VERSION in $src/core/version.h" >&2; exit 1; }
sed -i -E "s/^Version: .*/Version: $version/" "$pkg/DESCRIPTION"

# The header-only libraries the engine compiles against, with their licences, from the Debian
# packages that install them: the package then builds where they are not installed.
rm -rf "$pkg/inst/include"
mkdir -p "$pkg/inst/include"
for lib in "CLI:libcli11-dev" "nlohmann:nlohmann-json3-dev"; do
  dir="${lib%%:*}" deb="${lib#*:}"
  [[ -d "/usr/include/$dir" && -f "/usr/share/doc/$deb/copyright" ]] ||
    { echo "r-sources: /usr/include/$dir or its licence is missing: install $deb (tools/install-deps.sh)" >&2; exit 1; }
  cp -R "/usr/include/$dir" "$pkg/inst/include/$dir"
  cp "/usr/share/doc/$deb/copyright" "$pkg/inst/include/$dir/COPYRIGHT"
done

# No pragma that silences the compiler's diagnostics, in the bundled headers or the copied engine
# (R's checks refuse them): the code is the same, only warnings could differ.
find "$pkg/inst/include" "$pkg/src/vordex" -type f \( -name '*.hpp' -o -name '*.h' -o -name '*.cpp' \) -exec sed -i -E \
  -e '/^[[:space:]]*#[[:space:]]*pragma[[:space:]]+(GCC|clang)[[:space:]]+diagnostic/d' \
  -e '/^[[:space:]]*#[[:space:]]*pragma[[:space:]]+warning/d' \
  -e 's/_Pragma\("(clang|GCC) diagnostic([^"\\]|\\.)*"\)//g' {} +

# The library's objects, listed: Makevars.in (configure fills in the flag it checked) and
# Makevars.win (the Windows toolchain's compiler takes the flag), in make's portable subset.
objects="$( (cd "$pkg/src" && printf '%s\n' RcppExports.cpp glue.cpp && find vordex -name '*.cpp' | LC_ALL=C sort) |
  sed 's/\.cpp$/.o/' | awk 'NR > 1 { printf " \\\n" } { printf "  %s", $0 } END { print "" }')"
makevars() {
  cat <<MAKEVARS
# Builds the package's library from its glue and the engine sources tools/r-sources.sh copied into
# vordex/ (written by that script, with the list of objects; do not edit).
CXX_STD = CXX20
OBJECTS = \\
$objects
PKG_CPPFLAGS = -Ivordex -I../inst/include
# Results equal the command's bit for bit: floating-point contraction off, as the CMake build has it.
PKG_CXXFLAGS = $1 -pthread
PKG_LIBS = -pthread

# No debugging information in the installed library (R's flags ask for it; it would be most of its
# size): R's command that strips it and keeps the symbols.
all: \$(SHLIB)
	@if test -n "\$(STRIP_STATIC_LIB)"; then echo "\$(STRIP_STATIC_LIB) \$(SHLIB)"; \$(STRIP_STATIC_LIB) \$(SHLIB); fi
MAKEVARS
}
makevars "@FP_CONTRACT@" > "$pkg/src/Makevars.in"
makevars -ffp-contract=off > "$pkg/src/Makevars.win"

# The KB04 forms of the examples: Form X (FROM) and Form Y (TO) at one, two and three parameters,
# the book's population 1 on the Form Y scale (theta,weight) for the observed-score equating, and
# a chain of three forms.
mkdir -p "$pkg/inst/extdata"
for n in 1 2 3; do
  cp "$repo/tests/link/data/kb04-${n}pl/from.csv" "$pkg/inst/extdata/kb04-formx-${n}pl.csv"
  cp "$repo/tests/link/data/kb04-${n}pl/to.csv" "$pkg/inst/extdata/kb04-formy-${n}pl.csv"
done
cp "$repo/tests/equate/data/kb04/pop-book.csv" "$pkg/inst/extdata/kb04-pop-book.csv"
# Three 3PL forms X, Y, Z and their plan (Y to Z by positions, X to Y and X to Z by item names).
rm -rf "$pkg/inst/extdata/triangle"
mkdir -p "$pkg/inst/extdata/triangle"
cp "$repo"/tests/chain/data/triangle-3pl/{plan,x,y,z}.csv "$pkg/inst/extdata/triangle/"

# The same KB04 forms as data sets, data(kb04_formx_3pl) and so on, read as read.csv() reads them.
rm -rf "$pkg/data"
mkdir -p "$pkg/data"
Rscript --vanilla -e '
  args <- commandArgs(TRUE)
  files <- list.files(file.path(args[1], "inst", "extdata"), pattern = "^kb04-.*[.]csv$", full.names = TRUE)
  for (f in files) {
    name <- gsub("-", "_", sub("[.]csv$", "", basename(f)))
    assign(name, utils::read.csv(f))
    save(list = name, file = file.path(args[1], "data", paste0(name, ".rda")), compress = "xz", version = 2)
  }' "$pkg"

echo "r-sources: copied $(printf '%s ' $(printf '%s\n' "${!seen[@]}" | sort))into r/src/vordex"
