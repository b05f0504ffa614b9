// The compact internal copy and paste record: a paste of values still takes what each cell shows,
// and undo brings back the exact cells of the target, formats and rich text included.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ClipboardFixture.hpp"
#include "Quadrivon.Clipboard.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"

namespace VclClipboardCompactTestFile {

using namespace Quadrivon;
using Quadrivon::Vcl::TQuadrivonClipboard;
namespace P = Quadrivon::Platform;

namespace {

TCellAddress At(int32_t ACol, int32_t ARow) { return TCellAddress::Create(ACol, ARow); }

// The base fixture supplies Sheet, Book, Copy and PasteAt; this class adds a way to take a
// snapshot of a range.
class VclClipboardCompact : public QdvTest::TClipboardFixture {
 protected:
  // Reads the range row by row into a vector of its own, so a snapshot keeps its contents when the
  // sheet changes later. Two snapshots of the same range hold their cells in the same order and
  // can be compared whole, formats and runs included.
  std::vector<TCell> Block(const TCellRange& ARange) const {
    std::vector<TCell> cells;
    for (int32_t r = ARange.StartRow; r <= ARange.EndRow; ++r)
      for (int32_t c = ARange.StartCol; c <= ARange.EndCol; ++c) cells.push_back(Sheet->GetCellAt(c, r));
    return cells;
  }
};

}  // namespace

TEST_F(VclClipboardCompact, ValuesTakeWhatEachCellShows) {
  TCell prefixed;
  prefixed.Value = TCellValue::FromText(u"x");
  prefixed.HasFormatOverride = true;
  // The format puts literal text before the cell's text, so the cell stores "x" but shows "pre-x".
  // A values paste that took the stored text would fail the first check.
  prefixed.FormatOverride.NumberFormat = u"\"pre-\"@";
  Sheet->SetCell(At(1, 1), prefixed);
  TCell error;
  error.Value = TCellValue::FromError(ceDiv0);
  Sheet->SetCell(At(2, 1), error);
  TCell plain;
  plain.Value = TCellValue::FromText(u"plain");
  Sheet->SetCell(At(4, 1), plain);  // C1 stays empty
  Copy(TCellRange::Create(1, 1, 4, 1));
  ASSERT_TRUE(PasteAt(1, 3, pmValues));
  EXPECT_EQ(Sheet->GetCellAt(1, 3).Value, TCellValue::FromText(Sheet->GetDisplayText(At(1, 1), &Book.StyleSheet())));
  EXPECT_EQ(Sheet->GetCellAt(2, 3).Value, TCellValue::FromText(u"#DIV/0!"));
  EXPECT_EQ(Sheet->GetCellAt(3, 3).Value, TCellValue::FromText(u""));  // an empty cell shows nothing
  EXPECT_EQ(Sheet->GetCellAt(4, 3).Value, TCellValue::FromText(u"plain"));
}

TEST_F(VclClipboardCompact, UndoBringsBackTheExactTargetAndRedoThePaste) {
  TCell rich;
  rich.Value = TCellValue::FromText(u"ab");
  // The two runs joined give the cell's text, "ab"; the italic on the second is what a paste that
  // dropped the runs would lose.
  rich.RichText = {{u"a", TCellFontInfo::Default()}, {u"b", TCellFontInfo::Default()}};
  rich.RichText[1].Font.Italic = true;
  Sheet->SetCell(At(1, 1), rich);
  TCell formula;
  formula.Value = TCellValue::FromFormula(u"=1+1");
  // The result is stored by hand, so the values paste has a 2 to take without a recalculation.
  formula.SetCachedResult(TCellValue::FromNumber(2));
  Sheet->SetCell(At(2, 1), formula);
  // The target: a formatted number, a styled empty cell, nothing.
  TCell old;
  old.Value = TCellValue::FromNumber(9);
  old.HasFormatOverride = true;
  old.FormatOverride.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFFFF0000u));
  Sheet->SetCell(At(1, 5), old);
  TCell styled;
  styled.StyleIndex = 1;
  Sheet->SetCell(At(2, 5), styled);
  // A5:C5 has the shape of the copied A1:C1, so the snapshots cover the full area of the paste.
  const TCellRange target = TCellRange::Create(1, 5, 3, 5);
  const std::vector<TCell> before = Block(target);
  Copy(TCellRange::Create(1, 1, 3, 1));
  for (const TQuadrivonPasteMode mode : {pmAll, pmValues, pmFormulas, pmFormats}) {
    ASSERT_TRUE(PasteAt(1, 5, mode)) << mode;
    const std::vector<TCell> after = Block(target);
    Book.UndoManager().Undo();
    EXPECT_EQ(Block(target), before) << mode;
    Book.UndoManager().Redo();
    EXPECT_EQ(Block(target), after) << mode;
    // Leaves the target as it was before the paste, so the next mode starts from the same cells
    // and the one snapshot in "before" serves the four modes.
    Book.UndoManager().Undo();
  }
  // This paste is not undone, because the checks below read the pasted cells.
  ASSERT_TRUE(PasteAt(1, 5, pmAll));
  EXPECT_EQ(Sheet->GetCellAt(1, 5).RichText, rich.RichText);
  EXPECT_EQ(std::u16string(Sheet->GetCellAt(2, 5).Value.Formula), u"=1+1");  // its result comes from recalculation
}

}  // namespace VclClipboardCompactTestFile
