#!/usr/bin/env python3
"""Benchmark tolvamex against clasp and z3 on sets of instances with known optima.

usage: bench/run.py [--set NAME ...] [--manifest CSV ...] [--dir FOLDER ...]
                    [--timeout SECONDS] [--solvers tolvamex,tolvamex-core,...]
                    [--bench-root DIR] [--tolvamex PATH] [--checker PATH]
                    [--out DIR] [--limit N] [--jobs N] [--sshloginfile FILE]
       bench/run.py --plan-only --out DIR [the options above]   (for Slurm)
       bench/run.py --collect DIR

A set NAME is the folder BENCH_ROOT/NAME with a manifest.csv (file, family,
expected, source); BENCH_ROOT defaults to ../shared/bench beside the
repository. --dir takes every .cnf/.wcnf file of a folder, optimum unknown.
Without any of them: --set medium --set real.

Solvers: tolvamex (the default run), tolvamex-core (--engine core),
tolvamex-learn (--engine learn), tolvamex-portfolio (--portfolio: the three
engines), tolvamex-portfolio2 (--portfolio=bb,core: the two engines of the
portfolio before the learning engine), clasp and z3. Every tolvamex answer is
judged by tolvamex-check (--expect when the manifest knows the optimum, --brute
up to 20 variables when it does not). clasp (--opt-strategy=usc) and z3
(-wcnf) read a rewritten copy that makes them agree with our reading of top
and of cnf files (see refsolvers.py); the rewriting is not timed.

Runs go one at a time by default. --jobs N runs N at once on this machine, and
--sshloginfile FILE hands them to GNU parallel, which spreads them over the
machines the file names (":" is this one); the machines must see the
repository and the instances under the same paths. Timings of runs made at
the same time on one machine are not comparable with one-at-a-time timings.
On a Slurm cluster, --plan-only writes the list of runs, bench/slurm_array.sh
runs one of them per array task, and --collect DIR makes the reports.

Writes to --out (default bench/results-DATE-TIME/):
  results.csv   instance, solver, status, cost, seconds, branches, family, expected, note
  cactus.png    instances solved against time, one line per solver (gnuplot)
  summary.md    solved counts per family and solver, and every disagreement
  outputs/      what tolvamex printed, one file per instance and variant
Disagreements (a wrong answer, a failed check, two solvers or a solver and the
manifest that differ) are repeated loudly at the end; exit status 1 then.
"""
import argparse
import csv
import json
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import refsolvers  # noqa: E402

# The solver's own variants: the options each runs with.
VARIANTS = {"tolvamex": [], "tolvamex-core": ["--engine", "core"],
            "tolvamex-learn": ["--engine", "learn"], "tolvamex-portfolio": ["--portfolio"],
            "tolvamex-portfolio2": ["--portfolio=bb,core"]}
ALL_SOLVERS = list(VARIANTS) + ["clasp", "z3"]
# Debian package for each program the harness can install.
PACKAGES = {"clasp": "clasp", "z3": "z3", "gnuplot": "gnuplot-nox", "parallel": "parallel"}
BRANCHES = re.compile(r"^c (\d+) branches", re.M)
BRUTE_LIMIT = 20


# ---------------------------------------------------------------------------
# Instances


class Item:
    def __init__(self, path, name, family, expected, source):
        self.path, self.name, self.family = path, name, family
        self.expected, self.source = expected, source  # expected: cost, UNSAT or unknown


def load_manifest(path, prefix):
    items = []
    folder = os.path.dirname(os.path.abspath(path))
    with open(path, newline="") as fh:
        for row in csv.DictReader(fh):
            items.append(Item(os.path.join(folder, row["file"]), f"{prefix}/{row['file']}",
                              row.get("family", ""), row.get("expected", "unknown") or "unknown",
                              row.get("source", "")))
    return items


def load_dir(folder):
    items = []
    for root, _, files in os.walk(folder):
        for f in sorted(files):
            if f.endswith((".cnf", ".wcnf")):
                p = os.path.join(root, f)
                rel = os.path.relpath(p, folder)
                items.append(Item(p, f"{os.path.basename(os.path.normpath(folder))}/{rel}",
                                  os.path.dirname(rel) or "dir", "unknown", ""))
    return sorted(items, key=lambda i: i.name)


# ---------------------------------------------------------------------------
# Tools


def ensure_tools(solvers, extra=()):
    """Installs missing programs, as root, through scripts/setup.sh (the one
    list of the project's Debian packages: bench for the plot and GNU
    parallel, reference for clasp and z3); otherwise says what is missing.
    Returns the solvers that can run and whether gnuplot is there."""
    wanted = [s for s in solvers if s in PACKAGES] + ["gnuplot"] + list(extra)
    missing = [p for p in wanted if shutil.which(p) is None]
    if missing and os.geteuid() == 0:
        purposes = ["bench"] + (["reference"] if {"clasp", "z3"} & set(missing) else [])
        print(f"bench: installing {' '.join(PACKAGES[p] for p in missing)} with scripts/setup.sh "
              f"{' '.join(purposes)}", flush=True)
        subprocess.run([os.path.join(REPO, "scripts", "setup.sh")] + purposes)
        missing = [p for p in wanted if shutil.which(p) is None]
    if missing:
        print(f"bench: missing {', '.join(missing)} (as root, scripts/setup.sh bench reference installs "
              f"{' '.join(PACKAGES[p] for p in missing)}); going on without", flush=True)
    return [s for s in solvers if s in VARIANTS or s not in missing], "gnuplot" not in missing


# ---------------------------------------------------------------------------
# Runs


class Row:
    def __init__(self, item, solver, status, cost="", seconds=0.0, branches="", note=""):
        self.item, self.solver, self.status = item, solver, status
        self.cost, self.seconds, self.branches, self.note = cost, seconds, branches, note

    def answer(self):
        """The answer, if the solver gave a trusted one."""
        if self.status == "OPTIMUM":
            return self.cost
        if self.status == "UNSAT":
            return "UNSAT"
        return None


def num_vars(path):
    with open(path, errors="replace") as fh:
        for line in fh:
            t = line.split()
            if t and t[0] == "p" and len(t) >= 3:
                return int(t[2])
    return 0


def run_tolvamex(item, binary, checker, timeout, outdir, variant="tolvamex"):
    out_path = os.path.join(outdir, item.name.replace("/", "__") + (
        "" if variant == "tolvamex" else "." + variant) + ".out")
    p, secs, partial = refsolvers.run_limited([binary] + VARIANTS[variant] + [item.path], timeout)
    if p is None:
        with open(out_path, "w") as fh:
            fh.write(partial)
        bounds = re.findall(r"^o (\d+)", partial, re.M)
        return Row(item, variant, "TIMEOUT", seconds=secs,
                   note=f"best bound {bounds[-1]}" if bounds else "")
    with open(out_path, "w") as fh:
        fh.write(p.stdout)
    m = BRANCHES.findall(p.stdout)
    branches = m[-1] if m else ""
    if p.returncode != 0:
        return Row(item, variant, "ERROR", seconds=secs, branches=branches,
                   note=f"exit {p.returncode}: {p.stderr.strip()[:200]}")
    args = [checker, item.path, out_path]
    if item.expected != "unknown":
        args += ["--expect", item.expected]
    elif num_vars(item.path) <= BRUTE_LIMIT:
        args += ["--brute"]
    c = subprocess.run(args, capture_output=True, text=True)
    verdict = (c.stdout.strip() or c.stderr.strip()).splitlines()[0] if (c.stdout or c.stderr) else ""
    if c.returncode != 0:
        return Row(item, variant, "WRONG", seconds=secs, branches=branches, note=verdict)
    answer = verdict.split()[1] if len(verdict.split()) > 1 else ""
    if answer == "UNSAT":
        return Row(item, variant, "UNSAT", seconds=secs, branches=branches, note="checked")
    return Row(item, variant, "OPTIMUM", cost=answer, seconds=secs, branches=branches, note="checked")


def run_reference(item, solvers, timeout, workdir):
    rows = []
    try:
        results = refsolvers.solve_reference(item.path, timeout, solvers, workdir)
    except (ValueError, IndexError) as e:
        return [Row(item, s, "ERROR", note=f"cannot read: {e}") for s in solvers]
    for s in solvers:
        r = results[s]
        if r.status == "solved":
            rows.append(Row(item, s, "UNSAT" if r.answer == "UNSAT" else "OPTIMUM",
                            cost="" if r.answer == "UNSAT" else r.answer, seconds=r.seconds, note=r.note))
        else:
            rows.append(Row(item, s, r.status.upper(), seconds=r.seconds, note=r.note))
    return rows


def disagreements(item, rows):
    """Every contradiction among the rows of one instance and its manifest."""
    found = []
    for r in rows:
        if r.status in ("WRONG", "ERROR"):
            found.append(f"{item.name}: {r.solver} {r.status}: {r.note}")
    answers = {r.solver: r.answer() for r in rows if r.answer() is not None}
    if item.expected != "unknown":
        for s, a in answers.items():
            if a != item.expected:
                found.append(f"{item.name}: {s} says {a}, manifest says {item.expected} ({item.source})")
    if len(set(answers.values())) > 1:
        found.append(f"{item.name}: solvers differ: " + ", ".join(f"{s} {a}" for s, a in answers.items()))
    return found


# ---------------------------------------------------------------------------
# Reports


def write_csv(path, rows):
    with open(path, "w", newline="") as fh:
        w = csv.writer(fh)
        w.writerow(["instance", "solver", "status", "cost", "seconds", "branches", "family", "expected", "note"])
        for r in rows:
            w.writerow([r.item.name, r.solver, r.status, r.cost, f"{r.seconds:.3f}", r.branches,
                        r.item.family, r.item.expected, r.note])


def cactus(outdir, rows, solvers, timeout, total):
    """Instances solved (y) within a time (x, log scale), one step line per solver."""
    data = {}
    for s in solvers:
        times = sorted(r.seconds for r in rows if r.solver == s and r.answer() is not None)
        path = os.path.join(outdir, f"cactus-{s}.dat")
        with open(path, "w") as fh:
            fh.write("0.001 0\n")
            for i, t in enumerate(times, 1):
                fh.write(f"{max(t, 0.001):.4f} {i}\n")
            fh.write(f"{timeout:.4f} {len(times)}\n")
        data[s] = os.path.basename(path)
    script = os.path.join(outdir, "cactus.gp")
    with open(script, "w") as fh:
        fh.write(f"""set terminal pngcairo size 900,600 noenhanced
set output 'cactus.png'
set title 'Instances solved within a time ({total} instances, limit {timeout:g} s)'
set xlabel 'seconds per instance'
set ylabel 'instances solved'
set logscale x
set xrange [0.001:{timeout:g}]
set yrange [0:{total}]
set grid
set key left top
plot """ + ", ".join(f"'{p}' using 1:2 with steps lw 2 title '{s}'" for s, p in data.items()) + "\n")
    # gnuplot runs in the result folder and the script names its files
    # there: the folder's path, which may hold quotes or backquotes, stays out
    # of the script's strings.
    r = subprocess.run(["gnuplot", "cactus.gp"], capture_output=True, text=True, cwd=outdir)
    if r.returncode != 0:
        print(f"bench: gnuplot failed: {r.stderr.strip()}", flush=True)
        return False
    return True


def summary(path, items, rows, solvers, timeout, problems):
    fams = []
    for it in items:
        if it.family not in fams:
            fams.append(it.family)
    lines = [f"# Benchmark of {len(items)} instances, {timeout:g} s each", "",
             "Solved (optimum or UNSAT proved) per family; time is the total over solved instances.", "",
             "| family | instances | " + " | ".join(solvers) + " |",
             "|---|---:|" + "---:|" * len(solvers)]

    def cell(sel):
        ok = [r for r in sel if r.answer() is not None]
        return f"{len(ok)} ({sum(r.seconds for r in ok):.1f} s)"

    for fam in fams + ["**all**"]:
        its = [i for i in items if fam == "**all**" or i.family == fam]
        names = {i.name for i in its}
        lines.append(f"| {fam} | {len(its)} | " +
                     " | ".join(cell([r for r in rows if r.solver == s and r.item.name in names]) for s in solvers)
                     + " |")
    tv = [r for r in rows if r.solver == "tolvamex" and r.answer() is not None and r.branches]
    if tv:
        lines += ["", f"tolvamex explored {sum(int(r.branches) for r in tv)} branches over its "
                      f"{len(tv)} solved instances."]
    lines += ["", f"## Disagreements: {len(problems)}", ""] + [f"- {p}" for p in problems]
    with open(path, "w") as fh:
        fh.write("\n".join(lines) + "\n")
    return "\n".join(lines)


# ---------------------------------------------------------------------------


def run_job(item, solver, cfg):
    """One solver on one instance: its rows (one)."""
    if solver in VARIANTS:
        return [run_tolvamex(item, cfg["tolvamex"], cfg["checker"], cfg["timeout"],
                             os.path.join(cfg["outdir"], "outputs"), solver)]
    return run_reference(item, [solver], cfg["timeout"], cfg["outdir"])


def row_to_dict(r):
    return {"solver": r.solver, "status": r.status, "cost": r.cost, "seconds": r.seconds,
            "branches": r.branches, "note": r.note}


def job_result_path(outdir, index, solver):
    return os.path.join(outdir, "jobs", f"{index}-{solver}.json")


def write_plan(outdir, items, solvers, cfg):
    """The runs to make, for GNU parallel or a Slurm array: plan.json (the
    instances and settings) and jobs.txt (one 'INDEX SOLVER' line per run)."""
    os.makedirs(os.path.join(outdir, "jobs"), exist_ok=True)
    plan = dict(cfg, solvers=solvers,
                items=[vars(i) for i in items])
    with open(os.path.join(outdir, "plan.json"), "w") as fh:
        json.dump(plan, fh, indent=1)
    jobs = [f"{i} {s}" for i in range(len(items)) for s in solvers]
    with open(os.path.join(outdir, "jobs.txt"), "w") as fh:
        fh.write("\n".join(jobs) + "\n")
    return len(jobs)


def load_plan(outdir):
    with open(os.path.join(outdir, "plan.json")) as fh:
        plan = json.load(fh)
    items = [Item(d["path"], d["name"], d["family"], d["expected"], d["source"]) for d in plan["items"]]
    return plan, items


def run_one_job(plan_path, index, solver):
    """--run-job: one run of a plan, its row written beside the plan."""
    outdir = os.path.dirname(os.path.abspath(plan_path))
    plan, items = load_plan(outdir)
    rows = run_job(items[int(index)], solver, plan)
    with open(job_result_path(outdir, index, solver), "w") as fh:
        json.dump([row_to_dict(r) for r in rows], fh)
    return 0


def collect_rows(outdir, items, solvers):
    """The rows the jobs of a plan wrote; a run that left no result counts as
    an error (its machine failed, or Slurm never ran it)."""
    rows = []
    for i, item in enumerate(items):
        for s in solvers:
            path = job_result_path(outdir, i, s)
            if not os.path.isfile(path):
                rows.append(Row(item, s, "ERROR", note="the run left no result"))
                continue
            with open(path) as fh:
                for d in json.load(fh):
                    rows.append(Row(item, d["solver"], d["status"], d["cost"], d["seconds"],
                                    d["branches"], d["note"]))
    return rows


def run_with_parallel(outdir, jobs, sshloginfile):
    """Hands every run of the plan to GNU parallel. Returns its exit status."""
    # --quote: the paths reach the job as literal arguments, locally and
    # through ssh, whatever the result folder's name holds ($(...), quotes,
    # spaces); without it GNU parallel hands the command line to a shell.
    # The paths come as input values, not in the command, where GNU parallel
    # would read a `{}` or `:::` as its own syntax; --link pairs every run
    # with the one interpreter, script and plan; --null keeps a line break
    # inside a value (GNU parallel would otherwise cut it in two there).
    with open(os.path.join(outdir, "jobs.txt")) as fh:
        jobs_list = [line.split() for line in fh if line.strip()]
    cmd = ["parallel", "--quote", "--null", "--link", "--jobs", str(jobs),
           "--joblog", os.path.join(outdir, "parallel.log")]
    if sshloginfile:
        cmd += ["--sshloginfile", sshloginfile]
    cmd += ["{1}", "{2}", "--run-job", "{3}", "{4}", "{5}",
            ":::", sys.executable, ":::", os.path.abspath(__file__),
            ":::", os.path.join(outdir, "plan.json"),
            ":::"] + [j[0] for j in jobs_list] + [":::"] + [j[1] for j in jobs_list]
    return subprocess.run(cmd).returncode


def report(outdir, items, rows, solvers, timeout, have_gnuplot, start):
    problems = []
    for item in items:
        problems += disagreements(item, [r for r in rows if r.item is item])
    text = summary(os.path.join(outdir, "summary.md"), items, rows, solvers, timeout, problems)
    write_csv(os.path.join(outdir, "results.csv"), rows)
    if have_gnuplot and cactus(outdir, rows, solvers, timeout, len(items)):
        print(f"bench: cactus plot {os.path.join(outdir, 'cactus.png')}")
    print()
    print(text)
    if problems:
        bar = "!" * 72
        print(f"\n{bar}\n!!! {len(problems)} DISAGREEMENT(S):")
        for p in problems:
            print(f"!!!   {p}")
        print(bar)
        return 1
    print(f"\nbench: no disagreements; {time.monotonic() - start:.0f} s in all")
    return 0


def main(argv):
    if len(argv) == 4 and argv[0] == "--run-job":
        return run_one_job(argv[1], argv[2], argv[3])
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    ap.add_argument("--set", action="append", default=[], help="folder under --bench-root with a manifest.csv")
    ap.add_argument("--manifest", action="append", default=[], help="a manifest.csv anywhere")
    ap.add_argument("--dir", action="append", default=[], help="a folder of .cnf/.wcnf files")
    ap.add_argument("--bench-root", default=os.path.normpath(os.path.join(REPO, "..", "shared", "bench")))
    ap.add_argument("--timeout", type=float, default=60.0, help="seconds per instance and solver")
    ap.add_argument("--solvers", default=",".join(ALL_SOLVERS))
    ap.add_argument("--tolvamex", default=os.path.join(REPO, "build", "tolvamex"))
    ap.add_argument("--checker", help="tolvamex-check (default: beside tolvamex)")
    ap.add_argument("--out", help="result folder (default bench/results-DATE-TIME)")
    ap.add_argument("--limit", type=int, default=0, help="only the first N instances (for a quick try)")
    ap.add_argument("--jobs", type=int, default=1, help="runs at once (through GNU parallel)")
    ap.add_argument("--sshloginfile", help="GNU parallel's list of machines (':' is this one)")
    ap.add_argument("--plan-only", action="store_true", help="write the runs for bench/slurm_array.sh and stop")
    ap.add_argument("--collect", metavar="DIR", help="reports from the runs of a plan made earlier")
    args = ap.parse_args(argv)
    start = time.monotonic()

    if args.collect:
        plan, items = load_plan(args.collect)
        solvers = plan["solvers"]
        rows = collect_rows(args.collect, items, solvers)
        return report(args.collect, items, rows, solvers, plan["timeout"],
                      shutil.which("gnuplot") is not None, start)

    solvers = [s.strip() for s in args.solvers.split(",") if s.strip()]
    unknown = [s for s in solvers if s not in ALL_SOLVERS]
    if unknown:
        ap.error(f"unknown solver {', '.join(unknown)}; known: {', '.join(ALL_SOLVERS)}")
    if args.jobs < 1:
        ap.error("--jobs needs at least 1")
    if not (args.set or args.manifest or args.dir):
        args.set = ["medium", "real"]

    items = []
    for name in args.set:
        m = os.path.join(args.bench_root, name, "manifest.csv")
        if not os.path.isfile(m):
            ap.error(f"no manifest at {m} (see --bench-root)")
        items += load_manifest(m, name)
    for m in args.manifest:
        items += load_manifest(m, os.path.basename(os.path.dirname(os.path.abspath(m))))
    for d in args.dir:
        items += load_dir(d)
    if args.limit:
        items = items[:args.limit]
    if not items:
        ap.error("no instances")

    checker = args.checker or os.path.join(os.path.dirname(os.path.abspath(args.tolvamex)), "tolvamex-check")
    if any(s in VARIANTS for s in solvers):
        for what, p in (("tolvamex", args.tolvamex), ("checker", checker)):
            if not os.access(p, os.X_OK):
                print(f"bench: no {what} at {p} (build it, or pass --{what})", file=sys.stderr)
                return 2
    spread = args.jobs > 1 or args.sshloginfile is not None
    solvers, have_gnuplot = ensure_tools(solvers, ["parallel"] if spread else [])
    if spread and shutil.which("parallel") is None:
        print("bench: --jobs and --sshloginfile need GNU parallel", file=sys.stderr)
        return 2

    outdir = os.path.abspath(args.out or os.path.join(HERE, "results-" + time.strftime("%Y%m%d-%H%M%S")))
    os.makedirs(os.path.join(outdir, "outputs"), exist_ok=True)
    cfg = {"timeout": args.timeout, "tolvamex": os.path.abspath(args.tolvamex),
           "checker": os.path.abspath(checker), "outdir": outdir}

    if args.plan_only:
        n = write_plan(outdir, items, solvers, cfg)
        here = os.path.relpath(os.path.join(HERE, "slurm_array.sh"))
        print(f"bench: {n} runs planned in {outdir}\n"
              f"  sbatch --array=0-{n - 1} {here} {outdir}\n"
              f"  then: {os.path.relpath(__file__)} --collect {outdir}")
        return 0

    print(f"bench: {len(items)} instances, solvers {', '.join(solvers)}, {args.timeout:g} s each, "
          f"results in {outdir}", flush=True)
    if spread:
        if args.jobs > 1:
            print(f"bench: warning: {args.jobs} runs at once on a machine; their times are not "
                  "comparable with runs made one at a time", flush=True)
        write_plan(outdir, items, solvers, cfg)
        status = run_with_parallel(outdir, args.jobs, args.sshloginfile)
        if status != 0:
            print(f"bench: GNU parallel ended with status {status}; see {outdir}/parallel.log", flush=True)
        rows = collect_rows(outdir, items, solvers)
        return report(outdir, items, rows, solvers, args.timeout, have_gnuplot, start)

    rows = []
    for i, item in enumerate(items, 1):
        these = []
        for s in solvers:
            these += run_job(item, s, cfg)
        rows += these
        found = disagreements(item, these)
        parts = []
        for r in these:
            what = r.answer() or r.status
            parts.append(f"{r.solver} {what} {r.seconds:.2f}s" + (f" {r.branches}br" if r.branches else ""))
        print(f"[{i}/{len(items)} {time.monotonic() - start:.0f}s] {item.name} (expected {item.expected}): "
              + " | ".join(parts) + ("  <<< DISAGREEMENT" if found else ""), flush=True)
        write_csv(os.path.join(outdir, "results.csv"), rows)  # rewritten as it goes, to survive a stop
    return report(outdir, items, rows, solvers, args.timeout, have_gnuplot, start)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
