#!/usr/bin/env python3
"""Writes the bash and zsh completions of gca and the per-command synopsis of
its manual page from the options its parser accepts (gca --dump-options), so
that what the shells offer and what the page lists is what each command
takes.

    scripts/make-completions.py GCA          # rewrite the three files
    scripts/make-completions.py GCA --check  # fail when one differs

The page's synopsis stands between the lines '.\\" BEGIN SYNOPSIS' and
'.\\" END SYNOPSIS' of docs/man/gca.1; the rest of the page is written by hand.
"""

import os
import re
import subprocess
import sys
from collections import OrderedDict

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
BASH = os.path.join(SOURCE, "completions", "gca.bash")
ZSH = os.path.join(SOURCE, "completions", "_gca")
PAGE = os.path.join(SOURCE, "docs", "man", "gca.1")
LEVELS = ["-%d" % n for n in range(10)]


class Option:
    def __init__(self, fields):
        self.names = fields[1].split(",")
        self.value = fields[2]
        self.choices = [c for c in fields[3].split(",") if c]
        self.repeat = fields[4] == "*"
        self.description = fields[5]

    @property
    def positional(self):
        return self.value in ("positional", "required")

    @property
    def required(self):
        return self.value == "required"

    @property
    def takes_value(self):
        return bool(self.value) and not self.positional

    def longest(self):
        return max(self.names, key=len)


def read_options(gca):
    dump = subprocess.run([gca, "--dump-options"], check=True, capture_output=True, text=True).stdout
    commands = OrderedDict()
    for line in dump.splitlines():
        fields = line.split("\t")
        commands.setdefault(fields[0], []).append(Option(fields))
    for options in commands.values():
        for option in options:
            # "INT:INT in [0 - 9]": a small range of numbers is a set of choices.
            small = re.search(r"in \[(\d+) - (\d+)\]", option.value)
            if small and not option.choices and int(small.group(2)) - int(small.group(1)) <= 10:
                option.choices = [str(n) for n in range(int(small.group(1)), int(small.group(2)) + 1)]
    return commands


def value_kind(command, option):
    """What a value is completed with: 'dir', 'file' or nothing."""
    names = set(option.names)
    if names & {"-C", "--directory", "--output"} or (command == "extract" and "-o" in names):
        return "dir"
    if "--passphrase-file" in names:
        return "file"
    return ""


def value_name(command, option):
    long = option.longest().lstrip("-")
    table = {"names": "encoding", "passphrase-file": "file", "output": "dir", "directory": "dir",
             "name": "name", "exclude": "pattern", "block-size": "size", "level": "n",
             "threads": "n", "port": "port", "bind": "address"}
    if command == "mount" and option.names == ["-o"]:
        return "options"
    return table.get(long, long)


def short_description(option):
    text = option.description.split(" (")[0].split("; ")[0].rstrip(".")
    return text[:1].lower() + text[1:]


# bash ------------------------------------------------------------------

def bash_words(options):
    words = []
    for option in options:
        if not option.positional:
            words += option.names
    return words


def make_bash(commands):
    lines = [
        "# bash completion for gca, the GCA archive tool.",
        "# Written by scripts/make-completions.py from the options gca's parser accepts.",
        "_gca() {",
        "    local cur prev words cword",
        "    _init_completion -n = || return",
        "",
        '    local commands="%s"' % " ".join(commands),
        "",
        '    local command="" i',
        "    for ((i = 1; i < cword; i++)); do",
        '        case "${words[i]}" in',
        "            -*) ;;",
        '            *) command="${words[i]}"; break ;;',
        "        esac",
        "    done",
        "",
        '    if [[ -z "$command" ]]; then',
        '        if [[ "$cur" == -* ]]; then',
        '            COMPREPLY=($(compgen -W "-h --help --version" -- "$cur"))',
        "        else",
        '            COMPREPLY=($(compgen -W "$commands" -- "$cur"))',
        "        fi",
        "        return",
        "    fi",
        "",
        "    # The value of an option that takes one.",
        '    case "$command:$prev" in',
    ]
    cases = OrderedDict()
    for command, options in commands.items():
        for option in options:
            if not option.takes_value:
                continue
            if option.choices:
                action = 'COMPREPLY=($(compgen -W "%s" -- "$cur"))' % " ".join(option.choices)
            elif value_kind(command, option) == "dir":
                action = "_filedir -d"
            elif value_kind(command, option) == "file":
                action = "_filedir"
            else:
                action = ":"
            cases.setdefault(action, []).extend("%s:%s" % (command, n) for n in option.names)
    for action, patterns in cases.items():
        lines.append("        %s)" % " | ".join(patterns))
        lines.append("            %s" % action)
        lines.append("            return ;;")
    lines += ["    esac", "", "    local options", '    case "$command" in']
    for command, options in commands.items():
        lines.append('        %s) options="%s" ;;' % (command, " ".join(bash_words(options))))
    lines += [
        "    esac",
        '    if [[ "$cur" == -* ]]; then',
        '        COMPREPLY=($(compgen -W "$options" -- "$cur"))',
        "    else",
        "        _filedir",
        "    fi",
        "} &&",
        "    complete -F _gca gca",
        "",
    ]
    return "\n".join(lines)


# zsh -------------------------------------------------------------------

def zsh_quote(text):
    return text.replace("'", "'\\''").replace("[", "\\[").replace("]", "\\]").replace(":", "\\:")


def zsh_spec(command, option):
    description = zsh_quote(short_description(option))
    if option.takes_value:
        if option.choices:
            action = "(%s)" % " ".join(option.choices)
        elif value_kind(command, option) == "dir":
            action = "_files -/"
        elif value_kind(command, option) == "file":
            action = "_files"
        else:
            action = " "
        tail = ":%s:%s" % (value_name(command, option), action)
    else:
        tail = ""
    star = "*" if option.repeat else ""
    if len(option.names) == 1:
        return "'%s%s[%s]%s'" % (star, option.names[0], description, tail)
    exclusion = "" if option.repeat else "(%s)" % " ".join(option.names)
    return "'%s'%s{%s}'[%s]%s'" % (exclusion, star, ",".join(option.names), description, tail)


def zsh_positional(command, index, option):
    name = option.names[0].lower()
    if name == "archive":
        action = "_files" if command == "create" else '_files -g "*.gca"'
    elif name == "path":
        action = "_files"
    elif name == "mountpoint":
        action = "_files -/"
    else:
        action = " "
    if option.repeat:
        return "'*:%s:%s'" % (name, action)
    return "'%d:%s:%s'" % (index, name, action)


def make_zsh(commands):
    lines = [
        "#compdef gca",
        "# zsh completion for gca, the GCA archive tool.",
        "# Written by scripts/make-completions.py from the options gca's parser accepts.",
        "",
        "local -a commands",
        "commands=(",
    ]
    lines += ["  '%s'" % name for name in commands]
    lines += [
        ")",
        "",
        "if (( CURRENT == 2 )); then",
        "  _arguments '(- *)'{-h,--help}'[print the help and exit]' '(- *)--version[print the version]' \\",
        "    '1:command:(${commands})'",
        "  return",
        "fi",
        "",
        "shift words",
        "(( CURRENT-- ))",
        "case $words[1] in",
    ]
    for command, options in commands.items():
        specs = []
        index = 0
        for option in options:
            if option.positional:
                index += 1
                specs.append(zsh_positional(command, index, option))
            else:
                specs.append(zsh_spec(command, option))
        lines.append("  %s)" % command)
        lines.append("    _arguments \\")
        lines += ["      %s \\" % spec for spec in specs[:-1]]
        lines.append("      %s ;;" % specs[-1])
    lines += ["esac", ""]
    return "\n".join(lines)


# the manual page's synopsis --------------------------------------------

def roff(text):
    return text.replace("-", "\\-")


def synopsis(commands):
    lines = []
    for command, options in commands.items():
        lines.append(".B gca %s" % command)
        levels_done = False
        positionals = []
        for option in options:
            if option.positional:
                positionals.append(option)
                continue
            if "--help" in option.names:
                continue
            if option.names[0] in LEVELS:
                if not levels_done:
                    lines.append(".RB [ \\-0 \" ... \" \\-9 ]")
                    levels_done = True
                continue
            if option.takes_value:
                if option.choices and len(option.choices) <= 3:
                    value = " \\fB%s\\fR" % "|".join(roff(c) for c in option.choices)
                else:
                    value = " \\fI%s\\fR" % value_name(command, option)
            else:
                value = ""
            bold = "\\fR|\\fB".join(roff(n) for n in option.names)
            lines.append("[\\fB%s\\fR%s]%s" % (bold, value, " ...\\&" if option.repeat else ""))
        for option in positionals:
            name = option.names[0].lower()
            if option.repeat:
                lines.append(".IR %s ..." % name if option.required else ".RI [ %s ...]" % name)
            else:
                lines.append(".I %s" % name)
        lines.append(".br")
    # Left-aligned and unhyphenated: a synopsis is read option by option.
    return ".ad l\n.nh\n" + "\n".join(lines[:-1]) + "\n.hy\n.ad\n"


def make_page(commands, text):
    begin, end = '.\\" BEGIN SYNOPSIS\n', '.\\" END SYNOPSIS\n'
    start, stop = text.index(begin) + len(begin), text.index(end)
    return text[:start] + synopsis(commands) + text[stop:]


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: make-completions.py GCA [--check]")
    commands = read_options(sys.argv[1])
    check = "--check" in sys.argv[2:]
    with open(PAGE, encoding="utf-8") as file:
        page = file.read()
    wanted = {BASH: make_bash(commands), ZSH: make_zsh(commands), PAGE: make_page(commands, page)}
    stale = []
    for path, text in wanted.items():
        with open(path, encoding="utf-8") as file:
            if file.read() == text:
                continue
        stale.append(os.path.relpath(path, SOURCE))
        if not check:
            with open(path, "w", encoding="utf-8") as file:
                file.write(text)
    if check and stale:
        sys.exit("out of date (run scripts/make-completions.py build/native/gca): " + ", ".join(stale))


if __name__ == "__main__":
    main()
