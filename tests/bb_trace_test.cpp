// The branch and bound's trace: its path, refusals, cuts and models, on
// small random formulas of every family. A checker that shares no code with
// the search replays the tree from the events alone and, by exhaustive
// search over the file's variables, checks each claim the search rests on:
//  - a cut: no assignment that extends the path costs less than the upper
//    bound of the time (the cheapest model traced so far, or top);
//  - a refused literal: the same for the path with that literal;
//  - a forced literal: the same for the path with its complement; a
//    dominated one: its complement's side is no better than its own side
//    or than the bound;
//  - every model satisfies the hard clauses and costs what it says.
// The replay also checks that the claims cover the tree: a node is left
// only once it is cut or each of its values is searched or refused. Then
// the optimum is the last model's cost, which must be exhaustive search's.
// A trace with one event left out is rejected.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/tracer.h"
#include "formula/dimacs.h"
#include "formula/input.h"
#include "helpers.h"
#include "run/incumbent.h"
#include "search/bb_engine.h"

using namespace testing_support;

namespace {

typedef unsigned __int128 Sum;

#ifdef NDEBUG
const int SCALE = 4;
#else
const int SCALE = 1;
#endif

enum Kind { SET, UNSET, REFUSED, CUT, MODEL, VARIABLE, CONCLUDED, KINDS };
const char* const KIND_NAMES[KINDS] = {"bbSet", "bbUnset", "bbRefused", "bbCut",
                                       "model", "inputVariable", "concluded"};

struct Event {
  Kind kind = KINDS;
  int lit = 0, var = 0;
  BbWhy why = BB_DECISION;
  BbCut cut = BB_CUT_COST;
  Sum bound = 0;
  Verdict verdict = VERDICT_STOPPED;
  std::vector<signed char> values;
};

class Recorder : public Tracer {
 public:
  std::vector<Event> events;
  void inputVariable(int var, int fileVar) override {
    Event& e = add(VARIABLE);
    e.var = var;
    e.lit = fileVar;
  }
  void model(TraceSum cost, TraceSpan<signed char> values) override {
    Event& e = add(MODEL);
    e.bound = cost;
    e.values.assign(values.begin(), values.end());
  }
  void concluded(Verdict verdict, TraceSum bound) override {
    Event& e = add(CONCLUDED);
    e.verdict = verdict;
    e.bound = bound;
  }
  void bbSet(int lit, BbWhy why) override {
    Event& e = add(SET);
    e.lit = lit;
    e.why = why;
  }
  void bbUnset() override { add(UNSET); }
  void bbRefused(int lit, TraceSum bound) override {
    Event& e = add(REFUSED);
    e.lit = lit;
    e.bound = bound;
  }
  void bbCut(TraceSum bound, BbCut why) override {
    Event& e = add(CUT);
    e.bound = bound;
    e.cut = why;
  }

 private:
  Event& add(Kind k) {
    events.emplace_back();
    events.back().kind = k;
    return events.back();
  }
};

// Every assignment of the file's variables (bit v - 1: variable v true):
// whether the hard clauses hold, and the weight of the false soft ones.
struct Enumerated {
  int n = 0;
  Sum top = 0;
  std::vector<Sum> cost;  // top or more: a hard clause is false
  bool feasible = false;
  Sum optimum = 0;
};

Enumerated enumerate(const TestFormula& f) {
  Enumerated e;
  e.n = f.nvars;
  const Sum h = f.hardFrom();
  e.top = h > (Sum)~0ULL ? (Sum)~0ULL : h;
  e.cost.assign((size_t)1 << e.n, 0);
  for (size_t m = 0; m < e.cost.size(); ++m) {
    std::vector<bool> values((size_t)e.n + 1);
    for (int v = 1; v <= e.n; ++v) values[(size_t)v] = (m >> (v - 1)) & 1;
    const Sum c = costOf(f, values);
    e.cost[m] = c >= e.top ? e.top : c;
    if (c < e.top && (!e.feasible || c < e.optimum)) {
      e.feasible = true;
      e.optimum = c;
    }
  }
  return e;
}

// The replay of a trace; check() gives the first fault, empty when none.
class Replay {
 public:
  explicit Replay(const Enumerated& all) : all(all), ub(all.top), closed(1, 0) {}

  std::string check(const std::vector<Event>& events) {
    for (size_t i = 0; i < events.size(); ++i) {
      const std::string fault = step(events[i]);
      if (!fault.empty()) return "event " + std::to_string(i) + " (" + KIND_NAMES[events[i].kind] + "): " + fault;
    }
    return concluded ? "" : "no verdict";
  }

 private:
  struct Frame {
    int lit;
    BbWhy why;
  };

  // The cheapest assignment that makes the path and extra true (top: none
  // below top).
  Sum cheapest(int extra = 0) const {
    Sum best = all.top;
    for (size_t m = 0; m < all.cost.size(); ++m) {
      bool fits = extra == 0 || holds(extra, m);
      for (size_t i = 0; fits && i < path.size(); ++i) fits = holds(path[i].lit, m);
      if (fits && all.cost[m] < best) best = all.cost[m];
    }
    return best;
  }
  bool holds(int lit, size_t m) const {
    const auto found = fileVar.find(std::abs(lit));
    if (found == fileVar.end()) return false;
    const bool v = (m >> (found->second - 1)) & 1;
    return lit > 0 ? v : !v;
  }
  std::string bounded(Sum bound) const {
    return bound == ub ? "" : "bound " + u128ToString(bound) + ", the upper bound is " + u128ToString(ub);
  }

  std::string step(const Event& e) {
    if (concluded) return "after the verdict";
    if (e.kind == VARIABLE) {
      if (e.lit < 1 || e.lit > all.n) return "no such variable of the file";
      fileVar[e.var] = e.lit;
      return "";
    }
    if (e.kind == MODEL) {
      size_t m = 0;
      for (int v = 1; v <= all.n; ++v)
        if ((size_t)v < e.values.size() && e.values[(size_t)v] > 0) m |= (size_t)1 << (v - 1);
      if (all.cost[m] >= all.top) return "a hard clause is false";
      if (all.cost[m] != e.bound) return "costs " + u128ToString(all.cost[m]) + ", not " + u128ToString(e.bound);
      if (e.bound > ub) return "no improvement";
      ub = e.bound;
      return "";
    }
    if (e.kind == CONCLUDED) {
      concluded = true;
      if (e.verdict == VERDICT_STOPPED) return "stopped";
      if (!path.empty() || pendingAlt || !closed[0]) return "the tree is not closed";
      if (e.verdict == VERDICT_UNSATISFIABLE) return all.feasible ? "the formula has a model" : "";
      if (e.bound != ub) return "the optimum is not the last model's cost";
      return all.feasible && all.optimum == ub ? "" : "exhaustive search finds another optimum";
    }
    const size_t depth = path.size();
    if (pendingAlt && !(e.kind == SET && e.lit == pendingAlt && e.why == BB_ALTERNATIVE) &&
        !(e.kind == REFUSED && e.lit == pendingAlt))
      return "the other value of a decision was neither searched nor refused";
    if (e.kind == REFUSED) {
      if (!fileVar.count(std::abs(e.lit))) return "not a variable of the search";
      if (const std::string b = bounded(e.bound); !b.empty()) return b;
      if (cheapest(e.lit) < e.bound) return "the literal's side holds a cheaper assignment";
      if (e.lit == pendingAlt) {
        pendingAlt = 0;
        closed[depth] = 1;
      }
      lastRefused = e.lit;
      return "";
    }
    const int refusedBefore = lastRefused;
    lastRefused = 0;
    if (e.kind == CUT) {
      if (const std::string b = bounded(e.bound); !b.empty()) return b;
      if (e.cut == BB_CUT_SCOPE) return "a search of the whole tree was confined";
      if (e.cut == BB_CUT_LEAF && depth != fileVar.size()) return "a leaf above the last level";
      if (cheapest() < e.bound) return "the node holds a cheaper assignment";
      closed[depth] = 1;
      return "";
    }
    if (e.kind == SET) {
      if (!fileVar.count(std::abs(e.lit))) return "not a variable of the search";
      for (const Frame& f : path)
        if (std::abs(f.lit) == std::abs(e.lit)) return "a variable set twice on the path";
      if (e.why == BB_ALTERNATIVE) {
        if (e.lit != pendingAlt) return "an alternative of no decision";
        pendingAlt = 0;
      } else if (closed[depth]) {
        return "a closed node goes on";
      }
      if (e.why == BB_ONLY && refusedBefore != -e.lit) return "the first value was not refused";
      if (e.why == BB_FORCED && cheapest(-e.lit) < ub) return "the complement holds a cheaper assignment";
      if (e.why == BB_DOMINATED && cheapest(-e.lit) < std::min(cheapest(e.lit), ub))
        return "the complement's side is better";
      if (e.why == BB_CUBE) return "a search of the whole tree was confined";
      path.push_back({e.lit, e.why});
      closed.push_back(0);
      return "";
    }
    // UNSET: the node below the path's last literal must be closed.
    if (depth == 0) return "nothing to take back";
    if (!closed[depth]) return "a node left open";
    const Frame f = path.back();
    path.pop_back();
    closed.pop_back();
    if (f.why == BB_DECISION)
      pendingAlt = -f.lit;
    else
      closed[depth - 1] = 1;
    return "";
  }

  const Enumerated& all;
  std::map<int, int> fileVar;  // the search's variable -> the file's
  Sum ub;
  std::vector<Frame> path;
  std::vector<char> closed;  // by depth: the node there is closed
  int pendingAlt = 0;        // the other value of the decision just taken back
  int lastRefused = 0;       // the literal refused by the event before
  bool concluded = false;
};

struct Traced {
  bool complete = false;
  std::vector<Event> events;
  std::vector<Weight> offered;  // costs the incumbent took
};

// The search alone in this thread, from top, reporting to an incumbent
// that prints nothing.
Traced run(const TestFormula& f, bool withTracer) {
  const std::string text = f.text();
  ByteSource source;
  source.openMemory(text.data(), text.size());
  ClauseList list;
  std::string why;
  EXPECT_EQ(readClauseList(source, "<test>", list, why), READ_OK) << why;
  BbEngine bb(std::move(list), "<test>", Log());
  EXPECT_EQ(bb.loadStatus(), LOAD_OK) << bb.loadError();
  Incumbent incumbent(f.nvars, f.nvars, false, nullptr);
  Traced t;
  incumbent.listen([&](Weight c, const signed char*) { t.offered.push_back(c); });
  bb.attach(&incumbent, nullptr, nullptr);
  Recorder recorder;
  SearchScope scope;
  scope.quiet = true;
  t.complete = bb.search(&scope, withTracer ? &recorder : nullptr);
  t.events = std::move(recorder.events);
  return t;
}

std::string describe(const std::vector<Event>& events) {
  std::string out;
  for (size_t i = 0; i < events.size() && i < 200; ++i) {
    const Event& e = events[i];
    out += std::to_string(i) + " " + KIND_NAMES[e.kind];
    if (e.kind == SET) out += " " + std::to_string(e.lit) + " why " + std::to_string((int)e.why);
    if (e.kind == REFUSED) out += " " + std::to_string(e.lit);
    if (e.kind == CUT) out += " why " + std::to_string((int)e.cut);
    if (e.bound) out += " bound " + u128ToString(e.bound);
    out += "\n";
  }
  return out;
}

struct Family {
  const char* name;
  RandomShape shape;
  int count;  // in the sanitizer build; SCALE times more otherwise
};

const std::vector<Family>& families() {
  static const std::vector<Family> all = {
      {"unweighted", {8, 24, 3, false, false, 1}, 60},
      {"weighted", {9, 24, 4, true, false, 9}, 60},
      {"partial", {9, 24, 4, true, true, 9}, 80},
      {"many weights, partial", {8, 24, 3, true, true, 1000}, 60},
      {"max-2-sat", {9, 40, 2, false, false, 1, RandomShape::KSAT}, 50},
      {"weighted max-3-sat", {8, 36, 3, true, false, 9, RandomShape::KSAT}, 50},
      {"max-3-sat, 12 variables", {12, 80, 3, false, false, 1, RandomShape::KSAT}, 12},
      {"max-cut", {8, 18, 2, true, false, 9, RandomShape::MAXCUT}, 50},
      {"huge weights", {7, 18, 3, true, true, 9, RandomShape::HUGE}, 50},
  };
  return all;
}

// Every family: the replayed tree proves the optimum of exhaustive search,
// and the runs went through the kinds of step the tree rests on.
TEST(BbTrace, TheTreeProvesTheOptimum) {
  std::mt19937_64 rng(3501);
  std::map<std::string, long long> seen;
  for (const Family& fam : families()) {
    for (int i = 0; i < fam.count * SCALE; ++i) {
      const TestFormula f = randomFormula(rng, fam.shape);
      const Traced t = run(f, true);
      ASSERT_TRUE(t.complete);
      ASSERT_EQ(Replay(enumerate(f)).check(t.events), "")
          << fam.name << " #" << i << "\n" << f.text() << describe(t.events);
      for (const Event& e : t.events) {
        ++seen[KIND_NAMES[e.kind]];
        if (e.kind == SET) ++seen["set " + std::to_string((int)e.why)];
        if (e.kind == CUT) ++seen["cut " + std::to_string((int)e.cut)];
      }
    }
  }
  // A decision's first value refused, and a node left for its cost alone,
  // need nodes the lower bound is not tested at (many free variables): not
  // on formulas this small.
  for (const char* k : {"bbRefused", "model", "set 0", "set 1", "set 3", "set 4", "cut 1", "cut 2"})
    EXPECT_GT(seen[k], 10) << k;
}

// A tracer changes nothing of the search: the same models in the same order.
TEST(BbTrace, TracingLeavesTheSearchAsItWas) {
  std::mt19937_64 rng(3502);
  for (const Family& fam : families())
    for (int i = 0; i < 5 * SCALE; ++i) {
      const TestFormula f = randomFormula(rng, fam.shape);
      const Traced with = run(f, true), without = run(f, false);
      EXPECT_TRUE(without.events.empty());
      EXPECT_EQ(with.offered, without.offered) << fam.name << "\n" << f.text();
    }
}

// The checker is the test: with any one event of the path, a refusal, a cut
// or the last model left out, the trace no longer proves the optimum.
TEST(BbTrace, ATraceWithAnEventLeftOutIsRejected) {
  std::mt19937_64 rng(3503);
  std::vector<long long> dropped(KINDS, 0);
  for (const Family& fam : families())
    for (int i = 0; i < SCALE; ++i) {
      const TestFormula f = randomFormula(rng, fam.shape);
      const Enumerated all = enumerate(f);
      const Traced t = run(f, true);
      ASSERT_EQ(Replay(all).check(t.events), "");
      size_t lastModel = t.events.size();
      for (size_t k = 0; k < t.events.size(); ++k)
        if (t.events[k].kind == MODEL) lastModel = k;
      for (size_t k = 0; k < t.events.size(); ++k) {
        const Kind kind = t.events[k].kind;
        // A refusal inside a node already cut, or a variable the path never
        // names, may go unmissed.
        if (kind == VARIABLE || (kind == MODEL && k != lastModel)) continue;
        if (kind == REFUSED && !(k + 1 < t.events.size() && t.events[k + 1].kind == SET &&
                                 t.events[k + 1].why == BB_ONLY) &&
            !(k > 0 && t.events[k - 1].kind == UNSET))
          continue;
        std::vector<Event> less = t.events;
        less.erase(less.begin() + (long)k);
        ASSERT_NE(Replay(all).check(less), "")
            << fam.name << ": event " << k << " (" << KIND_NAMES[kind] << ") left out and not missed\n"
            << f.text() << describe(t.events);
        ++dropped[kind];
      }
    }
  for (Kind k : {SET, UNSET, REFUSED, CUT, MODEL, CONCLUDED}) EXPECT_GT(dropped[k], 0) << KIND_NAMES[k];
}

}  // namespace
