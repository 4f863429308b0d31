# bash completion for gca, the GCA archive tool.
# Written by scripts/make-completions.py from the options gca's parser accepts.
_gca() {
    local cur prev words cword
    _init_completion -n = || return

    local commands="list info test extract cat create add delete rename mount browse"

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case "${words[i]}" in
            -*) ;;
            *) command="${words[i]}"; break ;;
        esac
    done

    if [[ -z "$command" ]]; then
        if [[ "$cur" == -* ]]; then
            COMPREPLY=($(compgen -W "-h --help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    # The value of an option that takes one.
    case "$command:$prev" in
        list:--exclude | test:--exclude | test:-j | test:--threads | extract:--exclude | extract:-j | extract:--threads | cat:--exclude | cat:-j | cat:--threads | create:--exclude | create:--name | create:--block-size | create:-j | create:--threads | add:--name | add:--exclude | add:-j | add:--threads | delete:--exclude | mount:-o | browse:--port | browse:--bind)
            :
            return ;;
        list:--names | info:--names | test:--names | extract:--names | cat:--names | create:--names | add:--names | delete:--names | rename:--names | mount:--names | browse:--names)
            COMPREPLY=($(compgen -W "raw cp932 sjis shift-jis utf-8 utf8" -- "$cur"))
            return ;;
        list:--passphrase-file | info:--passphrase-file | test:--passphrase-file | extract:--passphrase-file | cat:--passphrase-file | create:--passphrase-file | add:--passphrase-file | delete:--passphrase-file | rename:--passphrase-file | mount:--passphrase-file | browse:--passphrase-file)
            _filedir
            return ;;
        extract:-o | extract:-C | extract:--output | extract:--directory | create:-C | create:--directory | add:-C | add:--directory)
            _filedir -d
            return ;;
        create:--format)
            COMPREPLY=($(compgen -W "gca0 gca3" -- "$cur"))
            return ;;
        create:--level | add:--level)
            COMPREPLY=($(compgen -W "0 1 2 3 4 5 6 7 8 9" -- "$cur"))
            return ;;
    esac

    local options
    case "$command" in
        list) options="--help --exclude -v --verbose -h --human-readable --json --names --passphrase-file -q --quiet" ;;
        info) options="-h --help --json --names --passphrase-file -q --quiet" ;;
        test) options="-h --help --exclude -v --verbose -j --threads --json --names --passphrase-file -q --quiet" ;;
        extract) options="-h --help --exclude -o -C --output --directory --overwrite --stdout -v --verbose -j --threads --names --passphrase-file -q --quiet" ;;
        cat) options="-h --help --exclude -j --threads --names --passphrase-file -q --quiet" ;;
        create) options="-h --help -C --directory --exclude --null --name --format --solid --store --forward --encrypt --portable --overwrite --block-size --level -0 -1 -2 -3 -4 -5 -6 -7 -8 -9 -j --threads -v --verbose --names --passphrase-file -q --quiet" ;;
        add) options="-h --help --name -C --directory --exclude --null --level -0 -1 -2 -3 -4 -5 -6 -7 -8 -9 -j --threads -v --verbose --names --passphrase-file -q --quiet --no-verify --wait" ;;
        delete) options="-h --help --exclude -v --verbose --names --passphrase-file -q --quiet --no-verify --wait" ;;
        rename) options="-h --help --names --passphrase-file -q --quiet --no-verify --wait" ;;
        mount) options="-h --help -f --foreground -v --verbose -o --names --passphrase-file" ;;
        browse) options="-h --help --port --bind --open --names --passphrase-file" ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        _filedir
    fi
} &&
    complete -F _gca gca
