#pragma once
// A dynamic clause-weighting local search for weighted partial MaxSAT.
//
// Every clause carries a search weight besides its cost weight. A variable's
// score is the search weight it would satisfy by flipping minus the search
// weight it would falsify. While some variable has a positive score the
// search flips the best of a few sampled ones; at a local minimum it raises
// the search weights of the falsified clauses (hard ones by a fixed step
// without limit, soft ones in proportion to their cost weight up to a bound,
// so that a heavy soft clause never outweighs the hard ones for long) and
// flips the best variable of a falsified clause, a hard one first. Now and
// then it lowers the weights of satisfied clauses instead, so old weight
// does not pin the search down. Scores are kept incrementally: a flip costs
// the occurrences of the flipped variable and of the clauses it changes.

#include <cstdint>
#include <functional>
#include <vector>

#include "sls/instance.h"

// xoshiro256** seeded through splitmix64: small, fast and the same on every
// platform, so a seed always gives the same runs.
class SlsRandom {
 public:
  explicit SlsRandom(uint64_t seed);
  uint64_t next();
  // Uniform in [0, bound), bound >= 1.
  uint64_t below(uint64_t bound) { return (uint64_t)(((unsigned __int128)next() * bound) >> 64); }
  // True with probability perMillion / 1e6.
  bool chance(uint32_t perMillion) { return below(1000000) < perMillion; }
  // The state after count more draws, without making them: a long stretch
  // is jumped over in about a thousand operations per set bit of count.
  void discard(uint64_t count);
  // The jump itself, whatever the count. For the tests.
  void jump(uint64_t count);

 private:
  // The state update without the output: linear over the 256 bits.
  static void advance(uint64_t* s);
  uint64_t s[4];
};

struct SlsParams {
  int samples = 15;              // variables drawn per step among the improving ones
  uint32_t smoothPerMillion = 10000;  // chance of lowering instead of raising weights
  long long hardStep = 3;        // raise of a falsified hard clause's search weight
  long long softBound = 10;     // a soft clause's search weight stays below bound * its unit
  long long softUnits = 10;      // mean unit of a soft clause in a weighted formula
};

struct SlsRunResult {
  SlsCost cost = 0;                    // cost of the best assignment of the run
  std::vector<signed char> best;       // that assignment, 1..numVars (1 true, 0 false)
  long long bestStep = 0;              // flips made when it was reached
  long long steps = 0;                 // flips made in all
};

class SlsSearch {
 public:
  SlsSearch(const SlsInstance& instance, const SlsParams& params = SlsParams());

  // One run from a random assignment, at most cutoff flips; stops early when
  // every clause is satisfied. The random assignment takes one draw per
  // variable of the file, in the file's order, used or not: the variables
  // the clauses name get the values they would get if every variable had a
  // place.
  // With stop, asked every 1024 flips, the run also ends when it says so.
  SlsRunResult run(SlsRandom& rng, long long cutoff, const std::function<bool()>& stop = nullptr);

  // Recomputes the incremental state from scratch and compares; true when
  // all agree. For the tests.
  bool consistent() const;
  // The current assignment and its cost (valid after or during a run).
  const std::vector<signed char>& values() const { return val; }
  SlsCost currentCost() const { return cost; }

 private:
  void start(SlsRandom& rng);
  void flip(int v);
  void raiseWeights();
  void smoothWeights();
  int pickImproving(SlsRandom& rng) const;
  int pickFromClause(int c) const;
  bool better(int a, int b) const {
    return score[(size_t)a] > score[(size_t)b] ||
           (score[(size_t)a] == score[(size_t)b] && lastFlip[(size_t)a] < lastFlip[(size_t)b]);
  }
  void touch(int v) {
    int& at = goodIndex[(size_t)v];
    if (score[(size_t)v] > 0) {
      if (at < 0) {
        at = (int)goodVars.size();
        goodVars.push_back(v);
      }
    } else if (at >= 0) {
      int last = goodVars.back();
      goodVars[(size_t)at] = last;
      goodIndex[(size_t)last] = at;
      goodVars.pop_back();
      at = -1;
    }
  }
  // Adds delta to the score of every variable of clause c but v (v = 0:
  // of every one).
  void addToOthers(int c, int v, long long delta);
  // Counts the true literals of clause c and xors their variables.
  void truthOf(int c, int& count, int& x) const;
  void markFalsified(int c);
  void markSatisfied(int c);

  const SlsInstance& in;
  SlsParams params;
  int n;  // variables
  int m;  // clauses
  std::vector<long long> initial;   // per clause: starting (and least) search weight
  std::vector<long long> unit;      // per clause: step of its search weight
  std::vector<long long> cap;       // per clause: bound of its search weight
  // Per clause.
  std::vector<long long> weightNow; // search weight
  std::vector<int> trueCount;       // true literals
  std::vector<int> trueXor;         // xor of the variables of its true literals:
                                    // the one true variable when trueCount is 1
  std::vector<int> falseIndex;      // position in falseHard/falseSoft, -1 if satisfied
  std::vector<int> falseHard, falseSoft;
  // Per variable.
  std::vector<signed char> val;
  std::vector<long long> score;
  std::vector<long long> lastFlip;
  std::vector<int> goodIndex;       // position in goodVars, -1 if absent
  std::vector<int> goodVars;        // variables of positive score
  SlsCost cost = 0;
  long long stepCount = 0;
};
