#!/usr/bin/env bash
# Checks a built man page: groff renders it without a warning, it has the
# sections a reader looks for, it names every option its program's --help
# lists, and every word given after -- (the settings it documents).
# Usage: check-man.sh PAGE PROGRAM SECTION... [-- WORD...]
set -euo pipefail
page=$1 program=$2
shift 2
status=0
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  printf '%s: groff warns:\n%s\n' "$page" "$warnings" >&2
  status=1
fi
text=$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null)
sections=() words=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do sections+=("$1"); shift; done
[ $# -gt 0 ] && shift && words=("$@")
for section in "${sections[@]}"; do
  grep -q "^$section" <<<"$text" || { echo "$page: no $section section" >&2; status=1; }
done
for word in "${words[@]}"; do
  grep -q -- "$word" <<<"$text" || { echo "$page: $word is missing" >&2; status=1; }
done
for option in $("$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -q -- "$option" <<<"$text" || { echo "$page: $option is missing" >&2; status=1; }
done
exit $status
