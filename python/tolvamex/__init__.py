"""TOLVAMEX, an exact weighted partial MaxSAT solver.

    import tolvamex
    s = tolvamex.Solver(engine="portfolio", threads=2)
    s.add_clause([1, -2])            # hard
    s.add_clause([3], weight=5)      # soft: falsifying it costs 5
    s.add_soft_lit(4, 2)             # setting 4 true costs 2
    if s.solve(assumptions=[-2], time_limit=10) == tolvamex.OPTIMUM:
        print(s.cost, s.model)       # model: signed literals, as PySAT gives them

Variables are any non-zero 32-bit integers. Clauses and soft literals are
permanent, assumptions hold for one solve. solve() releases the GIL while it
runs; Ctrl-C stops it cleanly and raises KeyboardInterrupt. improving()
yields each better solution as the search finds it.
"""
import enum
import queue
import threading

from ._tolvamex import Error, signature
from ._tolvamex import Solver as _NativeSolver

__all__ = ["Solver", "Status", "Error", "read", "signature",
           "OPTIMUM", "UNSATISFIABLE", "INTERRUPTED_WITH_SOLUTION", "INTERRUPTED"]


class Status(enum.IntEnum):
    """The outcome of a solve, numbered as IPAMIR numbers it."""
    INTERRUPTED = 0                # stopped before any solution
    INTERRUPTED_WITH_SOLUTION = 10  # stopped; cost and model are the best found
    UNSATISFIABLE = 20             # the hard clauses and the assumptions have no model
    OPTIMUM = 30                   # model is optimal


OPTIMUM = Status.OPTIMUM
UNSATISFIABLE = Status.UNSATISFIABLE
INTERRUPTED_WITH_SOLUTION = Status.INTERRUPTED_WITH_SOLUTION
INTERRUPTED = Status.INTERRUPTED


class Solver(_NativeSolver):
    """An exact MaxSAT solver.

    engine: "bb" (branch and bound), "core" (core-guided), "learn" (the
    branch and bound that learns clauses) or "portfolio" (the three at once,
    the default); threads: 1 to 1024 (the portfolio takes at least 3);
    time_limit: seconds per solve, None for none.

    cost and model are None after a solve without a solution; lower_bound
    is the best lower bound the solve proved. statistics: what the last
    solve did with the core-guided engine (engines "core" and "portfolio"),
    which is kept from one solve to the next while only hard clauses are
    added and assumptions change: core_kept (it went on from an earlier
    solve), core_builds, cores_kept (cores it started from), cores,
    hardened, sat_calls.
    """

    def __init__(self, engine="portfolio", threads=1, time_limit=None):
        super().__init__(engine, threads, time_limit)

    @property
    def status(self):
        """The outcome of the last solve (INTERRUPTED before the first)."""
        return Status(self._status)

    def solve(self, assumptions=(), time_limit=None, on_improve=None):
        """Solves under the assumptions (for this call only); returns the
        Status. on_improve(cost, model) is called with each better solution
        found, in this thread."""
        return Status(self._solve(list(assumptions), time_limit, on_improve, None))

    def improving(self, assumptions=(), time_limit=None):
        """Solves as solve() does, yielding (cost, model) for each better
        solution as it is found; afterwards status tells how it ended.
        Leaving the loop early stops the search."""
        found = queue.Queue()
        end = object()
        failure = []
        leave = threading.Event()

        def run():
            try:
                self._solve(list(assumptions), time_limit, lambda c, m: found.put((c, m)),
                            leave.is_set)
            except BaseException as e:  # handed to the caller's thread
                failure.append(e)
            finally:
                found.put(end)

        worker = threading.Thread(target=run, name="tolvamex-solve", daemon=True)
        worker.start()
        try:
            while True:
                try:
                    item = found.get(timeout=0.05)
                except queue.Empty:
                    continue
                if item is end:
                    break
                yield item
        finally:
            leave.set()
            worker.join()
        if failure:
            raise failure[0]


def read(path, engine="portfolio", threads=1, time_limit=None):
    """A Solver holding the clauses of a DIMACS file (cnf, wcnf or the 2022
    format, plain, gzip or xz) in the file's numbering: clauses of weight
    TOP or more hard, the others soft."""
    s = Solver(engine=engine, threads=threads, time_limit=time_limit)
    s.read(path)
    return s
