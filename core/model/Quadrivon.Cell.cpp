#include "Quadrivon.Cell.hpp"

namespace Quadrivon {

void TCell::SetCachedResult(const TCellValue& AResult) {
  if (AResult.Kind == cvkFormula) {
    CachedValue = TCellValue::FromText(AResult.Formula.View());
  } else {
    CachedValue = AResult;
  }
  HasCachedValue = true;
}

void TCell::ClearCachedResult() noexcept {
  CachedValue = TCellValue();
  HasCachedValue = false;
  Sparkline.Kind = spkNone;
  Sparkline.Values.clear();
}

}  // namespace Quadrivon
