#!/usr/bin/env bash
# `cmake --install` into a scratch prefix, used as a user would: the installed program's version
# (the R package's too), a manual page for every command that man renders without a warning, bash
# completion of commands, options and files, zsh completion that zsh parses, and the documents.
#
#   scratch_prefix.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/vordex-prefix-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
version=$(sed -nE 's/^#define VORDEX_VERSION "([^"]+)"$/\1/p' "$source/src/core/version.h")
[ "$("$prefix/bin/vordex" --version)" = "vordex $version" ] || fail "installed --version: $("$prefix/bin/vordex" --version)"
grep -qx "Version: $version" "$source/r/DESCRIPTION" ||
  fail "r/DESCRIPTION has $(grep '^Version' "$source/r/DESCRIPTION"), the program $version (run tools/r-sources.sh)"

# A page per command: its name line, synopsis, every option of its --help, and no roff warning.
for command in vordex link equate batch chain convert; do
  if [ $command = vordex ]; then page=vordex help=$("$prefix/bin/vordex" --help)
  else page=vordex-$command help=$("$prefix/bin/vordex" $command --help); fi
  file=$prefix/share/man/man1/$page.1
  [ -f "$file" ] || fail "no manual page $file"
  text=$(MANWIDTH=200 MANROFFOPT=-rHY=0 man --warnings -l "$file" 2>"$prefix/warnings") || fail "man -l $file failed"
  [ ! -s "$prefix/warnings" ] || fail "$page.1: $(cat "$prefix/warnings")"
  grep -q "^NAME" <<<"$text" && grep -q "^SYNOPSIS" <<<"$text" && grep -qE "^ +$page - [a-z]" <<<"$text" ||
    fail "$page.1 lacks its NAME or SYNOPSIS: $(head -8 <<<"$text")"
  grep -q "vordex $version" <<<"$text" || fail "$page.1 does not carry the version $version"
  # Every line of the help, its headings aside, as it reads there: no description, continuation or
  # note left out.
  missing=$(awk 'NR == FNR { $1 = $1; page = page " " $0; next }
                 { sub(/^Usage: */, ""); $1 = $1 }
                 $0 != "" && $0 !~ /^[A-Z][a-z]+:$/ && index(page " ", " " $0 " ") == 0 { print; exit }' \
              <(printf '%s\n' "$text") <(printf '%s\n' "$help"))
  [ -z "$missing" ] || fail "$page.1 lacks the help's line: $missing"
  for option in $(grep -oE '^  (-[a-z],)?--[A-Za-z0-9-]+' <<<"$help" | sed 's/.*,//'); do
    grep -qE -- "(^|[ ,])$option( |,|$)" <<<"$text" || fail "$page.1 lacks $option"
  done
done

# bash: the commands, a command's options, files after an option that takes one, nothing after
# one that takes another value.
completions=$prefix/share/bash-completion/completions/vordex
[ -f "$completions" ] || fail "no bash completion"
mkdir "$prefix/work" && touch "$prefix/work/pairs.csv"
complete_words() {
  (cd "$prefix/work" && bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _vordex; echo "${COMPREPLY[*]}"' _ "$completions" "$@")
}
cases=(
  "ch|chain"
  "link --mod|--model"
  "link --mom|--moment-categories"
  "equate --link-m|--link-method"
  "batch --eq|--equate-out"
  "chain --bas|--base"
  "chain --bac|--backward"
  "link --pairs pa|pairs.csv"
  "link --model |"
  "link --points 4|"
  "link pa|pairs.csv"
  "link --symmetric pa|pairs.csv"
)
for c in "${cases[@]}"; do
  IFS=' ' read -ra words <<<"${c%%|*}"
  [[ "${c%%|*}" == *" " ]] && words+=("")
  got=$(complete_words vordex "${words[@]}")
  [ "$got" = "${c#*|}" ] || fail "bash completion of 'vordex ${c%%|*}': '$got', expected '${c#*|}'"
done

zsh_file=$prefix/share/zsh/site-functions/_vordex
[ -f "$zsh_file" ] || fail "no zsh completion"
head -1 "$zsh_file" | grep -qx '#compdef vordex' || fail "_vordex does not start with #compdef vordex"
zsh -n "$zsh_file" || fail "zsh cannot parse _vordex"
for c in link equate batch chain convert; do grep -q "^    $c)" "$zsh_file" || fail "_vordex has no $c"; done

for doc in README.md CHANGELOG.md LICENSE behaviour.md; do
  [ -s "$prefix/share/doc/vordex/$doc" ] || fail "no $doc in share/doc/vordex"
done
echo "installed into a scratch prefix: vordex $version, 6 manual pages, bash and zsh completion, documents"
