#!/usr/bin/env python3
"""scripts/solve_cubes.py through GNU parallel with the local login ':': the
optimum it assembles from the cubes of a formula is the default run's, and
the whole output passes the checker.

usage: solve_cubes_test.py TOLVAMEX TOLVAMEX_CHECK   (exit 77: no GNU parallel)
"""
import os
import shutil
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Random formulas big enough to leave cubes at the depth: (family, variables,
# clauses, seed, depth).
CASES = [("max2sat", 70, 700, 1, 4), ("max3sat", 45, 420, 1, 4), ("wmax3sat", 40, 350, 1, 4),
         ("pmax2sat", 60, 150, 4, 4), ("wpmaxcut", 30, 40, 5, 6), ("unsat_hard", 12, 30, 6, 2)]


def main(argv):
    if shutil.which("parallel") is None:
        print("GNU parallel is not installed: skipped")
        return 77
    solver, checker = argv
    bad = 0
    with tempfile.TemporaryDirectory() as work:
        logins = os.path.join(work, "logins")
        with open(logins, "w") as fh:
            fh.write(":\n")
        for family, nvars, nclauses, seed, depth in CASES:
            instance = os.path.join(work, f"{family}_{seed}.wcnf")
            subprocess.run([sys.executable, os.path.join(REPO, "scripts", "gen_instances.py"), family,
                            "--vars", str(nvars), "--clauses", str(nclauses), "--seed", str(seed),
                            "-o", instance], check=True)
            plain = subprocess.run([solver, instance], capture_output=True, text=True, cwd=work).stdout
            status = [l for l in plain.splitlines() if l.startswith("s ")]
            opt = [l.split("=")[1].strip() for l in plain.splitlines() if l.startswith("c Optimal Solution")]
            expected = "UNSAT" if status == ["s UNSATISFIABLE"] else opt[0]
            p = subprocess.run([sys.executable, os.path.join(REPO, "scripts", "solve_cubes.py"), instance,
                                "--depth", str(depth), "--jobs", "2", "--sshloginfile", logins,
                                "--solver", solver], capture_output=True, text=True, cwd=work)
            out = instance + ".out"
            with open(out, "w") as fh:
                fh.write(p.stdout)
            c = subprocess.run([checker, instance, out, "--expect", expected], capture_output=True, text=True)
            cubes = next((l for l in p.stdout.splitlines() if " cubes of depth " in l), "no cubes")
            if p.returncode != 0 or c.returncode != 0:
                bad += 1
                print(f"{family}: exit {p.returncode}, {c.stdout.strip()}\n{p.stdout}{p.stderr}")
            else:
                print(f"{family}: {c.stdout.strip()}, as the default run ({cubes})")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
