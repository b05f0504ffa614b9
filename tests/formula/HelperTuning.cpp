// QDV_FORMULA_HELPERS=N gives every evaluator of the suite N helper threads and hands them every
// wave and rebuild, however small, so that the suites written for one thread check the helpers'
// paths too. CTest runs the suite once as it is and once so.

#include <cstdlib>

#include "Quadrivon.Formula.Evaluator.hpp"

namespace {

const bool HelpersTuned = [] {
  const char* helpers = std::getenv("QDV_FORMULA_HELPERS");
  if (!helpers || !*helpers) return false;
  Quadrivon::TFormulaEvaluator::SetHelperTuningForTesting(static_cast<unsigned>(std::atoi(helpers)), 1);
  return true;
}();

}  // namespace
