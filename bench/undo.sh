#!/usr/bin/env bash
# Times quillswap-cli's undo of a run over many small files (every file
# rewritten, with backups), beside the run itself, checks that the undo gave
# back every byte, and prints a section of bench/RESULTS.md with each one's
# wall time and peak memory (Maximum resident set size of /usr/bin/time -v).
# The undo goes over its record rather than hold it: its peak memory must not
# grow with the number of files. Run by bench/run.sh, or on its own.
#
# Environment:
#   QUILLSWAP_CLI     the quillswap-cli to time (default: build/default's)
#   BENCH_UNDO_FILES  how many files (default: 100000)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=${QUILLSWAP_CLI:-$root/build/default/src/quillswap-cli}
files=${BENCH_UNDO_FILES:-100000}
work=$root/bench/work/undo
for program in "$cli" /usr/bin/time perl sha256sum; do
    if ! command -v "$program" >/dev/null; then
        echo "bench: missing program $program" >&2
        exit 1
    fi
done

rm -rf "$work"
mkdir -p "$work/run" "$work/state"
perl -e '
    my ($folder, $count) = @ARGV;
    for my $n (1 .. $count) {
        open my $file, ">", sprintf("%s/%07d.txt", $folder, $n) or die "$!";
        print $file "line $n: the colour of 東京\nand a second line\n";
        close $file;
    }
' "$work/run" "$files"
digest() { (cd "$work/run" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 cat) | sha256sum; }
before=$(digest)

declare -A wall peak
# shellcheck source=timed.sh
source "$root/bench/timed.sh"
timed run "$cli" --state "$work/state" --folder "$work/run" --mask '*.txt' --backup \
    -e 's/colou?r/hue/g'
timed undo "$cli" --state "$work/state" --undo
same=identical
[ "$(digest)" = "$before" ] || same="**different**"
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo
echo "## The undo of many small files"
echo
echo "$files files of one short line each, every one rewritten with its backup"
echo "(\`s/colou?r/hue/g\`), then undone. One run each, with the syncs; the files after"
echo "the undo are $same to those before the run."
echo
echo "| step | wall time | peak memory (MiB) |"
echo "| --- | ---: | ---: |"
for name in run undo; do
    echo "| quillswap-cli, $name | ${wall[$name]} | $(mib "${peak[$name]}") |"
done
rm -rf "$work"
[ "$same" = identical ]
