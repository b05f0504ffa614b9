// A workbook written by openpyxl (amounts in three families, right-to-left numbers, Chinese,
// Japanese, Korean and emoji, a wrapped address, italics, a CFF font, header and footer font
// codes, a chart without cached values) printed to PDF and read back by other programs: qpdf
// checks the file, pdftotext that every digit and character is there, pdffonts that the italic
// and CFF faces are embedded as themselves, and pdftoppm's raster that every amount ends inside
// its cell where our own page raster ends it and that the wrapped cell breaks into the same lines
// as on our page and on the screen picture of demo --png. And a long sheet printed one page wide,
// automatic tall.

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "OutsideTools.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Grid.CairoCanvas.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.IO.Pdf.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.Print.Engine.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace PrintFixtureOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

bool HavePdfTools() {
  return HaveProgram("/usr/bin/qpdf") && HaveProgram("/usr/bin/pdftotext") && HaveProgram("/usr/bin/pdffonts") &&
         HaveProgram("/usr/bin/pdftoppm");
}

std::string Capture(const TTempFolder& AFolder, const std::string& ACommand, int* AStatus = nullptr) {
  const std::string out = AFolder / "capture.txt";
  const int status = std::system((std::string(HangGuard) + ACommand + " >" + Quoted(out) + " 2>&1").c_str());
  if (AStatus) *AStatus = status;
  return ReadText(out);
}

// Grey levels of a picture file (PPM or PNG, read by stb), row by row.
struct TGrey {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;
  uint8_t At(int32_t AX, int32_t AY) const {
    return Pixels[static_cast<size_t>(AY) * static_cast<size_t>(Width) + static_cast<size_t>(AX)];
  }
};

TGrey ReadGrey(const std::string& AFile) {
  TGrey grey;
  int w = 0, h = 0, n = 0;
  stbi_uc* data = stbi_load(AFile.c_str(), &w, &h, &n, 1);
  if (!data) return grey;
  grey.Width = w;
  grey.Height = h;
  grey.Pixels.assign(data, data + static_cast<size_t>(w) * static_cast<size_t>(h));
  stbi_image_free(data);
  return grey;
}

TGrey GreyOf(const TCairoGridCanvas& ACanvas) {
  TGrey grey;
  grey.Width = ACanvas.Width();
  grey.Height = ACanvas.Height();
  grey.Pixels.resize(static_cast<size_t>(grey.Width) * static_cast<size_t>(grey.Height));
  for (int32_t y = 0; y < grey.Height; ++y)
    for (int32_t x = 0; x < grey.Width; ++x) {
      const uint32_t c = ACanvas.PixelColor(x, y);
      grey.Pixels[static_cast<size_t>(y) * static_cast<size_t>(grey.Width) + static_cast<size_t>(x)] =
          static_cast<uint8_t>(((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)) / 3);
    }
  return grey;
}

struct TBox {
  int32_t Left, Top, Right, Bottom;  // right and bottom exclusive
};

// The rightmost column of ink (grey below 128) in the box; -1 for none.
int32_t RightmostInk(const TGrey& AGrey, const TBox& ABox) {
  for (int32_t x = std::min(ABox.Right, AGrey.Width) - 1; x >= std::max(0, ABox.Left); --x)
    for (int32_t y = std::max(0, ABox.Top); y < std::min(ABox.Bottom, AGrey.Height); ++y)
      if (AGrey.At(x, y) < 128) return x;
  return -1;
}

// The text lines in the box: runs of pixel rows with ink, as (top, bottom, left, right).
std::vector<TBox> InkLines(const TGrey& AGrey, const TBox& ABox) {
  std::vector<TBox> lines;
  bool open = false;
  for (int32_t y = std::max(0, ABox.Top); y <= std::min(ABox.Bottom, AGrey.Height); ++y) {
    int32_t left = -1, right = -1;
    if (y < std::min(ABox.Bottom, AGrey.Height))
      for (int32_t x = std::max(0, ABox.Left); x < std::min(ABox.Right, AGrey.Width); ++x)
        if (AGrey.At(x, y) < 160) {
          if (left < 0) left = x;
          right = x;
        }
    if (left >= 0) {
      if (!open) lines.push_back({left, y, right, y});
      TBox& line = lines.back();
      line.Left = std::min(line.Left, left);
      line.Right = std::max(line.Right, right);
      line.Bottom = y;
      open = true;
    } else {
      open = false;
    }
  }
  return lines;
}

// What is left of a text without its blanks and invisible direction marks.
std::string Squeezed(const std::string& AText) {
  std::string out;
  for (size_t i = 0; i < AText.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(AText[i]);
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f') continue;
    // U+200E, U+200F and U+202A..U+202E in UTF-8.
    if (c == 0xE2 && i + 2 < AText.size() && static_cast<unsigned char>(AText[i + 1]) == 0x80) {
      const unsigned char d = static_cast<unsigned char>(AText[i + 2]);
      if (d == 0x8E || d == 0x8F || (d >= 0xAA && d <= 0xAE)) {
        i += 2;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

void LoadAndRecalculate(TWorkbook& AWorkbook, const std::string& AFile) {
  TXlsxReader::LoadFromFile(AWorkbook, AFile);
  TFormulaEvaluator evaluator(&AWorkbook);
  evaluator.RecalculateAll();
}

TEST(PrintFixtureOutsideTest, ReadersFindEveryCharacterFaceAndDigitInTheirCells) {
  if (!HavePdfTools() || !HaveOpenpyxl()) GTEST_SKIP() << "poppler-utils, qpdf or openpyxl missing";
  TTempFolder folder;
  const std::string book = folder / "book.xlsx", pdf = folder / "book.pdf";
  ASSERT_TRUE(RunScript(folder, "print_fixture.py", {"book", book}));
  TWorkbook wb;
  LoadAndRecalculate(wb, book);
  int32_t pages = 0;
  TPdfIO::SaveToFile(&wb, pdf, {}, TCellRange{}, 0, 96, &pages);
  ASSERT_EQ(pages, 1);

  int status = 0;
  const std::string check = Capture(folder, "qpdf --check " + Quoted(pdf), &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;

  const std::string text = Squeezed(Capture(folder, "pdftotext " + Quoted(pdf) + " -", &status));
  ASSERT_EQ(status, 0);
  // pdftotext joins a word broken after a hyphen at a line's end: the address is looked for in two parts.
  for (const char* expected : {"2,469.00",
                               "4,938.00",
                               "7,407.00",
                               "13,579.25",
                               "27,158.50",
                               "40,737.75",
                               "86,420.50",
                               "172,841.00",
                               "259,261.50",
                               "7,531.75",
                               "15,063.50",
                               "22,595.25",
                               "4,321.50",
                               "8,643.00",
                               "12,964.50",
                               "中文",
                               "日本語",
                               "한국어",
                               "Smile😀",
                               "Italicwords",
                               "Bolditalic",
                               "Libertine97531",
                               "QuarterlyReport",
                               "Page1of1",
                               "https://example.com/reports/2026/quarterly",
                               "statements?region=north&year=2026",
                               "Jan",
                               "Apr",
                               "400"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " not in:\n" << text;
  EXPECT_TRUE(text.find("סכום") != std::string::npos || text.find("םוכס") != std::string::npos) << text;
  // The header's font codes are applied, not printed.
  EXPECT_EQ(text.find("&\""), std::string::npos) << text;
  EXPECT_EQ(text.find("&K"), std::string::npos) << text;

  const std::string fonts = Capture(folder, "pdffonts " + Quoted(pdf));
  for (const char* face : {"LiberationSerif-Italic", "LiberationSerif-BoldItalic", "LinLibertineO"})
    EXPECT_NE(fonts.find(face), std::string::npos) << face << " not in:\n" << fonts;
  size_t at = fonts.find("LinLibertineO");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(fonts.substr(at, fonts.find('\n', at) - at).find("CID Type 0C"), std::string::npos) << fonts;
  for (size_t pos = fonts.find("---\n"); pos != std::string::npos && pos + 4 < fonts.size();) {
    pos = fonts.find('\n', pos) + 1;
    const size_t end = fonts.find('\n', pos);
    const std::string line = fonts.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!line.empty()) {
      EXPECT_NE(line.find(" yes yes yes "), std::string::npos) << line;
    }
    if (end == std::string::npos) break;
  }

  // pdftoppm's raster beside our own raster of the same page.
  Capture(folder, "pdftoppm -r 96 -png " + Quoted(pdf) + " " + Quoted(folder / "page"), &status);
  ASSERT_EQ(status, 0);
  const TGrey theirs = ReadGrey(folder / "page-1.png");
  const auto doc = TPrintEngine::BuildDocument(&wb, {}, TCellRange{}, 0, 96, u"book.pdf");
  const TPrintPageInfo& page = doc->GetPage(0);
  ASSERT_EQ(theirs.Width, page.PaperWidthPx);
  ASSERT_EQ(theirs.Height, page.PaperHeightPx);
  ASSERT_EQ(page.ScalePercent, 100);
  TCairoGridCanvas cairo(page.PaperWidthPx, page.PaperHeightPx, 96);
  TPrintEngine::RenderPage(doc.get(), 0, &cairo, 96, 1.0f);
  const TGrey ours = GreyOf(cairo);
  const TWorksheet* sheet = wb.GetSheet(0);
  const auto colLeft = [&](int32_t ACol) {
    return page.ContentRect.Left + static_cast<int32_t>(TPrintEngine::SumColumnWidthsPx(sheet, 1, ACol - 1, 96));
  };
  const auto rowTop = [&](int32_t ARow) {
    return page.ContentRect.Top + static_cast<int32_t>(TPrintEngine::SumRowHeightsPx(sheet, 1, ARow - 1, 96));
  };
  for (int32_t row : {2, 3, 4, 5, 7})
    for (int32_t col = 2; col <= 4; ++col) {
      const TBox cell{colLeft(col), rowTop(row) + 1, colLeft(col + 1), rowTop(row + 1) - 1};
      const int32_t pdfEnd = RightmostInk(theirs, cell), cairoEnd = RightmostInk(ours, cell);
      ASSERT_GE(pdfEnd, 0) << "row " << row << " column " << col;
      EXPECT_LT(pdfEnd, cell.Right - 1) << "row " << row << " column " << col;
      EXPECT_NEAR(pdfEnd, cairoEnd, 2) << "row " << row << " column " << col;
    }

  // The wrapped address: the same lines in the PDF, on our page and on the screen.
  const TBox url{colLeft(5), rowTop(1), colLeft(6), rowTop(2)};
  const std::vector<TBox> pdfLines = InkLines(theirs, url), pageLines = InkLines(ours, url);
  ASSERT_GE(pdfLines.size(), 3u);
  ASSERT_EQ(pdfLines.size(), pageLines.size());
  for (size_t i = 0; i < pdfLines.size(); ++i) {
    EXPECT_NEAR(pdfLines[i].Left, pageLines[i].Left, 2) << "line " << i;
    EXPECT_NEAR(pdfLines[i].Right, pageLines[i].Right, 3) << "line " << i;
  }
#ifdef QDV_DEMO
  const std::string screen = folder / "screen.png";
  Capture(folder, std::string(QDV_DEMO) + " " + Quoted(book) + " --png " + Quoted(screen), &status);
  ASSERT_EQ(status, 0);
  TGridController controller(&wb);
  controller.SetClientSize(1280, 720);
  controller.RestoreSheetViewsFromWorkbook();
  controller.SyncToActiveSheet();
  const TGridRect rect = controller.GetCellRect(5, 1);
  const TGrey shown = ReadGrey(screen);
  const std::vector<TBox> screenLines =
      InkLines(shown, {static_cast<int32_t>(rect.Left) + 1, static_cast<int32_t>(rect.Top) + 1,
                       static_cast<int32_t>(rect.Right) - 1, static_cast<int32_t>(rect.Bottom) - 1});
  ASSERT_EQ(screenLines.size(), pdfLines.size());
  for (size_t i = 0; i < pdfLines.size(); ++i)
    EXPECT_NEAR(screenLines[i].Right - screenLines[i].Left, pdfLines[i].Right - pdfLines[i].Left, 3) << "line " << i;
#endif
}

// Fit to one page wide and automatic tall: over 2,000 rows print at the width's scale on as many
// pages as they need, every row once, instead of one page too small to read.
TEST(PrintFixtureOutsideTest, FitToWidthAutomaticTallPrintsReadablePages) {
  if (!HavePdfTools() || !HaveOpenpyxl()) GTEST_SKIP() << "poppler-utils, qpdf or openpyxl missing";
  TTempFolder folder;
  const std::string book = folder / "tall.xlsx", pdf = folder / "tall.pdf";
  ASSERT_TRUE(RunScript(folder, "print_fixture.py", {"tall", book, "2100"}));
  TWorkbook wb;
  LoadAndRecalculate(wb, book);
  const TPageSetup& setup = wb.GetSheet(0)->PageSetup();
  ASSERT_TRUE(setup.FitToPage());
  ASSERT_EQ(setup.FitToHeight(), 0);
  const auto doc = TPrintEngine::BuildDocument(&wb, {}, TCellRange{}, 0, 96, u"tall.pdf");
  ASSERT_GE(doc->Count(), 20);
  const int32_t scale = doc->GetPage(0).ScalePercent;
  EXPECT_GE(scale, 40);
  EXPECT_LT(scale, 100);
  int32_t nextRow = 1;
  for (int32_t i = 0; i < doc->Count(); ++i) {
    const TPrintPageInfo& page = doc->GetPage(i);
    EXPECT_EQ(page.ScalePercent, scale);
    EXPECT_EQ(page.CellRange.StartCol, 1);
    EXPECT_EQ(page.CellRange.EndCol, 14);
    EXPECT_EQ(page.CellRange.StartRow, nextRow);
    nextRow = page.CellRange.EndRow + 1;
  }
  EXPECT_EQ(nextRow, 2101);
  int32_t pages = 0;
  TPdfIO::SaveToFile(&wb, pdf, {}, TCellRange{}, 0, 96, &pages);
  EXPECT_EQ(pages, doc->Count());
  int status = 0;
  const std::string first = Capture(folder, "pdftotext -f 1 -l 1 " + Quoted(pdf) + " -", &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(first.find("Row 1\n"), std::string::npos) << first.substr(0, 400);
  EXPECT_NE(first.find("Text 1\n"), std::string::npos);
  const std::string last = Squeezed(Capture(
      folder, "pdftotext -f " + std::to_string(pages) + " -l " + std::to_string(pages) + " " + Quoted(pdf) + " -"));
  EXPECT_NE(last.find("Row2100"), std::string::npos);
  EXPECT_NE(last.find("25200"), std::string::npos);  // 2100 x 12
}

}  // namespace PrintFixtureOutsideTestFile
