#!/usr/bin/env bash
# Starts the tool on a virtual X server, with a throwaway state folder that
# holds a sample rule, and writes a PNG of its window. With --preview, runs
# the preview dialog's picture program (quillswap-preview-screenshot) there
# instead, which opens the dialog on a sample folder and writes its PNG.
# A picture program may write several PNGs, one for each OUTPUT given.
# Usage: [QT_SCALE_FACTOR=N] scripts/screenshot.sh PROGRAM OUTPUT.png
#        scripts/screenshot.sh --preview PICTURE-PROGRAM OUTPUT.png...
set -euo pipefail

if [ "${1:-}" = --preview ]; then
  picture=$2
  shift 2
  for output in "$@"; do mkdir -p "$(dirname "$output")"; done
  xvfb-run -a -s "-screen 0 800x640x24" "$picture" "$@"
  echo "screenshot: wrote $*"
  exit 0
fi

program=$(realpath "$1")
output=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The tool keeps its state beside its executable, so a copy runs in the
# throwaway folder and the user's own rules stay out of the picture.
cp "$program" "$work/quillswap"
mkdir "$work/log"
printf '%s' '(\d{4})/(\d\d)/(\d\d)' >"$work/log/log1.txt"
printf '%s' '$1年$2月$3日' >"$work/log/log2.txt"
# Tabs 2 and 3 show the marks of their switches: whole words and kept
# case, plain text. Shift_JIS files are written back as UTF-8 with LF, to
# show the 書き出し lists.
printf '%s' 'colour' >"$work/log/log3.txt"
printf '%s' 'color' >"$work/log/log4.txt"
printf '%s' '(c)' >"$work/log/log5.txt"
printf '%s' '©' >"$work/log/log6.txt"
printf '[INI]\nEdit1=/home/user/texts\nEdti2=*.txt\nCheckBox1=1\nCheckBox2=1\nEncoding=Shift_JIS\n' >"$work/IniFile.ini"
printf 'RuleWord2=1\nRuleKeepCase2=1\nRuleFixed3=1\n' >>"$work/IniFile.ini"
printf 'OutputEncoding=UTF-8\nOutputLineBreak=LF\n' >>"$work/IniFile.ini"

# Room for the window at QT_SCALE_FACTOR 2 as well.
screen=800x640x24
[ -n "${QT_SCALE_FACTOR:-}" ] && screen=1920x1400x24
xvfb-run -a -s "-screen 0 $screen" bash -c '
  set -u
  "$1/quillswap" &
  pid=$!
  mapped=no
  for _ in $(seq 100); do
    if xwd -silent -name Quillswap >/dev/null 2>&1; then mapped=yes; break; fi
    sleep 0.1
  done
  # Mapped is not yet painted: give the first paint a moment.
  sleep 1
  [ $mapped = yes ] && xwd -silent -name Quillswap >"$1/window.xwd"
  kill $pid
  [ $mapped = yes ] || { echo "screenshot: the window never appeared" >&2; exit 1; }
' _ "$work"

mkdir -p "$(dirname "$output")"
convert "xwd:$work/window.xwd" "$output"
echo "screenshot: wrote $output"
