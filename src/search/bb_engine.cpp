/*
 * Wraps one CNF_Formula, and most calls just forward to it or read its fields. Callers speak in
 * the file's variable numbers and the formula in its own, with toOriginal and internalOf
 * translating. A starting bound goes into bestCost, which fast_backtrack has to beat, so it must
 * be set before the search.
 */
#include "search/bb_engine.h"

#include "engine/tracer.h"
#include "formula/cnf_formula.h"
#include "search/backtrack.h"
#include "search/initial_bound.h"
#include "search/local_search.h"

BbEngine::BbEngine(ClauseList&& list, const char* name, Log log)
    : f(std::make_unique<CNF_Formula>(std::move(list), name, log)) {}

// Defined here because deleting through the unique_ptr needs the complete CNF_Formula, which the
// header only declares.
BbEngine::~BbEngine() = default;

LoadStatus BbEngine::loadStatus() const { return f->input.loadStatus; }
const std::string& BbEngine::loadError() const { return f->input.inputError; }
int BbEngine::maxVar() const { return f->maxVar; }
int BbEngine::namedVars() const { return f->input.namedVars; }
const Log& BbEngine::log() const { return f->run.log; }
bool BbEngine::format2022() const { return f->input.format2022; }
size_t BbEngine::literals() const { return literalsOf(*f); }

void BbEngine::attach(Incumbent* incumbent, const StopFlag* stop, Progress* progress) {
  f->run.incumbent = incumbent;
  f->run.stop = stop;
  f->run.progress = progress;
}

// The sign is put back after the lookup: if file variable 7 is internal 3, -7 gives -3.
int BbEngine::searchLiteral(int l) const {
  const int i = f->internalOf(l < 0 ? -l : l);
  return i <= 0 ? 0 : l < 0 ? -i : i;
}

int BbEngine::fileLiteral(int l) const {
  const int v = f->toOriginal[l < 0 ? -l : l];
  return l < 0 ? -v : v;
}

void BbEngine::keepInLocalSearch(const std::vector<int>& cube) { f->keepInLocalSearch(cube); }
void BbEngine::prepareLocalSearch() { tolvamex_detail::buildLocalSearch(*f); }

Weight BbEngine::bestCost() const { return f->bestCost; }
// Leaves bestValue alone, so the bound may have no matching assignment.
void BbEngine::lowerBestCost(Weight cost) {
  if (cost < f->bestCost) f->bestCost = cost;
}

// Overwrites the bound even when cost is higher; a value of 0 counts as false.
void BbEngine::startFrom(Weight cost, const std::vector<signed char>& fileValues) {
  f->bestCost = cost;
  for (int i = 1; i <= f->numVars; ++i) f->bestValue[i] = fileValues[(size_t)f->toOriginal[i]] > 0 ? 1 : -1;
}

void BbEngine::initialBound(const char* path, const char* given, const char* argv0,
                            const StopFlag* stop, bool copyInput) {
  initialUpperBound(*f, path, given, argv0, stop, copyInput);
}

bool BbEngine::search(SearchScope* scope, Tracer* tracer) {
  if (!tracer) return fast_backtrack(*f, scope);
  for (int i = 1; i <= f->numVars; ++i) tracer->inputVariable(i, f->toOriginal[i]);
  // Cleared again after the search, or a later call without a tracer would still report to this
  // one.
  f->run.tracer = tracer;
  const bool complete = fast_backtrack(*f, scope);
  f->run.tracer = nullptr;
  // Tested first because a stopped search proves nothing, whatever bestCost holds.
  if (!complete)
    tracer->concluded(VERDICT_STOPPED, 0);
  else if (f->bestCost < f->top)
    tracer->concluded(VERDICT_OPTIMUM, f->bestCost);
  else
    tracer->concluded(VERDICT_UNSATISFIABLE, f->top);
  return complete;
}

long long BbEngine::propagations() const { return f->gupTotal; }
long long BbEngine::propagationSuccesses() const { return f->gupSuccess; }

std::shared_ptr<const ClauseList> BbEngine::clauses() const { return sharedClausesOf(*f); }
Weight BbEngine::hardWeight() const { return hardWeightOf(*f); }

SearchWorkers BbEngine::workers(int count) {
  SearchWorkers w;
  // Borrowed, so the engine must outlive the returned workers.
  w.first = f.get();
  w.count = count;
  return w;
}

std::unique_ptr<WorkerCopies> BbEngine::copies(int count) const {
  return std::make_unique<WorkerCopies>(*f, count);
}
