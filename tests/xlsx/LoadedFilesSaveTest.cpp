// Every crafted file that loads can be saved: each case of CraftedBooks.hpp is built, loaded,
// recalculated and checked, then saved as XLSX, ODS and native and each saved file loaded again,
// all in a child process under a memory limit (BoundedRun.hpp).
#include <gtest/gtest.h>
#include <zip.h>

#include <sstream>
#include <string>
#include <vector>

#include "../support/CraftedBooks.hpp"
#include "BoundedRun.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Csv.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.WorksheetWriter.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.LoadedBook.hpp"
#include "XlsxTestPackage.hpp"

using namespace Quadrivon;

namespace LoadedFilesSaveTestFile {

using namespace CraftedBooks;
using XlsxTest::EntryNames;

// Loads, recalculates, checks, saves in every format and loads each saved file again.
std::string LoadAndSaveEverywhere(const TCrafted& ACase, const std::string& ABytes) {
  TWorkbook book;
  std::vector<std::string> messages;
  Load(book, ACase.Format, ABytes, messages);
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  messages.insert(messages.end(), evaluator.Messages().begin(), evaluator.Messages().end());
  if (std::string wrong = ACase.Check(book, messages); !wrong.empty()) return wrong;
  std::ostringstream xlsx(std::ios::binary), ods(std::ios::binary), qdv(std::ios::binary);
  std::vector<std::string> saveMessages;
  // An XLSX save writes the value of every cell a sheet shows: one showing more than a sheet's
  // part can hold is refused, with its reason, and only such a one.
  uint64_t blockCells = 0;
  for (const auto& [anchor, block] : book.GetSheet(0)->Spills().Items())
    blockCells += uint64_t(block.RowCount()) * uint64_t(block.ColCount());
  const bool pastPart = blockCells * XlsxMinValueCellBytes > TXlsxArchiveLimits().MaxPartBytes;
  try {
    TXlsxWriter::SaveToStream(book, xlsx, xmmAsKept, &saveMessages);
    if (pastPart) return "an XLSX part of every value the block shows was written";
  } catch (const EXlsxWriteError& e) {
    if (!pastPart) return std::string("the XLSX save was refused: ") + e.what();
    if (std::string(e.what()).find("cells of array blocks") == std::string::npos)
      return std::string("the refusal does not say why: ") + e.what();
    xlsx.str({});
  }
  TOdsWriter::SaveToStream(book, ods);
  TQdvIO::SaveToStream(book, qdv);
  const std::vector<std::string> entries = EntryNames(xlsx.str());
  for (std::size_t i = 0; i < entries.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (entries[i] == entries[j]) return "the XLSX package holds \"" + entries[i] + "\" twice";
  for (const auto& [format, saved] :
       {std::pair{cfXlsx, xlsx.str()}, std::pair{cfOds, ods.str()}, std::pair{cfQdv, qdv.str()}}) {
    if (saved.empty()) continue;
    TWorkbook again;
    std::vector<std::string> ignored;
    Load(again, format, saved, ignored);
    if (again.SheetCount() != book.SheetCount()) return "a saved file lost sheets";
  }
  // CSV: a sheet showing more cells than a CSV file is written for (a block over the whole
  // sheet) is refused before a byte is written.
  if (const TWorksheet& first = *book.GetSheet(0);
      int64_t{first.UsedMaxRow()} * first.UsedMaxCol() > MaxCsvExportCells) {
    std::ostringstream csv(std::ios::binary);
    try {
      TCsvIO::ExportSheet(book, csv, 0);
      return "a CSV of every cell the block shows was written";
    } catch (const ECsvTooLarge&) {
      if (!csv.str().empty()) return "a refused CSV was begun";
    }
  }
  if (xlsx.str().empty()) return {};
  const std::string sheetXml = OdsTest::ZipPartOf(xlsx.str(), "xl/worksheets/sheet1.xml");
  if (sheetXml.find("sqref=\"0\"") != std::string::npos || sheetXml.find("sqref=\"\"") != std::string::npos)
    return "a range that names no cells is written";
  if (ACase.Name == "extension XML namespace-aware readers refuse") {
    for (const char* refused : {"b:v=", "\x01", "&#1;", "&#x1;"})
      if (sheetXml.find(refused) != std::string::npos) return std::string("the sheet holds ") + refused;
    if (sheetXml.find("kept") == std::string::npos) return "the good entry is lost";
    if (!CraftedBooks::Has(saveMessages, "not well-formed")) return "the entries left out are not told";
  }
  if (ACase.Name == "broken extension XML") {
    const std::string sheet = OdsTest::ZipPartOf(xlsx.str(), "xl/worksheets/sheet1.xml");
    if (sheet.find("y:thing") != std::string::npos || sheet.find('\x01') != std::string::npos ||
        sheet.find("kept") == std::string::npos)
      return "the extension list is written as it came";
    if (!CraftedBooks::Has(saveMessages, "not well-formed")) return "the entries left out are not told";
  }
  return {};
}

TEST(LoadedFilesSave, EachCraftedFileLoadsAndSavesInEveryFormatWithinBoundedMemory) {
  // The full counts (60,000 parts, 20,000 pictures, 10,000 sheets) are measured in
  // bench/LoadedFilesBench.cpp; here just past the cap of kept parts, and fewer pictures, rows
  // summed and sheets under the sanitizer.
  for (const TCrafted& c : Cases(10050, BoundedRun::Sanitized ? 500 : 2000, BoundedRun::Sanitized ? 65536 : MaxRows,
                                 BoundedRun::Sanitized ? 300 : 1000)) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(BoundedRun::RunBounded<std::string>(
                  c.Name.c_str(), c.Build, [&c](const std::string& ABytes) { return LoadAndSaveEverywhere(c, ABytes); }),
              "");
  }
}

TEST(LoadedFilesSave, FormulasReadingHugeBlocksAnswerAtOnceWithinBoundedMemory) {
  for (const TCrafted& c : HugeReadCases()) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(BoundedRun::RunBounded<std::string>(
                  c.Name.c_str(), c.Build, [&c](const std::string& ABytes) { return LoadAndSaveEverywhere(c, ABytes); }),
              "");
  }
}

TEST(LoadedFilesSave, MessagesOfAKindToldMoreThanThreeTimesAreToldOnce) {
  std::vector<std::string> messages = {"before", "before", "before", "before"};
  for (int i = 0; i < 1996; ++i) messages.push_back("Part \"a\": the related part \"x" + std::to_string(i) + "\" is odd");
  for (int i = 0; i < 3; ++i) messages.push_back("Sheet \"S" + std::to_string(i) + "\": row " + std::to_string(i) + " is cut");
  // Cells and ranges differ in their letters too: "B7" and "AA3:AB9" are of one kind.
  for (const char* at : {"B7", "AA3", "$C$1:D$9", "XFD1048576"})
    messages.push_back(std::string("the formula at ") + at + " overlaps the one at A1:B2; it is kept");
  GroupRepeatedMessages(messages, 4);
  EXPECT_EQ(messages, (std::vector<std::string>{"before", "before", "before", "before",
                                                "Part \"a\": the related part \"x0\" is odd (\xE2\x80\xA6 and 1,995 more "
                                                "like it)",
                                                "Sheet \"S0\": row 0 is cut", "Sheet \"S1\": row 1 is cut",
                                                "Sheet \"S2\": row 2 is cut",
                                                "the formula at B7 overlaps the one at A1:B2; it is kept (\xE2\x80\xA6 and 3 "
                                                "more like it)"}));
}

}  // namespace LoadedFilesSaveTestFile
