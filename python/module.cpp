// The Python module's native part, tolvamex._tolvamex: tolvamex::Solver
// for Python. A solve releases the GIL while the engines run; the thread
// that called it takes the GIL back every few milliseconds to let Python
// handle its signals, so that Ctrl-C stops the engines cleanly and then
// raises KeyboardInterrupt. Callbacks into Python run in that thread too.

#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>

#include "tolvamex/solver.hpp"

namespace py = pybind11;

namespace {

struct PySolver {
  tolvamex::Solver solver;
  double timeLimit = 0;

  PySolver(const std::string& engine, int threads, std::optional<double> limit) {
    solver.setEngine(tolvamex::engineNamed(engine));
    solver.setThreads(threads);
    if (limit) timeLimit = *limit;
  }

  int solve(const std::vector<int32_t>& assumptions, std::optional<double> limit, py::object onImprove,
            py::object terminate) {
    bool signalled = false;
    solver.setTimeLimit(limit ? *limit : timeLimit);
    solver.setTerminate([&signalled, &terminate] {
      py::gil_scoped_acquire gil;
      if (PyErr_CheckSignals() != 0) {
        signalled = true;  // the error stays set until the engines are stopped
        return true;
      }
      return !terminate.is_none() && py::bool_(terminate());
    });
    if (!onImprove.is_none())
      solver.onImprove([&onImprove](uint64_t cost, const std::vector<int32_t>& model) {
        py::gil_scoped_acquire gil;
        onImprove(cost, model);
      });
    struct Reset {
      tolvamex::Solver& s;
      ~Reset() {
        s.setTerminate(nullptr);
        s.onImprove(nullptr);
      }
    } reset{solver};
    tolvamex::Status status;
    {
      py::gil_scoped_release released;
      status = solver.solve(assumptions);
    }
    if (signalled) throw py::error_already_set();
    return (int)status;
  }
};

}  // namespace

PYBIND11_MODULE(_tolvamex, m) {
  m.doc() = "TOLVAMEX, exact weighted partial MaxSAT (native part)";
  py::register_exception<tolvamex::Error>(m, "Error", PyExc_RuntimeError);
  m.def("signature", [] { return std::string(tolvamex::signature()); });

  py::class_<PySolver>(m, "Solver")
      .def(py::init<const std::string&, int, std::optional<double>>(), py::arg("engine") = "portfolio",
           py::arg("threads") = 1, py::arg("time_limit") = py::none())
      .def("add_clause",
           [](PySolver& s, const std::vector<int32_t>& lits, std::optional<uint64_t> weight) {
             if (weight)
               s.solver.addClause(lits, *weight);
             else
               s.solver.addClause(lits);
           },
           py::arg("lits"), py::arg("weight") = py::none())
      .def("add_soft_lit", [](PySolver& s, int32_t lit, uint64_t weight) { s.solver.setSoftLit(lit, weight); },
           py::arg("lit"), py::arg("weight"))
      .def("read", [](PySolver& s, const std::string& path) { s.solver.read(path); }, py::arg("path"))
      .def("_solve", &PySolver::solve, py::arg("assumptions"), py::arg("time_limit"), py::arg("on_improve"),
           py::arg("terminate") = py::none())
      .def("interrupt", [](PySolver& s) { s.solver.interrupt(); })
      .def_property_readonly("_status", [](PySolver& s) { return (int)s.solver.status(); })
      .def_property_readonly("cost",
                             [](PySolver& s) -> py::object {
                               if (!s.solver.hasSolution()) return py::none();
                               return py::int_(s.solver.cost());
                             })
      .def_property_readonly("lower_bound", [](PySolver& s) { return s.solver.lowerBound(); })
      .def_property_readonly("model",
                             [](PySolver& s) -> py::object {
                               if (!s.solver.hasSolution()) return py::none();
                               return py::cast(s.solver.model());
                             })
      .def("value",
           [](PySolver& s, int32_t lit) -> py::object {
             if (!s.solver.hasSolution()) return py::none();
             return py::bool_(s.solver.value(lit));
           },
           py::arg("lit"))
      .def_property_readonly("statistics",
                             [](PySolver& s) {
                               const tolvamex::SolveStatistics& st = s.solver.statistics();
                               py::dict d;
                               d["core_kept"] = st.coreKept;
                               d["core_builds"] = st.coreBuilds;
                               d["cores_kept"] = st.coresKept;
                               d["cores"] = st.cores;
                               d["hardened"] = st.hardened;
                               d["sat_calls"] = st.satCalls;
                               return d;
                             })
      .def_property_readonly("nvars", [](PySolver& s) { return s.solver.variableCount(); })
      .def_property_readonly("nhard", [](PySolver& s) { return s.solver.hardClauseCount(); })
      .def_property_readonly("nsoft", [](PySolver& s) { return s.solver.softCount(); });
}
