#!/usr/bin/env python3
"""The .deb of `cpack -G DEB`: it holds the programs and the library
artefacts, declares the Debian packages of every shared library they link
(and those the static library and the Python module need), and, unpacked
into a scratch root, gives a solver that runs the ubcsat beside it and
solves the bundled example, its answer confirmed by the unpacked checker;
an IPAMIR program linked from the unpacked folder's LIBS and LINK, a CMake
project that finds the unpacked package, and the unpacked Python module
each solve a small formula.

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
MUST_HOLD = ["./usr/bin/tolvamex", "./usr/bin/ubcsat", "./usr/bin/tolvamex-check",
             "./usr/include/tolvamex/ipamir.h", "./usr/include/tolvamex/solver.hpp",
             "./usr/lib/tolvamex/libipamirtolvamex.a", "./usr/lib/tolvamex/LIBS",
             "./usr/lib/tolvamex/LINK", "./usr/lib/libtolvamex.so",
             "./usr/lib/cmake/tolvamex/tolvamexConfig.cmake",
             "./usr/lib/cmake/tolvamex/tolvamexConfigVersion.cmake",
             "./usr/lib/cmake/tolvamex/tolvamexTargets.cmake",
             "./usr/lib/python3/dist-packages/tolvamex/__init__.py"]
PROGRAMS = ["usr/bin/tolvamex", "usr/bin/ubcsat", "usr/bin/tolvamex-check"]
# Shared objects, found by pattern: their names carry versions.
LIBRARIES = ["usr/lib/libtolvamex.so.*.*.*",
             "usr/lib/python3/dist-packages/tolvamex/_tolvamex.*.so"]
# What a program linking the static library needs, and the Python the
# module was built for.
MUST_DEPEND = ["libcadical-dev", "zlib1g-dev", "liblzma-dev", "python3"]

IPAMIR_PROGRAM = r"""
#include <stdio.h>
#include "ipamir.h"
int main(void) {
  void* s = ipamir_init();
  ipamir_add_hard(s, 1000000); ipamir_add_hard(s, 7); ipamir_add_hard(s, 0);
  ipamir_add_soft_lit(s, 1000000, 3);
  ipamir_add_soft_lit(s, 7, 2);
  int status = ipamir_solve(s);
  printf("%s %d %llu %d\n", ipamir_signature(), status, (unsigned long long)ipamir_val_obj(s),
         ipamir_val_lit(s, 7));
  ipamir_release(s);
  return 0;
}
"""
IPAMIR_EXPECTED = "30 2 7"

CMAKE_PROJECT = """cmake_minimum_required(VERSION 3.16)
project(uses_tolvamex CXX)
find_package(tolvamex 0.1 REQUIRED)
add_executable(uses uses.cpp)
target_link_libraries(uses PRIVATE tolvamex::tolvamex)
add_executable(uses_static uses.cpp)
target_link_libraries(uses_static PRIVATE tolvamex::ipamir)
"""
CMAKE_PROGRAM = r"""
#include <cstdio>
#include <tolvamex/solver.hpp>
int main() {
  tolvamex::Solver s;
  s.addClause({1, 2});
  s.addClause({-1}, 3);
  s.addClause({-2}, 2);
  const int status = (int)s.solve();
  std::printf("%d %llu\n", status, (unsigned long long)s.cost());
}
"""

PYTHON_PROGRAM = """
import tolvamex
s = tolvamex.Solver(engine="portfolio", threads=2)
s.add_clause([1, 2]); s.add_clause([-1], weight=3); s.add_clause([-2], weight=2)
print(int(s.solve()), s.cost, s.model, tolvamex.__file__)
"""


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
        # "... ./usr/lib/libx.so -> libx.so.0" for a link: the name before the arrow.
        names = [line.split(" -> ")[0].split()[-1] for line in listing.splitlines() if line.strip()]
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
            check_links(path, program, declared, undeclared)
        for pattern in LIBRARIES:
            found = glob.glob(os.path.join(root, pattern))
            if len(found) != 1:
                failures.append(f"the package holds {len(found)} files {pattern}, not one")
            for path in found:
                check_links(path, os.path.relpath(path, root), declared, undeclared)
        for soname, (found, programs) in sorted(undeclared.items()):
            failures.append(f"{', '.join(programs)} link {soname} of {found}, "
                            f"but the package depends on {sorted(declared)}")
        for name in MUST_DEPEND:
            if name not in declared:
                failures.append(f"the package does not depend on {name}: {depends.strip()}")
        failures += library_checks(root, work)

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


def check_links(path, name, declared, undeclared):
    """Notes each library path links that no declared package holds."""
    for soname in needed_libraries(path):
        found = owners(soname)
        if found and not found & declared:
            undeclared.setdefault(soname, (sorted(found), []))[1].append(name)


def library_checks(root, work):
    """The unpacked library artefacts used as their users use them."""
    failures = []
    usr = os.path.join(root, "usr")
    folder = os.path.join(usr, "lib", "tolvamex")
    # IPAMIR: compiled against the header, linked as LINK and LIBS say.
    source = os.path.join(work, "app.c")
    with open(source, "w") as fh:
        fh.write(IPAMIR_PROGRAM)
    objects = os.path.join(work, "app.o")
    app = os.path.join(work, "app")
    compiled = run(["gcc", "-c", source, "-I", os.path.join(usr, "include", "tolvamex"), "-o", objects])
    try:
        with open(os.path.join(folder, "LINK")) as fh:
            linker = fh.read().split()
        with open(os.path.join(folder, "LIBS")) as fh:
            libs = fh.read().split()
    except OSError as e:
        return failures + [f"the IPAMIR folder: {e}"]
    linked = run(linker + [objects, os.path.join(folder, "libipamirtolvamex.a")] + libs + ["-o", app])
    if compiled.returncode != 0 or linked.returncode != 0:
        failures.append(f"the IPAMIR program: {compiled.stderr}{linked.stderr}")
    else:
        out = run([app]).stdout.strip()
        if not out.startswith("tolvamex ") or not out.endswith(IPAMIR_EXPECTED):
            failures.append(f"the IPAMIR program printed {out!r}")
    # CMake: find_package(tolvamex) from the unpacked root, both targets.
    project = os.path.join(work, "project")
    os.mkdir(project)
    with open(os.path.join(project, "CMakeLists.txt"), "w") as fh:
        fh.write(CMAKE_PROJECT)
    with open(os.path.join(project, "uses.cpp"), "w") as fh:
        fh.write(CMAKE_PROGRAM)
    build = os.path.join(project, "build")
    configured = run(["cmake", "-S", project, "-B", build, "-DCMAKE_PREFIX_PATH=" + usr])
    built = run(["cmake", "--build", build]) if configured.returncode == 0 else configured
    if built.returncode != 0:
        failures.append(f"find_package(tolvamex): {configured.stdout}{configured.stderr}{built.stdout}{built.stderr}")
    else:
        for program in ("uses", "uses_static"):
            out = run([os.path.join(build, program)]).stdout.strip()
            if out != "30 2":
                failures.append(f"{program}, built with find_package(tolvamex), printed {out!r}")
    # Python: the unpacked module, not the build's.
    env = dict(os.environ, PYTHONPATH=os.path.join(usr, "lib", "python3", "dist-packages"))
    solved = run(["/usr/bin/python3", "-c", PYTHON_PROGRAM], env=env)
    if not solved.stdout.startswith("30 2 [-1, 2] " + usr):
        failures.append(f"the unpacked Python module: {solved.stdout}{solved.stderr}")
    return failures


def report(failures):
    for f in failures:
        print("FAIL:", f)
    print("package: " + ("all checks passed" if not failures else f"{len(failures)} failures"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
