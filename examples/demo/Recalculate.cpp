#include "Recalculate.hpp"

namespace Demo {

// Formulas keep the results they were loaded with until the formula evaluator is wired in here.
void Recalculate(Quadrivon::TWorkbook& AWorkbook) { (void)AWorkbook; }

}  // namespace Demo
