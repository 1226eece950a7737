#!/usr/bin/env python3
"""Solves one formula as many cubes, spread by GNU parallel over this machine
or many.

usage: scripts/solve_cubes.py FILE [--depth D] [--jobs N] [--sshloginfile FILE]
                              [--time-limit S] [--solver PATH]

1. `tolvamex --cubes D FILE` runs the initial local search and the search down
   to D branching decisions, and prints every node it reaches there as a cube
   ("a LITERALS 0") instead of searching below it.
2. GNU parallel runs `tolvamex --cube LITERALS --upper-bound B FILE` for every
   cube, B being the best cost known after step 1: each run searches only the
   assignments its cube allows and cheaper than B. --sshloginfile hands the
   runs to the machines the file lists (":" is this one; they must see the
   solver and FILE under the same paths); --jobs N runs N at a time on each.
3. The best assignment of all is printed in the solver's usual output: its o
   lines, s OPTIMUM FOUND with c Optimal Solution and the v line, or
   s UNSATISFIABLE. The answer is proved only if every cube run finished;
   otherwise (--time-limit per run, a lost machine) it is s SATISFIABLE with
   the best assignment found, or s UNKNOWN. Exit status 0, or 1 when a run
   failed.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Run:
    """What one solver run printed: its status, o lines, optimum and v line."""

    def __init__(self, text):
        self.text = text
        self.status = None
        self.bounds = []
        self.optimum = None
        self.vline = None
        self.cubes = []
        for line in text.splitlines():
            if line.startswith("s "):
                self.status = line[2:].strip()
            elif line.startswith("o "):
                self.bounds.append(int(line[2:]))
            elif line.startswith("c Optimal Solution = "):
                self.optimum = int(line.split("=")[1])
            elif line == "v" or line.startswith("v "):
                self.vline = line
            elif line.startswith("a "):
                self.cubes.append(line[2:].rsplit(" 0", 1)[0].strip())

    def cost(self):
        """The cost of the run's v line: its optimum, or its last o line."""
        if self.vline is None:
            return None
        return self.optimum if self.optimum is not None else (self.bounds[-1] if self.bounds else None)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    ap.add_argument("file")
    ap.add_argument("--depth", type=int, default=8, help="branching decisions per cube (default 8)")
    ap.add_argument("--jobs", default="100%", help="runs at a time on each machine (GNU parallel's -j)")
    ap.add_argument("--sshloginfile", help="machines for GNU parallel (':' is this one)")
    ap.add_argument("--time-limit", type=float, help="seconds per cube run")
    ap.add_argument("--solver", default=os.path.join(REPO, "build", "tolvamex"))
    args = ap.parse_args(argv)
    if shutil.which("parallel") is None:
        print("solve_cubes: GNU parallel is needed (Debian's parallel)", file=sys.stderr)
        return 1
    path = os.path.abspath(args.file)
    solver = os.path.abspath(args.solver)

    gen = subprocess.run([solver, "--cubes", str(args.depth), path], capture_output=True, text=True)
    if gen.returncode not in (0, 10):
        sys.stderr.write(gen.stderr)
        return 1
    first = Run(gen.stdout)
    if not first.cubes:
        # The search ended within the depth: its answer is final.
        sys.stdout.write(gen.stdout)
        return 0
    best = first.cost()
    # --quote: every word of the command reaches the solver as one literal
    # argument, here and through ssh on the machines of the login file; without
    # it GNU parallel hands the command line to a shell, which would run what
    # a file name like `x$(cmd).cnf` holds and split one with a space. The
    # paths come as input values, not in the command: GNU parallel would read
    # a `{}` or `:::` there as its own syntax. Each cube goes with the one
    # solver and the one file; --null keeps a line break inside a value (GNU
    # parallel would otherwise cut it into two values there). Every line comes
    # back tagged with its cube, which names its run whatever order the jobs
    # took.
    cmd = ["parallel", "--quote", "--null", "--jobs", args.jobs, "--tagstring", "{1}", "--joblog", "/dev/null"]
    if args.sshloginfile:
        cmd += ["--sshloginfile", args.sshloginfile]
    run = ["{2}", "--cube", "{1}"]
    if best is not None:
        run += ["--upper-bound", str(best)]
    if args.time_limit:
        run += ["--time-limit", str(args.time_limit)]
    cmd += run + ["{3}", ":::"] + first.cubes + [":::", solver, ":::", path]
    p = subprocess.run(cmd, capture_output=True, text=True)
    texts = {}
    for line in p.stdout.splitlines():
        tag, _, rest = line.partition("\t")
        texts.setdefault(tag, []).append(rest)
    runs = [Run("\n".join(texts.get(cube, []))) for cube in first.cubes]

    failed = [k for k, r in enumerate(runs) if r.status is None]
    finished = all(r.status in ("OPTIMUM FOUND", "UNSATISFIABLE") for r in runs)
    candidates = [(first.cost(), first)] if first.cost() is not None else []
    candidates += [(r.cost(), r) for r in runs if r.cost() is not None]
    print(f"c {len(first.cubes)} cubes of depth {args.depth}, "
          f"{sum(r.status in ('OPTIMUM FOUND', 'UNSATISFIABLE') for r in runs)} finished")
    for k in failed:
        print(f"c cube {k + 1} ({first.cubes[k]}) gave no answer")
    if failed and p.stderr.strip():
        # What GNU parallel or a remote machine said is the only trace of why.
        sys.stderr.write(p.stderr)
    # The o lines: the initial bound, then each cheaper cost found, once.
    shown = []
    for cost in sorted({b for b in first.bounds} | {c for c, _ in candidates}, reverse=True):
        if not shown or cost < shown[-1]:
            shown.append(cost)
    for cost in shown:
        print(f"o {cost}")
    if candidates:
        cost, winner = min(candidates, key=lambda cr: cr[0])
        if finished:
            print("s OPTIMUM FOUND")
            print(f"c Optimal Solution = {cost}")
        else:
            print("s SATISFIABLE")
        print(winner.vline)
    else:
        print("s UNSATISFIABLE" if finished else "s UNKNOWN")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
