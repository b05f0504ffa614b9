// The drawing dispatcher: anchors placed in the view, paint margins, what each kind paints, hit
// tests, and a whole sheet of drawings in a frozen, scrolled view (a recording-canvas golden; set
// QDV_UPDATE_DRAWING_GOLDENS=1 to write it afresh, then read it).

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Quadrivon.Grid.DrawingPaint.hpp"
#include "Quadrivon.Grid.RecordingCanvas.hpp"
#include "Quadrivon.Ink.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace DrawingPaintTestFile {

using namespace Quadrivon;

namespace {

// An inch is 914400 EMU, and 914400 / 96 = 9525.
constexpr int64_t EmuPerPixel = 9525;  // at 96 DPI

// One straight stroke down the diagonal of its own bounds. The hit tests rely on this: the centre
// of the drawing is on the ink, the top right corner far from it.
const char* const InkDoc =
    "<inkml:ink xmlns:inkml=\"http://www.w3.org/2003/InkML\">"
    "<inkml:trace>0 0, 1000 1000</inkml:trace></inkml:ink>";

// A literal passed here ends at its first zero byte, so data with zeros inside has to be given as
// a byte list instead.
TBytes Bytes(std::string_view AText) { return TBytes(AText.begin(), AText.end()); }

// An 8 x 8 grey JPEG, written by stb.
TBytes TinyJpeg() {
  // Three equal channels a pixel make the grey.
  const std::vector<uint8_t> pixels(8 * 8 * 3, 0x80);
  TBytes out;
  stbi_write_jpg_to_func(
      [](void* AOut, void* AData, int ASize) {
        // stb may hand over the file in several pieces, so each one is appended to what is there.
        auto* bytes = static_cast<TBytes*>(AOut);
        bytes->insert(bytes->end(), static_cast<uint8_t*>(AData), static_cast<uint8_t*>(AData) + ASize);
      },
      &out, 8, 8, 3, pixels.data(), 90);
  return out;
}

// The To cell is where the drawing ends, at that cell's left and top edges when its offsets are
// zero: columns 2 to 4 cover two columns, not three. The other offsets stay as Empty() leaves them
// and are set by the tests that need them.
TDrawingAnchor TwoCell(int32_t AFromCol, int32_t AFromRow, int32_t AToCol, int32_t AToRow, int64_t AFromColOff = 0) {
  TDrawingAnchor a = TDrawingAnchor::Empty();
  a.FromCol = AFromCol;
  a.FromRow = AFromRow;
  a.ToCol = AToCol;
  a.ToRow = AToRow;
  a.FromColOffEmu = AFromColOff;
  return a;
}

// Mind the units: the position is given in EMU, the size in pixels. A width of 50 is stored as 50
// * 9525 = 476250.
TDrawingAnchor Sized(TDrawingAnchorKind AKind, int32_t ACol, int32_t ARow, int64_t APosX, int64_t APosY,
                     int64_t AWidthPx, int64_t AHeightPx) {
  TDrawingAnchor a = TDrawingAnchor::Empty();
  a.Kind = AKind;
  a.FromCol = ACol;
  a.FromRow = ARow;
  a.PosXEmu = APosX;
  a.PosYEmu = APosY;
  a.ExtCxEmu = AWidthPx * EmuPerPixel;
  a.ExtCyEmu = AHeightPx * EmuPerPixel;
  return a;
}

std::unique_ptr<TSheetDrawing> Drawing(TSheetDrawingKind AKind, const TDrawingAnchor& AAnchor,
                                       std::u16string_view AName) {
  auto d = std::make_unique<TSheetDrawing>();
  d->Kind = AKind;
  d->Anchor = AAnchor;
  d->Name = std::u16string(AName);
  return d;
}

std::unique_ptr<TSheetDrawing> Chart(const TDrawingAnchor& AAnchor) {
  auto d = Drawing(sdkChart, AAnchor, u"Chart 1");
  d->ChartType = sctColumn;
  d->Title = u"Sales";
  TSheetChartSeries s;
  s.Title = u"East";
  s.Values = {3, 5, 2};
  s.Categories = {u"Q1", u"Q2", u"Q3"};
  d->SetSeries({s});
  return d;
}

std::unique_ptr<TSheetDrawing> Shape(const TDrawingAnchor& AAnchor, std::u16string_view AGeometry) {
  auto d = Drawing(sdkShape, AAnchor, u"Shape");
  d->PresetGeom = std::u16string(AGeometry);
  d->Text = u"Note";
  return d;
}

std::unique_ptr<TSheetDrawing> Ink(const TDrawingAnchor& AAnchor) {
  auto d = Drawing(sdkPicture, AAnchor, u"Ink");
  d->SetInkMl(Bytes(InkDoc));
  d->InkTipWidthCm = 0.1;
  d->InkTipHeightCm = 0.1;
  return d;
}

// Read in binary, so line ends stay as stored. A file that can't be opened gives an empty string,
// and the golden comparison then fails instead of the read.
std::string ReadFile(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Operation names of the log, in order.
std::vector<std::string> Ops(const TRecordingGridCanvas& ACanvas) {
  std::vector<std::string> ops;
  // Without a space, find returns npos and substr keeps the whole line, so operations without
  // arguments are named correctly too.
  for (const std::string& line : ACanvas.Lines()) ops.push_back(line.substr(0, line.find(' ')));
  return ops;
}

bool Has(const std::vector<std::string>& AOps, const std::string& AOp) {
  return std::find(AOps.begin(), AOps.end(), AOp) != AOps.end();
}

// Default sizes: columns 64 pixels, rows 20, at 96 DPI and 100 per cent.
class DrawingPaintTest : public ::testing::Test {
 protected:
  // The header sizes enter every expected position below: column 1 starts at x = 40 and row 1 at y
  // = 20, so column 2 starts at 104 and row 2 at 40.
  void SetUp() override {
    View.SetClientSize(400, 300);
    View.FHeaderWidth = 40;
    View.FHeaderHeight = 20;
  }
  TWorksheet& Sheet() { return *Book.GetSheet(0); }
  // The reference is taken before the pointer is moved away. Moving a unique_ptr leaves the
  // drawing where it is, so tests can go on changing it through the reference once the sheet holds
  // it.
  TSheetDrawing& Add(std::unique_ptr<TSheetDrawing> ADrawing) {
    TSheetDrawing& d = *ADrawing;
    Sheet().Drawings().Add(std::move(ADrawing));
    return d;
  }

  // GoogleTest builds a new fixture for each test, so sheet settings, drawings and scroll
  // positions don't carry over from one to the next.
  TWorkbook Book;
  TGridViewport View;
};

}  // namespace

TEST_F(DrawingPaintTest, AnchorsBecomeViewRectangles) {
  struct TCase {
    const char* Name;
    TDrawingAnchor Anchor;
    bool RightToLeft;
    int32_t Zoom;
    TGridRect Expected;
  };
  const int64_t half = 32 * EmuPerPixel;
  // Worked out for the first case: column 2 starts at 40 + 64 = 104 and the offset adds 32, giving
  // 136; column 4 starts at 40 + 3 * 64 = 232; rows 2 and 5 start at 40 and 100. The reversed case
  // swaps the two cells and must still give left before right and top before bottom. Absolute
  // cases have the scroll of 7 and 3 already in their numbers, cell-anchored ones don't.
  const TCase cases[] = {
      {"two-cell", TwoCell(2, 2, 4, 5, half), false, 100, {40 + 64 + 32, 40, 40 + 192, 100}},
      {"two-cell reversed", TwoCell(4, 5, 2, 2), false, 100, {104, 40, 232, 100}},
      {"one-cell", Sized(dakOneCell, 2, 3, 0, 0, 50, 30), false, 100, {104, 60, 154, 90}},
      {"absolute",
       Sized(dakAbsolute, 0, 0, 10 * EmuPerPixel, 5 * EmuPerPixel, 50, 30),
       false,
       100,
       {50 - 7, 25 - 3, 100 - 7, 55 - 3}},
      // Right to left, the data area ends at 360: column 1 spans 296..360, column 2 232..296.
      {"rtl two-cell", TwoCell(1, 1, 2, 2), true, 100, {296, 20, 360, 40}},
      {"rtl two-cell offset", TwoCell(1, 1, 2, 2, half), true, 100, {296, 20, 328, 40}},
      {"rtl one-cell", Sized(dakOneCell, 1, 1, 0, 0, 50, 30), true, 100, {310, 20, 360, 50}},
      {"rtl absolute", Sized(dakAbsolute, 0, 0, 0, 0, 50, 30), true, 100, {360 + 7 - 50, 17, 367, 47}},
      // Zoom 0 counts as 1 per cent: an effective DPI of 1.
      {"zoom 0", Sized(dakAbsolute, 0, 0, 96 * EmuPerPixel, 0, 96, 96), false, 0, {40 - 7 + 1, 17, 35, 18}},
  };
  // Different amounts for the two directions, so a mix-up of them shows.
  View.FScrollX = 7;
  View.FScrollY = 3;
  for (const TCase& c : cases) {
    // Direction and zoom are set anew for each case, since the sheet and view are shared by the
    // whole table.
    Sheet().SetRightToLeft(c.RightToLeft);
    View.FZoom = c.Zoom;
    const TGridRect r = ResolveDrawingRect(c.Anchor, View, &Sheet());
    // Cell-anchored cases ignore the scroll of the columns and rows before them only when frozen;
    // here nothing is frozen, so cell edges move with the scroll too.
    const bool cells = c.Anchor.Kind != dakAbsolute;
    // Columns run leftwards in a right-to-left sheet, so scrolling moves them to the right: the
    // plain rtl case is expected at 303..367 instead of 296..360. Rows move up either way.
    const float dx = cells ? (c.RightToLeft ? 7.0f : -7.0f) : 0.0f, dy = cells ? -3.0f : 0.0f;
    EXPECT_NEAR(r.Left, c.Expected.Left + dx, 0.01) << c.Name;
    EXPECT_NEAR(r.Top, c.Expected.Top + dy, 0.01) << c.Name;
    EXPECT_NEAR(r.Right, c.Expected.Right + dx, 0.01) << c.Name;
    EXPECT_NEAR(r.Bottom, c.Expected.Bottom + dy, 0.01) << c.Name;
  }
}

TEST_F(DrawingPaintTest, PaintMarginsCoverOutlinesTipsAndRotation) {
  struct TCase {
    const char* Name;
    std::unique_ptr<TSheetDrawing> Drawing;
    TGridRect Rect;
    float X, Y;
  };
  // The outline is switched off so that the turn alone decides the margin.
  auto rotated = [](int32_t ADegrees) {
    auto d = Shape(TwoCell(1, 1, 2, 2), u"rect");
    d->HasLine = false;
    d->Rotation = ADegrees;
    return d;
  };
  auto tip = Ink(TwoCell(1, 1, 2, 2));
  tip->InkTipWidthCm = tip->InkTipHeightCm = 0.5;
  auto line = Shape(TwoCell(1, 1, 2, 2), u"line");
  line->LineWidthEmu = 0;
  // A 100 x 40 box turned by 90 degrees stands 100 tall, 30 beyond each end, and one pixel more
  // makes 31; across it shrinks, leaving just the 1. At 45 degrees a 100 square reaches 70.71 from
  // its centre, 20.71 beyond its side, again plus 1. An outline of 1 pt is 1.33 pixels, half of it
  // 0.67, plus 1. The ink tip is 18.9 pixels wide, so half is 9.45, plus 2. A full turn of 360
  // degrees counts as none.
  TCase cases[] = {
      {"no outline, turned 90", rotated(90), {0, 0, 100, 40}, 1, 31},
      {"no outline, turned -270", rotated(-270), {0, 0, 100, 40}, 1, 31},
      {"turned 45", rotated(45), {0, 0, 100, 100}, 21.71f, 21.71f},
      {"unturned", rotated(360), {0, 0, 100, 100}, 0, 0},
      {"ink tip 0.5 cm", std::move(tip), {0, 0, 100, 100}, 11.45f, 11.45f},
      {"outline 1 pt", Shape(TwoCell(1, 1, 2, 2), u"rect"), {0, 0, 100, 100}, 1.67f, 1.67f},
      {"hairline connector", std::move(line), {0, 0, 100, 0}, 2, 2},
      {"chart", Chart(TwoCell(1, 1, 2, 2)), {0, 0, 100, 100}, 0, 0},
  };
  for (const TCase& c : cases) {
    // Starting from -1 shows that both results are written even when the margin is zero.
    float x = -1, y = -1;
    DrawingPaintOverflow(c.Drawing.get(), c.Rect, 96, x, y);
    EXPECT_NEAR(x, c.X, 0.01) << c.Name;
    EXPECT_NEAR(y, c.Y, 0.01) << c.Name;
  }
  float x = -1, y = -1;
  // Without a drawing the margins must still be set, to zero, not left as they were.
  DrawingPaintOverflow(nullptr, {0, 0, 10, 10}, 96, x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST_F(DrawingPaintTest, EachKindPaintsWhatItHas) {
  struct TCase {
    const char* Name;
    std::unique_ptr<TSheetDrawing> Drawing;
    TGridRect Rect;
    std::vector<std::string> MustHave;  // empty: nothing painted at all
    std::vector<std::string> MustNotHave;
  };
  auto picture = Drawing(sdkPicture, TwoCell(1, 1, 2, 2), u"Logo");
  picture->SetImage(TinyJpeg(), u"image/jpeg");
  auto inkOverPicture = Ink(TwoCell(1, 1, 2, 2));
  inkOverPicture->SetImage(Bytes("\x89PNG"), u"image/png");
  auto brokenInk = Ink(TwoCell(1, 1, 2, 2));
  // The trace element is never closed, so the text isn't well-formed XML and the placeholder is
  // expected in place of strokes.
  brokenInk->SetInkMl(Bytes("<ink><trace>1 2, 3 4</ink>"));
  auto hidden = Chart(TwoCell(1, 1, 2, 2));
  hidden->Hidden = true;
  auto bare = Shape(TwoCell(1, 1, 2, 2), u"roundRect");
  bare->Text.clear();
  bare->TextInsetLeftEmu = bare->TextInsetRightEmu = int64_t(1) << 40;  // no room for text at all
  // About 104987 pixels, far larger than any view; the chart must still paint at that size.
  const float far = EmuToPixels(1000000000, 96);
  const float inf = std::numeric_limits<float>::infinity();
  // Pictures that do not decode draw the placeholder on every canvas, whatever their signature.
  TBytes truncated = TinyJpeg();
  // Two thirds of the file keep the start of the JPEG but lose the end of its data.
  truncated.resize(truncated.size() * 2 / 3);
  TBytes huge = {0x89, 'P',  'N',  'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0,
                 1,    0x86, 0xA0, 0,   1,    0x86, 0xA0, 8,    6, 0, 0, 0,  0,   0,   0,   0};  // 100000 x 100000
  // The cases below take these by index from brokenPictures, so the order here must match the
  // order there.
  const std::pair<const char*, TBytes> broken[] = {{"truncated JPEG", truncated},
                                                   {"PNG signature only", Bytes("\x89PNG")},
                                                   {"huge PNG", huge},
                                                   {"text", Bytes("hi")}};
  std::vector<std::unique_ptr<TSheetDrawing>> brokenPictures;
  for (const auto& [name, bytes] : broken) {
    brokenPictures.push_back(Drawing(sdkPicture, TwoCell(1, 1, 2, 2), u"Logo"));
    // Every one is labelled image/png, the JPEG and the plain text too, and the same placeholder
    // is expected for each.
    brokenPictures.back()->SetImage(bytes, u"image/png");
  }
  // The drawings are moved into the table, so the variables above are empty from here on. A case
  // with both lists empty expects a blank log, whether the drawing is hidden, too thin or has an
  // infinite side.
  TCase cases[] = {
      {"picture", std::move(picture), {0, 0, 50, 50}, {"DrawBitmap"}, {"DrawPolyline"}},
      {"truncated JPEG", std::move(brokenPictures[0]), {0, 0, 50, 50}, {"FillRect", "DrawText"}, {"DrawBitmap"}},
      {"PNG signature only", std::move(brokenPictures[1]), {0, 0, 50, 50}, {"FillRect", "DrawText"}, {"DrawBitmap"}},
      {"huge PNG", std::move(brokenPictures[2]), {0, 0, 50, 50}, {"FillRect", "DrawText"}, {"DrawBitmap"}},
      {"not a picture", std::move(brokenPictures[3]), {0, 0, 50, 50}, {"FillRect", "DrawText"}, {"DrawBitmap"}},
      {"ink over picture", std::move(inkOverPicture), {0, 0, 50, 50}, {"DrawPolyline"}, {"DrawBitmap"}},
      {"ink not XML", std::move(brokenInk), {0, 0, 50, 50}, {"FillRect", "DrawText"}, {"DrawPolyline"}},
      {"placeholder", Drawing(sdkPicture, TwoCell(1, 1, 2, 2), u"Logo"), {0, 0, 50, 50}, {"FillRect", "DrawText"}, {}},
      {"unknown", Drawing(sdkUnknown, TwoCell(1, 1, 2, 2), u"?"), {0, 0, 50, 50}, {"FillRect", "DrawText"}, {}},
      {"chart", Chart(TwoCell(1, 1, 2, 2)), {0, 0, 200, 150}, {"FillRect", "DrawText"}, {}},
      {"chart 10^9 EMU", Chart(TwoCell(1, 1, 2, 2)), {0, 0, far, far}, {"FillRect"}, {}},
      {"shape without text frame", std::move(bare), {0, 0, 80, 40}, {"FillPolygon"}, {"DrawText"}},
      {"flat connector", Shape(TwoCell(1, 1, 2, 2), u"straightConnector1"), {0, 10, 50, 10}, {"DrawLine"}, {}},
      {"picture 1 px wide", Drawing(sdkPicture, TwoCell(1, 1, 2, 2), u"Logo"), {0, 0, 1, 50}, {}, {}},
      {"flat rectangle", Shape(TwoCell(1, 1, 2, 2), u"rect"), {0, 10, 50, 10}, {}, {}},
      {"hidden", std::move(hidden), {0, 0, 50, 50}, {}, {}},
      {"not finite", Chart(TwoCell(1, 1, 2, 2)), {0, 0, inf, 50}, {}, {}},
  };
  for (const TCase& c : cases) {
    TRecordingGridCanvas canvas;
    PaintSheetDrawing(&canvas, c.Drawing.get(), c.Rect, 96);
    const std::vector<std::string> ops = Ops(canvas);
    // An empty MustHave is a demand of its own; the loops below would pass without checking
    // anything.
    if (c.MustHave.empty()) {
      EXPECT_TRUE(ops.empty()) << c.Name << ": " << canvas.Log();
    }
    for (const std::string& op : c.MustHave) EXPECT_TRUE(Has(ops, op)) << c.Name << " lacks " << op;
    for (const std::string& op : c.MustNotHave) EXPECT_FALSE(Has(ops, op)) << c.Name << " has " << op;
    // Each clip pushed must be popped again, also when painting stops early, or it would cut off
    // whatever is painted next on the same canvas.
    EXPECT_EQ(canvas.ClipDepth(), 0) << c.Name;
  }
  // There is nothing to compare here: the call only has to return without using the missing
  // canvas.
  PaintSheetDrawing(nullptr, Chart(TwoCell(1, 1, 2, 2)).get(), {0, 0, 50, 50}, 96);
}

TEST_F(DrawingPaintTest, VisibilityNeedsExtentInBothDirectionsExceptForLines) {
  // A flat line still has a stroke to show, while a box without height has no area. The line
  // disappears only when both its width and its height are zero.
  const auto line = Shape(TwoCell(1, 1, 2, 2), u"line");
  const auto box = Shape(TwoCell(1, 1, 2, 2), u"rect");
  EXPECT_TRUE(DrawingPaintVisible(line.get(), {0, 5, 50, 5}));
  EXPECT_FALSE(DrawingPaintVisible(box.get(), {0, 5, 50, 5}));
  EXPECT_TRUE(DrawingPaintVisible(box.get(), {0, 5, 50, 6}));
  EXPECT_FALSE(DrawingPaintVisible(line.get(), {3, 5, 3, 5}));
}

TEST_F(DrawingPaintTest, HitTestsFollowWhatIsPainted) {
  struct TCase {
    const char* Name;
    std::unique_ptr<TSheetDrawing> Drawing;
    float X, Y;
    bool Hit;
  };
  // Turned by 45 degrees, a 100 square would reach to x = 120.71 at mid-height, so a hit at 105
  // would mean the rotation was applied. A miss is expected, as the chart's own rectangle ends at
  // 100.
  auto turnedChart = Chart(TwoCell(1, 1, 2, 2));
  turnedChart->Rotation = 45;
  auto hidden = Drawing(sdkPicture, TwoCell(1, 1, 2, 2), u"Logo");
  hidden->Hidden = true;
  auto brokenInk = Ink(TwoCell(1, 1, 2, 2));
  brokenInk->SetInkMl(Bytes("not xml"));
  auto ellipse = Shape(TwoCell(1, 1, 2, 2), u"ellipse");
  // The rectangle is 0..100 both ways and its right edge no longer belongs to it: 99 hits, 100
  // doesn't. The ellipse misses at (2, 2) because 0.96 squared twice is 1.84, more than 1. The ink
  // misses at (90, 10), some 57 pixels from the diagonal, but broken ink has no strokes to go by
  // and hits there.
  TCase cases[] = {
      {"picture inside", Drawing(sdkPicture, TwoCell(1, 1, 2, 2), u"Logo"), 50, 50, true},
      {"picture outside", Drawing(sdkPicture, TwoCell(1, 1, 2, 2), u"Logo"), 100, 50, false},
      {"hidden", std::move(hidden), 50, 50, false},
      {"chart, inside", Chart(TwoCell(1, 1, 2, 2)), 99, 99, true},
      {"turned chart, in its margin", std::move(turnedChart), 105, 50, false},
      {"ink on the stroke", Ink(TwoCell(1, 1, 2, 2)), 50, 50, true},
      {"ink away from it", Ink(TwoCell(1, 1, 2, 2)), 90, 10, false},
      {"ink not XML: the rectangle", std::move(brokenInk), 90, 10, true},
      {"ellipse corner", std::move(ellipse), 2, 2, false},
      {"ellipse centre", Shape(TwoCell(1, 1, 2, 2), u"ellipse"), 50, 50, true},
      {"not a number", Chart(TwoCell(1, 1, 2, 2)), std::nanf(""), 50, false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(HitTestSheetDrawing(c.Drawing.get(), {0, 0, 100, 100}, c.X, c.Y, 96), c.Hit) << c.Name;
  EXPECT_FALSE(HitTestSheetDrawing(nullptr, {0, 0, 100, 100}, 50, 50, 96));
}

TEST_F(DrawingPaintTest, TopmostDrawingIsHitFirst) {
  // Stack, bottom to top: chart (Z 0), shape (Z 0, later in the list), picture (Z 2, first in the
  // list); a hidden picture (Z 9) over all of them is never hit.
  TSheetDrawing& picture = Add(Drawing(sdkPicture, TwoCell(2, 2, 4, 6), u"Photo"));  // 104..232 x 40..120
  // ZOrder is changed after the drawing was added, so the order has to be taken from the values at
  // the time of the call.
  picture.ZOrder = 2;
  Add(Chart(TwoCell(1, 1, 5, 11)));          // 40..296 x 20..220
  Add(Shape(TwoCell(3, 5, 6, 9), u"rect"));  // 168..360 x 100..180
  TSheetDrawing& hidden = Add(Drawing(sdkPicture, TwoCell(1, 1, 7, 14), u"Hidden"));
  hidden.ZOrder = 9;
  hidden.Hidden = true;
  Add(Ink(TwoCell(6, 11, 7, 14)));  // 360..424 x 220..280, a stroke from corner to corner

  // Sorted by Z, with ties kept in list order: 1, 2 and 4 have Z 0, then come 0 with Z 2 and 3
  // with Z 9. Hidden drawings keep their place in the order; the hit test is what passes them
  // over.
  EXPECT_EQ(SheetDrawingStackOrder(&Sheet()), (std::vector<int32_t>{1, 2, 4, 0, 3}));
  struct TCase {
    float X, Y;
    int32_t Expected;
  };
  // Expected is the index in the sheet's list, not the place in the stack, and -1 means nothing
  // was hit.
  const TCase cases[] = {
      {180, 110, 0},   // all three overlap: the picture is on top
      {250, 150, 2},   // chart and shape: the shape, later in the list
      {60, 200, 1},    // the chart alone
      {340, 150, 2},   // the shape beyond the chart
      {380, 240, 4},   // on the ink stroke
      {390, 230, -1},  // inside the ink's rectangle but away from its stroke
      {30, 100, -1},   // the row header
  };
  for (const TCase& c : cases)
    EXPECT_EQ(HitTestSheetDrawings(&Sheet(), View, c.X, c.Y), c.Expected) << c.X << "," << c.Y;
  EXPECT_EQ(HitTestSheetDrawings(nullptr, View, 180, 110), -1);
}

TEST_F(DrawingPaintTest, FrozenScrolledSheetGolden) {
  // One frozen column (A) and two frozen rows (1..2); scrolled 40 right and 30 down. The ink sits
  // in the frozen corner, the chart straddles the column split (so its frozen part is cut away),
  // the shape and the placeholder lie in the scrolled pane, a hidden chart paints nothing, and a
  // picture whose scrolled-pane anchor lies under the frozen rows is cut to nothing.
  Sheet().SetFrozenCols(1);
  Sheet().SetFrozenRows(2);
  View.FScrollX = 40;
  View.FScrollY = 30;
  // Both ends lie in column 1, so the width comes from the offset alone. The box is 40..90 x
  // 20..55, inside the frozen column and rows.
  TDrawingAnchor corner = TwoCell(1, 1, 1, 2);
  corner.ToColOffEmu = 50 * EmuPerPixel;
  corner.ToRowOffEmu = 15 * EmuPerPixel;
  TSheetDrawing& ink = Add(Ink(corner));
  ink.ZOrder = 1;
  Add(Chart(TwoCell(2, 4, 5, 12)));
  Add(Shape(Sized(dakOneCell, 4, 8, 0, 0, 90, 40), u"roundRect"));
  Add(Drawing(sdkPicture, Sized(dakAbsolute, 0, 0, 300 * EmuPerPixel, 200 * EmuPerPixel, 60, 40), u"Logo"));
  TSheetDrawing& hidden = Add(Chart(TwoCell(2, 4, 5, 12)));
  hidden.Hidden = true;
  // Row 3 would start at y = 60 but is scrolled up to 30 and ends at 50, above the end of the
  // frozen rows at 60, so no part of it shows.
  Add(Drawing(sdkPicture, TwoCell(3, 3, 4, 4), u"Under the frozen rows"));

  TRecordingGridCanvas canvas;
  PaintSheetDrawings(&canvas, &Sheet(), View, TGridRect::Create(0, 0, 400, 300));
  const std::string path = std::string(QDV_TEST_DATA_DIR) + "/drawings/frozen_scrolled_sheet.txt";
  const char* update = std::getenv("QDV_UPDATE_DRAWING_GOLDENS");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the next line reads it back. In an update run the comparison therefore checks the log against
  // itself, and the new file has to be read by eye.
  if (update && std::string(update) == "1") std::ofstream(path, std::ios::binary) << canvas.Log();
  EXPECT_EQ(canvas.Log(), ReadFile(path));
  EXPECT_EQ(canvas.ClipDepth(), 0);
  // The stacking: the ink (Z 1) is painted last, over the drawings of Z 0.
  ASSERT_FALSE(canvas.Lines().empty());
  // The last line of the log isn't a drawing operation, so the last thing painted is one line
  // before it. rfind with position 0 tests only whether the line starts with the name.
  EXPECT_EQ(canvas.Lines()[canvas.Lines().size() - 2].rfind("DrawPolyline", 0), 0u);
}

TEST_F(DrawingPaintTest, ExtremeAnchorsPaintQuietlyAndInkIsParsedOnce) {
  // Cells and offsets at the ends of their integer types: adding to them in the same type would
  // overflow, which is undefined for signed numbers. No exact picture is expected, just balanced
  // clips and valid hit results.
  TDrawingAnchor wild = TwoCell(std::numeric_limits<int32_t>::min(), -5, std::numeric_limits<int32_t>::max(),
                                MaxRows + 10, std::numeric_limits<int64_t>::max());
  wild.ToRowOffEmu = std::numeric_limits<int64_t>::min();
  Add(Chart(wild));
  // The width is raised after adding, through the returned reference, since Sized would multiply
  // it by 9525 and overflow.
  Add(Shape(Sized(dakOneCell, 2, 2, 0, 0, 0, 0), u"rect")).Anchor.ExtCxEmu = std::numeric_limits<int64_t>::max();
  // Starts about 104987 pixels to the left and is 100000 wide, so it ends well before the view
  // begins.
  Add(Drawing(sdkPicture, Sized(dakAbsolute, 0, 0, -1000000000, 1000000000, 100000, 100000), u"Far"));
  Add(Ink(TwoCell(2, 2, 4, 6)));
  Sheet().SetFrozenCols(3);
  // Every ordered comparison with NaN is false, so range checks on the scroll can't be relied on
  // to catch it.
  View.FScrollX = std::numeric_limits<float>::quiet_NaN();
  TRecordingGridCanvas canvas;
  PaintSheetDrawings(&canvas, &Sheet(), View, TGridRect::Create(0, 0, 400, 300));
  EXPECT_EQ(canvas.ClipDepth(), 0);
  for (float x : {0.0f, 100.0f, 250.0f, 399.0f}) {
    // Which drawing is hit is left open; the result must be -1 or a valid index.
    const int32_t hit = HitTestSheetDrawings(&Sheet(), View, x, 150);
    EXPECT_GE(hit, -1);
    EXPECT_LT(hit, Sheet().Drawings().Count());
  }
  // Painting and hit testing the same ink again finds it parsed already.
  const size_t parsed = TInkCache::Shared().Count();
  for (int i = 0; i < 3; ++i) {
    PaintSheetDrawings(&canvas, &Sheet(), View, TGridRect::Create(0, 0, 400, 300));
    // The point is in column 2 and row 4, among the cells the ink covers.
    HitTestSheetDrawings(&Sheet(), View, 150, 80);
  }
  EXPECT_EQ(TInkCache::Shared().Count(), parsed);
}

}  // namespace DrawingPaintTestFile
