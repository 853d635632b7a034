#!/usr/bin/env bash
# shellcheck disable=SC2016 # the rules are single-quoted on purpose
# Counts where quillswap-cli spends its instructions: callgrind on one 64 MiB
# file of the "large" corpus under the benchmark's three rules, then the
# costliest functions. Instruction counts repeat from run to run, unlike
# times on a shared machine; time spent in the kernel (page faults, writing)
# does not show here: bench/run.sh measures that.
#
# Usage: bench/profile.sh        (QUILLSWAP_BUILD as for bench/run.sh)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLSWAP_BUILD:-$root/build/default}
work=$root/bench/work/profile

"$root/scripts/install-deps.sh" build profile
cmake --preset default >/dev/null
cmake --build --preset default -j 2 --target quillswap-cli quillswap-bench-corpus >/dev/null
cli=${QUILLSWAP_CLI:-$build/src/quillswap-cli}

rm -rf "$work"
mkdir -p "$work/state/log"
printf '%s' '(\d{4})-(\d{2})-(\d{2})' >"$work/state/log/log1.txt"
printf '%s' '$1-$2-$3' >"$work/state/log/log2.txt"
printf '%s' 'colou?r' >"$work/state/log/log3.txt"
printf '%s' '$&' >"$work/state/log/log4.txt"
printf '%s' '東京' >"$work/state/log/log5.txt"
printf '%s' '東京' >"$work/state/log/log6.txt"
"$build/bench/quillswap-bench-corpus" "$work/run" 1 67108864

valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    "$cli" --state "$work/state" --folder "$work/run" --mask '*.txt' --no-backup --case
callgrind_annotate --inclusive=no "$work/callgrind.out" | sed -n '/file:function/,/^$/p' | head -25
echo "Per line: callgrind_annotate --auto=yes $work/callgrind.out"
rm -rf "$work/run"
