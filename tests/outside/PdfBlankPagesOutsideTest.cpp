// A PDF export without blank pages, read back by poppler and qpdf: a sheet whose only far cell is
// XFD1048576 gives two pages whose footers count two pages, and a picture below the cells gets
// a page of its own, in the reader's eyes as in our pagination.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "OutsideTools.hpp"
#include "PngFixture.hpp"
#include "Quadrivon.IO.Pdf.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace PdfBlankPagesOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

namespace {

bool HaveTools() {
  return HaveProgram("/usr/bin/qpdf") && HaveProgram("/usr/bin/pdftotext") && HaveProgram("/usr/bin/pdfinfo") &&
         HaveProgram("/usr/bin/pdfimages");
}

// Both output streams go into run.txt, so warnings a tool writes to standard error are part of the
// returned text. Each call overwrites that file, which is why its text is read back at once.
// AStatus receives the raw value of std::system, where 0 means success.
std::string Output(const TTempFolder& AFolder, const std::string& ACommand, int* AStatus = nullptr) {
  const std::string out = AFolder / "run.txt";
  const int status = std::system((std::string(HangGuard) + ACommand + " >" + Quoted(out) + " 2>&1").c_str());
  if (AStatus) *AStatus = status;
  return ReadText(out);
}

// Giving the same number to -f and -l limits pdftotext to one page, counted from 1. The final "-"
// sends the text to standard output, where Output picks it up.
std::string PageText(const TTempFolder& AFolder, const std::string& APdf, int32_t APage) {
  const std::string page = std::to_string(APage);
  return Output(AFolder, "pdftotext -enc UTF-8 -f " + page + " -l " + page + " " + Quoted(APdf) + " -");
}

}  // namespace

TEST(PdfBlankPagesOutsideTest, FarCellGivesTwoPagesCountedInTheFooters) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf or poppler-utils missing";
  TTempFolder folder;
  TWorkbook wb;
  TWorksheet& sheet = *wb.GetSheet(0);
  sheet.SetCellText(TCellAddress{1, 1}, u"NearCell");
  // The address takes the column first: 16384 is XFD and 1048576 is the last row. The used range
  // therefore spans the entire sheet while only two cells hold anything.
  sheet.SetCellText(TCellAddress{16384, 1048576}, u"FarCell");
  THeaderFooterSection footer;
  // &P and &N stand for the page number and the page count, so the texts checked below show
  // whether numbering runs over the kept pages alone: the far cell's page must read "Page 2 of 2".
  footer.Center = u"Page &P of &N";
  sheet.PageSetup().SetFooter(footer);
  const std::string pdf = folder / "far.pdf";
  int32_t pages = 0;
  TPdfIO::SaveToFile(&wb, pdf, {}, TCellRange{}, 0, 96, &pages);
  ASSERT_EQ(pages, 2);
  int status = 0;
  const std::string check = Output(folder, "qpdf --check " + Quoted(pdf), &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
  const std::string info = Output(folder, "pdfinfo " + Quoted(pdf));
  const size_t at = info.find("Pages:");
  ASSERT_NE(at, std::string::npos) << info;
  // "Pages:" is six characters long, and atoi skips the padding before the number.
  EXPECT_EQ(std::atoi(info.c_str() + at + 6), 2) << info;
  const std::string first = PageText(folder, pdf, 1), second = PageText(folder, pdf, 2);
  EXPECT_NE(first.find("NearCell"), std::string::npos) << first;
  EXPECT_NE(first.find("Page 1 of 2"), std::string::npos) << first;
  EXPECT_NE(second.find("FarCell"), std::string::npos) << second;
  EXPECT_NE(second.find("Page 2 of 2"), std::string::npos) << second;
}

TEST(PdfBlankPagesOutsideTest, PictureBelowTheCellsPrintsOnItsOwnPage) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf or poppler-utils missing";
  TTempFolder folder;
  TWorkbook wb;
  TWorksheet& sheet = *wb.GetSheet(0);
  sheet.SetCellText(TCellAddress{1, 1}, u"Data");
  auto picture = std::make_unique<TSheetDrawing>();
  picture->Kind = sdkPicture;
  picture->Anchor.FromCol = 2;
  picture->Anchor.FromRow = 120;  // the third page down; the second holds nothing
  picture->Anchor.ToCol = 5;
  picture->Anchor.ToRow = 130;
  const std::string png = QdvTest::PngBytes(40, 30);
  picture->SetImage(TBytes(png.begin(), png.end()), u"image/png");
  // The drawing moves into the sheet here and the local pointer is empty afterwards, so its anchor
  // and image have to be set before this line.
  sheet.Drawings().Add(std::move(picture));
  const std::string pdf = folder / "picture.pdf";
  int32_t pages = 0;
  TPdfIO::SaveToFile(&wb, pdf, {}, TCellRange{}, 0, 96, &pages);
  ASSERT_EQ(pages, 2);
  int status = 0;
  const std::string check = Output(folder, "qpdf --check " + Quoted(pdf), &status);
  EXPECT_EQ(status, 0) << check;
  // pdfimages lists each image with the page it is on: one image, on page 2.
  const std::string list = Output(folder, "pdfimages -list " + Quoted(pdf));
  int32_t images = 0;
  // The table starts with a heading line and a line of dashes. The search finds the dashes, then
  // the newline that ends them. Without a table the position stays npos, the loop does not run,
  // and the count of 0 fails the last check with the output shown.
  size_t at = list.find("\n--");
  at = at == std::string::npos ? std::string::npos : list.find('\n', at + 1);
  while (at != std::string::npos && at + 1 < list.size()) {
    const size_t end = list.find('\n', at + 1);
    const std::string line = list.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    // Rows of other types, such as smask for a transparency mask, are passed over. The page number
    // is the first column, so atoi can read it from the start of the line.
    if (line.find("image") != std::string::npos) {
      ++images;
      EXPECT_EQ(std::atoi(line.c_str()), 2) << list;
    }
    at = end;
  }
  EXPECT_EQ(images, 1) << list;
}

}  // namespace PdfBlankPagesOutsideTestFile
