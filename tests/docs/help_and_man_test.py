#!/usr/bin/env python3
"""What each program's --help promises: --help and --version answer on
standard output with status 0 and leave the working directory alone, an
unknown option is refused, and every option and command of --help appears in
the program's man page (a command with every argument --help gives it).

usage: help_and_man_test.py BIN_DIR MAN_DIR VERSION PROGRAM[:PAGE|:-][?]...
                             [--version-optional=PROGRAM]...
PAGE defaults to PROGRAM.1 in MAN_DIR; '-' for a program without a page; a
trailing '?' for a program that this build may leave out. A program named
by --version-optional need not offer --version (it must work when offered)."""
import os
import re
import subprocess
import sys
import tempfile

# An option word of --help: at the start, after blanks, '[' or '|'.
HELP_OPTION = re.compile(r"(?:^|(?<=[\s\[|]))(--?[a-z][a-z0-9-]*)")
PAGE_OPTION = re.compile(r"(?<![\w-])(--?[a-z][a-z0-9-]*)")
METAVAR = re.compile(r"\b[A-Z][A-Z0-9_]*\b")
# A bare lower-case word of a usage line is a command (vexlink-host doctor).
USAGE_WORD = re.compile(r"(?<![\w\-\[=.])([a-z][a-z_]+)(?![\w\-.=\]:(])")
ALTERNATING = {"BI", "BR", "IB", "IR", "RB", "RI"}

failures = []


def fail(text):
    failures.append(text)


def unescape(text):
    text = re.sub(r"\\f(\[[A-Z]*\]|[A-Z])", "", text)
    text = text.replace("\\-", "-").replace("\\c", "").replace("\\&", "").replace("\\e", "\\")
    return re.sub(r"\\\(..", " ", text)


def roff_args(rest):
    """A macro's arguments as roff splits them: blanks separate, only double
    quotes group ("" inside quotes is one quote); an apostrophe is text."""
    args, cur, quoted, i = [], None, False, 0
    while i < len(rest):
        c = rest[i]
        if quoted and c == '"' and rest[i + 1 : i + 2] == '"':
            cur += '"'
            i += 2
            continue
        if c == '"' and (cur is None or quoted):
            quoted = not quoted
            cur = cur if cur is not None else ""
        elif c == " " and not quoted:
            if cur is not None:
                args.append(cur)
            cur = None
        else:
            cur = (cur or "") + c
        i += 1
    if cur is not None:
        args.append(cur)
    return args


def roff_lines(page):
    """The page's text lines with the font macros applied; '.TP' and '.SH
    NAME' stay as markers, other requests are dropped."""
    out = []
    with open(page, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith('.\\"'):
                continue
            if not line.startswith("."):
                out.append(unescape(line))
                continue
            macro, _, rest = line[1:].partition(" ")
            if macro in ("TP", "PP", "LP", "IP", "SS") or macro == "SH":
                out.append("." + macro + (" " + rest if macro == "SH" else ""))
                continue
            if macro in ("B", "I") or macro in ALTERNATING:
                args = roff_args(rest)
                joiner = "" if macro in ALTERNATING else " "
                out.append(unescape(joiner.join(args)))
    return out


def page_entries(lines):
    """Each '.TP' entry as (tag, tag and body)."""
    entries, i = [], 0
    while i < len(lines):
        if lines[i] != ".TP" or i + 1 >= len(lines):
            i += 1
            continue
        tag, i = lines[i + 1], i + 2
        body = []
        while i < len(lines) and not lines[i].startswith("."):
            body.append(lines[i])
            i += 1
        entries.append((tag, " ".join([tag] + body)))
    return entries


def help_commands(help_text):
    """The commands of the 'Commands' block: (names, arguments) per entry."""
    lines = help_text.splitlines()
    start = next((i for i, l in enumerate(lines) if l.startswith("Commands")), None)
    if start is None:
        return []
    out, seen = [], False
    for line in lines[start + 1 :]:
        if not line.startswith(" "):
            if seen:
                break
            continue
        m = re.match(r"^  ([a-z_]+(?:, [a-z_]+)*)(.*)$", line)
        if not m:
            continue
        seen = True
        usage = re.split(r"\s{2,}", m.group(2))[0]
        out.append((m.group(1).split(", "), METAVAR.findall(usage)))
    return out


def usage_commands(help_text, program):
    words = set()
    lines = help_text.splitlines()
    start = next((i for i, l in enumerate(lines) if l.lower().startswith("usage:")), None)
    if start is None:
        return words
    for k, line in enumerate(lines[start:]):
        if k > 0 and not line.startswith(" "):
            break
        for w in USAGE_WORD.findall(line.replace(program, " ")):
            if w != "usage":
                words.add(w)
    return words


def run(argv, cwd):
    return subprocess.run(argv, cwd=cwd, capture_output=True, text=True, timeout=60)


def check_answers(name, path, version, version_optional):
    with tempfile.TemporaryDirectory() as cwd:
        h = run([path, "--help"], cwd)
        if h.returncode != 0 or not h.stdout.strip():
            fail(f"{name} --help: status {h.returncode}, standard output {h.stdout!r}")
        if "--version" in HELP_OPTION.findall(h.stdout) or not version_optional:
            v = run([path, "--version"], cwd)
            first = v.stdout.splitlines()[0] if v.stdout else ""
            if v.returncode != 0 or first != f"{name} {version}":
                fail(f"{name} --version: status {v.returncode}, first line {first!r}")
        if "--version" not in HELP_OPTION.findall(h.stdout) and not version_optional:
            fail(f"{name} --help does not name --version")
        u = run([path, "--no-such-option"], cwd)
        if u.returncode == 0:
            fail(f"{name} --no-such-option: accepted")
        if os.listdir(cwd):
            fail(f"{name}: --help, --version or a bad option left {os.listdir(cwd)} behind")
        return h.stdout


def check_page(name, help_text, page):
    lines = roff_lines(page)
    text = " ".join(l for l in lines if not l.startswith("."))
    page_options = set(PAGE_OPTION.findall(text))
    for option in sorted(set(HELP_OPTION.findall(help_text))):
        if option not in page_options:
            fail(f"{name}: --help names {option}, {os.path.basename(page)} does not")
    words = set(re.findall(r"[a-z_]+", text))
    for word in sorted(usage_commands(help_text, name)):
        if word not in words:
            fail(f"{name}: the usage names the command {word}, {os.path.basename(page)} does not")
    entries = page_entries(lines)
    for names, arguments in help_commands(help_text):
        for command in names:
            entry = next((e for t, e in entries if command in re.findall(r"[a-z_]+", t)), None)
            if entry is None:
                fail(f"{name}: no entry for the command {command} in {os.path.basename(page)}")
                continue
            missing = [a for a in arguments if a not in METAVAR.findall(entry)]
            if missing:
                fail(f"{name}: the entry of {command} in {os.path.basename(page)} lacks "
                     + " ".join(missing))


def main(argv):
    bin_dir, man_dir, version = argv[1:4]
    entries = [a for a in argv[4:] if not a.startswith("--version-optional=")]
    version_optional = {a.split("=", 1)[1] for a in argv[4:] if a not in entries}
    for entry in entries:
        optional = entry.endswith("?")
        entry = entry.rstrip("?")
        name, _, page = entry.partition(":")
        path = os.path.join(bin_dir, name)
        if not os.path.exists(path):
            if not optional:
                fail(f"{name}: not built ({path})")
            continue
        help_text = check_answers(name, path, version, name in version_optional)
        if page != "-":
            check_page(name, help_text, os.path.join(man_dir, page or name + ".1"))
    for f in failures:
        print(f)
    print(f"{len(failures)} problems" if failures else "every --help matches its program and page")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
