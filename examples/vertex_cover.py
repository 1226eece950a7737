#!/usr/bin/python3
"""A minimum-weight vertex cover, modelled in Python and solved by TOLVAMEX.

Every edge needs one of its ends in the cover (a hard clause); a vertex in
the cover costs its weight (a soft literal). Then the cheapest cover that
leaves out vertex "c", by an assumption.

Run from a build:  PYTHONPATH=build/python /usr/bin/python3 examples/vertex_cover.py
"""
import tolvamex

weights = {"a": 3, "b": 2, "c": 4, "d": 1, "e": 5, "f": 2}
edges = [("a", "b"), ("a", "c"), ("b", "c"), ("b", "d"), ("c", "e"),
         ("d", "e"), ("d", "f"), ("e", "f")]

var = {name: i + 1 for i, name in enumerate(weights)}
solver = tolvamex.Solver(engine="portfolio", threads=2)
for u, v in edges:
    solver.add_clause([var[u], var[v]])
for name, w in weights.items():
    solver.add_soft_lit(var[name], w)


def cover():
    chosen = {abs(l) for l in solver.model if l > 0}
    return sorted(name for name, x in var.items() if x in chosen)


status = solver.solve()
print(f"{status.name}: cover {' '.join(cover())}, weight {solver.cost}")
status = solver.solve(assumptions=[-var["c"]])
print(f"without c, {status.name}: cover {' '.join(cover())}, weight {solver.cost}")
