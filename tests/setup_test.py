#!/usr/bin/env python3
"""scripts/setup.sh, the one installer of the project's Debian packages.

On this machine's dpkg: with every package present nothing is to be
installed; with each package in turn taken as missing (TOLVAMEX_ASSUME_MISSING)
exactly that package, for the purposes that need it, and nothing for the
others. Then, with stand-ins for dpkg-query, apt-get and id on the PATH:
which dpkg states count as installed, and what the script runs as root and
as another user.

usage: setup_test.py   (exit 77: this machine lacks some package; run
                        scripts/setup.sh test first)
"""
import os
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SETUP = os.path.join(REPO, "scripts", "setup.sh")
PURPOSES = ["build", "package", "test"]


def setup(args, env_extra=None, path_first=None):
    env = dict(os.environ)
    env.pop("TOLVAMEX_ASSUME_MISSING", None)
    env.update(env_extra or {})
    if path_first:
        env["PATH"] = path_first + os.pathsep + env["PATH"]
    return subprocess.run(["sh", SETUP] + args, capture_output=True, text=True, env=env)


def would_install(purposes, missing=None, path_first=None, env_extra=None):
    """The packages a dry run would install, in its order."""
    env = dict(env_extra or {})
    if missing is not None:
        env["TOLVAMEX_ASSUME_MISSING"] = " ".join(missing)
    p = setup(["--dry-run"] + purposes, env, path_first)
    out = p.stdout.strip()
    if p.returncode != 0 or not (out == "nothing to install" or out.startswith("would install:")):
        raise AssertionError(f"dry run {purposes}: status {p.returncode}\n{p.stdout}{p.stderr}")
    return out.split(":", 1)[1].split() if out.startswith("would install:") else []


def listed(purpose):
    p = setup(["--list", purpose])
    assert p.returncode == 0, p.stderr
    return p.stdout.split()


def on_this_machine(failures):
    lists = {p: listed(p) for p in PURPOSES}
    for smaller, larger in zip(PURPOSES, PURPOSES[1:]):
        if not set(lists[smaller]) <= set(lists[larger]):
            failures.append(f"{larger} lacks packages of {smaller}: {lists[smaller]} / {lists[larger]}")
    for purpose in PURPOSES:
        got = would_install([purpose])
        if got:
            print(f"this machine lacks {got}: run scripts/setup.sh test first")
            sys.exit(77)
    everything = lists["test"]
    for pkg in everything:
        for purpose in PURPOSES:
            expected = [pkg] if pkg in lists[purpose] else []
            got = would_install([purpose], [pkg])
            if got != expected:
                failures.append(f"{purpose} with {pkg} missing: would install {got}, not {expected}")
    # Two purposes at once ask for each package once; several missing come
    # in the order of the lists.
    two = [everything[-1], everything[0]]
    got = would_install(["build", "test"], two)
    if got != [everything[0], everything[-1]]:
        failures.append(f"build test with {two} missing: would install {got}")
    for bad in (["nonsense"], [], ["--no-such-option", "build"]):
        p = setup(bad)
        if p.returncode != 2 or "usage" not in p.stderr:
            failures.append(f"setup.sh {bad}: status {p.returncode}, {p.stderr!r}")


# Stand-ins: dpkg-query answers from STATES ("name=status" words, status as
# dpkg's three-letter abbreviation; a name absent is unknown to dpkg and any
# other name is installed), apt-get logs its arguments to APT_LOG and fails
# at the subcommand APT_FAIL names, id -u prints UID_SHOWN.
DPKG_QUERY = r'''
import os, sys
args = sys.argv[1:]
fmt = args[args.index("-f") + 1]
names = [a for a in args[args.index("-f") + 2:]]
states = dict(w.split("=") for w in os.environ.get("STATES", "").split())
status = 0
for n in names:
    s = states.get(n, "ii ")
    if s == "unknown":
        sys.stderr.write(f"dpkg-query: no packages found matching {n}\n")
        status = 1
        continue
    sys.stdout.write(fmt.replace("${Package}", n).replace("${db:Status-Abbrev}", s.replace("_", " "))
                     .replace("\\n", "\n"))
sys.exit(status)
'''
APT_GET = r'''
import os, sys
with open(os.environ["APT_LOG"], "a") as fh:
    fh.write(" ".join(sys.argv[1:]) + "\n")
sys.exit(1 if sys.argv[1] == os.environ.get("APT_FAIL") else 0)
'''
ID = r'''
import os, sys
print(os.environ.get("UID_SHOWN", "0") if sys.argv[1:] == ["-u"] else "uid")
'''

# (dpkg's status of cmake, whether cmake then counts as installed)
STATES = [
    ("ii_", True),        # installed
    ("hi_", True),        # installed, held
    ("iU_", False),       # unpacked, not configured
    ("iF_", False),       # half configured
    ("rc_", False),       # removed, its configuration left
    ("un_", False),       # known to dpkg, not installed
    ("unknown", False),   # never heard of
]


def with_stand_ins(failures):
    with tempfile.TemporaryDirectory() as work:
        bin_dir = os.path.join(work, "bin")
        os.mkdir(bin_dir)
        for name, body in (("dpkg-query", DPKG_QUERY), ("apt-get", APT_GET), ("id", ID)):
            path = os.path.join(bin_dir, name)
            with open(path, "w") as fh:
                fh.write(f"#!{sys.executable}\n" + body)
            os.chmod(path, 0o755)
        log = os.path.join(work, "apt.log")

        for state, installed in STATES:
            got = would_install(["build"], path_first=bin_dir, env_extra={"STATES": "cmake=" + state})
            expected = [] if installed else ["cmake"]
            if got != expected:
                failures.append(f"cmake in state {state!r}: would install {got}, not {expected}")

        # (dpkg states, uid, the apt-get subcommand that fails, expected
        # status (None: any failure), expected apt-get calls)
        install_cmake = "install -y -q --no-install-recommends cmake"
        runs = [
            ("", "0", None, 0, []),
            ("", "1000", None, 0, []),
            ("cmake=rc_ zlib1g-dev=unknown", "0", None, 0, ["update -qq", install_cmake + " zlib1g-dev"]),
            ("cmake=rc_", "1000", None, 1, []),
            ("cmake=rc_", "0", "update", None, ["update -qq"]),
            ("cmake=rc_", "0", "install", None, ["update -qq", install_cmake]),
        ]
        for states, uid, fail, status, calls in runs:
            if os.path.exists(log):
                os.remove(log)
            env = {"STATES": states, "UID_SHOWN": uid, "APT_LOG": log}
            if fail:
                env["APT_FAIL"] = fail
            p = setup(["build"], env, bin_dir)
            made = open(log).read().splitlines() if os.path.exists(log) else []
            what = f"setup.sh build with {states!r} as uid {uid}"
            if status is None and p.returncode == 0:
                failures.append(f"{what}: apt-get failed, yet status 0")
            if status is not None and p.returncode != status:
                failures.append(f"{what}: status {p.returncode}, not {status}\n{p.stderr}")
            if made != calls:
                failures.append(f"{what}: apt-get calls {made}, not {calls}")
            if states and uid != "0" and "apt-get install" not in p.stderr:
                failures.append(f"{what}: no word of what to run as root: {p.stderr!r}")


def main():
    failures = []
    on_this_machine(failures)
    with_stand_ins(failures)
    for f in failures:
        print("FAIL:", f)
    print("setup.sh: " + ("all cases passed" if not failures else f"{len(failures)} failures"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
