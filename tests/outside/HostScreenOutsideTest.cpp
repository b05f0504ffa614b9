// Both example hosts in real GTK windows under a private Xvfb display, one session each, driven
// through xdotool and captured from the X server (xwd) as a user would see them, over a workbook
// openpyxl wrote (scripts/host_screen_fixture.py):
// - the chart sheet it opens on shows its chart (coloured bars where a grid would be white and
//   grey), and what is typed there goes nowhere;
// - on "Data" the numbers of a legacy array formula's block stand right-aligned in every cell of
//   the block, and single and double underlines are drawn (one or two long horizontal strokes
//   under the text, none under the same text without);
// - text typed in a cell and left open by a click on another sheet's tab is committed, so Ctrl+S
//   saves it;
// - Enter confirms the Rename box, and answers No to "Delete the sheet?" (its default);
// - SIGTERM ends the host while that question is open.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "OutsideTools.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "VclDisplay.hpp"
#include "XwdImage.hpp"

#if defined(QDV_VCLHOST) && defined(QDV_FMXHOST) && defined(QDV_DEMO)

namespace HostScreenOutsideTestFile {

using namespace OutsideTest;
using namespace Quadrivon;

struct THostCase {
  const char* Program;
  const char* Name;
  int32_t GridTop;  // the top of row 1 (the formula bars differ by a few pixels)
  int32_t DataTabX, OtherTabX, TabY;
  int32_t RenameY;  // Format > Rename Sheet...
};

const THostCase Hosts[] = {{QDV_VCLHOST, "vclhost", 73, 146, 208, 584, 466},
                           {QDV_FMXHOST, "fmxhost", 69, 135, 190, 589, 493}};

// Both hosts at 900 x 600: a 24-unit menu bar (Delete at 168, Format at 227, the third item 78
// down); on "Data" column B spans 88..303 and D 367..582, rows 1..3, 5, 7 and 9 are 53 pixels
// high and the others 20.
constexpr int32_t DeleteX = 168, FormatX = 227, TitleY = 12, ThirdItemY = 78;
constexpr int32_t TallRow = 53, Row = 20;

class HostScreen : public ::testing::TestWithParam<THostCase> {};

bool Capture(const std::string& AId, const std::string& AFile, TXwdImage& AImage) {
  std::string why;
  return RunQuiet({"xwd", "-silent", "-id", AId, "-out", AFile}) == 0 && ReadXwd(AFile, AImage, why);
}

bool Dark(uint32_t APixel) {
  return ((APixel >> 16) & 0xFF) < 110 && ((APixel >> 8) & 0xFF) < 110 && (APixel & 0xFF) < 110;
}

// A blue or any other clearly coloured pixel: one channel well apart from another.
bool Coloured(uint32_t APixel) {
  const int r = (APixel >> 16) & 0xFF, g = (APixel >> 8) & 0xFF, b = APixel & 0xFF;
  return std::max({r, g, b}) - std::min({r, g, b}) > 60;
}

// The dark pixels' horizontal extent inside the rectangle; {-1, -1} when there are none.
std::pair<int32_t, int32_t> DarkSpan(const TXwdImage& AImage, int32_t ALeft, int32_t ATop, int32_t ARight,
                                     int32_t ABottom) {
  std::pair<int32_t, int32_t> span{-1, -1};
  for (int32_t y = ATop; y < ABottom; ++y)
    for (int32_t x = ALeft; x < ARight; ++x)
      if (Dark(AImage.At(x, y))) {
        if (span.first < 0 || x < span.first) span.first = x;
        span.second = std::max(span.second, x);
      }
  return span;
}

// The groups of neighbouring scanlines of the rectangle that hold a dark run at least ALength
// long: the strokes of an underline (a letter's stems are far narrower).
int32_t LongStrokes(const TXwdImage& AImage, int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom,
                    int32_t ALength) {
  int32_t groups = 0;
  bool previous = false;
  for (int32_t y = ATop; y < ABottom; ++y) {
    int32_t run = 0, longest = 0;
    for (int32_t x = ALeft; x < ARight; ++x) longest = std::max(longest, run = Dark(AImage.At(x, y)) ? run + 1 : 0);
    const bool stroke = longest >= ALength;
    if (stroke && !previous) ++groups;
    previous = stroke;
  }
  return groups;
}

// The host's exit status within ATimeoutMs; -1 while it still runs.
int ExitWithin(pid_t APid, int ATimeoutMs) {
  for (int waited = 0; waited < ATimeoutMs; waited += 50) {
    int status = 0;
    if (waitpid(APid, &status, WNOHANG) == APid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    Pause(50);
  }
  return -1;
}

TEST_P(HostScreen, ChartSheetsAlignmentUnderlinesTabClicksAndQuestionsAsAUserSeesThem) {
  const THostCase& host = GetParam();
  if (!HaveProgram("/usr/bin/xdotool") || !HaveProgram("/usr/bin/xwd") || !HaveOpenpyxl())
    GTEST_SKIP() << "xdotool, xwd (x11-apps) or openpyxl is not installed";
  TXvfb server;
  if (!server.Start()) GTEST_SKIP() << server.Error();
  TTempFolder temp;
  const std::string folder = temp.Path().string();
  const std::string fixture = folder + "/screen.xlsx", saved = folder + "/exit.xlsx";
  ASSERT_TRUE(RunScript(temp, "host_screen_fixture.py", {fixture}));
  const pid_t pid = SpawnProgram({host.Program, fixture, "--size", "900x600", "--save-on-exit", saved});
  ASSERT_GT(pid, 0);
  const TProgramGuard end(pid);
  const std::string id = FindWindowId("screen.xlsx", folder + "/id.txt");
  ASSERT_FALSE(id.empty());
  Xdo({"windowfocus", "--sync", id});
  Pause(800);

  // The chart sheet: bars of the series' colour fill much of the view, and typing goes nowhere.
  TXwdImage shot;
  ASSERT_TRUE(Capture(id, folder + "/chart.xwd", shot));
  int64_t coloured = 0;
  for (int32_t y = host.GridTop; y < 560; ++y)
    for (int32_t x = 20; x < 860; ++x) coloured += Coloured(shot.At(x, y));
  EXPECT_GT(coloured, 20000) << host.Name << ": the chart sheet shows no chart";
  ASSERT_EQ(Xdo({"type", "--delay", "40", "zz"}), 0);
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  Pause(300);

  // "Data": the array's numbers stand at the right of column B in each of its rows, as the plain
  // numbers of column A do; the underlined texts carry one and two strokes, the plain one none.
  ClickAt(id, host.DataTabX, host.TabY);
  ASSERT_TRUE(Capture(id, folder + "/data.xwd", shot));
  for (int32_t row = 0; row < 3; ++row) {
    const int32_t top = host.GridTop + row * TallRow + 4, bottom = host.GridTop + (row + 1) * TallRow - 2;
    const auto span = DarkSpan(shot, 92, top, 300, bottom);
    EXPECT_GT(span.first, 230) << host.Name << ": the number of B" << row + 1 << " is not right-aligned";
  }
  const int32_t fifth = host.GridTop + 3 * TallRow + Row;  // the top of row 5
  const int32_t strokeLength = 40;
  EXPECT_EQ(LongStrokes(shot, 368, fifth + 2, 580, fifth + TallRow - 1, strokeLength), 1) << host.Name;
  const int32_t seventh = fifth + TallRow + Row;
  EXPECT_EQ(LongStrokes(shot, 368, seventh + 2, 580, seventh + TallRow - 1, strokeLength), 2) << host.Name;
  const int32_t ninth = seventh + TallRow + Row;
  EXPECT_EQ(LongStrokes(shot, 368, ninth + 2, 580, ninth + TallRow - 1, strokeLength), 0) << host.Name;

  // Text typed into C4 and left open by a click on another tab is committed: Ctrl+S saves it.
  ClickAt(id, 330, host.GridTop + 3 * TallRow + Row / 2);
  ASSERT_EQ(Xdo({"type", "--delay", "40", "kept"}), 0);
  Pause(200);
  ClickAt(id, host.OtherTabX, host.TabY);
  ClickAt(id, 300, 300);
  ASSERT_EQ(Xdo({"key", "ctrl+s"}), 0);
  Pause(800);
  {
    TWorkbook book;
    TXlsxReader::LoadFromFile(book, fixture);
    const TWorksheet* data = book.FindSheet(u"Data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetCell(TCellAddress::FromA1(u"C4")).Value.ToDisplayString(), u"kept") << host.Name;
  }

  // Enter confirms the Rename box.
  ClickAt(id, FormatX, TitleY);
  ClickAt(id, FormatX + 20, host.RenameY);
  const std::string rename = FindWindowId("^Rename sheet$", folder + "/rename.txt", 5000);
  ASSERT_FALSE(rename.empty()) << host.Name << ": no Rename box";
  Xdo({"windowfocus", "--sync", rename});
  Pause(300);
  ASSERT_EQ(Xdo({"key", "ctrl+a"}), 0);
  ASSERT_EQ(Xdo({"type", "--delay", "40", "Renamed"}), 0);
  ASSERT_EQ(Xdo({"key", "Return"}), 0);
  Pause(500);
  EXPECT_TRUE(FindWindowId("^Rename sheet$", folder + "/gone.txt", 300).empty()) << "Enter left the box open";

  // Enter answers No to "Delete the sheet?"; asked again, SIGTERM ends the host with it open.
  for (int ask = 0; ask < 2; ++ask) {
    ClickAt(id, DeleteX, TitleY);
    ClickAt(id, DeleteX + 20, ThirdItemY);
    const std::string question = FindWindowId("^Quadrivon$", folder + "/question.txt", 5000);
    ASSERT_FALSE(question.empty()) << host.Name << ": Delete > Sheet did not ask";
    Xdo({"windowfocus", "--sync", question});
    Pause(300);
    if (ask == 0) {
      ASSERT_EQ(Xdo({"key", "Return"}), 0);
    }
    Pause(400);
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(ExitWithin(pid, 15000), 0) << host.Name << ": SIGTERM did not end the host while a question was open";

  TWorkbook back;
  TXlsxReader::LoadFromFile(back, saved);
  ASSERT_EQ(back.SheetCount(), 3) << "Enter deleted the sheet";
  EXPECT_NE(back.FindSheet(u"Renamed"), nullptr);
  const TWorksheet* chart = back.FindSheet(u"Chart1");
  ASSERT_NE(chart, nullptr);
  EXPECT_TRUE(chart->IsChartSheet());
  for (const auto& sheet : back.Sheets())
    for (int32_t row = 1; row <= 20; ++row)
      for (int32_t col = 1; col <= 10; ++col)
        EXPECT_NE(sheet->GetCell(TCellAddress::Create(col, row)).Value.ToDisplayString(), u"zz")
            << "what was typed on the chart sheet landed in " << Utf16ToUtf8(sheet->Name());
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostScreen, ::testing::ValuesIn(Hosts),
                         [](const ::testing::TestParamInfo<THostCase>& AInfo) {
                           return std::string(AInfo.param.Name);
                         });

}  // namespace HostScreenOutsideTestFile

#endif
