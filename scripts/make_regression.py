#!/usr/bin/env python3
"""Rebuilds the end-to-end regression set in tests/regression/.

usage: scripts/make_regression.py [--checker PATH] [--timeout SECONDS] [--out DIR]

Writes every instance listed below into DIR/instances/ and its optimum into
DIR/manifest.csv (file,family,expected,source). Optima come from exhaustive
search (tolvamex-check --optimum) up to 20 variables, and from clasp and z3
agreeing for larger instances; an instance on which they disagree or do not
finish is left out, loudly. The small instances are also given to clasp and
z3 when their weights allow, to count how often the references agree with
exhaustive search.

Everything is deterministic: the same script writes the same files.
Instances added to the manifest by hand (not named in the lists below) are
kept as they are.
"""
import argparse
import csv
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(REPO, "bench"))
import gen_instances as gen  # noqa: E402
import refsolvers  # noqa: E402

BRUTE_LIMIT = 20

# (family, seed, variables, clauses or edge percentage, layout)
GENERATED = [
    # Random families, small enough for exhaustive search.
    ("max2sat", 1, 12, 60, "plain"),
    ("max2sat", 2, 16, 90, "plain"),
    ("max2sat", 3, 20, 120, "comments"),
    ("max3sat", 1, 12, 80, "plain"),
    ("max3sat", 2, 16, 110, "spanning"),
    ("max3sat", 3, 20, 150, "plain"),
    ("wmax2sat", 1, 14, 70, "plain"),
    ("wmax2sat", 2, 18, 100, "packed"),
    ("wmax3sat", 1, 14, 90, "plain"),
    ("wmax3sat", 2, 18, 120, "plain"),
    ("pmax2sat", 1, 14, 40, "plain"),
    ("pmax2sat", 2, 20, 60, "messy"),
    ("pmax3sat", 1, 14, 50, "plain"),
    ("pmax3sat", 2, 20, 70, "plain"),
    ("maxcut", 1, 12, 50, "plain"),
    ("maxcut", 2, 16, 40, "plain"),
    ("wpmaxcut", 1, 12, 50, "plain"),
    ("wpmaxcut", 2, 16, 40, "comments"),
    # Larger ones, optimum from clasp and z3.
    ("max2sat", 11, 30, 180, "plain"),
    ("max2sat", 12, 35, 220, "plain"),
    ("max2sat", 13, 40, 250, "plain"),
    ("max3sat", 11, 25, 170, "plain"),
    ("max3sat", 12, 30, 200, "plain"),
    ("wmax2sat", 11, 26, 150, "plain"),
    ("wmax2sat", 12, 30, 170, "plain"),
    ("wmax3sat", 11, 24, 160, "plain"),
    ("wmax3sat", 14, 25, 170, "plain"),
    ("pmax2sat", 11, 40, 100, "plain"),
    ("pmax2sat", 12, 60, 150, "plain"),
    ("pmax3sat", 11, 40, 150, "plain"),
    ("pmax3sat", 12, 50, 180, "plain"),
    ("maxcut", 11, 24, 40, "plain"),
    ("maxcut", 12, 28, 35, "plain"),
    ("wpmaxcut", 11, 24, 30, "plain"),
    ("wpmaxcut", 12, 28, 30, "plain"),
    # Edge shapes.
    ("empty", 1, 5, 0, "plain"),
    ("empty", 3, 5, 0, "plain"),
    ("only_hard", 1, 10, 20, "plain"),
    ("only_hard", 2, 8, 40, "plain"),
    ("only_hard", 3, 12, 60, "plain"),
    ("unsat_hard", 1, 8, 20, "plain"),
    ("unsat_hard", 2, 12, 30, "comments"),
    ("weight_zero", 7, 10, 30, "plain"),
    ("weight_zero", 1, 12, 40, "plain"),
    ("huge_weights", 1, 8, 15, "plain"),
    ("huge_weights", 1, 10, 25, "plain"),
    ("huge_weights", 3, 10, 25, "plain"),
    ("huge_weights", 2, 12, 30, "spanning"),
    ("huge_no_top", 3, 8, 12, "plain"),
    ("hard_above_top", 1, 10, 30, "plain"),
    ("hard_above_top", 2, 12, 40, "plain"),
    ("units", 1, 10, 20, "plain"),
    ("duplicates", 1, 10, 30, "plain"),
    ("duplicates", 5, 12, 40, "packed"),
    ("tautologies", 1, 10, 30, "plain"),
    ("empty_clauses", 1, 8, 20, "plain"),
    ("empty_clauses", 2, 10, 25, "plain"),
    ("unused_vars", 1, 12, 25, "plain"),
    ("mixed", 1, 10, 25, "messy"),
    ("mixed", 2, 14, 35, "plain"),
]

# Hand-written edge cases: (file, family, text). Comments say why each is here.
HANDWRITTEN = [
    ("empty_formula.cnf", "empty", "p cnf 0 0\n"),
    ("empty_formula_with_top.wcnf", "empty", "c no variables, no clauses, a top\np wcnf 0 0 5\n"),
    ("hard_empty_clause.wcnf", "empty_clauses",
     "c a hard empty clause: no assignment escapes it\n"
     "p wcnf 3 3 10\n10 0\n2 1 0\n3 -1 2 0\n"),
    ("soft_empty_clauses.cnf", "empty_clauses",
     "c two empty clauses cost 1 each under every assignment\n"
     "p cnf 2 4\n0\n1 2 0\n0\n-1 0\n"),
    ("soft_sum_reaches_top.wcnf", "huge_weights",
     "c no hard clause, yet every assignment falsifies two clauses of 2^61\n"
     "c whose sum 2^62 reaches top: UNSATISFIABLE\n"
     "p wcnf 2 4 4611686018427387904\n"
     "2305843009213693952 1 0\n2305843009213693952 -1 0\n"
     "2305843009213693952 2 0\n2305843009213693952 -2 0\n"),
    ("soft_sum_below_top.wcnf", "huge_weights",
     "c the cheapest assignment falsifies one clause of 2^62+1; two would reach top\n"
     "p wcnf 1 2 9223372036854775808\n"
     "4611686018427387905 1 0\n4611686018427387905 -1 0\n"),
    ("no_top_total_2_63.wcnf", "huge_no_top",
     "c no top; the weights add up to exactly 2^63, the most such a file may hold\n"
     "p wcnf 1 2\n4611686018427387904 1 0\n4611686018427387904 -1 0\n"),
    ("near_2_63_with_top.wcnf", "huge_weights",
     "c a hard unit forces a soft clause of nearly 2^63 to be falsified; the\n"
     "c weights, the hard one at the top used, stay just below 2^64\n"
     "p wcnf 2 3 9223372036854775807\n"
     "9223372036854775000 -1 0\n9223372036854775807 1 0\n5 -2 0\n"),
    ("top_zero.wcnf", "weight_zero",
     "c top 0 means no hard clauses: the heavy clauses are soft\n"
     "p wcnf 2 3 0\n100 1 0\n100 -1 0\n3 2 0\n"),
    ("tautology_only.cnf", "tautologies",
     "c tautologies are never falsified\np cnf 3 3\n1 -1 0\n2 3 -2 0\n-3 3 3 0\n"),
    ("unit_conflicts.cnf", "units",
     "c opposite unit clauses, one of each pair must be falsified\n"
     "p cnf 3 7\n1 0\n-1 0\n1 0\n2 0\n-2 0\n-2 0\n3 0\n"),
]


def file_name(family, seed, n, m, layout):
    f = gen.generate(family, seed, n, m)
    ext = "wcnf" if f.weighted or f.top is not None else "cnf"
    return f"{family}_{n}_{m}_s{seed}.{ext}", f


def optimum(checker, path, nvars, timeout, stats):
    """(expected, source) or (None, reason)."""
    inst = refsolvers.read_instance(path)
    ref = refsolvers.Reference(inst)
    supported = ref.known_answer() is None and ref.soft_total < refsolvers.REF_MAX_TOTAL
    if nvars <= BRUTE_LIMIT:
        brute = subprocess.run([checker, "--optimum", path], capture_output=True, text=True, check=True).stdout.strip()
        if supported:
            for name, r in refsolvers.solve_reference(path, timeout).items():
                if r.status == "solved":
                    key = "agree" if r.answer == brute else "DISAGREE"
                    stats[f"{name} {key} with brute"] = stats.get(f"{name} {key} with brute", 0) + 1
                    if r.answer != brute:
                        print(f"  !!! {name} says {r.answer}, exhaustive search {brute}: {path}")
        return brute, "brute"
    res = refsolvers.solve_reference(path, timeout)
    answers = {k: r.answer for k, r in res.items() if r.status == "solved"}
    if len(answers) == 2 and len(set(answers.values())) == 1:
        stats["clasp+z3 agree"] = stats.get("clasp+z3 agree", 0) + 1
        return answers["clasp"], "clasp+z3"
    stats["clasp+z3 not both"] = stats.get("clasp+z3 not both", 0) + 1
    return None, "; ".join(f"{k}: {r.answer if r.status == 'solved' else r.status}" for k, r in res.items())


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--checker", default=os.path.join(REPO, "build", "tolvamex-check"))
    ap.add_argument("--timeout", type=float, default=60.0, help="seconds for each reference solver")
    ap.add_argument("--out", default=os.path.join(REPO, "tests", "regression"))
    args = ap.parse_args(argv)
    if not os.access(args.checker, os.X_OK):
        print(f"make_regression: no checker at {args.checker} (build it or pass --checker)", file=sys.stderr)
        return 2

    inst_dir = os.path.join(args.out, "instances")
    manifest = os.path.join(args.out, "manifest.csv")
    os.makedirs(inst_dir, exist_ok=True)

    entries = []
    for name, family, text in HANDWRITTEN:
        entries.append((name, family, text))
    for family, seed, n, m, layout in GENERATED:
        name, f = file_name(family, seed, n, m, layout)
        desc = f"{family} seed={seed} vars={n} param={m} layout={layout}"
        entries.append((name, family, gen.render(f, layout, seed, "generated by scripts/make_regression.py: " + desc)))

    # Instances added by hand (shrunk fuzzing failures, say) keep their
    # manifest lines; everything this script writes is written afresh.
    ours = {name for name, _, _ in entries}
    kept = []
    if os.path.exists(manifest):
        with open(manifest, newline="") as fh:
            for row in csv.DictReader(fh):
                if row["file"] not in ours and os.path.exists(os.path.join(inst_dir, row["file"])):
                    kept.append((row["file"], row["family"], row["expected"], row["source"]))
    keep_files = {k[0] for k in kept}
    for old in os.listdir(inst_dir):
        if old not in keep_files:
            os.unlink(os.path.join(inst_dir, old))

    rows, stats, left_out = [], {}, []
    for name, family, text in entries:
        path = os.path.join(inst_dir, name)
        with open(path, "w") as fh:
            fh.write(text)
        nvars = refsolvers.read_instance(path).nvars
        expected, source = optimum(args.checker, path, nvars, args.timeout, stats)
        if expected is None:
            print(f"  left out {name}: references do not agree ({source})")
            left_out.append(name)
            os.unlink(path)
            continue
        print(f"{name}: {expected} ({source})", flush=True)
        rows.append((name, family, expected, source))

    rows += kept
    with open(manifest, "w", newline="") as fh:
        w = csv.writer(fh, lineterminator="\n")
        w.writerow(["file", "family", "expected", "source"])
        w.writerows(rows)
    print(f"\n{len(rows)} instances in {manifest} ({len(kept)} added by hand, kept); "
          f"left out: {left_out or 'none'}")
    for k, v in sorted(stats.items()):
        print(f"  {k}: {v}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
