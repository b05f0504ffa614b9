// The deferred canvas: every call kept and painted later on another canvas as if painted there
// at once, with the measurements of the canvas it was given.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Quadrivon.Grid.DeferredCanvas.hpp"
#include "Quadrivon.Grid.RecordingCanvas.hpp"

namespace DeferredCanvasTestFile {

using namespace Quadrivon;

// Every operation once or twice, its numbers all different, placed by what the canvas measures.
void PaintEverything(IGridCanvas& ACanvas) {
  const float w = ACanvas.TextWidth(u"width", u"Calibri", 11, true);
  float ascent = 0, descent = 0;
  ACanvas.TextMetrics(u"Carlito", 9, false, ascent, descent);
  const float h = ACanvas.TextHeight(u"Arial", 12, true) + ACanvas.TextCapHeight(u"Arial", 10, false);
  ACanvas.FillRect(1.25f, 2.5f, 30.75f, 40.5f, 0x112233);
  ACanvas.FillRectAlpha(3, 4, 5 + w, 6 + h, 0x445566, 77);
  ACanvas.PushClip(0.5f, 1.5f, 200.25f, 300.75f);
  ACanvas.DrawLine(7, 8, 9 + ascent, 10 + descent, 0x778899, 1.5f);
  ACanvas.DrawText(u"\u05E9\u05DC\u05D5\u05DD 12", 11, 12, 13 + w, 14, 0xAABBCC, u"DejaVu Sans", 10.5f, true, false, 2,
                   1, true, 45, true, 200);
  ACanvas.DrawText(u"plain", 15, 16, 17, 18, 0x010203, u"Calibri", 11, false, true, 0, 2, false, 255, false, 255);
  ACanvas.DrawTextOutlined(u"outlined \u5408\u8A08", 19, 20, 21, 22, 0x040506, 0x070809, 2.5f, u"Carlito", 14, true,
                           true, 1, 0, 3, 0x0A0B0C);
  ACanvas.DrawTextBaseline(u"baseline", 23, 24, 0x0D0E0F, u"Arial", 8, false, true, 25, 26, 27, 28, true);
  ACanvas.DrawRect(29, 30, 31, 32, 0x101112, 0.25f);
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
  ACanvas.DrawBitmap(bytes, 33, 34, 35, 36, 90, 128);
  const std::vector<float> xs = {1, 2, 3, 4}, ys = {5, 6, 7};
  ACanvas.FillPolygon(xs, ys, 0x131415);
  ACanvas.StrokePolygon(ys, xs, 0x161718, 3.5f);
  ACanvas.PopClip();
  ACanvas.FillRoundRect(37, 38, 39, 40, 4.5f, 0x191A1B);
  ACanvas.StrokeRoundRect(41, 42, 43, 44, 5.5f, 0x1C1D1E, 6.5f);
  ACanvas.DrawEllipse(45, 46, 47, 48, 0x1F2021, 7.5f);
  ACanvas.FillEllipse(49, 50, 51, 52, 0x222324);
  ACanvas.DrawPolyline(xs, xs, 0x252627, 8.5f, 99, ibmMultiply);
  ACanvas.DrawText(u"", 53, 54, 55, 56, 0, u"", 11, false, false, 0, 0, false, 0, false, 255);
}

TEST(DeferredCanvas, ReplayPaintsEveryCallAsPaintedDirectly) {
  TRecordingGridCanvas direct(144);
  PaintEverything(direct);
  ASSERT_EQ(direct.Lines().size(), 19u);  // one line a drawing call

  TRecordingGridCanvas measure(144);
  TDeferredGridCanvas deferred(measure);
  PaintEverything(deferred);
  EXPECT_TRUE(measure.Lines().empty());  // asked, never painted on
  EXPECT_EQ(deferred.CallCount(), direct.Lines().size());
  TRecordingGridCanvas target(144);
  deferred.Replay(target);
  EXPECT_EQ(target.Log(), direct.Log());
  // Painted again, the same; cleared, nothing.
  TRecordingGridCanvas again(144);
  deferred.Replay(again);
  EXPECT_EQ(again.Log(), direct.Log());
  deferred.Clear();
  TRecordingGridCanvas none(144);
  deferred.Replay(none);
  EXPECT_TRUE(none.Lines().empty());
}

}  // namespace DeferredCanvasTestFile
