#include "sls/instance.h"

#include <algorithm>
#include <new>

#include "formula/clause_facts.h"
#include "formula/dimacs.h"
#include "formula/input.h"
#include "formula/recount.h"

SlsCost SlsInstance::costOf(const std::vector<signed char>& values) const {
  // Hard clauses weigh what they weigh here.
  return fixedCost + falsifiedWeight(
                         (size_t)clauseCount(), litStart.data(), lits.data(), weight.data(),
                         [&](int l) { return (values[(size_t)(l < 0 ? -l : l)] != 0) == (l > 0); },
                         NoClause());
}

namespace {

// Numbers the variables that the clauses name 1..numVars in the order of
// their file numbers and renumbers the literals. The order is kept, so every
// clause stays sorted and every choice of the search falls as it would on
// the file's numbers. A table over the file's numbers when the clauses name
// a fair share of them, a sorted list otherwise.
void numberVariables(SlsInstance& out, const std::vector<int>& unworked) {
  const size_t named = out.lits.size() + unworked.size();
  if ((size_t)out.fileVars <= 2 * named + 64) {
    std::vector<int> number((size_t)out.fileVars + 1, 0);
    for (int l : out.lits) number[(size_t)(l < 0 ? -l : l)] = 1;
    for (int v : unworked) number[(size_t)v] = 1;
    for (int v = 1; v <= out.fileVars; ++v)
      if (number[(size_t)v]) {
        out.fileVar.push_back(v);
        number[(size_t)v] = (int)out.fileVar.size() - 1;
      }
    for (int& l : out.lits) l = l < 0 ? -number[(size_t)-l] : number[(size_t)l];
  } else {
    std::vector<int> vars(unworked);
    vars.reserve(named);
    for (int l : out.lits) vars.push_back(l < 0 ? -l : l);
    std::sort(vars.begin(), vars.end());
    vars.erase(std::unique(vars.begin(), vars.end()), vars.end());
    out.fileVar.insert(out.fileVar.end(), vars.begin(), vars.end());
    auto number = [&](int v) {
      return (int)(std::lower_bound(out.fileVar.begin() + 1, out.fileVar.end(), v) -
                   out.fileVar.begin());
    };
    for (int& l : out.lits) l = l < 0 ? -number(-l) : number(l);
  }
  out.numVars = (int)out.fileVar.size() - 1;
}

bool fromClauseList(const ClauseList& list, const std::string& name, bool weighted,
                    SlsInstance& out, std::string& error) {
  out.fileVars = list.varCount;
  out.weighted = weighted;
  out.top = list.top;
  out.inputClauses = list.announced;
  std::vector<int> clause;
  std::vector<int> unworked;  // variables of the clauses left out
  // The file's weight totals, checked as the solver checks them.
  ClauseWeights weights;
  for (int k = 0; k < list.size(); ++k) {
    clause.assign(list.lits.begin() + list.start[(size_t)k],
                  list.lits.begin() + list.start[(size_t)k + 1]);
    const bool tautology = !normalizeClause(clause);
    if (!tautology) weights.add(list.weight[(size_t)k], list.top);
    const Weight w = weighted ? list.weight[(size_t)k] : 1;
    if (w == 0 || tautology) {
      // Costs nothing either way, but its variables are the file's and get
      // a value like any other.
      for (int l : clause) unworked.push_back(l < 0 ? -l : l);
      continue;
    }
    if (clause.empty()) {
      out.fixedCost += w;
      continue;
    }
    out.lits.insert(out.lits.end(), clause.begin(), clause.end());
    out.litStart.push_back((long long)out.lits.size());
    out.weight.push_back(w);
    out.hard.push_back(w >= out.top ? 1 : 0);
  }
  error = weightTotalsError(list, weights.total, weights.soft, name);
  if (!error.empty()) return false;
  numberVariables(out, unworked);
  // Occurrence lists, by counting.
  const size_t n = (size_t)out.numVars;
  out.occStart.assign(n + 2, 0);
  for (int l : out.lits) ++out.occStart[(size_t)(l < 0 ? -l : l) + 1];
  for (size_t v = 1; v < n + 2; ++v) out.occStart[v] += out.occStart[v - 1];
  out.occ.resize(out.lits.size());
  std::vector<long long> fill(out.occStart.begin(), out.occStart.end() - 1);
  for (int c = 0; c < out.clauseCount(); ++c)
    for (long long j = out.litStart[(size_t)c]; j < out.litStart[(size_t)c + 1]; ++j) {
      int l = out.lits[(size_t)j];
      out.occ[(size_t)fill[(size_t)(l < 0 ? -l : l)]++] = ((unsigned)c << 1) | (l < 0 ? 1u : 0u);
    }
  return true;
}

// The reading's message, as the program reports it.
bool readFrom(ByteSource& source, const std::string& name, bool weighted, SlsInstance& out,
              std::string& error) {
  out = SlsInstance();
  ClauseList list;
  const ReadStatus r = readClauseList(source, name, list, error);
  if (r == READ_OK) {
    try {
      return fromClauseList(list, name, weighted, out, error);
    } catch (const std::bad_alloc&) {
      out = SlsInstance();
      error = "out of memory reading " + name;
      return false;
    }
  }
  if (r == READ_CANNOT_OPEN || r == READ_CORRUPT) error = "cannot read " + error;
  return false;
}

}  // namespace

bool slsInstanceOf(const ClauseList& list, bool weighted, SlsInstance& out, std::string& error) {
  out = SlsInstance();
  return fromClauseList(list, "the formula", weighted, out, error);
}

bool parseSlsInstance(const char* data, size_t size, const std::string& name, bool weighted,
                      SlsInstance& out, std::string& error) {
  ByteSource source;
  source.openMemory(data, size);
  return readFrom(source, name, weighted, out, error);
}

bool readSlsInstance(const char* path, bool weighted, SlsInstance& out, std::string& error) {
  ByteSource source;
  const std::string name = inputName(path);
  if (source.open(path) != INPUT_OK) {
    error = "cannot read " + name + ": " + source.why;
    return false;
  }
  return readFrom(source, name, weighted, out, error);
}
