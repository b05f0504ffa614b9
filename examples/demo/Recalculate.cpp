#include "Recalculate.hpp"

#include "Quadrivon.Chart.Data.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"

namespace Demo {

namespace {
// The evaluator of the workbook last recalculated; made afresh for another workbook (true then).
// It stays for the rest of the process, as the workbook does: taking its tables apart one by one
// at exit would cost a good part of building them. A static pointer keeps it reachable.
Quadrivon::TFormulaEvaluator& EvaluatorFor(Quadrivon::TWorkbook& AWorkbook, bool& AMade) {
  static Quadrivon::TWorkbook* owner = nullptr;
  static Quadrivon::TFormulaEvaluator* evaluator = nullptr;
  AMade = owner != &AWorkbook;
  if (AMade) {
    delete evaluator;
    evaluator = new Quadrivon::TFormulaEvaluator(&AWorkbook);
    owner = &AWorkbook;
  }
  return *evaluator;
}
}  // namespace

// As a control does after a load: forget what was known, then compute every formula.
std::vector<std::string> Recalculate(Quadrivon::TWorkbook& AWorkbook) {
  bool made = false;
  Quadrivon::TFormulaEvaluator& evaluator = EvaluatorFor(AWorkbook, made);
  evaluator.Reset();
  evaluator.RecalculateAll();
  return evaluator.Messages();
}

void RecalculateCell(Quadrivon::TWorkbook& AWorkbook, int32_t ASheetIndex, const Quadrivon::TCellAddress& AAddress) {
  bool made = false;
  Quadrivon::TFormulaEvaluator& evaluator = EvaluatorFor(AWorkbook, made);
  if (made) {
    evaluator.RecalculateAll();
    return;
  }
  evaluator.NotifyCellChanged(ASheetIndex, AAddress.Col, AAddress.Row);
  // Charts follow the edit: their series are read again from the cells.
  Quadrivon::RefreshSheetCharts(&AWorkbook);
}

}  // namespace Demo
