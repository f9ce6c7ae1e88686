#!/usr/bin/env python3
"""Checks that every ZORVA program in the README runs as the README shows it.

The convention:
  - A ZORVA program is a fenced block whose info string is `zv`. Its text must
    equal, byte for byte, a program in examples/ or tests/golden/FOLDER/.
  - The next fenced block may be its output: info string `output MODE`, or
    `output MODE exit N` for a run that ends with status N (0 when left out).
    The block holds the last lines of what `zorva MODE FILE` prints, run in the
    program's folder; MODE may also be a companion program's word (`cpu`,
    `cpu-trace`, `trace`: see COMMANDS). It is required for an example, which has no expectation
    files; a golden program without one must match every NAME.WORD.expect
    beside it, checked by the golden runner.
  - Every example is shown somewhere, and every examples/NAME.zv the README
    names exists.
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
# The command line of each output word: a program beside zorva and its options.
COMMANDS = {
    "eval": ["zorva", "eval"],
    "vm": ["zorva", "vm"],
    "mycpu": ["zorva", "mycpu"],
    "cpu": ["zorva-cpu"],
    "cpu-trace": ["zorva-cpu", "--trace"],
    "trace": ["zorva-trace", "--color=never"],
}


def command_line(zorva, mode, name):
    program, *options = COMMANDS[mode]
    return [os.path.join(os.path.dirname(zorva), program)] + options + [name]


def run(zorva, mode, path):
    folder, name = os.path.split(path)
    done = subprocess.run(command_line(zorva, mode, name), cwd=folder, capture_output=True, timeout=60)
    return done.stdout, done.returncode, done.stderr


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def main():
    zorva, root = os.path.abspath(sys.argv[1]), sys.argv[2]
    readme_path = os.path.join(root, "README.md")
    with open(readme_path, encoding="utf-8") as f:
        readme = f.read()
    programs = {}
    for path in sorted(glob.glob(os.path.join(root, "examples", "*.zv"))
                       + glob.glob(os.path.join(root, "tests", "golden", "*", "*.zv"))):
        with open(path, "rb") as f:
            programs.setdefault(f.read(), []).append(path)

    failures = []
    shown = set()
    blocks = list(FENCE.finditer(readme))
    checked = 0
    for i, block in enumerate(blocks):
        if block.group(1).strip() != "zv":
            continue
        where = "README.md:%d" % line_of(readme, block.start())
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
            if err:
                failures.append("%s: `%s` wrote to standard error" % (where, shown_command))
            continue
        if rel.startswith("examples" + os.sep):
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

    for path in sorted(glob.glob(os.path.join(root, "examples", "*.zv"))):
        rel = os.path.relpath(path, root)
        if rel not in shown:
            failures.append("README.md: the example %s is not shown in a zv block" % rel)
    for m in re.finditer(r"examples/[a-z0-9_]+\.zv", readme):
        if not os.path.exists(os.path.join(root, m.group(0))):
            failures.append("README.md:%d: names %s, which does not exist" % (line_of(readme, m.start()), m.group(0)))

    for failure in failures:
        print("FAIL " + failure)
    print("readme: %d programs checked, %d failures" % (checked, len(failures)))
    return 0 if checked > 0 and not failures else 1


if __name__ == "__main__":
    sys.exit(main())
