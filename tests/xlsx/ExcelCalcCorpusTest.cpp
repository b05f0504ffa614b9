// The outside oracle: every workbook of the excel-calc corpus is loaded, recalculated, and each
// formula cell compared with the value the other program stored. Functions that are missing
// still fail, so tests/data/excel-calc-baseline.txt lists the cells that pass; the test fails
// when one of those stops passing (or a workbook stops loading), and prints the counts. Run with
// QDV_UPDATE_BASELINE=1 to write the baseline anew after more cells pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"

using namespace Quadrivon;
namespace fs = std::filesystem;

namespace {

// Baseline keys hold each workbook's path relative to this folder, so moving or renaming a
// workbook below it turns its old keys into ones that no longer match.
const fs::path CorpusDir = fs::path(QdvTest::CorpusDir()) / "excel-calc";
const fs::path BaselineFile = fs::path(QDV_TEST_DATA_DIR) / "excel-calc-baseline.txt";

// Tells by plain substring search on the upper-cased formula, so a longer name ending in one of
// these, or a text holding it, also counts. Such a hit only leaves the cell out of the comparison.
// These functions give a new value at each calculation, so a stored one proves nothing.
bool IsVolatile(std::u16string_view AFormula) {
  const std::u16string upper = AsciiUpperCase(AFormula);
  for (const char16_t* name : {u"NOW(", u"TODAY(", u"RAND(", u"RANDBETWEEN(", u"RANDARRAY("})
    if (upper.find(name) != std::u16string::npos) return true;
  return false;
}

bool SameResult(const TCellValue& AExpected, const TCellValue& AActual) {
  // Some workbooks of the collection were written by a tool that stores an error result as a
  // formula string (t="str" holding "#NUM!"); the error of that name is the same result.
  if (AExpected.Kind == cvkText && AActual.Kind == cvkError)
    return AExpected.Text == ErrorCodeToString(AActual.ErrorCode);
  // Past the exception above, kinds are not converted: a stored 1 and a computed TRUE differ.
  if (AExpected.Kind != AActual.Kind) return false;
  switch (AExpected.Kind) {
    case cvkNumber: {
      const double a = AExpected.Number, b = AActual.Number;
      // The tolerance is relative for large values and absolute below 1. With 2,000,000 stored, a
      // result may be 0.1 off (5e-8 * 2,000,000); with 0.001 stored, it may be 5e-8 off.
      return std::fabs(a - b) <= 5e-8 * std::max({1.0, std::fabs(a), std::fabs(b)});
    }
    case cvkError: return AExpected.ErrorCode == AActual.ErrorCode;
    case cvkBoolean: return AExpected.BooleanValue == AActual.BooleanValue;
    default: return AExpected.Text == AActual.Text;
  }
}

// Loaded and Error are separate because a workbook can load and then fail in recalculation: Loaded
// is then true, Error is set and nothing has been compared.
struct TFileResult {
  bool Loaded = false;
  std::string Error;
  std::vector<std::string> Passed;  // cell keys
  int32_t Compared = 0;
};

TFileResult CheckWorkbook(const fs::path& AFile, const std::string& AName) {
  TFileResult result;
  TWorkbook book;
  try {
    TXlsxReader::LoadFromFile(book, AFile.string());
    result.Loaded = true;
  } catch (const std::exception& e) {
    result.Error = e.what();
    return result;
  }
  struct TExpectation {
    int32_t Sheet;
    TCellAddress Address;
    TCellValue Value;
  };
  // The stored values are copied out before the recalculation, which puts its own results in the
  // same CachedValue fields. Read afterwards, the comparison would hold each result against
  // itself.
  std::vector<TExpectation> expected;
  for (int32_t s = 0; s < book.SheetCount(); ++s)
    book.GetSheet(s)->ForEachCell([&](const TCellAddress& AAddress, const TCell& ACell) {
      if (ACell.Value.Kind == cvkFormula && ACell.HasCachedValue && !IsVolatile(ACell.Value.Formula.View()))
        expected.push_back({s, AAddress, ACell.CachedValue});
    });
  try {
    TFormulaEvaluator evaluator(&book);
    evaluator.RecalculateAll();
  } catch (const std::exception& e) {
    // Returning with no passed cells makes each baseline key of this workbook count as a
    // regression, so the failure shows even though Loaded is true.
    result.Error = std::string("recalculation: ") + e.what();
    return result;
  }
  for (const TExpectation& e : expected) {
    ++result.Compared;
    const TCell now = book.GetSheet(e.Sheet)->GetCell(e.Address);
    // The key is path!sheet!cell, for example folder/book.xlsx!Sheet1!B2. The test cuts it at the
    // first "!" to find the workbook again, so a workbook's path must not hold that character.
    const std::string key =
        AName + "!" + QdvTest::U8(book.GetSheet(e.Sheet)->Name()) + "!" + QdvTest::U8(e.Address.ToA1());
    if (now.HasCachedValue && SameResult(e.Value, now.CachedValue)) result.Passed.push_back(key);
    else if (std::getenv("QDV_CORPUS_VERBOSE"))
      std::printf("%s %s: stored %s, computed %s\n", key.c_str(), QdvTest::U8(now.Value.Formula.View()).c_str(),
                  QdvTest::U8(e.Value.ToDisplayString()).c_str(),
                  QdvTest::U8(now.CachedValue.ToDisplayString()).c_str());
  }
  return result;
}

// A baseline file that cannot be opened gives an empty set, and then no cell can count as a
// regression.
std::set<std::string> ReadBaseline() {
  std::set<std::string> keys;
  std::ifstream in(BaselineFile);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') keys.insert(line);
  return keys;
}

}  // namespace

TEST(ExcelCalcCorpus, LoadsEveryWorkbookAndKeepsEveryPassingCell) {
  ASSERT_TRUE(fs::is_directory(CorpusDir)) << "corpus not found at " << CorpusDir;
  // QDV_CORPUS_FILTER=TEXT checks only the workbooks whose path contains the text (while working
  // on one family); the baseline is then held only against those workbooks.
  const char* filter = std::getenv("QDV_CORPUS_FILTER");
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(CorpusDir))
    if (entry.is_regular_file() && entry.path().extension() == ".xlsx" &&
        (!filter || fs::relative(entry.path(), CorpusDir).generic_string().find(filter) != std::string::npos))
      files.push_back(entry.path());
  // Directory iteration has no fixed order; sorting keeps the printed output the same from run to
  // run.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no workbooks found in " << CorpusDir;
  const std::set<std::string> baseline = ReadBaseline();
  std::set<std::string> passing, checkedFiles;
  struct TFolderCount {
    int32_t Passed = 0, Compared = 0, Files = 0, WholeFiles = 0;
  };
  std::map<std::string, TFolderCount> folders;
  int32_t compared = 0, wholeFiles = 0, loaded = 0;
  for (const fs::path& file : files) {
    const std::string name = fs::relative(file, CorpusDir).generic_string();
    checkedFiles.insert(name);
    const TFileResult r = CheckWorkbook(file, name);
    EXPECT_TRUE(r.Loaded) << name << ": " << r.Error;
    loaded += r.Loaded ? 1 : 0;
    compared += r.Compared;
    passing.insert(r.Passed.begin(), r.Passed.end());
    // A workbook without a compared cell is not counted as whole, though nothing in it failed.
    const bool whole =
        r.Loaded && r.Error.empty() && r.Compared > 0 && static_cast<int32_t>(r.Passed.size()) == r.Compared;
    wholeFiles += whole ? 1 : 0;
    // Groups by the first folder of the path. A workbook lying directly in the corpus folder has
    // no slash, so it gets a line of its own.
    TFolderCount& folder = folders[name.substr(0, name.find('/'))];
    folder.Passed += static_cast<int32_t>(r.Passed.size());
    folder.Compared += r.Compared;
    folder.Files += 1;
    folder.WholeFiles += whole ? 1 : 0;
  }
  for (const auto& [folder, count] : folders)
    std::printf("excel-calc %-24s %5d of %5d formula cells pass; %2d of %2d workbooks pass whole\n", folder.c_str(),
                count.Passed, count.Compared, count.WholeFiles, count.Files);
  ASSERT_GT(compared, 0) << "the corpus workbooks hold no formula cells to compare";
  int32_t regressions = 0;
  // Only keys of workbooks checked in this run are held against the results, so a filtered run
  // does not report the others. Cells that pass but are not in the baseline cause no failure.
  for (const std::string& key : baseline)
    if (checkedFiles.count(key.substr(0, key.find('!'))) && !passing.count(key)) {
      ADD_FAILURE() << "cell passed before and fails now: " << key;
      ++regressions;
    }
  std::printf(
      "excel-calc corpus: %d of %zu workbooks loaded; %zu of %d formula cells pass; %d of %zu workbooks "
      "pass whole; baseline %zu cells, %d regressions\n",
      loaded, files.size(), passing.size(), compared, wholeFiles, files.size(), baseline.size(), regressions);
  // A filtered run never writes the baseline, as it would drop the keys of every workbook it
  // skipped. An unfiltered update writes what passes now, so cells reported above as regressions
  // leave the list.
  if (std::getenv("QDV_UPDATE_BASELINE") && !filter) {
    std::ofstream out(BaselineFile);
    out << "# Formula cells of tests/data/corpus/excel-calc that recalculate to the stored value.\n";
    for (const std::string& key : passing) out << key << '\n';
  }
}
