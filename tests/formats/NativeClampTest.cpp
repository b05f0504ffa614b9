// Values of a native document outside the model's ranges are clamped or dropped on reading, so
// that no writer ever emits them (other programs refuse a style index past the table, a column
// past XFD or a negative width).

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

void LoadText(TWorkbook& ABook, const std::string& AText) {
  std::istringstream in(AText);
  TQdvIO::LoadFromStream(ABook, in);
}

std::string SheetXml(TWorkbook& ABook) {
  std::ostringstream out;
  TXlsxWriter::SaveToStream(ABook, out);
  // Kept in a variable because begin and end must come from the same string; calling str twice
  // would give two.
  const std::string package = out.str();
  TXlsxArchive archive(std::vector<uint8_t>(package.begin(), package.end()));
  const std::vector<uint8_t> bytes = archive.ReadPart("xl/worksheets/sheet1.xml");
  return std::string(bytes.begin(), bytes.end());
}

TEST(NativeClamp, OutOfRangeValuesAreClampedOrDropped) {
  // Probe turns the loaded values into one text, so that differently typed values share a single
  // comparison with Expected. An empty NotInXml skips the XLSX check.
  struct TCase {
    const char* Name;
    std::string Sheet;  // members of the one sheet
    std::function<std::string(const TWorksheet&)> Probe;
    std::string Expected;
    std::string NotInXml;  // what the XLSX writer must not emit
  };
  const auto cell = [](const TWorksheet& S, const char16_t* A) { return S.GetCell(TCellAddress::FromA1(A)); };
  // The default stream format drops trailing zeros, so 7.0 becomes 7 and 409.5 stays 409.5.
  const auto num = [](double v) {
    std::ostringstream s;
    s << v;
    return s.str();
  };
  // A bad style index falls back to 0. Cells and merges outside the sheet are dropped whole: the
  // merge ending in column 99999 isn't cut back to the last column, which would put XFD into the
  // XML.
  const TCase cases[] = {
      {"style index past the table", R"("cells":{"A1":{"value":{"kind":2,"number":1},"styleIndex":999999}})",
       [&](const TWorksheet& S) { return std::to_string(cell(S, u"A1").StyleIndex); }, "0", "s=\"999999\""},
      {"negative style index", R"("cells":{"A1":{"value":{"kind":2,"number":1},"styleIndex":-4}})",
       [&](const TWorksheet& S) { return std::to_string(cell(S, u"A1").StyleIndex); }, "0", "s=\"-4\""},
      {"style index inside the table stays", R"("cells":{"A1":{"value":{"kind":2,"number":1},"styleIndex":1}})",
       [&](const TWorksheet& S) { return std::to_string(cell(S, u"A1").StyleIndex); }, "1", ""},
      {"column keys past the sheet",
       R"("sizing":{"colWidths":{"99999999":5,"16385":6,"16384":7,"0":8},"hiddenCols":{"20000":true}})",
       [&](const TWorksheet& S) {
         // Columns run from 1 to 16384, so of the keys 99999999, 16385, 16384 and 0 a single one
         // stays. The expected "1 70" reads as one width, the width 7 of column 16384, and no
         // hidden column.
         return std::to_string(S.Sizing().ColWidths().size()) + " " + num(S.Sizing().GetColWidthChars(16384)) +
                std::to_string(S.Sizing().HiddenCols().size());
       },
       "1 70", "min=\"99999999\""},
      {"row keys past the sheet", R"("sizing":{"rowHeights":{"1048577":20,"5":30},"hiddenRows":{"99999999":true}})",
       [&](const TWorksheet& S) {
         // Row 1048576 is the last, so key 1048577 is dropped and row 5 stays; "10" is one height
         // and no hidden row.
         return std::to_string(S.Sizing().RowHeights().size()) + std::to_string(S.Sizing().HiddenRows().size());
       },
       "10", "r=\"1048577\""},
      {"negative and huge widths", R"("sizing":{"colWidths":{"2":-7,"3":1e300,"4":"abc"}})",
       [&](const TWorksheet& S) {
         // Widths are held to 0 through 255: -7 becomes 0 and 1e300 becomes 255. The text given
         // for column 4 must not stop the load.
         return num(S.Sizing().GetColWidthChars(2)) + " " + num(S.Sizing().GetColWidthChars(3));
       },
       "0 255", "width=\"-7\""},
      {"negative and huge heights", R"("sizing":{"rowHeights":{"2":-1,"3":1e9}})",
       [&](const TWorksheet& S) { return num(S.Sizing().GetRowHeightPt(2)) + " " + num(S.Sizing().GetRowHeightPt(3)); },
       "0 409.5", "ht=\"-1\""},
      {"bad default sizes keep the built-in ones", R"("sizing":{"defaultColWidth":-7,"defaultRowHeight":0})",
       [&](const TWorksheet& S) {
         // Unlike a single column's width, a bad default is ignored and not clamped, so -7 and 0
         // leave 8.43 and 15 in place.
         return num(S.Sizing().DefaultColWidth()) + " " + num(S.Sizing().DefaultRowHeight());
       },
       "8.43 15", "defaultColWidth=\"-7\""},
      {"outline levels", R"("sizing":{"rowOutlineLevels":{"2":99,"3":-5}})",
       [&](const TWorksheet& S) {
         // Levels are held to 0 through 7, so 99 becomes 7 and -5 becomes 0.
         return std::to_string(S.Sizing().GetRowOutlineLevel(2)) + std::to_string(S.Sizing().GetRowOutlineLevel(3));
       },
       "70", "outlineLevel=\"99\""},
      {"view values", R"("zoom":5000,"frozenRows":-3,"frozenCols":99999)",
       [&](const TWorksheet& S) {
         // The zoom stops at 400, and the frozen columns at 16383, one fewer than the sheet has,
         // so one column stays unfrozen.
         return std::to_string(S.Zoom()) + " " + std::to_string(S.FrozenRows()) + " " + std::to_string(S.FrozenCols());
       },
       "400 0 16383", "zoomScale=\"5000\""},
      {"merges outside the sheet", R"("merges":[{"sc":1,"sr":1,"ec":99999,"er":2},{"sc":1,"sr":3,"ec":2,"er":3}])",
       [&](const TWorksheet& S) { return std::to_string(S.Merges().Count()); }, "1", "XFD"},
      {"cell keys past the sheet",
       R"("cells":{"A1048577":{"value":{"kind":2,"number":1}},"XFE1":{"value":{"kind":2,"number":1}}})",
       [&](const TWorksheet& S) { return std::to_string(S.CellCount()); }, "0", "XFE1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook book;
    // The style table gets two entries, so 0 and 1 are the valid indexes in the cases above.
    LoadText(book, R"({"styles":{"cellXfs":[{},{}]},"sheets":[{)" + c.Sheet + "}]}");
    EXPECT_EQ(c.Probe(*book.GetSheet(0)), c.Expected);
    if (!c.NotInXml.empty()) {
      EXPECT_EQ(SheetXml(book).find(c.NotInXml), std::string::npos);
    }
  }
}

}  // namespace
