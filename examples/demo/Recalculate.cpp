#include "Recalculate.hpp"

#include "Quadrivon.Formula.Evaluator.hpp"

namespace Demo {

// As a control does after a load: forget what was known, then compute every formula. The
// evaluator stays for the rest of the process, as the workbook does: taking its tables apart one
// by one at exit would cost a good part of building them. A static pointer keeps it reachable.
void Recalculate(Quadrivon::TWorkbook& AWorkbook) {
  static Quadrivon::TWorkbook* owner = nullptr;
  static Quadrivon::TFormulaEvaluator* evaluator = nullptr;
  if (owner != &AWorkbook) {
    delete evaluator;
    evaluator = new Quadrivon::TFormulaEvaluator(&AWorkbook);
    owner = &AWorkbook;
  }
  evaluator->Reset();
  evaluator->RecalculateAll();
}

}  // namespace Demo
