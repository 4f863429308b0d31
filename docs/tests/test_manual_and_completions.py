"""The manual page renders cleanly and, with both shell completions, knows
every command and option that the gca program's help lists. Options other
branches add show up in the help first, so drift is caught when they meet."""

import os
import re
import subprocess

import pytest

SOURCE = os.environ.get("GCA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
PAGE = os.path.join(SOURCE, "docs", "man", "gca.1")
COMPLETIONS = {
    "bash": os.path.join(SOURCE, "completions", "gca.bash"),
    "zsh": os.path.join(SOURCE, "completions", "_gca"),
}


def require_bash_completion():
    assert os.path.exists("/usr/share/bash-completion/bash_completion"), (
        "bash-completion is not installed (make deps-native installs it)"
    )


def tool():
    path = os.environ.get("GCA_TOOL")
    assert path and os.path.exists(path), "GCA_TOOL is not set: run the suite through ctest"
    return path


def help_text(*arguments):
    result = subprocess.run([tool(), *arguments, "--help"], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return result.stdout


def section(text, title):
    """The lines of a help section ("Options:", "Subcommands:") up to the next blank line."""
    lines = text.splitlines()
    if title not in lines:
        return []
    start = lines.index(title) + 1
    body = []
    for line in lines[start:]:
        if not line.strip():
            break
        body.append(line)
    return body


def subcommands():
    return [line.split()[0] for line in section(help_text(), "Subcommands:") if line.startswith("  ") and not line.startswith("   ")]


def options(*command):
    found = []
    for line in section(help_text(*command), "Options:"):
        first = line.strip().split(" ")[0]
        if first.startswith("-"):
            # "-v,--verbose", "--format TEXT:{...}", "--no-verify{false}"
            found += [part.split("{")[0] for part in first.split(",") if part.startswith("-")]
    return found


def page_text():
    with open(PAGE, encoding="utf-8") as file:
        text = file.read().replace("\\-", "-")
    return re.sub(r"\\f[BIRP]", " ", text)  # font changes separate words


def mentions(text, word):
    return re.search(r"(?<![\w-])" + re.escape(word) + r"(?![\w-])", text) is not None


def render(*command):
    environment = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    return subprocess.run(command, capture_output=True, text=True, env=environment)


def test_page_renders_without_warnings():
    rendered = render("man", "--warnings", "-l", PAGE)
    assert rendered.returncode == 0 and rendered.stderr == ""
    checked = render("groff", "-ww", "-z", "-man", PAGE)
    assert checked.returncode == 0 and checked.stderr == ""
    for title in ("NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "EXAMPLES", "SECURITY"):
        assert re.search(r"^" + title + r"$", rendered.stdout, re.M), title
    assert max(len(line) for line in rendered.stdout.splitlines()) <= 80


def test_every_command_and_option_is_documented_and_completed():
    page = page_text()
    completions = {shell: open(path, encoding="utf-8").read() for shell, path in COMPLETIONS.items()}
    commands = subcommands()
    assert {"list", "info", "test", "extract", "create"} <= set(commands)
    missing = []
    for command in commands:
        if not re.search(r"^\.B " + re.escape(command) + r"$", page, re.M):
            missing.append("page: command " + command)
        for shell, text in completions.items():
            if not mentions(text, command):
                missing.append("%s: command %s" % (shell, command))
        for option in options(command):
            if not mentions(page, option):
                missing.append("page: %s %s" % (command, option))
            for shell, text in completions.items():
                if not mentions(text, option):
                    missing.append("%s: %s %s" % (shell, command, option))
    assert missing == []


def test_exit_statuses_match_the_help():
    text = help_text()
    page = page_text()
    for status in re.findall(r"(\d) (?:success|some member failed|usage error)", text):
        assert re.search(r"^\.B " + status + r"$", page, re.M), status
    assert "GCA_PASSPHRASE" in text and "GCA_PASSPHRASE" in page


def test_completions_parse():
    assert subprocess.run(["bash", "-n", COMPLETIONS["bash"]]).returncode == 0
    if os.path.exists("/usr/bin/zsh") or os.path.exists("/bin/zsh"):
        assert subprocess.run(["zsh", "-n", COMPLETIONS["zsh"]]).returncode == 0


BASH_DRIVER = r"""
source /usr/share/bash-completion/bash_completion
source "$1"
shift
COMP_WORDS=("$@")
COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
_gca gca "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
printf '%s\n' "${COMPREPLY[@]}"
"""


@pytest.mark.parametrize(
    "words,expected",
    [
        (["gca", "ex"], {"extract"}),
        (["gca", "create", "--fo"], {"--format", "--forward"}),
        (["gca", "create", "--format", ""], {"gca0", "gca3"}),
        (["gca", "list", "--names", "utf"], {"utf-8", "utf8"}),
        (["gca", "extract", "--ov"], {"--overwrite"}),
    ],
)
def test_bash_completion_completes(words, expected):
    require_bash_completion()
    result = subprocess.run(["bash", "-c", BASH_DRIVER, "driver", COMPLETIONS["bash"], *words],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert set(result.stdout.split()) == expected


# The completions and the page's synopsis are written from the parser
# (scripts/make-completions.py over gca --dump-options): they are current,
# and what they offer is what each command accepts.

def dumped_options():
    """{command: {option name: Option}} from the program's parser."""
    import importlib.util

    spec = importlib.util.spec_from_file_location(
        "make_completions", os.path.join(SOURCE, "scripts", "make-completions.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    commands = module.read_options(tool())
    return {command: {name: option for option in options if not option.positional
                      for name in option.names}
            for command, options in commands.items()}, commands


def test_generated_completions_and_synopsis_are_current():
    result = subprocess.run([os.path.join(SOURCE, "scripts", "make-completions.py"), tool(), "--check"],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr


def bash_offers(*words):
    result = subprocess.run(["bash", "-c", BASH_DRIVER, "driver", COMPLETIONS["bash"], *words],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return set(result.stdout.split())


def test_bash_offers_exactly_the_options_each_command_accepts():
    require_bash_completion()
    accepted, _ = dumped_options()
    for command, options in accepted.items():
        assert bash_offers("gca", command, "-") == set(options), command


def test_zsh_offers_exactly_the_options_each_command_accepts():
    accepted, _ = dumped_options()
    text = open(COMPLETIONS["zsh"], encoding="utf-8").read()
    for command, options in accepted.items():
        body = re.search(r"^  " + re.escape(command) + r"\)\n(.*?);;", text, re.M | re.S).group(1)
        offered = set(re.findall(r"(?<![\w-])(--?[\w][\w-]*)(?=[\[,}' ])", body))
        offered = {o for o in offered if not o.startswith("-g")}  # _files -g "*.gca"
        assert offered == set(options), command


def sample_value(command, option):
    if option.choices:
        return [option.choices[0]]
    if "INT" in option.value:
        return ["1"]
    if "--block-size" in option.names:
        return ["64K"]
    if command == "mount" and option.names == ["-o"]:
        return ["cache=1M"]
    return ["x"]


def test_every_offered_option_is_accepted():
    """Each option goes through the parser with a value and the command's
    arguments; the run then fails on the missing archive, never on the
    command line."""
    accepted, commands = dumped_options()
    for command, options in commands.items():
        positionals = [o for o in options if o.positional]
        for option in options:
            if option.positional or "--help" in option.names:
                continue
            for name in option.names:
                arguments = [command, name] + (sample_value(command, option) if option.takes_value else [])
                arguments += ["/nonexistent/archive.gca"] + ["x"] * (len(positionals) - 1)
                result = subprocess.run([tool(), *arguments], capture_output=True, text=True,
                                        stdin=subprocess.DEVNULL, timeout=60)
                assert "not expected" not in result.stderr and "is required" not in result.stderr \
                    and "could not be" not in result.stderr and "Run with --help" not in result.stderr, \
                    (arguments, result.stderr)


def test_options_of_several_commands_name_exactly_the_commands_that_take_them():
    accepted, _ = dumped_options()
    text = open(PAGE, encoding="utf-8").read()
    section = text.split("Options of several commands")[1].split(".PP")[0]
    entries = section.split(".TP\n")[1:]
    assert entries
    for entry in entries:
        lines = entry.splitlines()
        names = re.findall(r"\\-\\?-?[\w-]+|\\-\w", lines[0].split('"')[0] + " " + lines[0])
        names = {n.replace("\\-", "-") for n in names}
        named = set(re.findall(r"\b([a-z]+)\b", lines[1].replace('", "', " ")))
        for name in names:
            takers = {command for command, options in accepted.items() if name in options}
            assert named == takers, (name, named, takers)


def test_options_of_every_command_are_taken_by_every_command():
    accepted, _ = dumped_options()
    text = open(PAGE, encoding="utf-8").read()
    section = text.split("Options of every command:")[1].split(".PP")[0]
    for entry in section.split(".TP\n")[1:]:
        line = entry.splitlines()[0]  # the option's names
        if line.startswith(".B"):
            for name in re.findall(r"\\-(?:\\-)?[\w][\w\\-]*", line):
                name = name.replace("\\-", "-")
                if name == "-h":  # list's -h is --human-readable; --help stands alone there
                    continue
                missing = [command for command, options in accepted.items() if name not in options]
                assert missing == [], (name, missing)
