// A cell that is not stored is an empty cell under its column's style: a value written into it the
// way every edit path does (read the cell, change it, write it back) keeps the column's format,
// while a style the writer chose wins, clearing keeps what the cell showed, and undo puts back
// exactly what was stored. Column formats follow inserted, deleted and moved columns.

#include <memory>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"

namespace NewCellStyleTestFile {

using namespace Quadrivon;

namespace {

constexpr int32_t ColC = 3;
constexpr int32_t Row7 = 7;

// A workbook whose first sheet has column C (and only C) in a currency format, style 1, and a
// second style 2 ("0.0%") that cells may take on purpose.
struct TStyledColumnBook {
  TWorkbook Book;
  int32_t Currency = 0, Percent = 0;
  TStyledColumnBook() {
    TCellFormat currency = TCellFormat::Default();
    currency.NumberFormat = u"\"$\"#,##0.00";
    Currency = Book.StyleSheet().AddCellXf(currency);
    TCellFormat percent = TCellFormat::Default();
    percent.NumberFormat = u"0.0%";
    Percent = Book.StyleSheet().AddCellXf(percent);
    Sheet().Sizing().SetColumnFormat(ColC, ColC, Currency, false);
  }
  TWorksheet& Sheet() { return *Book.GetSheet(0); }
  std::u16string Shown(int32_t ACol, int32_t ARow) {
    return Sheet().GetDisplayText(TCellAddress::Create(ACol, ARow), &Book.StyleSheet());
  }
  // Types a number the way the grid commits an edit: the cell as read, its value changed.
  void Type(int32_t ACol, int32_t ARow, double AValue) {
    const TCellAddress at = TCellAddress::Create(ACol, ARow);
    const TCell before = Sheet().GetCell(at);
    TCell after = before;
    after.Value = TCellValue::FromNumber(AValue);
    Book.UndoManager().ExecuteCommand(std::make_shared<TCellEditCommand>(&Book, 0, at, before, after));
  }
};

TCell StyledNumber(double AValue, int32_t AStyle) {
  TCell c;
  c.Value = TCellValue::FromNumber(AValue);
  c.StyleIndex = AStyle;
  return c;
}

}  // namespace

TEST(NewCellStyle, ANewCellTakesItsColumnsStyleUnlessTheWriterChoseOne) {
  struct TCase {
    const char* Name;
    int32_t Col;
    int32_t WrittenStyle;  // -1: the cell as GetCell gives it, its value set
    bool OwnFormat;
    int32_t WantStyle;
    std::u16string WantShown;
  };
  TStyledColumnBook b;
  const std::vector<TCase> cases = {
      {"typed into the styled column", ColC, -1, false, b.Currency, u"$12.00"},
      {"typed into a column without a style", 4, -1, false, 0, u"12"},
      {"written with a style on purpose", ColC, b.Percent, false, b.Percent, u"1200.0%"},
      {"written with an own format", ColC, -1, true, b.Currency, u"12.000"},
  };
  int32_t row = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TCellAddress at = TCellAddress::Create(c.Col, ++row);
    TCell cell = c.WrittenStyle < 0 ? b.Sheet().GetCell(at) : StyledNumber(0, c.WrittenStyle);
    cell.Value = TCellValue::FromNumber(12);
    if (c.OwnFormat) {
      cell.FormatOverride = TCellFormat::Default();
      cell.FormatOverride.NumberFormat = u"0.000";
      cell.HasFormatOverride = true;
    }
    b.Sheet().SetCell(at, cell);
    EXPECT_EQ(b.Sheet().GetCell(at).StyleIndex, c.WantStyle);
    EXPECT_EQ(b.Shown(c.Col, row), c.WantShown);
  }
  // No row styles: a row of the styled column holds nothing that overrides the column.
  EXPECT_EQ(b.Sheet().GetCellAt(ColC, 1000).StyleIndex, b.Currency);
  EXPECT_EQ(b.Sheet().GetCellAt(ColC + 1, 1000).StyleIndex, 0);
}

TEST(NewCellStyle, ClearingKeepsWhatTheCellShowsAndNothingIsStoredForAnEmptyCell) {
  TStyledColumnBook b;
  TWorksheet& sheet = b.Sheet();
  // Writing back what GetCell gave for a cell not stored stores nothing, on either path.
  const TCellAddress c9 = TCellAddress::Create(ColC, 9);
  sheet.SetCell(c9, sheet.GetCell(c9));
  sheet.SetCellValue(c9, TCellValue::Empty(), b.Currency);
  EXPECT_EQ(sheet.CellCount(), 0);

  // A cell under the column's style, its contents cleared: nothing stored, the column's format shows.
  b.Type(ColC, Row7, 5);
  TCell cleared = sheet.GetCellAt(ColC, Row7);
  cleared.Value = TCellValue::Empty();
  sheet.SetCell(TCellAddress::Create(ColC, Row7), cleared);
  EXPECT_FALSE(sheet.HasCell(TCellAddress::Create(ColC, Row7)));
  EXPECT_EQ(sheet.GetCellAt(ColC, Row7).StyleIndex, b.Currency);

  // A cell with a style of its own keeps it, stored as a blank cell.
  const TCellAddress c8 = TCellAddress::Create(ColC, 8);
  sheet.SetCell(c8, StyledNumber(5, b.Percent));
  cleared = sheet.GetCell(c8);
  cleared.Value = TCellValue::Empty();
  sheet.SetCell(c8, cleared);
  ASSERT_TRUE(sheet.HasCell(c8));
  EXPECT_EQ(sheet.GetCell(c8).StyleIndex, b.Percent);
  b.Type(ColC, 8, 0.5);
  EXPECT_EQ(b.Shown(ColC, 8), u"50.0%");

  // A value spilled into the styled column shows in its format.
  sheet.Spills().SetSpill(ColC, 19, 2, 1, {TCellValue::FromNumber(2), TCellValue::FromNumber(3)});
  EXPECT_EQ(b.Shown(ColC, 20), u"$3.00");
}

TEST(NewCellStyle, UndoPutsBackExactlyWhatWasStored) {
  TStyledColumnBook b;
  TWorksheet& sheet = b.Sheet();
  TUndoManager& undo = b.Book.UndoManager();
  const TCellAddress c7 = TCellAddress::Create(ColC, Row7);

  b.Type(ColC, Row7, 12);
  ASSERT_TRUE(sheet.HasCell(c7));
  EXPECT_EQ(sheet.GetCell(c7).StyleIndex, b.Currency);
  EXPECT_EQ(b.Shown(ColC, Row7), u"$12.00");
  undo.Undo();
  EXPECT_FALSE(sheet.HasCell(c7)) << "undo of typing into an empty cell leaves no cell behind";
  EXPECT_EQ(sheet.CellCount(), 0);
  undo.Redo();
  EXPECT_EQ(sheet.GetCell(c7).StyleIndex, b.Currency);

  // A cell stored under style 0 in the styled column (as a file may hold one) is cleared and the
  // clear undone: it comes back under style 0, not the column's style.
  const TCellAddress c5 = TCellAddress::Create(ColC, 5);
  sheet.StoreCellQuietly(c5, StyledNumber(4, 0));
  const TCell before = sheet.GetCell(c5);
  TCell after = before;
  after.Value = TCellValue::Empty();
  undo.ExecuteCommand(std::make_shared<TMultiCellEditCommand>(&b.Book, 0, std::vector<TCellSnapshot>{{c5, before}},
                                                              std::vector<TCellSnapshot>{{c5, after}}, u"Clear"));
  EXPECT_FALSE(sheet.HasCell(c5));
  undo.Undo();
  ASSERT_TRUE(sheet.HasCell(c5));
  EXPECT_TRUE(sheet.GetCell(c5) == before);
  EXPECT_EQ(b.Shown(ColC, 5), u"4");
}

TEST(NewCellStyle, ColumnFormatsFollowInsertedAndDeletedColumnsWithUndo) {
  TStyledColumnBook b;
  TWorksheet& sheet = b.Sheet();
  TUndoManager& undo = b.Book.UndoManager();
  const auto insert = [&](int32_t AStart, int32_t ACount, bool ADelete) {
    undo.ExecuteCommand(std::make_shared<TRowColShiftCommand>(&b.Book, 0, false, ADelete, AStart, ACount));
  };
  // Two columns inserted before C: the currency column is E now, C and D have no format.
  insert(2, 2, false);
  EXPECT_EQ(sheet.Sizing().GetColStyle(5), b.Currency);
  EXPECT_EQ(sheet.Sizing().GetColStyle(ColC), 0);
  b.Type(5, Row7, 12);
  b.Type(ColC, Row7, 12);
  EXPECT_EQ(b.Shown(5, Row7), u"$12.00");
  EXPECT_EQ(b.Shown(ColC, Row7), u"12");
  undo.Undo();
  undo.Undo();
  undo.Undo();
  EXPECT_EQ(sheet.Sizing().GetColStyle(ColC), b.Currency);
  EXPECT_EQ(sheet.Sizing().GetColStyle(5), 0);
  EXPECT_EQ(sheet.CellCount(), 0);

  // A column deleted and the delete undone: its format and its cells come back as they were.
  sheet.StoreCellQuietly(TCellAddress::Create(ColC, 2), StyledNumber(1, b.Percent));
  insert(2, 2, true);
  EXPECT_EQ(sheet.Sizing().GetColStyle(ColC), 0);
  EXPECT_TRUE(sheet.Sizing().ColumnFormats().empty());
  undo.Undo();
  EXPECT_EQ(sheet.Sizing().GetColStyle(ColC), b.Currency);
  EXPECT_EQ(sheet.GetCellAt(ColC, 2).StyleIndex, b.Percent);
  EXPECT_EQ(sheet.CellCount(), 1);
}

}  // namespace NewCellStyleTestFile
