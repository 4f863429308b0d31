# bash completion for gca, the GCA archive tool.
_gca() {
    local cur prev words cword
    _init_completion -n = || return

    local commands="list info test extract cat create add delete rename mount browse"
    local common="-h --help --names --passphrase-file -q --quiet -v --verbose"
    local levels="-0 -1 -2 -3 -4 -5 -6 -7 -8 -9"

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case "${words[i]}" in
            -*) ;;
            *) command="${words[i]}"; break ;;
        esac
    done

    case "$prev" in
        --names)
            COMPREPLY=($(compgen -W "cp932 sjis shift-jis utf-8 utf8 raw" -- "$cur"))
            return ;;
        --format)
            COMPREPLY=($(compgen -W "gca0 gca3" -- "$cur"))
            return ;;
        --passphrase-file)
            _filedir
            return ;;
        -o | --output | -C | --directory)
            _filedir -d
            return ;;
        --level)
            COMPREPLY=($(compgen -W "0 1 2 3 4 5 6 7 8 9" -- "$cur"))
            return ;;
        -j | --threads | --block-size | --exclude | --name | --port | --bind)
            return ;;
    esac

    if [[ -z "$command" ]]; then
        if [[ "$cur" == -* ]]; then
            COMPREPLY=($(compgen -W "-h --help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    local options
    case "$command" in
        list) options="$common --human-readable --json --exclude" ;;
        info) options="$common --json" ;;
        test) options="$common --json --exclude" ;;
        extract) options="$common -o --output -C --directory --overwrite --stdout --exclude" ;;
        cat) options="$common --exclude" ;;
        create) options="$common $levels --level -j --threads -C --directory --name --format --solid --store --forward --encrypt --block-size --overwrite --portable --exclude --null" ;;
        add) options="$common $levels --level -j --threads -C --directory --exclude --null --no-verify --wait" ;;
        delete | rename) options="$common --no-verify --wait" ;;
        mount) options="-h --help --names --passphrase-file -f --foreground -v --verbose -o" ;;
        browse) options="-h --help --names --passphrase-file --port --bind --open" ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        _filedir
    fi
} &&
    complete -F _gca gca
