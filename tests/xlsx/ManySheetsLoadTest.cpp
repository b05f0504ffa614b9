// Workbooks of 10,000 sheets (the most a workbook may hold) whose loading once rebuilt the whole
// sheet-name index for each sheet read or renamed, and looked through the whole workbook for each
// sheet renamed: as XLSX, ODS and native files, with names of their own, names alike (but for
// their case) and names no sheet may bear (each format's reader paired with the namings it treats
// on its own road). Each is built, loaded
// and recalculated in a child process under a memory limit (BoundedRun.hpp); the names the sheets
// settle on, the lookups by name, the cells and the load's messages are checked. Speed is the
// benchmark's business (bench/ManySheetsLoadBench.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/CraftedBooks.hpp"
#include "../support/ManySheetBooks.hpp"
#include "BoundedRun.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.Workbook.hpp"

using namespace Quadrivon;
using namespace ManySheetBooks;

namespace ManySheetsLoadTestFile {

constexpr int32_t Sheets = 10'000;

struct TCase {
  const char* Name;
  CraftedBooks::TFormat Format;
  TNaming Naming;
};

std::string Build(const TCase& ACase) {
  switch (ACase.Format) {
    case CraftedBooks::cfXlsx: return ManySheetsXlsx(Sheets, ACase.Naming);
    case CraftedBooks::cfOds: return ManySheetsOds(Sheets, ACase.Naming);
    case CraftedBooks::cfQdv: return ManySheetsQdv(Sheets, ACase.Naming);
  }
  return {};
}

std::string Check(const TCase& ACase, const std::string& ABytes) {
  TWorkbook book;
  std::vector<std::string> messages;
  CraftedBooks::Load(book, ACase.Format, ABytes, messages);
  if (book.SheetCount() != Sheets) return "sheets " + std::to_string(book.SheetCount());
  TFormulaEvaluator(&book).RecalculateAll();
  std::unordered_set<std::u16string> seen;
  for (int32_t i = 0; i < Sheets; ++i) {
    const TWorksheet& sheet = *book.GetSheet(i);
    const std::u16string& name = sheet.Name();
    const std::u16string expected = SettledName(ACase.Naming, i + 1);
    if (!expected.empty() && name != expected)
      return "sheet " + std::to_string(i + 1) + " is named " + Utf16ToUtf8(name) + ", not " + Utf16ToUtf8(expected);
    if (!IsValidSheetName(name) || !seen.insert(AsciiLowerCase(name)).second)
      return "sheet " + std::to_string(i + 1) + " keeps the name " + Utf16ToUtf8(name);
    if (book.IndexOfSheetName(AsciiUpperCase(name)) != i || book.IndexOfSheet(&sheet) != i)
      return "sheet " + std::to_string(i + 1) + " is not found by its name or itself";
    if (sheet.GetEffectiveValue(TCellAddress::Create(1, 1)) != TCellValue::FromNumber(i + 1))
      return "A1 of sheet " + std::to_string(i + 1) + " lost its number";
  }
  // The formula naming the first sheet reads it, not a later sheet of the name.
  const TCellValue reader = book.GetSheet(Sheets - 1)->GetEffectiveValue(TCellAddress::Create(2, 1));
  if (reader != TCellValue::FromNumber(2)) return "the last sheet's formula gives " + Utf16ToUtf8(reader.ToDisplayString());
  switch (ACase.Naming) {
    case snDistinct:
      if (!messages.empty()) return "a load of names of their own says " + messages.front();
      break;
    case snAlike:
      // One message for the first sheet renamed, the rest counted in it.
      if (std::string fault = BoundedRun::Said(messages, "The sheet name \"DATA\" is used by an earlier sheet; sheet 2 "
                                                         "is renamed \"DATA (2)\" (\xE2\x80\xA6 and 9,998 more like it)");
          !fault.empty())
        return fault;
      break;
    case snRefused:
      if (std::string fault = BoundedRun::Said(messages, "The sheet name \"Data:1\" cannot be used"); !fault.empty())
        return fault;
      break;
  }
  return {};
}

TEST(ManySheetsLoad, EachFormatSettlesTenThousandSheetsNamedEachWay) {
  const std::vector<TCase> cases = {
      {"XLSX, names of their own", CraftedBooks::cfXlsx, snDistinct},
      {"XLSX, names alike", CraftedBooks::cfXlsx, snAlike},
      {"ODS, names alike", CraftedBooks::cfOds, snAlike},
      {"native, names refused", CraftedBooks::cfQdv, snRefused},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(BoundedRun::RunBounded<std::string>(
                  c.Name, [&] { return Build(c); }, [&](const std::string& ABytes) { return Check(c, ABytes); }),
              "");
  }
}

}  // namespace ManySheetsLoadTestFile
