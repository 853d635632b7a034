#!/usr/bin/env bash
# Times quillswap-cli on one SQL dump several times larger than the memory
# it may take (its address space limited with prlimit --as), which it then
# streams through the rules, against the same run without the limit (the
# file held whole) and against sed -i; checks that all three wrote the same
# bytes, and prints a section of bench/RESULTS.md with each one's wall time
# and peak memory (Maximum resident set size of /usr/bin/time -v). The same
# dump in Shift_JIS is then streamed and held whole with --encoding
# Shift_JIS, which decodes and encodes it as it goes.
# Run by bench/run.sh, or on its own.
#
# Environment:
#   QUILLSWAP_CLI          the quillswap-cli to time (default: build/default's)
#   BENCH_STREAM_MIB       size of the dump in MiB (default: 1024)
#   BENCH_STREAM_LIMIT_MIB the address-space limit in MiB (default: 256)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=${QUILLSWAP_CLI:-$root/build/default/src/quillswap-cli}
size_mib=${BENCH_STREAM_MIB:-1024}
limit_mib=${BENCH_STREAM_LIMIT_MIB:-256}
work=$root/bench/work/stream
for program in "$cli" /usr/bin/time prlimit perl sed sha256sum iconv; do
    if ! command -v "$program" >/dev/null; then
        echo "bench: missing program $program" >&2
        exit 1
    fi
done

rm -rf "$work"
mkdir -p "$work/run"
dump=$work/dump.sql
# A site's posts, each line naming its old domain: the textbook migration.
perl -e '
    my $size = $ARGV[0] * 1024 * 1024;
    my $block = "";
    for my $n (1 .. 10000) {
        $block .= "INSERT INTO posts VALUES ($n,\x27https://old.example.com/page/$n\x27," .
                  "\x27日本語の本文 and some text, see https://old.example.com/about\x27);\n";
    }
    for (my $written = 0; $written < $size; $written += length $block) { print $block }
' "$size_mib" >"$dump"
bytes=$(stat -c %s "$dump")

rules=(-e 's/old\.example\.com/new.example.org/g' -e 's/page\/(\d+)/p\/$1/g')
declare -A wall peak digest_of
# shellcheck source=timed.sh
source "$root/bench/timed.sh"
measure() {
    cp "${source:-$dump}" "$work/run/dump.sql"
    timed "$@"
    digest_of[$1]=$(sha256sum "$work/run/dump.sql" | cut -d' ' -f1)
}
run_cli=("$cli" --state "$work/state" --no-backup --folder "$work/run" --mask dump.sql "${rules[@]}")
mkdir -p "$work/state"
measure streamed prlimit --as=$((limit_mib << 20)) "${run_cli[@]}"
measure whole "${run_cli[@]}"
measure sed sed -i -E -e 's/old\.example\.com/new.example.org/g' -e 's/page\/([0-9]+)/p\/\1/g' \
    "$work/run/dump.sql"

same=identical
[ "${digest_of[streamed]}" = "${digest_of[whole]}" ] && [ "${digest_of[whole]}" = "${digest_of[sed]}" ] ||
    same="**different**"
source=$work/dump-sjis.sql
iconv -f UTF-8 -t CP932 "$dump" >"$source"
measure streamed-sjis prlimit --as=$((limit_mib << 20)) "${run_cli[@]}" --encoding Shift_JIS
measure whole-sjis "${run_cli[@]}" --encoding Shift_JIS
[ "${digest_of[streamed-sjis]}" = "${digest_of[whole-sjis]}" ] || same="**different**"
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo
echo "## A file larger than the memory a file may take"
echo
echo "One SQL dump of $((bytes >> 20)) MiB, two rules (\`s/old\\.example\\.com/new.example.org/g\`,"
echo "\`s/page\\/(\\d+)/p\\/\$1/g\`); quillswap-cli with its address space limited to $limit_mib MiB"
echo "(\`prlimit --as\`) streams it through the rules, without the limit it holds it whole;"
echo "the same dump in Shift_JIS too, with \`--encoding Shift_JIS\`."
echo "One run each, with the syncs; the outputs are $same."
echo
echo "| run | wall time | peak memory (MiB) | peak ÷ file |"
echo "| --- | ---: | ---: | ---: |"
for name in streamed whole sed streamed-sjis whole-sjis; do
    label=$name
    [ "$name" = streamed ] && label="quillswap-cli, streamed under $limit_mib MiB"
    [ "$name" = whole ] && label="quillswap-cli, held whole"
    [ "$name" = sed ] && label="sed -i -E"
    [ "$name" = streamed-sjis ] && label="quillswap-cli, Shift_JIS, streamed under $limit_mib MiB"
    [ "$name" = whole-sjis ] && label="quillswap-cli, Shift_JIS, held whole"
    ratio=$(awk -v k="${peak[$name]}" -v b="$bytes" 'BEGIN { printf "%.3f", k * 1024 / b }')
    echo "| $label | ${wall[$name]} | $(mib "${peak[$name]}") | $ratio |"
done
rm -rf "$work"
