#include "Quadrivon.KeptParts.hpp"

#include <iterator>
#include <span>

#include "Quadrivon.RowColSizing.hpp"

namespace Quadrivon {

namespace {

template <class F>
void RewriteFormulas(std::span<TKeptConditionalFormat> AFormats, F&& ARewrite) {
  for (TKeptConditionalFormat& format : AFormats)
    for (std::u16string& formula : format.Formulas) {
      bool changed = false;
      std::u16string adjusted = ARewrite(formula, changed);
      if (changed) formula = std::move(adjusted);
    }
}

}  // namespace

void TKeptParts::ShiftRanges(TShiftAxis AAxis, int32_t AAt, int32_t ADelta) {
  if (ADelta == 0) return;
  for (auto it = ConditionalFormats.begin(); it != ConditionalFormats.end();) {
    std::vector<TCellRange>& ranges = it->Ranges;
    if (ranges.empty()) {  // a range list kept as written
      ++it;
      continue;
    }
    int32_t dCol = 0, dRow = 0;
    if (!ShiftAnchoredRanges(ranges, AAxis, AAt, ADelta, dCol, dRow)) {
      it = ConditionalFormats.erase(it);
      continue;
    }
    if (dCol != 0 || dRow != 0)
      RewriteFormulas(std::span(&*it, 1), [&](std::u16string_view AFormula, bool& AChanged) {
        return OffsetSharedFormula(AFormula, dCol, dRow, AChanged);
      });
    ++it;
  }
}

void TKeptParts::MoveRanges(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  if (!IsEffectiveMove(AStart, ACount, AFinalStart)) return;
  for (TKeptConditionalFormat& format : ConditionalFormats)
    for (TCellRange& range : format.Ranges) range = MoveRangeRule(range, AAxis, AStart, ACount, AFinalStart);
}

void TKeptParts::AdjustFormulas(std::u16string_view ATargetSheet, bool AOnTargetSheet, TShiftAxis AAxis, int32_t AStart,
                                int32_t ADelta) {
  if (ADelta == 0) return;
  RewriteFormulas(ConditionalFormats, [&](std::u16string_view AFormula, bool& AChanged) {
    return AdjustFormula(AFormula, ATargetSheet, AOnTargetSheet, AAxis, AStart, ADelta, AChanged);
  });
}

void TKeptParts::AdjustFormulasForMove(std::u16string_view ATargetSheet, bool AOnTargetSheet, TShiftAxis AAxis,
                                       int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  if (ACount < 1 || AFinalStart == AStart) return;
  RewriteFormulas(ConditionalFormats, [&](std::u16string_view AFormula, bool& AChanged) {
    return AdjustFormulaForMove(AFormula, ATargetSheet, AOnTargetSheet, AAxis, AStart, ACount, AFinalStart, AChanged);
  });
}

}  // namespace Quadrivon
