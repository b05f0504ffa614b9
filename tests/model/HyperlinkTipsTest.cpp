// The text a link shows when the pointer rests on it: it belongs to the link, follows its cell
// through inserts, deletes and moves, comes back with an undo, and goes when the link goes or
// points elsewhere.

#include <gtest/gtest.h>

#include "StructuralEdit.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace HyperlinkTipsTestFile {

using namespace Quadrivon;
using QdvTest::RunStructuralEdit;

TEST(HyperlinkTips, BelongToTheirLinks) {
  TWorksheet sheet(u"S");
  sheet.SetHyperlinkTip(1, 1, u"no link, no text");
  EXPECT_EQ(sheet.HyperlinkTip(1, 1), u"");
  sheet.SetHyperlink(1, 1, u"https://a.example");
  sheet.SetHyperlinkTip(1, 1, u"Go to A");
  sheet.SetHyperlink(1, 1, u"https://a.example");  // the same target keeps the text
  EXPECT_EQ(sheet.HyperlinkTip(1, 1), u"Go to A");
  sheet.SetHyperlink(1, 1, u"https://b.example");  // another target: the text was about the old one
  EXPECT_EQ(sheet.HyperlinkTip(1, 1), u"");
  sheet.SetHyperlinkTip(1, 1, u"Go to B");
  sheet.ClearHyperlink(1, 1);
  EXPECT_EQ(sheet.HyperlinkTip(1, 1), u"");
  sheet.SetHyperlink(1, 1, u"https://b.example");
  EXPECT_EQ(sheet.HyperlinkTip(1, 1), u"") << "a new link starts without the old text";
  EXPECT_TRUE(sheet.HyperlinkTips().empty());
}

TEST(HyperlinkTips, FollowStructuralEditsAndComeBackWithUndo) {
  TWorkbook book;
  TWorksheet& sheet = *book.GetSheet(0);
  sheet.SetHyperlink(2, 5, u"#Sheet1!A1");
  sheet.SetHyperlinkTip(2, 5, u"Back to the top");
  sheet.SetHyperlink(3, 9, u"https://c.example");
  sheet.SetHyperlinkTip(3, 9, u"C");
  const auto before = sheet.HyperlinkTips();

  RunStructuralEdit(book, {0, false, true, false, 1, 2, 0});  // two rows above
  EXPECT_EQ(sheet.HyperlinkTip(2, 7), u"Back to the top");
  EXPECT_EQ(sheet.HyperlinkTip(3, 11), u"C");
  RunStructuralEdit(book, {0, false, false, true, 2, 1, 0});  // delete column B with the first link
  EXPECT_EQ(sheet.HyperlinkTips(), (std::vector<std::pair<std::u16string, std::u16string>>{{u"B11", u"C"}}));
  RunStructuralEdit(book, {0, true, true, false, 11, 1, 1});  // move row 11 to the top
  EXPECT_EQ(sheet.HyperlinkTip(2, 1), u"C");

  book.UndoManager().Undo();
  book.UndoManager().Undo();
  book.UndoManager().Undo();
  EXPECT_EQ(sheet.HyperlinkTips(), before);
}

}  // namespace HyperlinkTipsTestFile
