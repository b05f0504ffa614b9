// Copy and paste of formulas in the example hosts' real GTK windows under a private Xvfb display,
// driven with Ctrl+C and Ctrl+V through xdotool: a block with a SUM copied within a sheet and to
// another sheet keeps its relative references relative (read back from the workbook saved on
// exit), and once another program (xclip) has put its own text on the clipboard, that text is
// what pastes, as text. The same for vclhost and fmxhost.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "OutsideTools.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "VclDisplay.hpp"

#if defined(QDV_VCLHOST) && defined(QDV_FMXHOST) && defined(QDV_DEMO)

namespace HostClipboardOutsideTestFile {

using namespace OutsideTest;
using namespace Quadrivon;

struct THostCase {
  const char* Program;
  const char* Title;  // a part of the window's title
  int32_t Width, Height;
  int32_t SecondTabX, TabY;  // where the second sheet's tab is clicked
};

// vclhost: the tab strip's 29 px at the window's foot, the second tab after the arrow buttons and
// the first tab; fmxhost: the 20-unit bar at the foot.
const THostCase Hosts[] = {
    {QDV_VCLHOST, "vclhost", 900, 600, 28 + 2 + 54 + 6 + 20, 600 - 14},
    {QDV_FMXHOST, "fmxhost", 800, 500, 96, 490},
};

class HostClipboard : public ::testing::TestWithParam<THostCase> {};

// The host's window, found, focused and given a moment to settle; empty when it did not show.
std::string FocusedWindow(const char* ATitle, const std::string& AIdFile) {
  const std::string id = FindWindowId(ATitle, AIdFile);
  if (id.empty()) return id;
  Xdo({"windowfocus", "--sync", id});
  Pause(600);
  return id;
}

// A key or chord, with a pause for the host to take it.
void Keys(std::initializer_list<std::string> AKeys) {
  std::vector<std::string> args{"key", "--delay", "40"};
  args.insert(args.end(), AKeys.begin(), AKeys.end());
  ASSERT_EQ(Xdo(args), 0);
  Pause(250);
}

TEST_P(HostClipboard, CopiedFormulasKeepRelativeReferencesUntilAnotherProgramCopies) {
  const THostCase& host = GetParam();
  if (!HaveProgram("/usr/bin/xdotool") || !HaveProgram("/usr/bin/xclip"))
    GTEST_SKIP() << "xdotool or xclip is not installed";
  // A server of its own: it ends when its last client does.
  TXvfb server;
  if (!server.Start()) GTEST_SKIP() << server.Error();
  TTempFolder folder;
  const std::string fixture = folder / "clipfixture.xlsx", saved = folder / "saved.xlsx";
  {
    TWorkbook book;
    TWorksheet* sheet = book.GetSheet(0);
    sheet->SetName(u"S1");
    for (int32_t row = 10; row <= 12; ++row)
      sheet->SetCellValue(TCellAddress::Create(7, row), TCellValue::FromNumber(row - 9));
    sheet->SetCellValue(TCellAddress::Create(7, 13), TCellValue::FromFormula(u"=SUM(G10:G12)"));
    book.AddSheet(u"S2");
    TXlsxWriter::SaveToFile(book, fixture);
  }
  const std::string size = std::to_string(host.Width) + "x" + std::to_string(host.Height);
  const pid_t program = SpawnProgram({host.Program, fixture, "--size", size, "--save-on-exit", saved});
  ASSERT_GT(program, 0);
  const TProgramGuard end(program);
  const std::string id = FocusedWindow(host.Title, folder / "id.txt");
  ASSERT_FALSE(id.empty());

  // G10:G13 copied, pasted at I10 on the same sheet.
  Keys({"ctrl+Home", "Right", "Right", "Right", "Right", "Right", "Right"});
  Keys({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down"});
  Keys({"shift+Down", "shift+Down", "shift+Down"});
  Keys({"ctrl+c"});
  Keys({"ctrl+Home", "Right", "Right", "Right", "Right", "Right", "Right", "Right", "Right"});
  Keys({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down"});
  Keys({"ctrl+v"});
  // The second sheet: pasted at its A1.
  ASSERT_EQ(Xdo({"mousemove", "--window", id, std::to_string(host.SecondTabX), std::to_string(host.TabY)}), 0);
  ASSERT_EQ(Xdo({"click", "1"}), 0);
  Pause(400);
  Keys({"ctrl+v"});
  // Another program copies text: pasted at C1 as that text, not as our cells.
  const std::string text = folder / "other.txt";
  std::ofstream(text, std::ios::binary) << "ext1\text2";
  const pid_t owner = SpawnProgram({"xclip", "-quiet", "-selection", "clipboard", "-i", text});
  ASSERT_GT(owner, 0);
  const TProgramGuard endOwner(owner);
  Pause(600);
  Xdo({"windowfocus", "--sync", id});
  Keys({"ctrl+Home", "Right", "Right"});
  Keys({"ctrl+v"});
  Pause(300);

  kill(program, SIGTERM);
  ASSERT_EQ(WaitPumping(
                program, [] {}, 20000),
            0);
  const std::string dumpFile = folder / "dump.txt";
  const std::set<std::string> lines = DumpedCells(QDV_DEMO, saved, dumpFile);
  const std::set<std::string> expected = {
      "S1\tG10\tnumber\t1\t",       "S1\tG11\tnumber\t2\t",       "S1\tG12\tnumber\t3\t",
      "S1\tG13\tnumber\t6\t=SUM(G10:G12)",
      "S1\tI10\tnumber\t1\t",       "S1\tI11\tnumber\t2\t",       "S1\tI12\tnumber\t3\t",
      "S1\tI13\tnumber\t6\t=SUM(I10:I12)",
      "S2\tA1\tnumber\t1\t",        "S2\tA2\tnumber\t2\t",        "S2\tA3\tnumber\t3\t",
      "S2\tA4\tnumber\t6\t=SUM(A1:A3)",
      "S2\tC1\ttext\text1\t",       "S2\tD1\ttext\text2\t",
  };
  EXPECT_EQ(lines, expected) << host.Title << "\n" << ReadText(dumpFile);
}

// Ctrl+X is the hosts' own key for Edit > Cut: the cell goes, and the next Ctrl+V pastes it (not
// what was copied before the cut).
TEST_P(HostClipboard, CtrlXCutsSoThatTheNextPastePutsTheCutCell) {
  const THostCase& host = GetParam();
  if (!HaveProgram("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
  TXvfb server;
  if (!server.Start()) GTEST_SKIP() << server.Error();
  TTempFolder folder;
  const std::string fixture = folder / "cutfixture.xlsx", saved = folder / "saved.xlsx";
  {
    TWorkbook book;
    TWorksheet* sheet = book.GetSheet(0);
    sheet->SetName(u"S1");
    sheet->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromNumber(5));
    sheet->SetCellValue(TCellAddress::Create(1, 2), TCellValue::FromNumber(7));
    TXlsxWriter::SaveToFile(book, fixture);
  }
  const std::string size = std::to_string(host.Width) + "x" + std::to_string(host.Height);
  const pid_t program = SpawnProgram({host.Program, fixture, "--size", size, "--save-on-exit", saved});
  ASSERT_GT(program, 0);
  const TProgramGuard end(program);
  const std::string id = FocusedWindow(host.Title, folder / "id.txt");
  ASSERT_FALSE(id.empty());

  Keys({"ctrl+Home", "Down"});
  Keys({"ctrl+c"});  // A2 copied first
  Keys({"ctrl+Home"});
  Keys({"ctrl+x"});  // then A1 cut
  Keys({"Right", "Right"});
  Keys({"ctrl+v"});  // at C1
  Pause(300);

  kill(program, SIGTERM);
  ASSERT_EQ(WaitPumping(
                program, [] {}, 20000),
            0);
  const std::string dumpFile = folder / "dump.txt";
  const std::set<std::string> lines = DumpedCells(QDV_DEMO, saved, dumpFile);
  const std::set<std::string> expected = {"S1\tA2\tnumber\t7\t", "S1\tC1\tnumber\t5\t"};
  EXPECT_EQ(lines, expected) << host.Title << "\n" << ReadText(dumpFile);
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostClipboard, ::testing::ValuesIn(Hosts),
                         [](const ::testing::TestParamInfo<THostCase>& AInfo) {
                           return std::string(AInfo.param.Title);
                         });

}  // namespace HostClipboardOutsideTestFile

#endif
