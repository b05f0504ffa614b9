// The example hosts in real GTK windows under a private Xvfb display, driven through xdotool and
// captured from the X server (xwd) as a user sees them, over workbooks openpyxl wrote
// (scripts/host_panes_fixture.py):
// - a sheet split in four opens with each pane at its first shown cell (a coloured cell at each:
//   red A1 top left, magenta AD1 top right, green A61 bottom left, blue AD61 bottom right);
//   the wheel over the bottom right pane scrolls the bottom panes and leaves the top ones, and
//   the file saved on exit keeps the split with the bottom pane's new first row;
// - in the FireMonkey host a press on a column's filter button drops its menu under the button,
//   and its first item sorts the column.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "OutsideTools.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.SheetView.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "VclDisplay.hpp"
#include "XwdImage.hpp"

#if defined(QDV_VCLHOST) && defined(QDV_FMXHOST)

namespace HostPanesScreenOutsideTestFile {

using namespace OutsideTest;
using namespace Quadrivon;

struct TPanesHost {
  const char* Program;
  const char* Name;
};

const TPanesHost PanesHosts[] = {{QDV_VCLHOST, "vclhost"}, {QDV_FMXHOST, "fmxhost"}};

// A private display with the fixture's two workbooks written; Open starts a host on one of them.
class HostWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("/usr/bin/xdotool") || !HaveProgram("/usr/bin/xwd") || !HaveOpenpyxl())
      GTEST_SKIP() << "xdotool, xwd (x11-apps) or openpyxl is not installed";
    if (!Server.Start()) GTEST_SKIP() << Server.Error();
    Folder = Temp.Path().string();
    ASSERT_TRUE(RunScript(Temp, "host_panes_fixture.py", {Panes(), Filter()}));
  }
  std::string Panes() const { return Folder + "/panes.xlsx"; }
  std::string Filter() const { return Folder + "/filter.xlsx"; }
  // The host's window id, focused, once it shows; empty when it did not.
  std::string Open(std::vector<std::string> AArgs, const std::string& ATitle) {
    Pid = SpawnProgram(AArgs);
    if (Pid <= 0) return {};
    Guard = std::make_unique<TProgramGuard>(Pid);
    const std::string id = FindWindowId(ATitle, Folder + "/id.txt");
    if (id.empty()) return id;
    Xdo({"windowfocus", "--sync", id});
    Pause(800);
    return id;
  }

  TXvfb Server;
  TTempFolder Temp;
  std::string Folder;
  pid_t Pid = -1;
  std::unique_ptr<TProgramGuard> Guard;
};

class HostPanesScreen : public HostWindowFixture, public ::testing::WithParamInterface<TPanesHost> {};
class HostFilterScreen : public HostWindowFixture {};

bool CaptureWindow(const std::string& AId, const std::string& AFile, TXwdImage& AImage) {
  std::string why;
  return RunQuiet({"xwd", "-silent", "-id", AId, "-out", AFile}) == 0 && ReadXwd(AFile, AImage, why);
}

// Where the pixels of one fill colour lie in a picture.
struct TColourBox {
  int64_t Count = 0;
  int32_t Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;
};

TColourBox FindColour(const TXwdImage& AImage, uint32_t ARgb) {
  TColourBox box;
  for (int32_t y = 0; y < AImage.Height; ++y)
    for (int32_t x = 0; x < AImage.Width; ++x) {
      const uint32_t p = AImage.At(x, y) & 0xFFFFFF;
      const auto near = [](uint32_t A, uint32_t B, int AShift) {
        return std::abs(int((A >> AShift) & 0xFF) - int((B >> AShift) & 0xFF)) < 24;
      };
      if (!near(p, ARgb, 16) || !near(p, ARgb, 8) || !near(p, ARgb, 0)) continue;
      ++box.Count;
      box.Left = std::min(box.Left, x);
      box.Top = std::min(box.Top, y);
      box.Right = std::max(box.Right, x);
      box.Bottom = std::max(box.Bottom, y);
    }
  return box;
}

// A visible window without a title other than AOwner (the popup a press dropped), with its place
// on the screen; an empty id when there is none.
struct TPopupWindow {
  std::string Id;
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
};

TPopupWindow FindPopup(const std::string& AOwner, const std::string& AFolder) {
  const std::string list = AFolder + "/untitled.txt";
  if (RunQuiet({"xdotool", "search", "--onlyvisible", "--name", "^$"}, list) != 0) return {};
  std::ifstream ids(list);
  for (std::string id; std::getline(ids, id);) {
    if (id.empty() || id == AOwner) continue;
    const std::string shape = AFolder + "/shape.txt";
    if (RunQuiet({"xdotool", "getwindowgeometry", "--shell", id}, shape) != 0) continue;
    TPopupWindow window{id};
    std::ifstream in(shape);
    for (std::string line; std::getline(in, line);) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      const int32_t value = std::atoi(line.c_str() + eq + 1);
      if (key == "X") window.Left = value;
      else if (key == "Y") window.Top = value;
      else if (key == "WIDTH") window.Width = value;
      else if (key == "HEIGHT") window.Height = value;
    }
    // A menu, not the toolkit's own full-size windows.
    if (window.Width >= 60 && window.Height >= 60 && window.Width < 500 && window.Height < 500) return window;
  }
  return {};
}

constexpr uint32_t Red = 0xFF0000, Magenta = 0xFF00FF, Green = 0x00C000, Blue = 0x0000FF;
// A default cell shows some 60 by 18 pixels of its fill.
constexpr int64_t CellPixels = 600;

TEST_P(HostPanesScreen, ASplitSheetShowsEachPaneAtItsFirstCellAndThePanesScrollApart) {
  const TPanesHost& host = GetParam();
  const std::string saved = Folder + "/exit.xlsx";
  const std::string id = Open({host.Program, Panes(), "--size", "900x600", "--save-on-exit", saved}, "panes.xlsx");
  ASSERT_FALSE(id.empty());

  TXwdImage shot;
  ASSERT_TRUE(CaptureWindow(id, Folder + "/open.xwd", shot));
  const TColourBox a1 = FindColour(shot, Red), ad1 = FindColour(shot, Magenta), a61 = FindColour(shot, Green),
                   ad61 = FindColour(shot, Blue);
  ASSERT_GT(a1.Count, CellPixels) << host.Name << ": A1 does not show";
  ASSERT_GT(ad1.Count, CellPixels) << host.Name << ": the top right pane does not start at AD1";
  ASSERT_GT(a61.Count, CellPixels) << host.Name << ": the bottom left pane does not start at A61";
  ASSERT_GT(ad61.Count, CellPixels / 2) << host.Name << ": the bottom right pane does not start at AD61";
  // The panes' first cells: the left ones in one column, the top ones in one row, the trailing
  // ones past the bars (three columns and five rows on).
  EXPECT_NEAR(a1.Left, a61.Left, 2) << host.Name;
  EXPECT_NEAR(a1.Top, ad1.Top, 2) << host.Name;
  EXPECT_NEAR(ad1.Left, ad61.Left, 3) << host.Name;
  EXPECT_NEAR(a61.Top, ad61.Top, 3) << host.Name;
  EXPECT_GE(ad1.Left - a1.Left, 192) << host.Name;
  EXPECT_LT(ad1.Left - a1.Left, 192 + 12) << host.Name;
  EXPECT_GE(a61.Top - a1.Top, 100) << host.Name;
  EXPECT_LT(a61.Top - a1.Top, 100 + 12) << host.Name;

  // The wheel over the bottom right pane scrolls the bottom panes down; the top ones stay.
  ASSERT_EQ(Xdo({"mousemove", "--window", id, std::to_string(ad61.Left + 40), std::to_string(ad61.Top + 60)}), 0);
  for (int notch = 0; notch < 4; ++notch) ASSERT_EQ(Xdo({"click", "5"}), 0);
  Pause(500);
  ASSERT_TRUE(CaptureWindow(id, Folder + "/scrolled.xwd", shot));
  const TColourBox red = FindColour(shot, Red), magenta = FindColour(shot, Magenta);
  EXPECT_EQ(FindColour(shot, Green).Count, 0) << host.Name << ": the bottom left pane did not scroll";
  EXPECT_EQ(FindColour(shot, Blue).Count, 0) << host.Name << ": the bottom right pane did not scroll";
  EXPECT_EQ(std::tuple(red.Left, red.Top), std::tuple(a1.Left, a1.Top)) << host.Name << ": the top left pane moved";
  EXPECT_EQ(std::tuple(magenta.Left, magenta.Top), std::tuple(ad1.Left, ad1.Top))
      << host.Name << ": the top right pane moved";

  kill(Pid, SIGTERM);
  int status = 0;
  for (int waited = 0; waited < 15000 && waitpid(Pid, &status, WNOHANG) != Pid; waited += 50) Pause(50);
  TWorkbook back;
  TXlsxReader::LoadFromFile(back, saved);
  const TWorksheet* sheet = back.FindSheet(u"Panes");
  ASSERT_NE(sheet, nullptr);
  const TSheetSplit& split = sheet->SavedView().Split();
  EXPECT_DOUBLE_EQ(split.X, 2880) << host.Name;
  EXPECT_DOUBLE_EQ(split.Y, 1500) << host.Name;
  EXPECT_EQ(split.TopLeftCol, 30) << host.Name;
  EXPECT_GT(split.TopLeftRow, 61) << host.Name << ": the bottom pane's new first row was not saved";
  EXPECT_EQ(split.ActivePane, u"bottomRight") << host.Name;
  EXPECT_LE(sheet->SavedView().TopLeftCol(), 1) << host.Name;
  EXPECT_LE(sheet->SavedView().TopLeftRow(), 1) << host.Name;
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostPanesScreen, ::testing::ValuesIn(PanesHosts),
                         [](const ::testing::TestParamInfo<TPanesHost>& AInfo) {
                           return std::string(AInfo.param.Name);
                         });

// The FireMonkey host: the filter button at the right of A1 (the column's default width ends at
// x 88; row 1 starts at y 69) drops its menu under it, in a window of its own; its first item,
// "Sort A to Z", sorts the column.
TEST_F(HostFilterScreen, TheFireMonkeyFilterButtonDropsItsMenu) {
  const std::string id = Open({QDV_FMXHOST, Filter(), "--size", "900x600"}, "filter.xlsx");
  ASSERT_FALSE(id.empty());
  constexpr int32_t RowTop = 69, ColRight = 88;

  // The button: a light box with a dark triangle, inside the header cell's right end.
  TXwdImage before;
  ASSERT_TRUE(CaptureWindow(id, Folder + "/before.xwd", before));
  int32_t dark = 0;
  for (int32_t y = RowTop + 2; y < RowTop + 18; ++y)
    for (int32_t x = ColRight - 20; x < ColRight - 3; ++x) {
      const uint32_t p = before.At(x, y);
      dark += ((p >> 16) & 0xFF) < 110 && ((p >> 8) & 0xFF) < 110 && (p & 0xFF) < 110;
    }
  EXPECT_GT(dark, 8) << "no filter button glyph at the right of A1";

  // The press drops a menu under the button: a window of its own, whose first row reads dark on
  // light.
  ClickAt(id, ColRight - 10, RowTop + 10);
  Pause(300);
  const TPopupWindow menu = FindPopup(id, Folder);
  ASSERT_FALSE(menu.Id.empty()) << "the press dropped no menu";
  EXPECT_NEAR(menu.Left, ColRight - 23, 3) << "the menu is not under the button";
  EXPECT_NEAR(menu.Top, RowTop + 19, 3) << "the menu is not under the button";
  TXwdImage shot;
  ASSERT_TRUE(CaptureWindow(menu.Id, Folder + "/menu.xwd", shot));
  int32_t text = 0;
  for (int32_t y = 1; y < 20; ++y)
    for (int32_t x = 0; x < shot.Width; ++x) {
      const uint32_t p = shot.At(x, y);
      text += ((p >> 16) & 0xFF) < 110 && ((p >> 8) & 0xFF) < 110 && (p & 0xFF) < 110;
    }
  EXPECT_GT(text, 20) << "the menu's first row shows no text";

  // "Sort A to Z", the menu's first row; then Ctrl+S.
  ASSERT_EQ(Xdo({"mousemove", std::to_string(menu.Left + 30), std::to_string(menu.Top + 11)}), 0);
  ASSERT_EQ(Xdo({"click", "1"}), 0);
  Pause(400);
  Xdo({"windowfocus", "--sync", id});
  ASSERT_EQ(Xdo({"key", "ctrl+s"}), 0);
  Pause(800);
  TWorkbook book;
  TXlsxReader::LoadFromFile(book, Filter());
  const TWorksheet* sheet = book.FindSheet(u"Filter");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->GetCell(TCellAddress::FromA1(u"A1")).Value.ToDisplayString(), u"Key");
  EXPECT_EQ(sheet->GetCell(TCellAddress::FromA1(u"A2")).Value.ToDisplayString(), u"a");
  EXPECT_EQ(sheet->GetCell(TCellAddress::FromA1(u"A4")).Value.ToDisplayString(), u"c");
}

}  // namespace HostPanesScreenOutsideTestFile

#endif
