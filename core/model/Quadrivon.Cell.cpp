/*
 * Caches a formula's result in its cell, turning a result of formula kind into text first;
 * clearing it also blanks the sparkline's kind and values.
 */
#include "Quadrivon.Cell.hpp"

namespace Quadrivon {

TCellValue TCell::CachedForm(const TCellValue& AResult) {
  return AResult.Kind == cvkFormula ? TCellValue::FromText(AResult.Formula.View()) : AResult;
}

void TCell::SetCachedResult(const TCellValue& AResult) {
  CachedValue = CachedForm(AResult);
  HasCachedValue = true;
}

void TCell::ClearCachedResult() noexcept {
  CachedValue = TCellValue();
  HasCachedValue = false;
  Sparkline.Kind = spkNone;
  Sparkline.Values.clear();
}

}  // namespace Quadrivon
