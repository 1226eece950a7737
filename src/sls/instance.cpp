#include "sls/instance.h"

#include <algorithm>

#include "formula/dimacs.h"
#include "formula/input.h"

SlsCost SlsInstance::costOf(const std::vector<signed char>& values) const {
  SlsCost total = fixedCost;
  for (int c = 0; c < clauseCount(); ++c) {
    bool satisfied = false;
    for (long long j = litStart[(size_t)c]; j < litStart[(size_t)c + 1] && !satisfied; ++j) {
      int l = lits[(size_t)j];
      satisfied = (values[(size_t)(l < 0 ? -l : l)] != 0) == (l > 0);
    }
    if (!satisfied) total += weight[(size_t)c];
  }
  return total;
}

bool parseSlsInstance(const char* data, size_t size, const std::string& name, bool weighted,
                      SlsInstance& out, std::string& error) {
  out = SlsInstance();
  DimacsScanner scan(data, size, name);
  DimacsHeader h;
  if (!scan.readHeader(h)) {
    error = scan.noHeader ? name + ": did not find the parameter line" : scan.error;
    return false;
  }
  out.numVars = h.maxVar;
  out.weighted = weighted;
  out.top = h.top;
  out.inputClauses = h.clauseCount;
  std::vector<int> clause;
  Weight w;
  for (int k = 0; k < h.clauseCount; ++k) {
    if (!scan.readClause(w, clause)) {
      error = scan.error;
      return false;
    }
    if (!weighted) w = 1;
    if (w == 0) continue;  // costs nothing either way
    std::sort(clause.begin(), clause.end());
    clause.erase(std::unique(clause.begin(), clause.end()), clause.end());
    bool tautology = false;
    for (size_t i = 0; i < clause.size() && clause[i] < 0 && !tautology; ++i)
      tautology = std::binary_search(clause.begin() + (long)i, clause.end(), -clause[i]);
    if (tautology) continue;
    if (clause.empty()) {
      out.fixedCost += w;
      continue;
    }
    out.lits.insert(out.lits.end(), clause.begin(), clause.end());
    out.litStart.push_back((long long)out.lits.size());
    out.weight.push_back(w);
    out.hard.push_back(w >= out.top ? 1 : 0);
  }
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

bool readSlsInstance(const char* path, bool weighted, SlsInstance& out, std::string& error) {
  std::vector<char> text;
  std::string why;
  const std::string name = inputName(path);
  if (loadInputText(path, text, why) != INPUT_OK) {
    error = "cannot read " + name + ": " + why;
    return false;
  }
  return parseSlsInstance(text.data(), text.size(), name, weighted, out, error);
}
