// The PDF object writer (number formatting, object framing, the cross-reference table, page-state
// errors), the JPEG header reader, and an export read back for its structure.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>
#include <vector>
#include <limits>
#include <regex>
#include <sstream>

#include "Quadrivon.IO.Pdf.Canvas.hpp"
#include "Quadrivon.IO.Pdf.Writer.hpp"
#include "Quadrivon.IO.Pdf.hpp"
#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "PngFixture.hpp"
#include "StyledCell.hpp"

using namespace Quadrivon;

namespace {

// Checks that every "n 0 obj" starts at the offset the cross-reference table gives for it and
// that startxref points at the table.
void ExpectConsistentXref(const std::string& APdf) {
  // The leading newline keeps the search off the "xref" inside "startxref", and searching from the
  // end takes the last table in the file.
  const size_t xref = APdf.rfind("\nxref\n");
  ASSERT_NE(xref, std::string::npos);
  const size_t start = APdf.rfind("startxref\n");
  ASSERT_NE(start, std::string::npos);
  // The match begins on the newline before the keyword, so the table itself starts one byte later.
  // The 10 skips "startxref\n", and stoull stops at the end of the digits.
  EXPECT_EQ(std::stoull(APdf.substr(start + 10)), xref + 1);
  std::istringstream table(APdf.substr(xref + 6));
  int first = 0, count = 0;
  table >> first >> count;
  // The table has to be one section starting at object 0, because the loop below uses its index as
  // the object number.
  ASSERT_EQ(first, 0);
  std::string line;
  // Takes the rest of the "0 7" header line, so that the fixed-size reads below start exactly on
  // the first entry.
  std::getline(table, line);
  for (int i = 0; i < count; ++i) {
    // An entry is 20 bytes: ten offset digits, a blank, five generation digits, a blank, the
    // letter at index 17 and a two-byte line end. Entries marked "f" have no object to look for
    // and are passed over.
    char entry[21] = {0};
    table.read(entry, 20);
    const std::string e(entry, 20);
    if (e[17] == 'n') {
      const size_t offset = std::stoull(e.substr(0, 10));
      // The length compared is the number's digits plus the six characters of " 0 obj", so an
      // offset that lands on "12 0 obj" does not pass for object 2 or object 1.
      EXPECT_EQ(APdf.compare(offset, std::to_string(i).size() + 6, std::to_string(i) + " 0 obj"), 0) << i;
    }
  }
}

}  // namespace

TEST(PdfWriterTest, PdfNumNeverWritesExponentsOrNonNumbers) {
  struct TCase {
    double Value;
    const char* Expected;
  };
  // Finite values beyond 1e9 are capped with their sign kept, while NaN and both infinities become
  // 0. Small negatives that round away must lose their minus sign too: -0.00004 gives "0", not
  // "-0".
  const TCase cases[] = {
      {0.00005, "0"},
      {-2.5, "-2.5"},
      {1.23456, "1.2346"},
      {300, "300"},
      {-0.00001, "0"},
      {0.001, "0.001"},
      {1e20, "1000000000"},
      {-1e20, "-1000000000"},
      {1e-7, "0"},
      {12345678.125, "12345678.125"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {std::numeric_limits<double>::infinity(), "0"},
      {-std::numeric_limits<double>::infinity(), "0"},
      {-0.00004, "0"},
      {2.99999, "3"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(PdfNum(c.Value), c.Expected) << c.Value;
    // The comma is ruled out as well, since a decimal comma would not be a PDF number.
    EXPECT_EQ(PdfNum(c.Value).find_first_of("eE,"), std::string::npos);
  }
  // Every value rounded to four places as the exact decimal expansion rounds, halves included
  // (1.03125 and 0.00015 sit on or next to one), up to the largest magnitude written.
  const auto exact = [](double AValue) {
    char buf[48];
    // The clamp mirrors the cap in PdfNum and also bounds the length: "-1000000000.0000" is 16
    // characters, well within the buffer.
    const auto res = std::to_chars(buf, buf + sizeof(buf), std::clamp(AValue, -1.0e9, 1.0e9),
                                   std::chars_format::fixed, 4);
    // to_chars writes no terminating zero, so the end of the text comes from the pointer it
    // returns.
    std::string s(buf, res.ptr);
    while (s.back() == '0') s.pop_back();
    // Four decimals are always written, so stripping zeros stops at the point at the latest:
    // "300.0000" becomes "300." and then "300".
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? std::string("0") : s;
  };
  // A fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937_64 random(7);
  std::vector<double> values = {1.03125, -1.03125, 0.00015, 0.00025, 2.00005, 999999999.99995, 0.1 + 0.2, 72.0 / 96.0};
  for (int i = 0; i < 20000; ++i) {
    // The exponent is drawn evenly, which gives small and large numbers equal weight. The range
    // runs from about 0.0003 to about 1.6e9, so some values pass the cap.
    const double magnitude = std::pow(10.0, std::uniform_real_distribution<double>(-3.5, 9.2)(random));
    values.push_back((i % 2 ? -1 : 1) * magnitude);
    // Rounding to five places puts the value on the grid where ties of a four-place rounding lie.
    // Two out of three are then moved by half a unit of the fourth place, e.g. 1.2345678 becomes
    // 1.23457 and then 1.23462.
    values.push_back(std::round(magnitude * 100000) / 100000 + (i % 3 ? 0.00005 : 0));  // at and beside halves
  }
  for (double v : values)
    if (std::fabs(v) >= 0.0001) {
      // Stops at the first mismatch, and hexfloat prints the exact double, which a rounded decimal
      // would hide.
      ASSERT_EQ(PdfNum(v), exact(v)) << std::hexfloat << v;
    }
  // The red part is the low byte of the colour, so 0x0000FF is pure red. For grey, 128 / 255 =
  // 0.50196 is written as 0.502.
  EXPECT_EQ(PdfColorRGB(0x0000FF), "1 0 0");
  EXPECT_EQ(PdfColorRGB(0x808080), "0.502 0.502 0.502");
  // The "#" must be escaped itself, because it introduces the two hex digits of an escape.
  EXPECT_EQ(EscapePdfName("Ab-_9 #/"), "Ab-_9#20#23#2F");
}

// The expected numbers follow the writer's order of allocation: the page is object 1, the next
// free number after BeginPage is 3, and the catalog and info objects are 5 and 6. With entry 0
// that makes a table of 7. A further object allocated on the way would shift them. Finish is
// called with the page still open and completes it.
TEST(PdfWriterTest, OnePageFileStructure) {
  std::ostringstream out;
  TPdfWriter writer(out);
  writer.SetCompress(false);
  EXPECT_EQ(writer.BeginPage(612, 792), 0);
  writer.AppendContent("0 0 1 rg\n");
  const int32_t unused = writer.AllocObject();  // allocated, never written: a free entry
  EXPECT_EQ(unused, 3);
  writer.Finish();
  const std::string pdf = out.str();
  EXPECT_EQ(pdf.rfind("%PDF-1.4\n", 0), 0u);
  EXPECT_NE(pdf.find("/MediaBox [0 0 612 792]"), std::string::npos);
  EXPECT_NE(pdf.find("/Resources << /ProcSet [/PDF /Text /ImageB /ImageC /ImageI] >>"), std::string::npos);
  EXPECT_NE(pdf.find("<< /Type /Pages /Kids [1 0 R] /Count 1 >>"), std::string::npos);
  EXPECT_NE(pdf.find("xref\n0 7\n0000000000 65535 f \n"), std::string::npos);
  EXPECT_NE(pdf.find("trailer\n<< /Size 7 /Root 5 0 R /Info 6 0 R >>"), std::string::npos);
  EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
  ExpectConsistentXref(pdf);
}

// All the calls go to one writer, so the test also shows that a refused call leaves it usable:
// after three errors BeginPage still opens a page, and only the second BeginPage in a row is
// refused.
TEST(PdfWriterTest, PageStateErrors) {
  std::ostringstream out;
  TPdfWriter writer(out);
  try {
    writer.AppendContent("x");
    FAIL();
  } catch (const EPdfError& e) {
    EXPECT_STREQ(e.what(), "No PDF page open");
  }
  EXPECT_THROW(writer.EndPage(), EPdfError);
  try {
    writer.Finish();
    FAIL();
  } catch (const EPdfError& e) {
    EXPECT_STREQ(e.what(), "PDF has no pages");
  }
  writer.BeginPage(10, 10);
  try {
    writer.BeginPage(10, 10);
    FAIL();
  } catch (const EPdfError& e) {
    EXPECT_STREQ(e.what(), "PDF page already open");
  }
}

TEST(PdfWriterTest, JpegColourSpaces) {
  // Minimal headers: SOI, optionally an Adobe APP14, then a baseline frame header.
  auto jpeg = [](uint8_t AComponents, bool AAdobe) {
    std::vector<uint8_t> b{0xFF, 0xD8};
    if (AAdobe) {
      // The segment length 0x000E counts its own two bytes, the five letters and the seven bytes
      // after them. The last byte is Adobe's colour transform.
      const uint8_t app14[] = {0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 2};
      b.insert(b.end(), std::begin(app14), std::end(app14));
    }
    // Height (0x0020 = 32) comes before width (0x0030 = 48) in a frame header. Three component
    // entries follow whatever AComponents says, so only the count byte varies between the cases.
    const uint8_t sof[] = {0xFF, 0xC0, 0x00, 0x11, 8,    0x00, 0x20, 0x00, 0x30, AComponents,
                           1,    0x11, 0,    2,    0x11, 0,    3,    0x11, 0};
    b.insert(b.end(), std::begin(sof), std::end(sof));
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
  };
  struct TCase {
    uint8_t Components;
    bool Adobe;
    bool Inverted;
  };
  // Inverted colours are expected only when both conditions meet: four components and the Adobe
  // segment. Either one alone leaves the flag false.
  for (const TCase c : {TCase{1, false, false}, TCase{3, false, false}, TCase{4, false, false}, TCase{4, true, true},
                        TCase{3, true, false}}) {
    int32_t w = 0, h = 0, n = 0;
    bool inverted = false;
    const std::vector<uint8_t> bytes = jpeg(c.Components, c.Adobe);
    ASSERT_TRUE(JpegInfo(bytes, w, h, n, inverted));
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 32);
    EXPECT_EQ(n, c.Components);
    EXPECT_EQ(inverted, c.Inverted);
  }
  int32_t w = 0, h = 0, n = 0;
  bool inverted = false;
  // The data ends in the middle of the frame header's two-byte length, before any size could be
  // read.
  const std::vector<uint8_t> broken{0xFF, 0xD8, 0xFF, 0xC0, 0x00};
  EXPECT_FALSE(JpegInfo(broken, w, h, n, inverted));
}

TEST(PdfWriterTest, ExportedWorkbookHasPagesFontsAndConsistentTable) {
  TWorkbook wb;
  TWorksheet& sheet = *wb.GetSheet(0);
  for (int32_t r = 1; r <= 100; ++r) sheet.SetCellText(TCellAddress{1, r}, u"row " + std::u16string(1, u'a' + r % 26));
  std::ostringstream out;
  int32_t pages = 0;
  TPdfIO::SaveToStream(&wb, out, {}, TCellRange{}, 0, u"book.xlsx", 0, &pages);
  const std::string pdf = out.str();
  EXPECT_GE(pages, 2);
  // Ties the page count reported to the caller to the one written in the page tree.
  EXPECT_NE(pdf.find("/Count " + std::to_string(pages) + " >>"), std::string::npos);
  EXPECT_NE(pdf.find("/MediaBox [0 0 612 792]"), std::string::npos);  // Letter at 96 DPI
  EXPECT_NE(pdf.find("/FontFile2"), std::string::npos);
  EXPECT_NE(pdf.find("/ToUnicode"), std::string::npos);
  EXPECT_EQ(pdf.find("/FontFile3"), std::string::npos);
  ExpectConsistentXref(pdf);

  try {
    TPdfIO::SaveToStream(nullptr, out, {}, TCellRange{}, 0, u"", 96);
    FAIL();
  } catch (const EPdfError& e) {
    EXPECT_STREQ(e.what(), "PDF export requires a workbook");
  }
  TPrintJobSettings job;
  // The job starts past the last page of this small sheet, so no page is left, which has to raise
  // an error.
  job.FromPage = 50;
  try {
    TPdfIO::SaveToStream(&wb, out, job, TCellRange{}, 0, u"", 96);
    FAIL();
  } catch (const EPdfError& e) {
    EXPECT_STREQ(e.what(), "Nothing to export to PDF");
  }
}

namespace PdfWriterTestFile {

using QdvTest::SetStyledText;

// Two sheets over many pages: numbers and texts in several fonts, weights and scripts (Hebrew,
// Arabic, Chinese, Devanagari, an emoji and a character no font has), merged, turned and wrapped
// cells, pictures (transparent ones, one of them also half opaque), charts, headers and footers,
// title rows, and a second sheet printed at 70 %.
void FillVariedBook(TWorkbook& AWorkbook) {
  static const std::u16string Texts[] = {u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD",
                                         u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
                                         u"\u5408\u8A08 \u6570\u91CF",
                                         u"\u0928\u092E\u0938\u094D\u0924\u0947",
                                         u"smile \U0001F600 end",
                                         u"box \U000F0001 end",
                                         u"plain text"};
  static const char16_t* Fonts[] = {u"Calibri", u"DejaVu Serif", u"Carlito", u"Liberation Mono"};
  const std::string png = QdvTest::PngBytes(4, 2, CAIRO_FORMAT_ARGB32);
  for (int32_t s = 0; s < 2; ++s) {
    TWorksheet& sheet = s == 0 ? *AWorkbook.GetSheet(0) : *AWorkbook.AddSheet(u"Second");
    const int32_t rows = s == 0 ? 1200 : 300;
    for (int32_t r = 1; r <= rows; ++r) {
      sheet.SetCellText(TCellAddress{1, r}, u"row " + std::u16string(1, u'a' + r % 26));
      sheet.SetCellValue(TCellAddress{2, r}, TCellValue::FromNumber(r * 1.25));
      // With r = 3k the text repeats after 7 steps and the font after 4, so each text meets each
      // font within 84 rows. Row 12, for example, takes the smile text in Calibri at 9 + 2 = 11
      // points.
      if (r % 3 == 0)
        SetStyledText(sheet, 3, r, Texts[static_cast<size_t>(r / 3) % std::size(Texts)], Fonts[r % 4], r % 2 == 0,
                      r % 4 == 0, 0, false, 9.0f + static_cast<float>(r % 5));
      // Each merge covers two rows and two columns, and the 40 rows between them keep the merges
      // from overlapping.
      if (r % 40 == 0) {
        SetStyledText(sheet, 4, r, u"merged and wrapped over two columns and rows", u"Calibri", true, false, 0, true);
        sheet.MergeRange(TCellRange{4, r, 5, r + 1});
        SetStyledText(sheet, 6, r, u"Turned", u"DejaVu Sans", false, true, 45);
      }
    }
    // The drawings are spread 250 rows apart so that they fall on different pages. On the second
    // sheet, whose cells end at row 300, the later ones lie below the text.
    for (int32_t k = 0; k < 4; ++k) {
      TDrawingAnchor anchor = TDrawingAnchor::Empty();
      anchor.FromCol = 5, anchor.FromRow = 30 + k * 250, anchor.ToCol = 7, anchor.ToRow = 36 + k * 250;
      auto picture = std::make_unique<TSheetDrawing>();
      picture->Kind = sdkPicture;
      picture->Anchor = anchor;
      picture->SetImage(TBytes(png.begin(), png.end()), u"image/png");
      picture->ImageOpacity = k % 2 ? 128 : 255;
      sheet.Drawings().Add(std::move(picture));
      anchor.FromCol = 4, anchor.FromRow = 100 + k * 250, anchor.ToCol = 8, anchor.ToRow = 115 + k * 250;
      auto chart = std::make_unique<TSheetDrawing>();
      chart->Kind = sdkChart;
      chart->Anchor = anchor;
      chart->ChartType = k % 2 ? sctLine : sctColumn;
      chart->Title = u"Chart \u05D0";
      TSheetChartSeries series;
      series.Title = u"Values";
      series.Values = {1, 3, 2, 5};
      chart->SetSeries({series});
      TSheetChartSubplot plot;
      plot.ChartType = chart->ChartType;
      plot.Series = {series};
      chart->SetSubplots({plot});
      sheet.Drawings().Add(std::move(chart));
    }
    TPageSetup& setup = sheet.PageSetup();
    // The &N code puts the total page count on each page, so even the first page's bytes depend on
    // how many pages follow.
    setup.SetHeader({u"&\"Carlito,Bold\"&A", u"Page &P of &N", u"\u05D3\u05E3 &P"});
    setup.SetFooter({u"&F", u"", u"&I&8footer"});
    setup.SetTitleRows(1, 2);
    if (s == 1) setup.SetScalePercent(70);
  }
}

}  // namespace PdfWriterTestFile

// Pages painted and streams deflated on helper threads come out as the calling thread alone
// writes them: the same bytes at any number of helpers, over more pages than are kept waiting,
// with every kind of resource a page can add (faces first used on a later page, fallback fonts,
// transparency states, pictures).
TEST(PdfWriterTest, ExportBytesDoNotDependOnTheHelpers) {
  TWorkbook wb;
  PdfWriterTestFile::FillVariedBook(wb);
  TPrintJobSettings job;
  job.What = pwEntireWorkbook;
  std::string first;
  int32_t firstPages = 0;
  // Zero helpers must come first: that run, painted by the calling thread alone, becomes the
  // reference for the others.
  for (const unsigned helpers : {0u, 1u, 3u, 8u}) {
    std::ostringstream out;
    int32_t pages = 0;
    TPdfIO::SaveToStream(&wb, out, job, TCellRange{}, 0, u"book.xlsx", 96, &pages, helpers);
    if (first.empty()) {
      first = out.str();
      firstPages = pages;
      EXPECT_GT(pages, 30);
      ExpectConsistentXref(first);
      // These checks make sure the book really brings in masks, transparency states and many
      // faces; without them equal bytes would prove little.
      EXPECT_NE(first.find("/SMask"), std::string::npos);
      EXPECT_NE(first.find("/Type /ExtGState"), std::string::npos);
      size_t faces = 0;  // the fonts asked for and the fallbacks of the other scripts
      for (size_t at = first.find("/FontFile"); at != std::string::npos; at = first.find("/FontFile", at + 1)) ++faces;
      EXPECT_GE(faces, 6u);
      continue;
    }
    EXPECT_EQ(pages, firstPages) << helpers;
    // Compared inside EXPECT_TRUE so that a failure does not print two whole PDF files.
    EXPECT_TRUE(out.str() == first) << helpers << " helpers";
  }
}
