// The printing forms in real GTK 4 windows under a private Xvfb display: the print preview, the
// page setup dialog and the print dialog, each read back from the X server and compared with the
// same form painted by the headless backend.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "OutsideTools.hpp"
#include "VclDisplay.hpp"

#ifdef QDV_HAVE_GTK
#include "Quadrivon.Platform.Ui.Gtk.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Print.Vcl.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace PrintFormsGtkOutsideTestFile {

namespace Vcl = ::Vcl;
using namespace OutsideTest;
namespace P = Quadrivon::Platform;
namespace Q = Quadrivon;

// Builds each printing form twice, once per backend, at this one fixed size, and compares the two
// pixel arrays. The fixture holds the workbook that the forms show and installs a backend before
// each form is built, since the form gets its window from the backend in force. The GTK side is
// cropped out of a picture of the whole screen, so it covers what was really displayed. A second
// test drives GTK's modal print dialog from a timer while helper processes find the window and
// press Escape.
constexpr int32_t FormWidth = 900, FormHeight = 640;

// GTK is asked once per process, and only after the display has started. AWhy is also filled in on
// success, so it means something only when the result is false.
bool DisplayReady(std::string& AWhy) {
  const bool started = SharedDisplay(AWhy);
  static const bool gtk = started && P::TGtkUiBackend::Available();
  if (started) AWhy = "GTK could not open the Xvfb display";
  return gtk;
}

// What a form shows, as 0x00RRGGBB, row by row.
using TPixels = std::vector<uint32_t>;

// Exchanges the lowest and third bytes and clears the top one: 0x00332211 becomes 0x00112233.
uint32_t Swap(uint32_t ABgr) { return ((ABgr & 0xFF) << 16) | (ABgr & 0xFF00) | ((ABgr >> 16) & 0xFF); }

// Pixels whose channels differ by more than a few steps, of all.
double DifferingShare(const TPixels& A, const TPixels& B) {
  // A failed capture counts as wholly different, and the division below never sees a zero size.
  if (A.size() != B.size() || A.empty()) return 1.0;
  int64_t differing = 0;
  for (size_t i = 0; i < A.size(); ++i)
    for (int shift : {0, 8, 16})
      if (std::abs(static_cast<int>((A[i] >> shift) & 0xFF) - static_cast<int>((B[i] >> shift) & 0xFF)) > 24) {
        ++differing;
        // A pixel counts once, however many of its channels differ. A difference of exactly 24
        // still passes, 25 does not.
        break;
      }
  return static_cast<double>(differing) / static_cast<double>(A.size());
}

class PrintFormsGtk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!DisplayReady(why)) GTEST_SKIP() << why;
    // Points CUPS at a socket path that should not exist, so the queues of the machine running the
    // test do not change what the forms show.
    setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
    TWorksheetSetup();
  }
  void TearDown() override {
    P::SetUiBackend(nullptr);
    unsetenv("CUPS_SERVER");
  }
  void TWorksheetSetup() {
    Q::TWorksheet* sheet = Book.SheetCount() > 0 ? Book.GetSheet(0) : Book.AddSheet(u"Sheet1");
    // Each text names its column and the last digit of its row: column 3, row 12 holds "Cell C2".
    for (int32_t row = 1; row <= 30; ++row)
      for (int32_t col = 1; col <= 6; ++col)
        sheet->SetCellValue({col, row}, Q::TCellValue::FromText(u"Cell " + std::u16string(1, u'A' + col - 1) +
                                                                std::u16string(1, u'0' + row % 10)));
    sheet->PageSetup().SetPrintGridlines(true);
  }
  // The form AMake builds, painted headless.
  TPixels Headless(const std::function<std::unique_ptr<Vcl::TForm>()>& AMake) {
    auto backend = std::make_shared<P::THeadlessUiBackend>();
    P::SetUiBackend(backend);
    TPixels pixels;
    {
      // The inner scope destroys the form while its backend is still installed.
      std::unique_ptr<Vcl::TForm> form = AMake();
      form->SetFormBounds(0, 0, FormWidth, FormHeight);
      form->Show();
      backend->ProcessAll();
      form->Invalidate();
      form->Window()->Update();
      auto* window = static_cast<P::THeadlessUiWindow*>(form->Window());
      for (int32_t y = 0; y < FormHeight; ++y)
        for (int32_t x = 0; x < FormWidth; ++x) pixels.push_back(Swap(window->PixelColor(x, y)));
    }
    P::SetUiBackend(nullptr);
    return pixels;
  }
  // The same form in a GTK window, as the X server shows it.
  TPixels Shown(const std::function<std::unique_ptr<Vcl::TForm>()>& AMake, const std::string& AName) {
    auto backend = std::make_shared<P::TGtkUiBackend>();
    P::SetUiBackend(backend);
    TPixels pixels;
    {
      std::unique_ptr<Vcl::TForm> form = AMake();
      form->SetFormBounds(0, 0, FormWidth, FormHeight);
      form->Show();
      backend->PumpUntil([&] { return form->Window()->Focused(); }, 5000);
      // The condition is never true, so this pumps for the whole time-out and lets the window
      // settle after it gains focus.
      backend->PumpUntil([] { return false; }, 400);
      form->Invalidate();
      form->Window()->Update();
      backend->PumpUntil([] { return false; }, 300);
      P::TUiPoint origin;
      TTempFolder folder;
      const std::string path = folder / "screen.png";
      if (P::TGtkUiBackend::ScreenOrigin(form->Window(), origin) && P::TGtkUiBackend::SaveScreenPng(path)) {
        cairo_surface_t* screen = cairo_image_surface_create_from_png(path.c_str());
        const int w = cairo_image_surface_get_width(screen), h = cairo_image_surface_get_height(screen);
        // A window reaching past the screen's edge leaves the array empty, which the size check in
        // Compare then reports.
        if (origin.X + FormWidth <= w && origin.Y + FormHeight <= h) {
          const unsigned char* data = cairo_image_surface_get_data(screen);
          // The stride is in bytes, so the row offset is added to the byte pointer before the cast
          // to 32-bit pixels. The mask drops the alpha byte to match the headless values.
          const int stride = cairo_image_surface_get_stride(screen);
          for (int32_t y = 0; y < FormHeight; ++y)
            for (int32_t x = 0; x < FormWidth; ++x)
              pixels.push_back(reinterpret_cast<const uint32_t*>(data + (origin.Y + y) * stride)[origin.X + x] &
                               0xFFFFFF);
        }
        cairo_surface_destroy(screen);
      }
      P::TGtkUiBackend::SaveWindowPng(form->Window(), AName);  // kept as an artefact
    }
    backend->ProcessMessages();
    P::SetUiBackend(nullptr);
    return pixels;
  }
  // AMake runs twice and must build a fresh form each time. Of 900 x 640 = 576,000 pixels, fewer
  // than 2,880 may differ, which leaves room for small drawing differences.
  void Compare(const std::function<std::unique_ptr<Vcl::TForm>()>& AMake, const std::string& AName) {
    const TPixels headless = Headless(AMake);
    const TPixels shown = Shown(AMake, AName);
    // A failed assertion leaves only this method, so the test goes on to its remaining forms.
    ASSERT_EQ(shown.size(), headless.size()) << "the window was not found on the screen";
    EXPECT_LT(DifferingShare(headless, shown), 0.005) << AName;
  }
  Q::TWorkbook Book;
};

}  // namespace PrintFormsGtkOutsideTestFile

namespace PrintFormsGtkOutsideTestFile {

using namespace PrintFormsGtkOutsideTestFile;

TEST_F(PrintFormsGtk, PreviewAndDialogsShowWhatTheHeadlessBackendPaints) {
  Q::TPageSetup* setup = &Book.GetSheet(0)->PageSetup();
  Compare(
      [&] {
        return std::unique_ptr<Vcl::TForm>(new Q::Vcl::TPrintPreviewForm(
            nullptr, &Book, Q::TPrintJobSettings::Default(), Q::TCellRange::Create(1, 1, 1, 1), 0, u"fixture.xlsx"));
      },
      "print-preview-gtk.png");
  Compare([&] { return std::unique_ptr<Vcl::TForm>(new Q::Vcl::TPageSetupForm(nullptr, setup)); },
          "page-setup-gtk.png");
  Compare(
      [&] {
        return std::unique_ptr<Vcl::TForm>(new Q::Vcl::TPrintDialogForm(nullptr, Q::TPrintJobSettings::Default()));
      },
      "print-dialog-gtk.png");
}

// GTK's own print dialog comes up (xdotool finds its window) and Escape cancels it.
TEST_F(PrintFormsGtk, TheSystemPrintDialogShowsAndEscapeCancelsIt) {
  if (!HaveProgram("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
  auto backend = std::make_shared<P::TGtkUiBackend>();
  P::SetUiBackend(backend);
  // Should the dialog never be found, a termination request ends its loop instead of the test
  // hanging.
  backend->WatchTermination();
  const uint64_t started = backend->NowMs();
  TTempFolder folder;
  // Started before the dialog because PrintDialog blocks; --sync makes xdotool wait until a
  // matching window appears.
  const pid_t search = SpawnProgram({"xdotool", "search", "--sync", "--name", "^Print$"}, folder / "id.txt");
  ASSERT_GT(search, 0);
  bool found = false;
  pid_t key = -1;
  // Runs inside the dialog's modal loop.
  const uint32_t timer = backend->StartTimer(100, [&] {
    if (!found && backend->NowMs() - started > 20000) raise(SIGTERM);
    int status = 0;
    // WNOHANG keeps the dialog's loop running while the search is still going. Once the search has
    // been reaped with success, found stops both this branch and the time limit above.
    if (!found && waitpid(search, &status, WNOHANG) == search) {
      found = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      const std::string id = ReadText(folder / "id.txt");
      // The search may list several windows, one id per line; the first gets the key.
      key = SpawnProgram({"xdotool", "windowfocus", "--sync", id.substr(0, id.find('\n')), "key", "Escape"});
    }
  });
  P::TUiPrintDialog dialog;
  dialog.Copies = 3;
  EXPECT_FALSE(backend->PrintDialog(dialog));
  // The callback holds references to locals of this test, so it must not fire after they are gone.
  backend->StopTimer(timer);
  EXPECT_TRUE(found);
  // Cancelling leaves the caller's settings as they were.
  EXPECT_EQ(dialog.Copies, 3);
  // key stays -1 when the search never ended. Otherwise the helper is reaped while messages are
  // still being handled.
  if (key > 0) WaitPumping(key, [&] { backend->ProcessMessages(); });
  P::SetUiBackend(nullptr);
}

#else
// Keeps the suite visible as skipped in a build without GTK.
TEST(PrintFormsGtk, NeedsGtk4) { GTEST_SKIP() << "built without GTK 4 (libgtk-4-dev)"; }
#endif

}  // namespace PrintFormsGtkOutsideTestFile
