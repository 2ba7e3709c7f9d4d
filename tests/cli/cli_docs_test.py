#!/usr/bin/env python3
"""Checks the manual pages and the shell completions against the programs' own help.

    cli_docs_test.py KZB PACKAGING_DIR [WINDOW_PROGRAM]

Every command of `kzb --help` and every option of `kzb --help` and `kzb COMMAND --help` must be in the
manual page kzb(1) and in the zsh and fish completions; the bash completion, sourced in bash, must offer
each command's options after "--". The window's options of `kestrova-zip-backup --help` must be in its
page. Both pages keep to 80 columns and format without a warning from man (as lintian runs it).
"""
import os
import re
import shutil
import subprocess
import sys

OPTION = re.compile(r"^\s+((?:-\w,)?--[\w-]+)")


def run(*args):
    return subprocess.run(list(args), check=True, capture_output=True, text=True).stdout


def commands_of(main_help):
    names, in_list = [], False
    for line in main_help.splitlines():
        if line.startswith("Subcommands:"):
            in_list = True
        elif in_list:
            match = re.match(r"^  (\S+)\s", line)
            if not match:
                break
            names.append(match.group(1))
    return names


def options_of(help_text):
    found = []
    for line in help_text.splitlines():
        match = OPTION.match(line)
        if match:
            found.extend(match.group(1).split(","))
    return found


def plain_roff(text):
    """The page's words as a reader sees them: no font changes, no escaped hyphens."""
    text = re.sub(r"\\f[BIRP]", "", text)
    return text.replace("\\-", "-").replace("\\e", "\\")


def mentions(text, word):
    return re.search(r"(?<![\w-])" + re.escape(word) + r"(?![\w-])", text) is not None


def check_page(path, problems):
    with open(path, encoding="utf-8") as page:
        lines = page.read().splitlines()
    for number, line in enumerate(lines, 1):
        if len(line) > 80:
            problems.append(f"{os.path.basename(path)}:{number}: longer than 80 columns")
    if shutil.which("man"):
        env = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80")
        result = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", path], env=env,
                                capture_output=True, text=True)
        if result.returncode != 0 or result.stderr.strip():
            problems.append(f"{os.path.basename(path)}: man reports: {result.stderr.strip()}")
    return plain_roff("\n".join(lines))


def bash_offers(completion, words):
    """What the bash completion offers for the words typed, the last one being completed."""
    script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _kzb; '
              'printf "%s\\n" "${COMPREPLY[@]}"')
    output = subprocess.run(["bash", "--norc", "--noprofile", "-c", script, "bash", completion, *words],
                            check=True, capture_output=True, text=True).stdout
    return set(output.split())


def main():
    kzb, packaging = sys.argv[1], sys.argv[2]
    window = sys.argv[3] if len(sys.argv) > 3 else ""
    main_help = run(kzb, "--help")
    commands = commands_of(main_help)
    if not commands:
        sys.exit("no commands found in kzb --help")
    options = {"": options_of(main_help)}
    for command in commands:
        options[command] = options_of(run(kzb, command, "--help"))

    problems = []
    page = check_page(os.path.join(packaging, "man", "kzb.1.in"), problems)
    window_page = check_page(os.path.join(packaging, "man", "kestrova-zip-backup.1.in"), problems)
    completions = os.path.join(packaging, "completions")
    with open(os.path.join(completions, "_kzb"), encoding="utf-8") as f:
        zsh = f.read()
    with open(os.path.join(completions, "kzb.fish"), encoding="utf-8") as f:
        fish = f.read()
    bash = os.path.join(completions, "kzb.bash")

    offered = bash_offers(bash, [kzb, ""])
    for command in commands:
        if not re.search(r"\bkzb " + re.escape(command) + r"\b", page):
            problems.append(f"kzb.1: command '{command}' is not described")
        if not mentions(zsh, command):
            problems.append(f"_kzb: command '{command}' is not completed")
        if not re.search(r"-a '?" + re.escape(command) + r"\b", fish):
            problems.append(f"kzb.fish: command '{command}' is not completed")
        if command not in offered:
            problems.append(f"kzb.bash: command '{command}' is not completed")
    for command, names in options.items():
        offered = bash_offers(bash, [kzb, command, "-"] if command else [kzb, "-"])
        where = f"kzb {command}".strip()
        for option in names:
            if not mentions(page, option):
                problems.append(f"kzb.1: option {option} of '{where}' is not described")
            if not mentions(zsh, option):
                problems.append(f"_kzb: option {option} of '{where}' is not completed")
            fish_form = f"-l {option[2:]}" if option.startswith("--") else f"-s {option[1:]}"
            if not mentions(fish, fish_form):
                problems.append(f"kzb.fish: option {option} of '{where}' is not completed")
            if option not in offered:
                problems.append(f"kzb.bash: option {option} of '{where}' is not offered")
    if window:
        for option in options_of(run(window, "--help")) + re.findall(r"--[\w-]+", run(window, "--help")):
            if not mentions(window_page, option):
                problems.append(f"kestrova-zip-backup.1: option {option} is not described")

    for problem in problems:
        print(problem)
    print(f"{len(commands)} commands, {sum(len(v) for v in options.values())} options checked; "
          f"{len(problems)} problems")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
