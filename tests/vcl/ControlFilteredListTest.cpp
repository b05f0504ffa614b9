// Both spreadsheet controls over a list filtered to Apple: the commands over a range whose rows
// the filter hides act on the rows shown (Delete, the clear commands, Cut, Delete > Rows; a copy
// holds the rows shown and a paste writes them to consecutive rows), a sort under the filter
// shows the rows the filter selects, each is one undo step; and a merge empties the values it
// says it discards, until it is undone.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ControlFixture.hpp"
#include "FruitListBook.hpp"
#include "Quadrivon.Frontend.DropDowns.hpp"
#include "Quadrivon.Spreadsheet.Fmx.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace ControlFilteredListTestFile {

using namespace Quadrivon;
using Quadrivon::Fmx::TFmxQuadrivon;
using Quadrivon::Vcl::TQuadrivon;

// Fills a fresh control with the filtered list for each test, runs commands through the control's
// own methods or key events, and compares the result as text. List() folds the hidden flag and the
// shown values of rows 3 to 10 and the paste target into one string, so a value changed in a
// hidden row fails the same comparison as one in a shown row. B1 is read apart as the total of the
// rows shown. The command cases share one control, so each relies on the undo before it.
template <class TControl>
class ControlFilteredList : public QdvTest::ControlFixture<TControl> {
 protected:
  void SetUp() override {
    QdvTest::ControlFixture<TControl>::SetUp();
    QdvTest::FillAppleList(*this->Control->Workbook(), *Sheet());
    this->Control->Recalculate();
  }
  // Asked anew at each call, so At() follows the active sheet; the merge test reads its own sheet
  // this way after switching to it.
  TWorksheet* Sheet() { return this->Control->ActiveSheet(); }
  // Reads the calculated result, not the formula text; an empty cell gives an empty string.
  std::string At(const char16_t* AA1) {
    return Utf16ToUtf8(Sheet()->GetEffectiveValue(TCellAddress::FromA1(AA1)).ToDisplayString());
  }
  // The list as "row:fruit qty" for rows 3 to 10, hidden rows marked "-", then F3:G5.
  std::string List() {
    std::string text;
    for (int32_t row = 3; row <= 10; ++row) {
      const std::u16string n = Utf8ToUtf16(std::to_string(row));
      text += std::to_string(row) + (Sheet()->Sizing().IsRowHidden(row) ? "-" : ":") + At((u"A" + n).c_str()) + " " +
              At((u"B" + n).c_str()) + ", ";
    }
    // Six values with five spaces between them, so an empty F3:G5 ends the text with "F:" and
    // exactly five spaces.
    return text + "F:" + At(u"F3") + " " + At(u"G3") + " " + At(u"F4") + " " + At(u"G4") + " " + At(u"F5") + " " +
           At(u"G5");
  }
};

using Controls = ::testing::Types<TQuadrivon, TFmxQuadrivon>;
TYPED_TEST_SUITE(ControlFilteredList, Controls);

constexpr const char* Opened =
    "3:Apple 20, 4-Cherry 30, 5:Apple 40, 6-Banana 50, 7-Pear 60, 8-Cherry 70, 9:Apple 80, 10-Banana 90, F:     ";

TYPED_TEST(ControlFilteredList, CommandsOverTheListActOnTheRowsShownAndUndoInOneStep) {
  TypeParam& c = *this->Control;
  using TRun = std::function<void()>;
  struct TCase {
    const char* Name;
    const char16_t* Range;
    TRun Run;
    const char* After;
    const char* Total;
  };
  // Goes through the window, so the key must reach the focused grid; the queue is run before the
  // list is read.
  auto deleteKey = [this] {
    this->Window()->KeyDown(::Vcl::VK_DELETE);
    this->Window()->KeyUp(::Vcl::VK_DELETE);
    this->Backend->ProcessAll();
  };
  // The copy must come before the selection moves. SelectCell takes the column first: 6, 3 is F3.
  auto pasteAtF3 = [&c] {
    c.CopySelection();
    c.SelectCell(6, 3);
    c.PasteAll();
  };
  // Delete > Rows removes rows 3, 5 and 9, so the hidden rows 4, 6, 7, 8 and 10 move up to 3 to 7
  // and stay hidden. The sort orders by quantity and puts Apple in rows 4, 8 and 10, where 80 + 40
  // + 20 still gives 140.
  const TCase cases[] = {
      {"Delete key", u"B3:B9", deleteKey,
       "3:Apple , 4-Cherry 30, 5:Apple , 6-Banana 50, 7-Pear 60, 8-Cherry 70, 9:Apple , 10-Banana 90, F:     ", "0"},
      {"Clear All", u"A3:B9", [&c] { c.ClearAll(); },
       "3: , 4-Cherry 30, 5: , 6-Banana 50, 7-Pear 60, 8-Cherry 70, 9: , 10-Banana 90, F:     ", "0"},
      {"Delete > Rows", u"A3:A9", [&c] { c.DeleteSelectionRows(); },
       "3-Cherry 30, 4-Banana 50, 5-Pear 60, 6-Cherry 70, 7-Banana 90, 8: , 9: , 10: , F:     ", "0"},
      {"Copy, then Paste at F3", u"A3:B9", pasteAtF3,
       "3:Apple 20, 4-Cherry 30, 5:Apple 40, 6-Banana 50, 7-Pear 60, 8-Cherry 70, 9:Apple 80, 10-Banana 90, "
       "F:Apple 20 Apple 40 Apple 80",
       "140"},
      {"Cut", u"B3:B9", [&c] { c.CutSelection(); },
       "3:Apple , 4-Cherry 30, 5:Apple , 6-Banana 50, 7-Pear 60, 8-Cherry 70, 9:Apple , 10-Banana 90, F:     ", "0"},
      {"Sort Z to A", u"A3",
       [&c] { Frontend::ChooseAutoFilterItem(*c.Workbook(), 0, 2, 2, Frontend::DropSortDescending, {}); },
       "3-Banana 90, 4:Apple 80, 5-Cherry 70, 6-Pear 60, 7-Banana 50, 8:Apple 40, 9-Cherry 30, 10:Apple 20, F:     ",
       "140"},
  };
  EXPECT_EQ(this->List(), Opened);
  EXPECT_EQ(this->At(u"B1"), "140");
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    c.SelectRange(TCellRange::FromA1(k.Range));
    k.Run();
    EXPECT_EQ(this->List(), k.After);
    EXPECT_EQ(this->At(u"B1"), k.Total);
    // A command that left two steps would not be back at Opened here, and the next case would
    // start from a changed list.
    c.Undo();
    EXPECT_EQ(this->List(), Opened) << "one undo takes the command back";
    EXPECT_EQ(this->At(u"B1"), "140");
  }
}

TYPED_TEST(ControlFilteredList, RowsHiddenByHandAreClearedAndDeletedAsBefore) {
  TypeParam& c = *this->Control;
  c.ActiveSheet()->AutoFilter().Disable(c.ActiveSheet());
  // Hidden once the filter is off, so row 4 is hidden by hand alone and the commands must include
  // it.
  c.ActiveSheet()->Sizing().SetRowHidden(4, true);
  c.SelectRange(TCellRange::FromA1(u"B3:B5"));
  c.ClearContents();
  EXPECT_EQ(this->At(u"B4"), "");
  c.SelectRange(TCellRange::FromA1(u"A3:A5"));
  c.DeleteSelectionRows();
  // Rows 3 to 5 are gone with the hidden one among them, so Banana moves from row 6 to row 3.
  EXPECT_EQ(this->At(u"A3"), "Banana");
}

TYPED_TEST(ControlFilteredList, AMergeKeepsTheUpperLeftValueAloneUntilUndone) {
  TypeParam& c = *this->Control;
  TWorksheet* s = c.AddSheet(u"Merge");
  // The commands and At() work on the active sheet, so the new sheet must be active before the
  // merge.
  c.SetActiveSheetIndex(1);
  s->SetCellValue(TCellAddress::FromA1(u"A1"), TCellValue::FromNumber(1));
  s->SetCellValue(TCellAddress::FromA1(u"B1"), TCellValue::FromNumber(2));
  s->SetCellValue(TCellAddress::FromA1(u"A2"), TCellValue::FromNumber(3));
  TCell sum;
  sum.Value = TCellValue::FromFormula(u"=SUM(A1:B2)");
  s->SetCell(TCellAddress::FromA1(u"D1"), sum);
  c.Recalculate();
  ASSERT_EQ(this->At(u"D1"), "6");
  c.SelectRange(TCellRange::FromA1(u"A1:B2"));
  // Queued before the merge, which asks its question while MergeCells runs.
  this->Backend->PushMessageDialogAnswer(0);  // OK to "Merging cells only keeps the upper-left value..."
  c.MergeCells();
  ASSERT_EQ(s->Merges().Count(), 1);
  // No Recalculate call stands between the merge and this line: the merge itself must bring the
  // sum from 1 + 2 + 3 = 6 down to 1.
  EXPECT_EQ(this->At(u"D1"), "1");
  EXPECT_EQ(this->At(u"B1"), "");
  c.Undo();
  EXPECT_EQ(s->Merges().Count(), 0);
  EXPECT_EQ(this->At(u"D1"), "6");
  EXPECT_EQ(this->At(u"A2"), "3");
}

}  // namespace ControlFilteredListTestFile
