/*
 * Keeps the cell ranges and formulas inside kept sheet content in step with changes to the sheet.
 * ShiftRanges and MoveRanges update the ranges of conditional formats, protected ranges and
 * ignored errors, while AdjustFormulas and AdjustFormulasForMove update the formulas of
 * conditional formats only. RewriteFormulas applies a caller's rewriter more widely, also to the
 * sheet's extension XML and to the parts that hold control links. The conditional format formulas
 * all pass through one helper, which replaces a text only when the rewriter reports a change.
 */
#include "Quadrivon.KeptParts.hpp"

#include <algorithm>
#include <iterator>
#include <span>

#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

// True when any formula changed.
template <class F>
bool RewriteKeptFormatFormulas(std::span<TKeptConditionalFormat> AFormats, F&& ARewrite) {
  bool any = false;
  for (TKeptConditionalFormat& format : AFormats)
    for (std::u16string& formula : format.Formulas) {
      // Starts false for each formula, so that one change does not make the later formulas count
      // as changed.
      bool changed = false;
      std::u16string adjusted = ARewrite(formula, changed);
      if (changed) formula = std::move(adjusted);
      any = any || changed;
    }
  return any;
}

// Form controls' properties, and the legacy drawing of controls, name the cells they link to.
// Only parts in UTF-8 (or without a declared encoding) are rewritten.
bool HoldsControlLinks(const TKeptPart& APart) {
  const std::u16string type = AsciiLowerCase(APart.ContentType);
  if (type.find(u"controlproperties") == std::u16string::npos && type.find(u"vmldrawing") == std::u16string::npos)
    return false;
  const TBytes& bytes = APart.Bytes.Bytes();
  // Only the first 100 bytes are searched for the declaration, or fewer when the part is shorter.
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 100));
  const std::size_t encoding = head.find("encoding=");
  if (encoding == std::string_view::npos) return true;
  // The offset 10 is the nine characters of "encoding=" plus the opening quote. The min keeps
  // substr from throwing when the text ends there. "UTF-8" lowers to "utf-8" and is accepted;
  // "UTF-16" is cut to "utf-1" and refused.
  std::string declared(head.substr(std::min(head.size(), encoding + 10), 5));
  for (char& c : declared) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return declared == "utf-8";
}

// The range rule on each kept element's ranges; an element left without ranges goes.
void ShiftRangedElements(std::vector<TKeptRangedElement>& AElements, TShiftAxis AAxis, int32_t AAt, int32_t ADelta) {
  std::erase_if(AElements, [&](TKeptRangedElement& AElement) {
    // Without this test an element whose list was empty from the start would be erased by the last
    // line.
    if (AElement.Ranges.empty()) return false;  // a range list kept as written
    std::erase_if(AElement.Ranges, [&](TCellRange& ARange) { return !ShiftRangeRule(ARange, AAxis, AAt, ADelta); });
    return AElement.Ranges.empty();
  });
}

}  // namespace

void TKeptParts::ShiftRanges(TShiftAxis AAxis, int32_t AAt, int32_t ADelta) {
  if (ADelta == 0) return;
  for (auto it = ConditionalFormats.begin(); it != ConditionalFormats.end();) {
    std::vector<TCellRange>& ranges = it->Ranges;
    // Skipped before the shift, so such a format keeps its formulas as well.
    if (ranges.empty()) {  // a range list kept as written
      ++it;
      continue;
    }
    int32_t dCol = 0, dRow = 0;
    if (!ShiftAnchoredRanges(ranges, AAxis, AAt, ADelta, dCol, dRow)) {
      // No range is left, so the format goes with its formulas; erase returns the next element,
      // which is why the iterator is not advanced.
      it = ConditionalFormats.erase(it);
      continue;
    }
    // The range step reports an offset in dCol and dRow, and only this format's formulas are moved
    // by it, through a span of one element. A zero offset leaves them untouched.
    if (dCol != 0 || dRow != 0)
      RewriteKeptFormatFormulas(std::span(&*it, 1), [&](std::u16string_view AFormula, bool& AChanged) {
        return OffsetSharedFormula(AFormula, dCol, dRow, AChanged);
      });
    ++it;
  }
  ShiftRangedElements(ProtectedRanges, AAxis, AAt, ADelta);
  ShiftRangedElements(IgnoredErrors, AAxis, AAt, ADelta);
}

void TKeptParts::MoveRanges(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  if (!IsEffectiveMove(AStart, ACount, AFinalStart)) return;
  // Each range is replaced by one range, so a move drops no element. Formulas are left to
  // AdjustFormulasForMove.
  for (TKeptConditionalFormat& format : ConditionalFormats)
    for (TCellRange& range : format.Ranges) range = MoveRangeRule(range, AAxis, AStart, ACount, AFinalStart);
  for (std::vector<TKeptRangedElement>* elements : {&ProtectedRanges, &IgnoredErrors})
    for (TKeptRangedElement& element : *elements)
      for (TCellRange& range : element.Ranges) range = MoveRangeRule(range, AAxis, AStart, ACount, AFinalStart);
}

void TKeptParts::AdjustFormulas(std::u16string_view ATargetSheet, bool AOnTargetSheet, TShiftAxis AAxis, int32_t AStart,
                                int32_t ADelta) {
  if (ADelta == 0) return;
  // The helper's result is dropped, since this method reports nothing to its caller.
  RewriteKeptFormatFormulas(ConditionalFormats, [&](std::u16string_view AFormula, bool& AChanged) {
    return AdjustFormula(AFormula, ATargetSheet, AOnTargetSheet, AAxis, AStart, ADelta, AChanged);
  });
}

void TKeptParts::AdjustFormulasForMove(std::u16string_view ATargetSheet, bool AOnTargetSheet, TShiftAxis AAxis,
                                       int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  if (ACount < 1 || AFinalStart == AStart) return;
  RewriteKeptFormatFormulas(ConditionalFormats, [&](std::u16string_view AFormula, bool& AChanged) {
    return AdjustFormulaForMove(AFormula, ATargetSheet, AOnTargetSheet, AAxis, AStart, ACount, AFinalStart, AChanged);
  });
}

bool TKeptParts::RewriteFormulas(const TFormulaRewriter& ARewrite) {
  bool any = RewriteKeptFormatFormulas(ConditionalFormats, ARewrite);
  bool changed = false;
  std::string xml = RewriteFormulasInKeptXml(SheetExtXml, ARewrite, changed);
  if (changed) SheetExtXml = std::move(xml);
  any = any || changed;
  for (TKeptPart& part : Parts) {
    if (!HoldsControlLinks(part)) continue;
    const TBytes& bytes = part.Bytes.Bytes();
    // The rewriter reads a view of the part's own bytes, so the new text is built completely in
    // xml before the bytes are replaced.
    xml = RewriteFormulasInKeptXml(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                   ARewrite, changed);
    if (changed) part.Bytes = TBytes(xml.begin(), xml.end());
    // Combined after the call, so an earlier change does not stop the remaining parts from being
    // rewritten.
    any = any || changed;
  }
  return any;
}

}  // namespace Quadrivon
