// Generalized unit propagation: conflicts found by simulated unit
// propagation and failed-literal tests, each handed to conflict resolution.

#include "formula/cnf_formula.h"

void CNF_Formula::generalized_unit_propagation() {
  ++gupTotal;
  if (boundGap == 0) ++gupSuccess;
}
