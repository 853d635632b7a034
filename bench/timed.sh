# shellcheck shell=bash
# Sourced by the bench scripts that time one command at a time. `timed NAME
# COMMAND...` runs COMMAND under /usr/bin/time -v, with $work/stderr.log
# shown and the bench stopped when it fails, and sets wall[NAME] (h:mm:ss)
# and peak[NAME] (KiB) in the caller's arrays.
# shellcheck disable=SC2154,SC2034 # work, wall and peak are the caller's
timed() {
    local name=$1
    shift
    sync
    if ! /usr/bin/time -v -o "$work/time.log" "$@" >/dev/null 2>"$work/stderr.log"; then
        echo "bench: failed: $*" >&2
        cat "$work/stderr.log" >&2
        exit 1
    fi
    wall[$name]=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.log")
    peak[$name]=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.log")
}
