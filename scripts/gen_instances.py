#!/usr/bin/env python3
"""Random MaxSAT instances in classic DIMACS cnf/wcnf, deterministic for a seed.

usage:
  gen_instances.py FAMILY [--vars N] [--clauses M] [--seed S] [--layout L] [-o FILE]
  gen_instances.py --random [--max-vars N] [--seed S] [-o FILE]
  gen_instances.py --list

FAMILY is one of the random families (max2sat, max3sat, wmax2sat, wmax3sat,
pmax2sat, pmax3sat, maxcut, wpmaxcut) or an edge shape (empty, only_hard,
unsat_hard, weight_zero, huge_weights, huge_no_top, hard_above_top, units,
duplicates, tautologies, empty_clauses, unused_vars, mixed). --layout changes only
how the clauses are written: plain, comments (comment lines between clauses),
spanning (clauses broken across lines), packed (several clauses on a line) or
messy (all of these, with stray blanks and tabs). --random picks a family,
its sizes and a layout from the seed, as the fuzzer does.

The module is also imported by fuzz.py and make_regression.py: generate(),
random_formula() and render() are the entry points.
"""
import argparse
import random
import sys

# Files without a top (or with top 0) treat every clause as soft; the solver
# then uses this as top, so it is what "hard" means for them.
DEFAULT_TOP = 2**63 + 1
MAX_WEIGHT = 2**64 - 1


class Formula:
    """nvars variables, clauses as (weight, [literals]) exactly as they will be
    written, and top (None: no top written)."""

    def __init__(self, nvars, clauses=None, weighted=False, top=None):
        self.nvars = nvars
        self.clauses = clauses if clauses is not None else []
        self.weighted = weighted
        self.top = top

    def effective_top(self):
        return self.top if self.top else DEFAULT_TOP


# ---------------------------------------------------------------------------
# Building blocks


def random_clause(rng, nvars, k):
    """k distinct variables with random signs (fewer if nvars < k)."""
    vs = rng.sample(range(1, nvars + 1), min(k, nvars))
    return [v if rng.random() < 0.5 else -v for v in vs]


def partial_top(soft_weights):
    # The usual choice: one more than all soft weights together, so that any
    # assignment satisfying the hard clauses costs less than top.
    return 1 + sum(soft_weights)


# ---------------------------------------------------------------------------
# Random families


def gen_maxksat(rng, n, m, k, wmax=None):
    f = Formula(n, weighted=wmax is not None)
    for _ in range(m):
        w = rng.randint(1, wmax) if wmax else 1
        f.clauses.append((w, random_clause(rng, n, k)))
    return f


def gen_partial(rng, n, m, hard_k, soft_k, wmax):
    """Hard random hard_k-clauses (about a third of m) and weighted soft clauses
    of length soft_k (soft_k 1 means a mix of unit and binary clauses)."""
    hard_m = max(1, m // 3) if n else 0
    soft = []
    for _ in range(m - hard_m):
        k = soft_k if soft_k > 1 else rng.choice((1, 2))
        soft.append((rng.randint(1, wmax), random_clause(rng, n, k)))
    top = partial_top(w for w, _ in soft)
    hard = [(top, random_clause(rng, n, hard_k)) for _ in range(hard_m)]
    clauses = hard + soft
    rng.shuffle(clauses)
    return Formula(n, clauses, weighted=True, top=top)


def random_edges(rng, n, p):
    return [(a, b) for a in range(1, n + 1) for b in range(a + 1, n + 1) if rng.random() < p]


def gen_maxcut(rng, n, p):
    # An edge is cut when its ends differ: (x or y) and (not x or not y) are
    # then both true, otherwise exactly one of them is false.
    f = Formula(n)
    for a, b in random_edges(rng, n, p):
        f.clauses.append((1, [a, b]))
        f.clauses.append((1, [-a, -b]))
    return f


def gen_wpmaxcut(rng, n, p, wmax):
    """Weighted Max-Cut where a few edges must be cut (hard) and a few pairs must
    stay on one side (hard x <-> y)."""
    edges = random_edges(rng, n, p)
    soft = []
    for a, b in edges:
        w = rng.randint(1, wmax)
        soft += [(w, [a, b]), (w, [-a, -b])]
    top = partial_top(w for w, _ in soft)
    hard = []
    for a, b in rng.sample(edges, min(len(edges), max(1, len(edges) // 8))):
        if rng.random() < 0.7:
            hard += [(top, [a, b]), (top, [-a, -b])]
        else:
            hard += [(top, [a, -b]), (top, [-a, b])]
    return Formula(n, hard + soft, weighted=True, top=top)


# ---------------------------------------------------------------------------
# Edge shapes: small formulas that exercise what random families rarely do.


def gen_empty(rng, n, m):
    choice = rng.randrange(3)
    if choice == 0:
        return Formula(0)                                # p cnf 0 0
    if choice == 1:
        return Formula(n)                                # variables, no clauses
    return Formula(n, weighted=True, top=rng.randint(1, 10))


def gen_only_hard(rng, n, m):
    """Every clause hard: the answer is 0 or UNSATISFIABLE."""
    top = rng.randint(1, 100)
    k = rng.choice((2, 3))
    return Formula(n, [(top, random_clause(rng, n, k)) for _ in range(m)], weighted=True, top=top)


def gen_unsat_hard(rng, n, m):
    """Random soft clauses over a hard part with no model (x and not x)."""
    f = gen_partial(rng, max(n, 1), m, 2, 1, 10)
    x = rng.randint(1, f.nvars)
    f.clauses += [(f.top, [x]), (f.top, [-x])]
    rng.shuffle(f.clauses)
    return f


def gen_weight_zero(rng, n, m):
    f = gen_maxksat(rng, n, m, rng.choice((1, 2, 3)), wmax=5)
    f.clauses = [(0 if rng.random() < 0.4 else w, c) for w, c in f.clauses]
    if rng.random() < 0.5:
        f.top = partial_top(w for w, _ in f.clauses)
    return f


def gen_huge_weights(rng, n, m):
    """Weights near 2^62 and a top near 2^63: two falsified soft clauses can
    reach top, and any sum must be computed without overflow (hard clauses
    together weigh far beyond 2^64). The solver refuses files whose soft
    weights add up beyond 2^64 - 1, so heavy clauses are turned light until
    the file stays within."""
    top = 2**63 + rng.randint(-1000, 1000)
    clauses = []
    for _ in range(m):
        k = rng.choice((1, 2, 3))
        r = rng.random()
        if r < 0.2:
            w = rng.randint(top, MAX_WEIGHT)             # hard, possibly far above top
        elif r < 0.6:
            w = rng.randint(2**61, 2**62 + 2**61)        # two of these may reach top
        else:
            w = rng.randint(1, 1000)
        clauses.append((w, random_clause(rng, n, k)))

    def soft_total():
        return sum(w for w, _ in clauses if w < top)

    while soft_total() > 2**64 - 1:
        heavy = [i for i, (w, _) in enumerate(clauses) if w >= 2**61]
        i = rng.choice(heavy)
        clauses[i] = (rng.randint(1, 1000), clauses[i][1])
    return Formula(n, clauses, weighted=True, top=top)


def gen_huge_no_top(rng, n, m):
    """No top, weights near 2^62..2^63: usually the total stays within 2^63;
    sometimes it goes beyond, up to 2^64 - 2, the most a file without top may
    weigh in all, or past that (up to 2^64-1 for one clause), which the solver
    must refuse as malformed."""
    clauses = []
    within = rng.random() < 0.7
    budget = 2**63
    for _ in range(m):
        if within:
            w = rng.choice((rng.randint(1, 50), rng.randint(2**60, 2**62)))
            w = min(w, budget)
            budget -= w
        else:
            w = rng.choice((rng.randint(1, 50), rng.randint(2**62, 2**63 + 5), rng.randint(2**63, MAX_WEIGHT)))
        clauses.append((w, random_clause(rng, n, rng.choice((1, 2, 3)))))
    return Formula(n, clauses, weighted=True, top=rng.choice((None, 0)))


def gen_hard_above_top(rng, n, m):
    """Hard clauses whose weight is above top, not equal to it: weight >= top
    is what makes a clause hard."""
    f = gen_partial(rng, n, m, rng.choice((2, 3)), 1, 20)
    f.clauses = [(w + rng.randint(0, 50) if w >= f.top else w, c) for w, c in f.clauses]
    return f


def gen_units(rng, n, m):
    f = gen_maxksat(rng, n, m, 1, wmax=rng.choice((None, 9)))
    for _ in range(m // 3):                               # some opposite pairs
        v = rng.randint(1, n)
        f.clauses.append((rng.randint(1, 9) if f.weighted else 1, [-v]))
        f.clauses.append((rng.randint(1, 9) if f.weighted else 1, [v]))
    return f


def gen_duplicates(rng, n, m):
    """Repeated clauses (each copy costs) and repeated literals in a clause."""
    f = gen_maxksat(rng, n, max(1, m // 2), rng.choice((2, 3)), wmax=rng.choice((None, 7)))
    for w, c in list(f.clauses):
        if rng.random() < 0.5:
            f.clauses.append((w, list(c)))
        if rng.random() < 0.3 and c:
            c.insert(rng.randrange(len(c) + 1), rng.choice(c))
    rng.shuffle(f.clauses)
    return f


def gen_tautologies(rng, n, m):
    f = gen_maxksat(rng, n, m, 2, wmax=rng.choice((None, 7)))
    for i, (w, c) in enumerate(f.clauses):
        if rng.random() < 0.3:
            v = rng.randint(1, n)
            f.clauses[i] = (w, c + [v, -v] if rng.random() < 0.5 else [-v] + c + [v])
    return f


def gen_empty_clauses(rng, n, m):
    """Empty clauses cost their weight under every assignment; a hard one
    makes the instance UNSATISFIABLE."""
    f = gen_maxksat(rng, n, m, 2, wmax=9) if n else Formula(0, weighted=True)
    for _ in range(rng.randint(1, 3)):
        f.clauses.insert(rng.randrange(len(f.clauses) + 1), (rng.randint(0, 9), []))
    if rng.random() < 0.3:
        f.top = partial_top(w for w, _ in f.clauses)
        if rng.random() < 0.5:
            f.clauses.append((f.top, []))
    return f


def gen_unused_vars(rng, n, m):
    """Clauses over the first few variables only; the v line must still name
    every variable up to nvars."""
    used = max(1, n // 3)
    f = gen_maxksat(rng, used, m, 2, wmax=rng.choice((None, 5)))
    f.nvars = n + rng.randint(1, 5)
    # Rename so that the unused variables are spread out, not only at the end.
    perm = rng.sample(range(1, f.nvars + 1), f.nvars)
    f.clauses = [(w, [perm[abs(l) - 1] * (1 if l > 0 else -1) for l in c]) for w, c in f.clauses]
    return f


def gen_mixed(rng, n, m):
    """Several edge shapes in one partial formula: weight 0, tautologies, empty
    clauses, repeated literals and repeated clauses, soft and hard."""
    soft = [(rng.randint(1, 9), random_clause(rng, n, rng.choice((1, 2)))) for _ in range(m)]
    odd = []
    for _ in range(rng.randint(1, 4)):
        v = rng.randint(1, n)
        odd.append(rng.choice([
            (0, random_clause(rng, n, 2)),
            (rng.randint(1, 9), [v, -v]),
            (rng.randint(1, 9), []),
            (rng.randint(1, 9), [v, v]),
        ]))
    if soft:
        odd.append(rng.choice(soft))
    soft += odd
    top = partial_top(w for w, _ in soft)
    hard = [(top, random_clause(rng, n, 2)) for _ in range(rng.randint(0, max(1, m // 4)))]
    if hard and rng.random() < 0.5:
        hard.append(rng.choice(hard))                      # a repeated hard clause
    if rng.random() < 0.3:
        v = rng.randint(1, n)
        hard.append((top, [v, -v]))                       # a hard tautology
    clauses = hard + soft
    rng.shuffle(clauses)
    return Formula(n + rng.randint(0, 2), clauses, weighted=True, top=top)


# family name -> (function(rng, n, m), default n, default m, what it is)
FAMILIES = {
    "max2sat": (lambda r, n, m: gen_maxksat(r, n, m, 2), 20, 100, "random 2-clauses, unweighted"),
    "max3sat": (lambda r, n, m: gen_maxksat(r, n, m, 3), 20, 120, "random 3-clauses, unweighted"),
    "wmax2sat": (lambda r, n, m: gen_maxksat(r, n, m, 2, wmax=100), 20, 100, "random 2-clauses, weights 1..100"),
    "wmax3sat": (lambda r, n, m: gen_maxksat(r, n, m, 3, wmax=100), 20, 120, "random 3-clauses, weights 1..100"),
    "pmax2sat": (lambda r, n, m: gen_partial(r, n, m, 2, 1, 10), 20, 60,
                 "hard random 2-clauses, soft unit/binary clauses, top = 1 + soft sum"),
    "pmax3sat": (lambda r, n, m: gen_partial(r, n, m, 3, 2, 10), 20, 80,
                 "hard random 3-clauses, weighted soft 2-clauses"),
    # For the cut families the clause count is the edge probability in percent.
    "maxcut": (lambda r, n, m: gen_maxcut(r, n, m / 100), 16, 40,
               "each edge of G(n, clauses/100) as (x|y), (-x|-y)"),
    "wpmaxcut": (lambda r, n, m: gen_wpmaxcut(r, n, m / 100, 50), 16, 40,
                 "weighted Max-Cut of G(n, clauses/100), a few edges hard"),
    "empty": (gen_empty, 3, 0, "no clauses (p cnf 0 0, or variables only)"),
    "only_hard": (gen_only_hard, 10, 30, "every clause hard: 0 or UNSATISFIABLE"),
    "unsat_hard": (gen_unsat_hard, 8, 20, "hard part without a model, soft clauses around it"),
    "weight_zero": (gen_weight_zero, 8, 20, "clauses of weight 0 among weighted ones"),
    "huge_weights": (gen_huge_weights, 8, 15, "weights and top near 2^63"),
    "huge_no_top": (gen_huge_no_top, 6, 10, "no top, weights near 2^62..2^63, sometimes over the 2^63 total"),
    "hard_above_top": (gen_hard_above_top, 8, 20, "hard clauses heavier than top"),
    "units": (gen_units, 8, 12, "unit clauses of both signs"),
    "duplicates": (gen_duplicates, 8, 20, "repeated clauses and repeated literals"),
    "tautologies": (gen_tautologies, 8, 20, "clauses holding x and -x"),
    "empty_clauses": (gen_empty_clauses, 6, 15, "empty clauses, soft and hard"),
    "unused_vars": (gen_unused_vars, 9, 20, "variables that occur in no clause"),
    "mixed": (gen_mixed, 8, 20, "several edge shapes in one partial formula"),
}
RANDOM_FAMILIES = ["max2sat", "max3sat", "wmax2sat", "wmax3sat", "pmax2sat", "pmax3sat", "maxcut", "wpmaxcut"]
LAYOUTS = ["plain", "comments", "spanning", "packed", "messy"]


def generate(family, seed, nvars=None, nclauses=None):
    """The formula of a family for a seed; None sizes take the family's defaults."""
    fn, dn, dm, _ = FAMILIES[family]
    rng = random.Random(f"{family}/{seed}/{nvars}/{nclauses}")
    n = dn if nvars is None else nvars
    m = dm if nclauses is None else nclauses
    if family not in ("empty",) and n < 1:
        n = 1
    return fn(rng, n, m)


def random_formula(seed, max_vars=14):
    """A formula of a random family, size and layout, as the fuzzer wants them.
    Returns (formula, layout, description)."""
    rng = random.Random(f"random/{seed}")
    family = rng.choice(RANDOM_FAMILIES * 2 + list(FAMILIES))  # random families twice as often
    n = rng.randint(1, max_vars)
    if family in ("maxcut", "wpmaxcut"):
        m = rng.randint(20, 80)
    else:
        m = rng.randint(0, 8 * n)
    layout = "plain" if rng.random() < 0.6 else rng.choice(LAYOUTS[1:])
    f = generate(family, seed, n, m)
    return f, layout, f"{family} vars={n} param={m} layout={layout} seed={seed}"


# ---------------------------------------------------------------------------
# Writing


def render(f, layout="plain", seed=0, header_comment=None):
    """The file text. Layouts other than plain change only line breaks, blanks
    and comment lines, never the clauses."""
    rng = random.Random(f"layout/{seed}")
    out = []
    if header_comment:
        out += ["c " + line for line in header_comment.splitlines()]
    if layout == "messy":
        out += ["c", "", "c before the p line"]
    fmt = "wcnf" if f.weighted or f.top is not None else "cnf"
    p = f"p {fmt} {f.nvars} {len(f.clauses)}"
    if fmt == "wcnf" and f.top is not None:
        p += f" {f.top}"
    out.append(p)
    tokens_of = []
    for w, c in f.clauses:
        toks = ([str(w)] if fmt == "wcnf" else []) + [str(l) for l in c] + ["0"]
        tokens_of.append(toks)
    if fmt == "cnf":
        assert all(w == 1 for w, _ in f.clauses), "cnf clauses have weight 1"

    pending = []  # tokens of the current output line, for packed layouts
    for toks in tokens_of:
        if layout in ("comments", "messy") and rng.random() < 0.3:
            if pending:
                out.append(" ".join(pending))
                pending = []
            out.append(rng.choice(["c a comment between clauses", "c", "c 1 2 0 is not a clause"]))
        if layout in ("spanning", "messy") and len(toks) > 1 and rng.random() < 0.5:
            cut = rng.randint(1, len(toks) - 1)
            sep = "\n" if layout == "spanning" else rng.choice(["\n", "\n\t", "\n  \n"])
            text = " ".join(toks[:cut]) + sep + " ".join(toks[cut:])
        else:
            text = (rng.choice([" ", "  ", "\t"]) if layout == "messy" else " ").join(toks)
        if layout in ("packed", "messy") and rng.random() < 0.6:
            pending.append(text)
            continue
        if pending:
            out.append(" ".join(pending + [text]))
            pending = []
        else:
            out.append(text)
    if pending:
        out.append(" ".join(pending))
    if layout == "messy":
        out.append("")
    return "\n".join(out) + "\n"


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("family", nargs="?", help="family or edge shape")
    ap.add_argument("--vars", type=int, help="number of variables")
    ap.add_argument("--clauses", type=int, help="number of clauses (edge percentage for cut families)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--layout", choices=LAYOUTS, default="plain")
    ap.add_argument("--random", action="store_true", help="random family, size and layout")
    ap.add_argument("--max-vars", type=int, default=14, help="largest size --random picks")
    ap.add_argument("-o", "--output", help="file to write (default: standard output)")
    ap.add_argument("--list", action="store_true", help="list the families")
    args = ap.parse_args(argv)

    if args.list:
        for name, (_, dn, dm, what) in FAMILIES.items():
            print(f"{name:16} vars={dn:<3} clauses={dm:<4} {what}")
        return 0
    if args.random:
        f, layout, desc = random_formula(args.seed, args.max_vars)
    else:
        if args.family not in FAMILIES:
            ap.error(f"unknown family {args.family!r}; --list shows them")
        f, layout = generate(args.family, args.seed, args.vars, args.clauses), args.layout
        desc = f"{args.family} vars={args.vars} clauses={args.clauses} layout={layout} seed={args.seed}"
    text = render(f, layout, args.seed, "generated by gen_instances.py: " + desc)
    if args.output:
        with open(args.output, "w") as fh:
            fh.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
