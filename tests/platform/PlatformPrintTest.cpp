// The page sinks (PDF file, PNG pages), the VCL printer over them and the system print dialog's
// scripted answer; the spooler itself is checked against a real cupsd in tests/outside.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Platform.Ui.Print.hpp"
#include "Vcl.Printers.hpp"

namespace P = Quadrivon::Platform;

namespace PlatformPrintTestFile {

// Runs the PDF and PNG sinks directly through BeginDoc, NewPage and EndDoc, then drives the PDF
// sink through the VCL printer. Output goes to temporary files, which are read back as raw bytes
// or decoded pixels once EndDoc has delivered them. The fixture gives each test a headless
// backend, which also supplies the print dialog's answers and records what the dialog was asked.
std::string ReadFile(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The search resumes one character past each match, so overlapping matches count: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& AText, const std::string& AWhat) {
  size_t n = 0;
  for (size_t at = AText.find(AWhat); at != std::string::npos; at = AText.find(AWhat, at + 1)) ++n;
  return n;
}

// Only builds the name. The process id keeps test processes running side by side off each other's
// files; within one process the names must differ.
std::string TempPath(const std::string& AName) {
  return (std::filesystem::temp_directory_path() / ("qdv-print-" + std::to_string(::getpid()) + "-" + AName)).string();
}

class PlatformPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<P::THeadlessUiBackend>();
    P::SetUiBackend(Backend);
    Vcl::SetPrinter(nullptr);
  }
  void TearDown() override {
    Vcl::SetPrinter(nullptr);
    P::SetUiBackend(nullptr);
  }
  // Kept by the fixture so that a test can queue dialog answers and inspect the recorded dialogs.
  std::shared_ptr<P::THeadlessUiBackend> Backend;
};

}  // namespace PlatformPrintTestFile

namespace PlatformPrintTestFile {

using namespace PlatformPrintTestFile;

TEST_F(PlatformPrint, PdfFileSinkWritesEveryPageInItsOrientation) {
  const std::string path = TempPath("sink.pdf");
  P::TUiPdfFilePrinter pdf(path);
  P::TUiPrintDocumentInfo info;
  info.Orientation = P::upoLandscape;
  info.DPI = 96;
  pdf.BeginDoc(info);
  // A second BeginDoc must throw without harming the open document, which still takes its three
  // pages below.
  EXPECT_THROW(pdf.BeginDoc(info), P::EUiPrintError);
  for (int i = 0; i < 3; ++i) {
    cairo_t* cr = pdf.NewPage();
    cairo_rectangle(cr, 10, 10, 96, 96);  // one inch at 96 DPI
    cairo_fill(cr);
  }
  pdf.EndDoc();
  const std::string bytes = ReadFile(path);
  // With position 0, rfind can match only at the start, so this is a prefix test.
  ASSERT_EQ(bytes.rfind("%PDF", 0), 0u);
  EXPECT_NE(bytes.find("/Count 3"), std::string::npos);
  // 11 in * 72 = 792 and 8.5 in * 72 = 612; the 96 DPI of the drawing units does not alter the
  // paper size.
  EXPECT_GE(Count(bytes, "/MediaBox [ 0 0 792 612 ]"), 1u);  // landscape Letter in points
  // The check below that an empty document leaves no file relies on this removal, as the same path
  // is used again.
  std::remove(path.c_str());

  // Nothing printed is a failure, and no file appears.
  pdf.BeginDoc(info);
  EXPECT_THROW(pdf.EndDoc(), P::EUiPrintError);
  EXPECT_FALSE(std::filesystem::exists(path));
  // A file that cannot be written is a failure.
  P::TUiPdfFilePrinter nowhere("/nonexistent-dir/x.pdf");
  nowhere.BeginDoc(info);
  // Opening the document and the page must not throw; the bad path is reported at EndDoc.
  nowhere.NewPage();
  EXPECT_THROW(nowhere.EndDoc(), P::EUiPrintError);
}

TEST_F(PlatformPrint, PngSinkWritesOnePicturePerPageAndAbortLeavesNone) {
  const std::string prefix = TempPath("png");
  P::TUiPngPagePrinter png(prefix, 96);
  P::TUiPrintDocumentInfo info;
  info.DPI = 0;  // the printer's own
  png.BeginDoc(info);
  cairo_t* cr = png.NewPage();
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, 10, 10);
  cairo_fill(cr);
  png.NewPage();
  png.EndDoc();
  ASSERT_EQ(png.Files().size(), 2u);
  cairo_surface_t* page = cairo_image_surface_create_from_png(png.Files()[0].c_str());
  // 8.5 in * 96 = 816 and 11 in * 96 = 1056, so a DPI of 0 fell back to the 96 given to the
  // constructor.
  EXPECT_EQ(cairo_image_surface_get_width(page), 816);
  EXPECT_EQ(cairo_image_surface_get_height(page), 1056);
  const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(page));
  EXPECT_EQ(px[0] & 0xFFFFFF, 0xFF0000u);
  // Pixel 20 of the first row lies right of the 10-pixel red square and shows white paper. The
  // mask drops the top byte, which holds no colour.
  EXPECT_EQ(px[20] & 0xFFFFFF, 0xFFFFFFu);
  cairo_surface_destroy(page);
  for (const std::string& f : png.Files()) std::remove(f.c_str());

  png.BeginDoc(info);
  png.NewPage();
  png.NewPage();
  png.Abort();
  EXPECT_FALSE(std::filesystem::exists(prefix + "-1.png"));
}

TEST_F(PlatformPrint, VclPrinterChoosesSinksAndReportsFailures) {
  Vcl::TPrinter* printer = Vcl::Printer();
  const std::string path = TempPath("vcl.pdf");
  auto pdf = std::make_shared<P::TUiPdfFilePrinter>(path, u"Test PDF");
  printer->AddPrinter(pdf);
  ASSERT_FALSE(printer->Printers().empty());
  EXPECT_EQ(printer->Printers()[0], u"Test PDF");
  EXPECT_THROW(printer->SetPrinterName(u"No such printer"), Vcl::EPrinter);
  EXPECT_THROW(printer->SetPrinterIndex(1000), Vcl::EPrinter);
  printer->SetPrinterName(u"Test PDF");
  printer->Orientation = Vcl::poLandscape;
  EXPECT_EQ(printer->PixelsPerInch(), 300);
  // Landscape Letter is 11 in wide: 11 * 300 = 3300.
  EXPECT_EQ(printer->PageWidth(), 3300);
  printer->BeginDoc();
  printer->Canvas().FillRect({0, 0, 100, 100});
  printer->NewPage();
  // BeginDoc already opened page 1, so a single NewPage leads to page 2.
  EXPECT_EQ(printer->PageNumber(), 2);
  printer->EndDoc();
  EXPECT_NE(ReadFile(path).find("/Count 2"), std::string::npos);
  std::remove(path.c_str());
  EXPECT_THROW(printer->EndDoc(), Vcl::EPrinter);

  // The system dialog: cancelled, then answered with copies that are limited.
  Vcl::TPrintDialog dialog;
  dialog.Copies = 0;
  // No answer is queued, which the headless backend treats as a cancel, yet the request is
  // recorded with its 0 copies raised to 1.
  EXPECT_FALSE(dialog.Execute());
  ASSERT_EQ(Backend->PrintDialogs().size(), 1u);
  EXPECT_EQ(Backend->PrintDialogs()[0].Copies, 1);
  EXPECT_EQ(Backend->PrintDialogs()[0].Printer, u"Test PDF");
  P::TUiPrintDialog answer;
  answer.Copies = 5000;
  answer.Collate = false;
  Backend->PushPrintDialogAnswer(answer);
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.Copies, 999);
  EXPECT_FALSE(dialog.Collate);
  // The answer named no printer, so the earlier choice stays.
  EXPECT_EQ(printer->PrinterName(), u"Test PDF");

  // A sink that fails on delivery: the document is closed and the reason reaches the caller.
  printer->AddPrinter(std::make_shared<P::TUiPdfFilePrinter>("/nonexistent-dir/y.pdf", u"Broken"));
  printer->SetPrinterName(u"Broken");
  printer->BeginDoc();
  EXPECT_THROW(printer->EndDoc(), Vcl::EPrinter);
  EXPECT_FALSE(printer->Printing());
}

}  // namespace PlatformPrintTestFile
