/*
 * Checks Fmx drawing from the canvas up to whole control trees: filling, blending, saved states,
 * text layout, picture decoding, repainting and screenshots. The bitmap tests draw on a white
 * bitmap between BeginScene and EndScene and then read single pixels back through a map. The
 * control tests install a headless backend and keep their forms in an inner block, so that the
 * forms are gone before the backend is removed. Colours come in two orders: bitmap pixels are
 * ARGB, while the window's PixelColor gives 0x00BBGGRR, so the same blue is 0xFF0000FF in one and
 * 0xFF0000 in the other.
 */
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FMX.Forms.hpp"
#include "FMX.Graphics.hpp"
#include "FMX.TextLayout.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"

namespace PlatformFmxCanvasTestFile {

using namespace Fmx;
namespace P = Quadrivon::Platform;

// Maps and unmaps the bitmap for a single pixel, so it must not be called while the caller holds a
// map or has a scene open. A failed map gives 0, which differs from the opaque colours the tests
// expect.
TAlphaColor PixelOf(TBitmap& ABitmap, int32_t AX, int32_t AY) {
  TBitmapData data;
  if (!ABitmap.Map(TMapAccess::Read, data)) return 0;
  const TAlphaColor c = data.GetPixel(AX, AY);
  ABitmap.Unmap(data);
  return c;
}

// A white bitmap of AWidth by AHeight device pixels whose canvas has AScale pixels per unit.
std::unique_ptr<TBitmap> WhiteBitmap(int32_t AWidth, int32_t AHeight, float AScale) {
  auto bitmap = std::make_unique<TBitmap>(AWidth, AHeight);
  bitmap->BitmapScale = AScale;
  // Opaque white, so a pixel nobody drew on reads 0xFFFFFFFF.
  bitmap->Clear(TAlphaColors::White);
  return bitmap;
}

TEST(PlatformFmxCanvas, FillsLandOnWholeDevicePixelsAtScaleOneAndOneAndAHalf) {
  // Units times scale give device pixels: 10 to 20 at 1.5 is 15 to 30, which covers pixels 15 to
  // 29. In the last case 5.333333 and 6 become 8 and 9, leaving row 8 alone.
  struct {
    float Scale;
    TRectF Rect;
    int32_t First, Last;  // device pixels covered in each direction
  } const cases[] = {
      {1.0f, {10, 10, 20, 20}, 10, 19},
      {1.5f, {10, 10, 20, 20}, 15, 29},
      // A one-unit strip snapped to 1/1.5 covers exactly one device row.
      {1.5f, {5.333333f, 5.333333f, 6.0f, 6.0f}, 8, 8},
  };
  for (const auto& c : cases) {
    auto bitmap = WhiteBitmap(40, 40, c.Scale);
    TCanvas& canvas = bitmap->Canvas();
    ASSERT_TRUE(canvas.BeginScene());
    canvas.Fill.Color = 0xFF0000FF;
    canvas.FillRect(c.Rect, 1);
    canvas.EndScene();
    EXPECT_EQ(PixelOf(*bitmap, c.First, c.First), 0xFF0000FFu) << c.Scale;
    EXPECT_EQ(PixelOf(*bitmap, c.Last, c.Last), 0xFF0000FFu) << c.Scale;
    // The neighbours just outside must stay pure white, which also rules out a blended edge.
    EXPECT_EQ(PixelOf(*bitmap, c.First - 1, c.First), 0xFFFFFFFFu) << c.Scale;
    EXPECT_EQ(PixelOf(*bitmap, c.Last + 1, c.Last), 0xFFFFFFFFu) << c.Scale;
  }
}

TEST(PlatformFmxCanvas, AlphaColoursAndOpacityBlendAsARGB) {
  auto bitmap = WhiteBitmap(10, 10, 1);
  TCanvas& canvas = bitmap->Canvas();
  ASSERT_TRUE(canvas.BeginScene());
  // Alpha 0x80 is 128/255, so green and blue keep 255 * 127/255 = 127, or 0x7F, of the white. The
  // second fill reaches about the same mix through the opacity argument; a tolerance of 1 absorbs
  // the rounding.
  canvas.Fill.Color = 0x80FF0000;  // red at half alpha over white
  canvas.FillRect({0, 0, 5, 10}, 1);
  canvas.Fill.Color = 0xFF00FF00;  // green at opacity 0.5
  canvas.FillRect({5, 0, 10, 10}, 0.5f);
  canvas.EndScene();
  const TAlphaColor red = PixelOf(*bitmap, 2, 2), green = PixelOf(*bitmap, 7, 2);
  EXPECT_EQ(red >> 16 & 0xFF, 0xFFu);
  EXPECT_NEAR(static_cast<int>(red >> 8 & 0xFF), 0x7F, 1);
  EXPECT_NEAR(static_cast<int>(green >> 16 & 0xFF), 0x7F, 1);
  EXPECT_EQ(green >> 8 & 0xFF, 0xFFu);
}

TEST(PlatformFmxCanvas, RoundsOnlyTheCornersAskedFor) {
  auto bitmap = WhiteBitmap(40, 40, 1);
  TCanvas& canvas = bitmap->Canvas();
  ASSERT_TRUE(canvas.BeginScene());
  canvas.Fill.Color = TAlphaColors::Black;
  // The two radii of 10 apply to the corners named in the bit set; the other two stay square and
  // are filled right into the corner pixel.
  canvas.FillRect({0, 0, 40, 40}, 10, 10, CornerBit(TCorner::TopLeft) | CornerBit(TCorner::BottomRight), 1);
  canvas.EndScene();
  EXPECT_EQ(PixelOf(*bitmap, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(PixelOf(*bitmap, 39, 39), 0xFFFFFFFFu);
  EXPECT_EQ(PixelOf(*bitmap, 39, 0), 0xFF000000u);
  EXPECT_EQ(PixelOf(*bitmap, 0, 39), 0xFF000000u);
}

TEST(PlatformFmxCanvas, SavedStatesComeBackAndScenesRestoreWhatIsLeft) {
  auto bitmap = WhiteBitmap(40, 40, 1);
  TCanvas& canvas = bitmap->Canvas();
  ASSERT_TRUE(canvas.BeginScene());
  canvas.Fill.Color = TAlphaColors::Red;
  // Fill, matrix and clip are all part of the saved state. Red is set before this call, so red is
  // what the restore must bring back.
  TCanvasSaveState* outer = canvas.SaveState();
  canvas.IntersectClipRect({0, 0, 10, 10});
  canvas.MultiplyMatrix(TMatrix::CreateTranslation(5, 5));
  canvas.Fill.Color = TAlphaColors::Blue;
  TCanvasSaveState* inner = canvas.SaveState();
  canvas.IntersectClipRect({0, 0, 2, 2});
  EXPECT_EQ(canvas.StateDepth(), 2);
  canvas.RestoreState(outer);  // drops the inner state too
  EXPECT_EQ(canvas.StateDepth(), 0);
  canvas.RestoreState(inner);  // no longer saved: nothing
  EXPECT_EQ(canvas.Fill.Color, TAlphaColors::Red);
  EXPECT_EQ(canvas.Matrix(), TMatrix::Identity());
  canvas.FillRect({20, 20, 30, 30}, 1);  // no clip left
  // The returned state is dropped on purpose, leaving EndScene to unwind it. If the 1 by 1 clip
  // survived, the fill in the next scene would not show.
  canvas.SaveState();
  canvas.IntersectClipRect({0, 0, 1, 1});
  canvas.EndScene();  // restores the state left open
  EXPECT_EQ(canvas.StateDepth(), 0);
  EXPECT_EQ(PixelOf(*bitmap, 25, 25), 0xFFFF0000u);
  ASSERT_TRUE(canvas.BeginScene());
  canvas.FillRect({30, 30, 40, 40}, 1);
  canvas.EndScene();
  EXPECT_EQ(PixelOf(*bitmap, 35, 35), 0xFFFF0000u);
}

TEST(PlatformFmxCanvas, TheMatrixTurnsAboutAPointClockwiseForPositiveAngles) {
  auto bitmap = WhiteBitmap(40, 40, 1);
  TCanvas& canvas = bitmap->Canvas();
  ASSERT_TRUE(canvas.BeginScene());
  // A bar to the right of the centre, turned 90 degrees about it: it points down.
  canvas.MultiplyMatrix(TMatrix::CreateTranslation(-20, -20) * TMatrix::CreateRotation(DegToRad(90)) *
                        TMatrix::CreateTranslation(20, 20));
  canvas.Fill.Color = TAlphaColors::Black;
  // Matrix factors apply from left to right: move the centre to the origin, turn, move back. The
  // middle of the bar, (30, 20), becomes (10, 0), then (0, 10) because y points down, and ends at
  // (20, 30).
  canvas.FillRect({22, 18, 38, 22}, 1);
  canvas.EndScene();
  EXPECT_EQ(PixelOf(*bitmap, 20, 30), 0xFF000000u);
  EXPECT_EQ(PixelOf(*bitmap, 30, 20), 0xFFFFFFFFu);
}

// A control whose paint leaves states open and raises.
class TBadPainter : public TControl {
 public:
  explicit TBadPainter(TComponent* AOwner) : TControl(AOwner) {}
  void Paint() override {
    // The state is not kept, so this control cannot restore it; the balance has to be put right by
    // whoever called Paint.
    Canvas()->SaveState();
    Canvas()->IntersectClipRect({0, 0, 1, 1});
    Canvas()->MultiplyMatrix(TMatrix::CreateTranslation(1000, 1000));
    throw std::runtime_error("paint failed");
  }
};

// Fills its whole area in blue. If the clip or the shift by 1000 left behind by its sibling
// leaked, nothing of it would show.
class TGoodPainter : public TControl {
 public:
  explicit TGoodPainter(TComponent* AOwner) : TControl(AOwner) {}
  void Paint() override {
    Canvas()->Fill.Color = TAlphaColors::Blue;
    Canvas()->FillRect(LocalRect(), 1);
  }
};

TEST(PlatformFmxCanvas, AControlThatRaisesWhilePaintingLeavesTheCanvasBalanced) {
  auto backend = std::make_shared<P::THeadlessUiBackend>();
  P::SetUiBackend(backend);
  {
    TForm form(nullptr);
    form.SetClientSize(60, 20);
    auto* bad = new TBadPainter(&form);
    bad->SetBounds(0, 0, 20, 20);
    bad->SetParent(&form);
    auto* good = new TGoodPainter(&form);
    good->SetBounds(30, 0, 20, 20);
    good->SetParent(&form);
    int errors = 0;
    // Handling the exception here lets painting go on with the next control. The sender must be
    // the control that raised, not the form.
    Application()->OnException = [&](TObject* ASender, std::exception_ptr) {
      EXPECT_EQ(ASender, bad);
      ++errors;
    };
    form.Show();
    for (const int32_t ppi : {96, 144}) {
      static_cast<P::THeadlessUiWindow*>(form.Window())->SetPixelsPerInch(ppi);
      form.Window()->Update();
      auto* window = static_cast<P::THeadlessUiWindow*>(form.Window());
      // Unit 40 lies inside the good control, which spans 30 to 50: device pixel 40 at 96 ppi and
      // 60 at 144. The second probe, about 15 units to the left, falls in the gap between the two
      // controls and must show the form.
      const int32_t x = static_cast<int32_t>(40 * ppi / 96);
      EXPECT_EQ(window->PixelColor(x, 5), 0xFF0000u) << ppi;  // blue as 0x00BBGGRR
      EXPECT_EQ(window->PixelColor(x - static_cast<int32_t>(15 * ppi / 96), 5), 0xFFFFFFu) << ppi;
    }
    // One failure for each of the two resolutions painted.
    EXPECT_EQ(errors, 2);
    // The handler refers to locals of this block, while the application object lives on, so it is
    // cleared before they go out of scope.
    Application()->OnException = nullptr;
  }
  P::SetUiBackend(nullptr);
}

TEST(PlatformFmxCanvas, TextMeasuresConsistentlyAndWrapsAtWordBoundaries) {
  // Has no bitmap behind it; measuring text works without a scene.
  TCanvas canvas;
  canvas.Font.Family = u"Arial";
  canvas.Font.Size = 16;
  const float one = canvas.TextWidth(u"x");
  const float ten = canvas.TextWidth(u"xxxxxxxxxx");
  EXPECT_GT(one, 3);
  EXPECT_NEAR(ten, 10 * one, 1);
  EXPECT_GT(canvas.TextHeight(u"Ag"), 15);
  EXPECT_LT(canvas.TextHeight(u"Ag"), 25);
  EXPECT_EQ(canvas.TextWidth(u""), 0);
  // Characters the font lacks are measured in a fallback font: they take room.
  EXPECT_GT(canvas.TextWidth(u"日本"), one);

  TTextLayout layout;
  layout.Font = canvas.Font;
  layout.Text = u"alpha beta gamma\r\n\r\nsupercalifragilistic";
  layout.WordWrap = true;
  // One unit wider than "alpha beta", so that gamma no longer fits on the first line.
  layout.MaxSize = {canvas.TextWidth(u"alpha beta") + 1, 1000};
  const auto& lines = layout.Lines();
  ASSERT_EQ(lines.size(), 5u);  // "alpha beta ", "gamma", "", then the long word cut in two
  EXPECT_EQ(lines[0].Start, 0);
  EXPECT_EQ(lines[1].Start, 11);
  EXPECT_EQ(lines[2].Length, 0);
  EXPECT_LE(lines[3].Width, layout.MaxSize.X);
  // The long word has 20 characters; cutting it in two must neither lose nor repeat one.
  EXPECT_EQ(lines[3].Length + lines[4].Length, 20);
  EXPECT_FLOAT_EQ(layout.TextHeight(), 5 * layout.LineHeight());
  // Without wrapping every hard break still starts a line.
  layout.WordWrap = false;
  // The layout settings are plain fields, so Lines has to notice the change when it is next asked.
  // The two line breaks in a row give the empty middle line.
  EXPECT_EQ(layout.Lines().size(), 3u);

  // At scale 1.5 the same text measures within a device pixel per glyph of scale 1.
  TCanvas scaled(nullptr, 1.5f);
  scaled.Font = canvas.Font;
  // Ten glyphs, each off by at most one device pixel of 1/1.5 units, allow a difference of about
  // 6.67.
  EXPECT_NEAR(scaled.TextWidth(u"xxxxxxxxxx"), ten, 10 / 1.5f);
}

TEST(PlatformFmxCanvas, FillTextPlacesTheTextByItsAlignments) {
  struct {
    TTextAlign Align;
    TFillTextFlags Flags;
    bool Right;  // ink toward the right edge
  } const cases[] = {
      {TTextAlign::Leading, 0, false},
      {TTextAlign::Trailing, 0, true},
      {TTextAlign::Leading, ftRightToLeft, true},
  };
  for (const auto& c : cases) {
    auto bitmap = WhiteBitmap(200, 30, 1);
    TCanvas& canvas = bitmap->Canvas();
    ASSERT_TRUE(canvas.BeginScene());
    canvas.Font.Family = u"Arial";
    canvas.Font.Size = 16;
    canvas.Fill.Color = TAlphaColors::Black;
    canvas.FillText({0, 0, 200, 30}, u"Hello", false, 1, c.Flags, c.Align, TTextAlign::Center);
    canvas.EndScene();
    // Finds the horizontal extent of the dark pixels. The starting values are crossed over, so if
    // no ink is found right stays -1 and the assertion below stops the test.
    int32_t left = 200, right = -1;
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 200; ++x)
        if ((PixelOf(*bitmap, x, y) & 0xFF) < 128) left = std::min(left, x), right = std::max(right, x);
    ASSERT_GE(right, 0);
    // Tests the far side of the ink, so the whole word must lie in its half. Right-to-left turns
    // Leading into the right edge.
    if (c.Right) EXPECT_GT(left, 100);
    else EXPECT_LT(right, 100);
  }
}

// Write callback for the stb encoders. A picture may arrive in several pieces, so each is appended
// to the string passed as context.
void AppendBytes(void* AContext, void* AData, int ASize) {
  auto* out = static_cast<std::string*>(AContext);
  out->append(static_cast<const char*>(AData), static_cast<size_t>(ASize));
}

// Returns a view into the string and copies nothing, so the string must live as long as the span
// is used. A temporary works within a single call expression.
std::span<const uint8_t> Bytes(const std::string& A) { return {reinterpret_cast<const uint8_t*>(A.data()), A.size()}; }

TEST(PlatformFmxBitmap, DecodesEachFormatAndRoundTripsThroughPng) {
  // A 2 by 2 picture: red, green / blue, half-transparent white.
  const uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  std::string png, bmp, jpg;
  // The last argument is the row stride: 2 pixels of 4 bytes.
  stbi_write_png_to_func(&AppendBytes, &png, 2, 2, 4, rgba, 8);
  stbi_write_bmp_to_func(&AppendBytes, &bmp, 2, 2, 4, rgba);
  stbi_write_jpg_to_func(&AppendBytes, &jpg, 2, 2, 4, rgba, 100);
  // A 1 by 1 GIF of one red pixel.
  const std::string gif(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\x00\x00\x00\x00\x00"
      ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
      35);
  // The field named Bytes hides the function only inside this struct; the loop below still calls
  // the function on it.
  struct {
    const char* Name;
    const std::string* Bytes;
    int32_t Width;
  } const cases[] = {{"png", &png, 2}, {"bmp", &bmp, 2}, {"jpg", &jpg, 2}, {"gif", &gif, 1}};
  for (const auto& c : cases) {
    TBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadFromBytes(Bytes(*c.Bytes))) << c.Name;
    EXPECT_EQ(bitmap.Width(), c.Width) << c.Name;
    // Bounds instead of exact values, because JPEG is lossy even at quality 100.
    EXPECT_GT(PixelOf(bitmap, 0, 0) >> 16 & 0xFF, 200u) << c.Name;
    EXPECT_LT(PixelOf(bitmap, 0, 0) >> 8 & 0xFF, 60u) << c.Name;
  }
  TBitmap original;
  ASSERT_TRUE(original.LoadFromBytes(Bytes(png)));
  // Alpha is kept unmultiplied: half-transparent white reads 0x80FFFFFF, not 0x80808080.
  EXPECT_EQ(PixelOf(original, 1, 1), 0x80FFFFFFu);
  TBitmap copy;
  ASSERT_TRUE(copy.LoadFromBytes(Bytes(original.SaveToPngBytes())));
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 2; ++x) EXPECT_EQ(PixelOf(copy, x, y), PixelOf(original, x, y));
  // Pixels written through a map read back.
  TBitmapData data;
  ASSERT_TRUE(copy.Map(TMapAccess::Write, data));
  data.SetPixel(0, 0, 0xFF123456);
  // The map is released before the pixel is read, since PixelOf maps the bitmap again.
  copy.Unmap(data);
  EXPECT_EQ(PixelOf(copy, 0, 0), 0xFF123456u);
}

TEST(PlatformFmxBitmap, RefusesBadPicturesAndEmptyBitmapsDoNothing) {
  // A PNG header that declares 100000 by 100000 pixels: refused before any pixel is read.
  std::string huge("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x01\x86\xa0\x00\x01\x86\xa0\x08\x06\x00\x00\x00", 29);
  // Fills the place of the header's checksum. The length is given explicitly because a literal
  // made of zero bytes would otherwise count as empty.
  huge.append("\0\0\0\0", 4);
  int32_t w = 0, h = 0;
  ASSERT_TRUE(PictureDeclaredSize(Bytes(huge), w, h));
  EXPECT_EQ(w, 100000);
  TBitmap bitmap(3, 3);
  EXPECT_FALSE(bitmap.LoadFromBytes(Bytes(huge)));
  // A refused picture must not resize or clear the bitmap that was meant to receive it.
  EXPECT_EQ(bitmap.Width(), 3);  // left as it was
  EXPECT_FALSE(bitmap.LoadFromBytes(Bytes(std::string("not a picture"))));
  EXPECT_FALSE(bitmap.LoadFromBytes({}));

  TBitmap empty(0, 0);
  EXPECT_TRUE(empty.IsEmpty());
  TBitmapData data;
  // An empty bitmap has no pixels to lend out, so mapping and BeginScene both report failure and
  // the caller must not draw.
  EXPECT_FALSE(empty.Map(TMapAccess::ReadWrite, data));
  EXPECT_TRUE(empty.SaveToPngBytes().empty());
  EXPECT_FALSE(empty.Canvas().BeginScene());
  TBitmap negative(-4, 10);
  EXPECT_TRUE(negative.IsEmpty());
  auto target = WhiteBitmap(4, 4, 1);
  ASSERT_TRUE(target->Canvas().BeginScene());
  // Drawing from an empty source leaves the target as it was, and the scene can be ended normally.
  target->Canvas().DrawBitmap(empty, {0, 0, 1, 1}, {0, 0, 4, 4}, 1);
  target->Canvas().EndScene();
  EXPECT_EQ(PixelOf(*target, 1, 1), 0xFFFFFFFFu);
}

}  // namespace PlatformFmxCanvasTestFile

namespace PlatformFmxCanvasTestFile {

// Draws nothing and counts its Paint calls, so a test can tell which controls a repaint reached.
class TCountingPainter : public TControl {
 public:
  explicit TCountingPainter(TComponent* AOwner) : TControl(AOwner) {}
  void Paint() override { ++Paints; }
  int Paints = 0;
};

TEST(PlatformFmxCanvas, ARepaintPaintsOnlyTheControlsItReaches) {
  auto backend = std::make_shared<P::THeadlessUiBackend>();
  P::SetUiBackend(backend);
  {
    TForm form(nullptr);
    form.SetClientSize(200, 100);
    auto* left = new TCountingPainter(&form);
    left->SetBounds(0, 0, 50, 50);
    left->SetParent(&form);
    auto* right = new TCountingPainter(&form);
    right->SetBounds(150, 0, 50, 50);
    right->SetParent(&form);
    form.Show();
    form.Window()->Update();
    EXPECT_EQ(left->Paints, 1);
    EXPECT_EQ(right->Paints, 1);
    // Asks for a repaint of this control's area, which the next Update carries out. The other
    // control ends 100 units further left, outside that area, so its count must not move.
    right->Repaint();
    form.Window()->Update();
    EXPECT_EQ(left->Paints, 1);
    EXPECT_EQ(right->Paints, 2);
  }
  P::SetUiBackend(nullptr);
}

}  // namespace PlatformFmxCanvasTestFile

namespace PlatformFmxCanvasTestFile {

// Fills its own bounds with one opaque colour, so a single pixel shows which control ended up on
// top.
class TSolid : public TControl {
 public:
  TSolid(TComponent* AOwner, TAlphaColor AColor) : TControl(AOwner), Color(AColor) {}
  void Paint() override {
    Canvas()->Fill.Color = Color;
    Canvas()->FillRect(LocalRect(), 1);
  }
  TAlphaColor Color;
};

TEST(PlatformFmxCanvas, OpacityClippingAndZOrderShowInThePicture) {
  auto backend = std::make_shared<P::THeadlessUiBackend>();
  P::SetUiBackend(backend);
  {
    TForm form(nullptr);
    form.SetClientSize(200, 100);
    auto* red = new TSolid(&form, TAlphaColors::Red);
    red->SetBounds(0, 0, 100, 100);
    red->SetParent(&form);
    auto* blue = new TSolid(&form, TAlphaColors::Blue);
    blue->SetBounds(50, 0, 100, 100);
    blue->SetParent(&form);
    // A child reaching outside its parent: cut off when the parent clips.
    auto* green = new TSolid(&form, 0xFF00FF00);
    // Relative to red at the form's origin, this spans 40 to 240 across, well past red's right
    // edge at 100 and past the form's at 200.
    green->SetBounds(40, 40, 200, 20);
    green->SetParent(red);
    form.Show();
    auto* window = static_cast<P::THeadlessUiWindow*>(form.Window());
    window->Update();
    EXPECT_EQ(window->PixelColor(75, 10), 0xFF0000u);   // blue lies above red
    EXPECT_EQ(window->PixelColor(170, 50), 0x00FF00u);  // the child shows outside its parent
    EXPECT_EQ(form.ObjectAtPoint({75, 10}), blue);
    // Red now lies in front, so blue loses the overlap between 50 and 100, both in the picture and
    // for hit testing.
    red->BringToFront();
    red->SetClipChildren(true);
    window->Update();
    EXPECT_EQ(window->PixelColor(75, 10), 0x0000FFu);
    EXPECT_EQ(window->PixelColor(120, 50), 0xFF0000u);  // cut off: blue below
    EXPECT_EQ(window->PixelColor(170, 50), 0xFFFFFFu);
    EXPECT_EQ(form.ObjectAtPoint({75, 10}), red);
    EXPECT_EQ(form.ObjectAtPoint({120, 50}), blue);  // clipped children take no points outside
    // Half opacity over white, with the child inside taking its parent's opacity.
    red->SetOpacity(0.5f);
    window->Update();
    // Compares the three colour channels one by one and allows a difference of 1 for rounding.
    const auto near = [&](int32_t AX, int32_t AY, uint32_t AExpected) {
      const uint32_t got = window->PixelColor(AX, AY);
      for (int shift = 0; shift < 24; shift += 8)
        EXPECT_NEAR(static_cast<int>(got >> shift & 0xFF), static_cast<int>(AExpected >> shift & 0xFF), 1)
            << AX << "," << AY;
    };
    near(20, 10, 0x8080FF);  // red at half over white
    // Here the child covers red completely, and the expected value is green mixed once with white.
    // So red and its child are combined first and faded as one; fading each on its own would let
    // red through and give roughly 0x40C080.
    near(45, 50, 0x80FF80);  // the child takes its parent's opacity
  }
  P::SetUiBackend(nullptr);
}

}  // namespace PlatformFmxCanvasTestFile

namespace PlatformFmxCanvasTestFile {

TEST(PlatformFmxCanvas, TrimmingShortensALineToTheBoxWithAnEllipsis) {
  struct {
    TTextTrimming Trimming;
    std::u16string Expected;
  } const cases[] = {{TTextTrimming::Character, u"alpha be\u2026"}, {TTextTrimming::Word, u"alpha\u2026"}};
  TCanvas canvas;
  canvas.Font.Family = u"Arial";
  canvas.Font.Size = 16;
  // Half a unit more than "alpha be" with the ellipsis. Trimming by character keeps exactly that
  // much; trimming by word goes back to the last whole word and drops the space after it.
  const float box = canvas.TextWidth(u"alpha be\u2026") + 0.5f;
  for (const auto& c : cases) {
    TTextLayout layout;
    layout.Font = canvas.Font;
    layout.Text = u"alpha beta gamma";
    layout.MaxSize = {box, 100};
    layout.Trimming = c.Trimming;
    ASSERT_EQ(layout.Lines().size(), 1u);
    EXPECT_EQ(layout.Lines()[0].Trimmed, c.Expected);
    EXPECT_LE(layout.TextWidth(), box);
  }
  // A line that fits is left alone; so is any line without trimming.
  TTextLayout fits;
  fits.Font = canvas.Font;
  fits.Text = u"alpha";
  fits.MaxSize = {box, 100};
  fits.Trimming = TTextTrimming::Character;
  // An empty Trimmed means that the line is shown as it stands in Text.
  EXPECT_TRUE(fits.Lines()[0].Trimmed.empty());
}

}  // namespace PlatformFmxCanvasTestFile

namespace PlatformFmxCanvasTestFile {

TEST(PlatformFmxCanvas, AScreenshotPaintsTheControlAndItsChildrenAtTheFormsScale) {
  auto backend = std::make_shared<P::THeadlessUiBackend>();
  P::SetUiBackend(backend);
  {
    TForm form(nullptr);
    form.SetClientSize(200, 100);
    form.Show();
    // 144 ppi makes the scale 1.5, so the host's 40 by 20 units become a bitmap of 60 by 30
    // pixels.
    static_cast<P::THeadlessUiWindow*>(form.Window())->SetPixelsPerInch(144);
    auto* host = new TSolid(&form, TAlphaColors::Blue);
    host->SetBounds(50, 20, 40, 20);
    host->SetParent(&form);
    auto* child = new TSolid(&form, TAlphaColors::Red);
    child->SetBounds(20, 0, 20, 20);
    child->SetParent(host);
    std::unique_ptr<TBitmap> shot = host->MakeScreenshot();
    ASSERT_EQ(shot->Width(), 60);
    ASSERT_EQ(shot->Height(), 30);
    EXPECT_EQ(PixelOf(*shot, 5, 5), 0xFF0000FFu);
    // Pixel (55, 25) is about unit (36.7, 16.7), inside the child, which starts at 20. The host's
    // own position of (50, 20) plays no part in the picture.
    EXPECT_EQ(PixelOf(*shot, 55, 25), 0xFFFF0000u);
    // A control without an area still returns a bitmap object, just an empty one, so the result
    // can be used without a null check.
    TControl empty(nullptr);
    EXPECT_TRUE(empty.MakeScreenshot()->IsEmpty());
  }
  P::SetUiBackend(nullptr);
}

}  // namespace PlatformFmxCanvasTestFile

namespace PlatformFmxCanvasTestFile {

// Lays the same text out from scratch and compares the result line by line. Font, text, wrapping
// and box are carried over and nothing else, so the layout passed in must leave its other settings
// at their defaults. The function returns void because ASSERT_EQ needs that; a failed count ends
// this helper but not the calling test.
void ExpectSameLines(TTextLayout& AKept, const std::u16string& AWhat) {
  TTextLayout fresh;
  fresh.Font = AKept.Font;
  fresh.Text = AKept.Text;
  fresh.WordWrap = AKept.WordWrap;
  fresh.MaxSize = AKept.MaxSize;
  const auto& kept = AKept.Lines();
  const auto& want = fresh.Lines();
  ASSERT_EQ(kept.size(), want.size()) << std::string(AWhat.begin(), AWhat.end());
  for (size_t i = 0; i < want.size(); ++i) {
    // Names the change and the line in failure messages. Characters are narrowed one by one, so
    // the description has to be plain ASCII.
    SCOPED_TRACE(std::string(AWhat.begin(), AWhat.end()) + ", line " + std::to_string(i));
    EXPECT_EQ(kept[i].Start, want[i].Start);
    EXPECT_EQ(kept[i].Length, want[i].Length);
    EXPECT_FLOAT_EQ(kept[i].Width, want[i].Width);
    EXPECT_FLOAT_EQ(kept[i].Top, want[i].Top);
  }
  EXPECT_FLOAT_EQ(AKept.TextWidth(), fresh.TextWidth());
}

// A layout that keeps the lines of unchanged paragraphs between changes gives, after each kind of
// change, the lines a new layout of the same text gives.
TEST(PlatformFmxCanvas, KeptParagraphsGiveTheLinesOfAFreshLayout) {
  TTextLayout layout;
  layout.Font.Family = u"Arial";
  layout.Font.Size = 14;
  layout.WordWrap = true;
  layout.MaxSize = {120, 10000};
  layout.Text = u"You\r\nA question of some length that wraps\r\n\r\nAssistant\r\nShort";
  ExpectSameLines(layout, u"first");
  // The changes build on each other: each works on the text and settings the previous ones left,
  // so reordering them changes what is tested. Position 10 in the third falls inside "question",
  // as "You" and its break take up 0 to 4.
  struct {
    const char16_t* What;
    void (*Change)(TTextLayout&);
  } const changes[] = {
      {u"appended to the last paragraph", [](TTextLayout& L) { L.Text += u" and a good many more words"; }},
      {u"a new paragraph at the end", [](TTextLayout& L) { L.Text += u"\r\n\r\nYou\r\nNext"; }},
      {u"a word inside the second paragraph", [](TTextLayout& L) { L.Text.insert(10, u"longer "); }},
      {u"a paragraph taken out in the middle", [](TTextLayout& L) { L.Text.erase(0, L.Text.find(u"\r\n") + 2); }},
      {u"a paragraph put in at the start", [](TTextLayout& L) { L.Text.insert(0, u"Start\r\n"); }},
      {u"a narrower box", [](TTextLayout& L) { L.MaxSize.X = 70; }},
      {u"a larger font", [](TTextLayout& L) { L.Font.Size = 20; }},
      {u"no wrapping", [](TTextLayout& L) { L.WordWrap = false; }},
      {u"everything gone", [](TTextLayout& L) { L.Text.clear(); }},
  };
  for (const auto& c : changes) {
    c.Change(layout);
    // Asking for the lines after each change is what lets the layout carry kept paragraphs into
    // the next one.
    ExpectSameLines(layout, c.What);
  }
}

// Drawing skips the lines outside the clip: a band of a long text drawn under a clip shows the
// same pixels there as the whole text drawn without one.
TEST(PlatformFmxCanvas, ALongTextDrawnUnderAClipShowsTheSameInsideIt) {
  std::u16string text;
  // The letter changes from line to line, so a band drawn from the wrong line would differ in its
  // pixels.
  for (int i = 0; i < 200; ++i) text += u"line " + std::u16string(1, u'A' + i % 26) + u"\r\n";
  const auto draw = [&](bool AClip) {
    auto bitmap = WhiteBitmap(120, 400, 1);
    TCanvas& canvas = bitmap->Canvas();
    EXPECT_TRUE(canvas.BeginScene());
    // Set before the layout renders, because the lines to skip are chosen by the clip in force at
    // that time.
    if (AClip) canvas.IntersectClipRect({0, 150, 120, 250});
    TTextLayout layout(&canvas);
    layout.Font.Family = u"Arial";
    layout.Font.Size = 14;
    layout.Text = text;
    // Puts the top of the band, y = 150, at 1150 units below the start of the text, so the lines
    // to draw have to be found far from the first one.
    layout.TopLeft = {4, -1000};  // the band shows lines far down the text
    layout.RenderLayout(canvas);
    canvas.EndScene();
    return bitmap;
  };
  auto whole = draw(false), band = draw(true);
  int32_t ink = 0, differing = 0;
  for (int32_t y = 150; y < 250; ++y)
    for (int32_t x = 0; x < 120; ++x) {
      const TAlphaColor a = PixelOf(*whole, x, y), b = PixelOf(*band, x, y);
      // Counts dark pixels, since two blank bands would also be equal and the comparison would
      // prove nothing.
      ink += (a & 0xFF) < 128;
      differing += a != b;
    }
  EXPECT_GT(ink, 50);
  EXPECT_EQ(differing, 0);
  // Nothing was drawn outside the clip.
  for (int32_t x = 0; x < 120; ++x) EXPECT_EQ(PixelOf(*band, x, 100), TAlphaColors::White);
}

}  // namespace PlatformFmxCanvasTestFile
