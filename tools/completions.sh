#!/usr/bin/env bash
# Writes bash and zsh completion for vordex from each command's --help: its commands, their
# options (with a file name after an option whose value is a FILE), and files for the arguments.
#
#   tools/completions.sh BINARY BASH_OUT ZSH_OUT
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: completions.sh BINARY BASH_OUT ZSH_OUT" >&2; exit 2; }
bin=$1 bash_out=$2 zsh_out=$3
commands="link equate batch chain convert"

# One line per option of a command: NAMES, METAVAR and TEXT, apart by the unit separator (names
# joined by commas; an empty METAVAR for a flag).
sep=$'\x1f'
options() {
  "$bin" "$1" --help | awk -v sep="$sep" '
    /^Options:$/ { on = 1; next }
    on && /^$/ { exit }
    on && /^  -/ {
      rest = substr($0, 3); at = match(rest, /  +/)
      term = (at ? substr(rest, 1, at - 1) : rest); text = (at ? substr(rest, at + RLENGTH) : "")
      split(term, w, " "); meta = (w[2] == "" ? "" : w[2])
      printf "%s%s%s%s%s\n", w[1], sep, meta, sep, text
    }'
}

{
  echo "# bash completion for vordex: its commands, their options, and files."
  echo "_vordex() {"
  echo '  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} opts files valued'
  echo '  if [ "$COMP_CWORD" -eq 1 ]; then'
  echo "    COMPREPLY=(\$(compgen -W \"$commands --help --version\" -- \"\$cur\"))"
  echo '    return'
  echo '  fi'
  echo '  case ${COMP_WORDS[1]} in'
  for c in $commands; do
    names=$(options "$c" | cut -d "$sep" -f1 | tr ',' ' ' | tr '\n' ' ')
    files=$(options "$c" | awk -F "$sep" '$2 ~ /FILE/ { gsub(/,/, "|", $1); printf "%s%s", s, $1; s = "|" }')
    valued=$(options "$c" | awk -F "$sep" '$2 != "" && $2 !~ /FILE/ { gsub(/,/, "|", $1); printf "%s%s", s, $1; s = "|" }')
    echo "    $c) opts=\"${names% }\" files=\"$files\" valued=\"$valued\" ;;"
  done
  echo '    *) return ;;'
  echo '  esac'
  echo '  # After an option that takes a file: a file name; after one that takes another value: nothing.'
  echo '  if [ -n "$files" ] && [[ "|$files|" == *"|$prev|"* ]]; then'
  echo '    COMPREPLY=($(compgen -f -- "$cur"))'
  echo '  elif [ -n "$valued" ] && [[ "|$valued|" == *"|$prev|"* ]]; then'
  echo '    COMPREPLY=()'
  echo '  elif [[ "$cur" == -* ]]; then'
  echo '    COMPREPLY=($(compgen -W "$opts" -- "$cur"))'
  echo '  else'
  echo '    COMPREPLY=($(compgen -f -- "$cur"))'
  echo '  fi'
  echo '}'
  echo 'complete -o filenames -o bashdefault -F _vordex vordex'
} > "$bash_out.tmp"

{
  echo "#compdef vordex"
  echo "# zsh completion for vordex: its commands, their options with their help, and files."
  echo "_vordex() {"
  echo "  local -a commands"
  echo "  commands=("
  for c in $commands; do
    line=$("$bin" "$c" --help | head -n 1 | sed 's/[.:,].*//; s/'\''//g')
    echo "    '$c:$line'"
  done
  echo "  )"
  echo "  if (( CURRENT == 2 )); then"
  echo "    _describe 'command' commands"
  echo "    _arguments '--help[print the help and exit]' '--version[print the version and exit]'"
  echo "    return"
  echo "  fi"
  echo '  case $words[2] in'
  for c in $commands; do
    echo "    $c)"
    echo "      shift words; (( CURRENT-- ))"
    printf '      _arguments -s'
    options "$c" | while IFS=$sep read -r names meta text; do
      # The help's text in brackets: no brackets, quotes or backslashes of its own.
      text=$(printf '%s' "$text" | tr -d "[]'\\\\" | cut -c1-70)
      action=""
      if [ -n "$meta" ]; then
        word=$(printf '%s' "${meta,,}" | tr -c 'a-z0-9\n' '-')
        case $meta in *FILE*) action=":$word:_files" ;; *) action=":$word: " ;; esac
      fi
      IFS=, read -ra each <<<"$names"
      for n in "${each[@]}"; do printf " \\\\\n        '%s[%s]%s'" "$n" "$text" "$action"; done
    done
    printf " \\\\\n        '*:file:_files'\n"
    echo "      ;;"
  done
  echo "  esac"
  echo "}"
  echo '_vordex "$@"'
} > "$zsh_out.tmp"
mv "$bash_out.tmp" "$bash_out"
mv "$zsh_out.tmp" "$zsh_out"
