// The workbooks of the excel-calc corpus, read from XLSX and recalculated as a control opens
// them, saved as ODS and read back (and recalculated): every cell
// as our reading of the original has it (value or formula, the result it holds, the text it
// shows), every sheet, name and merge. Prints the count of cells alike; fewer than before is a
// fault, and so is a corpus that gives no cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "OdsTestPackage.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;
using namespace QdvTest;
namespace fs = std::filesystem;

namespace OdsCorpusRoundTripTestFile {

// What a cell holds and shows, as one text.
std::string CellText(const TWorkbook& ABook, const TWorksheet& ASheet, const TCellAddress& AAt) {
  const TCell cell = ASheet.GetCell(AAt);
  std::string text;
  if (cell.Value.Kind == cvkFormula) {
    text = "formula " + U8(cell.Value.Formula.View());
    const TCellValue& r = cell.CachedValue;
    text += " = " + std::to_string(static_cast<int>(r.Kind)) + ":" +
            (r.Kind == cvkNumber ? std::to_string(r.Number)
             : r.Kind == cvkText ? U8(r.Text.View())
                                 : "") +
            (r.Kind == cvkError ? std::to_string(static_cast<int>(r.ErrorCode)) : "");
  } else {
    text = "value " + std::to_string(static_cast<int>(cell.Value.Kind));
  }
  return text + " shown " + U8(ASheet.GetDisplayText(AAt, &ABook.StyleSheet()));
}

struct TTally {
  int64_t Cells = 0, Alike = 0;
  std::map<std::string, int64_t> Differences;  // first example of each file's differences
};

void Compare(const std::string& AName, const TWorkbook& AOriginal, const TWorkbook& ABack, TTally& ATally) {
  if (AOriginal.SheetCount() != ABack.SheetCount()) {
    ATally.Differences[AName + ": sheet count"]++;
    return;
  }
  for (int32_t s = 0; s < AOriginal.SheetCount(); ++s) {
    const TWorksheet& a = *AOriginal.GetSheet(s);
    const TWorksheet& b = *ABack.GetSheet(s);
    if (a.Name() != b.Name()) ATally.Differences[AName + ": sheet name " + U8(a.Name())]++;
    if (a.Merges().Count() != b.Merges().Count()) ATally.Differences[AName + ": merges of " + U8(a.Name())]++;
    for (const TCellStore::TEntry& e : a.Cells()) {
      const TCellAddress at = e.Address();
      ++ATally.Cells;
      const std::string want = CellText(AOriginal, a, at), got = CellText(ABack, b, at);
      if (want == got) {
        ++ATally.Alike;
        continue;
      }
      const std::string key = AName + "!" + U8(a.Name()) + "!" + U8(at.ToA1());
      if (ATally.Differences.size() < 40) ATally.Differences[key + ": " + want + " | " + got]++;
    }
  }
  for (const auto& [key, formula] : AOriginal.NamedFormulas()) {
    std::u16string back;
    if (!ABack.FindNamedFormula(AOriginal.NameSpelling(key), back) || back != formula)
      ATally.Differences[AName + ": name " + U8(AOriginal.NameSpelling(key))]++;
  }
}

// The least count of cells alike that this corpus gave; a change that lowers it loses cells.
constexpr int64_t AlikeBaseline = 38564;

TEST(OdsCorpusRoundTrip, OurOdsReadsAsTheOriginal) {
  const fs::path dir = fs::path(CorpusDir()) / "excel-calc";
  std::vector<fs::path> files;
  if (fs::is_directory(dir))
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      if (entry.path().extension() == ".xlsx") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no workbooks in " << dir;
  TTally tally;
  int32_t books = 0;
  for (const fs::path& file : files) {
    const std::string name = fs::relative(file, dir).string();
    TWorkbook original;
    try {
      TXlsxReader::LoadFromFile(original, file.string());
    } catch (const std::exception&) {
      continue;  // the XLSX corpus test answers for files we do not read
    }
    // As a control opens a file: recalculated, which finds where formulas spill.
    TFormulaEvaluator(&original).RecalculateAll();
    TWorkbook back;
    try {
      OdsTest::LoadOds(back, OdsTest::SaveOds(original));
      TFormulaEvaluator(&back).RecalculateAll();
    } catch (const std::exception& e) {
      ADD_FAILURE() << name << ": " << e.what();
      continue;
    }
    ++books;
    Compare(name, original, back, tally);
  }
  std::printf("  %d workbooks through ODS: %lld of %lld cells alike\n", books, static_cast<long long>(tally.Alike),
              static_cast<long long>(tally.Cells));
  for (const auto& [what, count] : tally.Differences)
    std::printf("    %s (%lld)\n", what.c_str(), static_cast<long long>(count));
  ASSERT_GT(tally.Cells, 0);
  EXPECT_GE(tally.Alike, AlikeBaseline);
}

}  // namespace OdsCorpusRoundTripTestFile
