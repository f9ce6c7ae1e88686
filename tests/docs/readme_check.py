#!/usr/bin/env python3
"""Checks that every ZORVA program in the documentation runs as it is shown,
and that every link between the documents leads somewhere.

The documents: README.md, CONTRIBUTING.md, CHANGELOG.md and doc/*.md. In each:
  - A ZORVA program is a fenced block whose info string is `zv`. Its text must
    equal, byte for byte, a program in examples/ or tests/golden/FOLDER/.
  - The next fenced block may be its output: info string `output MODE`, or
    `output MODE exit N` for a run that ends with status N (0 when left out).
    The block holds the last lines of what `zorva MODE FILE` prints, run in the
    program's folder; MODE may also be a companion program's word (`cpu`,
    `cpu-trace`, `trace`: see COMMANDS). It is required for an example, which has no expectation
    files and must write nothing to standard error; a golden program, with
    or without one, must match every NAME.WORD.expect beside it, checked by
    the golden runner (which also checks standard error).
  - Every examples/NAME.zv a document names exists, and so does every golden
    program (tests/golden/FOLDER/NAME, with or without .zv) or folder it names.
  - A link to a file of the repository ([text](doc/heap.md),
    [text](../README.md#quick-start), [text](#pitfalls)) names a file or
    folder that exists, and its #anchor, if any, a heading of that document
    (as GitHub spells anchors: lower case, punctuation dropped, spaces as
    hyphens, a repeated heading's anchor followed by -1, -2, ...).
And every example is shown in a zv block of one of the documents.
Fences start at the beginning of a line.

  python3 tests/docs/readme_check.py ZORVA REPO_ROOT
"""
import glob
import os
import re
import subprocess
import sys

FENCE = re.compile(r"^```([^`\n]*)\n(.*?)^```[ \t]*$", re.S | re.M)
OUTPUT_INFO = re.compile(r"^output ([\w-]+)(?: exit (\d+))?$")
HEADING = re.compile(r"^#{1,6} +(.*?) *#* *$", re.M)
LINK = re.compile(r"\[[^\]\n]*\]\(([^)\s]+)\)")
CODE_SPAN = re.compile(r"`[^`\n]*`")
# The command line of each output word: a program beside zorva and its options.
COMMANDS = {
    "eval": ["zorva", "eval"],
    "vm": ["zorva", "vm"],
    "mycpu": ["zorva", "mycpu"],
    "cpu": ["zorva-cpu"],
    "cpu-trace": ["zorva-cpu", "--trace"],
    "trace": ["zorva-trace", "--color=never"],
}


def documents(root):
    names = [n for n in ("README.md", "CONTRIBUTING.md", "CHANGELOG.md") if os.path.exists(os.path.join(root, n))]
    names += sorted(os.path.relpath(p, root) for p in glob.glob(os.path.join(root, "doc", "*.md")))
    return names


def command_line(zorva, mode, name):
    program, *options = COMMANDS[mode]
    return [os.path.join(os.path.dirname(zorva), program)] + options + [name]


def run(zorva, mode, path):
    folder, name = os.path.split(path)
    done = subprocess.run(command_line(zorva, mode, name), cwd=folder, capture_output=True, timeout=60)
    return done.stdout, done.returncode, done.stderr


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def without_fences(text):
    """The text with every fenced block blanked, line ends kept."""
    return FENCE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def anchors(text):
    """The anchors of a document's headings, as GitHub makes them."""
    seen = {}
    result = set()
    for m in HEADING.finditer(without_fences(text)):
        slug = re.sub(r"[^\w\- ]", "", m.group(1).lower()).replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        result.add(slug if n == 0 else "%s-%d" % (slug, n))
    return result


def check_programs(zorva, root, name, text, programs, shown, failures):
    checked = 0
    blocks = list(FENCE.finditer(text))
    for i, block in enumerate(blocks):
        if block.group(1).strip() != "zv":
            continue
        where = "%s:%d" % (name, line_of(text, block.start()))
        paths = programs.get(block.group(2).encode("utf-8"))
        if not paths:
            failures.append("%s: the program is no file in examples/ or tests/golden/" % where)
            continue
        path = paths[0]
        rel = os.path.relpath(path, root)
        shown.add(rel)
        checked += 1
        following = blocks[i + 1] if i + 1 < len(blocks) else None
        info = following.group(1).strip() if following else ""
        if info.startswith("output"):
            m = OUTPUT_INFO.match(info)
            if not m or m.group(1) not in COMMANDS:
                failures.append("%s: the output block's info string must be 'output MODE [exit N]'" % where)
                continue
            mode, status = m.group(1), int(m.group(2) or 0)
            want = following.group(2).encode("utf-8")
            got, got_status, err = run(zorva, mode, path)
            shown_command = " ".join(os.path.basename(w) if k == 0 else w
                                     for k, w in enumerate(command_line(zorva, mode, rel)))
            if not (got == want or (got.endswith(want) and got[-len(want) - 1:-len(want)] == b"\n")):
                failures.append("%s: `%s` does not end with the output shown; it ends with:\n%s"
                                % (where, shown_command, got[-300:].decode("utf-8", "replace")))
            if got_status != status:
                failures.append("%s: `%s` ends with status %d, not %d" % (where, shown_command, got_status, status))
            if rel.startswith("examples" + os.sep):
                if err:
                    failures.append("%s: `%s` wrote to standard error" % (where, shown_command))
                continue
        elif rel.startswith("examples" + os.sep):
            failures.append("%s: an example needs an output block after it ('output MODE')" % where)
            continue
        base = path[:-len(".zv")]
        expectations = sorted(glob.glob(glob.escape(base) + ".*.expect"))
        if not expectations:
            failures.append("%s: %s has no expectation beside it" % (where, rel))
        for expect in expectations:
            # The golden runner knows which command each expectation word names.
            done = subprocess.run(["bash", os.path.join(root, "tests", "golden", "run_golden.sh"),
                                   os.path.dirname(zorva), expect], capture_output=True, timeout=120)
            if done.returncode != 0:
                failures.append("%s: %s does not run as %s expects:\n%s" % (
                    where, rel, os.path.relpath(expect, root), done.stdout.decode("utf-8", "replace")))
    return checked


def check_links(root, name, text, texts, failures):
    prose = CODE_SPAN.sub(lambda m: " " * len(m.group(0)), without_fences(text))
    for m in LINK.finditer(prose):
        target = m.group(1)
        if re.match(r"^[a-z]+:", target):
            continue  # a web address
        where = "%s:%d" % (name, line_of(text, m.start()))
        path, _, anchor = target.partition("#")
        rel = os.path.normpath(os.path.join(os.path.dirname(name), path)) if path else name
        if not os.path.exists(os.path.join(root, rel)):
            failures.append("%s: the link %s names %s, which does not exist" % (where, target, rel))
            continue
        if anchor and rel.endswith(".md"):
            if rel not in texts:
                with open(os.path.join(root, rel), encoding="utf-8") as f:
                    texts[rel] = f.read()
            if anchor not in anchors(texts[rel]):
                failures.append("%s: the link %s names no heading of %s" % (where, target, rel))


def main():
    zorva, root = os.path.abspath(sys.argv[1]), sys.argv[2]
    programs = {}
    for path in sorted(glob.glob(os.path.join(root, "examples", "*.zv"))
                       + glob.glob(os.path.join(root, "tests", "golden", "*", "*.zv"))):
        with open(path, "rb") as f:
            programs.setdefault(f.read(), []).append(path)

    failures = []
    shown = set()
    checked = 0
    texts = {}
    names = documents(root)
    for name in names:
        with open(os.path.join(root, name), encoding="utf-8") as f:
            texts[name] = f.read()
    for name in names:
        text = texts[name]
        checked += check_programs(zorva, root, name, text, programs, shown, failures)
        check_links(root, name, text, texts, failures)
        for m in re.finditer(r"examples/[a-z0-9_]+\.zv", text):
            if not os.path.exists(os.path.join(root, m.group(0))):
                failures.append("%s:%d: names %s, which does not exist" % (name, line_of(text, m.start()), m.group(0)))
        for m in re.finditer(r"tests/golden/([a-z0-9_]+)(?:/([a-z0-9_]+))?((?:\.[a-z]+)*)", text):
            if m.group(3) and m.group(3) != ".zv":
                program = os.path.join(root, m.group(0))  # another file: it exists as named
            else:
                program = os.path.join(root, "tests", "golden", m.group(1), (m.group(2) + ".zv") if m.group(2) else "")
            if not os.path.exists(program):
                failures.append("%s:%d: names %s, which is no golden program or folder"
                                % (name, line_of(text, m.start()), m.group(0)))

    for path in sorted(glob.glob(os.path.join(root, "examples", "*.zv"))):
        rel = os.path.relpath(path, root)
        if rel not in shown:
            failures.append("the example %s is not shown in a zv block of %s" % (rel, ", ".join(names)))

    for failure in failures:
        print("FAIL " + failure)
    print("readme: %d documents, %d programs checked, %d failures" % (len(names), checked, len(failures)))
    return 0 if checked > 0 and not failures else 1


if __name__ == "__main__":
    sys.exit(main())
