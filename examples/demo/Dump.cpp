#include "Dump.hpp"

using namespace Quadrivon;

namespace Demo {

std::string EscapeDumpText(std::u16string_view AText) {
  std::string out;
  for (char c : Utf16ToUtf8(AText)) {
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\0') {  // printf would end the text here
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

const char* KindName(TCellValueKind AKind) {
  switch (AKind) {
    case cvkNumber: return "number";
    case cvkText: return "text";
    case cvkBoolean: return "boolean";
    case cvkError: return "error";
    default: return "empty";
  }
}

std::string ValueText(const TCellValue& AValue) {
  switch (AValue.Kind) {
    case cvkNumber: return DoubleToShortest(AValue.Number);
    case cvkBoolean: return AValue.BooleanValue ? "TRUE" : "FALSE";
    case cvkError: return Utf16ToUtf8(ErrorCodeToString(AValue.ErrorCode));
    case cvkText: return EscapeDumpText(AValue.Text);
    default: return "";
  }
}

}  // namespace

void DumpWorkbook(const TWorkbook& AWorkbook, std::FILE* AOut) {
  const TQuadrivonStyleSheet* styles = &AWorkbook.StyleSheet();
  for (int32_t i = 0; i < AWorkbook.SheetCount(); ++i) {
    const TWorksheet* sheet = AWorkbook.GetSheet(i);
    const std::string name = EscapeDumpText(sheet->Name());
    sheet->ForEachCell([&](const TCellAddress& AAddress, const TCell& ACell) {
      const bool isFormula = ACell.Value.Kind == cvkFormula;
      const TCellValue shown = isFormula ? (ACell.HasCachedValue ? ACell.CachedValue : TCellValue::Empty()) : ACell.Value;
      if (!isFormula && shown.IsEmpty()) return;  // a cell holding only a format
      std::fprintf(AOut, "%s\t%s\t%s\t%s\t%s\t%s\n", name.c_str(), Utf16ToUtf8(AAddress.ToA1()).c_str(),
                   KindName(shown.Kind), ValueText(shown).c_str(),
                   isFormula ? EscapeDumpText(ACell.Value.Formula).c_str() : "",
                   EscapeDumpText(sheet->GetDisplayText(AAddress, styles)).c_str());
    });
  }
}

TWorkbookCounts CountWorkbook(const TWorkbook& AWorkbook) {
  TWorkbookCounts counts;
  counts.Sheets = AWorkbook.SheetCount();
  for (int32_t i = 0; i < AWorkbook.SheetCount(); ++i) {
    // Straight from the store: counting needs no copy of each cell.
    for (const TCellStore::TEntry& e : AWorkbook.GetSheet(i)->Cells()) {
      ++counts.Cells;
      if (e.IsFormula()) ++counts.Formulas;
    }
  }
  return counts;
}

}  // namespace Demo
