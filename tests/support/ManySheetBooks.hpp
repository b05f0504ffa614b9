#pragma once
// Workbooks of many sheets as XLSX, ODS and native files, built in memory, for the tests that
// load them in a child process (tests/xlsx) and the benchmark that times their loading: each sheet
// holds its number in A1, and the last sheet a formula reading the first sheet's name.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "../formats/OdsTestPackage.hpp"
#include "../xlsx/XlsxTestPackage.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace ManySheetBooks {

enum TNaming : uint8_t {
  snDistinct,  // "Data 1", "Data 2", ...: each name valid and its own
  snAlike,     // every sheet "Data", or "DATA" every other one: all but the first are renamed
  snRefused,   // "Data:1", "Data:2", ...: no sheet may bear such a name, each is renamed
};

inline std::string SheetName(TNaming ANaming, int32_t ANumber) {
  switch (ANaming) {
    case snDistinct: return "Data " + std::to_string(ANumber);
    case snAlike: return ANumber % 2 == 0 ? "DATA" : "Data";
    case snRefused: return "Data:" + std::to_string(ANumber);
  }
  return {};
}

// The formula of the last sheet (as a cell shows it): the first sheet's A1 plus one, where the
// first sheet keeps its name.
inline std::string ReaderFormula(TNaming ANaming) { return ANaming == snRefused ? "1+1" : "'Data 1'!A1+1"; }

inline std::string ManySheetsXlsx(int32_t ACount, TNaming ANaming) {
  std::vector<std::pair<std::string, std::string>> sheets;
  sheets.reserve(static_cast<std::size_t>(ACount));
  for (int32_t i = 1; i <= ACount; ++i) {
    std::string formula = ReaderFormula(ANaming);
    if (ANaming == snAlike) formula = "Data!A1+1";
    const std::string cells = "<c r=\"A1\"><v>" + std::to_string(i) + "</v></c>" +
                              (i == ACount ? "<c r=\"B1\"><f>" + formula + "</f></c>" : std::string());
    sheets.push_back({SheetName(ANaming, i), std::string(XlsxTest::WorksheetOpen) + "<sheetData><row r=\"1\">" +
                                                 cells + "</row></sheetData></worksheet>"});
  }
  const std::vector<uint8_t> bytes = XlsxTest::MakeZip(XlsxTest::Book(sheets));
  return {bytes.begin(), bytes.end()};
}

inline std::string ManySheetsOds(int32_t ACount, TNaming ANaming) {
  std::string tables;
  for (int32_t i = 1; i <= ACount; ++i) {
    std::string formula = ANaming == snRefused ? "of:=1+1" : "of:=['Data 1'.A1]+1";
    if (ANaming == snAlike) formula = "of:=[Data.A1]+1";
    tables += "<table:table table:name=\"" + SheetName(ANaming, i) +
              "\"><table:table-row><table:table-cell office:value-type=\"float\" office:value=\"" + std::to_string(i) +
              "\"/>" +
              (i == ACount ? "<table:table-cell table:formula=\"" + formula + "\"/>" : std::string()) +
              "</table:table-row></table:table>";
  }
  return OdsTest::PackageOf(
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>" +
      tables + "</office:spreadsheet></office:body></office:document-content>");
}

inline std::string ManySheetsQdv(int32_t ACount, TNaming ANaming) {
  using namespace Quadrivon;
  TWorkbook book;
  for (int32_t i = 1; i <= ACount; ++i) {
    TWorksheet* sheet = i == 1 ? book.GetSheet(0) : book.AddSheet(u"");
    sheet->SetName(Utf8ToUtf16(SheetName(ANaming, i)));
    sheet->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromNumber(i));
  }
  std::string formula = ReaderFormula(ANaming);
  if (ANaming == snAlike) formula = "Data!A1+1";
  book.GetSheet(ACount - 1)->SetCellValue(TCellAddress::Create(2, 1), TCellValue::FromFormula(u"=" + Utf8ToUtf16(formula)));
  std::ostringstream out(std::ios::binary);
  TQdvIO::SaveToStream(book, out);
  return out.str();
}

// The expected name of sheet ANumber after the load (names alike take a number from the second
// on); empty where the load makes the name valid by its own rule.
inline std::u16string SettledName(TNaming ANaming, int32_t ANumber) {
  using Quadrivon::Utf8ToUtf16;
  switch (ANaming) {
    case snDistinct: return Utf8ToUtf16(SheetName(ANaming, ANumber));
    case snAlike:
      return ANumber == 1 ? u"Data" : Utf8ToUtf16(SheetName(ANaming, ANumber) + " (" + std::to_string(ANumber) + ")");
    case snRefused: break;  // made valid by the load's own rule: checked for being valid and unused
  }
  return {};
}

}  // namespace ManySheetBooks
