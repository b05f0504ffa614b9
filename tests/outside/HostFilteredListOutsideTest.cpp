// Both example hosts in real GTK windows under a private Xvfb display, driven through xdotool as a
// new user would, over a list of fruit filtered to Apple (tests/support/FruitListBook.hpp: rows 3,
// 5 and 9 show; rows 4 and 6 to 8, Cherry 30, Banana 50, Pear 60, Cherry 70, and row 10 are
// hidden by the filter). Each command acts on the rows shown, is saved with Ctrl+S and read back
// with the same rows and total, and one Ctrl+Z takes it back:
// - Delete over B3:B9 leaves the hidden 30, 50, 60, 70;
// - Delete > Rows over A3:A9 deletes the three Apple rows only;
// - a copy of A3:B9 pasted at F3 gives the three rows F3:G5;
// - B3 = 7 dragged by its fill handle to B9 writes the three rows shown only;
// - Sort Z to A in the Qty drop-down under the filter shows Apple 80, 40, 20 and the total 140.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FruitListBook.hpp"
#include "OutsideTools.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "VclDisplay.hpp"

#if defined(QDV_VCLHOST) && defined(QDV_FMXHOST)

namespace HostFilteredListOutsideTestFile {

using namespace OutsideTest;
using namespace Quadrivon;

struct TListHost {
  const char* Program;
  const char* Name;
  int32_t GridTop;  // the top of row 1 at 900 x 600
};

const TListHost ListHosts[] = {{QDV_VCLHOST, "vclhost", 73}, {QDV_FMXHOST, "fmxhost", 69}};

// At 900 x 600 both hosts show a 24-unit menu bar (File, Edit, Insert, Delete, Format, View), the
// row headers 24 pixels wide, then columns of 64 pixels and rows of 20.
constexpr int32_t DeleteX = 168, TitleY = 12, FirstItemY = 36;
constexpr int32_t GridLeft = 24, ColWidth = 64, RowHeight = 20;

// The saved list as "row:fruit qty" for rows 3 to 10 (hidden rows marked "-"), then F3:G5 and
// the total B1 as the file holds it.
std::string SavedList(const std::string& AFile) {
  TWorkbook book;
  TXlsxReader::LoadFromFile(book, AFile);
  const TWorksheet& s = *book.GetSheet(0);
  const auto at = [&s](const std::u16string& AA1) {
    return Utf16ToUtf8(s.GetEffectiveValue(TCellAddress::FromA1(AA1)).ToDisplayString());
  };
  std::string text;
  for (int32_t row = 3; row <= 10; ++row) {
    const std::u16string n = IntToText(row);
    text += std::to_string(row) + (s.Sizing().IsRowHidden(row) ? "-" : ":") + at(u"A" + n) + " " + at(u"B" + n) + ", ";
  }
  return text + "F:" + at(u"F3") + " " + at(u"G3") + " " + at(u"F4") + " " + at(u"G4") + " " + at(u"F5") + " " +
         at(u"G5") + " = " + at(u"B1");
}

constexpr const char* Opened =
    "3:Apple 20, 4-Cherry 30, 5:Apple 40, 6-Banana 50, 7-Pear 60, 8-Cherry 70, 9:Apple 80, 10-Banana 90, F:      = "
    "140";

class HostFilteredList : public ::testing::TestWithParam<TListHost> {
 protected:
  void SetUp() override {
    if (!HaveProgram("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
    if (!Server.Start()) GTEST_SKIP() << Server.Error();
    Fixture = (Folder.Path() / "fruit.xlsx").string();
    TWorkbook book;
    QdvTest::FillAppleList(book, *book.GetSheet(0));
    TFormulaEvaluator(&book).RecalculateAll();
    TXlsxWriter::SaveToFile(book, Fixture);
  }
  // The host on the list, its window focused, A1 active.
  bool Start() {
    Pid = SpawnProgram({GetParam().Program, Fixture, "--size", "900x600"});
    if (Pid <= 0) return false;
    Id = FindWindowId("fruit", (Folder.Path() / "id.txt").string());
    if (Id.empty()) return false;
    Xdo({"windowfocus", "--sync", Id});
    Pause(800);
    return true;
  }
  // Keys, with a moment between them for the window to answer.
  static void Keys(const std::vector<std::string>& AKeys) {
    std::vector<std::string> args{"key", "--delay", "80"};
    args.insert(args.end(), AKeys.begin(), AKeys.end());
    ASSERT_EQ(Xdo(args), 0);
    Pause(300);
  }
  // Ctrl+S, then the saved list.
  std::string Saved() {
    Keys({"ctrl+s"});
    Pause(700);
    return SavedList(Fixture);
  }
  // One Ctrl+Z, then the saved list.
  std::string Undone() {
    Keys({"Escape", "ctrl+z"});
    return Saved();
  }
  // The pixel row of the middle of sheet row ARow, the rows in AHidden left out.
  int32_t RowMiddle(int32_t ARow, const std::vector<int32_t>& AHidden) const {
    int32_t top = GetParam().GridTop;
    for (int32_t row = 1; row < ARow; ++row)
      if (std::find(AHidden.begin(), AHidden.end(), row) == AHidden.end()) top += RowHeight;
    return top + RowHeight / 2;
  }

  TXvfb Server;
  TTempFolder Folder;
  std::string Fixture, Id;
  pid_t Pid = -1;
};

// From A1 to B3:B9 (Down skips the hidden rows), to A3:A9, to A3:B9.
const std::vector<std::string> ToB3B9 = {"ctrl+Home", "Right", "Down", "Down", "shift+Down", "shift+Down"};
const std::vector<std::string> ToA3A9 = {"ctrl+Home", "Down", "Down", "shift+Down", "shift+Down"};
const std::vector<std::string> ToA3B9 = {"ctrl+Home", "Down", "Down", "shift+Right", "shift+Down", "shift+Down"};
const std::vector<int32_t> AppleHidden = {4, 6, 7, 8, 10};

TEST_P(HostFilteredList, CommandsOverTheFilteredListActOnTheRowsShownAndCtrlZTakesEachBack) {
  const TListHost& host = GetParam();
  ASSERT_TRUE(Start()) << host.Name << ": the window did not show";
  const TProgramGuard end(Pid);

  Keys(ToB3B9);
  Keys({"Delete"});
  EXPECT_EQ(Saved(),
            "3:Apple , 4-Cherry 30, 5:Apple , 6-Banana 50, 7-Pear 60, 8-Cherry 70, 9:Apple , 10-Banana 90, F:      = 0")
      << host.Name << ": Delete";
  EXPECT_EQ(Undone(), Opened) << host.Name << ": Delete undone";

  Keys(ToA3A9);
  ClickAt(Id, DeleteX, TitleY);
  ClickAt(Id, DeleteX + 20, FirstItemY);
  Pause(300);
  EXPECT_EQ(Saved(), "3-Cherry 30, 4-Banana 50, 5-Pear 60, 6-Cherry 70, 7-Banana 90, 8: , 9: , 10: , F:      = 0")
      << host.Name << ": Delete > Rows";
  EXPECT_EQ(Undone(), Opened) << host.Name << ": Delete > Rows undone";

  Keys(ToA3B9);
  Keys({"ctrl+c", "ctrl+Home", "Down", "Down", "Right", "Right", "Right", "Right", "Right", "ctrl+v"});
  EXPECT_EQ(Saved(),
            "3:Apple 20, 4-Cherry 30, 5:Apple 40, 6-Banana 50, 7-Pear 60, 8-Cherry 70, 9:Apple 80, 10-Banana 90, "
            "F:Apple 20 Apple 40 Apple 80 = 140")
      << host.Name << ": copy and paste";
  EXPECT_EQ(Undone(), Opened) << host.Name << ": paste undone";

  // B3 = 7 typed, then its fill handle (the bottom-right corner) dragged to B9.
  Keys({"ctrl+Home", "Right", "Down", "Down"});
  ASSERT_EQ(Xdo({"type", "--delay", "40", "7"}), 0);
  Keys({"Return", "Up"});
  const int32_t handleX = GridLeft + 2 * ColWidth - 1, handleY = RowMiddle(3, AppleHidden) + RowHeight / 2 - 1;
  ASSERT_EQ(Xdo({"mousemove", "--window", Id, std::to_string(handleX), std::to_string(handleY)}), 0);
  Pause(200);
  ASSERT_EQ(Xdo({"mousedown", "1"}), 0);
  for (int32_t row : {5, 9}) {
    ASSERT_EQ(Xdo({"mousemove", "--window", Id, std::to_string(handleX - 20), std::to_string(RowMiddle(row, AppleHidden))}),
              0);
    Pause(200);
  }
  ASSERT_EQ(Xdo({"mouseup", "1"}), 0);
  Pause(300);
  EXPECT_EQ(Saved(),
            "3:Apple 7, 4-Cherry 30, 5:Apple 7, 6-Banana 50, 7-Pear 60, 8-Cherry 70, 9:Apple 7, 10-Banana 90, F:      = 21")
      << host.Name << ": fill handle";
  EXPECT_EQ(Undone(),
            "3:Apple 7, 4-Cherry 30, 5:Apple 40, 6-Banana 50, 7-Pear 60, 8-Cherry 70, 9:Apple 80, 10-Banana 90, F:      = "
            "127")
      << host.Name << ": fill undone";
  EXPECT_EQ(Undone(), Opened) << host.Name << ": typing undone";

  // Sort Z to A from the Qty button (B2): the rows sorted, Apple alone shows.
  ClickAt(Id, GridLeft + 2 * ColWidth - 12, RowMiddle(2, AppleHidden));
  Keys({"Down", "Down", "Return"});
  Pause(300);
  EXPECT_EQ(Saved(),
            "3-Banana 90, 4:Apple 80, 5-Cherry 70, 6-Pear 60, 7-Banana 50, 8:Apple 40, 9-Cherry 30, 10:Apple 20, F:      = "
            "140")
      << host.Name << ": Sort Z to A";
  EXPECT_EQ(Undone(), Opened) << host.Name << ": sort undone";
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostFilteredList, ::testing::ValuesIn(ListHosts),
                         [](const ::testing::TestParamInfo<TListHost>& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace HostFilteredListOutsideTestFile

#endif
