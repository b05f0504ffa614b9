#include "Recalculate.hpp"

#include "Quadrivon.Formula.Evaluator.hpp"

namespace Demo {

// As a control does after a load: forget what was known, then compute every formula.
void Recalculate(Quadrivon::TWorkbook& AWorkbook) {
  Quadrivon::TFormulaEvaluator evaluator(&AWorkbook);
  evaluator.Reset();
  evaluator.RecalculateAll();
}

}  // namespace Demo
