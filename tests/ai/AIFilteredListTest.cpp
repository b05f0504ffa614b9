// The assistant's tools over a list filtered to Apple act on the rows the filter shows, as the
// controls' commands do: clear_range, fill_range, copy_range and cut_range with paste, and a
// sort_range that applies the filter again; each is one undo step. Its merge empties the values
// its report names as discarded, until undone.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "AIHostBook.hpp"
#include "FruitListBook.hpp"
#include "Quadrivon.AI.Tools.hpp"
#include "Quadrivon.AI.WorkbookHost.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace AIFilteredListTestFile {

using namespace Quadrivon;
using QdvTest::TAIHostBook;

std::u16string Call(IQuadrivonAIHost* AHost, std::u16string_view AName, std::u16string_view AArgs) {
  return QuadrivonAIExecuteTool(AHost, {u"call_1", std::u16string(AName), std::u16string(AArgs)});
}

struct TAppleBook : TAIHostBook {
  TAppleBook() {
    QdvTest::FillAppleList(Book, *Sheet);
    Host.Recalculate();
  }
  std::string At(const char16_t* AA1) {
    return Utf16ToUtf8(Sheet->GetEffectiveValue(TCellAddress::FromA1(AA1)).ToDisplayString());
  }
  // Rows 3 to 10 as "row:fruit qty" (hidden rows marked "-"), then F3:G5 and the total.
  std::string List() {
    std::string text;
    for (int32_t row = 3; row <= 10; ++row) {
      const std::u16string n = IntToText(row);
      text += std::to_string(row) + (Sheet->Sizing().IsRowHidden(row) ? "-" : ":") + At((u"A" + n).c_str()) + " " +
              At((u"B" + n).c_str()) + ", ";
    }
    return text + "F:" + At(u"F3") + " " + At(u"G3") + " " + At(u"F4") + " " + At(u"G4") + " " + At(u"F5") + " " +
           At(u"G5") + " = " + At(u"B1");
  }
};

constexpr const char* Opened =
    "3:Apple 20, 4-Cherry 30, 5:Apple 40, 6-Banana 50, 7-Pear 60, 8-Cherry 70, 9:Apple 80, 10-Banana 90, F:      = "
    "140";

TEST(AIFilteredList, TheToolsOverTheListActOnTheRowsShownInOneUndoStep) {
  struct TCase {
    const char* Name;
    std::function<void(TAppleBook&)> Run;
    const char* After;
  };
  const TCase cases[] = {
      {"clear_range", [](TAppleBook& b) { Call(&b.Host, u"clear_range", uR"j({"range":"B3:B9"})j"); },
       "3:Apple , 4-Cherry 30, 5:Apple , 6-Banana 50, 7-Pear 60, 8-Cherry 70, 9:Apple , 10-Banana 90, F:      = 0"},
      {"fill_range",
       [](TAppleBook& b) { Call(&b.Host, u"fill_range", uR"j({"range":"B3:B9","direction":"down"})j"); },
       "3:Apple 7, 4-Cherry 30, 5:Apple 7, 6-Banana 50, 7-Pear 60, 8-Cherry 70, 9:Apple 7, 10-Banana 90, F:      = 21"},
      {"copy_range and paste",
       [](TAppleBook& b) {
         Call(&b.Host, u"copy_range", uR"j({"range":"A3:B9"})j");
         b.Host.SelectRangeA1(u"F3");
         Call(&b.Host, u"paste", uR"j({"mode":"all"})j");
       },
       "3:Apple 20, 4-Cherry 30, 5:Apple 40, 6-Banana 50, 7-Pear 60, 8-Cherry 70, 9:Apple 80, 10-Banana 90, "
       "F:Apple 20 Apple 40 Apple 80 = 140"},
      {"cut_range and paste",
       [](TAppleBook& b) {
         Call(&b.Host, u"cut_range", uR"j({"range":"A3:B9"})j");
         b.Host.SelectRangeA1(u"F3");
         Call(&b.Host, u"paste", uR"j({"mode":"all"})j");
       },
       "3: , 4-Cherry 30, 5: , 6-Banana 50, 7-Pear 60, 8-Cherry 70, 9: , 10-Banana 90, "
       "F:Apple 20 Apple 40 Apple 80 = 0"},
      {"sort_range",
       [](TAppleBook& b) {
         Call(&b.Host, u"sort_range", uR"j({"range":"A2:B10","key_col":2,"ascending":false,"has_header":true})j");
       },
       "3-Banana 90, 4:Apple 80, 5-Cherry 70, 6-Pear 60, 7-Banana 50, 8:Apple 40, 9-Cherry 30, 10:Apple 20, F:      = "
       "140"},
      {"sort_range with keys",
       [](TAppleBook& b) {
         Call(&b.Host, u"sort_range", uR"j({"range":"A2:B10","keys":[{"col":2,"ascending":false}]})j");
       },
       "3-Banana 90, 4:Apple 80, 5-Cherry 70, 6-Pear 60, 7-Banana 50, 8:Apple 40, 9-Cherry 30, 10:Apple 20, F:      = "
       "140"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TAppleBook b;
    ASSERT_EQ(b.List(), Opened);
    if (std::string(c.Name) == "fill_range") b.Sheet->SetCellValue({2, 3}, TCellValue::FromNumber(7));
    b.Host.Recalculate();
    const std::string before = b.List();
    const int32_t depth = b.UndoDepth();
    c.Run(b);
    b.Host.Recalculate();
    EXPECT_EQ(b.List(), c.After);
    b.Book.UndoManager().Undo();
    b.Host.Recalculate();
    EXPECT_EQ(b.List(), before) << "one undo takes the tool's step back";
    EXPECT_EQ(b.UndoDepth(), depth);
  }
}

TEST(AIFilteredList, TheMergeDiscardsWhatItsReportNames) {
  TAIHostBook b;
  b.Put(u"A1", 1.0);
  b.Put(u"B1", 2.0);
  b.Put(u"A2", 3.0);
  TCell sum;
  sum.Value = TCellValue::FromFormula(u"=SUM(A1:B2)");
  b.Sheet->SetCell(TCellAddress::FromA1(u"D1"), sum);
  TFormulaEvaluator evaluator(&b.Book);
  evaluator.RecalculateAll();
  ASSERT_EQ(b.Sheet->GetEffectiveValue(TCellAddress::FromA1(u"D1")).Number, 6);
  EXPECT_EQ(Call(&b.Host, u"merge_cells", uR"j({"range":"A1:B2"})j"),
            u"Merged A1:B2; only the upper-left value is kept, the values of B1, A2 are discarded");
  evaluator.RecalculateAll();
  EXPECT_EQ(b.Sheet->GetEffectiveValue(TCellAddress::FromA1(u"D1")).Number, 1);
  EXPECT_EQ(b.Value(u"B1").Kind, cvkEmpty);
  EXPECT_EQ(b.Value(u"A2").Kind, cvkEmpty);
  b.Book.UndoManager().Undo();
  evaluator.RecalculateAll();
  EXPECT_EQ(b.Sheet->Merges().Count(), 0);
  EXPECT_EQ(b.Sheet->GetEffectiveValue(TCellAddress::FromA1(u"D1")).Number, 6);
  EXPECT_EQ(b.Value(u"B1").Number, 2);
}

}  // namespace AIFilteredListTestFile
