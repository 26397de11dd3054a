#!/usr/bin/env bash
# The bash completion loads, offers the commands of `ostrel-cli --help` and each command's
# options, and falls back to file names for a command's arguments.
# Usage: completion_test.sh COMPLETION_FILE FOLDER_OF_OSTREL_CLI
set -euo pipefail
export PATH="$2:$PATH"
# shellcheck source=/dev/null
source "$1"
complete -p ostrel-cli
fails=0
offer() {  # the words offered for a command line whose last word is being typed
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _ostrel_complete
    echo "${COMPREPLY[*]}"
}
expect() {  # expect WHAT GOT WANTED-WORD...
    local what=$1 got=$2 word
    shift 2
    for word in "$@"; do
        if ! grep -qw -- "$word" <<<"$got"; then
            echo "FAIL: $what: '$word' not in '$got'"
            fails=1
        fi
    done
}
commands=$(ostrel-cli --help | sed -n '/^Subcommands:/,$s/^  \([a-z][-a-z]*\)  .*/\1/p')
[ -n "$commands" ] || { echo "FAIL: no commands in ostrel-cli --help"; exit 1; }
# shellcheck disable=SC2086
expect "commands" "$(offer ostrel-cli '')" $commands
expect "a command's start" "$(offer ostrel-cli fla)" flash
expect "flash options" "$(offer ostrel-cli flash --)" --json --serial --device --yes --all
expect "short options" "$(offer ostrel-cli flash -)" -y
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
touch "$folder/firmware.img"
expect "the file" "$(offer ostrel-cli flash --json "$folder/firm")" "$folder/firmware.img"
expect "the capture file" "$(offer ostrel-cli info --capture "$folder/f")" "$folder/firmware.img"
[ "$(offer ostrel-cli zz)" = "" ] || { echo "FAIL: an unknown command's start offers words"; fails=1; }
exit $fails
