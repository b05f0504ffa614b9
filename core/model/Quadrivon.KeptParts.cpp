#include "Quadrivon.KeptParts.hpp"

#include <iterator>
#include <span>

#include "Quadrivon.RowColSizing.hpp"

namespace Quadrivon {

namespace {

// True when any formula changed.
template <class F>
bool RewriteFormulas(std::span<TKeptConditionalFormat> AFormats, F&& ARewrite) {
  bool any = false;
  for (TKeptConditionalFormat& format : AFormats)
    for (std::u16string& formula : format.Formulas) {
      bool changed = false;
      std::u16string adjusted = ARewrite(formula, changed);
      if (changed) formula = std::move(adjusted);
      any = any || changed;
    }
  return any;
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
    const TCellRange first = ranges.front().Normalize();
    std::erase_if(ranges, [&](TCellRange& r) { return !ShiftRangeRule(r, AAxis, AAt, ADelta); });
    if (ranges.empty()) {
      it = ConditionalFormats.erase(it);
      continue;
    }
    // Relative references count from the first cell of the ranges. When that cell is deleted
    // they count from the cell that comes first now, as it was before the edit: formulas are
    // rewritten for the edit after this.
    int32_t anchor = AAxis == saRows ? first.StartRow : first.StartCol;
    if (!ShiftIndexRule(anchor, AAt, ADelta)) {
      const TCellRange now = ranges.front().Normalize();
      int32_t col = now.StartCol, row = now.StartRow;
      int32_t& index = AAxis == saRows ? row : col;
      if (index >= AAt) index -= ADelta;
      RewriteFormulas(std::span(&*it, 1), [&](std::u16string_view AFormula, bool& AChanged) {
        return OffsetSharedFormula(AFormula, col - first.StartCol, row - first.StartRow, AChanged);
      });
    }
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

bool TKeptParts::RenameSheet(std::u16string_view AOldName, std::u16string_view ANewName) {
  bool any = RewriteFormulas(ConditionalFormats, [&](std::u16string_view AFormula, bool& AChanged) {
    return RenameSheetInFormula(AFormula, AOldName, ANewName, AChanged);
  });
  bool changed = false;
  std::string xml = RenameSheetInFormulaElements(SheetExtXml, AOldName, ANewName, changed);
  if (changed) SheetExtXml = std::move(xml);
  return any || changed;
}

}  // namespace Quadrivon
