#!/usr/bin/env python3
# The benchmark harness. `run` checks that every command of a plan prints its agreed result, then
# times the commands of each group in turn, run by run (A B C A B C ...), each pinned to one core,
# and keeps every run: wall, user and system time and peak resident set, from wait4 through
# bench/timed_run. `report` writes a RESULTS.md section from a result file, `compare` says which
# targets hold in two result files, `splice` replaces one marked section of RESULTS.md.
# No figure is ever typed in: every number in a section comes from the runs kept in a result file.

import argparse
import datetime
import difflib
import hashlib
import json
import os
import statistics
import subprocess
import sys
import time

FORMAT = 1

# The targets: (group, numerator, denominator, at most, measure). The measure "wall" compares median
# wall times, "rss" median peak resident sets; "ms" is the numerator's median wall time alone, in
# milliseconds (no denominator). The first nine are issue 13's, the next fourteen issue 23's, the
# last four issue 21's (a heap that the program looks at: a tree ended by `t != 0`, a chain with one
# handle read).
TARGETS = (
    ("chain", "zorva vm n=100000", "zorva vm n=12500", 10.0, "wall"),
    ("chain", "zorva vm n=100000", "python3 n=100000", 1.0, "wall"),
    ("int_loop", "zorva eval", "python3", 0.5, "wall"),
    ("nested_loops", "zorva eval", "python3", 0.5, "wall"),
    ("strings", "zorva eval", "python3", 1.0, "wall"),
    ("fib", "zorva vm", "lua5.4", 0.7, "wall"),
    ("int_loop", "zorva vm", "lua5.4", 0.6, "wall"),
    ("nested_loops", "zorva vm", "lua5.4", 0.6, "wall"),
    ("gc_churn", "zorva vm", "python3", 0.6, "wall"),
    ("fib", "zorva vm", "lua5.4", 0.5, "wall"),
    ("objects", "zorva vm", "lua5.4", 0.5, "wall"),
    ("int_loop", "zorva vm", "lua5.4", 0.5, "wall"),
    ("nested_loops", "zorva vm", "lua5.4", 0.5, "wall"),
    ("fib", "zorva vm", "luajit -joff", 1.0, "wall"),
    ("objects", "zorva vm", "luajit -joff", 1.0, "wall"),
    ("int_loop", "zorva vm", "luajit -joff", 1.0, "wall"),
    ("nested_loops", "zorva vm", "luajit -joff", 1.0, "wall"),
    ("fib_globals", "zorva vm", "zorva vm fib", 1.15, "wall"),
    ("int_loop", "zorva eval", "lua5.4", 1.0, "wall"),
    ("nested_loops", "zorva eval", "lua5.4", 1.0, "wall"),
    ("chain", "zorva vm n=1000000", "python3 n=1000000", 2.0, "rss"),
    ("hello", "zorva eval", None, 1.0, "ms"),
    ("hello", "zorva vm", None, 1.0, "ms"),
    ("tree15", "zorva vm", "python3", 1.0, "wall"),
    ("tree17", "zorva vm", "python3", 1.0, "wall"),
    ("chain", "zorva vm read n=100000", "zorva vm n=100000", 2.0, "wall"),
    ("chain", "zorva vm read n=800000", "zorva vm read n=100000", 10.0, "wall"),
)

SKELETON = """# Benchmark results

Written by `bench/run.sh` (see `bench/README.md`). Each section between a BEGIN and an END marker
is rewritten when a run with its label is made; the rest of this file is written by hand and kept.
"""


def fail(message):
    print("harness: " + message, file=sys.stderr)
    sys.exit(1)


def say(message):
    print("bench: " + message, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- the plan

def read_plan(path):
    # Lines "group<TAB>NAME<TAB>RUNS" and "cmd<TAB>GROUP<TAB>KEY<TAB>NAME<TAB>ROLE<TAB>ARG...".
    # ROLE: "reference" (its output is the expected result of KEY), "same" (prints exactly that),
    # "zorva" (its last K lines are that, K the reference's line count, and it ends with status 0).
    groups = []
    by_name = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            fields = line.rstrip("\n").split("\t")
            if fields == [""]:
                continue
            where = "%s:%d" % (path, number)
            if fields[0] == "group" and len(fields) == 3:
                if fields[1] in by_name:
                    fail("%s: group %s twice" % (where, fields[1]))
                if not fields[2].isdigit() or int(fields[2]) < 1:
                    fail("%s: runs must be a positive number" % where)
                g = {"name": fields[1], "runs": int(fields[2]), "commands": []}
                groups.append(g)
                by_name[g["name"]] = g
            elif fields[0] == "cmd" and len(fields) >= 6:
                _, group, key, name, role = fields[:5]
                if group not in by_name:
                    fail("%s: command for unknown group %s" % (where, group))
                if role not in ("reference", "same", "zorva"):
                    fail("%s: unknown role %s" % (where, role))
                if any(c["name"] == name for c in by_name[group]["commands"]):
                    fail("%s: command %s twice in group %s" % (where, name, group))
                by_name[group]["commands"].append({"name": name, "key": key, "role": role, "argv": fields[5:]})
            else:
                fail("%s: not a plan line: %r" % (where, line))
    for g in groups:
        keys = {c["key"] for c in g["commands"]}
        for k in keys:
            refs = [c for c in g["commands"] if c["key"] == k and c["role"] == "reference"]
            if len(refs) != 1:
                fail("group %s: result %s needs exactly one reference command" % (g["name"], k))
    if not groups:
        fail("the plan %s is empty" % path)
    return groups


# ---------------------------------------------------------------- one run

def timed(args, argv, output, env=None):
    # One pinned run through timed_run; returns its fields. Refuses a run that was not pinned.
    line = subprocess.run(["taskset", "-c", str(args.core), args.timer, repr(float(args.timeout)), output] + argv,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, env=env)
    if line.returncode != 0:
        fail("timed_run failed for %s: %s" % (" ".join(argv), line.stderr.strip() or line.stdout.strip()))
    fields = dict(kv.split("=", 1) for kv in line.stdout.split())
    if fields.get("cpus") != str(args.core):
        fail("%s ran on CPUs %s, not pinned to core %d" % (" ".join(argv), fields.get("cpus"), args.core))
    return {"wall": int(fields["wall_ns"]) / 1e9, "user": int(fields["user_us"]) / 1e6,
            "sys": int(fields["sys_us"]) / 1e6, "maxrss_kib": int(fields["maxrss_kib"]),
            "status": int(fields["status"]), "signal": int(fields["signal"]),
            "timed_out": fields["timed_out"] == "1"}


def loadavg():
    try:
        with open("/proc/loadavg", encoding="ascii") as f:
            return " ".join(f.read().split()[:3])
    except OSError:
        return "unknown"


def core_ticks(core):
    # (busy, all) clock ticks of one CPU since boot, from /proc/stat; None when unreadable.
    try:
        with open("/proc/stat", encoding="ascii") as f:
            for line in f:
                parts = line.split()
                if parts and parts[0] == "cpu%d" % core:
                    v = [int(x) for x in parts[1:9]]
                    idle = v[3] + v[4]
                    return sum(v) - idle, sum(v)
    except OSError:
        pass
    return None


def ticks_to_seconds(t):
    return t / os.sysconf("SC_CLK_TCK")


# ---------------------------------------------------------------- checking

def tail_lines(text, k):
    lines = text.splitlines(keepends=True)
    return "".join(lines[-k:]) if k else ""


def check_command(args, c, expected, got_path, result):
    # Judges one check run against the expected text; returns an error line or None.
    with open(got_path, encoding="utf-8", errors="replace") as f:
        got = f.read()
    label = "%s: %s" % (c["key"], c["name"])
    if result["timed_out"]:
        return None
    if got.splitlines()[-1:] == ["panic: WIP"]:
        return "%s: this zorva does not run the mode yet (it printed \"panic: WIP\")" % label
    if result["status"] != 0:
        how = "exit status %d" % result["status"] if result["status"] >= 0 else "signal %d" % result["signal"]
        return "%s: %s; last lines:\n%s" % (label, how, tail_lines(got, 5).rstrip("\n"))
    k = len(expected.splitlines())
    if c["role"] == "same":
        if got != expected:
            return "%s: prints other lines than the reference:\n%s" % (label, diff(expected, got))
        return None
    if len(got.splitlines()) < k:
        return "%s: printed fewer than %d lines" % (label, k)
    if not got.endswith("\n"):
        return "%s: the output does not end with a line end" % label
    if tail_lines(got, k) != expected:
        return "%s: result differs (< expected, > printed):\n%s" % (label, diff(expected, tail_lines(got, k)))
    return None


def diff(a, b):
    lines = list(difflib.unified_diff(a.splitlines(), b.splitlines(), "expected", "printed", lineterm="", n=1))
    return "\n".join(lines[2:40])


def check_phase(args, groups):
    # Runs every command once, pinned, output captured: the reference first, then the others of its
    # key. A command that does not finish within the timeout is kept as "did not finish"; every
    # other disagreement ends the whole run before anything is timed.
    work = os.path.join(args.work, "check")
    os.makedirs(work, exist_ok=True)
    errors = []
    for g in groups:
        keys = []
        for c in g["commands"]:
            if c["key"] not in keys:
                keys.append(c["key"])
        order = sorted(g["commands"], key=lambda c: (keys.index(c["key"]), c["role"] != "reference"))
        expected = {}
        for c in order:
            safe = "".join(ch if ch.isalnum() else "_" for ch in g["name"] + "." + c["name"])
            got_path = os.path.join(work, safe + ".out")
            r = timed(args, c["argv"], got_path)
            c["check"] = {"wall": r["wall"], "maxrss_kib": r["maxrss_kib"]}
            c["dnf"] = r["timed_out"]
            c["failed"] = None
            if c["role"] == "reference":
                with open(got_path, encoding="utf-8", errors="replace") as f:
                    expected[c["key"]] = f.read()
                if r["timed_out"] or r["status"] != 0 or not expected[c["key"]]:
                    errors.append("%s: the reference %s did not give a result (status %d%s)"
                                  % (c["key"], c["name"], r["status"], ", timed out" if r["timed_out"] else ""))
                    print("bench: FAIL " + errors[-1], file=sys.stderr)
                    expected[c["key"]] = None
                    continue
                say("ok   %s: %s (reference)" % (c["key"], c["name"]))
                continue
            if expected.get(c["key"]) is None:
                continue
            error = check_command(args, c, expected[c["key"]], got_path, r)
            if error:
                errors.append(error)
                print("bench: FAIL " + error, file=sys.stderr)
            elif r["timed_out"]:
                say("dnf  %s: %s did not finish within %g s: not timed" % (c["key"], c["name"], args.timeout))
            else:
                say("ok   %s: %s agrees" % (c["key"], c["name"]))
    return errors


# ---------------------------------------------------------------- timing

def timing_phase(args, groups):
    seq = 0
    for g in groups:
        g["load_before"] = loadavg()
        ticks_before = core_ticks(args.core)
        started = datetime.datetime.now(datetime.timezone.utc)
        for c in g["commands"]:
            c["runs"] = []
            c["warmup"] = []
        total_rounds = args.warmup + g["runs"]
        say("timing %s: %d round(s) of %d command(s), %d warm-up"
            % (g["name"], g["runs"], sum(1 for c in g["commands"] if not c["dnf"]), args.warmup))
        for rnd in range(total_rounds):
            for c in g["commands"]:
                if c["dnf"] or c["failed"]:
                    continue
                load1 = loadavg().split()[0]
                r = timed(args, c["argv"], "/dev/null")
                seq += 1
                r["seq"] = seq
                r["load1"] = load1
                if r["timed_out"]:
                    c["dnf"] = True
                    say("dnf  %s: %s did not finish within %g s in round %d: dropped"
                        % (g["name"], c["name"], args.timeout, rnd + 1))
                elif r["status"] != 0:
                    c["failed"] = "exit status %d, signal %d, in round %d" % (r["status"], r["signal"], rnd + 1)
                    say("FAIL %s: %s: %s" % (g["name"], c["name"], c["failed"]))
                (c["warmup"] if rnd < args.warmup else c["runs"]).append(r)
        g["load_after"] = loadavg()
        g["elapsed"] = (datetime.datetime.now(datetime.timezone.utc) - started).total_seconds()
        ticks_after = core_ticks(args.core)
        ours = sum(r["user"] + r["sys"] for c in g["commands"] for r in c["runs"] + c["warmup"])
        if ticks_before and ticks_after:
            busy = ticks_to_seconds(ticks_after[0] - ticks_before[0])
            g["core_busy"] = busy
            g["core_other"] = max(0.0, busy - ours)
        else:
            g["core_busy"] = g["core_other"] = None


def git(repo, *argv):
    try:
        r = subprocess.run(["git", "-C", repo] + list(argv), capture_output=True, text=True)
    except OSError:
        return None
    return r.stdout.strip() if r.returncode == 0 else None


def zorva_identity(path):
    ident = {"path": os.path.abspath(path) if path else None}
    if not path:
        return ident
    with open(path, "rb") as f:
        ident["sha256"] = hashlib.sha256(f.read()).hexdigest()
    repo = git(os.path.dirname(os.path.abspath(path)), "rev-parse", "--show-toplevel")
    if repo:
        ident["commit"] = git(repo, "rev-parse", "--short", "HEAD")
        ident["src_tree"] = git(repo, "rev-parse", "--short", "HEAD:src")
        changes = git(repo, "status", "--porcelain", "--untracked-files=no", "--", "src", "CMakeLists.txt")
        ident["src_changed"] = bool(changes)
    return ident


def version(argv):
    try:
        r = subprocess.run(argv, capture_output=True, text=True)
    except OSError:
        return "unknown"
    return ((r.stdout or "") + (r.stderr or "")).strip().splitlines()[0] if (r.stdout or r.stderr) else "unknown"


def cpu_model():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown"


def idle_probe(core, seconds=1.0):
    # How busy the core was over a short look before the timings (fraction of its time).
    a = core_ticks(core)
    time.sleep(seconds)
    b = core_ticks(core)
    if not a or not b or b[1] == a[1]:
        return None
    return (b[0] - a[0]) / (b[1] - a[1])


def now_text():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC")


def cmd_run(args):
    if not os.access(args.timer, os.X_OK):
        fail("no timed_run at %s" % args.timer)
    groups = read_plan(args.plan)
    os.makedirs(args.work, exist_ok=True)
    result = {
        "format": FORMAT, "label": args.label, "title": args.title or args.label,
        "started": now_text(), "core": args.core, "timeout": args.timeout, "warmup": args.warmup,
        "cpu_model": cpu_model(), "nproc": os.cpu_count(), "kernel": os.uname().release,
        "load_before": loadavg(), "core_busy_before": idle_probe(args.core),
        "zorva": zorva_identity(args.zorva),
        "bench_commit": git(os.path.dirname(os.path.abspath(__file__)), "rev-parse", "--short", "HEAD"),
        "python": "%s (%s)" % (version([args.python, "--version"]), args.python) if args.python else None,
        "lua": version([args.lua, "-v"]) if args.lua else None,
        "luajit": version([args.luajit, "-v"]) if args.luajit else None,
    }
    busy = result["core_busy_before"]
    if busy is not None and busy > 0.05:
        say("warning: core %d was %.0f %% busy with other work just before the timings" % (args.core, 100 * busy))
    floor = timed(args, ["true"], "/dev/null")
    result["maxrss_floor_kib"] = floor["maxrss_kib"]
    errors = check_phase(args, groups)
    if errors:
        fail("%d result(s) disagree (see above): nothing was timed" % len(errors))
    if args.check_only:
        say("all results agree")
        return
    timing_phase(args, groups)
    result["ended"] = now_text()
    result["load_after"] = loadavg()
    result["groups"] = groups
    tmp = args.out + ".tmp"
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(result, f, indent=1)
        f.write("\n")
    os.replace(tmp, args.out)
    say("kept every run in %s" % args.out)
    failed = [(g["name"], c["name"], c["failed"]) for g in groups for c in g["commands"] if c["failed"]]
    if failed:
        fail("some timed runs failed: " + "; ".join("%s %s (%s)" % f for f in failed))


# ---------------------------------------------------------------- figures from a result file

def load_result(path):
    try:
        with open(path, encoding="utf-8") as f:
            r = json.load(f)
    except (OSError, ValueError) as e:
        fail("cannot read %s: %s" % (path, e))
    if r.get("format") != FORMAT or "groups" not in r:
        fail("%s is not a result file of this harness" % path)
    return r


def find(result, group, name):
    for g in result["groups"]:
        if g["name"] == group:
            for c in g["commands"]:
                if c["name"] == name:
                    return c
    return None


def median_wall(result, c):
    # (low, high) bounds of the median wall time: equal when every run finished; a command that did
    # not finish took at least the timeout, so its median is only bounded below.
    if c is None or c.get("failed"):
        return None
    walls = [r["wall"] for r in c["runs"] if not r["timed_out"]]
    if c["dnf"]:
        return (float(result["timeout"]), float("inf"))
    if not walls:
        return None
    m = statistics.median(walls)
    return (m, m)


def ratio_bounds(result, group, num, den):
    a = median_wall(result, find(result, group, num))
    b = median_wall(result, find(result, group, den))
    if a is None or b is None:
        return None
    low = a[0] / b[1] if b[1] != float("inf") else 0.0
    high = a[1] / b[0] if b[0] > 0 else float("inf")
    return (low, high)


def median_rss(c):
    # The median peak resident set (KiB) of the finished runs; None for a command without one.
    if c is None or c.get("failed") or c.get("dnf"):
        return None
    rss = [r["maxrss_kib"] for r in c["runs"] if not r["timed_out"]]
    return statistics.median(rss) if rss else None


def target_bounds(result, target):
    # The (low, high) bounds of a target's figure in one run, or None when it was not measured.
    group, num, den, limit, measure = target
    if measure == "ms":
        m = median_wall(result, find(result, group, num))
        return None if m is None else (m[0] * 1000.0, m[1] * 1000.0)
    if measure == "rss":
        a = median_rss(find(result, group, num))
        b = median_rss(find(result, group, den))
        return None if a is None or not b else (a / b, a / b)
    return ratio_bounds(result, group, num, den)


def target_present(result, target):
    group, num, den = target[:3]
    return find(result, group, num) is not None or (den is not None and find(result, group, den) is not None)


def judge(bounds, limit):
    # "within", "outside" or "unknown" for one run.
    if bounds is None:
        return "not measured"
    low, high = bounds
    if high <= limit:
        return "within"
    if low > limit:
        return "outside"
    return "unknown"


def bounds_text(bounds):
    if bounds is None:
        return "n/a"
    low, high = bounds
    if low == high:
        return "%.2f" % low
    if low == 0.0 and high == float("inf"):
        return "n/a"
    if high == float("inf"):
        return "> %.2f" % low
    if low == 0.0:
        return "< %.2f" % high
    return "%.2f to %.2f" % (low, high)


def target_text(target):
    group, num, den, limit, measure = target
    if measure == "ms":
        return "%s: %s, median wall ms" % (group, num)
    if measure == "rss":
        return "%s: max RSS %s / %s" % (group, num, den)
    if group == "chain" and num.startswith("zorva") and den.startswith("zorva"):
        # The chain with one handle read is "zorva vm read n=N".
        def which(name):
            return ("read " if " read " in name else "") + name.split()[-1]
        if " read " in num and " read " in den:
            return "chain with one handle read: T(%s) / T(%s), zorva vm" % (num.split()[-1], den.split()[-1])
        return "chain: T(%s) / T(%s), zorva vm" % (which(num), which(den))
    return "%s: %s / %s" % (group, num, den)


def ms(seconds):
    v = seconds * 1000.0
    return "%.1f" % v if v >= 10 else "%.2f" % v


def med(values):
    return statistics.median(values) if values else None


def command_cells(result, c):
    # median wall, min, max, median user, median sys, median max RSS (max), runs
    finished = [r for r in c["runs"] if not r["timed_out"]]
    if c.get("failed"):
        return ["failed: " + c["failed"]] + [""] * 6
    if c["dnf"]:
        note = "did not finish within %g s" % result["timeout"]
        if not c["runs"]:
            note += " (check run; not timed)"
        else:
            note += " (after %d finished run(s))" % len(finished)
        return [note] + [""] * 6
    walls = [r["wall"] for r in finished]
    return [ms(med(walls)), ms(min(walls)), ms(max(walls)), ms(med([r["user"] for r in finished])),
            ms(med([r["sys"] for r in finished])),
            "%d (%d)" % (med([r["maxrss_kib"] for r in finished]), max(r["maxrss_kib"] for r in finished)),
            "%d" % len(finished)]


def run_header(result):
    z = result["zorva"]
    zline = "zorva: %s" % (z.get("path") or "unknown")
    if z.get("commit"):
        zline += ", commit %s, src tree %s%s" % (z["commit"], z["src_tree"],
                                               " (with uncommitted changes to src/)" if z.get("src_changed") else "")
    if z.get("sha256"):
        zline += ", binary sha256 %s" % z["sha256"][:16]
    busy = result.get("core_busy_before")
    lines = [
        "Run: %s to %s" % (result["started"], result.get("ended", "?")),
        "Machine: %s cores, CPU %s, kernel %s" % (result["nproc"], result["cpu_model"], result["kernel"]),
        "Every timed command pinned to core %d (`taskset -c %d`; each run's affinity checked), the "
        "commands of a group alternated run by run, %d warm-up round(s), per-run timeout %g s"
        % (result["core"], result["core"], result["warmup"], result["timeout"]),
        "Load average (1, 5, 15 min): %s before, %s after" % (result["load_before"], result.get("load_after", "?")),
        "Core %d busy %s in the second before the timings" % (
            result["core"], "%.0f %%" % (100 * busy) if busy is not None else "(unknown)"),
        zline,
        "python3: %s; lua5.4: %s; luajit (its interpreter, `-joff`): %s"
        % (result.get("python"), result.get("lua"), result.get("luajit") or "not run"),
        "Harness: bench at commit %s; wall, user and system time and peak resident set of every run from "
        "wait4; a command that allocates nothing shows %d KiB" % (result.get("bench_commit"), result["maxrss_floor_kib"]),
    ]
    return ["- " + x for x in lines]


def report_text(result, section, begin, end):
    out = [begin, "## " + result["title"], ""] + run_header(result) + [""]
    out += ["### Targets in this run", "",
            "Ratios of median wall times. One run does not make a target met: it is met only when it holds",
            "in two runs taken at different times (`bench/harness.py compare`).", "",
            "| target | at most | ratio | in this run |", "|---|---:|---:|---|"]
    for target in TARGETS:
        if not target_present(result, target):
            continue
        b = target_bounds(result, target)
        out.append("| %s | %.2f | %s | %s |" % (target_text(target), target[3], bounds_text(b), judge(b, target[3])))
    chain = [g for g in result["groups"] if g["name"] == "chain"]
    others = [g for g in result["groups"] if g["name"] != "chain"]
    if others:
        out += ["", "### Benchmarks (median wall ms; ratios of medians)", "",
                "| benchmark | zorva eval | zorva vm | python3 | lua5.4 | luajit -joff | eval/python | eval/lua "
                "| vm/python | vm/lua | vm/luajit |",
                "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
        for g in others:
            cells = [g["name"]]
            for n in ("zorva eval", "zorva vm", "python3", "lua5.4", "luajit -joff"):
                m = median_wall(result, find(result, g["name"], n))
                cells.append("" if m is None else ms(m[0]) if m[0] == m[1] else "> %s" % ms(m[0]))
            for z, peers in (("zorva eval", ("python3", "lua5.4")), ("zorva vm", ("python3", "lua5.4", "luajit -joff"))):
                for p in peers:
                    b = ratio_bounds(result, g["name"], z, p) if find(result, g["name"], z) else None
                    cells.append("" if b is None else bounds_text(b))
            out.append("| " + " | ".join(cells) + " |")
    for g in chain:
        sizes = sorted({int(c["name"].split("n=")[1]) for c in g["commands"]})
        out += ["", "### Chain (vm mode): time and memory against n", "",
                "| n | zorva vm ms | python3 ms | lua5.4 ms | zorva/python | zorva/lua | zorva us per n "
                "| zorva max RSS KiB | python3 max RSS KiB | RSS zorva/python |",
                "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
        for n in sizes:
            cells = ["%d" % n]
            for lang in ("zorva vm", "python3", "lua5.4"):
                m = median_wall(result, find(result, "chain", "%s n=%d" % (lang, n)))
                cells.append("" if m is None else ms(m[0]) if m[0] == m[1] else "> %s" % ms(m[0]))
            for p in ("python3", "lua5.4"):
                cells.append(bounds_text(ratio_bounds(result, "chain", "zorva vm n=%d" % n, "%s n=%d" % (p, n))))
            m = median_wall(result, find(result, "chain", "zorva vm n=%d" % n))
            cells.append("" if m is None else ("%.2f" if m[0] == m[1] else "> %.2f") % (m[0] * 1e6 / n))
            rz = median_rss(find(result, "chain", "zorva vm n=%d" % n))
            rp = median_rss(find(result, "chain", "python3 n=%d" % n))
            cells += ["" if rz is None else "%d" % rz, "" if rp is None else "%d" % rp,
                      "" if rz is None or not rp else "%.2f" % (rz / rp)]
            out.append("| " + " | ".join(cells) + " |")
        if 100000 in sizes and 12500 in sizes:
            out += ["", "T(100000) / T(12500) = %s (8 times the work)."
                    % bounds_text(ratio_bounds(result, "chain", "zorva vm n=100000", "zorva vm n=12500"))]
    out += ["", "### Every command", "",
            "Medians over the runs; max RSS in KiB, median (largest). \"load\" is the 1-minute load average",
            "before and after the group; \"other work\" is CPU time the core gave to anything but the timed",
            "commands while the group ran (the harness's own spawning included).", "",
            "| group | command | median ms | min ms | max ms | user ms | sys ms | max RSS KiB | runs | load | other work |",
            "|---|---|---:|---:|---:|---:|---:|---:|---:|---|---|"]
    for g in result["groups"]:
        other = g.get("core_other")
        other_text = "n/a" if other is None else "%.2f s of %.1f s" % (other, g["elapsed"])
        load = "%s → %s" % (g["load_before"].split()[0], g["load_after"].split()[0])
        for c in g["commands"]:
            out.append("| %s | %s | %s | %s | %s |" % (g["name"], c["name"], " | ".join(command_cells(result, c)),
                                                      load, other_text))
    out += ["", "Peak arena: not measured by timed runs; `bash bench/arena.sh` gives it on both collection "
            "schedules."]
    out.append(end)
    return "\n".join(out) + "\n"


def markers(section):
    return ("<!-- BEGIN %s: written by bench/run.sh; edits between these markers are lost -->" % section,
            "<!-- END %s -->" % section)


def cmd_report(args):
    result = load_result(args.result)
    begin, end = markers(args.section)
    write(args.out, report_text(result, args.section, begin, end))


def write(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


# ---------------------------------------------------------------- two runs

def same_code(a, b):
    za, zb = a["zorva"], b["zorva"]
    if za.get("sha256") and za.get("sha256") == zb.get("sha256"):
        return True
    return (za.get("src_tree") is not None and za.get("src_tree") == zb.get("src_tree")
            and not za.get("src_changed") and not zb.get("src_changed"))


def parse_time(text):
    return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S UTC")


def compare_text(a, b, name_a, name_b, min_gap):
    out = ["## Targets in two runs", ""]
    for tag, r, name in (("A", a, name_a), ("B", b, name_b)):
        z = r["zorva"]
        out.append("- %s: `%s`, %s, %s to %s, core %d, load %s before, %s after; zorva src tree %s%s, sha256 %s"
                   % (tag, name, r["title"], r["started"], r.get("ended", "?"), r["core"], r["load_before"],
                      r.get("load_after", "?"), z.get("src_tree"), " (changed)" if z.get("src_changed") else "",
                      (z.get("sha256") or "?")[:16]))
    problems = []
    first, second = sorted((a, b), key=lambda r: r["started"])
    gap = (parse_time(second["started"]) - parse_time(first["ended"])).total_seconds() / 60
    if a["started"] == b["started"]:
        problems.append("both files are the same run")
    elif gap < 0:
        problems.append("the two runs overlap in time")
    elif gap < min_gap:
        problems.append("the second run started only %.0f min after the first ended (less than --min-gap %g)"
                        % (gap, min_gap))
    else:
        out.append("- The second run started %.0f min after the first ended." % gap)
    if not same_code(a, b):
        problems.append("the two runs timed different zorva code")
    if problems:
        out.append("- Not comparable: %s, so no target counts as met." % "; ".join(problems))
    out += ["", "| target | at most | A | B | A | B | met |", "|---|---:|---:|---:|---|---|---|"]
    met_count = 0
    for target in TARGETS:
        limit = target[3]
        ba = target_bounds(a, target)
        bb = target_bounds(b, target)
        ja, jb = judge(ba, limit), judge(bb, limit)
        met = ja == "within" and jb == "within" and not problems
        met_count += met
        out.append("| %s | %.2f | %s | %s | %s | %s | %s |" % (target_text(target), limit, bounds_text(ba),
                                                             bounds_text(bb), ja, jb, "yes" if met else "no"))
    out += ["", "%d of %d targets met (within the limit in both runs)." % (met_count, len(TARGETS))]
    return "\n".join(out) + "\n", met_count == len(TARGETS)


def cmd_compare(args):
    a = load_result(args.a)
    b = load_result(args.b)
    text, all_met = compare_text(a, b, args.a, args.b, args.min_gap)
    sys.stdout.write(text)
    if args.results:
        begin, end = markers(args.section)
        fragment = os.path.join(os.path.dirname(os.path.abspath(args.results)), ".compare.fragment")
        write(fragment, begin + "\n" + text + end + "\n")
        splice_file(args.results, args.section, fragment)
        os.remove(fragment)
    sys.exit(0 if all_met else 3)


# ---------------------------------------------------------------- RESULTS.md

def splice_file(results, section, fragment_path):
    with open(fragment_path, encoding="utf-8") as f:
        fragment = f.read().rstrip("\n")
    if os.path.exists(results):
        with open(results, encoding="utf-8") as f:
            text = f.read()
    else:
        text = SKELETON
    tag_begin = "<!-- BEGIN %s:" % section
    tag_end = "<!-- END %s -->" % section
    if not fragment.startswith(tag_begin) or not fragment.endswith(tag_end):
        fail("%s is not a fragment of the section %s" % (fragment_path, section))
    i = text.find(tag_begin)
    j = text.find(tag_end)
    if i >= 0 and j > i:
        text = text[:i] + fragment + text[j + len(tag_end):]
    elif i >= 0 or j >= 0:
        fail("%s has a broken %s section: fix its markers by hand" % (results, section))
    else:
        # A new section goes after the last generated one; the first one goes before the first
        # hand-written section (the first "## " heading), or at the end when there is none.
        k = text.rfind("<!-- END ")
        h = text.find("\n## ")
        if k >= 0:
            k = text.index("-->", k) + 3
            text = text[:k] + "\n\n" + fragment + text[k:]
        elif h >= 0:
            text = text[:h + 1] + fragment + "\n\n" + text[h + 1:]
        else:
            text = text.rstrip("\n") + "\n\n" + fragment + "\n"
    write(results, text)


def cmd_splice(args):
    splice_file(args.results, args.section, args.fragment)


def main():
    ap = argparse.ArgumentParser(description="benchmark harness; see bench/README.md")
    sub = ap.add_subparsers(dest="cmd", required=True)
    r = sub.add_parser("run", help="check, then time the commands of a plan")
    r.add_argument("--plan", required=True)
    r.add_argument("--out", required=True, help="the result file (JSON) that keeps every run")
    r.add_argument("--timer", required=True, help="the timed_run binary")
    r.add_argument("--work", required=True, help="a folder for the check runs' output")
    r.add_argument("--core", type=int, default=14)
    r.add_argument("--warmup", type=int, default=1)
    r.add_argument("--timeout", type=float, default=60.0)
    r.add_argument("--label", default="latest")
    r.add_argument("--title", default="")
    r.add_argument("--zorva", default="")
    r.add_argument("--python", default="")
    r.add_argument("--lua", default="")
    r.add_argument("--luajit", default="")
    r.add_argument("--check-only", action="store_true")
    p = sub.add_parser("report", help="a RESULTS.md section from a result file")
    p.add_argument("result")
    p.add_argument("--out", required=True)
    p.add_argument("--section", required=True)
    c = sub.add_parser("compare", help="which targets hold in both of two result files")
    c.add_argument("a")
    c.add_argument("b")
    c.add_argument("--results", help="also write the comparison into this RESULTS.md")
    c.add_argument("--section", default="compare")
    c.add_argument("--min-gap", type=float, default=10.0,
                   help="minutes that must lie between the end of one run and the start of the other")
    s = sub.add_parser("splice", help="replace one marked section of RESULTS.md")
    s.add_argument("--results", required=True)
    s.add_argument("--section", required=True)
    s.add_argument("--fragment", required=True)
    args = ap.parse_args()
    if args.cmd == "run" and (args.timeout <= 0 or args.warmup < 0 or args.core < 0):
        fail("--timeout must be positive, --warmup and --core not negative")
    {"run": cmd_run, "report": cmd_report, "compare": cmd_compare, "splice": cmd_splice}[args.cmd](args)


main()
