// PDF export read back by other programs: qpdf checks the structure, pdffonts that every font is
// embedded, pdftotext that the cell texts (Hebrew, Arabic and an emoji included) come back,
// pdftoppm that every page renders and that the page count is ours, LibreOffice that it opens the
// file; and a sheet with title rows printed on every page with every other row exactly once.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "OutsideTools.hpp"
#include "StyledCell.hpp"
#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.Grid.CairoCanvas.hpp"
#include "Quadrivon.IO.Pdf.hpp"
#include "Quadrivon.Print.Engine.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace PdfExportOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

namespace {

bool HavePdfTools() {
  return HaveProgram("/usr/bin/qpdf") && HaveProgram("/usr/bin/pdftotext") && HaveProgram("/usr/bin/pdffonts") &&
         HaveProgram("/usr/bin/pdftoppm") && HaveProgram("/usr/bin/pdfinfo");
}

// The command's standard output; AStatus gets its exit status.
std::string Capture(const TTempFolder& AFolder, const std::string& ACommand, int* AStatus = nullptr) {
  // One file serves every call, so a result must be read before the next command runs. Standard
  // error is joined to it, which lets the searches for "WARNING" and the failure messages see what
  // a tool complains about.
  const std::string out = AFolder / "capture.txt";
  const int status = std::system((std::string(HangGuard) + ACommand + " >" + Quoted(out) + " 2>&1").c_str());
  if (AStatus) *AStatus = status;
  return ReadText(out);
}

using QdvTest::SetStyledText;

// Gives -1 when pdfinfo prints no "Pages:" line, so a comparison with the exporter's count fails
// with a plain message instead of an exception from stoi.
int32_t PdfPages(const TTempFolder& AFolder, const std::string& APdf) {
  const std::string info = Capture(AFolder, "pdfinfo " + Quoted(APdf));
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// A binary PPM (P6) as rows of RGB bytes; empty when it is not one.
std::string ReadPpm(const std::string& AFile, int32_t& AWidth, int32_t& AHeight) {
  const std::string data = ReadText(AFile);
  int maxValue = 0, consumed = 0;
  AWidth = AHeight = 0;
  // %n stores how many characters were read and is not counted in the result, hence 3 conversions
  // and not 4. A maximum of 255 means one byte per colour sample, which the size below relies on.
  if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &AWidth, &AHeight, &maxValue, &consumed) != 3 || maxValue != 255)
    return {};
  // The factors are widened before multiplying so that a large page cannot overflow 32 bits. A
  // page of 816 x 1056 pixels takes 2585088 bytes.
  const size_t size = static_cast<size_t>(AWidth) * static_cast<size_t>(AHeight) * 3;
  // Exactly one whitespace byte separates the header from the pixels. For "P6\n816 1056\n255\n"
  // consumed is 15 and the pixels start at byte 16. Skipping more whitespace would be wrong, as a
  // pixel byte may have the value of a blank.
  if (data.size() < static_cast<size_t>(consumed) + 1 + size) return {};
  return data.substr(static_cast<size_t>(consumed) + 1, size);
}

}  // namespace

// The same workbook is drawn along two paths: exported to PDF and rasterised by pdftoppm, and laid
// out by the print engine and drawn straight onto a Cairo canvas. The pages are then compared pair
// by pair.
TEST(PdfExportOutsideTest, RenderedPagesMatchTheCairoCanvas) {
  if (!HavePdfTools()) GTEST_SKIP() << "poppler-utils missing";
  TTempFolder folder;
  TWorkbook wb;
  TWorksheet& sheet = *wb.GetSheet(0);
  // Fonts alternate by column and the letter varies with row times column: row 5, column 6 gives
  // 30 % 26 = 4, so "TextE".
  for (int32_t r = 1; r <= 70; ++r)
    for (int32_t c = 1; c <= 12; ++c)
      SetStyledText(sheet, c, r, u"Text" + std::u16string(1, u'A' + (r * c) % 26), c % 2 ? u"Calibri" : u"Arial",
                    r % 3 == 0, false);
  sheet.PageSetup().SetPrintGridlines(true);
  const std::string pdf = folder / "pages.pdf";
  int32_t pages = 0;
  TPdfIO::SaveToFile(&wb, pdf, {}, TCellRange{}, 0, 96, &pages);
  // The arguments for range, sheet and resolution repeat those of the export, because page i of
  // this document is compared with page i of the PDF. The check on the count stops the test before
  // pages could be paired wrongly.
  const auto doc = TPrintEngine::BuildDocument(&wb, {}, TCellRange{}, 0, 96, u"pages.pdf");
  ASSERT_EQ(doc->Count(), pages);
  int status = 0;
  // 96 dots per inch is also the canvas's resolution, so both images have the same size in pixels
  // and need no scaling before they are compared.
  Capture(folder, "pdftoppm -r 96 " + Quoted(pdf) + " " + Quoted(folder / "p"), &status);
  ASSERT_EQ(status, 0);
  for (int32_t i = 0; i < pages; ++i) {
    const TPrintPageInfo& page = doc->GetPage(i);
    TCairoGridCanvas cairo(page.PaperWidthPx, page.PaperHeightPx, 96);
    // Text scaled with the page, as the export does.
    TFontScaleGridCanvas scaled(&cairo, static_cast<float>(page.ScalePercent) / 100.0f);
    TPrintEngine::RenderPage(doc.get(), i, &scaled, 96, 1.0f);
    char name[32];
    // pdftoppm pads page numbers to the width of the last one: page 3 is p-3.ppm in a document of
    // 9 pages and p-03.ppm in one of 10. The two patterns cover up to 99 pages.
    std::snprintf(name, sizeof(name), pages >= 10 ? "p-%02d.ppm" : "p-%d.ppm", i + 1);
    int32_t w = 0, h = 0;
    const std::string pixels = ReadPpm(folder / name, w, h);
    ASSERT_FALSE(pixels.empty()) << name;
    // The loops below use w and h to index both images, so a difference in size has to end the
    // test here.
    ASSERT_EQ(w, page.PaperWidthPx);
    ASSERT_EQ(h, page.PaperHeightPx);
    // Mean difference of the grey levels of 8 x 8 blocks: the two rasterisers place and smooth
    // glyph edges a little differently, the blocks' ink must agree.
    double sum = 0;
    int32_t blocks = 0;
    // Only full blocks are compared. On a page 1123 pixels high that makes 140 rows of blocks, and
    // the last 3 pixel rows are left out.
    for (int32_t by = 0; by + 8 <= h; by += 8)
      for (int32_t bx = 0; bx + 8 <= w; bx += 8) {
        // ours sums the PDF's pixels and theirs the Cairo canvas's. Their difference is used
        // without its sign, so the order does not matter.
        double ours = 0, theirs = 0;
        for (int32_t y = by; y < by + 8; ++y)
          for (int32_t x = bx; x < bx + 8; ++x) {
            // Three bytes per pixel, row after row without padding: pixel (2, 1) of an image 816
            // wide starts at (816 + 2) * 3 = 2454.
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
            ours += (static_cast<uint8_t>(pixels[at]) + static_cast<uint8_t>(pixels[at + 1]) +
                     static_cast<uint8_t>(pixels[at + 2])) /
                    3.0;
            // The low three bytes are averaged with equal weight, so the result is the same
            // whichever of them is red or blue. The top byte is ignored.
            const uint32_t c = cairo.PixelColor(x, y);
            theirs += ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)) / 3.0;
          }
        // The difference is taken between the sums of the 64 pixels, not pixel by pixel, so ink
        // that moves by a pixel inside a block cancels out. Ink that is missing or crosses into
        // the next block still counts.
        sum += std::abs(ours - theirs) / 64.0;
        ++blocks;
      }
    // The divisor is at least 1, which avoids dividing by zero when a page is smaller than one
    // block.
    const double mean = sum / std::max(1, blocks);
    // The limit is 4 grey levels out of 255, averaged over the page, so blank areas pull the mean
    // down.
    EXPECT_LT(mean, 4.0) << "page " << i + 1;
    EXPECT_GT(mean, -1.0);
  }
}

TEST(PdfExportOutsideTest, ReadersAcceptFontsAndTexts) {
  if (!HavePdfTools()) GTEST_SKIP() << "qpdf or poppler-utils missing";
  TTempFolder folder;
  TWorkbook wb;
  TWorksheet& sheet = *wb.GetSheet(0);
  const char16_t* fonts[] = {u"Calibri", u"Cambria", u"Arial", u"Times New Roman", u"DejaVu Sans", u"Courier New"};
  int32_t row = 1;
  // Each cell names its font and style in its own text, which lets the search below tell them
  // apart: Times New Roman in style 1 is "FaceTim1". Six fonts in three styles fill rows 1 to 18
  // of the first column.
  for (const char16_t* font : fonts)
    for (int32_t style = 0; style < 3; ++style)
      SetStyledText(sheet, 1, row++, u"Face" + std::u16string(font).substr(0, 3) + std::u16string(1, u'0' + style),
                    font, style == 1, style == 2);
  SetStyledText(sheet, 2, 1, u"שלום עולם", u"Calibri", false, false);
  SetStyledText(sheet, 2, 2, u"مرحبا بالعالم", u"Arial", false, false);
  SetStyledText(sheet, 2, 3, u"smile \U0001F600 end", u"DejaVu Sans", false, false);
  SetStyledText(sheet, 2, 4, u"Turned", u"Calibri", false, false, 90);
  SetStyledText(sheet, 2, 5, u"wrapped words in a narrow cell", u"Calibri", false, false, 0, true);
  // These rows make the sheet long enough for the second page asserted below. The letter is A
  // where the row divides by 26, so "LineA" is first found in row 26.
  for (int32_t r = 20; r <= 140; ++r) sheet.SetCellText(TCellAddress{3, r}, u"Line" + std::u16string(1, u'A' + r % 26));

  const std::string pdf = folder / "book.pdf";
  int32_t pages = 0;
  TPdfIO::SaveToFile(&wb, pdf, {}, TCellRange{}, 0, 96, &pages);
  ASSERT_GE(pages, 2);

  int status = 0;
  const std::string check = Capture(folder, "qpdf --check " + Quoted(pdf), &status);
  // Status and text are both checked: the searches below also demand qpdf's own success sentence
  // and the absence of warnings.
  EXPECT_EQ(status, 0) << check;
  EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;

  const std::string fontList = Capture(folder, "pdffonts " + Quoted(pdf));
  int32_t fontRows = 0;
  // The match is the end of the dashed line under pdffonts' headings. The loop then starts just
  // after that line's newline, on the first font.
  size_t pos = fontList.find("---\n");
  ASSERT_NE(pos, std::string::npos) << fontList;
  for (pos = fontList.find('\n', pos) + 1; pos < fontList.size();) {
    const size_t end = fontList.find('\n', pos);
    // When the last line has no newline, end is npos and the length is so large that substr takes
    // the rest. The check for npos further down then leaves the loop.
    const std::string line = fontList.substr(pos, end - pos);
    if (!line.empty()) {
      ++fontRows;
      // This row check and the next read the type column and the three yes/no columns that follow
      // the encoding, so each font listed in the file has to meet both.
      EXPECT_NE(line.find("CID TrueType"), std::string::npos) << line;
      EXPECT_NE(line.find(" yes yes yes "), std::string::npos) << line;  // embedded, subset, ToUnicode
    }
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  // A lower bound on the rows, since the loop above checks nothing when the table is empty.
  EXPECT_GE(fontRows, 4) << fontList;

  const std::string text = Capture(folder, "pdftotext -enc UTF-8 " + Quoted(pdf) + " -");
  // The Arabic phrase is searched word by word, while the Hebrew one must come back with its
  // blank. The escaped bytes are U+1F600 in UTF-8.
  for (const char* expected : {"FaceCal0", "FaceCal1", "FaceCam2", "FaceAri0", "FaceTim1", "FaceDej2", "FaceCou0",
                               "שלום עולם", "مرحبا", "بالعالم", "smile", "\xF0\x9F\x98\x80", "Turned", "LineA"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

  EXPECT_EQ(PdfPages(folder, pdf), pages);
  const std::string pngs = folder / "page";
  // A low resolution is enough, because only the number of rendered files is looked at and not
  // their contents.
  Capture(folder, "pdftoppm -r 24 -png " + Quoted(pdf) + " " + Quoted(pngs), &status);
  EXPECT_EQ(status, 0);
  int32_t rendered = 0;
  // Counts by extension over the test's whole folder, so nothing else in this test may write a
  // .png file there.
  for (const auto& entry : fs::directory_iterator(folder.Path()))
    if (entry.path().extension() == ".png") ++rendered;
  EXPECT_EQ(rendered, pages);
}

// Chinese comes back whether or not a Chinese font is installed (a missing one leaves boxes that
// keep their text), and so does a character that no font has at all (U+10FFFD).
TEST(PdfExportOutsideTest, TextNoFontDrawsIsFoundByReaders) {
  if (!HavePdfTools()) GTEST_SKIP() << "poppler-utils missing";
  TTempFolder folder;
  TWorkbook wb;
  TWorksheet& sheet = *wb.GetSheet(0);
  sheet.SetCellText(TCellAddress{1, 1}, u"\u4E2D\u6587\u5B57\u4F53\u6D4B\u8BD5");
  // \U takes exactly eight digits, so the "r" of "right" stays outside the escape. The character
  // needs a surrogate pair in UTF-16, which puts both halves through the export.
  sheet.SetCellText(TCellAddress{1, 2}, u"left\U0010FFFDright");
  const std::string pdf = folder / "missing.pdf";
  TPdfIO::SaveToFile(&wb, pdf, {}, TCellRange{}, 0, 96);
  int status = 0;
  const std::string check = Capture(folder, "qpdf --check " + Quoted(pdf), &status);
  EXPECT_EQ(status, 0) << check;
  const std::string text = Capture(folder, "pdftotext -enc UTF-8 " + Quoted(pdf) + " -");
  // The six characters as UTF-8, three bytes each: U+4E2D is E4 B8 AD. They must come back
  // together and in order.
  EXPECT_NE(text.find("\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE4\xBD\x93\xE6\xB5\x8B\xE8\xAF\x95"), std::string::npos)
      << text;
  // F4 8F BF BD is U+10FFFD in UTF-8. A \x escape runs on over hexadecimal digits, so this literal
  // works because "r" is not one.
  EXPECT_NE(text.find("left\xF4\x8F\xBF\xBDright"), std::string::npos) << text;
}

// A 3-D pie as a real file has it (the plot area placed by hand, labels with category and
// percentage) prints its labels as the file asks: every label's text is in the PDF.
TEST(PdfExportOutsideTest, PieLabelsPrintWithCategoryAndPercentage) {
  if (!HavePdfTools()) GTEST_SKIP() << "poppler-utils missing";
  TTempFolder folder;
  TWorkbook wb;
  TWorksheet& sheet = *wb.GetSheet(0);
  sheet.SetCellText(TCellAddress{1, 1}, u"Regions");
  auto chart = std::make_unique<TSheetDrawing>();
  chart->Kind = sdkChart;
  chart->ChartType = sctPie;
  chart->ChartIs3D = true;
  chart->ViewRotX = 30;
  chart->LegendPos = clpRight;
  TSheetChartSeries share;
  share.Title = u"Share";
  // The values add up to 100, so each is its own percentage and the expected labels can be read
  // off: 45 becomes "45%".
  share.Values = {45, 30, 12, 6, 4, 2, 1};
  share.Categories = {u"North", u"South", u"East", u"West", u"Centre", u"Islands", u"Abroad"};
  share.ShowDataLabels = true;
  share.Labels.Assigned = share.Labels.ShowCatName = share.Labels.ShowPercent = share.Labels.ShowLeaderLines = true;
  share.Labels.Position = cdlpBestFit;
  // SetSeries is given a list built from share, so the series has to be complete, labels included,
  // before this call.
  chart->SetSeries({share});
  TSheetChartManualLayout& plot = chart->PlotLayout;
  plot.HasX = plot.HasY = plot.HasW = plot.HasH = true;
  plot.XMode = plot.YMode = clmEdge;
  plot.X = 0.1;
  plot.Y = 0.1;
  plot.W = 0.6;
  plot.H = 0.8;
  chart->Anchor.FromCol = 1;
  chart->Anchor.FromRow = 2;
  chart->Anchor.ToCol = 9;
  chart->Anchor.ToRow = 24;
  sheet.Drawings().Add(std::move(chart));
  sheet.SetCellText(TCellAddress{10, 26}, u"end");  // the printed range takes in the whole chart

  const std::string pdf = folder / "pie.pdf";
  TPdfIO::SaveToFile(&wb, pdf, {}, TCellRange{}, 0, 96, nullptr);
  const std::string text = Capture(folder, "pdftotext -enc UTF-8 " + Quoted(pdf) + " -");
  for (const char* label : {"North", "45%", "South", "30%", "East", "12%", "West", "6%", "Centre", "4%", "Islands",
                            "2%", "Abroad", "1%"})
    EXPECT_NE(text.find(label), std::string::npos) << label << "\n" << text;
}

// In print as on screen: General shortens a number that does not fit its default column without
// a bare decimal point or hashes, and a shape's text wraps inside the shape, every word showing.
TEST(PdfExportOutsideTest, GeneralNumbersShortenAndShapeTextWraps) {
  if (!HavePdfTools()) GTEST_SKIP() << "poppler-utils missing";
  TTempFolder folder;
  TWorkbook wb;
  TWorksheet& sheet = *wb.GetSheet(0);
  // The two numbers need different shortening. 120889.9598 must round to 120890 without a decimal
  // point left behind, and 20000100000 must turn to exponent form and lose its small digits,
  // giving 2E+10.
  sheet.SetCellValue(TCellAddress{1, 1}, TCellValue::FromNumber(120889.9598));
  sheet.SetCellValue(TCellAddress{1, 2}, TCellValue::FromNumber(20000100000));
  const std::u16string sentence = u"every word of this rather long sentence shows inside its narrow box";
  auto shape = std::make_unique<TSheetDrawing>();
  shape->Kind = sdkShape;
  shape->PresetGeom = u"rect";
  shape->Text = sentence;
  shape->TextWrap = true;
  shape->Anchor.Kind = dakOneCell;
  shape->Anchor.FromCol = 3;
  shape->Anchor.FromRow = 2;
  // The box is one and a half inches wide and two high. Multiplying before dividing matters with
  // whole numbers: 3 / 2 on its own would be 1.
  shape->Anchor.ExtCxEmu = EmuPerInch * 3 / 2;
  shape->Anchor.ExtCyEmu = EmuPerInch * 2;
  sheet.Drawings().Add(std::move(shape));
  sheet.SetCellText(TCellAddress{9, 16}, u"end");  // the printed range takes in the whole shape

  const std::string pdf = folder / "general.pdf";
  TPdfIO::SaveToFile(&wb, pdf, {}, TCellRange{}, 0, 96, nullptr);
  // With -layout the text keeps the lines of the page, which the wrapping check at the end depends
  // on.
  const std::string text = Capture(folder, "pdftotext -layout -enc UTF-8 " + Quoted(pdf) + " -");
  EXPECT_NE(text.find("120890"), std::string::npos) << text;
  EXPECT_EQ(text.find("120890."), std::string::npos) << text;
  EXPECT_NE(text.find("2E+10"), std::string::npos) << text;
  // No hash mark may appear anywhere in the text, as the sheet itself contains none and a number
  // too wide for its column is shown as hashes.
  EXPECT_EQ(text.find('#'), std::string::npos) << text;
  const std::string words = Utf16ToUtf8(sentence);
  // The words are searched one by one because a line break may fall between any two. For the last
  // word find gives npos, min turns that into the length, and the next start lies past the end,
  // which stops the loop.
  for (size_t at = 0; at < words.size();) {
    const size_t end = std::min(words.find(' ', at), words.size());
    EXPECT_NE(text.find(words.substr(at, end - at)), std::string::npos) << words.substr(at, end - at) << "\n" << text;
    at = end + 1;
  }
  // Wrapped: the first and the last word stand on different lines.
  const size_t first = text.find("every word");
  // The search for the newline and for "box" both start at this position, so it has to exist.
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_LT(text.find('\n', first), text.find("box", first)) << text;
}

TEST(PdfExportOutsideTest, TitleRowsOnEveryPageAndEveryRowOnce) {
  if (!HavePdfTools()) GTEST_SKIP() << "poppler-utils missing";
  TTempFolder folder;
  TWorkbook wb;
  TWorksheet& sheet = *wb.GetSheet(0);
  sheet.SetCellText(TCellAddress{1, 1}, u"TitleOne");
  sheet.SetCellText(TCellAddress{1, 2}, u"TitleTwo");
  // Rows 3 to 60 get names of a fixed seven characters, Band003 to Band060. The fixed length lets
  // the count below cut each name out of the page text.
  for (int32_t r = 3; r <= 60; ++r) {
    char name[16];
    std::snprintf(name, sizeof(name), "Band%03d", r);
    sheet.SetCellText(TCellAddress{1, r}, std::u16string(name, name + std::strlen(name)));
  }
  // Rows 1 and 2 repeat on each page, so they are checked page by page and carry names without
  // "Band", which keeps them out of the count.
  sheet.PageSetup().SetTitleRows(1, 2);
  const std::string pdf = folder / "titles.pdf";
  int32_t pages = 0;
  TPdfIO::SaveToFile(&wb, pdf, {}, TCellRange{}, 0, 96, &pages);
  ASSERT_GE(pages, 2);
  EXPECT_EQ(PdfPages(folder, pdf), pages);
  std::map<std::string, int32_t> seen;
  for (int32_t page = 1; page <= pages; ++page) {
    const std::string text = Capture(folder, "pdftotext -enc UTF-8 -f " + std::to_string(page) + " -l " +
                                                 std::to_string(page) + " " + Quoted(pdf) + " -");
    EXPECT_NE(text.find("TitleOne"), std::string::npos) << page;
    EXPECT_NE(text.find("TitleTwo"), std::string::npos) << page;
    // Searching on from at + 1 finds the next name, and the map counts a name over all pages
    // together, so a row printed again on a later page shows as 2.
    for (size_t at = text.find("Band"); at != std::string::npos; at = text.find("Band", at + 1))
      ++seen[text.substr(at, 7)];
  }
  // Rows 3 to 60 are 58 names. This catches a row lost at a page break, and the count of 1 for
  // each name catches a repeated one.
  EXPECT_EQ(seen.size(), 58u);
  for (const auto& [name, count] : seen) EXPECT_EQ(count, 1) << name;
}

TEST(PdfExportOutsideTest, LibreOfficeOpensTheExport) {
  if (!HaveProgram(Soffice) || !HavePdfTools()) GTEST_SKIP() << "LibreOffice or poppler-utils missing";
  TTempFolder folder;
  // LibreOffice reads PDF files through Draw's import filter; without it there is nothing to check.
  if (Capture(folder, "ls /usr/lib/libreoffice/program/").find("libpdfimportlo.so") == std::string::npos)
    GTEST_SKIP() << "LibreOffice's PDF import is not installed";
  TWorkbook wb;
  TWorksheet& sheet = *wb.GetSheet(0);
  for (int32_t r = 1; r <= 80; ++r) sheet.SetCellText(TCellAddress{1, r}, u"Cell" + std::u16string(1, u'A' + r % 26));
  const std::string pdf = folder / "lo.pdf";
  int32_t pages = 0;
  TPdfIO::SaveToFile(&wb, pdf, {}, TCellRange{}, 0, 96, &pages);
  // The converted file takes the input's name, lo.pdf, so it needs a folder of its own; in the
  // same folder it would replace the export being tested.
  const std::string out = folder / "out";
  fs::create_directories(out);
  ASSERT_TRUE(ConvertWithLibreOffice(folder, pdf, out, "pdf", "draw_pdf_import"));
  // The page count is taken from the file LibreOffice wrote, so it shows how many pages
  // LibreOffice saw in ours.
  EXPECT_EQ(PdfPages(folder, (fs::path(out) / "lo.pdf").string()), pages);
}

}  // namespace PdfExportOutsideTestFile
