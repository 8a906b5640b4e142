# bash completion for velmaro                                        -*- shell-script -*-
# The commands and options are read from `velmaro --help` (and `velmaro COMMAND --help`), so that
# a new one completes without a change here; --audio and --drive complete their values.

_velmaro_commands()
{
    "$1" --help 2>/dev/null | sed -n '/^Subcommands:/,/^$/{s/^  \([a-z][a-z0-9-]*\) .*/\1/p}'
}

_velmaro()
{
    local cur prev words cword
    _init_completion -n =: || return

    case $prev in
        --audio)
            if [[ $cur == wav:* ]]; then
                local file=${cur#wav:}
                COMPREPLY=($(compgen -f -- "$file"))
                COMPREPLY=("${COMPREPLY[@]/#/wav:}")
                __ltrim_colon_completions "$cur"
            else
                COMPREPLY=($(compgen -W 'auto none wav:' -- "$cur"))
                [[ ${COMPREPLY[0]-} == wav: ]] && compopt -o nospace
            fi
            return
            ;;
        --bits)
            COMPREPLY=($(compgen -W '16 24 float' -- "$cur"))
            return
            ;;
        --latency)
            COMPREPLY=($(compgen -W 'low normal' -- "$cur"))
            return
            ;;
        --buffer)
            COMPREPLY=($(compgen -W '32 64 128 256 512 1024 2048 4096' -- "$cur"))
            return
            ;;
        --drive)
            if [[ $cur == [A-Fa-f]=* ]]; then
                local letter=${cur%%=*}
                COMPREPLY=($(compgen -d -- "${cur#*=}"))
                COMPREPLY=("${COMPREPLY[@]/#/$letter=}")
            else
                COMPREPLY=($(compgen -W 'A= B= C= D= E= F=' -- "${cur^^}"))
            fi
            compopt -o nospace
            return
            ;;
    esac

    # A command given already: its own options, else files.
    local i command=""
    for ((i = 1; i < cword; i++)); do
        [[ ${words[i]} == -* || ${words[i - 1]} == --audio || ${words[i - 1]} == --drive || ${words[i - 1]} == --latency || ${words[i - 1]} == --buffer ]] && continue
        command=${words[i]}
        break
    done
    if [[ -n $command ]]; then
        if [[ $command == help ]]; then
            COMPREPLY=($(compgen -W "$(_velmaro_commands "$1")" -- "$cur"))
        elif [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$("$1" "$command" --help 2>/dev/null | _parse_help -)" -- "$cur"))
        else
            _filedir
        fi
        return
    fi

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$("$1" --help 2>/dev/null | _parse_help -)" -- "$cur"))
    else
        COMPREPLY=($(compgen -W "$(_velmaro_commands "$1")" -- "$cur"))
        _filedir '@(rol|ROL)'
    fi
} &&
    complete -F _velmaro velmaro
