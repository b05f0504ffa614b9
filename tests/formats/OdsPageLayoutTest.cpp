// How sheets print, through ODS: paper, orientation, margins, scaling, centring, page order,
// gridlines and headings, headers and footers with their fields; read as LibreOffice writes them.

#include <gtest/gtest.h>

#include <sstream>

#include "OdsTestPackage.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.IO.Ods.PageLayout.hpp"
#include "Quadrivon.IO.Xml.hpp"

namespace OdsPageLayoutTestFile {

using namespace Quadrivon;
using namespace QdvTest;

// Compares two page setups property by property with non-fatal checks, so one run reports each
// difference, and the trace names the sheet or master page concerned. Print titles are not
// compared here; the tests that care about them check them separately. AWant also steers the
// comparison: its fit mode and its header and footer texts decide which further values are looked
// at.
void ExpectSamePage(const TPageSetup& AGot, const TPageSetup& AWant, const std::string& AWhere) {
  SCOPED_TRACE(AWhere);
  EXPECT_EQ(AGot.Orientation(), AWant.Orientation());
  EXPECT_EQ(AGot.PaperSize(), AWant.PaperSize());
  // Paper sides get a looser tolerance than margins because their lengths are rounded in the
  // files. A4 is 210 mm, or 8.2677 in, wide, while the LibreOffice sample below has 8.2681in; that
  // gap of 0.0004 would fail the 1e-4 used for margins.
  EXPECT_NEAR(AGot.GetPaperWidthInches(), AWant.GetPaperWidthInches(), 0.01);
  EXPECT_NEAR(AGot.GetPaperHeightInches(), AWant.GetPaperHeightInches(), 0.01);
  EXPECT_EQ(AGot.ScalePercent(), AWant.ScalePercent());
  EXPECT_EQ(AGot.FitToPage(), AWant.FitToPage());
  // The page counts matter only in fit mode. Without it they may differ and the setups still count
  // as the same.
  if (AWant.FitToPage()) {
    EXPECT_EQ(AGot.FitToWidth(), AWant.FitToWidth());
    EXPECT_EQ(AGot.FitToHeight(), AWant.FitToHeight());
  }
  EXPECT_EQ(AGot.FirstPageNumber(), AWant.FirstPageNumber());
  EXPECT_NEAR(AGot.MarginLeft(), AWant.MarginLeft(), 1e-4);
  EXPECT_NEAR(AGot.MarginRight(), AWant.MarginRight(), 1e-4);
  EXPECT_NEAR(AGot.MarginTop(), AWant.MarginTop(), 1e-4);
  EXPECT_NEAR(AGot.MarginBottom(), AWant.MarginBottom(), 1e-4);
  // A header margin is compared only if some region of the expected header has text. A page
  // without a header, such as "Plain" below, makes no promise about that margin.
  if (!AWant.Header().Center.empty() || !AWant.Header().Left.empty() || !AWant.Header().Right.empty()) {
    EXPECT_NEAR(AGot.MarginHeader(), AWant.MarginHeader(), 1e-4);
  }
  if (!AWant.Footer().Center.empty() || !AWant.Footer().Left.empty() || !AWant.Footer().Right.empty()) {
    EXPECT_NEAR(AGot.MarginFooter(), AWant.MarginFooter(), 1e-4);
  }
  EXPECT_EQ(AGot.CenterHorizontally(), AWant.CenterHorizontally());
  EXPECT_EQ(AGot.CenterVertically(), AWant.CenterVertically());
  EXPECT_EQ(AGot.PageOrder(), AWant.PageOrder());
  EXPECT_EQ(AGot.PrintGridlines(), AWant.PrintGridlines());
  EXPECT_EQ(AGot.PrintHeadings(), AWant.PrintHeadings());
  EXPECT_EQ(U8(AGot.Header().Left), U8(AWant.Header().Left));
  EXPECT_EQ(U8(AGot.Header().Center), U8(AWant.Header().Center));
  EXPECT_EQ(U8(AGot.Header().Right), U8(AWant.Header().Right));
  EXPECT_EQ(U8(AGot.Footer().Left), U8(AWant.Footer().Left));
  EXPECT_EQ(U8(AGot.Footer().Center), U8(AWant.Footer().Center));
  EXPECT_EQ(U8(AGot.Footer().Right), U8(AWant.Footer().Right));
}

// Three sheets with different setups go through ODS in one workbook, so a setup that lands on the
// wrong sheet shows up as a difference. The values avoid symmetry, for instance four different
// page margins, so that swapped sides are noticed.
TEST(OdsPageLayout, EverySheetKeepsHowItPrints) {
  TWorkbook book;
  book.NewWorkbook();
  TPageSetup& a = book.GetSheet(0)->PageSetup();
  a.SetOrientation(poLandscape);
  a.SetPaperSize(psA4);
  a.SetScalePercent(80);
  a.SetMarginLeft(0.5);
  a.SetMarginRight(0.6);
  a.SetMarginTop(1.2);
  a.SetMarginBottom(1.1);
  a.SetMarginHeader(0.4);
  a.SetMarginFooter(0.35);
  a.SetCenterHorizontally(true);
  a.SetPageOrder(poOverThenDown);
  a.SetFirstPageNumber(5);
  a.SetPrintGridlines(true);
  // The texts are given as left, centre, right. "&&" stands for one literal ampersand, and the
  // double blank before "twice" has to survive although XML text normally collapses runs of
  // blanks.
  a.SetHeader({u"&F &A", u"Title && more  twice", u"&D &T"});
  // An empty region has to come back empty, and the line break has to return as a line break after
  // being stored as two paragraphs.
  a.SetFooter({u"", u"Page &P of &N", u"line one\nline two"});
  TPageSetup& b = book.AddSheet(u"Second")->PageSetup();
  b.SetPaperSize(psLegal);
  b.SetFitToPage(true);
  b.SetFitToWidth(2);
  // Zero must come back as zero beside the width of 2: fit mode is on, so ExpectSamePage compares
  // both counts.
  b.SetFitToHeight(0);
  b.SetCenterVertically(true);
  b.SetPrintHeadings(true);
  TPageSetup& c = book.AddSheet(u"Custom")->PageSetup();
  c.SetPaperSize(psCustom);
  c.SetPaperWidthInches(5);
  c.SetPaperHeightInches(7);
  // Print titles: rows (with cells below, beside and inside them) and columns.
  TWorksheet& titled = *book.GetSheet(1);
  // Rows and columns count from 1, so the titles are rows 2 to 3 and column B.
  titled.PageSetup().SetTitleRows(2, 3);
  titled.PageSetup().SetTitleCols(2, 2);
  // A1 lies before both title ranges, B3 inside both, C5 and D9 after both. If reading the header
  // groups shifted the row or column count, at least one of these would turn up in another cell.
  for (const char16_t* at : {u"A1", u"B3", u"C5", u"D9"})
    titled.SetCellValue(TCellAddress::FromA1(at), TCellValue::FromNumber(1));
  // Column 3 comes directly after the title column, so its width shows that column numbering goes
  // on correctly past the header group.
  titled.Sizing().SetColWidthChars(3, 20);
  // Title rows an outline group reaches into are not written as header rows.
  TWorksheet& grouped = *book.GetSheet(2);
  grouped.PageSetup().SetTitleRows(1, 2);
  grouped.Sizing().SetRowOutlineLevel(2, 1);
  grouped.SetCellValue(TCellAddress::FromA1(u"A4"), TCellValue::FromNumber(1));
  TWorkbook back;
  OdsTest::ThroughOds(book, back);
  // Fatal, because the loop and the checks after it fetch sheets by index.
  ASSERT_EQ(back.SheetCount(), 3);
  for (int32_t i = 0; i < 3; ++i)
    ExpectSamePage(back.GetSheet(i)->PageSetup(), book.GetSheet(i)->PageSetup(), "sheet " + std::to_string(i));
  const TPageSetup& page = back.GetSheet(1)->PageSetup();
  ASSERT_TRUE(page.HasTitleRows());
  EXPECT_EQ(page.TitleRows().StartRow, 2);
  EXPECT_EQ(page.TitleRows().EndRow, 3);
  ASSERT_TRUE(page.HasTitleCols());
  EXPECT_EQ(page.TitleCols().StartCol, 2);
  EXPECT_EQ(page.TitleCols().EndCol, 2);
  for (const char16_t* at : {u"A1", u"B3", u"C5", u"D9"})
    EXPECT_EQ(back.GetSheet(1)->GetCell(TCellAddress::FromA1(at)).Value, TCellValue::FromNumber(1)) << U8(at);
  EXPECT_NEAR(back.GetSheet(1)->Sizing().GetColWidthChars(3), 20, 1e-6);
  // The outline level wins over the print titles: row 2 keeps level 1 and the titles are gone. The
  // loop above does not notice the loss, since ExpectSamePage leaves titles out.
  EXPECT_FALSE(back.GetSheet(2)->PageSetup().HasTitleRows());
  EXPECT_EQ(back.GetSheet(2)->Sizing().GetRowOutlineLevel(2), 1);
  EXPECT_EQ(back.GetSheet(2)->GetCell(TCellAddress::FromA1(u"A4")).Value, TCellValue::FromNumber(1));
}

// The master pages of a LibreOffice styles.xml: a header in regions with fields, a footer of
// paragraphs alone, the header's block counted into the top margin, a hidden header.
TEST(OdsPageLayout, LibreOfficeMasterPagesRead) {
  const char* styles =
      "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"><office:automatic-styles>"
      "<style:page-layout style:name=\"Mpm1\"><style:page-layout-properties fo:page-width=\"8.5in\" "
      "fo:page-height=\"11in\" style:print-orientation=\"portrait\" fo:margin-top=\"1in\" fo:margin-bottom=\"1in\" "
      "fo:margin-left=\"0.75in\" fo:margin-right=\"0.75in\" style:scale-to=\"75%\" "
      "style:print=\"charts drawings objects zero-values\"/><style:header-style><style:header-footer-properties "
      "fo:min-height=\"0.2953in\" fo:margin-bottom=\"0.0984in\"/></style:header-style></style:page-layout>"
      "<style:page-layout style:name=\"Mpm2\"><style:page-layout-properties fo:page-width=\"11.6929in\" "
      "fo:page-height=\"8.2681in\" style:print-orientation=\"landscape\" fo:margin-top=\"0.4in\" "
      "fo:margin-bottom=\"0.35in\" fo:margin-left=\"0.5in\" fo:margin-right=\"0.6in\" "
      "style:print-page-order=\"ltr\" style:first-page-number=\"5\" style:scale-to-X=\"2\" style:scale-to-Y=\"3\" "
      "style:table-centering=\"both\" style:print=\"charts drawings grid headers objects zero-values\"/>"
      "<style:header-style><style:header-footer-properties fo:min-height=\"0.8in\" "
      "fo:margin-bottom=\"0.6472in\"/></style:header-style><style:footer-style><style:header-footer-properties "
      "fo:min-height=\"0.75in\" fo:margin-top=\"0.5972in\"/></style:footer-style></style:page-layout>"
      "</office:automatic-styles><office:master-styles>"
      "<style:master-page style:name=\"Plain\" style:page-layout-name=\"Mpm1\"><style:header "
      "style:display=\"false\"/><style:footer style:display=\"false\"/></style:master-page>"
      "<style:master-page style:name=\"Rich\" style:page-layout-name=\"Mpm2\"><style:header><style:region-left>"
      "<text:p><text:span><text:file-name text:display=\"name-and-extension\">x</text:file-name></text:span>"
      "<text:span><text:s/></text:span><text:sheet-name>x</text:sheet-name></text:p></style:region-left>"
      "<style:region-center><text:p>Title &amp; more</text:p></style:region-center><style:region-right><text:p>"
      "<text:date text:date-value=\"2026-12-16\">00/00/0000</text:date><text:s/><text:time>00:00:00</text:time>"
      "</text:p></style:region-right></style:header><style:footer><text:p>Page <text:page-number>1</text:page-number>"
      "<text:s/>of <text:page-count>99</text:page-count></text:p></style:footer></style:master-page>"
      "</office:master-styles></office:document-styles>";
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(styles));
  std::unordered_map<std::string, TPageSetup> masters;
  OdsReadMasterPages(doc.document_element(), masters);
  // The size has to be checked before the lookups below, because operator[] on a map adds a
  // default setup for a name that is absent.
  ASSERT_EQ(masters.size(), 2u);
  TPageSetup plain;
  // The layout gives only lengths, so the paper size has to be recognised from 8.5 by 11 inches.
  plain.SetPaperSize(psLetter);
  plain.SetScalePercent(75);
  plain.SetMarginLeft(0.75);
  plain.SetMarginRight(0.75);
  // The layout has a header block of 0.2953in, but the master page hides its header, so the block
  // is not added and the top margin stays 1 instead of 1.2953.
  plain.SetMarginTop(1);
  plain.SetMarginBottom(1);
  ExpectSamePage(masters["Plain"], plain, "Plain");
  TPageSetup rich;
  rich.SetOrientation(poLandscape);
  // The layout lists the landscape sides, 11.6929 by 8.2681 inches, and they must still be
  // recognised as A4.
  rich.SetPaperSize(psA4);
  rich.SetFitToPage(true);
  rich.SetFitToWidth(2);
  rich.SetFitToHeight(3);
  rich.SetFirstPageNumber(5);
  rich.SetPageOrder(poOverThenDown);
  rich.SetCenterHorizontally(true);
  rich.SetCenterVertically(true);
  // Gridlines and headings come from the words "grid" and "headers" in the style:print list. The
  // list of Mpm1 has neither, so "Plain" expects both off.
  rich.SetPrintGridlines(true);
  rich.SetPrintHeadings(true);
  rich.SetMarginLeft(0.5);
  rich.SetMarginRight(0.6);
  // The layout's own margin runs to the header, and the header block is added to reach the sheet:
  // 0.4 + 0.8 = 1.2 at the top, 0.35 + 0.75 = 1.1 at the bottom. The layout margins themselves,
  // 0.4 and 0.35, become the header and footer margins.
  rich.SetMarginTop(1.2);
  rich.SetMarginBottom(1.1);
  rich.SetMarginHeader(0.4);
  rich.SetMarginFooter(0.35);
  // The ampersand in the plain text is doubled on reading, otherwise it would be taken for the
  // start of a code. The blank between &F and &A comes from a text:s element.
  rich.SetHeader({u"&F &A", u"Title && more", u"&D &T"});
  // Footer paragraphs outside any region belong to the centre.
  rich.SetFooter({u"", u"Page &P of &N", u""});
  ExpectSamePage(masters["Rich"], rich, "Rich");
}

// The sheet keeps its margins whatever its header and footer margins: one that reaches into the
// sheet starts where the sheet does; a block thinner than a line of text is kept as it is.
TEST(OdsPageLayout, MarginsStayWhereHeadersReachIntoTheSheet) {
  // The first four numbers are set on the page, in inches. Top and bottom must return unchanged,
  // so only the header and footer margins have separate expected values.
  struct TCase {
    const char* Name;
    double Top, Header, Bottom, Footer;
    double HeaderBack, FooterBack;  // the header and footer margins read back
  };
  // The margin read back is the smaller of the header margin and the sheet's margin: a footer of
  // 0.3 with a bottom of 0.25 returns as 0.25, a header of 0.35 with a top of 0.2 as 0.2. In the
  // last row each block is only 0.05 high (0.4 - 0.35 and 0.5 - 0.45), and it must not grow, or
  // the sheet's margin would move.
  const TCase cases[] = {
      {"footer and header below the sheet's margins", 0.75, 0.3, 0.75, 0.3, 0.3, 0.3},
      {"a footer margin past the bottom margin", 0.75, 0.3, 0.25, 0.3, 0.3, 0.25},
      {"a header margin past the top margin", 0.2, 0.35, 1.0, 0.5, 0.2, 0.5},
      {"blocks thinner than a line", 0.4, 0.35, 0.5, 0.45, 0.35, 0.45},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook book;
    TPageSetup& page = book.GetSheet(0)->PageSetup();
    page.SetMarginTop(c.Top);
    page.SetMarginHeader(c.Header);
    page.SetMarginBottom(c.Bottom);
    page.SetMarginFooter(c.Footer);
    page.SetHeader({u"", u"&A", u""});
    page.SetFooter({u"", u"Page &P", u""});
    TWorkbook back;
    OdsTest::ThroughOds(book, back);
    const TPageSetup& got = back.GetSheet(0)->PageSetup();
    EXPECT_NEAR(got.MarginTop(), c.Top, 1e-6);
    EXPECT_NEAR(got.MarginBottom(), c.Bottom, 1e-6);
    EXPECT_NEAR(got.MarginHeader(), c.HeaderBack, 1e-6);
    EXPECT_NEAR(got.MarginFooter(), c.FooterBack, 1e-6);
  }
}

TEST(OdsPageLayout, HeaderCodesAsParagraphs) {
  struct TCase {
    const char16_t* Text;
    const char* Xml;
  };
  // A leading run of blanks is written wholly as text:s with a count, while a run inside the text
  // keeps one real blank and puts the rest in text:s. &Z and &F together become a single file name
  // field that shows the full path.
  const TCase cases[] = {
      {u"Page &P of &N",
       "<text:p>Page <text:page-number>1</text:page-number> of <text:page-count>1</text:page-count></text:p>"},
      {u"a && b", "<text:p>a &amp; b</text:p>"},
      // Fonts, sizes, colours and text effects are dropped; the text stays.
      {u"&\"Arial,Bold\"&14&KFF0000&BBig&B", "<text:p>Big</text:p>"},
      {u"  two  blanks", "<text:p><text:s text:c=\"2\"/>two <text:s/>blanks</text:p>"},
      {u"one\ntwo", "<text:p>one</text:p><text:p>two</text:p>"},
      {u"&Z&F", "<text:p><text:file-name text:display=\"full\">?</text:file-name></text:p>"},
  };
  for (const TCase& c : cases) EXPECT_EQ(OdsHeaderFooterParagraphs(c.Text), c.Xml) << U8(c.Text);
}

// Header rows and columns (printed on every page) are the sheet's print titles.
TEST(OdsPageLayout, HeaderRowsAndColumnsArePrintTitles) {
  // In table "T" a single row and a single column come before the header groups, and the groups
  // use repeat counts, so the title ranges depend on counting repeats as well as elements.
  const std::string content =
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
      "<table:table table:name=\"T\"><table:table-column/><table:table-header-columns><table:table-column "
      "table:number-columns-repeated=\"2\"/></table:table-header-columns><table:table-column/>"
      "<table:table-row><table:table-cell/></table:table-row><table:table-header-rows>"
      "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell/></table:table-row>"
      "<table:table-row><table:table-cell/></table:table-row></table:table-header-rows>"
      "<table:table-row><table:table-cell/></table:table-row></table:table>"
      "<table:table table:name=\"Plain\"><table:table-row><table:table-cell/></table:table-row></table:table>"
      "</office:spreadsheet></office:body></office:document-content>";
  const std::string bytes = OdsTest::PackageOf(content);
  TWorkbook book;
  TOdsReader::LoadFromBytes(book, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_EQ(book.SheetCount(), 2);
  const TPageSetup& page = book.GetSheet(0)->PageSetup();
  ASSERT_TRUE(page.HasTitleRows());
  EXPECT_EQ(page.TitleRows().StartRow, 2);
  // Row 1 is the plain row, the repeated element covers rows 2 and 3, and the second element in
  // the group is row 4.
  EXPECT_EQ(page.TitleRows().EndRow, 4);
  ASSERT_TRUE(page.HasTitleCols());
  EXPECT_EQ(page.TitleCols().StartCol, 2);
  // One column stands before the group and its single element repeats twice, which gives columns 2
  // to 3.
  EXPECT_EQ(page.TitleCols().EndCol, 3);
  // The second table has no header groups, so titles found in the first must not carry over to it.
  EXPECT_FALSE(book.GetSheet(1)->PageSetup().HasTitleRows());
  EXPECT_FALSE(book.GetSheet(1)->PageSetup().HasTitleCols());
}

}  // namespace OdsPageLayoutTestFile
