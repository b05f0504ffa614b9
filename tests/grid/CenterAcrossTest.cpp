// Text centred across the empty cells after it ("centre across selection"): which cells form a
// run, where the renderer lays the text out and cuts it (scrolled, frozen, right to left, merged,
// printed, under a selection), how a run stops other text's overflow, and the painted pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "GridControllerSupport.hpp"
#include "Quadrivon.Grid.CairoCanvas.hpp"
#include "Quadrivon.Grid.RecordingCanvas.hpp"
#include "Quadrivon.Grid.SheetRenderer.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace CenterAcrossTestFile {

using namespace Quadrivon;

// One DrawText call of the log, with the clip in force when it was made.
struct TDrawn {
  TGridRect Rect;
  TGridRect Clip;
};

TGridRect ReadRect(std::istringstream& AIn) {
  float l = 0, t = 0, r = 0, b = 0;
  AIn >> l >> t >> r >> b;
  return TGridRect::Create(l, t, r, b);
}

// Every DrawText of AText in the log, in order.
std::vector<TDrawn> DrawnTexts(const TRecordingGridCanvas& ACanvas, const std::string& AText) {
  std::vector<TDrawn> out;
  std::vector<TGridRect> clips;
  const std::string head = "DrawText \"" + AText + "\" ";
  for (const std::string& line : ACanvas.Lines()) {
    if (line.rfind("PushClip ", 0) == 0) {
      std::istringstream in(line.substr(9));
      clips.push_back(ReadRect(in));
    } else if (line == "PopClip") {
      if (!clips.empty()) clips.pop_back();
    } else if (line.rfind(head, 0) == 0) {
      std::istringstream in(line.substr(head.size()));
      TDrawn d{ReadRect(in), clips.empty() ? TGridRect{} : clips.back()};
      out.push_back(d);
    }
  }
  return out;
}

TCellFormat Across(bool AWrap = false) {
  TCellFormat f;
  f.Alignment.Horizontal = haCenterContinuous;
  f.Alignment.WrapText = AWrap;
  return f;
}

// AValue empty: a cell with the format and no value.
void Set(TWorksheet& ASheet, int32_t ACol, int32_t ARow, const TCellValue& AValue, const TCellFormat& AFormat) {
  TCell cell;
  cell.Value = AValue;
  cell.FormatOverride = AFormat;
  cell.HasFormatOverride = true;
  ASheet.SetCell(TCellAddress::Create(ACol, ARow), cell);
}

// AText centred across its cell and AEmptyAfter empty cells after it.
void Title(TWorksheet& ASheet, int32_t ACol, int32_t ARow, std::u16string_view AText, int32_t AEmptyAfter) {
  Set(ASheet, ACol, ARow, TCellValue::FromText(std::u16string(AText)), Across());
  for (int32_t c = ACol + 1; c <= ACol + AEmptyAfter; ++c) Set(ASheet, c, ARow, TCellValue(), Across());
}

// Which cells of a row form a run and which cell owns it, asked of every cell involved.
TEST(CenterAcrossRuns, RunsAreFoundFromTheOwnerAndFromEveryEmptyCell) {
  struct TCase {
    const char* Name;
    void (*Build)(TWorksheet&);
    std::vector<std::pair<int32_t, TCenterAcrossRun>> Expect;  // column asked, answer
  };
  const std::vector<TCase> cases = {
      {"one cell", [](TWorksheet& S) { Title(S, 1, 1, u"T", 0); }, {{1, {1, 1}}, {2, {0, 0}}}},
      {"run of three",
       [](TWorksheet& S) {
         Title(S, 1, 1, u"T", 2);
         Set(S, 4, 1, TCellValue(), TCellFormat());  // empty, not centred across
       },
       {{1, {1, 3}}, {2, {1, 3}}, {3, {1, 3}}, {4, {0, 0}}}},
      {"broken by a value",
       [](TWorksheet& S) {
         Title(S, 1, 1, u"T", 1);
         Title(S, 3, 1, u"x", 1);
       },
       {{1, {1, 2}}, {2, {1, 2}}, {3, {3, 4}}, {4, {3, 4}}}},
      {"a number owns a run too",
       [](TWorksheet& S) {
         Set(S, 1, 1, TCellValue::FromNumber(42), Across());
         Set(S, 2, 1, TCellValue(), Across());
       },
       {{1, {1, 2}}, {2, {1, 2}}}},
      {"merged cell in the way",
       [](TWorksheet& S) {
         Title(S, 1, 1, u"T", 4);
         S.MergeRange(TCellRange::Create(3, 1, 4, 1));
       },
       {{1, {1, 2}}, {3, {0, 0}}, {4, {0, 0}}, {5, {0, 0}}}},
      {"a merged owner keeps its own area",
       [](TWorksheet& S) {
         Title(S, 1, 1, u"T", 3);
         S.MergeRange(TCellRange::Create(1, 1, 2, 1));
       },
       {{1, {0, 0}}, {3, {0, 0}}}},
      {"empty cells without an owner",
       [](TWorksheet& S) {
         Set(S, 1, 1, TCellValue::FromText(u"left"), TCellFormat());
         Set(S, 2, 1, TCellValue(), Across());
         Set(S, 3, 1, TCellValue(), Across());
       },
       {{2, {0, 0}}, {3, {0, 0}}}},
      {"a cell never written takes no part",
       [](TWorksheet& S) {
         Title(S, 1, 1, u"T", 0);
         Set(S, 3, 1, TCellValue(), Across());
       },
       {{1, {1, 1}}, {2, {0, 0}}, {3, {0, 0}}}},
      {"wrapped text stays in its cell",
       [](TWorksheet& S) {
         Set(S, 1, 1, TCellValue::FromText(u"T"), Across(true));
         Set(S, 2, 1, TCellValue(), Across());
       },
       {{1, {0, 0}}, {2, {0, 0}}}},
      {"a run reaches 256 columns at most",
       [](TWorksheet& S) { Title(S, 1, 1, u"T", 300); },
       {{1, {1, 256}}, {256, {1, 256}}, {257, {0, 0}}, {301, {0, 0}}}},
      {"outside the sheet", [](TWorksheet&) {}, {{0, {0, 0}}, {MaxColumns + 1, {0, 0}}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWorksheet sheet(u"S");
    c.Build(sheet);
    for (const auto& [col, expected] : c.Expect) {
      const TCenterAcrossRun got = FindCenterAcrossRun(sheet, nullptr, col, 1);
      EXPECT_EQ(got.Owner, expected.Owner) << "column " << col;
      EXPECT_EQ(got.Last, expected.Last) << "column " << col;
    }
  }
}

class CenterAcrossTest : public QdvTest::GridControllerFixture {
 protected:
  void Set(int32_t ACol, int32_t ARow, const TCellValue& AValue, const TCellFormat& AFormat) {
    CenterAcrossTestFile::Set(Sheet(), ACol, ARow, AValue, AFormat);
  }
  void Title(int32_t ACol, int32_t ARow, std::u16string_view AText, int32_t AEmptyAfter) {
    CenterAcrossTestFile::Title(Sheet(), ACol, ARow, AText, AEmptyAfter);
  }
  TGridRect Cell(int32_t ACol, int32_t ARow = 1) { return Ctl->GetCellRect(ACol, ARow); }
  TGridRect Client() {
    const TGridViewport& v = Ctl->Viewport();
    return TGridRect::Create(0, 0, v.FClientWidth, v.FClientHeight);
  }
  std::vector<TDrawn> Paint(const std::string& AText) {
    TRecordingGridCanvas canvas;
    TGridRenderer::RenderSheet(Ctl.get(), &canvas, Client());
    EXPECT_EQ(canvas.ClipDepth(), 0);
    return DrawnTexts(canvas, AText);
  }
  void ScrollToCol(int32_t ACol) {
    TGridViewport& v = Ctl->Viewport();
    v.FScrollX = v.ScrollXForLeftCol(ACol, &Sheet());
  }
  // The text is laid out from ALeft to ARight less the cell padding of 3 pixels on either side.
  void ExpectLaidOutOver(const TDrawn& ADrawn, float ALeft, float ARight) {
    EXPECT_FLOAT_EQ(ADrawn.Rect.Left, ALeft + 3);
    EXPECT_FLOAT_EQ(ADrawn.Rect.Right, ARight - 3);
  }
};

// The text is laid out over the whole run and cut to it; a value ends the run; a merged cell in
// the way ends it too; right to left the run grows to the left.
TEST_F(CenterAcrossTest, TextIsLaidOutOverTheRunAndCutToIt) {
  Title(1, 1, u"Title", 2);
  Title(1, 2, u"Short", 2);
  Set(3, 2, TCellValue::FromText(u"x"), TCellFormat());
  Title(1, 3, u"Merged", 3);
  Sheet().MergeRange(TCellRange::Create(3, 3, 4, 3));
  for (const bool rtl : {false, true}) {
    SCOPED_TRACE(rtl ? "right to left" : "left to right");
    Sheet().SetRightToLeft(rtl);
    auto span = [&](int32_t AFirst, int32_t ALast, int32_t ARow) {
      const TGridRect a = Cell(AFirst, ARow), b = Cell(ALast, ARow);
      return TGridRect::Create(std::min(a.Left, b.Left), a.Top, std::max(a.Right, b.Right), a.Bottom);
    };
    const std::vector<TDrawn> title = Paint("Title");
    ASSERT_EQ(title.size(), 1u);
    ExpectLaidOutOver(title[0], span(1, 3, 1).Left, span(1, 3, 1).Right);
    EXPECT_FLOAT_EQ(title[0].Clip.Left, span(1, 3, 1).Left);
    EXPECT_FLOAT_EQ(title[0].Clip.Right, span(1, 3, 1).Right);
    const std::vector<TDrawn> cut = Paint("Short");
    ASSERT_EQ(cut.size(), 1u);
    ExpectLaidOutOver(cut[0], span(1, 2, 2).Left, span(1, 2, 2).Right);
    const std::vector<TDrawn> merged = Paint("Merged");
    ASSERT_EQ(merged.size(), 1u);
    ExpectLaidOutOver(merged[0], span(1, 2, 3).Left, span(1, 2, 3).Right);
    // The in-cell editor covers the run as the text does.
    EXPECT_EQ(TGridRenderer::GetEditOverflowRect(Ctl.get(), 1, 1), span(1, 3, 1));
    EXPECT_EQ(TGridRenderer::GetEditOverflowRect(Ctl.get(), 2, 1), Cell(2, 1));
  }
}

// A run whose owner is scrolled out of view still shows its text, centred where the whole run
// lies and cut at the edge of the data area or at the frozen split; a run from a frozen column
// shows in both panes, each placing it as it places its owner.
TEST_F(CenterAcrossTest, RunStartingOutOfViewOrInAnotherPane) {
  Title(2, 1, u"Scrolled", 5);  // B1:G1
  ScrollToCol(4);               // B and C out of view
  const TGridRect whole = TGridRect::Create(Cell(2).Left, Cell(2).Top, Cell(7).Right, Cell(2).Bottom);
  ASSERT_LT(whole.Left, Ctl->Viewport().FHeaderWidth);
  std::vector<TDrawn> drawn = Paint("Scrolled");
  ASSERT_EQ(drawn.size(), 1u);
  ExpectLaidOutOver(drawn[0], whole.Left, whole.Right);
  EXPECT_FLOAT_EQ(drawn[0].Clip.Left, Ctl->Viewport().FHeaderWidth);
  EXPECT_FLOAT_EQ(drawn[0].Clip.Right, whole.Right);

  // Right to left the owner is scrolled out past the right edge.
  Sheet().SetRightToLeft(true);
  const TGridRect mirrored = TGridRect::Create(Cell(7).Left, Cell(2).Top, Cell(2).Right, Cell(2).Bottom);
  const float dataRight = Ctl->Viewport().DataRight(&Sheet());
  ASSERT_GT(mirrored.Right, dataRight);
  drawn = Paint("Scrolled");
  ASSERT_EQ(drawn.size(), 1u);
  ExpectLaidOutOver(drawn[0], mirrored.Left, mirrored.Right);
  EXPECT_FLOAT_EQ(drawn[0].Clip.Right, dataRight);
  Sheet().SetRightToLeft(false);

  // A frozen first column: the owner B1 is scrolled away behind it, its text starts at the split.
  Sheet().SetFrozenCols(1);
  Ctl->SyncToActiveSheet();
  ScrollToCol(4);
  const float split = Ctl->Viewport().GetSplitX(&Sheet());
  drawn = Paint("Scrolled");
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_FLOAT_EQ(drawn[0].Clip.Left, split);
  EXPECT_FLOAT_EQ((drawn[0].Rect.Left + drawn[0].Rect.Right) / 2,
                  (Cell(2).Left + Cell(2).Left + 6 * Cell(2).Width()) / 2);

  // An owner in the frozen column shows in each pane as that pane places it: in the frozen pane
  // from where the owner stands, in the scrolled pane as if it had scrolled with its run.
  Title(1, 2, u"Frozen", 4);  // A2:E2
  drawn = Paint("Frozen");
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_LE(drawn[0].Clip.Right, split);
  ExpectLaidOutOver(drawn[0], Cell(1, 2).Left, Cell(1, 2).Left + 5 * Cell(1, 2).Width());
  EXPECT_FLOAT_EQ(drawn[1].Clip.Left, split);
  const float scrolled = Ctl->Viewport().FScrollX;
  ASSERT_GT(scrolled, 0);
  EXPECT_FLOAT_EQ(drawn[1].Rect.Left, drawn[0].Rect.Left - scrolled);
  EXPECT_FLOAT_EQ(drawn[1].Rect.Right, drawn[0].Rect.Right - scrolled);
  // Right to left the scrolled pane moves the other way.
  Sheet().SetRightToLeft(true);
  drawn = Paint("Frozen");
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_FLOAT_EQ(drawn[1].Rect.Left, drawn[0].Rect.Left + scrolled);
  EXPECT_FLOAT_EQ(drawn[1].Clip.Right, Ctl->Viewport().GetSplitX(&Sheet()));
  Sheet().SetRightToLeft(false);
  // Not scrolled, the two parts meet at the split.
  ScrollToCol(2);
  drawn = Paint("Frozen");
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[1].Rect, drawn[0].Rect);
  EXPECT_FLOAT_EQ(drawn[0].Clip.Right, drawn[1].Clip.Left);
}

// Empty cells of a run are taken: other text does not overflow into them, while empty
// centred-across cells that no text owns let it through.
TEST_F(CenterAcrossTest, ARunStopsOtherTextsOverflow) {
  TCellFormat right;
  right.Alignment.Horizontal = haRight;
  Title(1, 1, u"T", 2);  // A1:C1
  Set(4, 1, TCellValue::FromText(u"a long right-aligned label"), right);
  EXPECT_EQ(TGridRenderer::GetEditOverflowRect(Ctl.get(), 4, 1), Cell(4));
  Set(1, 2, TCellValue(), Across());
  Set(2, 2, TCellValue(), Across());
  Set(3, 2, TCellValue::FromText(u"a long right-aligned label"), right);
  EXPECT_EQ(TGridRenderer::GetEditOverflowRect(Ctl.get(), 3, 2).Left, Cell(1, 2).Left);
}

// Printing and PDF export go through the content pass: the run is centred there as on screen,
// also on a page that begins right of the owner; a selection across the run puts the text back.
TEST_F(CenterAcrossTest, ContentPassAndSelectionShowTheRun) {
  Title(1, 1, u"Printed", 4);  // A1:E1
  TRecordingGridCanvas page;
  TGridRenderer::RenderSheetContent(Ctl.get(), &page, Client(), false, false);
  std::vector<TDrawn> drawn = DrawnTexts(page, "Printed");
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_FLOAT_EQ(drawn[0].Rect.Right - drawn[0].Rect.Left, 5 * Cell(1).Width() - 6);

  TRecordingGridCanvas second;
  TGridRenderer::RenderSheetContent(Ctl.get(), &second, Client(), false, false, TCellRange::Create(3, 1, 8, 5));
  drawn = DrawnTexts(second, "Printed");
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_FLOAT_EQ(drawn[0].Rect.Right - drawn[0].Rect.Left, 5 * Cell(1).Width() - 6);

  Ctl->SetSelectionRangeExpanded(TCellRange::Create(2, 1, 3, 2), 2, 1);
  drawn = Paint("Printed");
  ASSERT_EQ(drawn.size(), 2u);  // the text, then put back over the tinted cells
  EXPECT_EQ(drawn[1].Rect, drawn[0].Rect);
}

// Through Cairo: the text shows over the middle of its run, not squeezed into its own cell, and
// the grid lines inside the run are not drawn through it.
TEST_F(CenterAcrossTest, PaintedTextCoversTheRunWithoutGridLines) {
  Title(1, 1, u"Quarterly results overview", 2);  // A1:C1, wider than one column
  TCellFormat shrink = Across();
  shrink.Alignment.ShrinkToFit = true;
  Set(1, 5, TCellValue::FromText(u"Quarterly results overview for the whole year"), shrink);  // A5:B5
  Set(2, 5, TCellValue(), Across());
  Ctl->SetSelectionRangeExpanded(TCellRange::Create(6, 10, 6, 10), 6, 10);  // its frame away from the run
  const TGridRect client = Client();
  const int32_t w = static_cast<int32_t>(client.Right), h = static_cast<int32_t>(client.Bottom);
  TCairoGridCanvas canvas(w, h);
  ASSERT_TRUE(canvas.Valid());
  TGridRenderer::RenderSheet(Ctl.get(), &canvas, client);
  const uint32_t grid = Ctl->GridLineColor();
  auto dark = [](uint32_t C) { return ((C >> 16) & 0xFF) + ((C >> 8) & 0xFF) + (C & 0xFF) < 3 * 128; };
  const TGridRect a = Cell(1), b = Cell(2), c = Cell(3);
  auto inkIn = [&](float ALeft, float ARight) {
    int32_t n = 0;
    for (int32_t y = static_cast<int32_t>(a.Top) + 2; y < static_cast<int32_t>(a.Bottom) - 1; ++y)
      for (int32_t x = static_cast<int32_t>(ALeft) + 2; x < static_cast<int32_t>(ARight) - 2; ++x)
        if (dark(canvas.PixelColor(x, y))) ++n;
    return n;
  };
  EXPECT_GT(inkIn(b.Left, b.Right), 20);  // the middle of the run
  EXPECT_GT(inkIn(a.Left, a.Right), 0);   // and both sides of it
  EXPECT_GT(inkIn(c.Left, c.Right), 0);
  // The grid lines between A|B and B|C are cleared under the text (glyphs may still cross them),
  // while row 3 keeps its lines from top to bottom.
  auto near = [](uint32_t AColor, uint32_t ATarget) {
    for (int shift = 0; shift <= 16; shift += 8)
      if (std::abs(static_cast<int>((AColor >> shift) & 0xFF) - static_cast<int>((ATarget >> shift) & 0xFF)) > 16)
        return false;
    return true;
  };
  auto lineRows = [&](float AX, const TGridRect& ARow) {
    int32_t n = 0;
    for (int32_t y = static_cast<int32_t>(ARow.Top) + 2; y < static_cast<int32_t>(ARow.Bottom) - 2; ++y) {
      bool line = false;
      for (int32_t x = static_cast<int32_t>(AX) - 1; x <= static_cast<int32_t>(AX); ++x)
        line = line || near(canvas.PixelColor(x, y), grid);
      n += line ? 1 : 0;
    }
    return n;
  };
  const int32_t rows = static_cast<int32_t>(a.Height()) - 4;
  EXPECT_EQ(lineRows(a.Right, Cell(1, 3)), rows);
  EXPECT_EQ(lineRows(b.Right, Cell(2, 3)), rows);
  EXPECT_LT(lineRows(a.Right, a), rows / 3);
  EXPECT_LT(lineRows(b.Right, b), rows / 3);
  // Shrunk to fit the run, the text covers its grid line all the same.
  EXPECT_LT(lineRows(a.Right, Cell(1, 5)), rows / 3);
}

}  // namespace CenterAcrossTestFile
