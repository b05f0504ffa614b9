// ODS has no accounting underline: a cell's or a run's accounting underline is saved as the plain
// line of its count (a double one as double), and the save's message says so.

#include <gtest/gtest.h>

#include <string>

#include "OdsTestPackage.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace OdsAccountingUnderlineTestFile {

using namespace Quadrivon;
using namespace OdsTest;

// Saves workbooks with accounting underlines as ODS and checks three results: the line type
// written in the XML, the text returned by TOdsWriter::LeftOut, and the underline found after
// loading the bytes again. Underlined builds the cells and UnderlineAt reads their resolved
// format. Plain single and double underlines run through the same loop, where they must come back
// unchanged and draw no message.
TCell Underlined(TUnderlineStyle AStyle) {
  TCell c;
  c.Value = TCellValue::FromNumber(1);
  c.FormatOverride = TCellFormat::Default();
  c.FormatOverride.Font.Underline = AStyle;
  c.HasFormatOverride = true;
  return c;
}

// Resolves against the book's own style sheet, so the check does not depend on whether the loaded
// cell holds its format itself or points to a shared one.
TUnderlineStyle UnderlineAt(const TWorkbook& ABook, const char16_t* ACell) {
  return ABook.GetSheet(0)->ResolveFormat(TCellAddress::FromA1(ACell), &ABook.StyleSheet()).Font.Underline;
}

TEST(OdsAccountingUnderline, SavedAsThePlainLineOfItsCountAndTold) {
  struct TCase {
    TUnderlineStyle Style;
    TUnderlineStyle ReadBack;
    const char* Type;
    bool Told;
  };
  const TCase cases[] = {{usSingleAccounting, usSingle, "single", true},
                         {usDoubleAccounting, usDouble, "double", true},
                         {usDouble, usDouble, "double", false},
                         {usSingle, usSingle, "single", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Style));
    TWorkbook book;
    book.GetSheet(0)->SetCell(TCellAddress::FromA1(u"A1"), Underlined(c.Style));
    const std::string saved = SaveOds(book);
    // The two parts are searched as one text, so the test does not fix which of them holds the
    // style.
    const std::string content = ZipPartOf(saved, "content.xml") + ZipPartOf(saved, "styles.xml");
    EXPECT_NE(content.find(std::string("style:text-underline-type=\"") + c.Type + "\""), std::string::npos) << content;
    const std::string left = TOdsWriter::LeftOut(book);
    // Compares presence with Told, so a message about a plain underline fails the test just as a
    // missing one does.
    EXPECT_EQ(left.find("1 cell's accounting underline (the format has none") != std::string::npos, c.Told) << left;
    TWorkbook again;
    LoadOds(again, saved);
    EXPECT_EQ(UnderlineAt(again, u"A1"), c.ReadBack);
  }
  // A run of a cell's text counts the cell once.
  TWorkbook book;
  TCell rich;
  rich.Value = TCellValue::FromText(u"ab");
  TCellFontInfo accounting = TCellFontInfo::Default();
  accounting.Underline = usDoubleAccounting;
  // Both runs of B2 carry the accounting underline and C2 has it as a cell format. That makes
  // three underlines in two cells, and the message must say 2.
  rich.RichText = {{u"a", accounting}, {u"b", accounting}};
  book.GetSheet(0)->SetCell(TCellAddress::FromA1(u"B2"), rich);
  book.GetSheet(0)->SetCell(TCellAddress::FromA1(u"C2"), Underlined(usSingleAccounting));
  EXPECT_NE(TOdsWriter::LeftOut(book).find("2 cells' accounting underlines"), std::string::npos)
      << TOdsWriter::LeftOut(book);
}

}  // namespace OdsAccountingUnderlineTestFile
