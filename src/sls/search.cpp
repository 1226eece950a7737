#include "sls/search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace {

uint64_t splitmix64(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

inline uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

SlsRandom::SlsRandom(uint64_t seed) {
  for (uint64_t& w : s) w = splitmix64(seed);
}

uint64_t SlsRandom::next() {
  const uint64_t result = rotl(s[1] * 5, 7) * 9;
  advance(s);
  return result;
}

void SlsRandom::advance(uint64_t* s) {
  const uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = rotl(s[3], 45);
}

namespace {

typedef std::array<uint64_t, 4> State;

// M^(2^k) for the update M, k = 0..63, each as the images of the 256 unit
// states: the image of any state is the xor of the images of its bits.
struct JumpTables {
  std::vector<State> image;  // image[k * 256 + bit]
};

State imageOf(const State* image, const State& x) {
  State y = {0, 0, 0, 0};
  for (int bit = 0; bit < 256; ++bit)
    if ((x[(size_t)bit >> 6] >> (bit & 63)) & 1) {
      const State& c = image[bit];
      for (int w = 0; w < 4; ++w) y[(size_t)w] ^= c[(size_t)w];
    }
  return y;
}

}  // namespace

void SlsRandom::jump(uint64_t count) {
  static std::once_flag built;
  static JumpTables t;
  std::call_once(built, [] {
    t.image.resize(64 * 256);
    for (int bit = 0; bit < 256; ++bit) {
      State x = {0, 0, 0, 0};
      x[(size_t)bit >> 6] = 1ULL << (bit & 63);
      advance(x.data());
      t.image[(size_t)bit] = x;
    }
    for (int k = 1; k < 64; ++k)
      for (int bit = 0; bit < 256; ++bit)
        t.image[(size_t)(k * 256 + bit)] =
            imageOf(&t.image[(size_t)(k - 1) * 256], t.image[(size_t)((k - 1) * 256 + bit)]);
  });
  State x = {s[0], s[1], s[2], s[3]};
  for (int k = 0; k < 64; ++k)
    if ((count >> k) & 1) x = imageOf(&t.image[(size_t)k * 256], x);
  for (int w = 0; w < 4; ++w) s[w] = x[(size_t)w];
}

void SlsRandom::discard(uint64_t count) {
  // Below this a jump costs more than the draws.
  if (count < (1u << 14)) {
    for (; count > 0; --count) advance(s);
  } else {
    jump(count);
  }
}

SlsSearch::SlsSearch(const SlsInstance& instance, const SlsParams& p)
    : in(instance), params(p), n(instance.numVars), m(instance.clauseCount()) {
  initial.assign((size_t)m, 1);
  unit.assign((size_t)m, 1);
  cap.assign((size_t)m, 1);
  // A soft clause's unit follows its cost weight relative to the mean soft
  // weight; in an unweighted formula every unit is 1.
  long double softTotal = 0;
  long long softCount = 0;
  bool allEqual = true;
  Weight firstSoft = 0;
  for (int c = 0; c < m; ++c) {
    if (in.hard[(size_t)c]) continue;
    Weight w = in.weight[(size_t)c];
    if (softCount == 0) firstSoft = w;
    allEqual = allEqual && w == firstSoft;
    softTotal += (long double)w;
    ++softCount;
  }
  const long double mean = softCount ? softTotal / (long double)softCount : 1;
  // The scale of the search weights: a soft clause of mean weight has this
  // unit, and so has a hard clause.
  const long long scale = allEqual ? 1 : params.softUnits;
  for (int c = 0; c < m; ++c) {
    if (in.hard[(size_t)c]) {
      initial[(size_t)c] = scale;
      unit[(size_t)c] = params.hardStep * scale;
      cap[(size_t)c] = -1;  // no bound
      continue;
    }
    long long u = 1;
    if (!allEqual) {
      long double scaled = std::roundl((long double)params.softUnits *
                                       (long double)in.weight[(size_t)c] / mean);
      u = scaled < 1 ? 1 : scaled > 1e6L ? 1000000 : (long long)scaled;
    }
    initial[(size_t)c] = u;
    unit[(size_t)c] = u;
    cap[(size_t)c] = u * params.softBound;
  }
  weightNow.assign((size_t)m, 0);
  trueCount.assign((size_t)m, 0);
  trueXor.assign((size_t)m, 0);
  falseIndex.assign((size_t)m, -1);
  val.assign((size_t)n + 1, 0);
  score.assign((size_t)n + 1, 0);
  lastFlip.assign((size_t)n + 1, 0);
  goodIndex.assign((size_t)n + 1, -1);
}

void SlsSearch::markFalsified(int c) {
  std::vector<int>& list = in.hard[(size_t)c] ? falseHard : falseSoft;
  falseIndex[(size_t)c] = (int)list.size();
  list.push_back(c);
  cost += in.weight[(size_t)c];
}

void SlsSearch::markSatisfied(int c) {
  std::vector<int>& list = in.hard[(size_t)c] ? falseHard : falseSoft;
  int at = falseIndex[(size_t)c];
  int last = list.back();
  list[(size_t)at] = last;
  falseIndex[(size_t)last] = at;
  list.pop_back();
  falseIndex[(size_t)c] = -1;
  cost -= in.weight[(size_t)c];
}

// A random assignment; every clause starts at its unit weight.
void SlsSearch::start(SlsRandom& rng) {
  stepCount = 0;
  falseHard.clear();
  falseSoft.clear();
  goodVars.clear();
  cost = in.fixedCost;
  uint64_t drawn = 0;  // variables of the file that had their draw
  for (int v = 1; v <= n; ++v) {
    const uint64_t fileVar = (uint64_t)in.fileVar[(size_t)v];
    rng.discard(fileVar - 1 - drawn);
    val[(size_t)v] = (signed char)(rng.next() >> 63);
    drawn = fileVar;
    score[(size_t)v] = 0;
    lastFlip[(size_t)v] = 0;
    goodIndex[(size_t)v] = -1;
  }
  if ((uint64_t)in.fileVars > drawn) rng.discard((uint64_t)in.fileVars - drawn);
  for (int c = 0; c < m; ++c) {
    weightNow[(size_t)c] = initial[(size_t)c];
    int count, x;
    truthOf(c, count, x);
    trueCount[(size_t)c] = count;
    trueXor[(size_t)c] = x;
    falseIndex[(size_t)c] = -1;
    const long long w = weightNow[(size_t)c];
    if (count == 0) {
      markFalsified(c);
      for (long long j = in.litStart[(size_t)c]; j < in.litStart[(size_t)c + 1]; ++j) {
        int l = in.lits[(size_t)j];
        score[(size_t)(l < 0 ? -l : l)] += w;
      }
    } else if (count == 1) {
      score[(size_t)x] -= w;
    }
  }
  for (int v = 1; v <= n; ++v) touch(v);
}

// Flipping v turns each clause's contribution to v's score into its
// opposite; the other variables of a clause change only when the clause
// becomes satisfied or falsified, or gains or loses its only true literal.
void SlsSearch::flip(int v) {
  val[(size_t)v] ^= 1;
  const bool nowTrue = val[(size_t)v] != 0;
  score[(size_t)v] = -score[(size_t)v];
  lastFlip[(size_t)v] = stepCount;
  touch(v);
  for (long long o = in.occStart[(size_t)v]; o < in.occStart[(size_t)v + 1]; ++o) {
    const unsigned e = in.occ[(size_t)o];
    const int c = (int)(e >> 1);
    const bool litTrue = nowTrue != ((e & 1u) != 0);
    const long long w = weightNow[(size_t)c];
    if (litTrue) {
      const int before = trueCount[(size_t)c]++;
      trueXor[(size_t)c] ^= v;
      if (before == 0) {
        markSatisfied(c);
        addToOthers(c, v, -w);
      } else if (before == 1) {
        const int other = trueXor[(size_t)c] ^ v;
        score[(size_t)other] += w;
        touch(other);
      }
    } else {
      const int after = --trueCount[(size_t)c];
      trueXor[(size_t)c] ^= v;
      if (after == 0) {
        markFalsified(c);
        addToOthers(c, v, w);
      } else if (after == 1) {
        const int other = trueXor[(size_t)c];
        score[(size_t)other] -= w;
        touch(other);
      }
    }
  }
}

// Raising a falsified clause's weight makes each of its variables that much
// more attractive.
void SlsSearch::raiseWeights() {
  for (int c : falseHard) {
    const long long step = unit[(size_t)c];
    weightNow[(size_t)c] += step;
    addToOthers(c, 0, step);
  }
  for (int c : falseSoft) {
    const long long step = unit[(size_t)c];
    if (weightNow[(size_t)c] + step > cap[(size_t)c]) continue;
    weightNow[(size_t)c] += step;
    addToOthers(c, 0, step);
  }
}

// Lowering a satisfied clause's weight only changes the score of its one
// true variable, when it has only one.
void SlsSearch::smoothWeights() {
  for (int c = 0; c < m; ++c) {
    if (trueCount[(size_t)c] == 0) continue;
    const long long floor = initial[(size_t)c];
    long long step = unit[(size_t)c];
    if (weightNow[(size_t)c] - step < floor) step = weightNow[(size_t)c] - floor;
    if (step <= 0) continue;
    weightNow[(size_t)c] -= step;
    if (trueCount[(size_t)c] == 1) {
      const int u = trueXor[(size_t)c];
      score[(size_t)u] += step;
      touch(u);
    }
  }
}

// Best of a few variables drawn among those of positive score; all of them
// when there are few.
int SlsSearch::pickImproving(SlsRandom& rng) const {
  const size_t count = goodVars.size();
  if (count <= (size_t)params.samples) {
    int best = goodVars[0];
    for (size_t i = 1; i < count; ++i)
      if (better(goodVars[i], best)) best = goodVars[i];
    return best;
  }
  int best = goodVars[(size_t)rng.below(count)];
  for (int i = 1; i < params.samples; ++i) {
    int v = goodVars[(size_t)rng.below(count)];
    if (better(v, best)) best = v;
  }
  return best;
}

int SlsSearch::pickFromClause(int c) const {
  long long j = in.litStart[(size_t)c];
  int l = in.lits[(size_t)j];
  int best = l < 0 ? -l : l;
  for (++j; j < in.litStart[(size_t)c + 1]; ++j) {
    l = in.lits[(size_t)j];
    int v = l < 0 ? -l : l;
    if (better(v, best)) best = v;
  }
  return best;
}

SlsRunResult SlsSearch::run(SlsRandom& rng, long long cutoff, const std::function<bool()>& stop) {
  SlsRunResult r;
  start(rng);
  r.cost = cost;
  r.best = val;
  // Variables flipped since the best assignment was last brought up to date:
  // early in a run nearly every flip improves, and copying all values each
  // time would cost the number of variables per flip.
  std::vector<int> flippedSinceBest;
  while (stepCount < cutoff && (!falseHard.empty() || !falseSoft.empty())) {
    if ((stepCount & 1023) == 0 && stop && stepCount > 0 && stop()) break;
    ++stepCount;
    int v;
    if (!goodVars.empty()) {
      v = pickImproving(rng);
    } else {
      if (rng.chance(params.smoothPerMillion))
        smoothWeights();
      else
        raiseWeights();
      const std::vector<int>& from = falseHard.empty() ? falseSoft : falseHard;
      v = pickFromClause(from[(size_t)rng.below(from.size())]);
    }
    flip(v);
    flippedSinceBest.push_back(v);
    if (cost < r.cost) {
      r.cost = cost;
      for (int u : flippedSinceBest) r.best[(size_t)u] = val[(size_t)u];
      flippedSinceBest.clear();
      r.bestStep = stepCount;
    }
  }
  r.steps = stepCount;
  return r;
}

void SlsSearch::addToOthers(int c, int v, long long delta) {
  for (long long j = in.litStart[(size_t)c]; j < in.litStart[(size_t)c + 1]; ++j) {
    const int l = in.lits[(size_t)j];
    const int u = l < 0 ? -l : l;
    if (u == v) continue;
    score[(size_t)u] += delta;
    touch(u);
  }
}

void SlsSearch::truthOf(int c, int& count, int& x) const {
  count = 0;
  x = 0;
  for (long long j = in.litStart[(size_t)c]; j < in.litStart[(size_t)c + 1]; ++j) {
    const int l = in.lits[(size_t)j];
    const int v = l < 0 ? -l : l;
    if ((val[(size_t)v] != 0) == (l > 0)) {
      ++count;
      x ^= v;
    }
  }
}

bool SlsSearch::consistent() const {
  SlsCost total = in.fixedCost;
  std::vector<long long> s((size_t)n + 1, 0);
  size_t falseCount = 0;
  for (int c = 0; c < m; ++c) {
    int count, x;
    truthOf(c, count, x);
    if (count != trueCount[(size_t)c] || x != trueXor[(size_t)c]) return false;
    if ((count == 0) != (falseIndex[(size_t)c] >= 0)) return false;
    const long long w = weightNow[(size_t)c];
    if (count == 0) {
      total += in.weight[(size_t)c];
      ++falseCount;
      const std::vector<int>& list = in.hard[(size_t)c] ? falseHard : falseSoft;
      if ((size_t)falseIndex[(size_t)c] >= list.size() || list[(size_t)falseIndex[(size_t)c]] != c)
        return false;
      for (long long j = in.litStart[(size_t)c]; j < in.litStart[(size_t)c + 1]; ++j) {
        int l = in.lits[(size_t)j];
        s[(size_t)(l < 0 ? -l : l)] += w;
      }
    } else if (count == 1) {
      s[(size_t)x] -= w;
    }
  }
  if (total != cost || falseCount != falseHard.size() + falseSoft.size()) return false;
  for (int v = 1; v <= n; ++v) {
    if (s[(size_t)v] != score[(size_t)v]) return false;
    const int at = goodIndex[(size_t)v];
    if ((s[(size_t)v] > 0) != (at >= 0)) return false;
    if (at >= 0 && ((size_t)at >= goodVars.size() || goodVars[(size_t)at] != v)) return false;
  }
  return true;
}
