// A CSV save writes each cell's text in full: one long text held by tens of thousands of cells
// (a text shared in memory) comes to more than a gigabyte. Such a save is refused before the file
// is created, and a book within the bound still saves whole. A block of a million cells showing the
// text is not kept at all (the workbook's bound on block results), so its CSV stays small. Each
// case runs in a child process under a memory limit (see BoundedRun.hpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <unistd.h>

#include "BoundedRun.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Csv.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace CsvSaveBoundTestFile {

namespace fs = std::filesystem;

// A1 a text of 32,000 characters, B1 a formula showing it in ARows cells.
void LongTextBlock(TWorkbook& ABook, int32_t ARows) {
  TWorksheet& sheet = *ABook.GetSheet(0);
  sheet.SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromText(std::u16string(32000, u'x')));
  sheet.SetCellValue(TCellAddress::Create(2, 1),
                     TCellValue::FromFormula(u"=IF(SEQUENCE(" + std::u16string(IntToText(ARows)) + u"),$A$1)"));
  TFormulaEvaluator(&ABook).RecalculateAll();
}

// A1:A<ARows> all one text of 32,000 characters, shared by the cells.
void SharedLongTexts(TWorkbook& ABook, int32_t ARows) {
  TWorksheet& sheet = *ABook.GetSheet(0);
  const TCellValue text = TCellValue::FromText(std::u16string(32000, u'x'));
  for (int32_t row = 1; row <= ARows; ++row) sheet.SetCellValue(TCellAddress::Create(1, row), text);
}

std::string ReadFile(const fs::path& APath) {
  std::ifstream in(APath, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string FilesIn(const fs::path& ADir) {
  std::string names;
  for (const auto& entry : fs::directory_iterator(ADir)) names += entry.path().filename().string() + " ";
  return names;
}

}  // namespace CsvSaveBoundTestFile

TEST(CsvSaveBound, TextPastWhatASheetPartHoldsIsRefusedBeforeTheFileIsCreated) {
  using namespace CsvSaveBoundTestFile;
  const fs::path dir = fs::temp_directory_path() / ("qdv_csv_bound_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path kept = dir / "kept.csv";
  { std::ofstream(kept, std::ios::binary) << "earlier"; }
  const std::string fault = BoundedRun::RunBounded<int>(
      "a 32,000-character text in 34,000 cells as CSV", [] { return 0; },
      [&](const int&) -> std::string {
        {
          // The block is not kept: its formula shows #NUM! and the file holds a line or two.
          TWorkbook blocks;
          LongTextBlock(blocks, 1000000);
          std::ostringstream small(std::ios::binary);
          TCsvIO::ExportSheet(blocks, small, 0);
          if (small.str().size() > 100000)
            return "the block's CSV holds " + std::to_string(small.str().size()) + " bytes";
        }
        TWorkbook book;
        SharedLongTexts(book, 34000);  // 1,088,000,000 bytes of text
        std::ostringstream stream(std::ios::binary);
        try {
          TCsvIO::ExportSheet(book, stream, 0);
          return "the CSV was written";
        } catch (const ECsvTooLarge& e) {
          const std::string what = e.what();
          if (what.find("A CSV file is written with at most 1,073,741,824 bytes") == std::string::npos ||
              what.find("sheet \"Sheet1\"") == std::string::npos ||
              what.find("nothing was written") == std::string::npos)
            return "the refusal says: " + what;
        }
        if (!stream.str().empty()) return "the stream received " + std::to_string(stream.str().size()) + " bytes";
        try {
          TCsvIO::SaveToFile(book, kept.string(), 0);
          return "the CSV file was saved";
        } catch (const ECsvTooLarge&) {
        }
        TCsvExportOptions options;
        options.What = pwEntireWorkbook;
        try {
          TCsvIO::ExportWithOptions(&book, (dir / "all.csv").string(), options, 0);
          return "the export was written";
        } catch (const ECsvTooLarge&) {
        }
        return {};
      });
  EXPECT_EQ(fault, "");
  EXPECT_EQ(ReadFile(kept), "earlier");
  EXPECT_EQ(FilesIn(dir), "kept.csv ");
  fs::remove_all(dir);
}

// Below the bound the same shape is written whole: 1,000 lines of the text.
TEST(CsvSaveBound, TheSameBlockWithinTheBoundSavesWhole) {
  using namespace CsvSaveBoundTestFile;
  const fs::path dir = fs::temp_directory_path() / ("qdv_csv_within_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  TWorkbook book;
  LongTextBlock(book, 1000);
  TCsvIO::SaveToFile(book, (dir / "whole.csv").string(), 0);
  const std::string text = ReadFile(dir / "whole.csv");
  const std::string line = std::string(32000, 'x') + "," + std::string(32000, 'x') + "\r\n";
  const std::string other = "," + std::string(32000, 'x') + "\r\n";
  std::string expected = "\xEF\xBB\xBF" + line;
  for (int i = 1; i < 1000; ++i) expected += other;
  EXPECT_EQ(text.size(), expected.size());
  EXPECT_TRUE(text == expected);
  fs::remove_all(dir);
}
