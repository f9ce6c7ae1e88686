#!/usr/bin/env python3
# Turns hyperfine's JSON exports into the Markdown tables of RESULTS.md and splices them in.
# Only the text between a section's BEGIN and END markers is ever replaced; everything else in
# RESULTS.md (the hand-written analysis and the optimisation log) is kept as it is.

import argparse
import json
import os
import re
import statistics
import sys

SKELETON = """# Benchmark results

Measured by `bench/run.sh` and `bench/scaling.sh`; see `bench/README.md`. The sections between
the BEGIN and END markers are rewritten by those scripts on every run; the rest of this file is
written by hand and kept.

{main}

{scaling}

## Scaling: how the time grows, and why

(analysis to be written)

## Optimisation log

(what each optimisation bought, measured with bench/run.sh before and after)
"""

NAMES = ("zorva", "python3", "lua5.4")


def fail(message):
    print("report: " + message, file=sys.stderr)
    sys.exit(1)


def markers(section):
    return ("<!-- BEGIN %s: written by bench/%s; edits between these markers are lost -->"
            % (section, "scaling.sh" if section == "scaling" else "run.sh"),
            "<!-- END %s -->" % section)


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            results = json.load(f)["results"]
    except (OSError, ValueError, KeyError) as e:
        fail("cannot read %s: %s" % (path, e))
    by_name = {}
    for r in results:
        by_name[r["command"]] = r
    return by_name


def ms(seconds):
    return "%.1f" % (seconds * 1000.0) if seconds >= 0.01 else "%.2f" % (seconds * 1000.0)


def ratio(a, b):
    return "%.2f" % (a / b) if b > 0 else "n/a"


def read_meta(path):
    lines = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line:
                lines.append("- " + line)
    return "\n".join(lines)


def bench_key(path):
    # NAME.MODE.json
    base = os.path.basename(path)
    m = re.fullmatch(r"(.+)\.(eval|vm)\.json", base)
    if not m:
        fail("unexpected export name %s (want NAME.MODE.json)" % base)
    return m.group(1), m.group(2)


def main_section(args):
    rows = []
    details = []
    for path in args.json:
        name, mode = bench_key(path)
        r = load(path)
        for n in NAMES:
            if n not in r:
                fail("%s has no result named %s" % (path, n))
        z, p, l = (r[n]["median"] for n in NAMES)
        rows.append("| %s | %s | %s | %s | %s | %s | %s |"
                    % (name, mode, ms(z), ms(p), ms(l), ratio(z, p), ratio(z, l)))
        d = ["### %s, %s mode" % (name, mode), "",
             "| program | median ms | mean ms | stddev ms | min ms | max ms | runs |",
             "|---|---:|---:|---:|---:|---:|---:|"]
        for n in NAMES:
            x = r[n]
            label = "zorva %s" % mode if n == "zorva" else n
            d.append("| %s | %s | %s | %s | %s | %s | %d |"
                     % (label, ms(x["median"]), ms(x["mean"]), ms(x["stddev"] or 0.0),
                        ms(x["min"]), ms(x["max"]), len(x["times"])))
        d += ["", "Ratios of the medians: zorva/python %s, zorva/lua %s." % (ratio(z, p), ratio(z, l)), ""]
        details.append("\n".join(d))
    begin, end = markers("main")
    out = [begin, "## Comparison with CPython and Lua", "", read_meta(args.meta), "",
           "Medians of one hyperfine run per benchmark and mode, the three programs timed side by side.",
           "A ratio below 1 means zorva is faster.", "",
           "| benchmark | mode | zorva ms | python3 ms | lua5.4 ms | zorva/python | zorva/lua |",
           "|---|---|---:|---:|---:|---:|---:|"]
    out += rows
    out += [""] + details + [end]
    write(args.out, "\n".join(out))


def scaling_section(args):
    full = {}
    build = {}
    for path in args.json:
        base = os.path.basename(path)
        m = re.fullmatch(r"chain_(\d+)\.(full|build)\.json", base)
        if not m:
            fail("unexpected export name %s (want chain_LENGTH.full.json or .build.json)" % base)
        r = load(path)
        if "zorva" not in r:
            fail("%s has no result named zorva" % path)
        (full if m.group(2) == "full" else build)[int(m.group(1))] = r["zorva"]
    if not full:
        fail("no scaling results")
    lengths = sorted(full)
    out = []
    begin, end = markers("scaling")
    out += [begin, "## Scaling with the number of live objects (vm mode)", "", read_meta(args.meta), "",
            "Each program builds a chain of instances held through a field (node.rest = the previous node),",
            "then runs %d turns of a loop that allocates short-lived strings, then walks the chain." % args.turns,
            "\"without churn\" is the same program with 0 turns; the difference is the cost of the turns.", "",
            "| chain length | median ms | median ms without churn | churn part ms | churn part per turn us |",
            "|---:|---:|---:|---:|---:|"]
    for n in lengths:
        f = full[n]["median"]
        if n in build:
            b = build[n]["median"]
            churn = f - b
            out.append("| %d | %s | %s | %s | %.2f |"
                       % (n, ms(f), ms(b), ms(churn), churn * 1e6 / args.turns if args.turns else 0.0))
        else:
            out.append("| %d | %s | | | |" % (n, ms(f)))
    if len(lengths) > 1:
        first, last = lengths[0], lengths[-1]
        growth = full[last]["median"] / full[first]["median"] if full[first]["median"] > 0 else 0
        out += ["", "Chain %dx longer, run %.2fx longer." % (last // first, growth)]
    out += [end]
    write(args.out, "\n".join(out))


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text + "\n")


def splice(args):
    with open(args.fragment, encoding="utf-8") as f:
        fragment = f.read().rstrip("\n")
    begin, end = markers(args.section)
    if os.path.exists(args.results):
        with open(args.results, encoding="utf-8") as f:
            text = f.read()
    else:
        text = SKELETON.format(main="\n".join(markers("main")), scaling="\n".join(markers("scaling")))
    tag_begin = "<!-- BEGIN %s:" % args.section
    tag_end = "<!-- END %s -->" % args.section
    i = text.find(tag_begin)
    j = text.find(tag_end)
    if i >= 0 and j > i:
        text = text[:i] + fragment + text[j + len(tag_end):]
    elif i >= 0 or j >= 0:
        fail("%s has a broken %s section: fix its markers by hand" % (args.results, args.section))
    else:
        text = text.rstrip("\n") + "\n\n" + fragment + "\n"
    tmp = args.results + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, args.results)


def merge(args):
    # One result per program from several rounds' exports: every round's times, and the
    # statistics of all of them together, as hyperfine would give them for one long run.
    times = {}
    for path in args.json:
        for name, r in load(path).items():
            if "times" not in r:
                fail("%s: result %s has no times" % (path, name))
            times.setdefault(name, []).extend(r["times"])
    results = []
    for name, t in times.items():
        results.append({"command": name, "times": t, "median": statistics.median(t),
                        "mean": statistics.mean(t),
                        "stddev": statistics.stdev(t) if len(t) > 1 else None,
                        "min": min(t), "max": max(t)})
    write(args.out, json.dumps({"results": results}, indent=1))


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    m = sub.add_parser("main")
    m.add_argument("--out", required=True)
    m.add_argument("--meta", required=True)
    m.add_argument("json", nargs="+")
    s = sub.add_parser("scaling")
    s.add_argument("--out", required=True)
    s.add_argument("--meta", required=True)
    s.add_argument("--turns", type=int, required=True)
    s.add_argument("json", nargs="+")
    g = sub.add_parser("merge")
    g.add_argument("--out", required=True)
    g.add_argument("json", nargs="+")
    p = sub.add_parser("splice")
    p.add_argument("--results", required=True)
    p.add_argument("--section", required=True, choices=("main", "scaling"))
    p.add_argument("--fragment", required=True)
    args = ap.parse_args()
    {"main": main_section, "scaling": scaling_section, "merge": merge, "splice": splice}[args.cmd](args)


main()
