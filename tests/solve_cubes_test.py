#!/usr/bin/env python3
"""scripts/solve_cubes.py through GNU parallel with the local login ':': the
optimum it assembles from the cubes of a formula is the default run's, and
the whole output passes the checker. Then a formula under hostile names
(command substitution, backquotes, ';', spaces, quotes, a line break), run
here and through an ssh login: each is solved, and nothing else is created.

usage: solve_cubes_test.py TOLVAMEX TOLVAMEX_CHECK   (exit 77: no GNU parallel)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from remote_stand_in import FAKE_SSH, files_under

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Random formulas big enough to leave cubes at the depth: (family, variables,
# clauses, seed, depth).
CASES = [("max2sat", 70, 700, 1, 4), ("max3sat", 45, 420, 1, 4), ("wmax3sat", 40, 350, 1, 4),
         ("pmax2sat", 60, 150, 4, 4), ("wpmaxcut", 30, 40, 5, 6), ("unsat_hard", 12, 30, 6, 2)]

# File names that a shell would take apart or run: each must reach the solver
# as it is. The folder holding them is hostile too.
HOSTILE_NAMES = ["x$(touch pwned).cnf", "x`touch pwned`.cnf", ";touch pwned;.cnf", "a b  c.cnf",
                 "q'uo\"te.cnf", "line\nbreak.cnf", "$HOME*?[a].cnf", "::: {} {#} {1}.cnf"]
HOSTILE_DIR = "d $(touch pwned) `touch pwned`;touch pwned {} :::"


def hostile_names(solver, checker, work):
    """Every hostile name solved to the default run's optimum, with the local
    login and with an ssh login; returns the number of failures."""
    formula = os.path.join(work, "hostile-source.cnf")
    subprocess.run([sys.executable, os.path.join(REPO, "scripts", "gen_instances.py"), "max2sat",
                    "--vars", "50", "--clauses", "400", "--seed", "1", "-o", formula], check=True)
    plain = subprocess.run([solver, formula], capture_output=True, text=True, cwd=work).stdout
    expected = [l.split("=")[1].strip() for l in plain.splitlines() if l.startswith("c Optimal Solution")][0]
    fake_ssh = os.path.join(work, "fake-ssh")
    with open(fake_ssh, "w") as fh:
        fh.write(f"#!{sys.executable}\n" + FAKE_SSH)
    os.chmod(fake_ssh, 0o755)
    logins = {}
    for kind, line in ((":", ":"), ("ssh", f"2/{fake_ssh} remote-host")):
        logins[kind] = os.path.join(work, f"logins-{'local' if kind == ':' else kind}")
        with open(logins[kind], "w") as fh:
            fh.write(line + "\n")
    bad = 0
    for kind, login in logins.items():
        for name in HOSTILE_NAMES:
            case = os.path.join(work, "case")
            shutil.rmtree(case, ignore_errors=True)
            folder = os.path.join(case, HOSTILE_DIR)
            cwd = os.path.join(case, "cwd")
            os.makedirs(folder)
            os.makedirs(cwd)
            instance = os.path.join(folder, name)
            shutil.copyfile(formula, instance)
            before = files_under(case)
            p = subprocess.run([sys.executable, os.path.join(REPO, "scripts", "solve_cubes.py"), instance,
                                "--depth", "3", "--jobs", "2", "--sshloginfile", login, "--solver", solver],
                               capture_output=True, text=True, cwd=cwd)
            after = files_under(case)
            out = os.path.join(work, "hostile.out")
            with open(out, "w") as fh:
                fh.write(p.stdout)
            c = subprocess.run([checker, formula, out, "--expect", expected], capture_output=True, text=True)
            cubes = next((l for l in p.stdout.splitlines() if " cubes of depth " in l), "no cubes")
            m = re.match(r"c (\d+) cubes of depth \d+, (\d+) finished", cubes)
            what = f"{name!r} ({kind})"
            solved = p.returncode == 0 and c.returncode == 0 and m and m.group(1) == m.group(2) != "0"
            if not solved:
                print(f"{what}: exit {p.returncode}, {c.stdout.strip()}, {cubes}\n{p.stderr}")
            if after != before:
                print(f"{what}: the run created {sorted(set(after) - set(before))}")
            if solved and after == before:
                print(f"{what}: {c.stdout.strip()}, {cubes}, nothing created")
            else:
                bad += 1
    return bad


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
        bad += hostile_names(solver, checker, work)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
