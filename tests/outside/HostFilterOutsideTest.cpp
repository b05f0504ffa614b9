// The VCL example host in a real GTK window under a private Xvfb display, driven through xdotool and
// read back from the X server (xwd), over the cities' sheet (tests/support/CityTotalsBook.hpp):
// - a pick in the table's filter drop-down changes the SUBTOTAL cell and the table's totals row
//   on screen (each then shows what the plain number beside it in the same row shows), Ctrl+Z
//   takes back the pick and not the edit typed before it, and the file saved on exit holds the
//   totals of the rows shown;
// - the table's filter and the sheet's filter beside it, over the same rows, picked in either
//   order, leave the rows both keep: on screen and in the saved file, with both criteria.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CityTotalsBook.hpp"
#include "OutsideTools.hpp"
#include "Quadrivon.AutoFilter.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "VclDisplay.hpp"
#include "XwdImage.hpp"

#if defined(QDV_VCLHOST)

namespace HostFilterOutsideTestFile {

using namespace OutsideTest;
using namespace Quadrivon;
using namespace QdvTest;

struct TFilterHost {
  const char* Program;
  const char* Name;
  int32_t GridTop;  // the top of row 1 at 900 x 600
};

// The FireMonkey host is left out: under Xvfb its filter drop-down does not show when the button
// is clicked through xdotool (the headless suite drops it), so no item can be chosen.
const TFilterHost FilterHosts[] = {{QDV_VCLHOST, "vclhost", 73}};

// At 900 x 600 both hosts show the row headers 24 pixels wide, then columns of 64 pixels and rows
// of 20.
constexpr int32_t GridLeft = 24, ColWidth = 64, RowHeight = 20;

int32_t ColLeft(int32_t ACol) { return GridLeft + (ACol - 1) * ColWidth; }

class HostFilter : public ::testing::TestWithParam<TFilterHost> {};

// A host over the cities' sheet, saved by our writer with the totals computed.
struct THostSession {
  const TFilterHost& Host;
  TTempFolder Folder;
  std::string Fixture, Saved, Id;
  pid_t Pid = -1;
  std::vector<int32_t> Hidden;  // the rows the session expects hidden, for the layout on screen

  explicit THostSession(const TFilterHost& AHost) : Host(AHost) {
    Fixture = (Folder.Path() / "cities.xlsx").string();
    Saved = (Folder.Path() / "exit.xlsx").string();
    TWorkbook book;
    FillCityTotalsBook(book);
    TFormulaEvaluator(&book).RecalculateAll();
    TXlsxWriter::SaveToFile(book, Fixture);
  }
  ~THostSession() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
  }
  bool Start() {
    Pid = SpawnProgram({Host.Program, Fixture, "--size", "900x600", "--save-on-exit", Saved});
    if (Pid <= 0) return false;
    Id = FindWindowId("cities", (Folder.Path() / "id.txt").string());
    if (Id.empty()) return false;
    Xdo({"windowfocus", "--sync", Id});
    Pause(800);
    return true;
  }
  // Ends the host as the window system would, letting it save; its exit status.
  int End() {
    kill(Pid, SIGTERM);
    const int status = WaitPumping(
        Pid, [] {}, 20000);
    Pid = -1;
    return status;
  }
  int32_t RowTop(int32_t ARow) const {
    int32_t top = Host.GridTop;
    for (int32_t row = 1; row < ARow; ++row)
      if (std::find(Hidden.begin(), Hidden.end(), row) == Hidden.end()) top += RowHeight;
    return top;
  }
  // Opens the drop-down of the filter button at the header cell (ACol, 3) and chooses the item
  // AItem places below its first with the Down key.
  void Pick(int32_t ACol, int32_t AItem) {
    ClickAt(Id, ColLeft(ACol + 1) - 12, RowTop(3) + RowHeight / 2);
    std::vector<std::string> keys{"key", "--delay", "60"};
    for (int32_t i = 0; i <= AItem; ++i) keys.push_back("Down");
    keys.push_back("Return");
    ASSERT_EQ(Xdo(keys), 0);
    Pause(500);
  }
  // Kept in the working folder, for a look when a check fails.
  bool Capture(const std::string& AName, TXwdImage& AImage) const {
    const std::string file =
        (std::filesystem::current_path() / ("hostfilter-" + std::string(Host.Name) + "-" + AName + ".xwd")).string();
    std::string why;
    return RunQuiet({"xwd", "-silent", "-id", Id, "-out", file}) == 0 && ReadXwd(file, AImage, why);
  }
};

// Whether the cells (ACol, ARow) and (AOtherCol, ARow) show the same pixels inside their borders.
bool SameCells(const THostSession& ASession, const TXwdImage& AImage, int32_t ACol, int32_t AOtherCol, int32_t ARow) {
  const int32_t top = ASession.RowTop(ARow) + 2;
  int32_t dark = 0;
  for (int32_t y = top; y < top + RowHeight - 4; ++y)
    for (int32_t x = 2; x < ColWidth - 2; ++x) {
      const uint32_t a = AImage.At(ColLeft(ACol) + x, y), b = AImage.At(ColLeft(AOtherCol) + x, y);
      if (a != b) return false;
      dark += (a & 0xFF) < 128 ? 1 : 0;
    }
  return dark > 10;  // a number is drawn there, not nothing in both
}

// The cell's pixels inside its borders, for comparing one capture with another.
std::vector<uint32_t> CellPixels(const THostSession& ASession, const TXwdImage& AImage, int32_t ACol, int32_t ARow) {
  std::vector<uint32_t> pixels;
  const int32_t top = ASession.RowTop(ARow) + 2;
  for (int32_t y = top; y < top + RowHeight - 4; ++y)
    for (int32_t x = 2; x < ColWidth - 2; ++x) pixels.push_back(AImage.At(ColLeft(ACol) + x, y));
  return pixels;
}

double Cached(const TWorksheet& ASheet, const char16_t* AA1) {
  return ASheet.GetEffectiveValue(TCellAddress::FromA1(AA1)).Number;
}

// Whether the test cannot run here, AWhy telling why: no xdotool or xwd, or no display (one
// private display serves every test of the file).
bool Skipped(std::string& AWhy) {
  if (!HaveProgram("/usr/bin/xdotool") || !HaveProgram("/usr/bin/xwd")) {
    AWhy = "xdotool or xwd (x11-apps) is not installed";
    return true;
  }
  static TXvfb server;
  if (server.Start()) return false;
  AWhy = server.Error();
  return true;
}

TEST_P(HostFilter, APickMovesTheTotalsOnScreenAndInTheFileAndCtrlZTakesItBack) {
  if (std::string why; Skipped(why)) GTEST_SKIP() << why;
  const TFilterHost& host = GetParam();
  THostSession session(host);
  ASSERT_TRUE(session.Start()) << host.Name << ": the window did not show";

  // An edit first: "kept" typed into H1.
  ClickAt(session.Id, ColLeft(8) + 30, session.RowTop(1) + RowHeight / 2);
  ASSERT_EQ(Xdo({"type", "--delay", "40", "kept"}), 0);
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  Pause(300);

  TXwdImage opened, picked, undone;
  ASSERT_TRUE(session.Capture("opened", opened));
  EXPECT_FALSE(SameCells(session, opened, 2, 6, 1)) << host.Name << ": B1 shows 700 before any pick";
  EXPECT_FALSE(SameCells(session, opened, 2, 6, 9)) << host.Name << ": B9 shows 700 before any pick";
  const std::vector<uint32_t> openedB1 = CellPixels(session, opened, 2, 1),
                              openedB9 = CellPixels(session, opened, 2, 9);

  session.Pick(1, 3 + cpLima);  // Sort A to Z, Sort Z to A, Clear Filter, then the values
  session.Hidden = {4, 6, 7};
  ASSERT_TRUE(session.Capture("picked", picked));
  EXPECT_TRUE(SameCells(session, picked, 2, 6, 1)) << host.Name << ": B1 does not show 700 after the pick";
  // The totals row is drawn bold: it shows another number than before, and the saved file tells which.
  EXPECT_NE(CellPixels(session, picked, 2, 9), openedB9) << host.Name << ": the totals row did not change";

  ASSERT_EQ(Xdo({"key", "ctrl+z"}), 0);
  Pause(400);
  session.Hidden.clear();
  ASSERT_TRUE(session.Capture("undone", undone));
  EXPECT_EQ(CellPixels(session, undone, 2, 1), openedB1) << host.Name << ": Ctrl+Z left B1 filtered";
  EXPECT_EQ(CellPixels(session, undone, 2, 9), openedB9) << host.Name << ": Ctrl+Z left the totals row filtered";

  session.Pick(1, 3 + cpLima);
  ASSERT_EQ(session.End(), 0) << host.Name;

  TWorkbook back;
  TXlsxReader::LoadFromFile(back, session.Saved);
  const TWorksheet& s = *back.GetSheet(0);
  EXPECT_EQ(s.GetCell(TCellAddress::FromA1(u"H1")).Value.ToDisplayString(), u"kept") << host.Name;
  EXPECT_EQ(Cached(s, u"B1"), 700) << host.Name;
  EXPECT_EQ(Cached(s, u"C1"), 1400) << host.Name;
  EXPECT_EQ(Cached(s, u"B9"), 700) << host.Name;
  for (int32_t row = 4; row <= 8; ++row) EXPECT_EQ(s.Sizing().IsRowHidden(row), row != 5 && row != 8) << row;
}

// The table's City on Lima and the sheet's Size on big, in the order given: row 8 alone shows.
void PickBothFilters(const TFilterHost& AHost, bool ATableFirst) {
  const std::string order = std::string(AHost.Name) + (ATableFirst ? ", table first" : ", sheet first");
  THostSession session(AHost);
  ASSERT_TRUE(session.Start()) << order << ": the window did not show";
  if (ATableFirst) {
    session.Pick(1, 3 + cpLima);
    session.Hidden = {4, 6, 7};
    session.Pick(4, 3 + spBig);
  } else {
    session.Pick(4, 3 + spBig);
    session.Hidden = {5, 7};
    session.Pick(1, 3 + cpLima);
  }
  session.Hidden = {4, 5, 6, 7};
  // The active cell away from the totals, so that its fill handle stands beside none of them.
  ClickAt(session.Id, ColLeft(11) + 30, session.RowTop(12) + RowHeight / 2);
  Pause(300);
  TXwdImage both;
  ASSERT_TRUE(session.Capture(ATableFirst ? "table-first" : "sheet-first", both));
  EXPECT_TRUE(SameCells(session, both, 2, 7, 1)) << order << ": B1 does not show 500";
  ASSERT_EQ(session.End(), 0) << order;

  TWorkbook back;
  TXlsxReader::LoadFromFile(back, session.Saved);
  const TWorksheet& s = *back.GetSheet(0);
  for (int32_t row = 4; row <= 8; ++row) EXPECT_EQ(s.Sizing().IsRowHidden(row), row != 8) << order << " row " << row;
  EXPECT_EQ(Cached(s, u"B1"), 500) << order;
  EXPECT_EQ(Cached(s, u"B9"), 500) << order;
  ASSERT_EQ(s.Tables().Count(), 1) << order;
  const TSheetAutoFilter& table = s.Tables().GetItem(0)->Filter();
  ASSERT_TRUE(table.Columns().count(1)) << order;
  EXPECT_EQ(table.Columns().at(1).Values, std::vector<std::u16string>{u"Lima"}) << order;
  ASSERT_TRUE(s.AutoFilter().Columns().count(4)) << order;
  EXPECT_EQ(s.AutoFilter().Columns().at(4).Values, std::vector<std::u16string>{u"big"}) << order;
}

TEST_P(HostFilter, TheTablesFilterThenTheSheetsOverTheSameRowsKeepWhatBothKeep) {
  if (std::string why; Skipped(why)) GTEST_SKIP() << why;
  PickBothFilters(GetParam(), true);
}

TEST_P(HostFilter, TheSheetsFilterThenTheTablesOverTheSameRowsKeepWhatBothKeep) {
  if (std::string why; Skipped(why)) GTEST_SKIP() << why;
  PickBothFilters(GetParam(), false);
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostFilter, ::testing::ValuesIn(FilterHosts),
                         [](const ::testing::TestParamInfo<TFilterHost>& AInfo) {
                           return std::string(AInfo.param.Name);
                         });

}  // namespace HostFilterOutsideTestFile

#endif
