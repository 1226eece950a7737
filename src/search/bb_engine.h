#pragma once
// The branch and bound as the run above it sees it (the program's driver/
// and the library's api/): the search's state, built from a clause list and
// kept behind this face, and what the run asks of it. The run never
// reaches into that state: it hands the starting bound in as a value, a
// cube as literals of the file, and takes the statistics out.

#include <memory>
#include <string>
#include <vector>

#include "formula/clause_list.h"
#include "formula/companions.h"
#include "formula/log.h"
#include "formula/weights.h"
#include "search/search_scope.h"
#include "search/workers.h"

class CNF_Formula;
class Tracer;

class BbEngine {
 public:
  // The search's state from the clauses as read, taken over; name names the
  // input in messages, log gets the comment lines about it. May throw
  // std::bad_alloc.
  BbEngine(ClauseList&& list, const char* name, Log log);
  ~BbEngine();
  BbEngine(const BbEngine&) = delete;
  BbEngine& operator=(const BbEngine&) = delete;

  // LOAD_OK, or why the formula cannot be searched (loadError() says it).
  LoadStatus loadStatus() const;
  const std::string& loadError() const;
  int maxVar() const;      // the variable count of the file
  int namedVars() const;   // the largest variable a clause names
  bool format2022() const;
  // Where its comment lines go.
  const Log& log() const;
  size_t literals() const;  // of every clause as read

  // The run it reports to: the incumbent it offers its assignments to, the
  // stop it polls, the progress it tells (may be null).
  void attach(Incumbent* incumbent, const StopFlag* stop, Progress* progress);
  // The search's literal of the file's literal l (whose variable is at most
  // maxVar()); 0 when its variable occurs in no clause.
  int searchLiteral(int l) const;
  // The file's literal of a search literal.
  int fileLiteral(int l) const;
  // The local search at complete assignments keeps these search literals;
  // its tables are built (a pass over every clause).
  void keepInLocalSearch(const std::vector<int>& cube);
  void prepareLocalSearch();

  // The starting bound: the best cost so far, lowered to cost; or the cost
  // and assignment of a solution (values by the file's variable).
  Weight bestCost() const;
  void lowerBestCost(Weight cost);
  void startFrom(Weight cost, const std::vector<signed char>& fileValues);
  // The initial bound of the local-search program (search/initial_bound.h).
  void initialBound(const char* path, const char* given, const char* argv0, const StopFlag* stop,
                    bool copyInput);

  // The search in this thread, under scope (null: the whole tree); true
  // when it ran to its end. With a tracer, its variables, path, models and
  // verdict go there (engine/tracer.h); the starting bound handed in
  // before (startFrom, lowerBestCost, initialBound) is the caller's to
  // justify.
  bool search(SearchScope* scope, Tracer* tracer = nullptr);
  // The lower bound's generalized unit propagation: its calls, and those
  // that closed the gap.
  long long propagations() const;
  long long propagationSuccesses() const;

  // The clauses as read (file numbering) and the hard weight, for the
  // engines beside the search.
  std::shared_ptr<const ClauseList> clauses() const;
  Weight hardWeight() const;

  // The workers of a search on several threads: the first is this state.
  SearchWorkers workers(int count);
  // Copies of this state for count - 1 more workers. May throw std::bad_alloc.
  std::unique_ptr<WorkerCopies> copies(int count) const;

 private:
  std::unique_ptr<CNF_Formula> f;
};
