// The assistant's sheet operations through the workbook host: fill, hiding, outline, the delete
// check and the print area.

#include <gtest/gtest.h>

#include "AIHostBook.hpp"

#include <sstream>

#include "Quadrivon.AI.Ops.hpp"
#include "Quadrivon.AI.WorkbookHost.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.PageSetup.hpp"
#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

using TOpsBook = QdvTest::TAIHostBook;

}  // namespace

TEST(AIOps, FillLimitsAndDirections) {
  TOpsBook b;
  b.Put(u"A1", 5);
  const std::string before = b.Dump();
  EXPECT_EQ(b.Host.FillRange(u"A1:A10", u"  Down "), u"Filled A1:A10 down");
  EXPECT_EQ(b.Sheet->GetCellAt(1, 10).Value, TCellValue::FromNumber(5));
  EXPECT_EQ(b.Host.FillRange(u"A1:C1", u"down"), u"Nothing to fill");
  EXPECT_EQ(b.Host.FillRange(u"A1:AX50", u"down"), u"Filled A1:AX50 down");  // 2,500 cells
  EXPECT_EQ(b.Host.FillRange(u"A1:A2501", u"down"), u"Error: range too large");
  EXPECT_EQ(b.Host.FillRange(u"A1:XFD1048576", u"down"), u"Error: range too large");
  EXPECT_EQ(b.Host.FillRange(u"junk", u"down"), u"Error: invalid range");
  b.Host.UndoEdit();
  b.Host.UndoEdit();
  EXPECT_EQ(b.Host.UndoEdit(), u"Nothing to undo");
  EXPECT_EQ(b.Dump(), before);
}

TEST(AIOps, HidingOutlineAndPrintAreaAreUndoable) {
  TOpsBook b;
  const std::string before = b.Dump();
  EXPECT_EQ(b.Host.HideRows(5, 3, true), u"Hidden rows 3:5");
  EXPECT_TRUE(b.Sheet->Sizing().IsRowHidden(4));
  EXPECT_EQ(b.Host.HideRows(0, 0, true), u"Hidden rows 0:0");
  EXPECT_TRUE(b.Sheet->Sizing().IsRowHidden(1));
  EXPECT_EQ(b.Host.HideColumns(2, 3, true), u"Hidden columns B:C");
  EXPECT_EQ(b.Host.HideRows(1, 2000000000, false), u"Unhid rows 1:2000000000");  // bounded by the sheet
  EXPECT_EQ(b.Host.SetOutlineLevel(true, 4, 2, 9), u"Set rows 2:4 outline level to 7");
  EXPECT_EQ(b.Host.ShowOutlineLevel(true, 1), u"Show row outline level 1");
  EXPECT_EQ(b.Host.SetPrintArea(u"A1:D20", false), u"Set print area to A1:D20");
  EXPECT_TRUE(b.Sheet->PageSetup().HasPrintArea());
  EXPECT_EQ(b.Host.SetPrintArea(u"", false), u"Cleared print area");
  const std::string after = b.Dump();
  while (b.Book.UndoManager().CanUndo()) b.Host.UndoEdit();
  EXPECT_EQ(b.Dump(), before);
  while (b.Book.UndoManager().CanRedo()) b.Host.RedoEdit();
  EXPECT_EQ(b.Dump(), after);
}

TEST(AIOps, DeleteCheckCountsEveryKindOfContent) {
  TOpsBook b;
  std::u16string msg;
  EXPECT_FALSE(QuadrivonAICheckDeleteSheet(&b.Book, 0, msg));
  EXPECT_EQ(msg, u"Error: cannot delete the only sheet");
  TWorksheet* data = b.Book.AddSheet(u"Data");
  EXPECT_FALSE(QuadrivonAICheckDeleteSheet(&b.Book, 2, msg));
  EXPECT_EQ(msg, u"Error: sheet index out of range");
  for (int i = 1; i <= 5; ++i) SheetAPI::TSheetCellRef::Create(data, TCellAddress::Create(1, i).ToA1()).SetValue(i);
  EXPECT_TRUE(QuadrivonAICheckDeleteSheet(&b.Book, 1, msg));
  EXPECT_TRUE(msg.empty());
  // A formatted cell without a value is content too.
  SheetAPI::TSheetCellRef::Create(data, u"C3").SetFontBold(true);
  EXPECT_FALSE(QuadrivonAICheckDeleteSheet(&b.Book, 1, msg));
  EXPECT_EQ(msg,
            u"Error: refusing to delete sheet [1] \"Data\" (6 non-empty cells, used ~5x3). Call get_workbook_overview "
            u"and delete only an empty duplicate sheet.");
  EXPECT_EQ(QuadrivonAISheetNonemptyCount(data), 5);
  EXPECT_EQ(b.Host.DeleteSheet(1), msg);
  EXPECT_EQ(b.Book.SheetCount(), 2);
  TWorksheet* empty = b.Book.AddSheet(u"Spare");
  (void)empty;
  EXPECT_EQ(b.Host.DeleteSheet(2), u"Deleted sheet [2] \"Spare\"");
  EXPECT_EQ(b.Book.SheetCount(), 2);
  b.Book.SetStructureProtected(true);
  EXPECT_EQ(b.Host.DeleteSheet(0), u"Error: the workbook structure is protected");
}

TEST(AIOps, ConditionalFormatsAndCommentsAreUndoable) {
  TOpsBook b;
  const std::string before = b.Dump();
  EXPECT_EQ(b.Host.ListConditionalFormats(), u"No conditional formats");
  EXPECT_EQ(b.Host.AddConditionalFormat(u"B2:B9", u"greaterThan", u"10", u"", u"", u"", false, false),
            u"Added conditional format on B2:B9 (greaterThan 10)");
  EXPECT_EQ(b.Host.AddConditionalFormat(u"C1:C3", u"between", u"1", u"5", u"#FF0000", u"bad", true, true),
            u"Added conditional format on C1:C3 (between 1)");
  EXPECT_EQ(b.Host.AddConditionalFormat(u"nonsense", u"between", u"1", u"5", u"", u"", false, false),
            u"Error: invalid range");
  EXPECT_EQ(b.Host.ListConditionalFormats(), u"[0] B2:B9 greaterThan 10\r\n[1] C1:C3 between 1 .. 5\r\n");
  EXPECT_EQ(b.Sheet->ConditionalFormats().GetRule(0).Fill.ForegroundColor.ARGB, 0xFFFFFF00u);  // yellow by default
  EXPECT_EQ(b.Host.ClearConditionalFormats(u"B5"), u"Cleared conditional formats overlapping B5");
  EXPECT_EQ(b.Sheet->ConditionalFormats().Count(), 1);

  EXPECT_EQ(b.Host.ListCellComments(), u"No comments");
  EXPECT_EQ(b.Host.SetCellComment(u"b7", u"Check this", u"Ann"), u"Set comment on B7");
  EXPECT_EQ(b.Host.SetCellComment(u"A0", u"x", u"Ann"), u"Error: invalid address");
  EXPECT_EQ(b.Host.GetCellComment(u"B7"), u"Author: Ann\r\nCheck this");
  EXPECT_EQ(b.Host.GetCellComment(u"??"), u"No comment at ??");
  EXPECT_EQ(b.Host.SetCellComment(u"A2", u"Second", u"Bo"), u"Set comment on A2");
  EXPECT_EQ(b.Host.ListCellComments(), u"A2 [Bo]: Second\r\nB7 [Ann]: Check this\r\n");
  EXPECT_EQ(b.Host.ClearCellComment(u"A2"), u"Cleared comment at A2");
  const std::string after = b.Dump();
  while (b.Book.UndoManager().CanUndo()) b.Host.UndoEdit();
  EXPECT_EQ(b.Dump(), before);
  while (b.Book.UndoManager().CanRedo()) b.Host.RedoEdit();
  EXPECT_EQ(b.Dump(), after);

  b.Host.ProtectSheet(true);
  EXPECT_EQ(b.Host.SetCellComment(u"C1", u"x", u"y"), u"Error: editing is not allowed");
  EXPECT_EQ(b.Host.AddConditionalFormat(u"A1", u"equal", u"1", u"", u"", u"", false, false),
            u"Error: formatting is not allowed");
}

TEST(AIOps, ValidationsAndHyperlinksAreUndoable) {
  TOpsBook b;
  const std::string before = b.Dump();
  EXPECT_EQ(b.Host.ListValidations(), u"No data validations on the active sheet.");
  EXPECT_EQ(b.Host.SetListValidation(u"A1:A5", u"Yes,No", u"Pick one", u""),
            u"Added list validation on A1:A5 (\"Yes,No\")");
  EXPECT_EQ(b.Host.SetListValidation(u"B2:C3", u"=Lists!A1:A3", u"", u""),
            u"Added list validation on B2:C3 (=Lists!A1:A3)");
  EXPECT_EQ(b.Host.SetListValidation(u"D1:D9", u"\"a,b\"", u"", u""), u"Added list validation on D1:D9 (\"a,b\")");
  EXPECT_EQ(b.Host.SetListValidation(u"D1", u"  ", u"", u""), u"Error: list or formula required");
  EXPECT_EQ(b.Host.SetListValidation(u"??", u"x", u"", u""), u"Error: invalid range");
  EXPECT_EQ(b.Host.ListValidations(),
            u"3 validation(s):\r\n[0] type=1 ranges=A1:A5 formula1=\"\"Yes,No\"\" prompt=\"Pick one\"\r\n"
            u"[1] type=1 ranges=B2:C3 formula1=\"=Lists!A1:A3\" prompt=\"\"\r\n"
            u"[2] type=1 ranges=D1:D9 formula1=\"\"a,b\"\" prompt=\"\"\r\n");
  EXPECT_EQ(b.Host.ClearValidations(u"B2"), u"Removed 1 validation(s) overlapping B2");
  EXPECT_EQ(b.Sheet->Validations().Count(), 2);

  EXPECT_EQ(b.Host.SetHyperlink(u"C4", u"https://example.com"), u"Set hyperlink on C4 \u2192 https://example.com");
  EXPECT_EQ(b.Host.SetHyperlink(u"ZZZZ1", u"x"), u"Error: invalid address");
  EXPECT_EQ(b.Host.ClearHyperlink(u"C4"), u"Cleared hyperlink on C4");
  EXPECT_EQ(b.Host.SetHyperlink(u"C5", u"#Sheet1!A1"), u"Set hyperlink on C5 \u2192 #Sheet1!A1");
  EXPECT_EQ(b.Host.ClearValidations(u""), u"Cleared 2 validation(s)");
  const std::string after = b.Dump();
  while (b.Book.UndoManager().CanUndo()) b.Host.UndoEdit();
  EXPECT_EQ(b.Dump(), before);
  while (b.Book.UndoManager().CanRedo()) b.Host.RedoEdit();
  EXPECT_EQ(b.Dump(), after);

  b.Host.ProtectSheet(true);
  const std::string locked = b.Dump();
  EXPECT_EQ(b.Host.SetHyperlink(u"C6", u"https://example.com"), u"Error: cell C6 is locked on a protected sheet");
  EXPECT_EQ(b.Host.SetListValidation(u"A1", u"x,y", u"", u""), u"Error: formatting is not allowed");
  EXPECT_EQ(b.Dump(), locked);
}
