/*
 * Checks how sheet shapes are painted, hit-tested and given room for text, without comparing
 * images. Most tests build a drawing with Shape, paint it through PaintLog onto a recording canvas
 * and compare the text log, so call order and rounded coordinates are both pinned. The geometry
 * helpers behind the painter are also called directly with tables of cases, and bad input such as
 * null pointers, NaN and extreme integers has a test of its own. A last test paints through Cairo
 * to confirm that logged coordinates land on the matching pixels. Expected numbers mostly derive
 * from the shared rectangle Box, so changing it means recomputing them.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Grid.CairoCanvas.hpp"
#include "Quadrivon.Grid.RecordingCanvas.hpp"
#include "Quadrivon.Grid.ShapePaint.hpp"

using namespace Quadrivon;
using QdvTest::U8;

namespace {

// Colours hold red in the lowest byte and blue in the third, while the log prints them in the
// usual web order: 0x0000FF appears there as #FF0000.
constexpr uint32_t Red = 0x0000FF;
constexpr uint32_t Blue = 0xFF0000;
constexpr uint32_t Green = 0x00FF00;
// An inch has 914400 EMU, and 914400 / 96 = 9525.
constexpr int64_t OnePixelEmu = 9525;  // at 96 DPI

// Fill and outline get different colours so a log shows which call used which. Fields not set here
// keep the defaults of TSheetDrawing, and the golden logs depend on some of them, such as the font
// and the text insets.
TSheetDrawing Shape(std::u16string AGeom, bool AFill = true, bool ALine = true) {
  TSheetDrawing d;
  d.Kind = sdkShape;
  d.PresetGeom = std::move(AGeom);
  d.HasFill = AFill;
  d.FillColor = Red;
  d.HasLine = ALine;
  d.LineColor = Blue;
  d.LineWidthEmu = OnePixelEmu;
  return d;
}

// Each call records on a fresh canvas, so the returned log holds the calls of one drawing only and
// two logs can be compared whole.
std::string PaintLog(const TSheetDrawing& ADrawing, const TGridRect& ARect, int32_t ADpi = 96) {
  TRecordingGridCanvas canvas;
  PaintShapeDrawing(&canvas, &ADrawing, ARect, ADpi);
  return canvas.Log();
}

// An empty log gives an empty word, since substr accepts npos as a length; a shape that paints
// nothing therefore fails the comparison instead of throwing.
std::string FirstWord(const std::string& ALog) { return ALog.substr(0, ALog.find_first_of(" \n")); }

// Its centre is (60, 45), the point that flips and turns work about, with half extents of 50 and
// 25.
const TGridRect Box = TGridRect::Create(10, 20, 110, 70);  // 100 × 50

TEST(ShapePaintTest, GeometryNamesChooseTheirOutlineInAnyCase) {
  struct TCase {
    std::u16string Name;
    std::string Operation;
    size_t Points;  // of the outline, 0 when it is not a polygon
  } const cases[] = {
      {u"rect", "FillRect", 0},
      {u"", "FillRect", 0},
      {u"cloudCallout", "FillRect", 0},  // unknown names paint as rectangles
      {u"ELLIPSE", "FillEllipse", 0},
      {u"oval", "FillEllipse", 0},
      {u"line", "DrawLine", 0},
      {u"StraightConnector1", "DrawLine", 0},
      {u"bentConnector3", "DrawLine", 0},
      {u"curvedArrowConnector", "DrawLine", 0},  // a connector first, though it names an arrow
      {u"triangle", "FillPolygon", 3},
      {u"isoscelesTriangle", "FillPolygon", 3},
      {u"rtTriangle", "FillPolygon", 3},
      {u"chevron", "FillPolygon", 6},
      {u"homePlate", "FillPolygon", 6},
      {u"flowChartProcess", "FillPolygon", 6},
      {u"rightArrow", "FillPolygon", 7},
      {u"roundRect", "FillPolygon", 25},
      {u"round2SameRect", "FillPolygon", 25},
  };
  // Shape fills by default and the fill is painted before the outline, so the first word of the
  // log names the fill call; for lines it is DrawLine, as they have no fill.
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Name));
    const std::string log = PaintLog(Shape(c.Name), Box);
    EXPECT_EQ(FirstWord(log), c.Operation);
    if (c.Points > 0) {
      // The spaces on both sides make the count match exactly: a search for n=2 without them would
      // also accept n=25.
      EXPECT_NE(log.find(" n=" + std::to_string(c.Points) + " "), std::string::npos) << log;
    }
  }
}

TEST(ShapePaintTest, EveryArrowNamePaintsTheSameRightPointingOutline) {
  // The other names are compared with this log, and the log itself is then checked against literal
  // coordinates, so one literal covers all the names listed.
  const std::string right = PaintLog(Shape(u"rightArrow"), Box);
  for (const char16_t* name : {u"LEFTARROW", u"upArrow", u"downArrow", u"curvedUpArrow", u"notchedRightArrow"})
    EXPECT_EQ(PaintLog(Shape(name), Box), right) << U8(name);
  // The head starts at 60 % of the width, 10 + 0.6 × 100 = 70, and the shaft leaves 30 % of the
  // height free above and below: 20 + 15 = 35 and 70 - 15 = 55.
  EXPECT_EQ(right,
            "FillPolygon #FF0000 n=7 10.00 35.00 70.00 35.00 70.00 20.00 110.00 45.00 70.00 70.00 70.00 55.00 "
            "10.00 55.00\n"
            "StrokePolygon #0000FF w=1.00 n=7 10.00 35.00 70.00 35.00 70.00 20.00 110.00 45.00 70.00 70.00 "
            "70.00 55.00 10.00 55.00\n");
}

// Golden logs: the order of the calls and every coordinate, text placement included.
TEST(ShapePaintTest, GoldenLogsOfTypicalShapes) {
  TSheetDrawing box = Shape(u"rect");
  box.Text = u"Note";
  box.TextHAlign = 1;
  box.TextVAlign = 2;
  box.TextBold = true;
  box.TextColor = Green;
  box.LineWidthEmu = 2 * OnePixelEmu;
  // Fill, outline and text must come in this order, or the fill would cover the other two. The
  // text rectangle is Box less the default insets of 9.6 and 4.8 pixels: 10 + 9.6 = 19.6 and 20 +
  // 4.8 = 24.8.
  EXPECT_EQ(PaintLog(box, Box),
            "FillRect 10.00 20.00 110.00 70.00 #FF0000\n"
            "DrawRect 10.00 20.00 110.00 70.00 #0000FF w=2.00\n"
            "DrawText \"Note\" 19.60 24.80 100.40 65.20 #00FF00 \"Calibri\" 11.00 b=1 i=0 h=1 v=2 wrap=1 rot=0 "
            "rtl=0 a=255\n");

  TSheetDrawing tri = Shape(u"triangle", true, false);
  tri.Rotation = 90;
  tri.Text = u"Go";
  // Only the outline turns. The text keeps rot=0 and is placed in the unturned box, from 18 % to
  // 50 % of its height: 20 + 9 = 29 and 20 + 25 = 45.
  EXPECT_EQ(PaintLog(tri, Box),
            "FillPolygon #FF0000 n=3 85.00 45.00 35.00 95.00 35.00 -5.00\n"
            "DrawText \"Go\" 19.60 29.00 100.40 45.00 #000000 \"Calibri\" 11.00 b=0 i=0 h=1 v=1 wrap=1 rot=0 "
            "rtl=0 a=255\n");

  TSheetDrawing round = Shape(u"roundRect", false, true);  // 40 × 20: radius 20 × 16667 / 100000
  // The 25 points are one start point plus six for each corner: the end of the straight edge, the
  // same point again as the start of the arc, and four more steps of 22.5 degrees. The last point
  // repeats the first.
  EXPECT_EQ(PaintLog(round, TGridRect::Create(0, 0, 40, 20)),
            "StrokePolygon #0000FF w=1.00 n=25 3.33 0.00 36.67 0.00 36.67 0.00 37.94 0.25 39.02 0.98 39.75 2.06 "
            "40.00 3.33 40.00 16.67 40.00 16.67 39.75 17.94 39.02 19.02 37.94 19.75 36.67 20.00 3.33 20.00 3.33 "
            "20.00 2.06 19.75 0.98 19.02 0.25 17.94 0.00 16.67 0.00 3.33 0.00 3.33 0.25 2.06 0.98 0.98 2.06 0.25 "
            "3.33 0.00\n");

  TSheetDrawing line = Shape(u"straightConnector1");
  // The flip swaps the x coordinates of the diagonal, so it runs from the top right to the bottom
  // left.
  line.FlipH = true;
  line.Text = u"  ";  // blank text draws nothing
  EXPECT_EQ(PaintLog(line, Box), "DrawLine 110.00 20.00 10.00 70.00 #0000FF w=1.00\n");

  TSheetDrawing ring = Shape(u"ellipse", false, true);
  ring.Rotation = 90;  // ellipses are never turned
  ring.Text = u"Hub";
  EXPECT_EQ(PaintLog(ring, Box),
            "DrawEllipse 10.00 20.00 110.00 70.00 #0000FF w=1.00\n"
            "DrawText \"Hub\" 19.60 24.80 100.40 65.20 #000000 \"Calibri\" 11.00 b=0 i=0 h=1 v=1 wrap=1 rot=0 "
            "rtl=0 a=255\n");
}

TEST(ShapePaintTest, QuarterTurnsAndFlipsMovePointsAboutTheCentre) {
  // Flips come before the turn. With a vertical flip and 90 degrees the apex goes (60, 20) to (60,
  // 70) to (35, 45); turning first would give (85, 45), which the flip leaves alone. Angles count
  // modulo 360, so 450 and -270 act as 90, and angles that are not quarter turns, such as 45 or
  // INT_MIN, do not turn at all.
  struct TCase {
    int32_t Rotation;
    bool FlipH, FlipV;
    float X, Y;  // where the apex (60, 20) of a triangle in Box ends up
  } const cases[] = {
      {0, false, false, 60, 20},    {90, false, false, 85, 45},      {450, false, false, 85, 45},
      {-270, false, false, 85, 45}, {180, false, false, 60, 70},     {270, false, false, 35, 45},
      {45, false, false, 60, 20},   {INT_MIN, false, false, 60, 20}, {0, false, true, 60, 70},
      {90, false, true, 35, 45},    {0, true, false, 60, 20},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Rotation);
    std::vector<float> xs{60}, ys{20};
    TransformShapePoints(xs, ys, Box, c.Rotation, c.FlipH, c.FlipV);
    EXPECT_FLOAT_EQ(xs[0], c.X);
    EXPECT_FLOAT_EQ(ys[0], c.Y);
  }
  // Only index 0 has both coordinates, so xs[1] must keep its value and ys must not be read past
  // its end.
  std::vector<float> xs{1, 2}, ys{1};  // unequal arrays: only whole points move
  TransformShapePoints(xs, ys, Box, 180, false, false);
  EXPECT_EQ(xs[1], 2);
}

// A rectangle half a pixel high or wide collapses to a straight line along its top or left side,
// so it does not come out slightly slanted; otherwise the line is the diagonal from the top left
// to the bottom right.
TEST(ShapePaintTest, LineEndpointsFollowTheRectangleShape) {
  struct TCase {
    TGridRect Rect;
    float X1, Y1, X2, Y2;
  } const cases[] = {
      {TGridRect::Create(0, 5, 50, 5.5f), 0, 5, 50, 5},  // flat: horizontal at the top
      {TGridRect::Create(3, 0, 3.5f, 40), 3, 0, 3, 40},  // thin: vertical at the left
      {TGridRect::Create(0, 0, 0, 0), 0, 0, 0, 0},
      {TGridRect::Create(0, 0, 100, 50), 0, 0, 100, 50},
  };
  for (const TCase& c : cases) {
    float x1, y1, x2, y2;
    LineShapeEndpoints(c.Rect, x1, y1, x2, y2);
    // The extra parentheses keep the preprocessor from splitting the macro arguments at the commas
    // inside the braces. Comparing vectors shows all four values when one differs.
    EXPECT_EQ((std::vector<float>{x1, y1, x2, y2}), (std::vector<float>{c.X1, c.Y1, c.X2, c.Y2}));
  }
}

TEST(ShapePaintTest, CornerRadiusStaysBetweenOnePixelAndHalfTheShorterSide) {
  // The radius is the shorter side × Adj / 100000, with zero or negative Adj replaced by the
  // default. For a side of 20, Adj 50000 gives 10, which is also the cap that INT_MAX runs into,
  // and Adj 1 gives 0.0002, which is raised to 1. A side of half a pixel or a negative one gives
  // 0.
  struct TCase {
    TGridRect Rect;
    int32_t Adj;
    float Radius;
  } const cases[] = {
      {TGridRect::Create(0, 0, 40, 20), 0, 3.3334f},  // default adjust 16667
      {TGridRect::Create(0, 0, 40, 20), -5, 3.3334f}, {TGridRect::Create(0, 0, 40, 20), 50000, 10},
      {TGridRect::Create(0, 0, 40, 20), INT_MAX, 10}, {TGridRect::Create(0, 0, 40, 20), 1, 1},
      {TGridRect::Create(0, 0, 40, 0.5f), 0, 0},      {TGridRect::Create(0, 0, 40, -20), 0, 0},
  };
  for (const TCase& c : cases) EXPECT_NEAR(ShapeCornerRadius(c.Rect, c.Adj), c.Radius, 1e-4) << c.Adj;

  std::vector<float> xs, ys;
  // A radius under one pixel yields the four plain corners instead of the 25 points of a rounded
  // outline.
  BuildRoundRectPolygon(xs, ys, 0, 0, 40, 20, 0.5f);
  EXPECT_EQ(xs, (std::vector<float>{0, 40, 40, 0}));
  EXPECT_EQ(ys, (std::vector<float>{0, 0, 20, 20}));
}

TEST(ShapePaintTest, TextRectanglesFollowTheOutlineAndWrapAsTheBodyAsks) {
  const TGridRect rect = TGridRect::Create(0, 0, 200, 100);
  // Expected lists left, top, right, bottom, horizontal and vertical alignment, then wrapping.
  // Text areas that depend on the geometry scale with the 200 × 100 rectangle: a triangle uses 18
  // % to 50 % of the height. Arrow names share one outline but not one text area: leftArrow
  // mirrors rightArrow, 200 - 116 = 84. A line break sends the triangle back to the plain insets
  // and its own alignment.
  struct TCase {
    std::u16string Name;
    std::u16string Text;
    bool TextBox;
    TShapeTextLayout Expected;
  } const cases[] = {
      // Insets 0.1 inch and 0.05 inch at 96 DPI: 9.6 and 4.8 pixels.
      {u"rect", u"a", false, {9.6f, 4.8f, 190.4f, 95.2f, 2, 2, true}},
      {u"triangle", u"a", false, {9.6f, 18, 190.4f, 50, 1, 1, true}},
      {u"triangle", u"a", true, {9.6f, 4.8f, 190.4f, 95.2f, 2, 2, true}},  // text boxes keep their own
      {u"triangle", u"a\nb", false, {9.6f, 4.8f, 190.4f, 95.2f, 2, 2, true}},
      {u"chevron", u"a", false, {36, 4.8f, 136, 95.2f, 1, 1, true}},
      {u"homePlate", u"a", false, {24, 4.8f, 156, 95.2f, 1, 1, true}},
      {u"rightArrow", u"a", false, {9.6f, 4.8f, 116, 95.2f, 0, 1, true}},
      {u"leftArrow", u"a", false, {84, 4.8f, 190.4f, 95.2f, 0, 1, true}},
      {u"UPARROW", u"a", false, {9.6f, 35, 190.4f, 65, 0, 1, true}},
      {u"bentArrow", u"a", false, {9.6f, 4.8f, 124, 95.2f, 0, 1, true}},
      {u"oval", u"a", false, {9.6f, 4.8f, 190.4f, 95.2f, 1, 1, true}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Name));
    TSheetDrawing d = Shape(c.Name);
    d.Text = c.Text;
    d.IsTextBox = c.TextBox;
    // Both alignments start at 2, a value no shape-specific layout in the table uses, so a result
    // of 0 or 1 shows that the geometry overrode the drawing.
    d.TextHAlign = 2;
    d.TextVAlign = 2;
    d.TextWrap = true;
    const TShapeTextLayout t = ComputeShapeTextRect(d, rect, 96);
    EXPECT_NEAR(t.Left, c.Expected.Left, 1e-3);
    EXPECT_NEAR(t.Top, c.Expected.Top, 1e-3);
    EXPECT_NEAR(t.Right, c.Expected.Right, 1e-3);
    EXPECT_NEAR(t.Bottom, c.Expected.Bottom, 1e-3);
    EXPECT_EQ(t.HAlign, c.Expected.HAlign);
    EXPECT_EQ(t.VAlign, c.Expected.VAlign);
    EXPECT_EQ(t.Wrap, c.Expected.Wrap);
  }
  // A body that asks for one line keeps to one line, whatever the shape.
  TSheetDrawing oneLine = Shape(u"rect");
  oneLine.Text = u"a";
  oneLine.TextWrap = false;
  EXPECT_FALSE(ComputeShapeTextRect(oneLine, rect, 96).Wrap);
  oneLine.IsTextBox = true;
  EXPECT_FALSE(ComputeShapeTextRect(oneLine, rect, 96).Wrap);
}

TEST(ShapePaintTest, InsetsThatLeaveNoRoomFallBackToFivePercent) {
  TSheetDrawing d = Shape(u"rect");
  d.Text = u"x";
  // Each side asks for 60 pixels, which would put the left edge at 70 and the right edge at 50.
  d.TextInsetLeftEmu = d.TextInsetRightEmu = 60 * OnePixelEmu;  // 120 px of a 100 px wide shape
  d.TextInsetTopEmu = INT64_MAX;                                // absurd, and must not overflow
  TShapeTextLayout t = ComputeShapeTextRect(d, Box, 96);
  EXPECT_FLOAT_EQ(t.Left, 15);  // 5 % of 100
  EXPECT_FLOAT_EQ(t.Right, 105);
  EXPECT_FLOAT_EQ(t.Top, 22.5f);  // 5 % of 50
  EXPECT_FLOAT_EQ(t.Bottom, 67.5f);

  // 5 % of 10 is 0.5, so the floor of 2 pixels applies on each side: 2 and 10 - 2 = 8.
  t = ComputeShapeTextRect(d, TGridRect::Create(0, 0, 10, 10), 96);  // 5 % is under 2 px
  EXPECT_FLOAT_EQ(t.Left, 2);
  EXPECT_FLOAT_EQ(t.Right, 8);
}

TEST(ShapePaintTest, HitTestsFollowFillOutlineAndGeometry) {
  // A filled shape is hit by its area, an outlined one only near its edge: 4 pixels from the top
  // edge at y = 20 still counts, 5 does not. With neither fill nor outline, a rectangle is hit
  // inside, but an ellipse or triangle is not. Turned shapes are tested as painted: at 90 degrees
  // the triangle's base lies at x = 35, so (20, 45) misses although it is inside Box.
  struct TCase {
    const char* What;
    std::u16string Geom;
    bool Fill, Line;
    int32_t Rotation;
    float X, Y;
    bool Hit;
  } const cases[] = {
      {"filled rect inside", u"rect", true, false, 0, 60, 45, true},
      {"rect right edge is outside", u"rect", true, true, 0, 110, 45, false},
      {"bare rect is hit inside", u"rect", false, false, 0, 60, 45, true},
      {"outlined rect centre", u"rect", false, true, 0, 60, 45, false},
      {"outlined rect near an edge", u"rect", false, true, 0, 60, 24, true},
      {"outlined rect outside but near", u"rect", false, true, 0, 60, 16, true},
      {"outlined rect beyond tolerance", u"rect", false, true, 0, 60, 15, false},
      {"outlined ellipse centre", u"ellipse", false, true, 0, 60, 45, false},
      {"outlined ellipse rim", u"ellipse", false, true, 0, 108, 45, true},
      {"filled ellipse corner", u"oval", true, false, 0, 12, 22, false},
      {"filled ellipse centre", u"oval", true, false, 0, 60, 45, true},
      {"bare ellipse", u"ellipse", false, false, 0, 60, 45, false},
      {"filled triangle near base", u"triangle", true, false, 0, 60, 65, true},
      {"filled triangle top corner", u"triangle", true, false, 0, 15, 25, false},
      {"turned triangle points right", u"triangle", true, false, 90, 80, 45, true},
      {"turned triangle left middle", u"triangle", true, false, 90, 20, 45, false},
      {"outlined triangle inside", u"triangle", false, true, 0, 60, 60, false},
      {"outlined triangle base", u"triangle", false, true, 0, 60, 72, true},
      {"bare triangle", u"triangle", false, false, 0, 60, 60, false},
      {"line near", u"line", false, false, 0, 60, 48, true},  // hidden lines are still hit
      {"line far", u"line", true, true, 0, 60, 60, false},
      {"unknown name as rectangle", u"cloud", true, false, 0, 12, 22, true},
  };
  for (const TCase& c : cases) {
    TSheetDrawing d = Shape(c.Geom, c.Fill, c.Line);
    d.Rotation = c.Rotation;
    EXPECT_EQ(HitTestShapeDrawing(&d, Box, c.X, c.Y), c.Hit) << c.What;
  }
}

TEST(ShapePaintTest, PolygonHelpersRejectDegenerateInput) {
  const std::vector<float> xs{0, 10, 10, 0}, ys{0, 0, 10, 10}, shortYs{0, 0};
  EXPECT_TRUE(PointInPolygon(5, 5, xs, ys));
  EXPECT_FALSE(PointInPolygon(15, 5, xs, ys));
  // Arrays of unequal length, and polygons of fewer than three points, contain nothing.
  EXPECT_FALSE(PointInPolygon(5, 5, xs, shortYs));
  EXPECT_FALSE(PointInPolygon(5, 5, std::vector<float>{0, 10}, std::vector<float>{0, 10}));
  EXPECT_FLOAT_EQ(PolygonEdgeDistance(5, 4, xs, ys), 4);
  // The edge from (0, 10) back to (0, 0) is implied by the point list. Without it the nearest
  // points would be those two corners, about 5.83 away.
  EXPECT_FLOAT_EQ(PolygonEdgeDistance(-3, 5, xs, ys), 3);  // the closing edge counts
  // A single point has no edge, so the result is a huge distance that no hit tolerance reaches.
  EXPECT_EQ(PolygonEdgeDistance(5, 5, std::vector<float>{1}, std::vector<float>{1}), 1e9f);
  EXPECT_FLOAT_EQ(PointToSegmentDistance(3, 4, 0, 0, 0, 0), 5);  // a point segment
  // The nearest point is clamped to the segment's end at (10, 0), leaving offsets of 10 and 3; the
  // endless line through it would give 3.
  EXPECT_FLOAT_EQ(PointToSegmentDistance(20, 3, 0, 0, 10, 0), std::hypot(10.0f, 3.0f));
  // Squares of huge pixel distances overflow a float; the distance does not.
  EXPECT_FLOAT_EQ(PointToSegmentDistance(3e20f, 0, 0, 0, 0, 4e20f), 3e20f);
}

// A shape without text, with absurd sizes or with a rectangle that is not finite still paints
// what it can, quickly, and nothing escapes.
TEST(ShapePaintTest, BadInputPaintsWhatItCan) {
  TSheetDrawing plain = Shape(u"roundRect");
  plain.Text.clear();
  EXPECT_EQ(PaintLog(plain, Box).find("DrawText"), std::string::npos);

  TSheetDrawing wide = Shape(u"rightArrow");
  wide.LineWidthEmu = INT64_MAX;
  wide.GeomAdj1 = INT_MAX;
  wide.Rotation = INT_MIN;
  wide.Text = u"huge";
  // The corners are huge but finite, so painting must still happen, unlike with the NaN rectangle
  // below.
  const TGridRect huge = TGridRect::Create(-1e30f, -1e30f, 1e30f, 1e30f);
  for (const char16_t* geom : {u"rightArrow", u"roundRect", u"ellipse", u"line", u"rect"}) {
    wide.PresetGeom = geom;
    EXPECT_NE(PaintLog(wide, huge), "") << U8(geom);
    // The hit test stands first, so it also runs for the line, where either answer is accepted;
    // the other geometries must be hit at their centre.
    EXPECT_TRUE(HitTestShapeDrawing(&wide, huge, 0, 0) || wide.PresetGeom == u"line") << U8(geom);
  }
  EXPECT_TRUE(std::isfinite(ShapeLineWidthPx(wide, 96)));
  // A DPI of zero must not give a zero width.
  EXPECT_EQ(ShapeLineWidthPx(Shape(u"rect"), 0), 1.0f);  // 1 px at 96 DPI, never thinner

  const float nan = std::numeric_limits<float>::quiet_NaN();
  // One NaN edge is enough to stop both painting and hit testing. The drawing still carries the
  // loop's last geometry, rect, here and in the checks below.
  const TGridRect broken = TGridRect::Create(0, 0, nan, 10);
  EXPECT_EQ(PaintLog(wide, broken), "");
  EXPECT_FALSE(HitTestShapeDrawing(&wide, broken, 1, 1));
  EXPECT_FALSE(HitTestShapeDrawing(&wide, Box, nan, 30));

  // With no canvas there is nothing to inspect; the call only has to return.
  PaintShapeDrawing(nullptr, &wide, Box, 96);
  TRecordingGridCanvas canvas;
  PaintShapeDrawing(&canvas, nullptr, Box, 96);
  EXPECT_TRUE(canvas.Lines().empty());
  EXPECT_FALSE(HitTestShapeDrawing(nullptr, Box, 60, 45));
  // A rectangle half a pixel in both directions is too small to be hit, even at its own corner.
  EXPECT_FALSE(HitTestShapeDrawing(&wide, TGridRect::Create(5, 5, 5.5f, 5.5f), 5, 5));
}

TEST(ShapePaintTest, LineLikeOnlyForShapes) {
  TSheetDrawing line = Shape(u"Line");
  EXPECT_TRUE(IsLineLikeShape(&line));
  // The geometry name stays the same, so only the kind can turn the answer to false.
  line.Kind = sdkPicture;
  EXPECT_FALSE(IsLineLikeShape(&line));
  TSheetDrawing arrow = Shape(u"rightArrow");
  EXPECT_FALSE(IsLineLikeShape(&arrow));
  EXPECT_FALSE(IsLineLikeShape(nullptr));
}

// The outline lands on real pixels where the log says: inside the turned triangle, not outside.
TEST(ShapePaintTest, CairoPaintsTheTurnedTriangle) {
  TCairoGridCanvas canvas(120, 100);
  // No outline is drawn, so the sampled pixels can only be fill or the white background.
  TSheetDrawing tri = Shape(u"triangle", true, false);
  tri.Rotation = 90;
  PaintShapeDrawing(&canvas, &tri, Box, 96);
  // Corners (85, 45), (35, 95), (35, -5): the outline leaves the unturned box at the top.
  EXPECT_EQ(canvas.PixelColor(75, 45), Red);
  // At x = 40 the turned triangle spans y from 0 to 90, so this pixel is filled although it lies
  // above the top of Box at 20. At x = 80 the span is only 40 to 50, which leaves (80, 10) white.
  EXPECT_EQ(canvas.PixelColor(40, 10), Red);
  EXPECT_EQ(canvas.PixelColor(80, 10), 0xFFFFFFu);
  EXPECT_EQ(canvas.PixelColor(30, 45), 0xFFFFFFu);
}

}  // namespace
