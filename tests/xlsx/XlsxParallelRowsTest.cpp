// A large sheet's rows are parsed in blocks on helper threads; whatever a part holds, the sheet
// must come out exactly as the one-pass reader makes it, and a damaged part must fail alike.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.IO.Xlsx.Worksheet.Internal.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.Workbook.hpp"
#include "WorkbookDump.hpp"

using namespace Quadrivon;
using QdvTest::U8;

namespace {

// The entries count from 0: alpha, a rich "bold plain" of two runs, an empty string and omega.
// Cells refer to them by these indexes, so new entries belong at the end.
const char* const SharedStrings =
    "<sst><si><t>alpha</t></si><si><r><rPr><b/></rPr><t>bold</t></r><r><t> plain</t></r></si><si><t></t></si>"
    "<si><t>omega</t></si></sst>";

// Everything a sheet's cells and rows came out as, one line per cell and per row.
std::string Describe(const TWorksheet& ASheet) {
  // The cells come in the order ForEachCell visits them, so two sheets give the same text only if
  // that order agrees as well as the contents.
  std::string out;
  ASheet.ForEachCell([&](const TCellAddress& AAddress, const TCell& ACell) {
    out += U8(AAddress.ToA1()) + " k" + std::to_string(ACell.Value.Kind) + " s" + std::to_string(ACell.StyleIndex) +
           " [" + U8(ACell.Value.ToDisplayString()) + "] runs" + std::to_string(ACell.RichText.size());
    if (ACell.HasCachedValue) out += " cached[" + U8(ACell.CachedValue.ToDisplayString()) + "]";
    out += '\n';
  });
  const TRowColSizing& sizing = ASheet.Sizing();
  // Row attributes are listed up to row 20000, cells without a limit. The height answered for row
  // 0 stands for a row with none of its own, so untouched rows add nothing.
  for (int32_t r = 1; r <= 20000; ++r)
    if (sizing.IsRowHidden(r) || sizing.GetRowOutlineLevel(r) > 0 || sizing.IsRowCollapsed(r) ||
        sizing.GetRowHeightPt(r) != sizing.GetRowHeightPt(0))
      out += "row " + std::to_string(r) + " h" + std::to_string(sizing.GetRowHeightPt(r)) + " hidden" +
             std::to_string(sizing.IsRowHidden(r)) + " level" + std::to_string(sizing.GetRowOutlineLevel(r)) +
             " collapsed" + std::to_string(sizing.IsRowCollapsed(r)) + "\n";
  return out;
}

// An empty Error means the read went through. Sheet is filled either way, so that partly read
// sheets can be compared too.
struct TOutcome {
  std::string Sheet;
  std::string Error;
};

// The rows read into a fresh sheet, with helpers or without; then the rest of the part must
// scan as before.
TOutcome ReadRows(const std::string& ARows, unsigned AWorkers, const std::string& APrefix = "") {
  // The prefix is given with its colon and must be one letter long, because only its first
  // character goes into the declaration: "x:" gives xmlns:x. An empty prefix declares the default
  // namespace.
  const std::string xml = "<" + APrefix + "worksheet xmlns" + (APrefix.empty() ? "" : ":" + APrefix.substr(0, 1)) +
                          "='http://schemas.openxmlformats.org/spreadsheetml/2006/main'><" + APrefix + "sheetData>" +
                          ARows + "</" + APrefix + "sheetData><" + APrefix + "after/></" + APrefix + "worksheet>";
  TWorkbook book;
  // The rows use s="1" to s="9", so these formats have to exist before any cell is read.
  book.StyleSheet().SetCellXfs(std::vector<TCellFormat>(10, TCellFormat::Default()));  // styles 0 to 9
  TWorksheet& sheet = *book.GetSheet(0);
  TSharedStringTable strings;
  const std::string sst = SharedStrings;
  strings.LoadFromXml(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(sst.data()), sst.size()));
  TOutcome outcome;
  try {
    TXmlScanner scanner(
        XmlMemorySource(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(xml.data()), xml.size())));
    // The first step reaches the worksheet element, the second sheetData, which is where both ways
    // of reading take over.
    scanner.Next();
    scanner.Next();
    TSheetDataReader reader(sheet, strings, book.StyleSheet());
    // Zero workers selects the one-pass reader whose result is the reference; any other count goes
    // to the parallel one.
    if (AWorkers == 0) reader.Read(scanner);
    else reader.ReadInParallel(scanner, AWorkers);
    // The reader must have consumed the end tag of sheetData and nothing beyond it. The empty
    // element "after" then gives a start and an end, followed by the end of the worksheet and of
    // the input.
    EXPECT_EQ(scanner.Next(), xseStartElement);
    EXPECT_EQ(std::string(scanner.LocalName()), "after");
    EXPECT_EQ(scanner.Next(), xseEndElement);
    EXPECT_EQ(scanner.Next(), xseEndElement);
    EXPECT_EQ(scanner.Next(), xseEnd);
  } catch (const std::exception& e) {
    // A damaged part throws out of the reader and skips the checks above; the message is kept for
    // comparison.
    outcome.Error = e.what();
  }
  // Described after a failure too, so that the cells stored before the damage are compared.
  outcome.Sheet = Describe(sheet);
  return outcome;
}

// Plain rows of every value kind, about 190 bytes each; AExtra(r) may add to row r.
std::string PlainRows(int32_t ACount, const std::function<std::string(int32_t)>& AExtra = {},
                      const std::string& APrefix = "", bool ARichText = true) {
  std::string rows;
  for (int32_t r = 1; r <= ACount; ++r) {
    const std::string n = std::to_string(r);
    std::string row = "<" + APrefix + "row r=\"" + n + "\"";
    // The periods 97 and 89 are both prime, so the two attribute sets usually fall on different
    // rows and first meet in row 97 * 89 = 8633.
    if (r % 97 == 0) row += " ht=\"21.5\" customHeight=\"1\"";
    if (r % 89 == 0) row += " hidden=\"1\" outlineLevel=\"2\" collapsed=\"true\"";
    row += ">";
    // An empty value leaves out the v element altogether, which gives a cell of attributes only.
    auto cell = [&](const std::string& ACol, const std::string& AAttrs, const std::string& AValue) {
      row += "<" + APrefix + "c r=\"" + ACol + n + "\"" + AAttrs + ">";
      if (!AValue.empty()) row += "<" + APrefix + "v>" + AValue + "</" + APrefix + "v>";
      row += "</" + APrefix + "c>";
    };
    cell("A", "", std::to_string(r * 0.25));
    // Index 1 is the rich entry. Without rich texts it is swapped for 3, so row 7 (7 % 6 = 1)
    // shows omega instead of "bold plain".
    cell("B", " t=\"s\"", std::to_string(r % 6 == 1 && !ARichText ? 3 : r % 6));  // 4 and 5 are not in the table
    switch (r % 5) {
      // Row 5 gets true and row 10 false, since only the multiples of 5 come here.
      case 0: cell("C", " t=\"b\"", r % 2 ? "1" : "0"); break;
      case 1: cell("C", " t=\"e\"", "#N/A"); break;
      case 2: cell("C", " t=\"str\"", "t&amp;" + n); break;
      // r % 9 + 1 stays within 1 to 9, which keeps the day at two digits after the fixed 0.
      case 3: cell("C", " t=\"d\"", "2024-03-0" + std::to_string(r % 9 + 1)); break;
      default: cell("C", " s=\"3\"", ""); break;
    }
    // The column follows from the cell before it, so this must stay directly behind C. In row 12
    // the value is 12e1, that is 120.
    row += "<" + APrefix + "c t=\"n\"><" + APrefix + "v>" + n + "e1</" + APrefix + "v></" + APrefix + "c>";  // no r: D
    // The extra text goes in before the row's end tag, so it may add cells from E on or even close
    // this row and open another.
    if (AExtra) row += AExtra(r);
    rows += row + "</" + APrefix + "row>";
  }
  return rows;
}

// Formulas in E and F of row R, of every kind a cell may hold; one of a dynamic array in row 8000.
std::string FormulasOfTheirOwn(int32_t R) {
  const std::string n = std::to_string(R);
  // The stored result differs from what the formula would give: in row 100, A is 25 and the
  // formula yields 50, but 100 is stored. A result computed anew would therefore show.
  std::string cells = "<c r=\"E" + n + "\" s=\"" + std::to_string(R % 3) + "\"><f>A" + n + "*2</f><v>" + n + "</v></c>";
  switch (R % 6) {
    case 0:
      cells += "<c r=\"F" + n + "\" t=\"str\"><f t=\"normal\">_xlfn.CONCAT(\"a\",B" + n + ")</f><v>ab</v></c>";
      break;
    case 1: cells += "<c r=\"F" + n + "\" t=\"b\"><f>A" + n + "&gt;1</f><v>1</v></c>"; break;
    case 2: cells += "<c r=\"F" + n + "\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"; break;
    case 3: cells += "<c r=\"F" + n + "\"><f>SUM(A:A)+A1:A3</f></c>"; break;      // needs "@"
    case 4: cells += "<c r=\"F" + n + "\" t=\"s\"><f>A1</f><v>0</v></c>"; break;  // the string wins
    default: cells += "<c r=\"F" + n + "\"><f></f><v>5</v></c>"; break;           // no text: the value
  }
  // 8000 % 6 is 2, so this cell follows an error formula in F8000.
  if (R == 8000) cells += "<c r=\"G8000\" cm=\"1\"><f cm=\"1\">SEQUENCE(2)</f><v>1</v></c>";
  return cells;
}

}  // namespace

// Each case is read once in one pass and then with every helper count on offer; the dumps must be
// equal. A new case needs valid rows, because the reference read may not fail.
TEST(XlsxParallelRows, EveryPartComesOutAsTheOnePassReaderMakesIt) {
  struct TCase {
    const char* Name;
    std::string Rows;
    std::string Prefix = "";
  } cases[] = {
      {"plain rows of every kind", PlainRows(9000), ""},
      {"a namespace prefix", PlainRows(9000, {}, "x:"), "x:"},
      {"formulas after many plain rows",
       PlainRows(9000,
                 [](int32_t R) {
                   // Only this cell carries the shared formula's text and range. The thousand rows
                   // after it name just the index 0, so a block starting later cannot work out
                   // their formulas from its own text.
                   if (R == 5000)
                     return std::string(
                         "<c r=\"E5000\"><f t=\"shared\" ref=\"E5000:E6000\" si=\"0\">A5000*2</f><v>1</v></c>");
                   if (R > 5000 && R <= 6000)
                     return "<c r=\"E" + std::to_string(R) + "\"><f t=\"shared\" si=\"0\"/><v>1</v></c>";
                   // The anchor alone holds the array formula; the hundred rows below it carry
                   // plain values inside its range.
                   if (R == 7000)
                     return std::string(
                         "<c r=\"F7000\"><f t=\"array\" ref=\"F7000:F7100\">A7000:A7100</f><v>3</v></c>");
                   if (R > 7000 && R <= 7100) return "<c r=\"F" + std::to_string(R) + "\"><v>4</v></c>";
                   return std::string();
                 })},
      {"formulas of their own, with and without results, then one of a dynamic array",
       PlainRows(9000, FormulasOfTheirOwn)},
      // The same in blocks without rich texts: stored whole, formulas and all.
      {"formulas of their own in blocks stored whole", PlainRows(9000, FormulasOfTheirOwn, "", false)},
      {"a comment and a CDATA holding a row end",
       PlainRows(9000,
                 [](int32_t R) {
                   // The row tags in here are text. Cutting the part at any "</row>" without
                   // regard to comments or CDATA would split it in the wrong place.
                   if (R == 3000) return std::string("<!-- </row><row r=\"1\"> -->");
                   if (R == 4000) return std::string("<c r=\"G4000\" t=\"str\"><v><![CDATA[a</row>b]]></v></c>");
                   return std::string();
                 })},
      {"unnumbered rows later on",
       [] {
         // Rows without a number continue from the one before, here 4001 to 7000, so their
         // position depends on everything read earlier.
         std::string rows = PlainRows(4000);
         for (int i = 0; i < 3000; ++i)
           rows += "<row><c t=\"s\"><v>3</v></c><c><v>" + std::to_string(i) + "</v></c></row>";
         return rows;
       }()},
      {"an inline string late",
       PlainRows(9000,
                 [](int32_t R) {
                   return R == 8000 ? std::string("<c r=\"H8000\" t=\"inlineStr\"><is><t>inline</t></is></c>")
                                    : std::string();
                 })},
      {"rows of only attributes and empty rows",
       [] {
         // These rows are only about 40 bytes long; 9000 of them would stay below the size
         // demanded further down, hence 30000.
         std::string rows;
         for (int r = 1; r <= 30000; ++r)
           rows += r % 3 ? "<row r=\"" + std::to_string(r) + "\" ht=\"" + std::to_string(10 + r % 7) +
                               "\" customHeight=\"1\"/>"
                         : "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" s=\"1\"/></row>";
         return rows;
       }()},
      // Blocks of bare values are stored whole: styles first met late, rows that go back,
      // a cell twice, cells outside the sheet.
      {"bare values under styles met late", PlainRows(
                                                9000,
                                                [](int32_t R) {
                                                  // Style 2 is the only one in E up to row 5999; from
                                                  // there 9, 8 and 7 take turns, as in rows 6000, 6001
                                                  // and 6002.
                                                  return "<c r=\"E" + std::to_string(R) + "\" s=\"" +
                                                         std::to_string(R < 6000 ? 2 : 9 - R % 3) + "\"><v>1</v></c>";
                                                },
                                                "", false)},
      {"bare values, rows going back",
       PlainRows(
           9000,
           [](int32_t R) {
             // This closes row 6000 early and opens row 20 a second time; the builder's own end
             // tag then closes row 20. F20 comes before A20, and A20 was already filled thousands
             // of rows earlier.
             if (R == 6000) return std::string("</row><row r=\"20\"><c r=\"F20\"><v>7</v></c><c r=\"A20\" s=\"4\"/>");
             // A7000 appears twice in its row, and XFE is column 16385, one past the last.
             if (R == 7000) return std::string("<c r=\"A7000\"><v>8</v></c><c r=\"XFE7000\"><v>1</v></c>");
             return std::string();
           },
           "", false)},
      {"a cell of the sheet's last row and column",
       PlainRows(9000) + "<row r=\"1048576\"><c r=\"XFD1048576\"><v>9</v></c></row>"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Keeps every case above 512 KiB, so that a shortened generator cannot quietly turn it into a
    // small sheet.
    ASSERT_GT(c.Rows.size(), std::size_t(512) << 10);
    const TOutcome serial = ReadRows(c.Rows, 0, c.Prefix);
    ASSERT_EQ(serial.Error, "");
    for (unsigned workers : QdvTest::ParallelHelperCounts()) {
      const TOutcome parallel = ReadRows(c.Rows, workers, c.Prefix);
      EXPECT_EQ(parallel.Error, "");
      EXPECT_EQ(QdvTest::FirstDifference(parallel.Sheet, serial.Sheet), "");
    }
  }
}

// A broken tag far into the part is reported as the one-pass reader reports it, with the same
// byte offset, and the cells before it are stored alike.
TEST(XlsxParallelRows, DamageLateInThePartFailsAlike) {
  // The first case closes a cell while its v is still open. The second reaches the end of
  // sheetData with a row open. The third is well formed but has a single tag of more than 17 MiB,
  // which the one-pass reader has to refuse as well.
  const std::string cases[] = {
      PlainRows(9000, [](int32_t R) { return R == 6000 ? std::string("<c r=\"Q6000\"><v>1</c>") : std::string(); }),
      PlainRows(9000) + "<row r=\"9001\"><c r=\"A9001\"><v>1</v></c>",  // the row is never closed
      PlainRows(9000) + "<row r=\"9001\" " + std::string(17 << 20, ' ') + "/>",
  };
  for (const std::string& rows : cases) {
    const TOutcome serial = ReadRows(rows, 0);
    // Two reads that both succeed would also have equal errors, so the reference must really fail.
    ASSERT_NE(serial.Error, "");
    const TOutcome parallel = ReadRows(rows, 3);
    EXPECT_EQ(parallel.Error, serial.Error);
    EXPECT_EQ(QdvTest::FirstDifference(parallel.Sheet, serial.Sheet), "");
  }
}
