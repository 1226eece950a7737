#!/usr/bin/env python3
"""The .deb packages of `cpack -G DEB`: tolvamex (the programs), libtolvamex0
(the shared library), libtolvamex-dev (what programs build against) and
python3-tolvamex. Each holds its files and no other's, and depends on the
packages of every shared library its files link and on no -dev package or
Python where it needs none; every library that libtolvamex-dev's pkg-config
files name is in a package it depends on, directly or through others (a
program of C alone, linked by cc, finds only those); lintian finds no error
in them. Unpacked into
a scratch root: the solver solves the bundled example, its answer
confirmed by the unpacked checker, and tolvamex-opb translates it as the
solver's --proof-formula does; the README and docs/ are the clone's;
an IPAMIR program linked from the
IPAMIR folder's LIBS and LINK, the CMake projects and the pkg-config
Makefile of install_test.py, and the unpacked Python module each solve a
small formula.

usage: package_test.py CPACK CMAKE BUILD_DIR LIBDIR
       (LIBDIR: the build's CMAKE_INSTALL_LIBDIR; exit 77: dpkg-deb,
       dpkg-shlibdeps, file, readelf, lintian, pkg-config or make is
       missing; run scripts/setup.sh test)
"""
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

import install_test

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLE = os.path.join(REPO, "examples", "small.wcnf")
VERSION_LINE = re.compile(r"^project\(tolvamex VERSION (\S+) ", re.M)


def documentation():
    """The README and the pages of docs/, as the package tolvamex holds them
    (compressed, docs/ beside the README), and the pictures they show."""
    names = sorted(os.listdir(os.path.join(REPO, "docs")))
    return (["./usr/share/doc/tolvamex/README.md.gz"]
            + [f"./usr/share/doc/tolvamex/docs/{n}.gz" for n in names if n.endswith(".md")]
            + [f"./usr/share/doc/tolvamex/docs/{n}" for n in names if n.endswith(".png")])


def packages(libdir):
    """Each package's name and the files it must hold (./usr/... as dpkg-deb
    -c names them), its own documentation folder's copyright and changelog
    apart."""
    lib = "./usr/" + libdir
    return {
        "tolvamex": ["./usr/bin/tolvamex", "./usr/bin/tolvamex-check", "./usr/bin/tolvamex-opb",
                     "./usr/libexec/tolvamex/ubcsat", "./usr/share/man/man1/tolvamex.1.gz",
                     "./usr/share/man/man1/tolvamex-check.1.gz", "./usr/share/man/man1/tolvamex-opb.1.gz",
                     "./usr/share/doc/tolvamex/examples/small.wcnf"] + documentation(),
        "libtolvamex0": [lib + "/libtolvamex.so.0"],
        "libtolvamex-dev": ["./usr/include/tolvamex/ipamir.h", "./usr/include/tolvamex/solver.hpp",
                            lib + "/libtolvamex.so", lib + "/libipamirtolvamex.a",
                            lib + "/tolvamex/libipamirtolvamex.a", lib + "/tolvamex/LIBS", lib + "/tolvamex/LINK",
                            lib + "/cmake/tolvamex/tolvamexConfig.cmake",
                            lib + "/cmake/tolvamex/tolvamexConfigVersion.cmake",
                            lib + "/cmake/tolvamex/tolvamexTargets.cmake",
                            lib + "/pkgconfig/tolvamex.pc", lib + "/pkgconfig/tolvamex-ipamir.pc"],
        "python3-tolvamex": ["./usr/lib/python3/dist-packages/tolvamex/__init__.py"],
    }


# What each package must and must not depend on, beyond the packages of the
# libraries it links: a program linking the archive needs CaDiCaL, zlib and
# liblzma to link with, and libtolvamex.so the library of the same version;
# the module, the Python it was built for. The programs need no -dev
# package and no Python.
MUST_DEPEND = {"tolvamex": [], "libtolvamex0": [],
               "libtolvamex-dev": ["libtolvamex0", "libcadical-dev", "zlib1g-dev", "liblzma-dev"],
               "python3-tolvamex": ["python3"]}
NEVER_DEPEND = {"tolvamex": re.compile(r"-dev$|^python"), "libtolvamex0": re.compile(r"-dev$|^python"),
                "libtolvamex-dev": re.compile(r"^python"), "python3-tolvamex": re.compile(r"-dev$")}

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


def is_elf(path):
    with open(path, "rb") as fh:
        return fh.read(4) == b"\x7fELF"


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


def contents(deb):
    """The names a .deb holds ("./usr/lib/x.so -> x.so.0": the name before
    the arrow)."""
    listing = run(["dpkg-deb", "-c", deb]).stdout
    return [line.split(" -> ")[0].split()[-1] for line in listing.splitlines() if line.strip()]


def depends_of(deb):
    """The package names of the Depends field."""
    depends = run(["dpkg-deb", "-f", deb, "Depends"]).stdout
    return {d.strip().split()[0] for d in depends.split(",") if d.strip()}


def package_checks(debs, libdir, root):
    """Contents and dependencies of each package, each unpacked into root."""
    failures = []
    expected = packages(libdir)
    holder = {}
    os.makedirs(os.path.join(root, "all"))
    for name, must in expected.items():
        deb = debs[name]
        names = contents(deb)
        for f in must + [f"./usr/share/doc/{name}/copyright", f"./usr/share/doc/{name}/changelog.gz"]:
            if f not in names:
                failures.append(f"{name} lacks {f}")
        for n in names:
            if not n.endswith("/"):
                if n in holder:
                    failures.append(f"{n} is in both {holder[n]} and {name}")
                holder[n] = name
            if n != "./" and not n.startswith("./usr/"):
                failures.append(f"{name} holds {n}, outside /usr")
        declared = depends_of(deb)
        for d in MUST_DEPEND[name]:
            if d not in declared:
                failures.append(f"{name} does not depend on {d}: {sorted(declared)}")
        wrong = sorted(d for d in declared if NEVER_DEPEND[name].search(d))
        if wrong:
            failures.append(f"{name} depends on {wrong}, which it does not need")
        unpacked = os.path.join(root, name)
        if run(["dpkg-deb", "-x", deb, unpacked]).returncode != 0:
            failures.append(f"dpkg-deb -x {name} failed")
            continue
        run(["dpkg-deb", "-x", deb, os.path.join(root, "all")])
        # Every library an ELF file of the package links is in a package it
        # depends on.
        for n in names:
            path = os.path.join(unpacked, n)
            if n.endswith("/") or os.path.islink(path) or not os.path.isfile(path) or not is_elf(path):
                continue
            for soname in needed_libraries(path):
                found = owners(soname)
                if found and not found & declared:
                    failures.append(f"{n} of {name} links {soname} of {sorted(found)}, "
                                    f"but {name} depends on {sorted(declared)}")
    # The shared library's package names it for dpkg-shlibdeps.
    shlibs = run(["dpkg-deb", "-I", debs["libtolvamex0"], "shlibs"]).stdout
    if not re.match(r"libtolvamex 0 libtolvamex0 \(", shlibs):
        failures.append(f"the shlibs file of libtolvamex0: {shlibs!r}")
    return failures


def names_of(field):
    """The package names of a Depends or Provides field, every alternative
    of each ("a (>= 1) | b:any" gives a and b)."""
    return {alt.strip().split()[0].split(":")[0]
            for item in field.split(",") for alt in item.split("|") if alt.strip()}


def depends_closure(debs, roots):
    """The packages that installing roots installs: the names of their
    Depends and Pre-Depends, then of those packages' own, through the
    packages installed here and the .deb files made (a name that only an
    installed package provides stands for that package too)."""
    fields = run(["dpkg-query", "-W", "-f", "${Package}\t${Depends}, ${Pre-Depends}\t${Provides}\n"]).stdout
    depends, providers = {}, {}
    for line in fields.splitlines():
        package, needs, provides = (line.split("\t") + ["", ""])[:3]
        depends[package] = names_of(needs)
        for virtual in names_of(provides):
            providers.setdefault(virtual, set()).add(package)
    for name, deb in debs.items():
        depends[name] = depends_of(deb)
    seen, todo = set(), list(roots)
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        todo += sorted(depends.get(name, set()) | providers.get(name, set()))
    return seen


def linked_file(name, dirs):
    """The file that -lNAME links: the first of libNAME.so and libNAME.a in
    the -L folders, then where the C compiler's own search finds it (None
    when nothing does)."""
    for d in dirs:
        for candidate in (f"lib{name}.so", f"lib{name}.a"):
            if os.path.exists(os.path.join(d, candidate)):
                return os.path.join(d, candidate)
    for candidate in (f"lib{name}.so", f"lib{name}.a"):
        # gcc answers the bare name when its search finds no such file.
        found = run(["cc", "-print-file-name=" + candidate]).stdout.strip()
        if os.path.isabs(found) and os.path.exists(found):
            return os.path.normpath(found)
    return None


def file_owners(path):
    """The installed packages holding exactly this path (the path as the
    linker names it, not where its links lead: libz.so is zlib1g-dev's,
    the file it leads to zlib1g's)."""
    for candidate in (path, path[len("/usr"):] if path.startswith("/usr/") else "/usr" + path):
        out = run(["dpkg-query", "-S", candidate]).stdout
        names = {pkg.strip().split(":")[0] for line in out.splitlines()
                 for pkg in line.rsplit(": ", 1)[0].split(",")}
        if names:
            return names
    return set()


def link_dependency_checks(debs, usr, libdir):
    """Every library the pkg-config files of libtolvamex-dev name (-l) is
    ours, unpacked with it, or a file of a package that installing
    libtolvamex-dev installs. The libraries are looked for as cc looks for
    them; that their packages are installed here (g++ and all) says nothing
    of a machine that only has libtolvamex-dev and a C compiler."""
    failures = []
    closure = depends_closure(debs, ["libtolvamex-dev"])
    ours = os.path.realpath(usr)
    pc_dir = os.path.join(usr, libdir, "pkgconfig")
    for pc in sorted(n[:-len(".pc")] for n in os.listdir(pc_dir) if n.endswith(".pc")):
        p = run(["pkg-config", "--define-variable=prefix=" + usr, "--libs", pc],
                env=dict(os.environ, PKG_CONFIG_PATH=pc_dir))
        if p.returncode != 0:
            failures.append(f"pkg-config --libs {pc}: {p.stderr}")
            continue
        flags = p.stdout.split()
        dirs = [f[2:] for f in flags if f.startswith("-L")]
        for name in (f[2:] for f in flags if f.startswith("-l")):
            path = linked_file(name, dirs)
            if path is None:
                failures.append(f"{pc}.pc names -l{name}, which the linker does not find here")
            elif not os.path.realpath(path).startswith(ours + os.sep):
                found = file_owners(path)
                if not found & closure:
                    failures.append(f"{pc}.pc names -l{name}: {path} is in {sorted(found) or 'no package'}, "
                                    f"which libtolvamex-dev does not bring (it depends on "
                                    f"{sorted(depends_of(debs['libtolvamex-dev']))})")
    return failures


def lintian_checks(debs, scratch):
    """lintian's errors (E: lines) on the packages; its warnings are shown.
    lintian leaves files of its own (mldbm-elf-*) in its TMPDIR at every
    run: it gets the folder scratch, which goes with the test's."""
    os.makedirs(scratch)
    p = run(["lintian", "--fail-on", "error", "--no-tag-display-limit"] + sorted(debs.values()),
            env=dict(os.environ, TMPDIR=scratch))
    tags = [line for line in p.stdout.splitlines() if re.match(r"[EW]: ", line)]
    for line in tags:
        print("lintian:", line)
    errors = [line for line in tags if line.startswith("E: ")]
    # Status 2 says there are errors; any other but 0, that lintian failed.
    if p.returncode not in (0, 2) or (p.returncode == 2) != bool(errors):
        return [f"lintian: status {p.returncode}\n{p.stdout}{p.stderr}"]
    return [f"lintian: {e}" for e in errors]


def documentation_checks(usr):
    """The documentation the package holds is the clone's, page by page."""
    failures = []
    for name in documentation():
        compressed = name.endswith(".gz")
        relative = name[len("./usr/"):-len(".gz") if compressed else None]
        source = os.path.join(REPO, relative[len("share/doc/tolvamex/"):])
        opened = gzip.open if compressed else open
        try:
            with opened(os.path.join(usr, name[len("./usr/"):]), "rb") as fh, open(source, "rb") as src:
                if fh.read() != src.read():
                    failures.append(f"{name} is not {source}")
        except OSError as e:
            failures.append(f"{name}: {e}")
    return failures


def runs_from_root(usr, libdir, work, cmake):
    """The unpacked files used as their users use them."""
    failures = []
    # From an empty working directory, so that the only ubcsat the solver
    # can run is the one unpacked with it.
    cwd = os.path.join(work, "cwd")
    os.mkdir(cwd)
    solver = os.path.join(usr, "bin", "tolvamex")
    checker = os.path.join(usr, "bin", "tolvamex-check")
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
        # starts from it when the solver finds ubcsat in
        # /usr/libexec/tolvamex. Alone in a folder, the same solver starts
        # from the file's TOP, which shows that the bound is ubcsat's.
        optimum = int(re.search(r"^c Optimal Solution = (\d+)$", solved.stdout, re.M).group(1))
        alone = os.path.join(work, "alone")
        os.mkdir(alone)
        shutil.copy(solver, alone)
        control = run([os.path.join(alone, "tolvamex"), EXAMPLE], cwd=cwd)
        if initial_bound(solved.stdout) != optimum or initial_bound(control.stdout) == optimum:
            failures.append(f"initial bound {initial_bound(solved.stdout)} installed, "
                            f"{initial_bound(control.stdout)} alone, optimum {optimum}: "
                            "the unpacked solver did not run the unpacked /usr/libexec/tolvamex/ubcsat")
    # The translation that proofs refer to: the unpacked tolvamex-opb and
    # the unpacked solver's --proof-formula write the same.
    translated = run([os.path.join(usr, "bin", "tolvamex-opb"), EXAMPLE], cwd=cwd)
    written = os.path.join(work, "proof-formula.opb")
    run([solver, "--proof-formula", written, EXAMPLE], cwd=cwd)
    try:
        with open(written) as fh:
            same = fh.read() == translated.stdout
    except OSError:
        same = False
    if translated.returncode != 0 or not translated.stdout.startswith("* #variable= ") or not same:
        failures.append(f"the unpacked tolvamex-opb: status {translated.returncode}, the same as the "
                        f"solver's --proof-formula: {same}\n{translated.stdout[:200]}{translated.stderr}")
    # IPAMIR: compiled against the header, linked as the folder's LINK and
    # LIBS say, as IPAMIR's own build does.
    folder = os.path.join(usr, libdir, "tolvamex")
    source = os.path.join(work, "app.c")
    with open(source, "w") as fh:
        fh.write(install_test.IPAMIR_PROGRAM)
    objects = os.path.join(work, "app.o")
    app = os.path.join(work, "app")
    compiled = run(["gcc", "-c", source, "-DPLAIN_INCLUDE", "-I", os.path.join(usr, "include", "tolvamex"),
                    "-o", objects])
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
        if not out.startswith("tolvamex ") or not out.endswith(install_test.IPAMIR_EXPECTED):
            failures.append(f"the IPAMIR program printed {out!r}")
    # CMake and pkg-config; the .pc files name the prefix /usr, here moved
    # to the unpacked one.
    failures += install_test.program_checks(cmake, usr, libdir, work,
                                            ("pkg-config", "--define-variable=prefix=" + usr))
    # Python: the unpacked module, not the build's.
    env = dict(os.environ, PYTHONPATH=os.path.join(usr, "lib", "python3", "dist-packages"))
    solved = run(["/usr/bin/python3", "-c", PYTHON_PROGRAM], env=env)
    if not solved.stdout.startswith("30 2 [-1, 2] " + usr):
        failures.append(f"the unpacked Python module: {solved.stdout}{solved.stderr}")
    return failures


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    cpack, cmake, build, libdir = sys.argv[1:]
    for tool in ("dpkg-deb", "dpkg-shlibdeps", "file", "readelf", "lintian", "pkg-config", "make"):
        if shutil.which(tool) is None:
            print(f"no {tool} here: run scripts/setup.sh test")
            return 77
    with open(os.path.join(REPO, "CMakeLists.txt")) as fh:
        version = VERSION_LINE.search(fh.read()).group(1)
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    failures = []
    with tempfile.TemporaryDirectory() as work:
        out_dir = os.path.join(work, "out")
        p = run([cpack, "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out_dir])
        made = sorted(os.path.basename(d) for d in glob.glob(os.path.join(out_dir, "*.deb")))
        expected = sorted(f"{name}_{version}_{arch}.deb" for name in packages(libdir))
        if p.returncode != 0 or made != expected:
            print(f"cpack: status {p.returncode}, made {made}, not {expected}\n{p.stdout}{p.stderr}")
            return 1
        debs = {name: os.path.join(out_dir, f"{name}_{version}_{arch}.deb") for name in packages(libdir)}
        root = os.path.join(work, "root")
        failures += package_checks(debs, libdir, root)
        failures += lintian_checks(debs, os.path.join(work, "lintian-tmp"))
        usr = os.path.join(root, "all", "usr")
        if os.path.isdir(usr):
            failures += link_dependency_checks(debs, usr, libdir)
            failures += documentation_checks(usr) + runs_from_root(usr, libdir, work, cmake)
    for f in failures:
        print("FAIL:", f)
    print("package: " + ("all checks passed" if not failures else f"{len(failures)} failures"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
