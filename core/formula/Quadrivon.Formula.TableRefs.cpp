/*
 * Rewrites structured table references in a formula as plain absolute ranges.
 * FormulaWithTableRanges walks the tokens from left to right, resolves each table reference
 * through StructuredReferenceRange and copies the text between them unchanged.
 */
#include "Quadrivon.Formula.TableRefs.hpp"

#include "Quadrivon.Formula.Evaluator.Internal.hpp"
#include "Quadrivon.Formula.Tokenizer.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Structure.hpp"

namespace Quadrivon {

bool StructuredReferenceRange(const TWorkbook& AWorkbook, int32_t ASheetIndex, std::u16string_view ATable,
                              std::u16string_view ASpecifier, int32_t ACol, int32_t ARow, int32_t& AOutSheet,
                              TCellRange& AOutRange) {
  return EvaluatorDetail::TableColumnRange(AWorkbook, ASheetIndex, ATable, ASpecifier, ACol, ARow, AOutSheet,
                                           AOutRange);
}

std::u16string FormulaWithTableRanges(const TWorkbook& AWorkbook, int32_t ASheetIndex, int32_t ACol, int32_t ARow,
                                      std::u16string_view AFormula) {
  // Without a bracket there is no structured reference, so the tokenizer is not run.
  if (AFormula.find(u'[') == std::u16string_view::npos) return std::u16string(AFormula);
  std::u16string out;
  size_t pos = 0;
  for (const TFormulaToken& t : TokenizeFormula(AFormula)) {
    if (t.Kind != ftTableRef || t.StartIndex < 0 || t.Length <= 0) continue;
    const size_t start = static_cast<size_t>(t.StartIndex), length = static_cast<size_t>(t.Length);
    // Keeps the replacements in order and inside the text; pos is the end of what has already been
    // copied.
    if (start < pos || start + length > AFormula.size()) continue;
    int32_t sheet = -1;
    TCellRange range;
    // A skipped token leaves pos where it is, so its own text is copied with the next piece.
    if (!StructuredReferenceRange(AWorkbook, ASheetIndex, t.Text, t.ColumnName, ACol, ARow, sheet, range) ||
        sheet < 0 || sheet >= AWorkbook.SheetCount())
      continue;
    out.append(AFormula.substr(pos, start - pos));
    const TCellRange r = range.Normalize();
    auto cell = [](int32_t AC, int32_t AR) { return u"$" + ColToLetters(AC) + u"$" + IntToText(AR); };
    out += QuoteSheetNameIfNeeded(AWorkbook.GetSheet(sheet)->Name()) + u"!" + cell(r.StartCol, r.StartRow);
    // A single cell is written as "$B$2", without a second corner.
    if (r.EndCol != r.StartCol || r.EndRow != r.StartRow) out += u":" + cell(r.EndCol, r.EndRow);
    pos = start + length;
  }
  // Each replacement moves pos past zero, so zero here means that nothing was replaced.
  if (pos == 0) return std::u16string(AFormula);
  out.append(AFormula.substr(pos));
  return out;
}

}  // namespace Quadrivon
