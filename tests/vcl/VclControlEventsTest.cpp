// The control's published events: each child event reaches the host with the control as Sender,
// and the CSV export keeps the modified flag.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <unistd.h>

#include "ControlFixture.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.IO.Csv.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace VclControlEventsTestFile {

namespace P = Quadrivon::Platform;
using Quadrivon::TCellValue;
using Quadrivon::Vcl::TQuadrivon;

// The base class depends on the template parameter, so the tests must reach its members through
// "this->". A further control type added to Controls would run through the same tests.
template <class TControl>
class VclControlEvents : public QdvTest::ControlFixture<TControl> {};

using Controls = ::testing::Types<TQuadrivon>;
TYPED_TEST_SUITE(VclControlEvents, Controls);

}  // namespace VclControlEventsTestFile

namespace VclControlEventsTestFile {

using namespace VclControlEventsTestFile;

TYPED_TEST(VclControlEvents, EveryChildEventReachesTheHostWithTheControlAsSender) {
  TypeParam& c = *this->Control;
  // The text must be wider than the column; otherwise the fit at the end of the test would have no
  // new width to report.
  c.ActiveSheet()->SetCellText({1, 1}, u"a rather long text that a column fit widens the column for");
  std::multiset<std::string> seen;
  std::vector<std::string> wrongSender;
  // Each handler reports here under its own name. Names are counted in "seen", and a sender other
  // than the control is noted by event name, so a failure can say which event was wrong.
  const auto mark = [&](const char* AName, ::Vcl::TComponent* ASender) {
    seen.insert(AName);
    if (ASender != &c) wrongSender.push_back(AName);
  };
  c.OnSelectionChanged = [&](::Vcl::TComponent* S) { mark("SelectionChanged", S); };
  c.OnViewportChanged = [&](::Vcl::TComponent* S) { mark("ViewportChanged", S); };
  c.OnLayoutChanged = [&](::Vcl::TComponent* S) { mark("LayoutChanged", S); };
  c.OnEditTextChanged = [&](::Vcl::TComponent* S) { mark("EditTextChanged", S); };
  c.OnEditStart = [&](::Vcl::TComponent* S) { mark("EditStart", S); };
  c.OnEditCancel = [&](::Vcl::TComponent* S) { mark("EditCancel", S); };
  c.OnBeforeEdit = [&](::Vcl::TComponent* S, int32_t ACol, int32_t ARow, bool& AAllowed) {
    mark("BeforeEdit", S);
    // The handler answers through the reference: true lets the edit start, false refuses it. Other
    // cells stay editable, which the edit in B2 relies on.
    AAllowed = !(ACol == 3 && ARow == 3);  // C3 is not to be edited
  };
  c.OnActiveCellChanging = [&](::Vcl::TComponent* S, int32_t ACol, int32_t, bool& AAllow) {
    mark("ActiveCellChanging", S);
    // False keeps the cursor where it is. The fifth column is the sole one refused, so the click
    // on B2 and the moves to D2 and C3 still go through.
    AAllow = ACol != 5;  // column E is out of bounds for the cursor
  };
  c.OnCellClick = [&](::Vcl::TComponent* S, int32_t, int32_t, int32_t, ::Vcl::TMouseButton, ::Vcl::TShiftState) {
    mark("CellClick", S);
  };
  c.OnBeforeColResize = [&](::Vcl::TComponent* S, int32_t, int32_t, double, bool&) { mark("BeforeColResize", S); };
  c.OnColResized = [&](::Vcl::TComponent* S, int32_t, int32_t, double, double) { mark("ColResized", S); };
  c.OnCustomDrawCell = [&](::Vcl::TComponent* S, Quadrivon::IGridCanvas*, int32_t, int32_t,
                           const Quadrivon::TGridRect&) { mark("CustomDrawCell", S); };
  c.OnGetHeaderText = [&](::Vcl::TComponent* S, bool AIsColumn, int32_t AIndex, std::u16string& AText) {
    mark("GetHeaderText", S);
    // Replaces the caption of the first column; the other headers keep the text they were given.
    if (AIsColumn && AIndex == 1) AText = u"Name";
  };

  // Custom drawing and header texts are asked for during painting, so a repaint is forced and the
  // queue run until it is done.
  c.GridView()->Invalidate();
  this->Backend->ProcessAll();
  // A click on B2.
  const Quadrivon::TGridRect cell = c.Controller()->GetCellRect(2, 2);
  const ::Vcl::TRect grid = c.GridView()->GridClientRect();
  // The cell rectangle is relative to the grid area. Its centre is moved by the grid's own offset
  // and then turned into window coordinates, which the simulated mouse needs.
  const ::Vcl::TPoint at =
      c.GridView()->ClientToWindow({static_cast<int32_t>((cell.Left + cell.Right) / 2) + grid.Left,
                                    static_cast<int32_t>((cell.Top + cell.Bottom) / 2) + grid.Top});
  this->Window()->MouseDown(P::umbLeft, at.X, at.Y);
  this->Window()->MouseUp(P::umbLeft, at.X, at.Y);
  this->Backend->ProcessAll();
  EXPECT_EQ(c.ActiveCol(), 2);
  // Typing starts an edit, Escape ends it.
  this->Window()->TypeText(u"xy");
  // This one edit in B2 gives four of the expected events: BeforeEdit, EditStart, EditTextChanged
  // and EditCancel.
  this->Window()->KeyDown(::Vcl::VK_ESCAPE);
  // The cursor is kept out of column E and C3 refuses editing.
  c.SelectCell(4, 2);
  // Right from D2 would enter column E. The handler refuses, so the active column stays 4.
  this->Window()->KeyDown(::Vcl::VK_RIGHT);
  EXPECT_EQ(c.ActiveCol(), 4);
  c.SelectCell(3, 3);
  this->Window()->TypeText(u"y");
  EXPECT_FALSE(c.IsEditing());
  // A delta of -120 is one wheel notch downwards, which scrolls the grid and raises
  // ViewportChanged.
  this->Window()->MouseWheel(-120, at.X, at.Y);
  // Fitting column A to its long text raises BeforeColResize and then ColResized without a mouse
  // drag.
  c.Controller()->AutoFitColumn(1);
  this->Backend->ProcessAll();

  // The message is built only when the check fails, so front() is not called on an empty vector.
  EXPECT_TRUE(wrongSender.empty()) << wrongSender.front();
  // LayoutChanged is not in this list: its sender is checked if it comes, but the test does not
  // demand it.
  for (const char* name :
       {"SelectionChanged", "ViewportChanged", "EditTextChanged", "EditStart", "EditCancel", "BeforeEdit",
        "ActiveCellChanging", "CellClick", "BeforeColResize", "ColResized", "CustomDrawCell", "GetHeaderText"})
    EXPECT_GT(seen.count(name), 0u) << name;
}

TYPED_TEST(VclControlEvents, CsvExportWritesTheSheetOrSelectionAndKeepsTheModifiedFlag) {
  TypeParam& c = *this->Control;
  Quadrivon::TWorksheet* s = c.ActiveSheet();
  s->SetCellText({1, 1}, u"name");
  s->SetCellValue({2, 1}, TCellValue::FromNumber(1.5));
  s->SetCellText({1, 2}, u"comma, inside");
  s->SetCellValue({2, 2}, TCellValue::FromFormula(u"=B1*2"));
  // The export writes results, so the formula needs its value first: 1.5 times 2 gives the 3
  // expected in the file.
  c.Recalculate();
  // The process number in the folder name keeps test processes that run at the same time out of
  // each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("qdv-csv-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Binary mode leaves the byte order mark and the CR LF line ends as they are, so the file can be
  // compared byte for byte.
  const auto read = [](const std::filesystem::path& APath) {
    std::ifstream in(APath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  // Both states are needed: starting clean shows that the export does not set the flag, starting
  // modified that it does not clear it as a save would.
  for (const bool modified : {false, true}) {
    if (modified) c.Workbook()->MarkModified();
    else c.Workbook()->ClearModified();
    c.ExportToCsv((dir / "book.xlsx").u16string());  // the extension becomes .csv
    EXPECT_EQ(c.IsModified(), modified);
  }
  // The defaults give a UTF-8 byte order mark, commas and CR LF. The text with a comma inside is
  // put in quotes so that it stays one field.
  EXPECT_EQ(read(dir / "book.csv"), "\xEF\xBB\xBFname,1.5\r\n\"comma, inside\",3\r\n");
  Quadrivon::TCsvExportOptions options;
  options.What = Quadrivon::pwSelection;
  options.Utf8Bom = false;
  options.Delimiter = u';';
  // B1:B2 is one column wide, so no semicolon appears in the file. The name "part" has no
  // extension and gets .csv added.
  c.SelectRange(Quadrivon::TCellRange::Create(2, 1, 2, 2));
  c.ExportToCsv((dir / "part").u16string(), options);
  EXPECT_EQ(read(dir / "part.csv"), "1.5\r\n3\r\n");
  std::filesystem::remove_all(dir);
}

}  // namespace VclControlEventsTestFile
