// formula_eval: reads cells from standard input, one per line "SHEET<TAB>A1<TAB>INPUT" (an input
// beginning with "=" is a formula, one that reads as a number a number, else text; sheets are
// created in order of first mention), computes every formula, and prints "SHEET<TAB>A1<TAB>VALUE"
// for every formula cell, in input order. Numbers are printed with 15 significant digits, or with
// 17 (enough to give back the double exactly) when the program is started with --precise.

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

struct TInputCell {
  std::string Sheet, Ref;
  bool IsFormula = false;
};

int32_t SheetIndexFor(TWorkbook& ABook, const std::string& AName) {
  const std::u16string name = Utf8ToUtf16(AName);
  if (ABook.SheetCount() == 1 && ABook.GetSheet(0)->CellCount() == 0 && ABook.GetSheet(0)->Name() == u"Sheet1")
    ABook.GetSheet(0)->SetName(name);
  if (TWorksheet* sheet = ABook.FindSheet(name)) return ABook.IndexOfSheet(sheet);
  return ABook.IndexOfSheet(ABook.AddSheet(name));
}

}  // namespace

int main(int argc, char** argv) {
  const bool precise = argc > 1 && std::strcmp(argv[1], "--precise") == 0;
  TWorkbook book;
  std::vector<TInputCell> cells;
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::size_t t1 = line.find('\t'), t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string::npos) continue;
    TInputCell in{line.substr(0, t1), line.substr(t1 + 1, t2 - t1 - 1)};
    const std::string input = line.substr(t2 + 1);
    TCell cell;
    double n;
    in.IsFormula = !input.empty() && input[0] == '=';
    if (in.IsFormula) cell.Value = TCellValue::FromFormula(Utf8ToUtf16(input));
    else if (TryParseDouble(std::string_view(input), n)) cell.Value = TCellValue::FromNumber(n);
    else cell.Value = TCellValue::FromText(Utf8ToUtf16(input));
    book.GetSheet(SheetIndexFor(book, in.Sheet))->SetCell(TCellAddress::FromA1(Utf8ToUtf16(in.Ref)), cell);
    cells.push_back(in);
  }
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  for (const TInputCell& c : cells) {
    if (!c.IsFormula) continue;
    const TWorksheet* sheet = book.FindSheet(Utf8ToUtf16(c.Sheet));
    const TCellValue v = sheet->GetEffectiveValue(TCellAddress::FromA1(Utf8ToUtf16(c.Ref)));
    std::string text;
    if (v.Kind == cvkNumber && precise) {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%.17g", v.Number);
      text = buffer;
    } else {
      text = v.Kind == cvkNumber ? Utf16ToUtf8(GeneralNumberText(v.Number)) : Utf16ToUtf8(v.ToDisplayString());
    }
    std::printf("%s\t%s\t%s\n", c.Sheet.c_str(), c.Ref.c_str(), text.c_str());
  }
  return 0;
}
