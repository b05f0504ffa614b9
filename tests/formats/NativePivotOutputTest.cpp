// A pivot table's last output survives a native save and load, so that a refresh after loading
// still knows which cells are its own: it rewrites them, clears the ones it no longer needs and
// refuses to cover anybody else's. Files that never recorded the output refresh too.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "NativeSamples.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.IO.Json.hpp"
#include "Quadrivon.Pivot.Engine.hpp"
#include "Quadrivon.UndoCommands.hpp"

namespace NativePivotOutputTestFile {

using namespace Quadrivon;
using namespace QdvNativeSamples;
using QdvTest::DumpWorkbook;
using QdvTest::U8;

namespace {

TCell Cell(const TCellValue& V) {
  TCell c;
  c.Value = V;
  return c;
}

// Region, Product, Sales on "Data" (rows 2 to 5); a pivot on "Report" at A3 with Product as page
// filter (written to A1:B1), Region as rows and the sum of Sales.
void BuildSalesBook(TWorkbook& B) {
  TWorksheet* data = B.GetSheet(0);
  data->SetName(u"Data");
  const std::vector<std::vector<TCellValue>> rows = {
      {TCellValue::FromText(u"Region"), TCellValue::FromText(u"Product"), TCellValue::FromText(u"Sales")},
      {TCellValue::FromText(u"East"), TCellValue::FromText(u"A"), TCellValue::FromNumber(1)},
      {TCellValue::FromText(u"West"), TCellValue::FromText(u"A"), TCellValue::FromNumber(2)},
      {TCellValue::FromText(u"North"), TCellValue::FromText(u"B"), TCellValue::FromNumber(4)},
      {TCellValue::FromText(u"South"), TCellValue::FromText(u"B"), TCellValue::FromNumber(8)}};
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      data->SetCell(TCellAddress::Create(int32_t(c) + 1, int32_t(r) + 1), Cell(rows[r][c]));
  TPivotCache* cache = B.PivotCaches().AddNew();
  cache->SetSourceSheet(u"Data");
  cache->SetSourceRange(TCellRange::Create(1, 1, 3, 5));
  TWorksheet* report = B.AddSheet(u"Report");
  auto pivot = std::make_unique<TPivotTable>(u"P", cache->Id(), TCellAddress::Create(1, 3));
  pivot->AddField(TPivotFieldRef::Create(1, pfrFilter, paSum));
  pivot->AddField(TPivotFieldRef::Create(0, pfrRow, paSum));
  pivot->AddField(TPivotFieldRef::Create(2, pfrValue, paSum));
  report->PivotTables().Add(std::move(pivot));
}

TWorksheet* Report(const TWorkbook& B) { return B.FindSheet(u"Report"); }
TPivotTable* Pivot(const TWorkbook& B) { return Report(B)->PivotTables().GetItem(0); }

bool Refresh(TWorkbook& B, std::u16string* AError = nullptr) {
  return TPivotEngine::Refresh(&B, Report(B), Pivot(B), AError);
}

// Column A of the report from row 1 to 10: what the pivot and anything around it left there.
std::vector<std::string> ColumnA(const TWorkbook& B) {
  std::vector<std::string> out;
  for (int32_t row = 1; row <= 10; ++row) out.push_back(U8(Report(B)->GetCellAt(1, row).Value.ToDisplayString()));
  return out;
}

// The saved text as a file written before the output members existed.
std::string WithoutOutputMembers(const std::string& AText) {
  TJson doc = TJson::parse(AText);
  for (TJson& sheet : doc["sheets"])
    if (sheet.contains("pivotTables"))
      for (TJson& pivot : sheet["pivotTables"]) {
        pivot.erase("lastBody");
        pivot.erase("lastFilterArea");
      }
  return doc.dump();
}

TEST(NativePivotOutput, SavedOutputIsOwnedAgainAfterLoading) {
  TWorkbook original;
  BuildSalesBook(original);
  ASSERT_TRUE(Refresh(original));
  ASSERT_EQ(TCellRange::Create(1, 3, 2, 8), Pivot(original)->LastBody());
  ASSERT_EQ(TCellRange::Create(1, 1, 2, 1), Pivot(original)->LastFilterArea());
  const std::string saved = SaveToString(original);
  EXPECT_NE(std::string::npos, saved.find("\"lastFilterArea\""));

  struct TCase {
    const char* Name;
    int32_t SourceLastRow;  // of the cache's source range on "Data"
    bool NoteBelow;         // "note" in A10, where a longer output would go
    bool Succeeds;
    std::vector<std::string> ColumnA;
  };
  const std::vector<std::string> unchanged = {"Product", "",      "Row Labels",  "East", "West",
                                              "North",   "South", "Grand Total", "",     ""};
  const TCase cases[] = {
      {"same records", 5, false, true, unchanged},
      {"fewer records: the stale rows are cleared",
       3,
       false,
       true,
       {"Product", "", "Row Labels", "East", "West", "Grand Total", "", "", "", ""}},
      {"a note where the output grows is not taken",
       7,
       true,
       false,
       {"Product", "", "Row Labels", "East", "West", "North", "South", "Grand Total", "", "note"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook loaded;
    LoadFromString(loaded, saved);
    EXPECT_EQ(Pivot(original)->LastBody(), Pivot(loaded)->LastBody());
    EXPECT_EQ(Pivot(original)->LastFilterArea(), Pivot(loaded)->LastFilterArea());
    TWorksheet* data = loaded.FindSheet(u"Data");
    data->SetCell(TCellAddress::Create(1, 6), Cell(TCellValue::FromText(u"Middle")));
    data->SetCell(TCellAddress::Create(1, 7), Cell(TCellValue::FromText(u"Far")));
    loaded.PivotCaches().GetItem(0)->SetSourceRange(TCellRange::Create(1, 1, 3, c.SourceLastRow));
    if (c.NoteBelow) Report(loaded)->SetCell(TCellAddress::Create(1, 10), Cell(TCellValue::FromText(u"note")));
    const std::string before = DumpWorkbook(loaded);
    std::u16string error;
    EXPECT_EQ(c.Succeeds, Refresh(loaded, &error)) << U8(error);
    EXPECT_EQ(c.ColumnA, ColumnA(loaded));
    if (!c.Succeeds) {
      EXPECT_NE(std::u16string::npos, error.find(u"cell A10"));
      EXPECT_EQ(before, DumpWorkbook(loaded));
    }
  }
}

TEST(NativePivotOutput, FileWithoutRecordedOutputRefreshesOverItsOldCells) {
  TWorkbook original;
  BuildSalesBook(original);
  ASSERT_TRUE(Refresh(original));
  const std::string old = WithoutOutputMembers(SaveToString(original));
  ASSERT_EQ(std::string::npos, old.find("lastBody"));
  TWorkbook loaded;
  LoadFromString(loaded, old);
  EXPECT_FALSE(Pivot(loaded)->HasLastOutput());
  EXPECT_EQ(TCellRange{}, Pivot(loaded)->LastFilterArea());
  // Saved again, or moved by a row insert and its undo, before any refresh: still unrecorded.
  EXPECT_EQ(std::string::npos, SaveToString(loaded).find("lastBody"));
  loaded.UndoManager().ExecuteCommand(std::make_shared<TRowColShiftCommand>(&loaded, 1, true, false, 1, 1));
  EXPECT_EQ(TCellAddress::Create(1, 4), Pivot(loaded)->Dest());
  EXPECT_FALSE(Pivot(loaded)->HasLastOutput());
  loaded.UndoManager().Undo();
  EXPECT_FALSE(Pivot(loaded)->HasLastOutput());
  std::u16string error;
  ASSERT_TRUE(Refresh(loaded, &error)) << U8(error);
  EXPECT_EQ(ColumnA(original), ColumnA(loaded));
  EXPECT_EQ(Pivot(original)->LastBody(), Pivot(loaded)->LastBody());
  EXPECT_EQ(Pivot(original)->LastFilterArea(), Pivot(loaded)->LastFilterArea());
  // From now on the output is recorded, and a foreign cell in its way stops the refresh.
  Report(loaded)->SetCell(TCellAddress::Create(1, 9), Cell(TCellValue::FromText(u"note")));
  loaded.PivotCaches().GetItem(0)->SetSourceRange(TCellRange::Create(1, 1, 3, 7));
  loaded.FindSheet(u"Data")->SetCell(TCellAddress::Create(1, 6), Cell(TCellValue::FromText(u"Middle")));
  EXPECT_FALSE(Refresh(loaded, &error));
  EXPECT_NE(std::u16string::npos, error.find(u"cell A9"));
}

TEST(NativePivotOutput, ReaderTakesOnlyRangesInsideTheSheet) {
  struct TCase {
    const char* Member;  // JSON text of "lastBody" and "lastFilterArea", or "" for none
    TCellRange Expected;
  };
  const TCase cases[] = {
      {"", TCellRange{}},
      {R"({"sc":2,"sr":3,"ec":4,"er":9})", TCellRange::Create(2, 3, 4, 9)},
      {R"({"sc":4,"sr":9,"ec":2,"er":3})", TCellRange::Create(2, 3, 4, 9)},
      {R"({"sc":0,"sr":3,"ec":4,"er":9})", TCellRange{}},
      {R"({"sc":2,"sr":3,"ec":16385,"er":9})", TCellRange{}},
      {R"({"sc":2,"sr":3,"ec":4,"er":1048577})", TCellRange{}},
      {"17", TCellRange{}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Member);
    std::string pivot = R"({"name":"P","dest":"B3")";
    if (*c.Member) pivot += std::string(",\"lastBody\":") + c.Member + ",\"lastFilterArea\":" + c.Member;
    TWorkbook book;
    LoadFromString(book, R"({"sheets":[{"name":"S","pivotTables":[)" + pivot + "}]}]}");
    const TPivotTable& p = *book.GetSheet(0)->PivotTables().GetItem(0);
    EXPECT_EQ(c.Expected, p.LastBody());
    EXPECT_EQ(c.Expected, p.LastFilterArea());
    EXPECT_EQ(c.Expected.StartCol >= 1, p.HasLastOutput());
  }
}

}  // namespace

}  // namespace NativePivotOutputTestFile
