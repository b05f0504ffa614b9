// The example hosts' menu bar and their question before a modified workbook goes, in real GTK
// windows under a private Xvfb display, driven through xdotool: a menu closed by a press elsewhere
// opens again on the next press of its title; File > New, File > Open and the window manager's
// close message (WM_DELETE_WINDOW) each ask "Save changes to ...?" in a dialog the X server shows
// (captured with xwd), and Cancel keeps the workbook, its name and the edit, which the workbook
// saved on exit still holds. The same for vclhost and fmxhost.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "OutsideTools.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "VclDisplay.hpp"
#include "XwdImage.hpp"

#if defined(QDV_VCLHOST) && defined(QDV_FMXHOST) && defined(QDV_DEMO)

namespace HostPromptsOutsideTestFile {

using namespace OutsideTest;
using namespace Quadrivon;

struct THostCase {
  const char* Program;
  const char* Title;
};

const THostCase Hosts[] = {{QDV_VCLHOST, "vclhost"}, {QDV_FMXHOST, "fmxhost"}};

// Both hosts: a 24-unit menu bar at the top, "File" its first title; its menu opens under it, the
// first item within 26..45 and the second within 48..65 of the window's top.
constexpr int32_t FileX = 15, FileY = 12, ItemX = 40, NewY = 36, OpenY = 57;

class HostPrompts : public ::testing::TestWithParam<THostCase> {};

std::string WindowName(const std::string& AId, const std::string& AFile) {
  if (RunQuiet({"xdotool", "getwindowname", AId}, AFile) != 0) return {};
  return ReadText(AFile);
}

// The question's dialog (our dialogs are titled "Quadrivon"): found, captured from the X server into
// AShot, then answered Cancel from the keyboard: with Tab, Tab, Return (Yes has the focus; Tab,
// Tab reaches Cancel), or with Escape. False when no dialog showed.
bool CancelTheQuestion(const std::string& AFolder, const std::string& AShot, bool AEscape = false) {
  const std::string dialog = FindWindowId("^Quadrivon$", AFolder + "/dialog.txt", 5000);
  if (dialog.empty()) return false;
  Xdo({"windowfocus", "--sync", dialog});
  Pause(400);
  EXPECT_EQ(RunQuiet({"xwd", "-silent", "-id", dialog, "-out", AShot}), 0);
  if (AEscape) Xdo({"key", "Escape"});
  else Xdo({"key", "--delay", "60", "Tab", "Tab", "Return"});
  Pause(500);
  return true;
}

TEST_P(HostPrompts, AModifiedWorkbookIsKeptWhenTheQuestionIsCancelled) {
  const THostCase& host = GetParam();
  if (!HaveProgram("/usr/bin/xdotool") || !HaveProgram("/usr/bin/xwd") || !HaveProgram(Python))
    GTEST_SKIP() << "xdotool, xwd or python3 is not installed";
  if (std::system("/usr/bin/python3 -c 'import Xlib' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-xlib is not installed";
  // A server of its own: it ends when its last client does.
  TXvfb server;
  if (!server.Start()) GTEST_SKIP() << server.Error();
  TTempFolder folder;
  const std::string fixture = folder / "promptfixture.xlsx", saved = folder / "saved.xlsx";
  {
    TWorkbook book;
    book.GetSheet(0)->SetName(u"S1");
    book.GetSheet(0)->SetCellValue(TCellAddress::Create(2, 1), TCellValue::FromNumber(5));
    TXlsxWriter::SaveToFile(book, fixture);
  }
  const pid_t program = SpawnProgram({host.Program, fixture, "--size", "800x500", "--save-on-exit", saved});
  ASSERT_GT(program, 0);
  const TProgramGuard end(program);
  const std::string id = FindWindowId("promptfixture", folder / "id.txt");
  ASSERT_FALSE(id.empty());
  Xdo({"windowfocus", "--sync", id});
  Pause(600);
  ASSERT_EQ(Xdo({"type", "--delay", "40", "edited"}), 0);
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  Pause(300);

  // The File menu, closed by a press in the grid, opens again on the next press of its title: its
  // New then asks.
  ClickAt(id, FileX, FileY);
  ClickAt(id, 400, 300);
  ClickAt(id, FileX, FileY);
  ClickAt(id, ItemX, NewY);
  const std::string shots = (std::filesystem::current_path() / (std::string(host.Title) + "-save-question")).string();
  ASSERT_TRUE(CancelTheQuestion(folder.Path().string(), shots + "-new.xwd")) << "File > New did not ask";
  EXPECT_NE(WindowName(id, folder / "name.txt").find("promptfixture"), std::string::npos);

  // File > Open asks before its file dialog.
  Xdo({"windowfocus", "--sync", id});
  ClickAt(id, FileX, FileY);
  ClickAt(id, ItemX, OpenY);
  ASSERT_TRUE(CancelTheQuestion(folder.Path().string(), shots + "-open.xwd")) << "File > Open did not ask";

  // The window manager asks the window to close; Escape is Cancel.
  ASSERT_EQ(RunQuiet({Python, std::string(QDV_OUTSIDE_SCRIPTS) + "/close_window.py", id}), 0);
  ASSERT_TRUE(CancelTheQuestion(folder.Path().string(), shots + "-close.xwd", true)) << "closing did not ask";
  EXPECT_NE(WindowName(id, folder / "name.txt").find("promptfixture"), std::string::npos);
  EXPECT_EQ(waitpid(program, nullptr, WNOHANG), 0) << "the host ended";

  // What the X server showed of the question: a dialog with text on it.
  TXwdImage dialog;
  std::string why;
  ASSERT_TRUE(ReadXwd(shots + "-close.xwd", dialog, why)) << why;
  EXPECT_GT(dialog.Width, 100);
  int64_t dark = 0;
  for (const uint32_t pixel : dialog.Pixels)
    if (((pixel >> 16) & 0xFF) < 96 && ((pixel >> 8) & 0xFF) < 96 && (pixel & 0xFF) < 96) ++dark;
  EXPECT_GT(dark, 50);

  kill(program, SIGTERM);
  ASSERT_EQ(WaitPumping(
                program, [] {}, 20000),
            0);
  const std::set<std::string> lines = DumpedCells(QDV_DEMO, saved, folder / "dump.txt");
  const std::set<std::string> expected = {"S1\tA1\ttext\tedited\t", "S1\tB1\tnumber\t5\t"};
  EXPECT_EQ(lines, expected) << host.Title << "\n" << ReadText(folder / "dump.txt");
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostPrompts, ::testing::ValuesIn(Hosts),
                         [](const ::testing::TestParamInfo<THostCase>& AInfo) {
                           return std::string(AInfo.param.Title);
                         });

}  // namespace HostPromptsOutsideTestFile

#endif
