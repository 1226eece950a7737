#include "parallel/run_plan.h"

#include <atomic>
#include <exception>
#include <thread>

RunPlan planRun(bool portfolio, unsigned engines, int threads, size_t literals, bool underCube,
                bool cubeSplit) {
  RunPlan plan;
  plan.portfolio = portfolio;
  plan.engines = portfolio ? engines : (unsigned)ENGINE_BB;
  plan.threads = planThreads(threads, portfolio ? engines : 0, literals);
  // A cube split searches nothing beside the cubes it prints.
  if (cubeSplit) plan.threads.spare = false;
  plan.flipSymmetry = portfolio && (engines & ENGINE_BB) && !underCube;
  return plan;
}

void carryOut(const RunPlan& plan, BbEngine& bb, std::vector<int>& cube, const PlanLinks& links,
              RunOutcome& out) {
  // The copies of the first worker start from its bound, known once its
  // search starts; a spare that joins earlier takes the run's best cost at
  // its first node.
  std::atomic<Weight> firstBound{bb.bestCost()};
  std::thread beside;
  if (links.beside) {
    try {
      beside = std::thread(links.beside);
    } catch (const std::exception&) {
      links.beside();  // no thread: it comes first
    }
  }
  SearchWorkers workers = bb.workers(plan.threads.searchThreads);
  workers.beforeSearch = [&] {
    if (beside.joinable()) beside.join();
    firstBound.store(bb.bestCost());
  };
  if (links.copies) workers.copy = links.copies->copierReading(firstBound);
  if (plan.threads.spare) {
    workers.spare = true;
    workers.spareWanted = spareWantedFor(*links.incumbent, *workers.first);
  }
  if (plan.flipSymmetry) {
    if (const int v = leaveOutFlippedHalf(*workers.first, cube))
      bb.log().line("flipping every variable leaves the formula as it is: the branch and bound "
                    "searches the assignments with variable %d false",
                    v);
  }
  out.complete = runEngines(workers, cube, plan.withCore(), plan.withLearn(), *links.stop, out.counts,
                            out.core, out.learn, links.spent, links.kept);
  // Without a branch and bound nobody waited for it.
  if (beside.joinable()) beside.join();
}
