#!/usr/bin/env python3
"""bench/run.py through GNU parallel with the local login ':' — the path a
cluster sweep takes, on this machine: every run of the plan is made, its
answer checked against the manifest, and the report gathers them all.

usage: bench_parallel_test.py TOLVAMEX   (exit 77: GNU parallel is missing)
"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main(argv):
    if shutil.which("parallel") is None:
        print("GNU parallel is not installed: skipped")
        return 77
    solver = argv[0]
    regression = os.path.join(REPO, "tests", "regression")
    with open(os.path.join(regression, "manifest.csv")) as fh:
        expected = {r["file"]: r["expected"] for r in list(csv.DictReader(fh))[:5]}
    with tempfile.TemporaryDirectory() as work:
        manifest = os.path.join(work, "manifest.csv")
        with open(manifest, "w") as fh:
            fh.write("file,family,expected,source\n")
            for f, exp in expected.items():
                fh.write(f"{os.path.join(regression, 'instances', f)},regression,{exp},brute\n")
        login = os.path.join(work, "logins")
        with open(login, "w") as fh:
            fh.write(":\n")
        out = os.path.join(work, "results")
        p = subprocess.run([sys.executable, os.path.join(REPO, "bench", "run.py"), "--manifest", manifest,
                            "--limit", "5", "--solvers", "tolvamex", "--timeout", "60", "--jobs", "2",
                            "--sshloginfile", login, "--tolvamex", solver, "--out", out],
                           capture_output=True, text=True)
        if p.returncode != 0:
            print(p.stdout + p.stderr)
            return 1
        if "not comparable" not in p.stdout:
            print("no warning about the times of parallel runs:\n" + p.stdout)
            return 1
        with open(os.path.join(out, "results.csv")) as fh:
            rows = list(csv.DictReader(fh))
        got = {os.path.basename(r["instance"]): (r["status"], r["cost"]) for r in rows}
        if set(got) != set(expected):
            print(f"runs {sorted(got)} for instances {sorted(expected)}")
            return 1
        for f, exp in expected.items():
            status, cost = got[f]
            if (exp == "UNSAT" and status != "UNSAT") or (exp != "UNSAT" and (status, cost) != ("OPTIMUM", exp)):
                print(f"{f}: {status} {cost}, expected {exp}")
                return 1
    print("OK: 5 runs through GNU parallel, every answer checked")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
