// The chat transcript view in a real GTK window under Xvfb: every kind of card (system, user,
// assistant Markdown, tool collapsed and expanded, error, status with a bar and with a marquee
// block) as the X server shows it, against the same view drawn by the headless backend.

#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OutsideTools.hpp"
#include "VclDisplay.hpp"

#ifdef QDV_HAVE_GTK
#include "Quadrivon.AI.Chat.View.hpp"
#include "Quadrivon.Platform.Ui.Gtk.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"

namespace AIChatViewOutsideTestFile {

namespace Vcl = ::Vcl;
using namespace OutsideTest;
namespace P = Quadrivon::Platform;
using Quadrivon::Vcl::TQuadrivonAIChatView;

// Both renderings use this one size, so index y * Width + x names the same point in the expected
// and the shown pixels.
constexpr int32_t Width = 380, Height = 700;

// Gives both views the same cards. Each CompleteTool carries the id of the AddToolStart before it,
// and only call 2 is set to expanded here, so the two tool cards show different states.
void Fill(Quadrivon::TQuadrivonAIChatTranscript& T) {
  T.AddSystem(u"Connected to the assistant.");
  T.AddUser(u"Make a table of fruit and sort it by quantity, please.");
  T.AddAssistant(u"# Plan\nI will:\n- write the **table**\n- sort it with `sort_range`\n*then* add a chart.");
  T.AddToolStart({u"1", u"set_cells", uR"({"cells":[{"address":"A1","kind":"text","text":"Fruit"}]})"});
  T.CompleteTool({u"1", u"set_cells", u""}, u"Wrote 1 cell");
  T.AddToolStart({u"2", u"sort_range", uR"({"range":"A1:B4","key_col":2})"})->Expanded = true;
  T.CompleteTool({u"2", u"sort_range", u""}, u"Sorted A1:B4 by column 2");
  T.AddError(u"Error: the printer is unavailable");
  T.AddAssistant(u"Working on the chart.");
  T.SetStatus(u"Asking the model", 40, false);
}

// The view's pixels, 0x00RRGGBB row by row, drawn through the headless backend.
std::vector<uint32_t> HeadlessPixels() {
  // The backend is installed before the form exists and taken away only after the inner scope has
  // destroyed the form, so the form never outlives the backend that made its window.
  auto backend = std::make_shared<P::THeadlessUiBackend>();
  P::SetUiBackend(backend);
  std::vector<uint32_t> pixels;
  {
    Vcl::TForm form(nullptr);
    form.SetFormBounds(0, 0, Width, Height);
    auto* view = new TQuadrivonAIChatView(&form);
    view->SetParent(&form);
    view->SetAlign(Vcl::alClient);
    form.Show();
    Fill(*view->Transcript());
    // Both views are put at the top after filling, since a different scroll position would shift
    // every row of the comparison.
    view->SetScrollPosClamped(0);
    backend->ProcessAll();
    auto* window = static_cast<P::THeadlessUiWindow*>(form.Window());
    for (int32_t y = 0; y < Height; ++y)
      for (int32_t x = 0; x < Width; ++x) {
        const uint32_t bgr = window->PixelColor(x, y);
        // Swaps the outer channels and leaves green in place: 0x00332211 becomes 0x00112233, the
        // channel order the screenshot is read in.
        pixels.push_back((bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF));
      }
  }
  P::SetUiBackend(nullptr);
  return pixels;
}

TEST(AIChatViewOutside, EveryCardKindShowsAsTheHeadlessBackendDrawsIt) {
  std::string why;
  if (!SharedDisplay(why)) GTEST_SKIP() << why;
  if (!P::TGtkUiBackend::Available()) GTEST_SKIP() << "GTK could not open the Xvfb display";
  // Runs before the GTK backend is set, because HeadlessPixels installs its own backend and leaves
  // none behind.
  const std::vector<uint32_t> expected = HeadlessPixels();
  ASSERT_EQ(expected.size(), size_t{Width} * Height);

  auto backend = std::make_shared<P::TGtkUiBackend>();
  P::SetUiBackend(backend);
  std::vector<uint32_t> shown;
  {
    Vcl::TForm form(nullptr);
    // The process id keeps xdotool from finding the window of another run on the same display.
    const std::string title = "qdv-chatview-" + std::to_string(getpid());
    form.Caption = std::u16string(title.begin(), title.end());
    form.Window()->SetTitle(form.Caption);
    form.SetFormBounds(0, 0, Width, Height);
    auto* view = new TQuadrivonAIChatView(&form);
    view->SetParent(&form);
    view->SetAlign(Vcl::alClient);
    form.Show();
    Fill(*view->Transcript());
    view->SetScrollPosClamped(0);
    const auto pump = [&] { backend->ProcessMessages(); };
    // xdotool waits until the window is visible, and the window can only get there while this
    // thread handles its events, so messages are pumped until the program ends.
    ASSERT_EQ(WaitPumping(SpawnProgram({"xdotool", "search", "--sync", "--onlyvisible", "--name", title}), pump), 0);
    // The condition never holds, so this pumps for the full limit and gives the view time to be
    // painted before the screen is saved.
    backend->PumpUntil([] { return false; }, 400);
    P::TUiPoint origin;
    // The picture covers the whole screen, so the form's pixels are found by adding its origin to
    // x and y.
    ASSERT_TRUE(P::TGtkUiBackend::ScreenOrigin(form.Window(), origin));
    TTempFolder folder;
    const std::string path = folder / "screen.png";
    ASSERT_TRUE(P::TGtkUiBackend::SaveScreenPng(path));
    cairo_surface_t* screen = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(screen), CAIRO_STATUS_SUCCESS);
    const unsigned char* data = cairo_image_surface_get_data(screen);
    const int stride = cairo_image_surface_get_stride(screen);
    // Stride counts bytes, so the row offset is added to the byte pointer before the cast to
    // 32-bit pixels. The mask drops the top byte, which the headless pixels hold as zero.
    for (int32_t y = 0; y < Height; ++y)
      for (int32_t x = 0; x < Width; ++x)
        shown.push_back(reinterpret_cast<const uint32_t*>(data + (origin.Y + y) * stride)[origin.X + x] & 0xFFFFFF);
    cairo_surface_destroy(screen);
  }
  // Handles what destroying the form left in the queue while the backend is still installed.
  backend->ProcessMessages();
  P::SetUiBackend(nullptr);

  // Within a small tolerance: a channel may differ by a little, a few pixels by more.
  int64_t far = 0, inked = 0;
  // A pixel is judged by its worst channel: 0x102030 against 0x102050 differs by 32, which is
  // above 24 and counts as far.
  for (size_t i = 0; i < expected.size(); ++i) {
    int32_t worst = 0;
    for (int shift : {0, 8, 16})
      worst = std::max(worst, std::abs(int32_t(expected[i] >> shift & 0xFF) - int32_t(shown[i] >> shift & 0xFF)));
    far += worst > 24;
    // The top left pixel stands for the background. Counting pixels unlike it keeps two blank
    // pictures from passing as equal.
    inked += expected[i] != expected[0];
  }
  // With 266,000 pixels, more than 26,600 must differ from the background and fewer than 1,330 may
  // be far off.
  EXPECT_GT(inked, int64_t{Width} * Height / 10) << "the headless view drew next to nothing";
  EXPECT_LT(far, int64_t{Width} * Height / 200) << far << " pixels differ";
}

}  // namespace AIChatViewOutsideTestFile

#else
TEST(AIChatViewOutside, NeedsGtk4) { GTEST_SKIP() << "built without GTK 4 (libgtk-4-dev)"; }
#endif
