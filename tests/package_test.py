#!/usr/bin/env python3
"""The .deb of `cpack -G DEB`: it holds the programs, declares the Debian
packages of every shared library they link, and, unpacked into a scratch
root, gives a solver that runs the ubcsat beside it and solves the bundled
example, its answer confirmed by the unpacked checker.

usage: package_test.py CPACK BUILD_DIR   (exit 77: dpkg-deb, dpkg-shlibdeps,
                                          file or readelf is missing; run
                                          scripts/setup.sh package)
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLE = os.path.join(REPO, "examples", "small.wcnf")

# Files the package must hold, as dpkg-deb -c names them.
MUST_HOLD = ["./usr/bin/tolvamex", "./usr/bin/ubcsat", "./usr/bin/tolvamex-check"]
PROGRAMS = ["usr/bin/tolvamex", "usr/bin/ubcsat", "usr/bin/tolvamex-check"]


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def needed_libraries(path):
    """The sonames an ELF file links (readelf -d)."""
    out = run(["readelf", "-d", path]).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def owners(soname):
    """The installed Debian packages holding a library of that name."""
    out = run(["dpkg-query", "-S", "*/" + soname]).stdout
    names = set()
    for line in out.splitlines():
        # "libc6:amd64, libc6:i386: /lib/x86_64-linux-gnu/libc.so.6"
        for pkg in line.rsplit(": ", 1)[0].split(","):
            names.add(pkg.strip().split(":")[0])
    return names


def initial_bound(output):
    m = re.search(r"^c initialized bestCost to (\d+)$", output, re.M)
    return int(m.group(1)) if m else None


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    cpack, build = sys.argv[1:]
    for tool in ("dpkg-deb", "dpkg-shlibdeps", "file", "readelf"):
        if shutil.which(tool) is None:
            print(f"no {tool} here: run scripts/setup.sh package")
            return 77
    failures = []
    with tempfile.TemporaryDirectory() as work:
        out_dir = os.path.join(work, "out")
        p = run([cpack, "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out_dir])
        debs = glob.glob(os.path.join(out_dir, "*.deb"))
        if p.returncode != 0 or len(debs) != 1:
            print(f"cpack: status {p.returncode}, made {debs}\n{p.stdout}{p.stderr}")
            return 1
        deb = debs[0]

        listing = run(["dpkg-deb", "-c", deb]).stdout
        names = [line.split()[-1] for line in listing.splitlines() if line.strip()]
        for f in MUST_HOLD:
            if f not in names:
                failures.append(f"the package lacks {f}")
        stray = [n for n in names if n != "./" and not n.startswith("./usr/")]
        if stray:
            failures.append(f"files outside /usr: {stray}")

        depends = run(["dpkg-deb", "-f", deb, "Depends"]).stdout
        declared = {d.strip().split()[0] for d in depends.split(",") if d.strip()}
        root = os.path.join(work, "root")
        if run(["dpkg-deb", "-x", deb, root]).returncode != 0:
            failures.append("dpkg-deb -x failed")
        undeclared = {}
        for program in PROGRAMS:
            path = os.path.join(root, program)
            if not os.path.exists(path):
                continue
            for soname in needed_libraries(path):
                found = owners(soname)
                if found and not found & declared:
                    undeclared.setdefault(soname, (sorted(found), []))[1].append(program)
        for soname, (found, programs) in sorted(undeclared.items()):
            failures.append(f"{', '.join(programs)} link {soname} of {found}, "
                            f"but the package depends on {sorted(declared)}")

        # From an empty working directory, so that the only ubcsat it can
        # run is the one unpacked beside it.
        cwd = os.path.join(work, "cwd")
        os.mkdir(cwd)
        solver = os.path.join(root, "usr", "bin", "tolvamex")
        checker = os.path.join(root, "usr", "bin", "tolvamex-check")
        if not os.path.exists(solver) or not os.path.exists(checker):
            return report(failures)
        solved = run([solver, EXAMPLE], cwd=cwd)
        answer = os.path.join(work, "answer")
        with open(answer, "w") as fh:
            fh.write(solved.stdout)
        checked = run([checker, EXAMPLE, answer, "--brute"], cwd=cwd)
        if solved.returncode != 0 or "s OPTIMUM FOUND" not in solved.stdout or checked.returncode != 0:
            failures.append(f"the unpacked solver: status {solved.returncode}\n{solved.stdout}{solved.stderr}"
                            f"the unpacked checker: status {checked.returncode}\n{checked.stdout}{checked.stderr}")
        else:
            # The local search finds this small example's optimum: the run
            # starts from it. Alone in a folder, the same solver starts from
            # the file's TOP, which shows that the bound is ubcsat's.
            optimum = int(re.search(r"^c Optimal Solution = (\d+)$", solved.stdout, re.M).group(1))
            alone = os.path.join(work, "alone")
            os.mkdir(alone)
            shutil.copy(solver, alone)
            control = run([os.path.join(alone, "tolvamex"), EXAMPLE], cwd=cwd)
            if initial_bound(solved.stdout) != optimum or initial_bound(control.stdout) == optimum:
                failures.append(f"initial bound {initial_bound(solved.stdout)} beside ubcsat, "
                                f"{initial_bound(control.stdout)} alone, optimum {optimum}: "
                                "the unpacked solver did not run the unpacked ubcsat")
    return report(failures)


def report(failures):
    for f in failures:
        print("FAIL:", f)
    print("package: " + ("all checks passed" if not failures else f"{len(failures)} failures"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
