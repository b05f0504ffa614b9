// The scroll of a window's picture in the headless backend: the pixels of an area move, what the
// move uncovers is painted again, and areas marked before the move move along.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Quadrivon.Platform.Ui.Headless.hpp"

namespace P = Quadrivon::Platform;

namespace {

// A window showing an endless pattern through AArea, scrolled by (OffsetX, OffsetY); outside
// the area a fixed frame. Each paint counts the pixels it covers.
struct TPatternEvents final : P::TUiPaintOnlyEvents {
  P::TUiRect Area;
  int32_t OffsetX = 0, OffsetY = 0;
  int64_t PaintedPixels = 0;

  uint32_t Expected(int32_t AX, int32_t AY) const {
    const bool inside = AX >= Area.Left && AX < Area.Right && AY >= Area.Top && AY < Area.Bottom;
    if (!inside) return 0x202020u + static_cast<uint32_t>((AX + AY) % 16);
    const uint32_t u = static_cast<uint32_t>(AX + OffsetX + 1000), v = static_cast<uint32_t>(AY + OffsetY + 1000);
    return ((u * 7) & 0xFF) | (((v * 5) & 0xFF) << 8) | (((u + v) & 0xFF) << 16);
  }
  void UiPaint(cairo_t* ACr, const P::TUiRect& ADirty) override {
    for (int32_t y = ADirty.Top; y < ADirty.Bottom; ++y)
      for (int32_t x = ADirty.Left; x < ADirty.Right; ++x) {
        const uint32_t c = Expected(x, y);
        cairo_set_source_rgb(ACr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
        cairo_rectangle(ACr, x, y, 1, 1);
        cairo_fill(ACr);
      }
    PaintedPixels += static_cast<int64_t>(ADirty.Width()) * ADirty.Height();
  }
};

class PlatformUiScroll : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<P::THeadlessUiBackend>();
    P::SetUiBackend(Backend);
    Events.Area = {10, 6, 90, 70};
    Window = Backend->CreateWindow(P::uwkToplevel, &Events, nullptr);
    Window->SetBounds(0, 0, 100, 80);
    Window->Show(true);
    Window->Update();
  }
  void TearDown() override {
    Window.reset();
    P::SetUiBackend(nullptr);
  }
  P::THeadlessUiWindow* W() { return static_cast<P::THeadlessUiWindow*>(Window.get()); }
  int64_t WrongPixels() {
    int64_t wrong = 0;
    for (int32_t y = 0; y < 80; ++y)
      for (int32_t x = 0; x < 100; ++x) wrong += W()->PixelColor(x, y) != Events.Expected(x, y);
    return wrong;
  }
  std::shared_ptr<P::THeadlessUiBackend> Backend;
  TPatternEvents Events;
  std::unique_ptr<P::IUiWindow> Window;
};

}  // namespace

TEST_F(PlatformUiScroll, TheMovedPictureAndThePaintedBandMakeTheWholePicture) {
  ASSERT_EQ(WrongPixels(), 0);
  struct {
    int32_t Dx, Dy;
    int64_t Painted;  // pixels painted after the move
  } cases[] = {{0, -7, 80 * 7}, {0, 9, 80 * 9},   {-5, 0, 5 * 64},  {13, 0, 13 * 64},
               {0, -1, 80},     {0, 64, 80 * 64}, {-80, 0, 80 * 64}};
  for (const auto& c : cases) {
    // The content scrolls by (-Dx, -Dy); its picture moves by (Dx, Dy).
    Events.OffsetX -= c.Dx;
    Events.OffsetY -= c.Dy;
    Events.PaintedPixels = 0;
    Window->Scroll(Events.Area, c.Dx, c.Dy);
    Window->Update();
    EXPECT_EQ(Events.PaintedPixels, c.Painted) << c.Dx << "," << c.Dy;
    EXPECT_EQ(WrongPixels(), 0) << c.Dx << "," << c.Dy;
  }
}

TEST_F(PlatformUiScroll, AreasMarkedBeforeTheMoveMoveAlongAndOutsideStayPut) {
  const P::TUiRect inside{20, 20, 30, 30}, crossing{84, 40, 96, 44}, outside{0, 72, 8, 80};
  for (const P::TUiRect& r : {inside, crossing, outside}) Window->Invalidate(&r);
  Window->Scroll(Events.Area, 0, -10);
  std::vector<P::TUiRect> dirty = W()->DirtyRects();
  auto covered = [&](int32_t AX, int32_t AY) {
    for (const P::TUiRect& r : dirty)
      if (AX >= r.Left && AX < r.Right && AY >= r.Top && AY < r.Bottom) return true;
    return false;
  };
  EXPECT_TRUE(covered(25, 15));   // the marked square, moved up
  EXPECT_FALSE(covered(25, 25));  // where it was
  EXPECT_TRUE(covered(86, 31));   // the part inside the area moves
  EXPECT_TRUE(covered(92, 41));   // the part outside stays
  EXPECT_TRUE(covered(4, 75));    // outside the area
  EXPECT_TRUE(covered(50, 65));   // the uncovered band
  EXPECT_FALSE(covered(50, 40));
  // Nothing but the moved picture and the marked areas is painted, and it is right.
  Events.OffsetY += 10;
  Window->Update();
  EXPECT_EQ(WrongPixels(), 0);
}
