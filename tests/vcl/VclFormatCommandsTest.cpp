// The control's format setters and the selection forms of the row and column commands.

#include <gtest/gtest.h>

#include "ControlFixture.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace VclFormatCommandsTestFile {

using namespace Quadrivon;
template <class TControl>
class VclFormatCommands : public QdvTest::ControlFixture<TControl> {};
using Controls = ::testing::Types<Quadrivon::Vcl::TQuadrivon>;
TYPED_TEST_SUITE(VclFormatCommands, Controls);

}  // namespace VclFormatCommandsTestFile

namespace VclFormatCommandsTestFile {

using namespace VclFormatCommandsTestFile;

// Follows the format setters through the control's selection: fill, number format and font, then a
// refusal on a protected sheet.
TYPED_TEST(VclFormatCommands, AnExplicitRangeIsFormattedInFullAsOneUndoStep) {
  TypeParam& c = *this->Control;
  TWorksheet* s = c.ActiveSheet();
  s->SetCellValue({1, 1}, TCellValue::FromNumber(0.25));
  c.SelectRange(TCellRange::FromA1(u"C5:D7"));  // past the used extent
  TCellFillInfo fill;
  fill.PatternType = 1;
  fill.ForegroundColor = TColorRef::FromARGB(0xFFFFFF00u);
  c.SetFill(fill);
  for (const char16_t* a1 : {u"C5", u"D7", u"D5"})
    EXPECT_EQ(s->ResolveFormat(TCellAddress::FromA1(a1), &c.Workbook()->StyleSheet()).Fill.PatternType, 1);
  EXPECT_TRUE(c.CanUndo());
  c.Undo();
  // A single Undo has to clear the far corner too; a step for each cell would leave most of the
  // block filled.
  EXPECT_EQ(s->ResolveFormat(TCellAddress::FromA1(u"D7"), &c.Workbook()->StyleSheet()).Fill.PatternType, 0);

  c.SelectCell(1, 1);
  c.SetNumberFormat(u"0.0%");
  EXPECT_EQ(s->GetDisplayText(TCellAddress::FromA1(u"A1"), &c.Workbook()->StyleSheet()), u"25.0%");
  // Starts from the font the cell resolves to and changes its size, so SetFont gets a complete
  // font and the other attributes stay the same.
  TCellFontInfo big = s->ResolveFormat(TCellAddress::FromA1(u"A1"), &c.Workbook()->StyleSheet()).Font;
  big.Size = 24;
  c.SetFont(big);
  EXPECT_GT(s->Sizing().GetRowHeightPt(1), 20);  // the row follows the larger font
  // The theme's font keeps its scheme under its own name and loses it under another.
  auto fontOfA1 = [&] { return s->ResolveFormat(TCellAddress::FromA1(u"A1"), &c.Workbook()->StyleSheet()).Font; };
  big.Scheme = fschMinor;
  // The name is still the one the cell resolved to, so the scheme is kept. With Arial below, the
  // same scheme is dropped to fschNone.
  c.SetFont(big);
  EXPECT_EQ(fontOfA1().Scheme, fschMinor);
  big.Name = u"Arial";
  c.SetFont(big);
  EXPECT_EQ(fontOfA1().Name, u"Arial");
  EXPECT_EQ(fontOfA1().Scheme, fschNone);
  // A protected format refuses silently.
  c.Protection().SetAllowFormatCells(false);
  // Both settings are needed: formatting is disallowed, and the sheet is protected so that the
  // rule applies. B2 then keeps General.
  c.ActiveSheet()->SetProtected(true);
  c.SelectCell(2, 2);
  c.SetNumberFormat(u"0.00");
  EXPECT_EQ(s->ResolveFormat(TCellAddress::FromA1(u"B2"), &c.Workbook()->StyleSheet()).NumberFormat, u"General");
}

TYPED_TEST(VclFormatCommands, SelectionFormsOfTheRowAndColumnCommands) {
  TypeParam& c = *this->Control;
  TWorksheet* s = c.ActiveSheet();
  // Each row holds its own number, so a value read later tells which row it came from.
  for (int32_t row = 1; row <= 5; ++row) s->SetCellValue({1, row}, TCellValue::FromNumber(row));
  c.SelectRange(TCellRange::FromA1(u"A2:A3"));
  c.DeleteSelectionRows();
  // With rows 2 and 3 gone, the 4 moves up from row 4 to row 2.
  EXPECT_EQ(s->GetStoredValue({1, 2}), TCellValue::FromNumber(4));
  c.SelectRange(TCellRange::Create(2, 1, 2, MaxRows));  // the whole of column B
  c.DeleteSelectionRows();                              // deletes no rows
  EXPECT_EQ(s->GetStoredValue({1, 2}), TCellValue::FromNumber(4));
  c.SelectRange(TCellRange::FromA1(u"A1:B1"));
  c.InsertSelectionColumns();
  // The selection is two columns wide, so two are inserted before it and the 1 moves from A1 to
  // C1.
  EXPECT_EQ(s->GetStoredValue({3, 1}), TCellValue::FromNumber(1));
  c.InsertSelectionRows();
  // The selection is one row high, so one row is inserted and the same 1 moves down from C1 to C2.
  EXPECT_EQ(s->GetStoredValue({3, 2}), TCellValue::FromNumber(1));
}

}  // namespace VclFormatCommandsTestFile
