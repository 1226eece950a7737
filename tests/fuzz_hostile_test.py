#!/usr/bin/env python3
"""A tiny campaign of scripts/fuzz_hostile.py: four cases of each kind
(hostile names, also through scripts/solve_cubes.py when GNU parallel is
there; compression bombs and endless devices under an address-space limit;
damaged gzip and xz files; odd DIMACS syntax that the solver and the checker
must read alike) and four stops in every mode (SIGTERM, SIGINT,
--time-limit, SIGTERM with standard output closed). Passes when the campaign finds no failure. Latencies are
printed, not judged; a stopped run that has not exited within the campaign's
bound (10 s) is a failure, so that the test cannot hang.

usage: fuzz_hostile_test.py [TOLVAMEX [TOLVAMEX_CHECK]]
Also a pytest module: TOLVAMEX and TOLVAMEX_CHECK from the environment,
build/ of the repository otherwise.
"""
import os
import shutil
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def campaign(solver, checker):
    cmd = [sys.executable, os.path.join(REPO, "scripts", "fuzz_hostile.py"), "-n", "4", "--seed", "7",
           "--solver", solver, "--checker", checker,
           # Small enough for seconds: a 1 GiB bomb still exceeds the 512 MB
           # limit, and a 1,000-variable formula still starts slowly.
           "--bomb-gb", "1", "--vars", "1000", "--big-clauses", "100000", "--max-delay", "1.5",
           "--stop-bound", "10"]
    if shutil.which("parallel"):
        cmd.append("--cubes-script")
    p = subprocess.run(cmd, capture_output=True, text=True, errors="replace", timeout=900)
    return p.returncode, p.stdout + p.stderr


def paths(argv=()):
    solver = argv[0] if argv else os.environ.get("TOLVAMEX", os.path.join(REPO, "build", "tolvamex"))
    checker = argv[1] if len(argv) > 1 else os.environ.get(
        "TOLVAMEX_CHECK", os.path.join(os.path.dirname(os.path.abspath(solver)), "tolvamex-check"))
    return solver, checker


def test_tiny_campaign():
    rc, text = campaign(*paths())
    assert rc == 0, text


def main(argv):
    rc, text = campaign(*paths(argv))
    print(text)
    return 0 if rc == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
