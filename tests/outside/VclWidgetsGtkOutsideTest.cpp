// The VCL widgets in a real GTK 4 window under a private Xvfb display: a form holding a menu bar,
// a label, a button, an edit, a memo, a check box, a radio group, a progress bar, a page control,
// a scroll box and an image looks on the X server as the same form painted headless, and input
// sent through the X server with xdotool (typed text, clicks on the check box, the radio group and
// a tab, the menu bar, the pointer over a popup menu) reaches the widgets.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OutsideTools.hpp"
#include "VclDisplay.hpp"

#ifdef QDV_HAVE_GTK
#include <cairo.h>

#include "Quadrivon.Platform.Ui.Gtk.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Vcl.ComCtrls.hpp"
#include "Vcl.ExtCtrls.hpp"
#include "Quadrivon.Strings.hpp"
#include "Vcl.Forms.hpp"
#include "Vcl.Menus.hpp"
#include "Vcl.StdCtrls.hpp"
#endif

namespace VclWidgetsGtkOutsideTestFile {

#ifdef QDV_HAVE_GTK

namespace Vcl = ::Vcl;
using namespace OutsideTest;
namespace P = Quadrivon::Platform;

namespace {

constexpr int32_t W = 480, H = 360;

bool DisplayReady(std::string& AWhy) {
  const bool started = SharedDisplay(AWhy);
  static const bool gtk = started && P::TGtkUiBackend::Available();
  if (started) AWhy = "GTK could not open the Xvfb display";
  return gtk;
}

// A picture for the image: four coloured quarters with a dark frame, larger than its scroll box.
std::string MakePng(const std::string& APath) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 300, 200);
  cairo_t* cr = cairo_create(surface);
  const double colours[4][3] = {{0.9, 0.2, 0.2}, {0.2, 0.7, 0.3}, {0.2, 0.3, 0.9}, {0.95, 0.8, 0.1}};
  for (int i = 0; i < 4; ++i) {
    cairo_set_source_rgb(cr, colours[i][0], colours[i][1], colours[i][2]);
    cairo_rectangle(cr, (i % 2) * 150, (i / 2) * 100, 150, 100);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_set_line_width(cr, 4);
  cairo_rectangle(cr, 2, 2, 296, 196);
  cairo_stroke(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(surface, APath.c_str());
  cairo_surface_destroy(surface);
  return APath;
}

// The form under test; built the same way on either backend.
struct TWidgets {
  std::unique_ptr<Vcl::TForm> Form;
  Vcl::TMainMenu* Menu = nullptr;
  Vcl::TEdit* Edit = nullptr;
  Vcl::TButton* Button = nullptr;
  Vcl::TCheckBox* Check = nullptr;
  Vcl::TRadioGroup* Radio = nullptr;
  Vcl::TMemo* Memo = nullptr;
  Vcl::TPageControl* Pages = nullptr;
  Vcl::TPopupMenu* Popup = nullptr;
  std::vector<std::u16string> Chosen;  // the menu items clicked, by caption

  void Build(const std::string& ATitle, const std::string& APng) {
    Form = std::make_unique<Vcl::TForm>(nullptr);
    Form->Caption = std::u16string(ATitle.begin(), ATitle.end());
    Form->Window()->SetTitle(Form->Caption);
    Form->SetFormBounds(0, 0, W, H);
    Vcl::TForm* f = Form.get();
    const auto choose = [this](const char16_t* ACaption) {
      return [this, ACaption](Vcl::TComponent*) { Chosen.emplace_back(ACaption); };
    };
    Menu = new Vcl::TMainMenu(f);
    Menu->SetParent(f);
    Vcl::TMenuItem* file = Menu->Items()->Add(u"File");
    file->Add(u"Open", choose(u"Open"), u"Ctrl+O");
    file->Add(u"-");
    file->Add(u"Exit", choose(u"Exit"));
    Vcl::TMenuItem* edit = Menu->Items()->Add(u"Edit");
    edit->Add(u"Undo", choose(u"Undo"), u"Ctrl+Z");
    edit->Add(u"Redo", choose(u"Redo"), u"Ctrl+Y");

    auto* label = new Vcl::TLabel(f);
    label->SetParent(f);
    label->SetBounds(10, 36, 50, 20);
    label->SetCaption(u"Name:");
    Edit = new Vcl::TEdit(f);
    Edit->SetParent(f);
    Edit->SetBounds(60, 32, 150, 24);
    Button = new Vcl::TButton(f);
    Button->SetParent(f);
    Button->SetBounds(220, 31, 80, 26);
    Button->Caption = u"Apply";
    Check = new Vcl::TCheckBox(f);
    Check->SetParent(f);
    Check->SetBounds(10, 66, 140, 20);
    Check->Caption = u"Enabled";
    Radio = new Vcl::TRadioGroup(f);
    Radio->SetParent(f);
    Radio->SetBounds(10, 92, 200, 80);
    Radio->Caption = u"Size";
    Radio->SetItems({u"Small", u"Medium", u"Large"});
    Radio->SetItemIndex(1);
    auto* progress = new Vcl::TProgressBar(f);
    progress->SetParent(f);
    progress->SetBounds(10, 180, 200, 16);
    progress->SetPosition(40);
    Memo = new Vcl::TMemo(f);
    Memo->SetParent(f);
    Memo->SetBounds(220, 66, 250, 106);
    Memo->WordWrap = false;
    Memo->ScrollBars = Vcl::ssBoth;
    Memo->SetLines({u"First line", u"A second line that is much wider than the memo shows", u"Third", u"4", u"5", u"6",
                    u"7", u"8"});
    Pages = new Vcl::TPageControl(f);
    Pages->SetParent(f);
    Pages->SetBounds(10, 205, 220, 145);
    for (const char16_t* caption : {u"General", u"Details"}) {
      auto* sheet = new Vcl::TTabSheet(f);
      sheet->Caption = caption;
      sheet->SetPageControl(Pages);
      auto* text = new Vcl::TLabel(f);
      text->SetParent(sheet);
      text->SetBounds(8, 8, 180, 20);
      text->SetCaption(std::u16string(u"Page ") + caption);
    }
    Pages->SetActivePageIndex(0);
    auto* box = new Vcl::TScrollBox(f);
    box->SetParent(f);
    box->SetBounds(240, 180, 230, 170);
    auto* image = new Vcl::TImage(f);
    image->SetParent(box);
    image->AutoSize = true;
    image->LoadFromFile(APng);
    Popup = new Vcl::TPopupMenu(f);
    Popup->Items()->Add(u"Cut", choose(u"Cut"));
    Popup->Items()->Add(u"Copy", choose(u"Copy"));
    Popup->Items()->Add(u"Paste", choose(u"Paste"));
    Form->Show();
    Edit->SetFocus();
  }
};

class VclWidgetsGtk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!DisplayReady(why)) GTEST_SKIP() << why;
    if (!HaveProgram("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
    Backend = std::make_shared<P::TGtkUiBackend>();
  }
  void TearDown() override {
    if (!Backend) return;
    Widgets.Form.reset();
    Backend->ProcessMessages();
    P::SetUiBackend(nullptr);
  }
  int Run(const std::vector<std::string>& AArgs, const std::string& AOut = "") {
    return WaitPumping(SpawnProgram(AArgs, AOut), [this] { Backend->ProcessMessages(); });
  }
  bool PumpUntil(const std::function<bool()>& ACondition, int AMs = 50000) {  // a hang guard
    return Backend->PumpUntil(ACondition, AMs);
  }
  void Settle(int AMs) {
    PumpUntil([] { return false; }, AMs);
  }
  int Click(int32_t AX, int32_t AY) {
    return Run({"xdotool", "mousemove", std::to_string(Origin.X + AX), std::to_string(Origin.Y + AY), "click", "1"});
  }
  // The form's client area as the X server shows it, 0x00RRGGBB row by row.
  std::vector<uint32_t> Shown() {
    std::vector<uint32_t> pixels;
    const std::string path = Folder / "screen.png";
    if (!P::TGtkUiBackend::SaveScreenPng(path)) return pixels;
    cairo_surface_t* screen = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(screen) == CAIRO_STATUS_SUCCESS) {
      const unsigned char* data = cairo_image_surface_get_data(screen);
      const int stride = cairo_image_surface_get_stride(screen);
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
          pixels.push_back(reinterpret_cast<const uint32_t*>(data + (Origin.Y + y) * stride)[Origin.X + x] & 0xFFFFFF);
    }
    cairo_surface_destroy(screen);
    return pixels;
  }

  std::shared_ptr<P::TGtkUiBackend> Backend;
  TTempFolder Folder;
  TWidgets Widgets;
  P::TUiPoint Origin;
};

}  // namespace

TEST_F(VclWidgetsGtk, TheXServerShowsTheHeadlessPictureAndInputReachesTheWidgets) {
  const std::string png = MakePng(Folder / "picture.png");
  const std::string title = "qdv-widgets-" + std::to_string(getpid());

  // The same form painted headless, 0x00RRGGBB row by row.
  std::vector<uint32_t> headless;
  {
    auto offscreen = std::make_shared<P::THeadlessUiBackend>();
    P::SetUiBackend(offscreen);
    TWidgets same;
    same.Build(title + "-headless", png);
    offscreen->ProcessAll();
    auto* window = static_cast<P::THeadlessUiWindow*>(same.Form->Window());
    window->Update();
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const uint32_t bgr = window->PixelColor(x, y);
        headless.push_back(((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF));
      }
    same.Form.reset();
    P::SetUiBackend(nullptr);
  }

  P::SetUiBackend(Backend);
  Widgets.Build(title, png);
  ASSERT_TRUE(PumpUntil([&] { return Widgets.Form->Window()->Focused(); }));
  Settle(300);
  ASSERT_TRUE(P::TGtkUiBackend::ScreenOrigin(Widgets.Form->Window(), Origin));
  const std::vector<uint32_t> shown = Shown();
  ASSERT_EQ(shown.size(), headless.size());
  int64_t differing = 0;
  for (size_t i = 0; i < shown.size(); ++i)
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(static_cast<int>((shown[i] >> shift) & 0xFF) - static_cast<int>((headless[i] >> shift) & 0xFF)) >
          8) {
        ++differing;
        break;
      }
  RecordProperty("differing_pixels", static_cast<int>(differing));
  // The edit's caret may blink between the two pictures.
  EXPECT_LE(differing, W * H / 200) << "pixels that differ from the headless picture";
  // The picture in the scroll box, as the X server shows it: its green quarter.
  const uint32_t green = P::TGtkUiBackend::ScreenPixel(Origin.X + 240 + 200, Origin.Y + 180 + 40);  // 0x00BBGGRR
  EXPECT_GT(static_cast<int>((green >> 8) & 0xFF), static_cast<int>(green & 0xFF) + 60) << std::hex << green;
  EXPECT_GT(static_cast<int>((green >> 8) & 0xFF), static_cast<int>(green >> 16) + 60) << std::hex << green;
  P::TGtkUiBackend::SaveWindowPng(Widgets.Form->Window(), "vcl-widgets-gtk.png");  // kept as an artefact

  // Typed through the X server into the focused edit, non-ASCII text through the input method.
  // xdotool maps a spare key code for each character the keymap lacks; on a busy machine a slower
  // pace keeps the server's keymap changes and the key presses in step.
  ASSERT_EQ(Run({"xdotool", "type", "--delay", "80", "Grüße 42"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return Widgets.Edit->Text() == u"Grüße 42"; }, 10000))
      << "typed text did not arrive: " << Quadrivon::Utf16ToUtf8(Widgets.Edit->Text());
  ASSERT_EQ(Run({"xdotool", "key", "BackSpace", "Home", "X"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return Widgets.Edit->Text() == u"XGrüße 4"; }));

  // A click on the check box's caption checks it, a second one clears it.
  ASSERT_EQ(Click(40, 76), 0);
  ASSERT_TRUE(PumpUntil([&] { return Widgets.Check->Checked(); }));
  ASSERT_EQ(Click(40, 76), 0);
  ASSERT_TRUE(PumpUntil([&] { return !Widgets.Check->Checked(); }));
  // The third choice of the radio group.
  const Vcl::TRect third = Widgets.Radio->ItemRect(2);
  ASSERT_EQ(Click(10 + (third.Left + third.Right) / 2, 92 + (third.Top + third.Bottom) / 2), 0);
  ASSERT_TRUE(PumpUntil([&] { return Widgets.Radio->ItemIndex() == 2; }));

  // The second tab: its page shows and the X server shows the tab changed.
  const Vcl::TRect tab = Widgets.Pages->TabRect(1);
  const std::vector<uint32_t> beforeTab = Shown();
  ASSERT_EQ(Click(10 + (tab.Left + tab.Right) / 2, 205 + (tab.Top + tab.Bottom) / 2), 0);
  ASSERT_TRUE(PumpUntil([&] { return Widgets.Pages->ActivePageIndex() == 1; }));
  Settle(150);
  const std::vector<uint32_t> afterTab = Shown();
  int64_t changed = 0;
  for (int32_t y = 205; y < 350; ++y)
    for (int32_t x = 10; x < 230; ++x) changed += beforeTab[y * W + x] != afterTab[y * W + x];
  EXPECT_GT(changed, 20) << "the page control looks the same after the tab click";

  // The menu bar: a click on "Edit" drops its menu, the keys choose its second item.
  const Vcl::TRect editMenu = Widgets.Menu->ItemRect(1);
  ASSERT_EQ(Click((editMenu.Left + editMenu.Right) / 2, editMenu.Bottom / 2), 0);
  ASSERT_TRUE(PumpUntil([&] { return Widgets.Menu->Popup()->Visible(); }));
  Settle(150);
  ASSERT_EQ(Run({"xdotool", "key", "Down", "Down", "Return"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return !Widgets.Chosen.empty(); }));
  EXPECT_EQ(Widgets.Chosen, std::vector<std::u16string>{u"Redo"});
  EXPECT_FALSE(Widgets.Menu->Popup()->Visible());

  // A popup menu over the form: the X server shows it, and a click on its second item chooses it.
  const Vcl::TPoint at = Widgets.Form->ClientToScreen({120, 120});
  const uint32_t under = P::TGtkUiBackend::ScreenPixel(at.X + 40, at.Y + 2 + 22 + 11);
  Widgets.Popup->Popup(Widgets.Form.get(), at);
  ASSERT_TRUE(PumpUntil([&] { return Widgets.Popup->Visible(); }));
  ASSERT_TRUE(PumpUntil([&] { return P::TGtkUiBackend::ScreenPixel(at.X + 40, at.Y + 2 + 22 + 11) != under; }))
      << "the popup menu does not show on the X server";
  // The pointer over the second item makes it hot; Enter, which the form hands to its popup,
  // chooses it.
  const std::string itemX = std::to_string(at.X + 40), itemY = std::to_string(at.Y + 2 + 22 + 11);
  ASSERT_EQ(Run({"xdotool", "mousemove", itemX, itemY}), 0);
  ASSERT_TRUE(PumpUntil([&] { return Widgets.Popup->HotIndex() == 1; }));
  ASSERT_EQ(Run({"xdotool", "key", "Return"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return Widgets.Chosen.size() == 2; }));
  EXPECT_EQ(Widgets.Chosen.back(), u"Copy");
  EXPECT_FALSE(Widgets.Popup->Visible());
}

// Popups over the form chosen with the mouse through the X server: the pointer comes to rest on
// an item (hot) before the button goes down and up on it. The press must stay the popup's: it
// neither reaches the form underneath nor counts as a press outside the popup, which would close
// it without choosing.
TEST_F(VclWidgetsGtk, AClickOnAPopupItemUnderTheRestingPointerChoosesIt) {
  const std::string png = MakePng(Folder / "picture.png");
  P::SetUiBackend(Backend);
  Widgets.Build("qdv-popup-click-" + std::to_string(getpid()), png);
  auto* combo = new Vcl::TComboBox(Widgets.Form.get());
  combo->SetParent(Widgets.Form.get());
  combo->SetBounds(310, 32, 150, 24);
  combo->Items = {u"Alpha", u"Beta", u"Gamma", u"Delta"};
  combo->SetItemIndex(0);
  ASSERT_TRUE(PumpUntil([&] { return Widgets.Form->Window()->Focused(); }));
  Settle(200);
  ASSERT_TRUE(P::TGtkUiBackend::ScreenOrigin(Widgets.Form->Window(), Origin));
  const auto restAndClick = [&](Vcl::TPoint AScreen, const std::function<bool()>& AHot) {
    const std::string x = std::to_string(AScreen.X), y = std::to_string(AScreen.Y);
    ASSERT_EQ(Run({"xdotool", "mousemove", x, y}), 0);
    ASSERT_TRUE(PumpUntil(AHot)) << "the item under the pointer does not turn hot";
    Settle(250);
    ASSERT_EQ(Run({"xdotool", "click", "1"}), 0);
  };

  // The popup menu, twice: each item at rest under the pointer, then clicked.
  for (const int32_t item : {1, 2}) {
    const Vcl::TPoint at = Widgets.Form->ClientToScreen({120, 120});
    Widgets.Popup->Popup(Widgets.Form.get(), at);
    ASSERT_TRUE(PumpUntil([&] { return Widgets.Popup->Visible(); }));
    Settle(150);
    restAndClick({at.X + 40, at.Y + 2 + 22 * item + 11}, [&] { return Widgets.Popup->HotIndex() == item; });
    ASSERT_TRUE(PumpUntil([&] { return Widgets.Chosen.size() == static_cast<size_t>(item); }))
        << "the click on item " << item << " chose nothing; the menu shows: " << Widgets.Popup->Visible();
    EXPECT_EQ(Widgets.Chosen.back(), item == 1 ? u"Copy" : u"Paste");
    EXPECT_FALSE(Widgets.Popup->Visible());
  }

  // The combo box's list: a click drops it, a click on its third row at rest chooses that row.
  ASSERT_EQ(Click(310 + 75, 32 + 12), 0);
  ASSERT_TRUE(PumpUntil([&] { return combo->DroppedDown(); }));
  Settle(150);
  Vcl::TListBox* list = combo->DropDownList();
  ASSERT_NE(list, nullptr);
  const Vcl::TPoint row = list->ClientToScreen({20, list->ItemHeight * 2 + list->ItemHeight / 2});
  restAndClick(row, [] { return true; });
  ASSERT_TRUE(PumpUntil([&] { return combo->ItemIndex() == 2; }))
      << "the click on the list's third row chose " << combo->ItemIndex();
  EXPECT_FALSE(combo->DroppedDown());
}

#else
TEST(VclWidgetsGtk, NeedsGtk4) { GTEST_SKIP() << "built without GTK 4 (libgtk-4-dev)"; }
#endif

}  // namespace VclWidgetsGtkOutsideTestFile
