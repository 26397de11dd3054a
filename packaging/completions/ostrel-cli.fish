# fish completion for ostrel-cli, ostrel-sim and ostrel-sample-image: commands and
# options come from the program's own --help.
function __ostrel_words
    set -l tokens (commandline -opc)
    set -l program $tokens[1]
    set -l command
    for token in $tokens[2..-1]
        if not string match -q -- '-*' $token
            set command $token
            break
        end
    end
    if string match -q -- '-*' (commandline -ct)
        $program $command --help 2>/dev/null | sed -n 's/^  \(-[-A-Za-z0-9]*\)\(,\(--[-A-Za-z0-9]*\)\)\{0,1\}.*/\1\n\3/p' | string match -r '.+'
    else if test -z "$command"
        $program --help 2>/dev/null | sed -n '/^Subcommands:/,$s/^  \([a-z][-a-z]*\)  .*/\1/p'
    end
end
for program in ostrel-cli ostrel-sim ostrel-sample-image
    complete -c $program -a '(__ostrel_words)'
end
