#!/usr/bin/env bash
# shellcheck disable=SC2016 # the tools' programs are single-quoted on purpose
# Times quillswap-cli against perl -pi, sed -i, sd and the benchmark's I/O
# floor on two generated corpora, checks that every tool wrote the same
# bytes, times quillswap-cli and the floor on the same two corpora in
# Shift_JIS (CP932) and in EUC-JP, times quillswap-cli --recursive against find -exec perl
# and fdfind -x sd on the many small files spread over 20 folders, times a
# rule that matches in one small file in 20 (many-few) and five
# case-insensitive rules that change the text on the many small files
# (many-ci), on three large files (large-ci) and on one file of 256 MiB
# (large-one-ci, where the rules, all local to a line, take the file in
# pieces on several cores), streams one file several times larger than the
# memory it may take (bench/stream.sh), undoes a run over many small files
# (bench/undo.sh), and writes bench/RESULTS.md
# and the chart bench/results.svg.
#
# The rules of many, large, the -sjis and -eucjp corpora and tree give back the text
# they match: quillswap-cli leaves those files alone (their bytes do not
# change) and only reads them, while perl, sed and sd rewrite every file. On
# many-few it rewrites the files that change, on many-ci and large-ci every
# file; there it is also timed with --no-sync, for what making the run
# durable costs.
# Run through `make bench`, which
# installs the tools and builds the programs first.
#
# Environment:
#   QUILLSWAP_BUILD  build folder holding the programs (default: build/default)
#   QUILLSWAP_CLI    the quillswap-cli to time (default: the one in the build)
#   QUILLSWAP_CLI_BASE
#                    another quillswap-cli (an earlier build) to time in the
#                    same rounds, as "quillswap-cli-base" (default: none)
#   BENCH_CORPORA    corpora to run, of "many", "many-few", "large",
#                    "many-sjis", "large-sjis", "many-eucjp", "large-eucjp",
#                    "tree", "many-ci", "large-ci" and "large-one-ci"
#                    (default: all eleven)
#   BENCH_RUNS_MANY, BENCH_RUNS_LARGE, BENCH_WARMUP
#                    timed rounds on each corpus (one run of every tool
#                    each), and warm-up rounds before them
#   BENCH_RESULTS    where to write the table (default: bench/RESULTS.md)
#   BENCH_STREAM     "no": no file larger than the memory it may take
#                    (bench/stream.sh, with its own settings)
#   BENCH_UNDO       "no": no undo of many small files (bench/undo.sh, with
#                    its own settings)
#   BENCH_SWEEP      "no": no worker sweep; "only": the worker sweep alone
#                    (on many-ci and many, whatever BENCH_CORPORA says),
#                    its table the only content of BENCH_RESULTS
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLSWAP_BUILD:-$root/build/default}
work=$root/bench/work
results=${BENCH_RESULTS:-$root/bench/RESULTS.md}
read -r -a corpora <<<"${BENCH_CORPORA:-many many-few large many-sjis large-sjis many-eucjp large-eucjp tree many-ci large-ci large-one-ci}"
runs_many=${BENCH_RUNS_MANY:-10}
runs_large=${BENCH_RUNS_LARGE:-7}
warmup=${BENCH_WARMUP:-1}
sweep=${BENCH_SWEEP:-yes}

generator=$build/bench/quillswap-bench-corpus
floor=$build/bench/quillswap-bench-floor
cli=${QUILLSWAP_CLI:-$(find "$build" -name quillswap-cli -type f -perm -u+x -print -quit)}
base_cli=${QUILLSWAP_CLI_BASE:-}
for program in "$generator" "$floor" "$cli" ${base_cli:+"$base_cli"}; do
    if [ ! -x "$program" ]; then
        echo "bench: missing program ${program:-quillswap-cli} (run 'make bench')" >&2
        exit 1
    fi
done
needed=(hyperfine perl sed sd sha256sum /usr/bin/time gnuplot)
[[ " ${corpora[*]} " == *" tree "* ]] && needed+=(fdfind)
for tool in "${needed[@]}"; do
    command -v "$tool" >/dev/null || {
        echo "bench: $tool is not installed (run 'make bench')" >&2
        exit 1
    }
done

# Every tool reads and writes UTF-8 text.
export LC_ALL=C.UTF-8

# The corpora: name, number of files, bytes per file (of the UTF-8 text;
# the -sjis and -eucjp corpora hold the same text in CP932 and EUC-JP,
# which take fewer bytes;
# tree holds the files of many, spread over 20 folders; many-ci the files of
# many, under five case-insensitive rules that change the text; large-ci
# three files of 80 MiB under the same rules, a match on most lines;
# many-few the files of many with a marker planted in the first line of
# every 20th, under one rule that rewrites the marker; large-one-ci one
# file of 256 MiB under the rules of large-ci, which are local to a line: one
# file that the run matches on several cores).
declare -A file_count=([many]=2000 [many-few]=2000 [large]=4 [many-sjis]=2000 [large-sjis]=4
    [many-eucjp]=2000 [large-eucjp]=4 [tree]=2000 [many-ci]=2000 [large-ci]=3
    [large-one-ci]=1)
declare -A file_size=([many]=16384 [many-few]=16384 [large]=67108864 [many-sjis]=16384
    [large-sjis]=67108864 [many-eucjp]=16384 [large-eucjp]=67108864 [tree]=16384
    [many-ci]=16384 [large-ci]=83886080 [large-one-ci]=268435456)
tree_folders=20
mark_every=20
is_sjis() { [[ $1 == *-sjis ]]; }
is_eucjp() { [[ $1 == *-eucjp ]]; }
# The corpora in a Japanese legacy encoding, and the text they share with
# a UTF-8 corpus.
is_japanese() { is_sjis "$1" || is_eucjp "$1"; }
utf8_twin() { local name=${1%-sjis}; echo "${name%-eucjp}"; }
is_tree() { [[ $1 == tree ]]; }
is_ci() { [[ $1 == *-ci ]]; }
is_few() { [[ $1 == many-few ]]; }
# The corpora whose every file the rules change.
is_all_changed() { is_ci "$1"; }
cores=$(nproc)

# The workload, spelt for each tool. Every replacement gives back the
# matched text, so each tool does the same work on every run. @RUN@ stands
# for the folder being rewritten, @STATE@ for quillswap-cli's state folder.
declare -A cmd_of
cmd_of[quillswap-cli]="'$cli' --state '@STATE@' --folder '@RUN@' --mask '*.txt' --no-backup --case"
cmd_of[perl]='perl -0777 -pi -e '\''s/(\d{4})-(\d{2})-(\d{2})/$1-$2-$3/g; s/colou?r/$&/g; s/東京/東京/g'\'' @RUN@/*.txt'
cmd_of[sed]='sed -i -E '\''s/([0-9]{4})-([0-9]{2})-([0-9]{2})/\1-\2-\3/g; s/colou?r/&/g; s/東京/東京/g'\'' @RUN@/*.txt'
cmd_of[sd]='sd '\''([0-9]{4})-([0-9]{2})-([0-9]{2})'\'' '\''${1}-${2}-${3}'\'' @RUN@/*.txt && sd '\''colou?r'\'' '\''${0}'\'' @RUN@/*.txt && sd '\''東京'\'' '\''東京'\'' @RUN@/*.txt'
cmd_of[floor]="'$floor' '@RUN@' '*.txt'"
# The floor again, on as many threads as quillswap-cli takes.
cmd_of[floor-threads]="'$floor' '@RUN@' '*.txt' $cores"
tools=(quillswap-cli perl sed sd floor floor-threads)
# The preview of the same run, which reads and applies the rules but writes
# nothing: its time beside the run's.
cmd_of[quillswap-cli-dry-run]="${cmd_of[quillswap-cli]} --dry-run"
tools+=(quillswap-cli-dry-run)
# The same run keeping no undo record: what the record costs.
cmd_of[quillswap-cli-no-undo]="${cmd_of[quillswap-cli]} --no-undo"
tools+=(quillswap-cli-no-undo)
# The same run without waiting for its writes to reach the disk: what the
# syncs cost. Timed only where files change (many-few, many-ci, large-ci).
tools+=(quillswap-cli-no-sync)
if [ -n "$base_cli" ]; then
    cmd_of[quillswap-cli-base]="'$base_cli' --state '@STATE@' --folder '@RUN@' --mask '*.txt' --no-backup --case"
    tools+=(quillswap-cli-base)
fi
# On the tree: the same rules on every *.txt below RUN. fdfind runs one sd
# per file and rule, as many at a time as there are cores.
declare -A tree_cmd_of
tree_cmd_of[quillswap-cli]="${cmd_of[quillswap-cli]} --recursive"
tree_cmd_of[find-perl]='find @RUN@ -type f -name '\''*.txt'\'' -exec perl -0777 -pi -e '\''s/(\d{4})-(\d{2})-(\d{2})/$1-$2-$3/g; s/colou?r/$&/g; s/東京/東京/g'\'' {} +'
fd_txt="fdfind -t f -g '*.txt' . @RUN@ -x sd"
tree_cmd_of[fdfind-sd]="$fd_txt '([0-9]{4})-([0-9]{2})-([0-9]{2})' '\${1}-\${2}-\${3}' && $fd_txt 'colou?r' '\${0}' && $fd_txt '東京' '東京'"
tree_tools=(quillswap-cli find-perl fdfind-sd)
tree_cmd_of[quillswap-cli-dry-run]="${tree_cmd_of[quillswap-cli]} --dry-run"
tree_tools+=(quillswap-cli-dry-run)
tree_cmd_of[quillswap-cli-no-undo]="${cmd_of[quillswap-cli-no-undo]} --recursive"
tree_tools+=(quillswap-cli-no-undo)
if [ -n "$base_cli" ]; then
    tree_cmd_of[quillswap-cli-base]="${cmd_of[quillswap-cli-base]} --recursive"
    tree_tools+=(quillswap-cli-base)
fi
# On many-ci and large-ci: five case-insensitive rules that change the text, ASCII
# letters only, so that every tool folds case alike. Only the tools spelt
# here run on it.
declare -A ci_cmd_of
ci_cmd_of[quillswap-cli]="'$cli' --state '@STATE@' --folder '@RUN@' --mask '*.txt' --no-backup --ignore-case"
ci_cmd_of[perl]='perl -0777 -pi -e '\''s/colou?r/hue/gi; s/london/Paris/gi; s/(\d{4})-(\d{2})-(\d{2})/$3.$2.$1/gi; s/東京/Tokyo/gi; s/kyoto|tokyo/[$&]/gi'\'' @RUN@/*.txt'
ci_cmd_of[sed]='sed -i -E '\''s/colou?r/hue/gI; s/london/Paris/gI; s/([0-9]{4})-([0-9]{2})-([0-9]{2})/\3.\2.\1/gI; s/東京/Tokyo/gI; s/kyoto|tokyo/[&]/gI'\'' @RUN@/*.txt'
ci_cmd_of[sd]='sd -f i '\''colou?r'\'' '\''hue'\'' @RUN@/*.txt && sd -f i '\''london'\'' '\''Paris'\'' @RUN@/*.txt && sd -f i '\''([0-9]{4})-([0-9]{2})-([0-9]{2})'\'' '\''${3}.${2}.${1}'\'' @RUN@/*.txt && sd -f i '\''東京'\'' '\''Tokyo'\'' @RUN@/*.txt && sd -f i '\''kyoto|tokyo'\'' '\''[${0}]'\'' @RUN@/*.txt'
ci_cmd_of[floor]="${cmd_of[floor]}"
ci_cmd_of[floor-threads]="${cmd_of[floor-threads]}"
ci_cmd_of[quillswap-cli-no-sync]="${ci_cmd_of[quillswap-cli]} --no-sync"
# On large-one-ci the same run on one core, beside the run on all: what
# matching the one file in pieces on every core gains.
ci_cmd_of[quillswap-cli-one-core]="${ci_cmd_of[quillswap-cli]} --jobs 1"
tools+=(quillswap-cli-one-core)
if [ -n "$base_cli" ]; then
    ci_cmd_of[quillswap-cli-base]="'$base_cli' --state '@STATE@' --folder '@RUN@' --mask '*.txt' --no-backup --ignore-case"
fi
# On many-few: one case-sensitive rule, MARK-(\d+) → DONE-$1, which matches
# once in every 20th file (the generator's --mark) and nowhere else.
declare -A few_cmd_of
few_cmd_of[quillswap-cli]="${cmd_of[quillswap-cli]}"
few_cmd_of[perl]='perl -0777 -pi -e '\''s/MARK-(\d+)/DONE-$1/g'\'' @RUN@/*.txt'
few_cmd_of[sed]='sed -i -E '\''s/MARK-([0-9]+)/DONE-\1/g'\'' @RUN@/*.txt'
few_cmd_of[sd]='sd '\''MARK-([0-9]+)'\'' '\''DONE-${1}'\'' @RUN@/*.txt'
few_cmd_of[floor]="${cmd_of[floor]}"
few_cmd_of[floor-threads]="${cmd_of[floor-threads]}"
few_cmd_of[quillswap-cli-no-sync]="${few_cmd_of[quillswap-cli]} --no-sync"
if [ -n "$base_cli" ]; then
    few_cmd_of[quillswap-cli-base]="${cmd_of[quillswap-cli-base]}"
fi
# The command of a tool on a corpus, or nothing when it is not timed there.
cmd_for() {
    if is_tree "$1"; then
        printf '%s' "${tree_cmd_of[$2]:-}"
    elif is_ci "$1"; then
        printf '%s' "${ci_cmd_of[$2]:-}"
    elif is_few "$1"; then
        printf '%s' "${few_cmd_of[$2]:-}"
    else
        printf '%s' "${cmd_of[$2]:-}"
    fi
}
# Timed on large-one-ci only, and large-one-ci times only quillswap-cli
# on all cores and on one, and the floor: it is there for their ratio.
on_one_file() {
    if [ "$1" = large-one-ci ]; then
        [[ $2 == quillswap-cli || $2 == quillswap-cli-one-core || $2 == floor* ]]
    else
        [ "$2" != quillswap-cli-one-core ]
    fi
}
# The tools timed on a corpus: those with a command there. The other tools
# read bytes, not Shift_JIS or EUC-JP: on those corpora only quillswap-cli (and its
# earlier build) and the floor are timed.
tools_of() {
    local tool
    if is_tree "$1"; then
        printf '%s\n' "${tree_tools[@]}"
        return
    fi
    for tool in "${tools[@]}"; do
        [ -n "$(cmd_for "$1" "$tool")" ] || continue
        on_one_file "$1" "$tool" || continue
        if ! is_japanese "$1" || [[ $tool == quillswap-cli* || $tool == floor* ]]; then
            printf '%s\n' "$tool"
        fi
    done
}
# The threads a tool works on: quillswap-cli one per core by default (and
# so the earlier builds it is compared with), sd and fdfind as many as there
# are cores, the others one.
threads_of() {
    case $1 in
    quillswap-cli-one-core) echo 1 ;;
    quillswap-cli* | sd | fdfind-sd | floor-threads) echo "$cores" ;;
    *) echo 1 ;;
    esac
}
# The state folder with the rules of a corpus. Each tool runs on a copy of
# its own (see tool_state), so that the undo record a run leaves, and the
# next run removes, is always the one the same tool's last run left.
state_for() {
    if is_ci "$1"; then
        printf '%s' "$work/state-ci"
    elif is_few "$1"; then
        printf '%s' "$work/state-few"
    else
        printf '%s' "$work/state"
    fi
}

# The same three rules with replacements that change the text, to prove on
# a sample that the spellings above really are the same rules.
declare -A changing
changing[quillswap-cli]="${cmd_of[quillswap-cli]}"
changing[perl]='perl -0777 -pi -e '\''s/(\d{4})-(\d{2})-(\d{2})/$3.$2.$1/g; s/colou?r/[$&]/g; s/東京/<東京>/g'\'' @RUN@/*.txt'
changing[sed]='sed -i -E '\''s/([0-9]{4})-([0-9]{2})-([0-9]{2})/\3.\2.\1/g; s/colou?r/[&]/g; s/東京/<東京>/g'\'' @RUN@/*.txt'
changing[sd]='sd '\''([0-9]{4})-([0-9]{2})-([0-9]{2})'\'' '\''${3}.${2}.${1}'\'' @RUN@/*.txt && sd '\''colou?r'\'' '\''[${0}]'\'' @RUN@/*.txt && sd '\''東京'\'' '\''<東京>'\'' @RUN@/*.txt'
checked=(quillswap-cli perl sed sd)

# Writes a state folder for quillswap-cli: rule n's pattern and replacement
# in log/log(2n-1).txt and log/log(2n).txt, without a trailing line break.
write_state() {
    local dir=$1
    shift
    rm -rf "$dir"
    mkdir -p "$dir/log"
    local n=1 text
    for text in "$@"; do
        printf '%s' "$text" >"$dir/log/log$n.txt"
        n=$((n + 1))
    done
    printf '[INI]\nEdit1=%s\nEdti2=*.txt\nCheckBox1=0\nCheckBox2=1\n' "$work/run" >"$dir/IniFile.ini"
}

# Prints the median, min or max of the numbers given.
statistic() {
    local what=$1
    shift
    printf '%s\n' "$@" | sort -g | awk -v what="$what" '
        { v[NR] = $1 }
        END {
            if (what == "min") x = v[1]
            else if (what == "max") x = v[NR]
            else x = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%.3f", x
        }'
}

# A digest of every file under a folder, hidden ones included, and of their names.
digest() {
    (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum) |
        sha256sum | cut -c1-16
}

fresh_copy() {
    rm -rf "$work/run"
    cp -r "$work/corpus/$1" "$work/run"
}

expand() {
    local text=${1//@RUN@/$work/run}
    printf '%s' "${text//@STATE@/$2}"
}

# The state folder a tool runs with on the current corpus.
tool_state() { printf '%s' "$work/states/$1"; }

# Runs a tool once on a fresh copy of a corpus under /usr/bin/time -v; sets
# peak_kib and out_digest.
measure_once() {
    local corpus=$1 cmd=$2 log=$work/time.log
    fresh_copy "$corpus"
    sync
    if ! /usr/bin/time -v -o "$log" sh -c "$cmd" >/dev/null 2>"$work/stderr.log"; then
        echo "bench: failed: $cmd" >&2
        cat "$work/stderr.log" >&2
        exit 1
    fi
    peak_kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$log")
    out_digest=$(digest "$work/run")
}

load_start=$(cut -d' ' -f1-3 /proc/loadavg)
mkdir -p "$work"
rm -rf "$work/corpus" "$work/run"
mkdir -p "$work/corpus"
write_state "$work/state" '(\d{4})-(\d{2})-(\d{2})' '$1-$2-$3' 'colou?r' '$&' '東京' '東京'
write_state "$work/state-changing" '(\d{4})-(\d{2})-(\d{2})' '$3.$2.$1' 'colou?r' '[$&]' \
    '東京' '<東京>'
write_state "$work/state-ci" 'colou?r' 'hue' 'london' 'Paris' '(\d{4})-(\d{2})-(\d{2})' '$3.$2.$1' \
    '東京' 'Tokyo' 'kyoto|tokyo' '[$&]'
write_state "$work/state-few" 'MARK-(\d+)' 'DONE-$1'

declare -A median spread cpu_median peak digest_of input_digest largest rounds_of changed_files
verdict=identical
mismatches=()

# One round of the commands in args (--command-name NAME COMMAND ...), each
# run once on a fresh copy of corpus $1, round $2 of $3; after the warm-up
# (round 0) each one's time and CPU go into the caller's wall[NAME] and
# cpu[NAME]. A line with the times, each NAME after $4, tells the round.
# The copy is synced so that its write-back does not land in the timed run.
timed_round() {
    local corpus=$1 round=$2 runs=$3 label=$4 line name mean user system
    hyperfine --style none --runs 1 \
        --prepare "rm -rf '$work/run' && cp -r '$work/corpus/$corpus' '$work/run' && sync" \
        --export-csv "$work/round.csv" "${args[@]}"
    line="round $round/$runs:"
    ((round < 1)) && line="warm-up:"
    while IFS=, read -r name mean _stddev _median user system _rest; do
        [ "$name" = command ] && continue
        line+=" $label$name $(printf '%.3f' "$mean")"
        ((round < 1)) && continue
        wall[$name]+="$mean "
        cpu[$name]+="$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }') "
    done <"$work/round.csv"
    echo "$line"
}

# The worker sweep: quillswap-cli with --jobs from 1 to every core, on
# many-ci (every file rewritten) and as a dry run on many (read and matched
# only), in rounds as below. More workers must never be slower than fewer:
# a worker per core that only contends for a lock, or for the cores of
# another process, shows here. Sets sweep_jobs and sweep_median.
sweep_corpora=(many-ci many)
declare -A sweep_median sweep_cpu
sweep_jobs=()
sweep_cmd() {
    if [ "$1" = many-ci ]; then
        printf '%s --jobs %s' "${ci_cmd_of[quillswap-cli]}" "$2"
    else
        printf '%s --dry-run --jobs %s' "${cmd_of[quillswap-cli]}" "$2"
    fi
}
run_sweep() {
    local jobs corpus round
    for jobs in 1 2 4 8 16 32 64; do
        ((jobs < cores)) && sweep_jobs+=("$jobs")
    done
    sweep_jobs+=("$cores")
    for corpus in "${sweep_corpora[@]}"; do
        echo "== worker sweep on $corpus: --jobs ${sweep_jobs[*]}"
        [ -d "$work/corpus/$corpus" ] ||
            "$generator" "$work/corpus/$corpus" "${file_count[$corpus]}" "${file_size[$corpus]}"
        rm -rf "$work/states"
        mkdir -p "$work/states"
        for jobs in "${sweep_jobs[@]}"; do
            cp -r "$(state_for "$corpus")" "$(tool_state "jobs-$jobs")"
        done
        declare -A wall=() cpu=()
        for ((round = 1 - warmup; round <= runs_many; round++)); do
            args=()
            # Fewest and most workers alternate first, so that neither
            # always runs on a machine the other just warmed.
            local -a order=("${sweep_jobs[@]}")
            ((round % 2)) || mapfile -t order < <(printf '%s\n' "${sweep_jobs[@]}" | sort -rn)
            for jobs in "${order[@]}"; do
                args+=(--command-name "$jobs" "$(expand "$(sweep_cmd "$corpus" "$jobs")" "$(tool_state "jobs-$jobs")")")
            done
            timed_round "$corpus" "$round" "$runs_many" "--jobs "
        done
        # shellcheck disable=SC2086 # lists of numbers, split on purpose
        for jobs in "${sweep_jobs[@]}"; do
            sweep_median[$corpus,$jobs]=$(statistic median ${wall[$jobs]})
            sweep_cpu[$corpus,$jobs]=$(statistic median ${cpu[$jobs]})
        done
    done
    rm -rf "$work/run" "$work/states"
}
# The sweep's table: one row a corpus, the median wall time (and CPU time)
# for each worker count, and the slowest of them over the fastest with fewer
# workers.
sweep_table() {
    local corpus jobs row
    echo "## Workers"
    echo
    echo "quillswap-cli with \`--jobs N\` ($runs_many rounds after $warmup warm-up round, the order"
    echo "of the worker counts reversed every other round): median wall time in seconds,"
    echo "CPU time (user + system) in brackets; many-ci rewrites every file, many is"
    echo "timed as \`--dry-run\`. The last column: the largest ratio of a median to the"
    echo "smallest median with fewer workers (at most 1, within the noise: more"
    echo "workers are never slower)."
    echo
    row="| corpus |"
    for jobs in "${sweep_jobs[@]}"; do row+=" $jobs |"; done
    echo "$row more ÷ fewer, worst |"
    row="| --- |"
    for jobs in "${sweep_jobs[@]}"; do row+=" ---: |"; done
    echo "$row ---: |"
    for corpus in "${sweep_corpora[@]}"; do
        row="| $corpus |"
        [ "$corpus" = many ] && row="| $corpus (dry run) |"
        local best='' worst=0 value
        for jobs in "${sweep_jobs[@]}"; do
            value=${sweep_median[$corpus,$jobs]}
            row+=" $value ($(printf '%.2f' "${sweep_cpu[$corpus,$jobs]}")) |"
            if [ -n "$best" ]; then
                worst=$(awk -v w="$worst" -v v="$value" -v b="$best" 'BEGIN { r = v / b; printf "%.2f", (r > w ? r : w) }')
            fi
            best=$(awk -v b="${best:-$value}" -v v="$value" 'BEGIN { print (v < b ? v : b) }')
        done
        echo "$row $worst |"
    done
}
if [ "$sweep" = only ]; then
    run_sweep
    sweep_table >"$results"
    echo
    cat "$results"
    exit 0
fi

for corpus in "${corpora[@]}"; do
    echo "== corpus $corpus: ${file_count[$corpus]} files of ${file_size[$corpus]} bytes"
    charset=()
    is_sjis "$corpus" && charset=(CP932)
    is_eucjp "$corpus" && charset=(EUC-JP)
    layout=()
    is_tree "$corpus" && layout=(--folders "$tree_folders")
    is_few "$corpus" && layout=(--mark "$mark_every")
    "$generator" "${layout[@]}" "$work/corpus/$corpus" "${file_count[$corpus]}" \
        "${file_size[$corpus]}" "${charset[@]}"
    input_digest[$corpus]=$(digest "$work/corpus/$corpus")
    largest[$corpus]=$(find "$work/corpus/$corpus" -type f -printf '%s\n' | sort -n | tail -1)
    mapfile -t corpus_tools < <(tools_of "$corpus")
    # A fresh copy of the corpus's rules for every tool, without a record.
    rm -rf "$work/states"
    mkdir -p "$work/states"
    for tool in "${corpus_tools[@]}"; do
        cp -r "$(state_for "$corpus")" "$(tool_state "$tool")"
    done

    runs=$runs_many
    [[ $corpus == large* ]] && runs=$runs_large
    # Rounds instead of one hyperfine batch per tool: every round times each
    # tool once, in an order shuffled from a fixed seed, so that a noisy spell
    # of the machine, or the memory a tool leaves for the kernel to reclaim,
    # falls on all tools alike. The first rounds only warm up.
    declare -A wall=() cpu=()
    seed=$((0x5eed))
    for ((round = 1 - warmup; round <= runs; round++)); do
        order=("${corpus_tools[@]}")
        for ((k = ${#order[@]} - 1; k > 0; k--)); do
            seed=$(((seed * 1103515245 + 12345) % 2147483648))
            j=$((seed % (k + 1)))
            swap=${order[k]}
            order[k]=${order[j]}
            order[j]=$swap
        done
        args=()
        for tool in "${order[@]}"; do
            args+=(--command-name "$tool" "$(expand "$(cmd_for "$corpus" "$tool")" "$(tool_state "$tool")")")
        done
        timed_round "$corpus" "$round" "$runs" ""
    done
    # shellcheck disable=SC2086 # lists of numbers, split on purpose
    for tool in "${corpus_tools[@]}"; do
        median[$corpus,$tool]=$(statistic median ${wall[$tool]})
        spread[$corpus,$tool]="$(statistic min ${wall[$tool]})–$(statistic max ${wall[$tool]})"
        cpu_median[$corpus,$tool]=$(statistic median ${cpu[$tool]})
        rounds_of[$corpus,$tool]=${wall[$tool]}
    done

    for tool in "${corpus_tools[@]}"; do
        measure_once "$corpus" "$(expand "$(cmd_for "$corpus" "$tool")" "$(tool_state "$tool")")"
        peak[$corpus,$tool]=$peak_kib
        digest_of[$corpus,$tool]=$out_digest
        if [ "$tool" = quillswap-cli ]; then
            changed_files[$corpus]=$( (diff -rq "$work/corpus/$corpus" "$work/run" || true) | wc -l)
        fi
        # The dry run writes nothing: the corpus must be as it was.
        if [ "$tool" = quillswap-cli-dry-run ]; then
            if [ "$out_digest" != "${input_digest[$corpus]}" ]; then
                verdict=different
                mismatches+=("$tool wrote to $corpus")
            fi
            continue
        fi
        # The floor changes no text: where the rules do, it has nothing to
        # agree with.
        { is_ci "$corpus" || is_few "$corpus"; } && [[ $tool == floor* ]] && continue
        if [ "$out_digest" != "${digest_of[$corpus,quillswap-cli]}" ]; then
            verdict=different
            mismatches+=("$tool on $corpus")
        fi
    done
    # The rules give back what they match, so the text read in Shift_JIS or
    # EUC-JP and written back must be the same bytes.
    if is_japanese "$corpus" && [ "${digest_of[$corpus,quillswap-cli]}" != "${input_digest[$corpus]}" ]; then
        verdict=different
        mismatches+=("quillswap-cli changed the bytes of $corpus")
    fi
    if { is_ci "$corpus" || is_few "$corpus"; } &&
        [ "${digest_of[$corpus,quillswap-cli]}" = "${input_digest[$corpus]}" ]; then
        verdict=different
        mismatches+=("the rules of $corpus changed nothing")
    fi
    # many-few: exactly the marked files change; the others every file.
    expected=0
    is_few "$corpus" && expected=$(((file_count[$corpus] + mark_every - 1) / mark_every))
    is_all_changed "$corpus" && expected=${file_count[$corpus]}
    if [ "${changed_files[$corpus]}" != "$expected" ]; then
        verdict=different
        mismatches+=("quillswap-cli changed ${changed_files[$corpus]} files of $corpus, not $expected")
    fi
done
rm -rf "$work/run" "$work/states"
[ "$sweep" = no ] || run_sweep

# The cross-check with changing replacements, on the first corpus of the
# three UTF-8 rules in one folder.
sample=
for corpus in "${corpora[@]}"; do
    is_japanese "$corpus" || is_tree "$corpus" || is_ci "$corpus" || is_few "$corpus" ||
        { sample=$corpus && break; }
done
declare -A changed_digest
if [ -n "$sample" ]; then
    echo "== cross-check with replacements that change the text, on $sample"
    for tool in "${checked[@]}"; do
        measure_once "$sample" "$(expand "${changing[$tool]}" "$work/state-changing")"
        changed_digest[$tool]=$out_digest
        if [ "$out_digest" != "${changed_digest[quillswap-cli]}" ]; then
            verdict=different
            mismatches+=("$tool with changing replacements")
        fi
    done
    if [ "${changed_digest[quillswap-cli]}" = "${input_digest[$sample]}" ]; then
        verdict=different
        mismatches+=("the changing replacements changed nothing")
    fi
    rm -rf "$work/run"
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# A row of the targets that has no target: corpus $1, measure $2, and the
# ratio of $3 to $4.
reported() { echo "| $1 | $2 | $(ratio "$3" "$4") | - | (reported) |"; }
# The largest ratio of one tool's time to another's within a round, over
# the rounds of a corpus (the two were timed in the same rounds).
worst_ratio() {
    local -a a b
    read -r -a a <<<"${rounds_of[$1,$2]}"
    read -r -a b <<<"${rounds_of[$1,$3]}"
    local k
    for ((k = 0; k < ${#a[@]}; k++)); do
        ratio "${a[k]}" "${b[k]}"
        echo
    done | sort -g | tail -1
}
# The verdict on a target of at most 1.25, and never above 1.5.
within_base() {
    awk -v a="$1" 'BEGIN {
        if (a <= 1.25) print "holds"
        else if (a <= 1.5) print "does not hold (within 1.5)"
        else print "does not hold (above 1.5)"
    }'
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
holds() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b ? "holds" : "does not hold") }'; }

{
    echo "# Benchmark results"
    echo
    echo "Written by \`make bench\` (bench/run.sh) on $(date -u +%Y-%m-%d), $(nproc) cores"
    echo "($(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1)), Linux $(uname -r),"
    echo "work folder on $(findmnt -n -o FSTYPE -T "$work" 2>/dev/null || echo '?')"
    echo "(\`$(findmnt -n -o OPTIONS -T "$work" 2>/dev/null || echo '?')\`), load average"
    echo "$load_start at the start and $(cut -d' ' -f1-3 /proc/loadavg) at the end."
    echo "Wall time by hyperfine on a fresh, synced copy of the corpus, in rounds that"
    echo "time every tool once each, in a shuffled order (the many ones, tree: $runs_many rounds, the large ones:"
    echo "$runs_large rounds, after $warmup warm-up round); the median, the range, and the median CPU time"
    echo "(user + system, all threads). Peak memory from one more run under"
    echo "\`/usr/bin/time -v\`. Every quillswap-cli has a state folder of its own, so"
    echo "that each run removes the undo record its own previous run left."
    echo "Tools: $(perl -e 'print "perl $^V"'), $(sed --version | head -1),"
    echo "$(sd --version), $(hyperfine --version)$(command -v fdfind >/dev/null &&
        echo ", fdfind $(fdfind --version | cut -d' ' -f2)")."
    echo
    echo "Workload, case-sensitive: \`(\\d{4})-(\\d{2})-(\\d{2})\` → \`\$1-\$2-\$3\`;"
    echo "\`colou?r\` → \`\$&\`; \`東京\` → \`東京\`."
    echo
    echo "Workload on many-ci, large-ci and large-one-ci, case-insensitive: \`colou?r\` → \`hue\`; \`london\` → \`Paris\`;"
    echo "\`(\\d{4})-(\\d{2})-(\\d{2})\` → \`\$3.\$2.\$1\`; \`東京\` → \`Tokyo\`; \`kyoto|tokyo\` → \`[\$&]\`."
    echo
    echo "Workload on many-few, case-sensitive: \`MARK-(\\d+)\` → \`DONE-\$1\`, which matches in the"
    echo "first line of every ${mark_every}th file (the files of many, with a marker planted there)."
    echo
    echo "**quillswap-cli leaves files whose bytes do not change alone; the other tools"
    echo "rewrite them.** The rules of many, large, the -sjis and -eucjp corpora and tree give back"
    echo "the text they match, so there quillswap-cli reads every file and writes none,"
    echo "while perl, sed, sd and the floor rewrite every one (as did builds before this"
    echo "was so): those rows show what a run that changes nothing costs, not the same work."
    echo "Files quillswap-cli changed: $(for c in "${corpora[@]}"; do
        printf '%s %s of %s; ' "$c" "${changed_files[$c]}" "${file_count[$c]}"
    done | sed 's/; $//')."
    echo "What a run writes is made durable (temporaries synced before their renames,"
    echo "the undo journal before each group's renames, the folders before the"
    echo "summary); quillswap-cli-no-sync is the same run with \`--no-sync\`, timed where"
    echo "files change.$([ -n "$base_cli" ] && echo " quillswap-cli-base is an earlier build" \
        "($base_cli), timed in the same rounds.")"
    echo
    echo "| corpus | tool | threads | median (s) | range (s) | CPU (s) | ÷ quillswap-cli | peak memory (MiB) | output digest |"
    echo "| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | --- |"
    for corpus in "${corpora[@]}"; do
        base=${median[$corpus,quillswap-cli]}
        mapfile -t corpus_tools < <(tools_of "$corpus")
        for tool in "${corpus_tools[@]}"; do
            printf '| %s | %s | %s | %.3f | %s | %.3f | %s | %s | %s |\n' "$corpus" "$tool" \
                "$(threads_of "$tool")" \
                "${median[$corpus,$tool]}" "${spread[$corpus,$tool]}" \
                "${cpu_median[$corpus,$tool]}" "$(ratio "${median[$corpus,$tool]}" "$base")" \
                "$(mib "${peak[$corpus,$tool]}")" "${digest_of[$corpus,$tool]}"
        done
    done
    echo
    echo "## Targets"
    echo
    echo "| corpus | measure | value | target | verdict |"
    echo "| --- | --- | ---: | ---: | --- |"
    for corpus in "${corpora[@]}"; do
        base=${median[$corpus,quillswap-cli]}
        if is_tree "$corpus"; then
            for tool in find-perl fdfind-sd; do
                reported "$corpus" "quillswap-cli --recursive ÷ $tool" "$base" "${median[$corpus,$tool]}"
            done
            if [ -n "${median[many,quillswap-cli]:-}" ]; then
                reported "$corpus" "quillswap-cli on $tree_folders folders ÷ on one folder (many)" "$base" "${median[many,quillswap-cli]}"
            fi
            continue
        fi
        if is_japanese "$corpus"; then
            utf8=$(utf8_twin "$corpus")
            encoding=Shift_JIS
            is_eucjp "$corpus" && encoding=EUC-JP
            if [ -n "${median[$utf8,quillswap-cli]:-}" ]; then
                value=$(ratio "$base" "${median[$utf8,quillswap-cli]}")
                echo "| $corpus | quillswap-cli on $encoding ÷ on the same text in UTF-8 | $value | ≤ 1.5 | $(holds "$value" 1.5) |"
            fi
            reported "$corpus" "quillswap-cli ÷ floor (1 thread)" "$base" "${median[$corpus,floor]}"
            reported "$corpus" "quillswap-cli ÷ floor on $cores threads" "$base" "${median[$corpus,floor-threads]}"
            reported "$corpus" "quillswap-cli peak memory ÷ largest file" "${peak[$corpus,quillswap-cli]}" "$((largest[$corpus] / 1024))"
            continue
        fi
        if [ -n "$base_cli" ]; then
            value=$(ratio "$base" "${median[$corpus,quillswap-cli-base]}")
            if is_all_changed "$corpus"; then
                # Every file rewritten by both: what the syncs add to the
                # earlier build's time.
                echo "| $corpus | quillswap-cli ÷ quillswap-cli-base (every file changed) | $value | ≤ 1.25 | $(within_base "$value") |"
                value=$(worst_ratio "$corpus" quillswap-cli quillswap-cli-base)
                echo "| $corpus | quillswap-cli ÷ quillswap-cli-base, worst round | $value | ≤ 1.5 | $(holds "$value" 1.5) |"
            elif is_few "$corpus"; then
                echo "| $corpus | quillswap-cli ÷ quillswap-cli-base | $value | - | (reported) |"
            else
                echo "| $corpus | quillswap-cli ÷ quillswap-cli-base (no file changed) | $value | ≤ 1 | $(holds "$value" 1) |"
            fi
        fi
        if [ -n "${median[$corpus,quillswap-cli-no-sync]:-}" ]; then
            reported "$corpus" "quillswap-cli ÷ quillswap-cli-no-sync (what the syncs cost)" "$base" "${median[$corpus,quillswap-cli-no-sync]}"
            if [ -n "$base_cli" ]; then
                reported "$corpus" "quillswap-cli-no-sync ÷ quillswap-cli-base" "${median[$corpus,quillswap-cli-no-sync]}" "${median[$corpus,quillswap-cli-base]}"
            fi
        fi
        if [ "$corpus" = large-one-ci ]; then
            value=$(ratio "$base" "${median[$corpus,quillswap-cli-one-core]}")
            echo "| $corpus | quillswap-cli on $cores cores ÷ on one (\`--jobs 1\`) | $value | < 1 | $(holds "$value" 0.99) |"
            reported "$corpus" "its CPU time on $cores cores ÷ on one" "${cpu_median[$corpus,quillswap-cli]}" "${cpu_median[$corpus,quillswap-cli-one-core]}"
            reported "$corpus" "its peak memory on $cores cores ÷ on one" "${peak[$corpus,quillswap-cli]}" "${peak[$corpus,quillswap-cli-one-core]}"
            reported "$corpus" "quillswap-cli ÷ floor (1 thread)" "$base" "${median[$corpus,floor]}"
            continue
        fi
        fastest=perl
        for tool in sed sd; do
            if awk -v a="${median[$corpus,$tool]}" -v b="${median[$corpus,$fastest]}" \
                'BEGIN { exit !(a < b) }'; then
                fastest=$tool
            fi
        done
        value=$(ratio "$base" "${median[$corpus,$fastest]}")
        if [ "$corpus" = large-ci ]; then
            echo "| $corpus | quillswap-cli ÷ fastest other ($fastest) | $value | ≤ 0.2 | $(holds "$value" 0.2) |"
        elif is_ci "$corpus" || is_few "$corpus"; then
            echo "| $corpus | quillswap-cli ÷ fastest other ($fastest) | $value | - | (reported) |"
        else
            echo "| $corpus | quillswap-cli ÷ fastest other ($fastest) | $value | ≤ 0.25 | $(holds "$value" 0.25) |"
        fi
        value=$(ratio "$base" "${median[$corpus,floor]}")
        target="-"
        verdict_floor="(reported)"
        if [ "$corpus" = large ] || [ "$corpus" = large-ci ]; then
            target="≤ 3"
            verdict_floor=$(holds "$value" 3)
        elif [ "$corpus" = many ]; then
            target="≤ 1"
            verdict_floor=$(holds "$value" 1)
        fi
        echo "| $corpus | quillswap-cli ÷ floor (1 thread) | $value | $target | $verdict_floor |"
        reported "$corpus" "quillswap-cli ÷ floor on $cores threads" "$base" "${median[$corpus,floor-threads]}"
        value=$(ratio "${peak[$corpus,quillswap-cli]}" "$((largest[$corpus] / 1024))")
        if [ "$corpus" = large-ci ]; then
            # One file per thread at a time, as long as the memory budget
            # lets them in together (a quarter of the memory available).
            in_flight=$((largest[$corpus] * (cores < file_count[$corpus] ? cores : file_count[$corpus])))
            value=$(ratio "${peak[$corpus,quillswap-cli]}" "$((in_flight / 1024))")
            echo "| $corpus | quillswap-cli peak memory ÷ bytes of the files in flight ($(mib $((in_flight / 1024))) MiB) | $value | ≤ 3 | $(holds "$value" 3) |"
            reported "$corpus" "quillswap-cli peak memory ÷ largest file" "${peak[$corpus,quillswap-cli]}" "$((largest[$corpus] / 1024))"
        elif [ "$corpus" = large ]; then
            echo "| $corpus | quillswap-cli peak memory ÷ largest file | $value | ≤ 3 | $(holds "$value" 3) |"
        else
            echo "| $corpus | quillswap-cli peak memory ÷ largest file | $value | - | (the program itself outweighs a 16 KiB file) |"
        fi
    done
    if [ "$sweep" != no ]; then
        echo
        sweep_table
    fi
    echo
    echo "## Output"
    echo
    if [ "$verdict" = identical ]; then
        echo "Every tool produced the same bytes as quillswap-cli on every corpus (digest of"
        echo "all files and names in the folder, hidden files included)."
        if [ -n "$sample" ]; then
            echo "So did perl, sed and sd with replacements that change the text"
            echo "(\`\$3.\$2.\$1\`, \`[\$&]\`, \`<東京>\`) on the $sample corpus."
        fi
        echo "On the Shift_JIS and EUC-JP corpora (the same text converted to CP932 and"
        echo "EUC-JP, found as such by quillswap-cli's default \`auto\` setting) every file"
        echo "kept its bytes."
        echo "On many-few quillswap-cli changed exactly the marked files, on many-ci and"
        echo "large-ci every file."
    else
        echo "**Outputs differ:** ${mismatches[*]}."
    fi
    echo
    echo "Corpus digests: $(for c in "${corpora[@]}"; do printf '%s %s; ' "$c" "${input_digest[$c]}"; done)"
    echo
    echo "## Commands"
    echo
    echo "RUN is the fresh copy of the corpus, STATE the state folder holding the three"
    echo "rules in log1.txt to log6.txt (on many-ci and large-ci the five in log1.txt to"
    echo "log10.txt, on many-few the one in log1.txt and log2.txt)."
    echo
    echo '```'
    for tool in "${tools[@]}"; do
        [ -n "${cmd_of[$tool]:-}" ] || continue
        text=${cmd_of[$tool]//$build/BUILD}
        text=${text//@RUN@/RUN}
        echo "${text//@STATE@/STATE}"
    done
    if [[ " ${corpora[*]} " == *" many-few "* ]]; then
        echo "# many-few"
        for tool in "${tools[@]}"; do
            [ -n "${few_cmd_of[$tool]:-}" ] || continue
            [[ $tool == floor* ]] && continue
            text=${few_cmd_of[$tool]//$build/BUILD}
            text=${text//@RUN@/RUN}
            echo "${text//@STATE@/STATE}"
        done
    fi
    if [[ " ${corpora[*]} " == *"-ci "* ]]; then
        echo "# many-ci, large-ci"
        for tool in "${tools[@]}"; do
            [ -n "${ci_cmd_of[$tool]:-}" ] || continue
            [[ $tool == floor* ]] && continue
            text=${ci_cmd_of[$tool]//$build/BUILD}
            text=${text//@RUN@/RUN}
            echo "${text//@STATE@/STATE}"
        done
    fi
    if [[ " ${corpora[*]} " == *" tree "* ]]; then
        echo "# tree"
        for tool in "${tree_tools[@]}"; do
            text=${tree_cmd_of[$tool]//$build/BUILD}
            text=${text//@RUN@/RUN}
            echo "${text//@STATE@/STATE}"
        done
    fi
    echo '```'
} >"$results"
# A file several times the memory a file may take, streamed through the rules.
if [ "${BENCH_STREAM:-yes}" != no ]; then
    QUILLSWAP_CLI=$cli "$root/bench/stream.sh" >>"$results"
fi
# The undo of a run over many small files, with its peak memory.
if [ "${BENCH_UNDO:-yes}" != no ]; then
    QUILLSWAP_CLI=$cli "$root/bench/undo.sh" >>"$results"
fi

# The chart: the median wall time of every tool on every corpus, as groups
# of bars, one group a corpus.
chart_tools=()
for tool in "${tools[@]}" "${tree_tools[@]}"; do
    [[ " ${chart_tools[*]} " == *" $tool "* ]] && continue
    for corpus in "${corpora[@]}"; do
        if [ -n "${median[$corpus,$tool]:-}" ]; then
            chart_tools+=("$tool")
            break
        fi
    done
done
{
    printf 'corpus'
    printf ' %s' "${chart_tools[@]}"
    echo
    for corpus in "${corpora[@]}"; do
        printf '%s' "$corpus"
        for tool in "${chart_tools[@]}"; do
            printf ' %s' "${median[$corpus,$tool]:--}"
        done
        echo
    done
} >"$work/chart.dat"
gnuplot <<EOF
set terminal svg size 1000,500 dynamic font "sans,12" background rgb "white"
set output "$root/bench/results.svg"
set title "Median wall time per tool and corpus ($cores cores; lower is better)"
set ylabel "seconds (log scale)"
set logscale y
set yrange [0.05:*]
set grid ytics
set style data histogram
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set datafile missing "-"
set key outside right top
plot for [i=2:$((${#chart_tools[@]} + 1))] "$work/chart.dat" using i:xtic(1) title columnheader(i)
EOF

echo
cat "$results"
[ "$verdict" = identical ]
