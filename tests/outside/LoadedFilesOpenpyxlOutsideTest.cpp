// Every crafted file that loads saves as XLSX that openpyxl opens, with the sheets it had
// (tests/support/CraftedBooks.hpp; the loads and saves themselves are checked in tests/xlsx).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/CraftedBooks.hpp"
#include "../support/CraftedFilters.hpp"
#include "OutsideTools.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.WorksheetWriter.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"

using namespace Quadrivon;

namespace LoadedFilesOpenpyxlOutsideTestFile {

using namespace CraftedBooks;
using namespace OutsideTest;

TEST(LoadedFilesOpenpyxl, EachCraftedFileSavesAsXlsxThatOpenpyxlOpens) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl is not installed";
  TTempFolder folder;
  std::vector<std::string> files;
  std::vector<std::vector<std::u16string>> sheets;
  int n = 0;
  for (const TCrafted& c : Cases(300, 300, 1000, 300)) {
    SCOPED_TRACE(c.Name);
    TWorkbook book;
    std::vector<std::string> messages;
    Load(book, c.Format, c.Build(), messages);
    TFormulaEvaluator evaluator(&book);
    evaluator.RecalculateAll();
    const std::string file = folder / ("case" + std::to_string(++n) + ".xlsx");
    // A sheet whose blocks show more values than a sheet part holds is refused (tests/xlsx checks
    // which and why).
    uint64_t blockCells = 0;
    for (const auto& [anchor, block] : book.GetSheet(0)->Spills().Items())
      blockCells += uint64_t(block.RowCount()) * uint64_t(block.ColCount());
    if (blockCells * XlsxMinValueCellBytes > TXlsxArchiveLimits().MaxPartBytes) {
      EXPECT_THROW(TXlsxWriter::SaveToFile(book, file), EXlsxWriteError);
      continue;
    }
    ASSERT_NO_THROW(TXlsxWriter::SaveToFile(book, file));
    files.push_back(file);
    sheets.emplace_back();
    for (int32_t s = 0; s < book.SheetCount(); ++s) sheets.back().push_back(book.GetSheet(s)->Name());
  }
  // The small files in one run of the script; each large one (every value of a block of ten
  // million cells) in a run of its own, read as far as its first rows.
  nlohmann::json read = nlohmann::json::object();
  std::vector<std::vector<std::string>> runs(1);
  for (const std::string& file : files)
    if (std::filesystem::file_size(file) > (std::uintmax_t(8) << 20)) runs.push_back({file});
    else runs.front().push_back(file);
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::string json = folder / ("names" + std::to_string(r) + ".json"), list = json + ".txt";
    {
      std::ofstream out(list);
      for (const std::string& file : runs[r]) out << file << '\n';
    }
    ASSERT_TRUE(RunScript(folder, "xlsx_open_all.py", {json, list}));
    read.update(nlohmann::json::parse(ReadText(json)));
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    ASSERT_TRUE(read.contains(files[i]));
    std::vector<std::u16string> names;
    for (const auto& name : read[files[i]]) names.push_back(Utf8ToUtf16(name.get<std::string>()));
    EXPECT_EQ(names, sheets[i]);
  }
}

// A sheet with a validation over "#REF!" (as a real workbook of another program holds one) saved
// as ODS and as XLSX: LibreOffice opens both, and openpyxl opens our XLSX and the XLSX LibreOffice
// makes of our ODS.
TEST(LoadedFilesOpenpyxl, AValidationOverRefErrorSavesAsOdsAndXlsxThatOthersOpen) {
  if (!HaveOpenpyxl() || !HaveProgram(Soffice)) GTEST_SKIP() << "openpyxl or LibreOffice is not installed";
  TTempFolder folder;
  TWorkbook book;
  std::vector<std::string> messages;
  Load(book, cfXlsx, RefErrorValidation(), messages);
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  const std::string xlsx = folder / "validation.xlsx", ods = folder / "validation.ods";
  ASSERT_NO_THROW(TXlsxWriter::SaveToFile(book, xlsx));
  ASSERT_NO_THROW(TOdsWriter::SaveToFile(book, ods));
  const std::string fromOds = folder / "lo-xlsx", fromXlsx = folder / "lo-ods";
  std::filesystem::create_directories(fromOds);
  std::filesystem::create_directories(fromXlsx);
  ASSERT_TRUE(ConvertWithLibreOffice(folder, ods, fromOds, "xlsx"));
  ASSERT_TRUE(ConvertWithLibreOffice(folder, xlsx, fromXlsx, "ods"));
  const std::string json = folder / "names.json", list = folder / "files.txt";
  const std::string converted = fromOds + "/validation.xlsx";
  {
    std::ofstream out(list);
    out << xlsx << '\n' << converted << '\n';
  }
  ASSERT_TRUE(RunScript(folder, "xlsx_open_all.py", {json, list}));
  const nlohmann::json read = nlohmann::json::parse(ReadText(json));
  for (const std::string& file : {xlsx, converted}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(read.contains(file));
    EXPECT_EQ(read[file], nlohmann::json::array({"Sheet1"}));
  }
}

// A filter criterion the format does not allow, read from a crafted file: our save of the book
// opens in openpyxl (each such criterion is left out on read; tests/xlsx checks the message).
TEST(LoadedFilesOpenpyxl, FilesWithCriteriaTheFormatDoesNotAllowSaveAsXlsxThatOpenpyxlOpens) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl is not installed";
  TTempFolder folder;
  const std::string list = folder / "files.txt", json = folder / "names.json";
  std::vector<std::string> files;
  {
    std::ofstream out(list);
    int n = 0;
    for (const CraftedFilters::TNotAllowed& c : CraftedFilters::NotAllowed) {
      SCOPED_TRACE(c.Name);
      TWorkbook book;
      std::vector<std::string> messages;
      const std::vector<uint8_t> bytes = CraftedFilters::FilterBook(c.Criterion);
      Load(book, cfXlsx, std::string(bytes.begin(), bytes.end()), messages);
      files.push_back(folder / ("filter" + std::to_string(++n) + ".xlsx"));
      ASSERT_NO_THROW(TXlsxWriter::SaveToFile(book, files.back()));
      out << files.back() << '\n';
    }
  }
  ASSERT_TRUE(RunScript(folder, "xlsx_open_all.py", {json, list}));
  const nlohmann::json read = nlohmann::json::parse(ReadText(json));
  for (const std::string& file : files) EXPECT_EQ(read[file], nlohmann::json::array({"Sheet1"})) << file;
}

}  // namespace LoadedFilesOpenpyxlOutsideTestFile
