#!/usr/bin/env bash
# Sources the bash completion of quillswap-cli in plain bash (no
# bash-completion package) and completes words as bash would on TAB.
# Usage: CompletionTest.sh COMPLETION-SCRIPT QUILLSWAP-CLI
set -uo pipefail
script=$1 cli=$2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# shellcheck source=/dev/null
source "$script" || { echo "cannot source $script" >&2; exit 1; }
[[ $(complete -p quillswap-cli) == *"-F _quillswap_cli"* ]] || fail "quillswap-cli has no completion"

# The completions of the last word of "quillswap-cli WORD...", sorted, one a line.
completions() {
    COMP_WORDS=(quillswap-cli "$@")
    COMP_CWORD=$#
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    _quillswap_cli quillswap-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() { # WORDS... @ EXPECTED...
    local words=() expected=()
    while [[ $1 != "@" ]]; do words+=("$1"); shift; done
    shift
    expected=("$@")
    local got want
    got=$(completions "${words[@]}")
    want=$(printf '%s\n' "${expected[@]}" | sort)
    [[ $got == "$want" ]] || fail "quillswap-cli ${words[*]}<TAB>: got [${got//$'\n'/ }], want [${want//$'\n'/ }]"
}

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
mkdir sub
touch cleanup.toml notes.txt 'two words.md'

expect --enc @ --encoding
expect --encoding S @ Shift_JIS
expect --encoding UTF-16 @ UTF-16LE UTF-16BE
expect --encoding "" @ auto bytes UTF-8 Shift_JIS EUC-JP ISO-2022-JP UTF-16LE UTF-16BE
expect --output-encoding "" @ keep UTF-8 UTF-8-BOM Shift_JIS EUC-JP UTF-16LE
expect --output-encoding U @ UTF-8 UTF-8-BOM UTF-16LE
expect --line-breaks "" @ keep LF CRLF
expect --line @ --line-breaks
expect --color= @ --color=auto --color=always --color=never
expect --color=n @ --color=never
# bash breaks "--color=a" into three words at "=".
expect --color = "" @ auto always never
expect --color = a @ auto always
expect --export @ --export-rules
expect --no-r @ --no-recursive
expect -f "" @ cleanup.toml sub
expect --rules c @ cleanup.toml
expect --export-rules "" @ cleanup.toml notes.txt 'two words.md' sub
expect --files-from n @ notes.txt
expect --folder "" @ sub
expect --state s @ sub
expect -e "" @
expect --dry-run t @ 'two words.md'
expect "" @ cleanup.toml notes.txt 'two words.md' sub

# Every option of --help completes, and nothing else does but "--color=".
help_options=$("$cli" --help | grep -oE '^  (-[a-zA-Z], )?--[a-z-]+' |
               sed -E 's/^  //; s/, /\n/' | sort -u)
[[ $help_options == *--expression* ]] || fail "no options in $cli --help"
script_options=$(completions - | grep -v '^--color=$')
[[ $script_options == "$help_options" ]] ||
    fail "options differ from --help: $(diff <(echo "$help_options") <(echo "$script_options") | grep '^[<>]' | tr '\n' ' ')"

((failures == 0)) && echo "all completions as expected"
exit $((failures > 0))
