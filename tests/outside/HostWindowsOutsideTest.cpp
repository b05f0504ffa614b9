// Both example hosts in real GTK windows under a private Xvfb display, which runs no window
// manager, driven through xdotool as a user would:
// - a sheet added from the Insert menu and taken back with Ctrl+Z in the grid leaves the tab strip
//   as it was before (captured from the X server), and Ctrl+Y brings the tab back;
// - the page setup and preview windows and the question before a sheet is deleted carry their
//   titles and belong to the main window (WM_TRANSIENT_FOR, by which a window manager keeps them
//   over it and centres them there);
// - what is typed after the question closed reaches the grid, cell after cell.
// The workbook saved on exit holds the typed cells and the sheet brought back.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "OutsideTools.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "VclDisplay.hpp"
#include "XwdImage.hpp"

#if defined(QDV_VCLHOST) && defined(QDV_FMXHOST) && defined(QDV_DEMO)

namespace HostWindowsOutsideTestFile {

using namespace OutsideTest;
using namespace Quadrivon;

struct THostCase {
  const char* Program;
  const char* Name;
  // Where a click closes the page setup dialog (its Cancel button); none: Escape presses it.
  int32_t CancelX, CancelY;
  bool PreviewToo;  // the preview closes with Escape as well
};

const THostCase Hosts[] = {{QDV_VCLHOST, "vclhost", 0, 0, true}, {QDV_FMXHOST, "fmxhost", 422, 360, true}};

// Both hosts: a 24-unit menu bar with the titles File, Edit, Insert, Delete, Format, View; a menu
// opens under its title with items of 20 to 22 units from 25 or 26, a separator 7 to 20.
constexpr int32_t FileX = 15, InsertX = 111, DeleteX = 168, TitleY = 12;
constexpr int32_t PageSetupY = 134, PreviewY = 155, ThirdItemY = 78;
constexpr int32_t Width = 900, Height = 600;

class HostWindows : public ::testing::TestWithParam<THostCase> {};

// A menu's item: the title, then the item a little right of the title's middle.
void ChooseMenu(const std::string& AId, int32_t ATitleX, int32_t AItemY) {
  ClickAt(AId, ATitleX, TitleY);
  ClickAt(AId, ATitleX + 20, AItemY);
}

// The bottom bar's left half (the tab strip) as the X server shows it.
std::vector<uint32_t> TabStrip(const std::string& AId, const std::string& AFolder) {
  const std::string shot = AFolder + "/strip.xwd";
  std::vector<uint32_t> pixels;
  if (RunQuiet({"xwd", "-silent", "-id", AId, "-out", shot}) != 0) return pixels;
  TXwdImage image;
  std::string why;
  if (!ReadXwd(shot, image, why)) return pixels;
  for (int32_t y = image.Height - 30; y < image.Height; ++y)
    for (int32_t x = 0; x < image.Width / 2; ++x) pixels.push_back(image.At(x, y));
  return pixels;
}

// The window a dialog belongs to (its WM_TRANSIENT_FOR) as a number; 0 when it has none.
unsigned long TransientFor(const std::string& AId, const std::string& AFile) {
  if (RunQuiet({"xprop", "-id", AId, "WM_TRANSIENT_FOR"}, AFile) != 0) return 0;
  const std::string text = ReadText(AFile);
  const size_t hash = text.find("# ");
  return hash == std::string::npos ? 0 : std::strtoul(text.c_str() + hash + 2, nullptr, 0);
}

// The dialog titled ATitle: shown, owned by the main window AId; its id (empty when none showed).
std::string Dialog(const std::string& AId, const std::string& AFolder, const std::string& ATitle) {
  const std::string dialog = FindWindowId("^" + ATitle + "$", AFolder + "/dialog.txt", 5000);
  EXPECT_FALSE(dialog.empty()) << "no window titled " << ATitle;
  if (dialog.empty()) return dialog;
  EXPECT_EQ(TransientFor(dialog, AFolder + "/xprop.txt"), std::stoul(AId)) << ATitle;
  Xdo({"windowfocus", "--sync", dialog});
  Pause(300);
  return dialog;
}

TEST_P(HostWindows, TabsFollowCtrlZAndTypingAfterADialogReachesTheGrid) {
  const THostCase& host = GetParam();
  if (!HaveProgram("/usr/bin/xdotool") || !HaveProgram("/usr/bin/xwd") || !HaveProgram("/usr/bin/xprop"))
    GTEST_SKIP() << "xdotool, xwd (x11-apps) or xprop (x11-utils) is not installed";
  // A server of its own: it ends when its last client does.
  TXvfb server;
  if (!server.Start()) GTEST_SKIP() << server.Error();
  TTempFolder temp;
  const std::string folder = temp.Path().string();
  const std::string fixture = folder + "/windows.xlsx", saved = folder + "/saved.xlsx";
  {
    TWorkbook book;
    book.GetSheet(0)->SetName(u"S1");
    TXlsxWriter::SaveToFile(book, fixture);
  }
  const pid_t pid = SpawnProgram({host.Program, fixture, "--size", std::to_string(Width) + "x" + std::to_string(Height),
                                  "--save-on-exit", saved});
  ASSERT_GT(pid, 0);
  const TProgramGuard end(pid);
  const std::string id = FindWindowId("windows.xlsx", folder + "/id.txt");
  ASSERT_FALSE(id.empty());
  Xdo({"windowfocus", "--sync", id});
  Pause(600);

  // A sheet from Insert > Sheet, taken back by Ctrl+Z in the grid: the strip is as it was; Ctrl+Y
  // brings the tab back.
  const std::vector<uint32_t> before = TabStrip(id, folder);
  ASSERT_FALSE(before.empty());
  ChooseMenu(id, InsertX, ThirdItemY);
  const std::vector<uint32_t> added = TabStrip(id, folder);
  EXPECT_NE(added, before) << "Insert > Sheet added no tab";
  ClickAt(id, 300, 200);  // a cell of the grid, which takes the keys
  ASSERT_EQ(Xdo({"key", "ctrl+z"}), 0);
  Pause(500);
  EXPECT_EQ(TabStrip(id, folder), before) << "the strip still shows the sheet Ctrl+Z took away";
  ASSERT_EQ(Xdo({"key", "ctrl+y"}), 0);
  Pause(500);
  EXPECT_EQ(TabStrip(id, folder), added);

  // The printing dialogs carry their titles and belong to the main window.
  ChooseMenu(id, FileX, PageSetupY);
  const std::string pageSetup = Dialog(id, folder, "Page Setup");
  ASSERT_FALSE(pageSetup.empty());
  if (host.CancelX > 0) ClickAt(pageSetup, host.CancelX, host.CancelY);
  else ASSERT_EQ(Xdo({"key", "Escape"}), 0);
  Pause(300);
  if (host.PreviewToo) {
    ChooseMenu(id, FileX, PreviewY);
    ASSERT_FALSE(Dialog(id, folder, "Print Preview").empty());
    ASSERT_EQ(Xdo({"key", "Escape"}), 0);
    Pause(300);
  }
  // Delete > Sheet asks first (a dialog of the window system's own, titled "Quadrivon"): No, with
  // Return (the question's default); asked again, Escape is No too (the question has no Cancel).
  // What is typed afterwards reaches the grid, cell after cell.
  ChooseMenu(id, DeleteX, ThirdItemY);
  ASSERT_FALSE(Dialog(id, folder, "Quadrivon").empty());
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  Pause(500);
  ChooseMenu(id, DeleteX, ThirdItemY);
  ASSERT_FALSE(Dialog(id, folder, "Quadrivon").empty());
  ASSERT_EQ(Xdo({"key", "Escape"}), 0);
  Pause(500);
  EXPECT_TRUE(FindWindowId("^Quadrivon$", folder + "/gone.txt", 500).empty()) << "Escape left the question open";
  ASSERT_EQ(Xdo({"type", "--delay", "40", "typed"}), 0);
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  ASSERT_EQ(Xdo({"type", "--delay", "40", "next"}), 0);
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  Pause(300);

  kill(pid, SIGTERM);
  ASSERT_EQ(WaitPumping(
                pid, [] {}, 20000),
            0);
  const std::string dumpFile = folder + "/dump.txt";
  const std::set<std::string> lines = DumpedCells(QDV_DEMO, saved, dumpFile);
  std::set<std::string> texts;
  for (const std::string& line : lines) texts.insert(line.substr(line.find("\t", line.find("\t") + 1) + 1));
  EXPECT_EQ(texts, (std::set<std::string>{"text\ttyped\t", "text\tnext\t"})) << ReadText(dumpFile);
  TWorkbook back;
  TXlsxReader::LoadFromFile(back, saved);
  EXPECT_EQ(back.SheetCount(), 2);  // the sheet Ctrl+Y brought back, kept when deleting it was refused
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostWindows, ::testing::ValuesIn(Hosts),
                         [](const ::testing::TestParamInfo<THostCase>& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace HostWindowsOutsideTestFile

#endif
