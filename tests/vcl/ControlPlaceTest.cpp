// Both spreadsheet controls keep the user's place through the row and column commands, and ask
// before a merge leaves values out of view: deleting rows or columns leaves the selection where it
// was, on what moved into its place; inserting selects the inserted block, where the next typing
// goes; a merge over values other than the upper-left one asks, and Cancel (or Escape) leaves the
// cells as they were.

#include <gtest/gtest.h>

#include <string>

#include "ControlFixture.hpp"
#include "Quadrivon.Spreadsheet.Fmx.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Quadrivon.Grid.Selection.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace ControlPlaceTestFile {

using Quadrivon::TCellAddress;
using Quadrivon::TCellRange;
using Quadrivon::Fmx::TFmxQuadrivon;
using Quadrivon::Vcl::TQuadrivon;

template <class TControl>
class ControlPlace : public QdvTest::ControlFixture<TControl> {
 protected:
  // The list Item, Paper, Ink, Pens, Total down column A (across row 1 when AAcross).
  void List(bool AAcross = false) {
    const char16_t* items[] = {u"Item", u"Paper", u"Ink", u"Pens", u"Total"};
    for (int32_t i = 0; i < 5; ++i)
      this->Control->ActiveSheet()->SetCellText(AAcross ? TCellAddress::Create(i + 1, 1) : TCellAddress::Create(1, i + 1),
                                                items[i]);
  }
  std::string At(const char16_t* AA1) {
    return Quadrivon::Utf16ToUtf8(
        this->Control->ActiveSheet()->GetEffectiveValue(TCellAddress::FromA1(AA1)).ToDisplayString());
  }
  std::string Active() {
    return Quadrivon::Utf16ToUtf8(TCellAddress::Create(this->Control->ActiveCol(), this->Control->ActiveRow()).ToA1());
  }
  std::string Selected() {
    return Quadrivon::Utf16ToUtf8(this->Control->Selection()->GetRange().Normalize().ToA1());
  }
};

using Controls = ::testing::Types<TQuadrivon, TFmxQuadrivon>;
TYPED_TEST_SUITE(ControlPlace, Controls);

TYPED_TEST(ControlPlace, DeletingTwiceFromA3RemovesInkThenPens) {
  TypeParam& c = *this->Control;
  this->List();
  c.SelectCell(1, 3);
  c.DeleteSelectionRows();
  EXPECT_EQ(this->At(u"A3"), "Pens");
  EXPECT_EQ(this->Active(), "A3");
  c.DeleteSelectionRows();
  EXPECT_EQ(this->At(u"A2"), "Paper");
  EXPECT_EQ(this->At(u"A3"), "Total");
  EXPECT_EQ(this->Active(), "A3");
  // Typing now goes to what moved into the place.
  this->Enter(u"Sum");
  EXPECT_EQ(this->At(u"A3"), "Sum");

  // Columns alike, and a selection of several rows stays as it was.
  c.ActiveSheet()->ClearCells();
  this->List(true);
  c.SelectCell(3, 1);
  c.DeleteSelectionColumns();
  c.DeleteSelectionColumns();
  EXPECT_EQ(this->At(u"B1"), "Paper");
  EXPECT_EQ(this->At(u"C1"), "Total");
  EXPECT_EQ(this->Active(), "C1");
  c.SelectRange(2, 4, 3, 6);
  c.DeleteSelectionRows();
  EXPECT_EQ(this->Selected(), "B4:C6");
  EXPECT_EQ(this->Active(), "B4");
}

TYPED_TEST(ControlPlace, TypingAfterAnInsertFillsTheInsertedRowAndLeavesInkInA4) {
  TypeParam& c = *this->Control;
  this->List();
  c.SelectCell(1, 3);
  c.InsertSelectionRows();
  EXPECT_EQ(this->At(u"A4"), "Ink");
  EXPECT_EQ(this->Active(), "A3");
  this->Enter(u"New");
  EXPECT_EQ(this->At(u"A3"), "New");
  EXPECT_EQ(this->At(u"A4"), "Ink");
  EXPECT_EQ(this->At(u"A2"), "Paper");

  // Two columns inserted from B1:C2 are selected over the selection's rows; the API's insert
  // elsewhere selects what it inserted.
  c.SelectRange(2, 1, 3, 2);
  c.InsertSelectionColumns();
  EXPECT_EQ(this->Selected(), "B1:C2");
  EXPECT_EQ(this->Active(), "B1");
  c.SelectCell(4, 2);
  c.InsertRows(10, 3);
  EXPECT_EQ(this->Selected(), "D10:D12");
  EXPECT_EQ(this->Active(), "D10");
}

TYPED_TEST(ControlPlace, AMergeOverTwoValuesAsksAndCancelKeepsBoth) {
  TypeParam& c = *this->Control;
  Quadrivon::TWorksheet* s = c.ActiveSheet();
  s->SetCellText(TCellAddress::FromA1(u"A1"), u"Item");
  s->SetCellText(TCellAddress::FromA1(u"B1"), u"Cost");
  c.SelectRange(TCellRange::FromA1(u"A1:B1"));
  const std::size_t shown = this->Backend->DialogTexts().size();
  const Quadrivon::IUndoCommand* steps = c.Workbook()->UndoManager().NextUndo();
  this->Backend->PushMessageDialogAnswer(1);  // Cancel
  c.MergeCells();
  c.MergeCells();  // no answer: closed with Escape
  ASSERT_EQ(this->Backend->DialogTexts().size(), shown + 2);
  EXPECT_EQ(this->Backend->DialogTexts()[shown], Quadrivon::MergeDiscardsValuesQuestion);
  EXPECT_EQ(this->Backend->DialogDefaults()[shown], u"OK");
  EXPECT_EQ(s->Merges().Count(), 0);
  EXPECT_EQ(this->At(u"A1"), "Item");
  EXPECT_EQ(this->At(u"B1"), "Cost");
  EXPECT_EQ(c.Workbook()->UndoManager().NextUndo(), steps);

  this->Backend->PushMessageDialogAnswer(0);  // OK
  c.MergeCells();
  EXPECT_EQ(s->Merges().Count(), 1);
  // A merge with nothing but the upper-left value asks nothing.
  c.SelectRange(TCellRange::FromA1(u"A3:C4"));
  c.MergeCells();
  EXPECT_EQ(this->Backend->DialogTexts().size(), shown + 3);
  EXPECT_EQ(s->Merges().Count(), 2);
}

}  // namespace ControlPlaceTestFile
