/*
 * Checks ink handling from InkML bytes to painted lines: splitting traces into tokens, decoding
 * them to points, reading the brush, fitting strokes into a rectangle, hit testing and caching
 * parsed data. Small helpers build documents from brush properties and trace elements, and
 * painting goes to a recording canvas whose log is compared as text. Expected pixels follow from
 * one scale for both axes, so most painting tests use a box 100 units wide in a square of 200
 * pixels, which gives a scale of 2. The cache tests cover sharing, eviction and use from several
 * threads.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Grid.RecordingCanvas.hpp"
#include "Quadrivon.Ink.Paint.hpp"

using namespace Quadrivon;
using QdvTest::U16;

namespace Quadrivon {
// GoogleTest finds PrintTo through the namespace of the printed type, so both overloads have to be
// in Quadrivon rather than in the test's own namespace.
inline void PrintTo(const TInkPoint& APoint, std::ostream* AOut) {
  *AOut << '(' << APoint.X << ", " << APoint.Y << ')';
}
// A token without a prefix holds 0 there, which would print as an invisible NUL, so an underscore
// takes its place.
inline void PrintTo(const TInkTraceToken& AToken, std::ostream* AOut) {
  *AOut << static_cast<char>(AToken.Prefix ? AToken.Prefix : '_') << AToken.Value;
}
}  // namespace Quadrivon

namespace InkTestFile {

namespace {

std::vector<uint8_t> Bytes(const std::string& AText) { return {AText.begin(), AText.end()}; }

// An InkML document with the given brush properties and the elements after the definitions.
std::string InkDoc(const std::string& ABrushProperties, const std::string& ABody, const std::string& AExtraDefs = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<inkml:ink xmlns:inkml=\"http://www.w3.org/2003/InkML\">\n"
         " <inkml:definitions>\n" +
         AExtraDefs + "  <inkml:brush xml:id=\"br0\">" + ABrushProperties + "</inkml:brush>\n </inkml:definitions>\n" +
         ABody + "</inkml:ink>\n";
}

// Empty units leave the attribute out altogether, so the reader sees a property without units
// rather than one with blank units. The values are inserted unescaped and must not contain markup
// characters.
std::string Prop(const std::string& AName, const std::string& AValue, const std::string& AUnits = "") {
  return "<inkml:brushProperty name=\"" + AName + "\" value=\"" + AValue + "\"" +
         (AUnits.empty() ? "" : " units=\"" + AUnits + "\"") + "/>";
}

// Ignores whether parsing succeeded, which suits tests that look only at the data. Tests of the
// return value call ParseInkMl themselves.
TInkData Parse(const std::string& AText) {
  TInkData data;
  ParseInkMl(Bytes(AText), data);
  return data;
}

// Ink data of the given strokes with the default brush.
TInkData Strokes(std::vector<std::vector<TInkPoint>> AStrokes) {
  TInkData data;
  // The point lists are moved out of the by-value parameter, so the caller's strokes are not
  // affected.
  for (auto& points : AStrokes) data.Strokes.push_back(TInkStroke{std::move(points)});
  return data;
}

// Each call paints on a fresh canvas, so the log holds just this call's lines. An empty string
// means nothing was drawn.
std::string PaintLog(const TInkData& AData, const TGridRect& ARect, uint8_t AOpacity = 255) {
  TRecordingGridCanvas canvas;
  PaintInkStrokes(&canvas, AData, ARect, AOpacity);
  return canvas.Log();
}

// With a box 100 units wide this gives a scale of 2, and a flat stroke lies on the centre line at
// y = 100.
const TGridRect Square = TGridRect::Create(0, 0, 200, 200);

TEST(InkTest, TracesTokenizeIntoPrefixedNumbers) {
  using T = TInkTraceToken;
  // Only whole numbers exist here: the dot in "1.5" ends one number and starts another. A prefix
  // belongs to the next number, even across blanks, and is dropped if none follows. A number too
  // large for 64 bits becomes 0 but still takes its place, so later values stay in their channels;
  // a minus sign without digits yields no token.
  struct TCase {
    const char* Text;
    std::vector<T> Tokens;
  } const cases[] = {
      {"1.5", {{0, 1}, {0, 5}}},
      {"!5 '-3 \"7", {{u'!', 5}, {u'\'', -3}, {u'"', 7}}},
      {"! \t 8", {{u'!', 8}}},
      {"0 0, '10 '0", {{0, 0}, {0, 0}, {u'\'', 10}, {u'\'', 0}}},  // blanks before a prefix keep it
      {"99999999999999999999 1", {{0, 0}, {0, 1}}},                // too large for 64 bits
      {"9223372036854775807 -9223372036854775807", {{0, INT64_MAX}, {0, -INT64_MAX}}},
      {"-x 4, abc", {{0, 4}}},
      {"", {}},
      {"'", {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(TokenizeInkTrace(U16(c.Text)), c.Tokens) << c.Text;
}

TEST(InkTest, ChannelsDecodeExplicitAndDifferenceModes) {
  using P = TInkPoint;
  // A prefix sets the mode of its channel until that channel gets another one. In the third row X
  // starts at 5, the second difference 1 makes the step 1 and gives 6, and the next 1 makes the
  // step 2 and gives 8. Fewer than two channels give no points, and channels after the second are
  // read but not kept. The INT_MAX row must return nothing instead of reserving room for that many
  // channels.
  struct TCase {
    const char* Text;
    int32_t Channels;
    std::vector<P> Points;
  } const cases[] = {
      {"0 0, '10 '0, '10 '0", 2, {{0, 0}, {10, 0}, {20, 0}}},
      {"0 0,'10'0,'10'0", 2, {{0, 0}, {10, 0}, {20, 0}}},
      {"!5 5 \"1 \"1 1 1", 2, {{5, 5}, {6, 6}, {8, 8}}},   // second differences persist
      {"1 2, '3 '4, !7 8", 2, {{1, 2}, {4, 6}, {7, 14}}},  // each channel keeps its own mode
      {"1 2 3 4 5 6", 3, {{1, 2}, {4, 5}}},
      {"1 2 3", 2, {{1, 2}}},  // a trailing half point is dropped
      {"1 2 3", 1, {}},
      {"1 2 3", INT_MAX, {}},
      {"9223372036854775807 0, '9223372036854775807 '0", 2, {{9.223372036854775807e18, 0}, {1.8446744073709552e19, 0}}},
  };
  for (const TCase& c : cases) EXPECT_EQ(DecodeTraceChannels(U16(c.Text), c.Channels), c.Points) << c.Text;
}

TEST(InkTest, ColoursAreSixHexDigitsInCanvasOrder) {
  // The canvas order has red in the lowest byte, so #FF0000 becomes 0x0000FF. The length must be
  // six digits after trimming and an optional "#", or the result is black. An unreadable pair
  // counts as 0 by itself: in #GG00FF the blue part survives.
  struct TCase {
    const char16_t* Text;
    uint32_t Color;
  } const cases[] = {
      {u"#FF0000", 0x0000FF},
      {u"FF0000", 0x0000FF},
      {u" #00ff00 ", 0x00FF00},
      {u"#0000FF", 0xFF0000},
      {u"red", 0},
      {u"#FFF", 0},
      {u"#GG00FF", 0xFF0000},
      {u"", 0},
  };
  for (const TCase& c : cases) EXPECT_EQ(ParseInkColor(c.Text), c.Color) << QdvTest::U8(c.Text);
}

TEST(InkTest, BrushPropertiesAreReadWithTheirUnits) {
  struct TCase {
    std::string Properties;
    TInkBrush Brush;
  };
  // Builds the expected brush. The resolution is left out because no brush property changes it;
  // the loop checks it against 1000 for each row.
  auto brush = [](double AW, double AH, uint32_t AColor, bool AHighlighter, bool ARect, bool APencil) {
    TInkBrush b;
    b.WidthCm = AW, b.HeightCm = AH, b.Color = AColor;
    b.Highlighter = AHighlighter, b.TipRectangle = ARect, b.Pencil = APencil;
    return b;
  };
  // Only mm is converted, by dividing by ten: "2,5" mm is 0.25 cm, with the comma read as a
  // decimal sign. Other units leave the number as it is, so 0.2 "in" stays 0.2. Property names and
  // units match in either case, and an unreadable size keeps its default, 0.053 for the width and
  // 0.001 for the height.
  const TCase cases[] = {
      {"", brush(0.053, 0.001, 0, false, false, false)},
      {Prop("width", "2,5", "mm"), brush(0.25, 0.001, 0, false, false, false)},
      {Prop("Width", "0.3", "MM") + Prop("height", "0.2", "in"), brush(0.03, 0.2, 0, false, false, false)},
      {Prop("width", "abc", "mm") + Prop("height", ""), brush(0.053, 0.001, 0, false, false, false)},
      {Prop("width", "1") + Prop("width", "2"), brush(2, 0.001, 0, false, false, false)},  // the later wins
      {Prop("color", "#00FF00"), brush(0.053, 0.001, 0x00FF00, false, false, false)},
      {Prop("rasterOp", "MASKPEN") + Prop("tip", "rectangle") + Prop("inkEffects", "pencil"),
       brush(0.053, 0.001, 0, true, true, true)},
      {Prop("rasterOp", "copyPen") + Prop("tip", "ellipse") + Prop("fitToCurve", "true"),
       brush(0.053, 0.001, 0, false, false, false)},
  };
  for (const TCase& c : cases) {
    // Adds the properties to each failure message in this pass, as the checks below do not name
    // their row.
    SCOPED_TRACE(c.Properties);
    const TInkBrush b = Parse(InkDoc(c.Properties, "")).Brush;
    EXPECT_DOUBLE_EQ(b.WidthCm, c.Brush.WidthCm);
    EXPECT_DOUBLE_EQ(b.HeightCm, c.Brush.HeightCm);
    EXPECT_EQ(b.Color, c.Brush.Color);
    EXPECT_EQ(b.Highlighter, c.Brush.Highlighter);
    EXPECT_EQ(b.TipRectangle, c.Brush.TipRectangle);
    EXPECT_EQ(b.Pencil, c.Brush.Pencil);
    EXPECT_DOUBLE_EQ(b.Resolution, 1000);
  }
}

TEST(InkTest, ResolutionAndChannelCountComeFromTheDefinitions) {
  // Y's resolution comes first on purpose: the one for X must be found by its channel name and not
  // by position.
  const std::string nested =
      "<context><inkSource><traceFormat><channel name=\"X\"/><channel name=\"Y\"/><channel name=\"F\"/>"
      "</traceFormat><channelProperties>"
      "<channelProperty channel=\"Y\" name=\"resolution\" value=\"5\"/>"
      "<channelProperty channel=\"X\" name=\"resolution\" value=\"2,5\"/>"
      "</channelProperties></inkSource></context>";
  TInkData data = Parse(InkDoc("", "<trace>1 2 3 4 5 6</trace>", nested));
  EXPECT_DOUBLE_EQ(data.Brush.Resolution, 2.5);
  ASSERT_EQ(data.Strokes.size(), 1u);
  // With three channels the six numbers make two points, and the third value of each is skipped.
  EXPECT_EQ(data.Strokes[0].Points, (std::vector<TInkPoint>{{1, 2}, {4, 5}}));

  // A channelProperties directly below the definitions wins over a nested one before it.
  const std::string direct =
      "<channelProperties><channelProperty channel=\"X\" name=\"resolution\" value=\"20\"/>"
      "</channelProperties>";
  EXPECT_DOUBLE_EQ(Parse(InkDoc("", "", nested + direct)).Brush.Resolution, 20);
  // A value that is not a number leaves the default resolution in place.
  const std::string unreadable =
      "<channelProperties><channelProperty channel=\"X\" name=\"resolution\" "
      "value=\"fine\"/></channelProperties>";
  EXPECT_DOUBLE_EQ(Parse(InkDoc("", "", unreadable)).Brush.Resolution, 1000);
}

TEST(InkTest, OnlyTopLevelTracesOfTwoOrMorePointsBecomeStrokes) {
  TInkData data;
  // The trace inside the group is not at the top level, and the one with "7 7" has a single point,
  // so two strokes remain. The last one shows that elements are matched by local name, whatever
  // their namespace prefix.
  EXPECT_TRUE(ParseInkMl(Bytes(InkDoc("",
                                      "<trace>0 0, 5 5</trace><traceGroup><trace>1 1, 2 2</trace></traceGroup>"
                                      "<TRACE>7 7</TRACE><x:trace xmlns:x=\"urn:x\">3 3, 4 4, 5 5</x:trace>")),
                         data));
  ASSERT_EQ(data.Strokes.size(), 2u);
  EXPECT_EQ(data.Strokes[1].Points.size(), 3u);
  // The same data object is used again, so a failed parse also has to remove the strokes of the
  // one before. The comma after "2 2" does not start a second point.
  EXPECT_FALSE(ParseInkMl(Bytes("<ink><trace>1 1</trace><trace>2 2,</trace></ink>"), data));
  EXPECT_TRUE(data.Strokes.empty());
  EXPECT_TRUE(ParseInkMl(Bytes("<ink><trace>1 1, 2 2</trace></ink>"), data));  // no definitions: two channels
}

// Not well-formed bytes give no ink instead of an exception, so painting falls back quietly.
TEST(InkTest, BadBytesParseToNothing) {
  // Covers an empty input, wrongly nested tags, bytes that are no XML, a declaration without a
  // root, two roots and text after the root. The strokes in some of them are fine, but the
  // document counts as a whole.
  const char* inputs[] = {"",
                          "<ink><trace>1 2, 3 4</ink>",
                          "\x01\x02garbage",
                          "<?xml version=\"1.0\"?>",
                          "<ink/><ink/>",
                          "<ink><trace>1 2, 3 4</trace></ink> trailing"};
  for (const char* input : inputs) {
    TInkData data;
    // Starts from a colour other than the default, so the check for 0 below proves that a failed
    // parse resets the brush too.
    data.Brush.Color = 123;
    EXPECT_NO_THROW(EXPECT_FALSE(ParseInkMl(Bytes(input), data))) << input;
    EXPECT_EQ(data.Brush.Color, 0u) << input;  // reset to the defaults
    EXPECT_TRUE(data.Strokes.empty());
  }
  const std::string many = InkDoc("", "<trace>1 2 3 4</trace>",
                                  "<traceFormat><channel/><channel/><channel/><channel/><channel/></traceFormat>");
  EXPECT_FALSE(Parse(many).HasStrokes());  // five channels, four numbers
}

TEST(InkTest, GoldenLogOfAnInkDocument) {
  // One document through the whole path. The differences turn the first trace into (0,0), (100,0),
  // (100,100), with the third channel skipped. The second starts at 50, which lands on 10 + 50 × 2
  // = 110. The last trace has one point and is dropped. The pencil effect shows as alpha 190.
  const std::string doc = InkDoc(
      Prop("width", "0.02", "mm") + Prop("height", "0.003") + Prop("color", "#FF0000") + Prop("inkEffects", "pencil"),
      " <inkml:trace brushRef=\"#br0\">0 0 5, '100 '0 '1, '0 '100 '1</inkml:trace>\n"
      " <inkml:trace>50 50 0, 60 60 0</inkml:trace>\n"
      " <inkml:trace>7 7 7</inkml:trace>\n",
      "  <inkml:traceFormat><inkml:channel name=\"X\"/><inkml:channel name=\"Y\"/><inkml:channel name=\"F\"/>"
      "</inkml:traceFormat>\n");
  // Box 0..100 both ways into 200 × 200 at (10, 10): scale 2; pen 0.002 cm × 2 × 1000 = 4 px.
  EXPECT_EQ(PaintLog(Parse(doc), TGridRect::Create(10, 10, 210, 210)),
            "DrawPolyline #FF0000 w=4.00 a=190 normal n=3 10.00 10.00 210.00 10.00 210.00 210.00\n"
            "DrawPolyline #FF0000 w=4.00 a=190 normal n=2 110.00 110.00 130.00 130.00\n");
}

// The larger span picks the axis that sets the scale; the other axis is only centred. The 2 pixel
// pen is the default height, 0.001 cm × 2 × 1000.
TEST(InkTest, StrokesFitByTheirLargerSpanAndCentre) {
  // 100 units wide and 10 high: scaled by 2, 20 pixels high, centred.
  EXPECT_EQ(PaintLog(Strokes({{{0, 0}, {100, 10}}}), Square),
            "DrawPolyline #000000 w=2.00 a=255 normal n=2 0.00 90.00 200.00 110.00\n");
  // Taller than wide: the height decides and the width may overflow the rectangle.
  EXPECT_EQ(PaintLog(Strokes({{{0, 0}, {10, 50}}}), TGridRect::Create(0, 0, 20, 100)),
            "DrawPolyline #000000 w=2.00 a=255 normal n=2 0.00 0.00 20.00 100.00\n");
  // Wider than tall in a narrow rectangle: the scale is 20 / 40 = 0.5, so the stroke is 5 pixels
  // high, centred on 50, and the pen shrinks to 1 pixel.
  EXPECT_EQ(PaintLog(Strokes({{{0, 0}, {40, 10}}}), TGridRect::Create(0, 0, 20, 100)),
            "DrawPolyline #000000 w=1.00 a=255 normal n=2 0.00 47.50 20.00 52.50\n");
}

TEST(InkTest, BrushKindsChooseAlphaBlendAndPen) {
  TInkData ink = Strokes({{{0, 0}, {100, 0}}});
  ink.Brush.Highlighter = true;
  ink.Brush.Pencil = true;
  // With both flags set the highlighter wins: it multiplies at full alpha, and the pencil's 190
  // appears only once the highlighter is off.
  EXPECT_NE(PaintLog(ink, Square).find("a=255 multiply"), std::string::npos);
  ink.Brush.Highlighter = false;
  EXPECT_NE(PaintLog(ink, Square).find("a=190 normal"), std::string::npos);

  // A rectangular tip: a horizontal stroke is as thick as the tip is high and lengthened by half
  // its width at both ends (P = 2 × 1000 pixels per centimetre).
  TInkData tip = Strokes({{{0, 0}, {100, 0}}, {{50, -5}, {50, 5}}});
  tip.Brush.TipRectangle = true;
  tip.Brush.WidthCm = 0.01;
  tip.Brush.HeightCm = 0.002;
  // The second stroke is vertical, so the roles swap: it is as thick as the tip is wide, 0.01 ×
  // 2000 = 20 pixels, and grows by half the height, 2 pixels, at both ends, from 90..110 to
  // 88..112. Both strokes share one box, so they keep their positions relative to each other.
  EXPECT_EQ(PaintLog(tip, Square),
            "DrawPolyline #000000 w=4.00 a=255 normal n=2 -10.00 100.00 210.00 100.00\n"
            "DrawPolyline #000000 w=20.00 a=255 normal n=2 100.00 88.00 100.00 112.00\n");

  tip.Brush.WidthCm = tip.Brush.HeightCm = 0;  // no size: 0.035 cm
  EXPECT_NE(PaintLog(tip, Square).find("w=70.00"), std::string::npos);
  tip.Brush.Resolution = -5;  // nonsense: the pen is never thinner than a pixel
  EXPECT_NE(PaintLog(tip, Square).find("w=1.00"), std::string::npos);
}

TEST(InkTest, HitsWithinHalfThePenPlusThreePixels) {
  TInkData ink = Strokes({{{0, 0}, {100, 0}}});  // 2 px pen along y = 100 of Square
  // Half the pen is 1 pixel, so the reach is 4: y = 104 still hits and 105 does not. The same
  // reach applies past the end of the stroke at x = 200. A NaN position misses instead of matching
  // by accident.
  struct TCase {
    float X, Y;
    bool Hit;
  } const cases[] = {
      {100, 104, true}, {100, 105, false}, {100, 96, true},
      {204, 100, true}, {205, 100, false}, {std::numeric_limits<float>::quiet_NaN(), 100, false},
  };
  for (const TCase& c : cases) EXPECT_EQ(HitTestInkStrokes(ink, Square, c.X, c.Y), c.Hit) << c.X << "," << c.Y;

  // Opacity 0 paints nothing, but the ink can still be hit.
  EXPECT_EQ(PaintLog(ink, Square, 0), "");
  EXPECT_TRUE(HitTestInkStrokes(ink, Square, 100, 100));
}

TEST(InkTest, NothingToFitPaintsAndHitsNothing) {
  // Each row leaves nothing to scale: too few points, a box under one unit, or a rectangle that is
  // too small, inverted or not finite. Painting and hit testing must agree on this.
  struct TCase {
    const char* What;
    TInkData Data;
    TGridRect Rect;
  } const cases[] = {
      {"no strokes", TInkData{}, Square},
      {"one point", Strokes({{{5, 5}}}), Square},
      {"span under a unit", Strokes({{{5, 5}, {5.5, 5.5}}}), Square},
      {"rectangle under 2 px", Strokes({{{0, 0}, {100, 0}}}), TGridRect::Create(0, 0, 1.5f, 200)},
      {"inverted rectangle", Strokes({{{0, 0}, {100, 0}}}), TGridRect::Create(200, 200, 0, 0)},
      {"rectangle not finite", Strokes({{{0, 0}, {100, 0}}}),
       TGridRect::Create(0, 0, std::numeric_limits<float>::infinity(), 200)},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(PaintLog(c.Data, c.Rect), "") << c.What;
    EXPECT_FALSE(HitTestInkStrokes(c.Data, c.Rect, 1, 1)) << c.What;
  }
  // There is no result to compare; the call passes if it returns without touching the missing
  // canvas.
  PaintInkStrokes(nullptr, Strokes({{{0, 0}, {100, 0}}}), Square, 255);
}

TEST(InkTest, ExtremeCoordinatesStayFinite) {
  // The first two X values lie about 1.8e19 apart, more than 64-bit integers can hold, so the span
  // has to be computed in floating point. The target of 1e30 pixels then checks that scaling still
  // fits into a float.
  const TInkData data = Parse(
      "<ink><trace>9223372036854775807 0, -9223372036854775807 5, "
      "\"9223372036854775807 \"9223372036854775807</trace></ink>");
  ASSERT_TRUE(data.HasStrokes());
  TRecordingGridCanvas canvas;
  PaintInkStrokes(&canvas, data, TGridRect::Create(0, 0, 1e30f, 1e30f), 255);
  // A fatal check, as the lines below read the first entry of the log.
  ASSERT_EQ(canvas.Lines().size(), 1u);
  EXPECT_EQ(canvas.Lines()[0].find("nan"), std::string::npos) << canvas.Lines()[0];
  EXPECT_EQ(canvas.Lines()[0].find("inf"), std::string::npos) << canvas.Lines()[0];
}

TEST(InkTest, PolylineEndsExtendAlongTheirEndSegments) {
  // Both ends move outwards, each along its own end segment. In the second row the first point
  // goes left from 0 to -5, and the last goes on in its own direction from y = 4 to 9. A distance
  // of zero or less changes nothing, and neither does a single point, which has no direction.
  struct TCase {
    std::vector<float> Xs, Ys;
    float Distance;
    std::vector<float> OutXs, OutYs;
  } const cases[] = {
      {{0, 10}, {0, 0}, 2, {-2, 12}, {0, 0}},
      {{0, 3, 3}, {0, 0, 4}, 5, {-5, 3, 3}, {0, 0, 9}},
      {{0, 0, 10}, {0, 0, 0}, 1, {0, 0, 11}, {0, 0, 0}},  // coincident first points: that end stays
      {{0, 10}, {0, 0}, 0, {0, 10}, {0, 0}},
      {{0, 10}, {0, 0}, -3, {0, 10}, {0, 0}},
      {{4}, {4}, 3, {4}, {4}},
  };
  // Each row is copied, because ExtendPolylineEnds changes the lists in place and the table is
  // const.
  for (TCase c : cases) {
    ExtendPolylineEnds(c.Xs, c.Ys, c.Distance);
    EXPECT_EQ(c.Xs, c.OutXs);
    EXPECT_EQ(c.Ys, c.OutYs);
  }
}

TEST(InkCacheTest, EqualBytesShareOneParseAndChangedBytesParseAgain) {
  // Room for two entries, so the third document below has to push one out.
  TInkCache cache(2);
  const std::vector<uint8_t> a = Bytes("<ink><trace>0 0, 10 10</trace></ink>");
  const std::vector<uint8_t> aCopy = a;
  std::vector<uint8_t> b = a;
  // The closing tags take 14 characters and "10 10" another 5, so this index is the first digit of
  // the second X.
  b[b.size() - 19] = '9';  // same length, other content: "90 10"
  const auto first = cache.Get(a);
  // Compares the returned pointers: the copy lives at another address but has the same bytes, so
  // the content is the key and no second parse happens.
  EXPECT_EQ(cache.Get(aCopy), first);
  EXPECT_EQ(cache.Count(), 1u);
  const auto changed = cache.Get(b);
  ASSERT_NE(changed, first);
  EXPECT_EQ(changed->Strokes[0].Points[1].X, 90);
  // The entry handed out earlier keeps its own data after the changed bytes were parsed.
  EXPECT_EQ(first->Strokes[0].Points[1].X, 10);

  const auto bad = cache.Get(Bytes("<ink><trace>"));  // full: evicts the least recently used (a)
  // A failed parse is returned as empty ink, not as null, and takes an entry like any other, so
  // the count stays at 2.
  ASSERT_NE(bad, nullptr);
  EXPECT_FALSE(bad->HasStrokes());
  EXPECT_EQ(cache.Count(), 2u);
  // b was used after a, so it is still present and returns the same pointer.
  EXPECT_EQ(cache.Get(b), changed);
  EXPECT_NE(cache.Get(a), first);  // parsed again after eviction
  cache.Clear();
  EXPECT_EQ(cache.Count(), 0u);
  // Empty bytes are a valid request and give ink without strokes, so callers can use the result
  // without a null check.
  EXPECT_FALSE(cache.Get({})->HasStrokes());
  EXPECT_TRUE(CachedInkData(a)->HasStrokes());
}

TEST(InkCacheTest, ThreadsShareTheCache) {
  TInkCache cache(4);
  std::vector<std::thread> threads;
  // Each thread adds only to its own element, and the vector is never resized while they run, so
  // the counters need no lock.
  std::vector<int> strokes(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // t % 3 + 1 gives 1, 2 or 3, so eight threads ask for three different documents and several
      // of them request the same bytes at once.
      const auto bytes = Bytes("<ink><trace>0 0, " + std::to_string(t % 3 + 1) + " 9</trace></ink>");
      for (int i = 0; i < 200; ++i) strokes[t] += static_cast<int>(cache.Get(bytes)->Strokes.size());
    });
  // All threads must have finished before their counters are read and the cache goes out of scope.
  for (std::thread& thread : threads) thread.join();
  // Each of the 200 requests returned a document with one stroke, so a lower number would mean
  // that a thread had seen an incomplete entry.
  for (int count : strokes) EXPECT_EQ(count, 200);
  // Three documents fit into the four places, so nothing is evicted, and simultaneous requests for
  // the same bytes must not leave duplicates.
  EXPECT_EQ(cache.Count(), 3u);
}

}  // namespace

}  // namespace InkTestFile
