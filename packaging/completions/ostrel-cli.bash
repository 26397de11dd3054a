# bash completion for ostrel-cli, ostrel-sim and ostrel-sample-image.
# The commands and options are read from the program's own --help, so the completion
# always matches the installed version.

_ostrel_options() {
    "$@" --help 2>/dev/null |
        sed -n 's/^  \(-[-A-Za-z0-9]*\)\(,\(--[-A-Za-z0-9]*\)\)\{0,1\}.*/\1 \3/p'
}

_ostrel_commands() {
    "$1" --help 2>/dev/null | sed -n '/^Subcommands:/,$s/^  \([a-z][-a-z]*\)  .*/\1/p'
}

_ostrel_complete() {
    local cur prev program command word
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    program=${COMP_WORDS[0]}
    case $prev in
    --capture | --flash-dir | --socket | --output | -o)
        COMPREPLY=($(compgen -f -- "$cur"))
        return ;;
    esac
    command=""
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        case $word in -*) ;; *) command=$word; break ;; esac
    done
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_ostrel_options "$program" $command)" -- "$cur"))
    elif [[ -z $command && -n $(_ostrel_commands "$program") ]]; then
        COMPREPLY=($(compgen -W "$(_ostrel_commands "$program")" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

complete -o filenames -F _ostrel_complete ostrel-cli ostrel-sim ostrel-sample-image
