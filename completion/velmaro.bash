# bash completion for velmaro                                        -*- shell-script -*-
# The commands and options are read from `velmaro --help` (and `velmaro COMMAND --help`), so that
# a new one completes without a change here; --audio, --drive, --midi-channel and the live MIDI
# ports (from `velmaro ports`) complete their values.

_velmaro_commands()
{
    "$1" --help 2>/dev/null | sed -n '/^Subcommands:/,/^$/{s/^  \([a-z][a-z0-9-]*\) .*/\1/p}'
}

# The names of the ports `velmaro ports` lists to play to (out) or to record from (in).
_velmaro_ports()
{
    "$1" ports 2>/dev/null | awk -v want="$2" '
        /^Ports to play to/ { section = "out"; next }
        /^Ports to record from/ { section = "in"; next }
        section == want && /^ +[0-9]+  [A-Z]+  / { sub(/^ +[0-9]+  [A-Z]+  /, ""); print }'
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
        --midi-out | --midi-in)
            local IFS=$'\n' direction=out
            [[ $prev == --midi-in ]] && direction=in
            COMPREPLY=($(compgen -W "new"$'\n'"$(_velmaro_ports "$1" $direction)" -- "$cur"))
            __ltrim_colon_completions "$cur"
            return
            ;;
        --midi-channel)
            COMPREPLY=($(compgen -W '1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16' -- "$cur"))
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'musicxml mxl ly pdf png svg' -- "$cur"))
            return
            ;;
        --meter)
            COMPREPLY=($(compgen -W '2/2 2/4 3/4 4/4 3/8 6/8 9/8 12/8' -- "$cur"))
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
        [[ ${words[i]} == -* || ${words[i - 1]} == @(--audio|--drive|--latency|--buffer|--midi-out|--midi-in|--midi-channel) ]] && continue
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
