#!/usr/bin/env bash
# Writes a manual page (roff) from a vordex command's --help text.
#
#   tools/man-page.sh BINARY COMMAND VERSION OUT     COMMAND: vordex, link, equate, batch or chain
#
# The help's first paragraph is the description, its "Usage:" line the synopsis, its "Positionals:"
# and "Options:" blocks the arguments (one tagged paragraph each), and the rest is kept as written.
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: man-page.sh BINARY COMMAND VERSION OUT" >&2; exit 2; }
bin=$1 command=$2 version=$3 out=$4
if [ "$command" = vordex ]; then
  help=$("$bin" --help) name=vordex title=VORDEX
else
  help=$("$bin" "$command" --help) name=vordex-$command title=VORDEX-$(echo "$command" | tr a-z A-Z)
fi
printf '%s\n' "$help" | awk -v name="$name" -v title="$title" -v version="$version" '
function esc(s) {
  gsub(/\\/, "\\e", s)
  gsub(/-/, "\\-", s)
  if (s ~ /^[.\047]/) s = "\\&" s
  return s
}
# An item line "  TERM   text": the term, then the text after two or more blanks.
function item(line,    rest, at) {
  rest = substr(line, 3)
  at = match(rest, /  +/)
  if (at == 0) { term = rest; text = ""; return }
  term = substr(rest, 1, at - 1)
  text = substr(rest, at + RLENGTH)
}
function emit_item(line, bold) {
  item(line)
  print ".TP"
  print (bold ? "\\fB" esc(term) "\\fR" : esc(term))
  if (text != "") print esc(text)
}
# The name line: the first sentence, cut at a comma or colon past its first words when long.
function summary(s,    cut, i, c) {
  sub(/\. .*/, "", s); sub(/\.$/, "", s)
  if (length(s) > 72) {
    for (i = 21; i <= length(s); i++) {
      c = substr(s, i, 2)
      if (c == ", " || c == ": ") { s = substr(s, 1, i - 1); break }
    }
  }
  return tolower(substr(s, 1, 1)) substr(s, 2)
}
function description(    i) {
  print ".SH DESCRIPTION"
  for (i = 1; i <= n; i++) print (desc[i] == "" ? ".PP" : esc(desc[i]))
  pending = 0
}
BEGIN { state = "description"; n = 0; indented = 0 }
state == "description" && !/^Usage:/ { desc[++n] = $0; next }
/^Usage:/ {
  printf ".TH %s 1 \"\" \"vordex %s\" \"User Commands\"\n", title, version
  print ".SH NAME"
  first = ""
  for (i = 1; i <= n && desc[i] != ""; i++) first = first (i > 1 ? " " : "") desc[i]
  printf "%s \\- %s\n", name, esc(summary(first))
  print ".SH SYNOPSIS"
  syn = $0; sub(/^Usage: */, "", syn)
  if (syn != "") print esc(syn)
  if (syn == "") { state = "items"; pending = 1; next }  # a usage of many lines: items first
  description(); state = "gap"; next
}
/^[A-Z][a-z]+:$/ {
  h = $0; sub(/:$/, "", h)
  printf ".SH %s\n", toupper(h)
  state = "items"; next
}
/^$/ { if (state == "items" || state == "gap") state = "gap"; else print ".PP"; next }
state == "gap" { if (pending) { description(); print ".PP" } else print ".SH NOTES"; state = "notes" }
state == "items" && /^  [^ ]/ { emit_item($0, 1); next }
state == "items" && /^   +/ { sub(/^ +/, ""); print esc($0); next }
/^  [^ ]/ && index(substr($0, 3), "  ") > 0 { emit_item($0, 0); indented = 1; next }
/^ +/ { line = $0; sub(/^ +/, "", line); print ".br"; print esc(line); indented = 1; next }
{ if (indented) print ".PP"; indented = 0; print esc($0) }
' > "$out.tmp"
mv "$out.tmp" "$out"
