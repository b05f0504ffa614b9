// Print areas of several ranges, the scroll position and folded outline groups through ODS (and
// the print area through XLSX).

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Quadrivon.IO.Ods.Package.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "OdsTestPackage.hpp"

using namespace Quadrivon;
using OdsTest::ThroughOds;
using OdsTest::ThroughXlsx;

namespace {

// Builds the ranges in the order written, and that order counts: the tests compare whole vectors,
// so the same ranges in another order are unequal. A single cell such as D4 is accepted as well as
// a pair of corners.
std::vector<TCellRange> Ranges(std::initializer_list<const char16_t*> AList) {
  std::vector<TCellRange> out;
  for (const char16_t* a : AList) out.push_back(TCellRange::FromA1(a));
  return out;
}

TEST(OdsViewParts, PrintAreaOfSeveralRangesScrollAndFoldedGroupsRoundTrip) {
  TWorkbook book;
  TWorksheet& s = *book.GetSheet(0);
  s.SetName(u"My Sheet");
  for (int32_t r = 1; r <= 40; ++r) s.SetCellValue(TCellAddress::Create(1, r), TCellValue::FromNumber(r));
  // The lower range comes first on purpose: code that sorted the parts while saving or loading
  // would fail the comparison after the round trip.
  s.PageSetup().SetPrintAreaParts(Ranges({u"D5:E6", u"A1:B3"}));
  // The active cell is column 3, row 25 and the top left cell column 2, row 20. The four numbers
  // differ, so a column taken for a row shows up in the checks below.
  s.SavedView().AssignFrom({TCellRange::FromA1(u"C25")}, 3, 25, 2, 20, true);
  TRowColSizing& z = s.Sizing();
  for (int32_t r = 3; r <= 6; ++r) {
    z.SetRowOutlineLevel(r, 1);
    z.SetRowHidden(r, true);
  }
  // A folded group is marked on the row after its last one: rows 3 to 6 are hidden, row 7 carries
  // the mark. Columns C and D below follow the same rule with the mark on E.
  z.SetRowCollapsed(7, true);
  for (int32_t r = 10; r <= 12; ++r) z.SetRowOutlineLevel(r, 1);  // an open group
  for (int32_t c = 3; c <= 4; ++c) {
    z.SetColOutlineLevel(c, 1);
    z.SetColHidden(c, true);
  }
  z.SetColCollapsed(5, true);

  TWorkbook back;
  ThroughOds(book, back);
  const TWorksheet& b = *back.GetSheet(0);
  EXPECT_EQ(b.PageSetup().PrintAreaParts(), Ranges({u"D5:E6", u"A1:B3"}));
  EXPECT_EQ(b.PageSetup().PrintArea(), TCellRange::FromA1(u"A1:E6"));  // the bounding range
  EXPECT_EQ(b.SavedView().TopLeftCol(), 2);
  EXPECT_EQ(b.SavedView().TopLeftRow(), 20);
  EXPECT_EQ(b.SavedView().ActiveRow(), 25);
  for (int32_t r = 3; r <= 6; ++r) EXPECT_TRUE(b.Sizing().IsRowHidden(r)) << r;
  EXPECT_TRUE(b.Sizing().IsRowCollapsed(7));
  // Row 13 follows the open group of rows 10 to 12, so a reader that marked the row after any
  // group, folded or not, fails here.
  EXPECT_FALSE(b.Sizing().IsRowCollapsed(13));
  EXPECT_EQ(b.Sizing().GetRowOutlineLevel(11), 1);
  EXPECT_TRUE(b.Sizing().IsColCollapsed(5));
  EXPECT_EQ(b.Sizing().GetColOutlineLevel(4), 1);

  // The same parts through XLSX, and after an edit of the structure.
  TWorkbook viaXlsx;
  // Starts from the workbook read back from ODS, so the XLSX writer gets the parts as the ODS
  // reader stored them.
  ThroughXlsx(back, viaXlsx);
  EXPECT_EQ(viaXlsx.GetSheet(0)->PageSetup().PrintAreaParts(), Ranges({u"D5:E6", u"A1:B3"}));
  TPageSetup& page = viaXlsx.GetSheet(0)->PageSetup();
  // D5:E6 lies wholly below the insertion and moves to D7:E8, while A1:B3 spans row 2 and grows to
  // A1:B5.
  page.ShiftRows(2, 2);  // two rows inserted above row 2
  EXPECT_EQ(page.PrintAreaParts(), Ranges({u"D7:E8", u"A1:B5"}));
  EXPECT_EQ(page.PrintArea(), TCellRange::FromA1(u"A1:E8"));
  // D7:E8 vanishes with its rows and A1:B5 ends above them. A lone survivor is held as the plain
  // area, with the list of parts empty.
  page.ShiftRows(7, -2);  // rows 7 and 8 deleted: one range left, a plain area
  EXPECT_TRUE(page.PrintAreaParts().empty());
  EXPECT_EQ(page.PrintArea(), TCellRange::FromA1(u"A1:B5"));
  page.SetPrintAreaParts(Ranges({u"A1:B2", u"C3:D4"}));
  page.SetPrintArea(TCellRange::FromA1(u"B2"));  // a single range replaces the parts
  EXPECT_TRUE(page.PrintAreaParts().empty());
}

// What LibreOffice writes: the scroll position of the pane shown, folded groups, a list of print
// ranges (damaged entries skipped).
TEST(OdsViewParts, ReadsWhatOtherProgramsWrite) {
  // Columns A and B form a folded group before column C. Row 1 is plain, rows 2 and 3 sit in two
  // nested groups of which only the outer is folded, and row 4 follows both.
  const std::string content =
      "<office:document-content xmlns:office=\"o\" xmlns:table=\"t\"><office:body><office:spreadsheet>"
      "<table:table table:name=\"S\" table:print-ranges=\"S.A1:S.B2 S.nonsense 'S'.D4\">"
      "<table:table-column-group table:display=\"false\"><table:table-column table:number-columns-repeated=\"2\"/>"
      "</table:table-column-group><table:table-column/>"
      "<table:table-row/><table:table-row-group table:display=\"false\"><table:table-row-group>"
      "<table:table-row table:number-rows-repeated=\"2\" table:visibility=\"collapse\"/></table:table-row-group>"
      "</table:table-row-group><table:table-row/></table:table></office:spreadsheet></office:body></"
      "office:document-content>";
  const std::string settings =
      "<office:document-settings xmlns:office=\"o\" xmlns:config=\"c\"><office:settings>"
      "<config:config-item-set config:name=\"ooo:view-settings\"><config:config-item-map-indexed config:name=\"Views\">"
      "<config:config-item-map-entry><config:config-item-map-named config:name=\"Tables\">"
      "<config:config-item-map-entry config:name=\"S\">"
      "<config:config-item config:name=\"PositionLeft\" config:type=\"int\">4</config:config-item>"
      "<config:config-item config:name=\"PositionBottom\" config:type=\"int\">99999999</config:config-item>"
      "</config:config-item-map-entry></config:config-item-map-named></config:config-item-map-entry>"
      "</config:config-item-map-indexed></config:config-item-set></office:settings></office:document-settings>";
  std::ostringstream out(std::ios::binary);
  {
    // PackageOf writes no settings part, so the package is built here. The mimetype entry goes
    // first and uncompressed, as the ODF package format asks, and the writer is closed before the
    // bytes are taken.
    TOdsZipWriter zip(out);
    zip.AddStored("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
    zip.AddDeflated("content.xml", content);
    zip.AddDeflated("settings.xml", settings);
    zip.Close();
  }
  TWorkbook book;
  std::istringstream in(out.str(), std::ios::binary);
  TOdsReader::LoadFromStream(book, in);
  const TWorksheet& s = *book.GetSheet(0);
  EXPECT_EQ(s.PageSetup().PrintAreaParts(), Ranges({u"A1:B2", u"D4"}));
  EXPECT_TRUE(s.Sizing().IsColCollapsed(3));
  // Row 3 is the second of the repeated rows, so the repeat has to carry both group levels with
  // it.
  EXPECT_EQ(s.Sizing().GetRowOutlineLevel(3), 2);
  EXPECT_TRUE(s.Sizing().IsRowHidden(2));
  EXPECT_TRUE(s.Sizing().IsRowCollapsed(4));  // after the outer group, the folded one
  // Positions in the settings count from zero: PositionLeft 4 is column 5. PositionBottom supplies
  // the row, here far past the sheet's end.
  EXPECT_EQ(s.SavedView().TopLeftCol(), 5);
  EXPECT_EQ(s.SavedView().TopLeftRow(), MaxRows);  // clamped
}

}  // namespace
