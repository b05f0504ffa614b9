// The sheet renderer's screen and content passes on the recording canvas: small sheets whose logs
// are compared exactly with reviewed goldens in tests/data/render (set QDV_UPDATE_GOLDENS=1 to
// write them afresh, then read the diff), the custom-draw event, the state a throwing canvas
// leaves, and bad input.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>

#include "GridControllerSupport.hpp"
#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.Grid.Layout.hpp"
#include "Quadrivon.Grid.RecordingCanvas.hpp"
#include "Quadrivon.Grid.SheetRenderer.hpp"
#include "Quadrivon.Pivot.Engine.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

std::string GoldenPath(const std::string& AName) {
  return std::string(QDV_TEST_DATA_DIR) + "/render/" + AName + ".txt";
}

bool UpdateGoldens() {
  const char* flag = std::getenv("QDV_UPDATE_GOLDENS");
  return flag && std::string(flag) == "1";
}

std::string ReadFile(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t CountLines(const TRecordingGridCanvas& ACanvas, const std::string& APrefix) {
  size_t n = 0;
  for (const std::string& line : ACanvas.Lines())
    if (line.compare(0, APrefix.size(), APrefix) == 0) ++n;
  return n;
}

// Throws from the Nth text it is asked to draw.
class TThrowingCanvas : public TRecordingGridCanvas {
 public:
  explicit TThrowingCanvas(int32_t AThrowAt) : FThrowAt(AThrowAt) {}
  void DrawText(std::u16string_view AText, float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor,
                std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic, int32_t AHAlign,
                int32_t AVAlign, bool AWrap, int32_t ARotation, bool ARTL, uint8_t AAlpha) override {
    if (++FCount == FThrowAt) throw std::runtime_error("canvas lost");
    TRecordingGridCanvas::DrawText(AText, ALeft, ATop, ARight, ABottom, AColor, AFontName, AFontSize, ABold, AItalic,
                                   AHAlign, AVAlign, AWrap, ARotation, ARTL, AAlpha);
  }

 private:
  int32_t FThrowAt;
  int32_t FCount = 0;
};

class SheetRendererTest : public QdvTest::GridControllerFixture {
 protected:
  void SetUp() override {
    GridControllerFixture::SetUp();
    Resize(5, 6);
  }

  TGridRect ClientRect() {
    const TGridViewport& v = Ctl->Viewport();
    return TGridRect::Create(0, 0, v.FClientWidth, v.FClientHeight);
  }

  std::string ScreenLog() {
    TRecordingGridCanvas canvas;
    TGridRenderer::RenderSheet(Ctl.get(), &canvas, ClientRect());
    EXPECT_EQ(canvas.ClipDepth(), 0);
    return canvas.Log();
  }

  void ExpectGolden(const std::string& AName, const std::string& ALog) {
    const std::string path = GoldenPath(AName);
    if (UpdateGoldens()) std::ofstream(path, std::ios::binary) << ALog;
    EXPECT_EQ(ALog, ReadFile(path)) << AName;
  }

  TCell Formatted(const TCellValue& AValue, const TCellFormat& AFormat) {
    TCell cell;
    cell.Value = AValue;
    cell.FormatOverride = AFormat;
    cell.HasFormatOverride = true;
    return cell;
  }
  void PutFormatted(int32_t ACol, int32_t ARow, const TCellValue& AValue, const TCellFormat& AFormat) {
    Sheet().SetCell(TCellAddress::Create(ACol, ARow), Formatted(AValue, AFormat));
  }
  void ScrollTo(int32_t ACol, int32_t ARow) {
    TGridViewport& v = Ctl->Viewport();
    v.FScrollX = v.ScrollXForLeftCol(ACol, &Sheet());
    v.FScrollY = v.ScrollYForTopRow(ARow, &Sheet());
  }
  void FillLabels(int32_t ACols, int32_t ARows) {
    for (int32_t r = 1; r <= ARows; ++r)
      for (int32_t c = 1; c <= ACols; ++c) PutText(c, r, Utf8ToUtf16(Utf16ToUtf8(ColToLetters(c)) + std::to_string(r)));
  }
};

// Frozen panes on both reading orders: the log is the reviewed picture, and no cell of one pane
// reaches across the split into another.
TEST_F(SheetRendererTest, FrozenPanesKeepEveryCellInItsPane) {
  for (const bool rtl : {false, true}) {
    SCOPED_TRACE(rtl ? "right to left" : "left to right");
    Sheet().SetRightToLeft(rtl);
    Sheet().SetFrozenRows(1);
    Sheet().SetFrozenCols(1);
    FillLabels(12, 14);
    ScrollTo(4, 5);
    const TGridViewport& v = Ctl->Viewport();
    const float splitX = v.GetSplitX(&Sheet()), splitY = v.GetSplitY(&Sheet());
    int32_t calls = 0;
    Ctl->SetOnCustomDrawCell([&](TObject*, IGridCanvas*, int32_t ACol, int32_t ARow, const TGridRect& R) {
      ++calls;
      if (ARow > 1) {
        EXPECT_GE(R.Top, splitY) << ACol << "," << ARow;
      } else {
        EXPECT_LE(R.Bottom, splitY) << ACol << "," << ARow;
      }
      // Left to right the frozen column lies left of the split; right to left the scrolled ones do.
      if ((ACol == 1) != rtl) {
        EXPECT_LE(R.Right, splitX) << ACol << "," << ARow;
      } else {
        EXPECT_GE(R.Left, splitX) << ACol << "," << ARow;
      }
      // Columns and rows scrolled out of view are never visited.
      EXPECT_TRUE(ACol == 1 || ACol >= 4) << ACol;
      EXPECT_TRUE(ARow == 1 || ARow >= 5) << ARow;
    });
    const std::string log = ScreenLog();
    EXPECT_GT(calls, 0);
    // Both freeze lines, 2 pixels across the split, in the freeze-line colour.
    size_t freezeLines = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      float l = 0, t = 0, r = 0, b = 0;
      char colour[8] = {};
      if (std::sscanf(line.c_str(), "FillRect %f %f %f %f #%7s", &l, &t, &r, &b, colour) == 5 &&
          std::string(colour) == "808080" && (r - l == 2 || b - t == 2))
        ++freezeLines;
    }
    EXPECT_EQ(freezeLines, 2u);
    ExpectGolden(rtl ? "frozen_rtl" : "frozen_ltr", log);
  }
}

// A sheet with frozen rows scrolled far to the right lists only the columns on screen in its
// frozen band, not every column it scrolled past.
TEST_F(SheetRendererTest, FrozenBandListsOnlyTheColumnsInView) {
  Sheet().SetFrozenRows(2);
  ScrollTo(10000, 1);
  const std::vector<TCellPaintInfo> list =
      TGridLayoutEngine::BuildPaintList(&Sheet(), Ctl->Viewport(), Ctl->GetVisibleRange());
  const TVisibleRange s = Ctl->GetScrollableVisibleRange();
  for (const TCellPaintInfo& e : list) EXPECT_GE(e.Col, s.StartCol) << e.Col << "," << e.Row;
  EXPECT_LT(list.size(), 100u);
}

// Text spills over empty neighbours and stops at a filled cell; a merged area is painted once
// over its whole rectangle; numbers never spill.
TEST_F(SheetRendererTest, MergesAndOverflowStopAtAFilledCell) {
  PutText(1, 2, u"A long label that spills to the right");
  PutText(4, 2, u"stop");
  Put(1, 3, 1234567890123.0);
  Sheet().MergeRange(TCellRange::Create(2, 4, 3, 5));
  PutText(2, 4, u"merged");
  TCellFormat right;
  right.Alignment.Horizontal = haRight;
  PutFormatted(5, 6, TCellValue::FromText(u"spills left over empties"), right);
  const std::string log = ScreenLog();
  ExpectGolden("merge_overflow", log);
  // The overflow rectangle of A2 reaches to D2's left edge.
  const TGridRect over = TGridRenderer::GetEditOverflowRect(Ctl.get(), 1, 2);
  EXPECT_EQ(over.Left, Ctl->GetCellRect(1, 2).Left);
  EXPECT_EQ(over.Right, Ctl->GetCellRect(4, 2).Left);
  // A number keeps its own cell.
  EXPECT_EQ(TGridRenderer::GetEditOverflowRect(Ctl.get(), 1, 3), Ctl->GetCellRect(1, 3));
}

// A number never shows cut: General drops decimals until it fits, any other format that does not
// fit fills the cell with "#"; a text of the same width spills instead.
TEST_F(SheetRendererTest, NumbersThatDoNotFitShowHashesOrFewerDecimals) {
  Put(1, 2, 3.14159265358979);
  TCellFormat date;
  date.NumberFormat = u"dddd, mmmm d, yyyy";
  PutFormatted(1, 3, TCellValue::FromNumber(45292), date);
  Put(1, 4, 12.5);
  const std::string log = ScreenLog();
  // 58 px of room at 7.33 px a character: seven characters.
  EXPECT_NE(log.find("\"\u202A3.14159\u202C\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"\u202A#######\u202C\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"\u202A12.5\u202C\""), std::string::npos) << log;
}

// General shortens a number that does not fit as mainstream programs do: fewer decimals with no
// point left bare, then the scientific form with fewer digits, before it gives up to "#".
TEST_F(SheetRendererTest, GeneralShortensWithoutABarePointOrHashes) {
  const struct {
    double Value;
    const char* Shown;
  } cases[] = {
      {120889.9598, "120890"},  {20000100000, "2E+10"}, {-20000100000, "-2E+10"}, {123456789, "1.2E+08"},
      {0.000123456, "0.00012"}, {1.99999999, "2"},      {1234567.5, "1234568"},
  };
  Resize(5, 12);
  int32_t row = 2;
  for (const auto& c : cases) Put(1, row++, c.Value);
  const std::string log = ScreenLog();
  for (const auto& c : cases)
    EXPECT_NE(log.find("\"\u202A" + std::string(c.Shown) + "\u202C\""), std::string::npos) << c.Shown << "\n" << log;
  EXPECT_EQ(log.find(".\u202C\""), std::string::npos) << log;
  EXPECT_EQ(log.find("\u202A#"), std::string::npos) << log;
}

// A column scrolled partly out of view keeps its text laid out in the whole cell and cut at the
// header's edge: a number that fits its column is never squeezed into hashes.
TEST_F(SheetRendererTest, AColumnScrolledPartlyOutOfViewIsCutNotSqueezed) {
  Put(2, 2, 123456);
  TGridViewport& v = Ctl->Viewport();
  v.FScrollX = v.ScrollXForLeftCol(2, &Sheet()) + 40;  // B shows its last 24 pixels
  const std::string log = ScreenLog();
  EXPECT_EQ(log.find("\u202A#"), std::string::npos) << log;  // no hashes
  const size_t at = log.find("DrawText \"\u202A123456\u202C\" ");
  ASSERT_NE(at, std::string::npos) << log;
  std::istringstream fields(log.substr(at + std::string("DrawText \"\u202A123456\u202C\" ").size()));
  float left = 0, top = 0, right = 0;
  fields >> left >> top >> right;
  const float cellLeft = Ctl->GetCellRect(2, 2).Left;
  EXPECT_LT(left, v.FHeaderWidth);  // begins under the row header, where the clip cuts it
  EXPECT_NEAR(right - left, Ctl->GetCellRect(2, 2).Width() - 6, 1.0f);
  EXPECT_LT(cellLeft, v.FHeaderWidth);
}

// A pivot table's filter cell keeps 30 pixels beside its text for the filter button, as an
// auto-filter header does.
TEST_F(SheetRendererTest, PivotFilterCellsKeepRoomForTheirButton) {
  TWorksheet& data = Sheet();
  const char16_t* regions[] = {u"Region", u"East", u"West"};
  for (int32_t r = 0; r < 3; ++r) {
    data.SetCellText(TCellAddress{1, r + 1}, regions[r]);
    data.SetCellText(TCellAddress{2, r + 1}, r == 0 ? u"Product" : u"Pen");
    if (r > 0) Put(3, r + 1, r * 10);
  }
  data.SetCellText(TCellAddress{3, 1}, u"Sales");
  TPivotCache* cache = Book.PivotCaches().AddNew();
  cache->SetSourceSheet(data.Name());
  cache->SetSourceRange(TCellRange::Create(1, 1, 3, 3));
  TPivotTable* pivot = data.PivotTables().GetItem(
      data.PivotTables().Add(std::make_unique<TPivotTable>(u"P", cache->Id(), TCellAddress::Create(5, 4))));
  pivot->AddField(TPivotFieldRef::Create(1, pfrFilter, paSum));
  pivot->AddField(TPivotFieldRef::Create(0, pfrRow, paSum));
  pivot->AddField(TPivotFieldRef::Create(2, pfrValue, paSum));
  ASSERT_TRUE(TPivotEngine::Refresh(&Book, &data, pivot, nullptr));
  int32_t filterCol = 0, filterRow = 0;
  for (int32_t r = 1; r <= 6 && !filterCol; ++r)
    for (int32_t c = 5; c <= 7 && !filterCol; ++c)
      if (TPivotEngine::IsFilterHeaderCell(&data, c, r) && data.GetCellAt(c, r).Value.ToDisplayString() == u"(All)") {
        filterCol = c;
        filterRow = r;
      }
  ASSERT_GT(filterCol, 0);
  data.SetCellText(TCellAddress{filterCol + 1, filterRow}, u"x");  // no overflow to the right
  Resize(10, 20);
  const std::string log = ScreenLog();
  const size_t at = log.find("DrawText \"(All)\" ");
  ASSERT_NE(at, std::string::npos) << log;
  std::istringstream fields(log.substr(at + std::string("DrawText \"(All)\" ").size()));
  float left = 0, top = 0, right = 0;
  fields >> left >> top >> right;
  EXPECT_NEAR(right, Ctl->GetCellRect(filterCol, filterRow).Right - 3 - 30, 0.5f) << log.substr(at, 120);
}

// A table's header is filled with the accent and written white and bold, its data rows striped,
// its totals row framed with a double line on top and a thin one below.
TEST_F(SheetRendererTest, TableHeaderBandsAndTotals) {
  auto table = std::make_unique<TSheetTable>(u"T", TCellRange::Create(1, 1, 3, 6));
  table->SetHasHeaderRow(true);
  table->SetHasTotalsRow(true);
  Sheet().Tables().Add(std::move(table));
  for (int32_t c = 1; c <= 3; ++c) PutText(c, 1, Utf8ToUtf16("Head" + std::to_string(c)));
  for (int32_t r = 2; r <= 5; ++r) Put(1, r, r * 10);
  PutText(1, 6, u"Total");
  Sheet().SetShowGridLines(false);
  const std::string log = ScreenLog();
  ExpectGolden("table", log);
  EXPECT_NE(log.find("\"Head1\""), std::string::npos);
}

// A thick right border of B2 and a thin left border of C2 share an edge: C2's background and thin
// line come after the thick one. A theme-coloured border paints in the theme's colour.
TEST_F(SheetRendererTest, SharedThickAndThinBorders) {
  TCellFormat thick;
  thick.Border.Right = {blsThick, TColorRef::FromARGB(0xFF000000u)};
  TCellFormat thin;
  thin.Border.Left = {blsThin, TColorRef::FromARGB(0xFFFF0000u)};
  TCellFormat themed;
  themed.Border.Bottom = {blsDouble, TColorRef::FromTheme(4, 0.0)};
  themed.Border.Diagonal = {blsThin, TColorRef::FromARGB(0xFF00FF00u)};
  themed.Border.DiagonalDown = true;
  PutFormatted(2, 2, TCellValue::FromNumber(1), thick);
  PutFormatted(3, 2, TCellValue::FromNumber(2), thin);
  PutFormatted(2, 4, TCellValue::Empty(), themed);
  const std::string log = ScreenLog();
  ExpectGolden("borders", log);
  const size_t thickAt = log.find("w=3.00");
  const size_t thinAt = log.find("#FF0000");
  ASSERT_NE(thickAt, std::string::npos);
  ASSERT_NE(thinAt, std::string::npos);
  EXPECT_LT(thickAt, thinAt);
  // The theme's first accent, not the stored black of the reference.
  const uint32_t accent = Book.Theme().ResolveThemeColor(4, 0.0);
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%06X", accent & 0xFFFFFF);
  EXPECT_NE(log.find(hex), std::string::npos) << hex;
}

// A pattern fill shows as its foreground colour in the cell pass, and as its pattern when it is the
// active cell of a multi-range selection.
TEST_F(SheetRendererTest, PatternFillOnTheActiveCellOfAMultiRangeSelection) {
  TCellFormat pattern;
  pattern.Fill.PatternType = 8;
  pattern.Fill.ForegroundColor = TColorRef::FromARGB(0xFF0000FFu);
  pattern.Fill.BackgroundColor = TColorRef::FromARGB(0xFFFFFF00u);
  PutFormatted(2, 2, TCellValue::FromText(u"p"), pattern);
  Click(4, 5);
  Ctl->MouseDown(CellX(2), CellY(2), Ctrl);
  Ctl->MouseMove(CellX(3), CellY(3), Ctrl);
  Ctl->MouseUp(CellX(3), CellY(3), Ctrl);
  ASSERT_EQ(Active(), "B2");
  const std::string log = ScreenLog();
  ExpectGolden("pattern_active", log);
  EXPECT_NE(log.find("FillRectAlpha"), std::string::npos);
}

// Point mode paints its pending range with the edit cell framed, and its bounds in the point colour.
TEST_F(SheetRendererTest, PointModeWithItsRange) {
  PutText(1, 1, u"=");
  Click(1, 1);
  Ctl->StartEdit(emEdit);
  Ctl->BeginPointMode(2, 2);
  Ctl->UpdatePointMode(3, 4);
  ASSERT_TRUE(Ctl->IsPointMode());
  const std::string log = ScreenLog();
  ExpectGolden("point_mode", log);
  EXPECT_NE(log.find("#0070C0"), std::string::npos);
}

// Row groups: the expanded one has a bracket to its tick and a minus, the collapsed one a plus;
// an expanded column group likewise in the column gutter.
TEST_F(SheetRendererTest, OutlineBracketsCollapsedAndExpanded) {
  TRowColSizing& sizing = Sheet().Sizing();
  sizing.SetOutlineSummaryBelow(true);
  for (int32_t r = 2; r <= 3; ++r) sizing.SetRowOutlineLevel(r, 1);
  for (int32_t r = 5; r <= 6; ++r) {
    sizing.SetRowOutlineLevel(r, 1);
    sizing.SetRowHidden(r, true);
  }
  sizing.SetRowCollapsed(7, true);
  for (int32_t c = 2; c <= 3; ++c) sizing.SetColOutlineLevel(c, 1);
  Ctl->SyncToActiveSheet();
  // The header bands make room for the gutters, as the front end sizes them.
  TGridViewport& v = Ctl->Viewport();
  v.FHeaderWidth = 40.0f + static_cast<float>(sizing.OutlineGutterPixels(96));
  v.FColHeaderTop = static_cast<float>(sizing.OutlineColGutterPixels(96));
  v.FHeaderHeight = 22.0f + v.FColHeaderTop;
  Resize(5, 8);
  const std::string log = ScreenLog();
  ExpectGolden("outline", log);
}

// Wrapped rich text breaks lines between characters, never inside a surrogate pair or between a
// letter and its combining mark.
TEST_F(SheetRendererTest, WrappedRichTextKeepsCharacterClustersWhole) {
  Sheet().Sizing().SetColWidthChars(2, 2);
  TCellFormat wrap;
  wrap.Alignment.WrapText = true;
  TCell cell;
  cell.Value = TCellValue::FromText(u"x");
  cell.FormatOverride = wrap;
  cell.HasFormatOverride = true;
  cell.RichText = {{u"ae\u0301\U0001F600e\u0301\U0001F44D\U0001F3FDz", TCellFontInfo{}}};
  Sheet().SetCell(TCellAddress::Create(2, 2), cell);
  TRecordingGridCanvas canvas;
  TGridRenderer::RenderSheet(Ctl.get(), &canvas, ClientRect());
  size_t lines = 0;
  for (const std::string& line : canvas.Lines()) {
    if (line.rfind("DrawTextBaseline \"", 0) != 0) continue;
    ++lines;
    EXPECT_NE(line.substr(18, 2), "\xCC\x81") << line;                      // no line starts with the mark
    EXPECT_EQ(line.find("\xEF\xBF\xBD"), std::string::npos) << line;        // no half of a pair
    EXPECT_EQ(line.find("\"\xF0\x9F\x8F\xBD"), std::string::npos) << line;  // no lone skin tone
  }
  EXPECT_GE(lines, 4u);
}

// The custom-draw event fires once for every visible cell on screen, empty or not, and never
// while printing.
TEST_F(SheetRendererTest, CustomDrawFiresOncePerVisibleCellAndNeverInPrint) {
  FillLabels(2, 2);
  std::multiset<std::pair<int32_t, int32_t>> seen;
  Ctl->SetOnCustomDrawCell([&](TObject* ASender, IGridCanvas*, int32_t ACol, int32_t ARow, const TGridRect&) {
    EXPECT_EQ(ASender, Ctl.get());
    seen.insert({ACol, ARow});
  });
  TRecordingGridCanvas canvas;
  TGridRenderer::RenderSheet(Ctl.get(), &canvas, ClientRect());
  const TVisibleRange v = Ctl->GetVisibleRange();
  for (int32_t r = v.StartRow; r <= v.EndRow; ++r)
    for (int32_t c = v.StartCol; c <= v.EndCol; ++c) {
      const TGridRect rect = Ctl->GetCellRect(c, r);
      if (rect.Left >= ClientRect().Right || rect.Top >= ClientRect().Bottom) continue;
      EXPECT_EQ(seen.count({c, r}), 1u) << c << "," << r;
    }
  seen.clear();
  TGridRenderer::RenderSheetContent(Ctl.get(), &canvas, ClientRect(), true, true);
  EXPECT_TRUE(seen.empty());
}

// Printing without grid lines paints no outlines and gives the sheet back as it was; the cell
// being edited shows no text on screen or in print.
TEST_F(SheetRendererTest, ContentPassRestoresTheSheetAndSkipsTheEditCell) {
  Sheet().SetFrozenRows(2);
  Sheet().SetFrozenCols(1);
  PutText(2, 3, u"edited");
  PutText(3, 3, u"shown");
  Click(2, 3);
  Ctl->StartEdit(emEdit);
  TRecordingGridCanvas canvas;
  TGridRenderer::RenderSheetContent(Ctl.get(), &canvas, ClientRect(), false, false, TCellRange::Create(1, 1, 4, 4));
  EXPECT_EQ(CountLines(canvas, "DrawRect"), 0u);
  EXPECT_EQ(canvas.Log().find("\"edited\""), std::string::npos);
  EXPECT_NE(canvas.Log().find("\"shown\""), std::string::npos);
  EXPECT_TRUE(Sheet().ShowGridLines());
  EXPECT_TRUE(Sheet().ShowHeaders());
  EXPECT_EQ(Sheet().FrozenRows(), 2);
  EXPECT_EQ(Sheet().FrozenCols(), 1);
  canvas.Clear();
  TGridRenderer::RenderSheet(Ctl.get(), &canvas, ClientRect());
  EXPECT_EQ(canvas.Log().find("\"edited\""), std::string::npos);
}

// A canvas that throws midway: the exception reaches the caller with every clip popped and, in the
// content pass, the sheet's flags restored.
TEST_F(SheetRendererTest, ThrowingCanvasLeavesBalancedState) {
  FillLabels(4, 4);
  Sheet().SetFrozenRows(1);
  for (int32_t at = 1; at <= 6; ++at) {
    TThrowingCanvas screen(at);
    EXPECT_THROW(TGridRenderer::RenderSheet(Ctl.get(), &screen, ClientRect()), std::runtime_error) << at;
    EXPECT_EQ(screen.ClipDepth(), 0) << at;
    TThrowingCanvas print(at);
    EXPECT_THROW(TGridRenderer::RenderSheetContent(Ctl.get(), &print, ClientRect(), false, false), std::runtime_error);
    EXPECT_EQ(print.ClipDepth(), 0) << at;
    EXPECT_EQ(Sheet().FrozenRows(), 1);
    EXPECT_TRUE(Sheet().ShowGridLines());
  }
}

// Sizes, zooms, long texts, unknown fonts and colours without alpha: a defined picture, balanced.
TEST_F(SheetRendererTest, BadInputPaintsADefinedPicture) {
  TCellFormat odd;
  odd.Font.Name = u"No Such Font At All";
  odd.Font.Size = -4;
  odd.Font.Color = TColorRef::FromARGB(0x00FF0000u);
  odd.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0x0000FF00u));
  odd.Alignment.Indent = 1000000;
  odd.Alignment.ShrinkToFit = true;
  PutFormatted(1, 1, TCellValue::FromText(std::u16string(32767, u'x')), odd);
  TCellFormat wrap;
  wrap.Alignment.WrapText = true;
  TCell rich = Formatted(TCellValue::FromText(u"rich"), wrap);
  rich.RichText = {{std::u16string(32767, u'w'), TCellFontInfo{}}, {u"\U0001F600 tail", TCellFontInfo{}}};
  Sheet().SetCell(TCellAddress::Create(2, 2), rich);
  Sheet().MergeRange(TCellRange::Create(3, 3, 3, MaxRows));
  TCellFormat dots;
  dots.Fill.PatternType = 3;
  PutFormatted(3, 3, TCellValue::FromText(u"tall"), dots);
  Click(3, 3);
  Ctl->ExtendSelectionTo(4, 4);
  struct TCase {
    float W, H;
    int32_t Zoom;
  };
  for (const TCase& c :
       {TCase{0, 0, 100}, TCase{-50, -20, 100}, TCase{800, 600, 400}, TCase{800, 600, 10}, TCase{3, 3, 100}}) {
    Ctl->SetClientSize(c.W, c.H);
    Ctl->Viewport().FZoom = c.Zoom;
    TRecordingGridCanvas canvas;
    TGridRenderer::RenderSheet(Ctl.get(), &canvas, TGridRect::Create(0, 0, c.W, c.H));
    EXPECT_EQ(canvas.ClipDepth(), 0);
    EXPECT_LT(canvas.Lines().size(), 200000u) << c.W << "x" << c.H << " at " << c.Zoom;
    TGridRenderer::RenderSheetContent(Ctl.get(), &canvas, TGridRect::Create(0, 0, c.W, c.H), true, true);
    EXPECT_EQ(canvas.ClipDepth(), 0);
  }
  // Frozen panes larger than the sheet paint what fits on screen.
  Ctl->Viewport().FZoom = 100;
  Ctl->SetClientSize(400, 300);
  Sheet().SetFrozenRows(MaxRows);
  Sheet().SetFrozenCols(MaxColumns);
  {
    TRecordingGridCanvas canvas;
    TGridRenderer::RenderSheet(Ctl.get(), &canvas, TGridRect::Create(0, 0, 400, 300));
    EXPECT_LT(canvas.Lines().size(), 5000u);
    EXPECT_EQ(canvas.ClipDepth(), 0);
  }
  // Neither a null canvas nor a foreign object paints anything or throws.
  TGridRenderer::RenderSheet(Ctl.get(), nullptr, ClientRect());
  TRecordingGridCanvas canvas;
  TObject other;
  TGridRenderer::RenderSheet(&other, &canvas, ClientRect());
  EXPECT_TRUE(canvas.Lines().empty());
  EXPECT_EQ(TGridRenderer::GetEditOverflowRect(&other, 1, 1), TGridRect{});
}

}  // namespace

// Every cell of a legacy array formula's block shows its number right-aligned, as its first cell
// does; a dynamic spill's cells too.
TEST_F(SheetRendererTest, NumbersOfAnArrayBlockAlignAsStoredNumbersDo) {
  TCell anchor;
  anchor.Value = TCellValue::FromFormula(u"=A1:A3*100");
  anchor.SetCachedResult(TCellValue::FromNumber(100));
  anchor.ArrayArea = {3, 1};
  Sheet().SetCell(TCellAddress::Create(2, 1), anchor);
  Sheet().Spills().SetBlock(2, 1, 3, 1, 3, 1,
                            {TCellValue::FromNumber(100), TCellValue::FromNumber(200), TCellValue::FromNumber(300)});
  const std::string log = ScreenLog();
  for (const char* number : {"100", "200", "300"}) {
    const size_t at = log.find(std::string("DrawText \"\u202A") + number);
    ASSERT_NE(at, std::string::npos) << number << "\n" << log;
    EXPECT_NE(log.substr(at, log.find('\n', at) - at).find(" h=2 "), std::string::npos) << number << "\n" << log;
  }
}

// Underlined text gets one line (double: two) under each of its lines, as wide as the text, in
// its colour; text without underline gets none; in rich text, each underlined run.
TEST_F(SheetRendererTest, UnderlinesAreDrawnUnderTheText) {
  const struct {
    TUnderlineStyle Style;
    bool Wrap;
    size_t Lines;
  } cases[] = {{usNone, false, 0}, {usSingle, false, 1}, {usDouble, false, 2}, {usSingle, true, 2}};
  for (const auto& c : cases) {
    TCellFormat format;
    format.Font.Underline = c.Style;
    format.Font.Color = TColorRef::FromARGB(0xFF0000FFu);
    format.Alignment.WrapText = c.Wrap;
    // Wrapped, the two words take a line each in a column 64 pixels wide.
    PutFormatted(2, 2, TCellValue::FromText(c.Wrap ? u"abcdefg abcdefg" : u"abc"), format);
    Sheet().Sizing().SetRowHeightPt(2, 60);
    TRecordingGridCanvas canvas;
    TGridRenderer::RenderSheet(Ctl.get(), &canvas, ClientRect());
    std::vector<std::string> underlines;
    for (const std::string& line : canvas.Lines())
      if (line.rfind("DrawLine", 0) == 0 && line.find("#0000FF") != std::string::npos) underlines.push_back(line);
    EXPECT_EQ(underlines.size(), c.Lines) << canvas.Log();
    for (const std::string& line : underlines) {
      float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      ASSERT_EQ(std::sscanf(line.c_str(), "DrawLine %f %f %f %f", &x1, &y1, &x2, &y2), 4) << line;
      EXPECT_EQ(y1, y2) << line;
      EXPECT_GT(x2 - x1, 10.0f) << line;
    }
  }
  // Rich text: only the underlined run gets its line, as wide as that run.
  TCell rich;
  rich.Value = TCellValue::FromText(u"plain under");
  TCellFontInfo plain, under;
  plain.Color = under.Color = TColorRef::FromARGB(0xFF00FF00u);
  under.Underline = usDouble;
  rich.RichText = {{u"plain ", plain}, {u"under", under}};
  Sheet().SetCell(TCellAddress::Create(2, 2), rich);
  TRecordingGridCanvas canvas;
  TGridRenderer::RenderSheet(Ctl.get(), &canvas, ClientRect());
  size_t lines = 0;
  for (const std::string& line : canvas.Lines())
    lines += line.rfind("DrawLine", 0) == 0 && line.find("#00FF00") != std::string::npos;
  EXPECT_EQ(lines, 2u) << canvas.Log();
}

// The lines a pass drew in one colour, as (x1, y1, x2, y2).
std::vector<std::array<float, 4>> LinesIn(const TRecordingGridCanvas& ACanvas, const char* AColor) {
  std::vector<std::array<float, 4>> out;
  for (const std::string& line : ACanvas.Lines()) {
    std::array<float, 4> l{};
    if (line.rfind("DrawLine", 0) == 0 && line.find(AColor) != std::string::npos &&
        std::sscanf(line.c_str(), "DrawLine %f %f %f %f", &l[0], &l[1], &l[2], &l[3]) == 4)
      out.push_back(l);
  }
  return out;
}

// A canvas that turns text as one line about the middle of its baseline.
class TBaselineTurningCanvas : public TRecordingGridCanvas, public IGridTurnedText {
 public:
  void TurnedTextRule(bool& AOneLine, bool& ABaselineCentred) override { AOneLine = ABaselineCentred = true; }
};

// Underlines follow turned and stacked text, the accounting forms draw as single and double, and
// a wrapped rich text gets a line under each underlined run on each of its lines.
TEST_F(SheetRendererTest, UnderlinesFollowTurnedStackedAndWrappedRichText) {
  const struct {
    const char* Name;
    TUnderlineStyle Style;
    int32_t Rotation;
    size_t Lines;
    float Slope;  // dy/dx of the line; NAN: vertical
  } cases[] = {
      {"turned up", usSingle, 90, 1, NAN},
      {"turned down", usDouble, 180, 2, NAN},
      {"slanted", usSingle, 45, 1, -1.0f},
      {"slanted down", usSingle, 135, 1, 1.0f},
      {"stacked", usSingle, 255, 3, 0.0f},
      {"single accounting", usSingleAccounting, 0, 1, 0.0f},
      {"double accounting", usDoubleAccounting, 0, 2, 0.0f},
  };
  Sheet().Sizing().SetRowHeightPt(2, 90);
  Sheet().Sizing().SetColWidthChars(2, 30);
  for (const auto& c : cases) {
    TCellFormat format;
    format.Font.Underline = c.Style;
    format.Font.Color = TColorRef::FromARGB(0xFF0000FFu);
    format.Alignment.TextRotation = c.Rotation;
    format.Alignment.Horizontal = haCenter;
    format.Alignment.Vertical = vaCenter;
    PutFormatted(2, 2, TCellValue::FromText(u"abc"), format);
    TRecordingGridCanvas canvas;
    TGridRenderer::RenderSheet(Ctl.get(), &canvas, ClientRect());
    const auto lines = LinesIn(canvas, "#0000FF");
    ASSERT_EQ(lines.size(), c.Lines) << c.Name << "\n" << canvas.Log();
    const TGridRect cell = Ctl->GetCellRect(2, 2);
    for (const auto& l : lines) {
      EXPECT_GT(std::hypot(l[2] - l[0], l[3] - l[1]), 5.0f) << c.Name;
      if (std::isnan(c.Slope)) EXPECT_NEAR(l[0], l[2], 0.01f) << c.Name;
      else EXPECT_NEAR((l[3] - l[1]) / (l[2] - l[0]), c.Slope, 0.01f) << c.Name;
      // Centred text keeps its underline near the middle of the cell.
      EXPECT_NEAR((l[0] + l[2]) / 2, (cell.Left + cell.Right) / 2, 12.0f) << c.Name;
      EXPECT_NEAR((l[1] + l[3]) / 2, (cell.Top + cell.Bottom) / 2, 30.0f) << c.Name;
    }
    if (c.Rotation == 90) {
      // Text turned up reads bottom to top: its underline lies right of the text's middle, and
      // a canvas that turns about the baseline puts it nearer the centre.
      EXPECT_GT(lines[0][0], (cell.Left + cell.Right) / 2) << canvas.Log();
      TBaselineTurningCanvas turning;
      TGridRenderer::RenderSheet(Ctl.get(), &turning, ClientRect());
      const auto own = LinesIn(turning, "#0000FF");
      ASSERT_EQ(own.size(), 1u);
      EXPECT_LT(own[0][0], lines[0][0]);
      EXPECT_GT(own[0][0], (cell.Left + cell.Right) / 2);
    }
  }
  // Wrapped rich text: the underlined run spans two lines and gets a line on each, the plain run none.
  TCellFormat wrap;
  wrap.Alignment.WrapText = true;
  TCell rich = Formatted(TCellValue::FromText(u"plain underlined words here"), wrap);
  TCellFontInfo plain, under;
  plain.Color = TColorRef::FromARGB(0xFF00FF00u);
  under.Color = TColorRef::FromARGB(0xFFFF0000u);
  under.Underline = usSingle;
  rich.RichText = {{u"plain ", plain}, {u"underlined words here", under}};
  Sheet().Sizing().SetColWidthChars(2, 12);
  Sheet().SetCell(TCellAddress::Create(2, 2), rich);
  TRecordingGridCanvas canvas;
  TGridRenderer::RenderSheet(Ctl.get(), &canvas, ClientRect());
  const auto underlined = LinesIn(canvas, "#FF0000");
  EXPECT_GE(underlined.size(), 2u) << canvas.Log();
  std::set<float> rows;
  for (const auto& l : underlined) {
    EXPECT_EQ(l[1], l[3]);
    rows.insert(l[1]);
  }
  EXPECT_EQ(rows.size(), underlined.size()) << "one line per text line\n" << canvas.Log();
  EXPECT_TRUE(LinesIn(canvas, "#00FF00").empty()) << canvas.Log();
}

// A chart sheet shows its chart over the whole view: no headers, no grid lines, no cells.
TEST_F(SheetRendererTest, AChartSheetShowsItsChartAlone) {
  Put(1, 1, 5);
  Sheet().SetChartSheet(true);
  auto chart = std::make_unique<TSheetDrawing>();
  chart->Kind = sdkChart;
  Sheet().Drawings().Add(std::move(chart));
  const std::string log = ScreenLog();
  EXPECT_EQ(log.find("\"A\""), std::string::npos) << log;    // no column header
  EXPECT_EQ(log.find("\u202A5"), std::string::npos) << log;  // no cell
}
