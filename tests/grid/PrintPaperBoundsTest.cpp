// A paper no printer or PDF can hold (sides of a thousandth of a millimetre, a point, 1e308 mm,
// 100,000 inches, a width without a height), from an XLSX page setup, an ODS page layout or the
// model's own calls, prints the sheet's data on the default paper and says so once; sane custom
// papers are kept as they are.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <utility>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../formats/OdsTestPackage.hpp"
#include "../xlsx/XlsxTestPackage.hpp"
#include "Quadrivon.IO.Ods.Package.hpp"
#include "Quadrivon.IO.Pdf.hpp"
#include "Quadrivon.Print.Engine.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace PrintPaperBoundsTestFile {

enum TSource { psApi, psXlsx, psOds };

struct TCase {
  const char* Name;
  TSource Source;
  const char* Width;   // as the source writes it: inches for the calls, with its unit in a file
  const char* Height;
  bool Landscape;
  bool Printable;
  double KeptWidthInches, KeptHeightInches;  // the paper printed when it is kept
};

// The sheet's data: a label in A1 and a number in C3, so that the printed page shows both.
void PutData(TWorksheet& ASheet) {
  ASheet.SetCellText(TCellAddress::Create(1, 1), u"Total");
  ASheet.SetCellValue(TCellAddress::Create(3, 3), TCellValue::FromNumber(42));
}

void FromApi(TWorkbook& ABook, const TCase& ACase) {
  TPageSetup& page = ABook.GetSheet(0)->PageSetup();
  page.SetPaperSize(psCustom);
  page.SetPaperWidthInches(std::stod(ACase.Width));
  page.SetPaperHeightInches(std::stod(ACase.Height));
  page.SetOrientation(ACase.Landscape ? poLandscape : poPortrait);
  PutData(*ABook.GetSheet(0));
}

void FromXlsx(TWorkbook& ABook, const TCase& ACase) {
  const std::string setup = std::string("<pageSetup paperWidth=\"") + ACase.Width + "\" paperHeight=\"" +
                            ACase.Height + "\" orientation=\"" + (ACase.Landscape ? "landscape" : "portrait") + "\"/>";
  const std::vector<uint8_t> bytes = XlsxTest::MakeZip(XlsxTest::OneSheet(
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Total</t></is></c></row><row r=\"3\"><c r=\"C3\"><v>42</v></c>"
      "</row>",
      {}, {}, "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>" +
                  setup));
  TXlsxReader::LoadFromBytes(ABook, bytes);
}

// Our own ODS of the sheet, its page layout's size then set to the case's.
void FromOds(TWorkbook& ABook, const TCase& ACase) {
  TWorkbook written;
  PutData(*written.GetSheet(0));
  written.GetSheet(0)->PageSetup().SetPaperSize(psCustom);
  written.GetSheet(0)->PageSetup().SetPaperWidthInches(5);
  written.GetSheet(0)->PageSetup().SetPaperHeightInches(7);
  const std::string package = OdsTest::SaveOds(written);
  std::string styles = OdsTest::ZipPartOf(package, "styles.xml");
  const std::string before = styles;
  styles = std::regex_replace(styles, std::regex("fo:page-width=\"[^\"]*\""),
                              std::string("fo:page-width=\"") + ACase.Width + "\"");
  styles = std::regex_replace(styles, std::regex("fo:page-height=\"[^\"]*\""),
                              std::string("fo:page-height=\"") + ACase.Height + "\"");
  styles = std::regex_replace(styles, std::regex("style:print-orientation=\"[^\"]*\""),
                              std::string("style:print-orientation=\"") + (ACase.Landscape ? "landscape" : "portrait") +
                                  "\"");
  ASSERT_NE(styles, before) << "no page layout to change";
  std::ostringstream out(std::ios::binary);
  TOdsZipWriter zip(out);
  zip.AddStored("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
  zip.AddDeflated("content.xml", OdsTest::ZipPartOf(package, "content.xml"));
  zip.AddDeflated("styles.xml", styles);
  zip.Close();
  OdsTest::LoadOds(ABook, out.str());
}

TEST(PrintPaperBounds, PapersNoPrinterHoldsPrintOnTheDefaultPaperAndSaySoOnce) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const TCase cases[] = {
      // The model's calls, in inches.
      {"a thousandth of a millimetre (calls)", psApi, "0.00003937", "11", false, false, nan, nan},
      {"1e308 mm (calls)", psApi, "3.937e306", "11", false, false, nan, nan},
      {"one point (calls)", psApi, "0.013888", "0.013888", false, false, nan, nan},
      {"a width with a zero height (calls)", psApi, "8.5", "0", false, false, nan, nan},
      {"100,000 inches (calls)", psApi, "100000", "11", true, false, nan, nan},
      {"infinite (calls)", psApi, "inf", "11", false, false, nan, nan},
      {"a postcard (calls)", psApi, "4", "6", false, true, 4, 6},
      {"the largest paper (calls)", psApi, "200", "200", false, true, 200, 200},
      {"an index card turned (calls)", psApi, "3", "5", true, true, 3, 5},
      // XLSX page setups, with their units.
      {"0.001 mm (XLSX)", psXlsx, "0.001mm", "297mm", false, false, nan, nan},
      {"1e308 mm (XLSX)", psXlsx, "1e308mm", "297mm", false, false, nan, nan},
      {"1 pt by 1 pt (XLSX)", psXlsx, "1pt", "1pt", false, false, nan, nan},
      {"100,000 in (XLSX)", psXlsx, "100000in", "11in", true, false, nan, nan},
      {"a receipt roll (XLSX)", psXlsx, "80mm", "2000mm", false, true, 80 / 25.4, 2000 / 25.4},
      // ODS page layouts.
      {"0.001 mm (ODS)", psOds, "0.001mm", "297mm", false, false, nan, nan},
      {"1e308 mm (ODS)", psOds, "1e308mm", "297mm", false, false, nan, nan},
      {"1 pt by 1 pt (ODS)", psOds, "1pt", "1pt", false, false, nan, nan},
      {"100,000 in (ODS)", psOds, "100000in", "11in", false, false, nan, nan},
      {"10 x 15 cm (ODS)", psOds, "10cm", "15cm", false, true, 10 / 2.54, 15 / 2.54},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook book;
    switch (c.Source) {
      case psApi: FromApi(book, c); break;
      case psXlsx: FromXlsx(book, c); break;
      case psOds: FromOds(book, c); break;
    }
    if (HasFatalFailure()) return;  // the ODS package could not be made
    // At 72 dots per inch the paper's pixels are its PDF units.
    const auto doc = TPrintEngine::BuildDocument(&book, {}, TCellRange{}, 0, 72, u"book.xlsx");
    EXPECT_EQ(doc->Count(), 1);
    if (doc->Count() < 1) continue;
    const TPrintPageInfo& page = doc->GetPage(0);
    EXPECT_LE(page.BandRange.StartCol, 1);
    EXPECT_LE(page.BandRange.StartRow, 1);
    EXPECT_GE(page.BandRange.EndCol, 3);
    EXPECT_GE(page.BandRange.EndRow, 3);
    // The paper as it stands upright, turned for landscape.
    double width = c.Printable ? c.KeptWidthInches : 8.5, height = c.Printable ? c.KeptHeightInches : 11;
    if (c.Landscape) std::swap(width, height);
    EXPECT_NEAR(page.PaperWidthPx, width * 72, 1);
    EXPECT_NEAR(page.PaperHeightPx, height * 72, 1);
    if (c.Printable) {
      EXPECT_TRUE(doc->Messages().empty()) << doc->Messages().front();
    } else {
      EXPECT_EQ(doc->Messages().size(), 1u);
    }
    if (!c.Printable && !doc->Messages().empty()) {
      EXPECT_NE(doc->Messages().front().find("The paper of sheet \"Sheet1\""), std::string::npos)
          << doc->Messages().front();
      EXPECT_NE(doc->Messages().front().find("is printed on the default paper (8.5 x 11 in)"), std::string::npos)
          << doc->Messages().front();
    }
    // The PDF: one page of that size holding the data, and the same one message.
    std::ostringstream pdf;
    std::vector<std::string> messages;
    int32_t pages = 0;
    TPdfIO::SaveToStream(&book, pdf, {}, TCellRange{}, 0, u"book.xlsx", 72, &pages, 0, &messages);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(messages, doc->Messages());
    char box[64];
    std::snprintf(box, sizeof box, "/MediaBox [0 0 %d %d]", page.PaperWidthPx, page.PaperHeightPx);
    EXPECT_NE(pdf.str().find(box), std::string::npos) << box;
    // The model keeps the paper as the file or the calls gave it: a save writes it back.
    if (!c.Printable && c.Source == psApi) {
      EXPECT_EQ(book.GetSheet(0)->PageSetup().GetPaperWidthInches(), std::stod(c.Width));
    }
  }
}

// Several sheets of a workbook print, each on its paper or the default one, and each sheet whose
// paper falls back is told once, however many pages it prints.
TEST(PrintPaperBounds, EachSheetThatFallsBackIsToldOnce) {
  TWorkbook book;
  for (int32_t i = 0; i < 3; ++i) {
    TWorksheet& sheet = i == 0 ? *book.GetSheet(0) : *book.AddSheet(u"S" + std::u16string(1, u'1' + i));
    for (int32_t row = 1; row <= 300; ++row) sheet.SetCellValue(TCellAddress::Create(1, row), TCellValue::FromNumber(row));
    sheet.PageSetup().SetPaperSize(psCustom);
    sheet.PageSetup().SetPaperWidthInches(i == 1 ? 6 : 0.001);
    sheet.PageSetup().SetPaperHeightInches(i == 1 ? 9 : 0.001);
  }
  TPrintJobSettings all;
  all.What = pwEntireWorkbook;
  const auto doc = TPrintEngine::BuildDocument(&book, all, TCellRange{}, 0, 72, u"book.xlsx");
  ASSERT_EQ(doc->Messages().size(), 2u);
  EXPECT_NE(doc->Messages()[0].find("\"Sheet1\""), std::string::npos) << doc->Messages()[0];
  EXPECT_NE(doc->Messages()[1].find("\"S3\""), std::string::npos) << doc->Messages()[1];
  int32_t rows = 0;
  for (int32_t i = 0; i < doc->Count(); ++i) {
    const TPrintPageInfo& page = doc->GetPage(i);
    EXPECT_EQ(page.PaperWidthPx, page.SheetIndex == 1 ? 432 : 612);
    if (page.SheetIndex == 0) rows += page.BandRange.EndRow - page.BandRange.StartRow + 1;
  }
  EXPECT_EQ(rows, 300);  // every row of the first sheet printed, on pages of Letter size
}

}  // namespace PrintPaperBoundsTestFile
