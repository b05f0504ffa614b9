// FMX printing read back by other programs: pages to the PDF sink stay text (pdftotext finds
// each page's cells, copies included) and a landscape sheet makes landscape pages (pdfinfo); the
// same sheet through a private cupsd with a cups-pdf queue.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "CupsFixture.hpp"
#include "FMX.Printer.hpp"
#include "OutsideTools.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Print.Fmx.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace FmxPrintOutsideTestFile {

using namespace OutsideTest;
using namespace Quadrivon;
using Quadrivon::Fmx::TQuadrivonPrintFmx;
namespace P = Quadrivon::Platform;

// Prints a three-cell workbook through ExecutePrint and judges the resulting PDF with poppler's
// tools. The base fixture builds the workbook on a headless UI backend; a test then picks a
// printer, prints, and hands the PDF to two helpers that check its text and page shape. The
// derived fixture keeps all that but prints to a queue on a private server. The UI backend and the
// FMX printer are global state, so the fixtures set and clear them around each test. The first
// text below is split because its hex escape would otherwise swallow the "e".
const char* const Expected[] = {
    "First Stra\xC3\x9F"
    "e",
    "Second \xCE\xA9mega", "Third caf\xC3\xA9"};

class FmxPrintOutside : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("/usr/bin/pdftotext") || !HaveProgram("/usr/bin/pdfinfo")) GTEST_SKIP() << "no poppler-utils";
    Backend = std::make_shared<P::THeadlessUiBackend>();
    P::SetUiBackend(Backend);
    ::Fmx::SetPrinter(nullptr);
    Book = std::make_unique<TWorkbook>();
    TWorksheet* sheet = Book->SheetCount() > 0 ? Book->GetSheet(0) : Book->AddSheet(u"Sheet1");
    sheet->SetCellValue({1, 1}, TCellValue::FromText(u"First Stra\u00DFe"));
    sheet->SetCellValue({1, 2}, TCellValue::FromText(u"Second \u03A9mega"));
    sheet->SetCellValue({1, 3}, TCellValue::FromText(u"Third caf\u00E9"));
    TPageSetup& ps = sheet->PageSetup();
    // Breaks at rows 2 and 3 put each of the three filled rows on its own page, so one copy makes
    // three pages.
    ps.AddRowBreak(2);
    ps.AddRowBreak(3);
    ps.SetOrientation(poLandscape);
  }
  // GoogleTest runs this even after SetUp skipped, when Book is still null; resetting it is then
  // harmless. The order is the reverse of SetUp: workbook, printer, backend.
  void TearDown() override {
    Book.reset();
    ::Fmx::SetPrinter(nullptr);
    P::SetUiBackend(nullptr);
  }
  // Each page holds its own cell's text and no other.
  void ExpectPages(const std::vector<std::string>& APages, size_t ACount) {
    // A failed assert leaves only this helper, and the calling test goes on.
    ASSERT_EQ(APages.size(), ACount);
    // Copies must come collated, 1 2 3 1 2 3: for page 5, i is 4 and 4 % 3 = 1, so it must hold
    // the second text and neither of the others.
    for (size_t i = 0; i < APages.size(); ++i)
      for (size_t cell = 0; cell < 3; ++cell)
        EXPECT_EQ(APages[i].find(Expected[cell]) != std::string::npos, cell == i % 3) << "page " << i + 1;
  }
  // Without a page range pdfinfo gives the size of the first page, so that page stands for the
  // document.
  void ExpectLandscape(const std::string& APdf) {
    ASSERT_EQ(RunProgram({"/usr/bin/pdfinfo", APdf}, Folder / "info.txt"), 0);
    const std::string info = ReadText(Folder / "info.txt");
    // Landscape Letter can be written in two ways: a 792 x 612 page without rotation, or a
    // portrait page turned by 90 or 270 degrees. Either passes.
    const bool wide =
        info.find("792 x 612 pts") != std::string::npos && info.find("Page rot:        0") != std::string::npos;
    const bool turned =
        info.find("612 x 792 pts") != std::string::npos && (info.find("Page rot:        90") != std::string::npos ||
                                                            info.find("Page rot:        270") != std::string::npos);
    EXPECT_TRUE(wide || turned) << info;
  }
  TTempFolder Folder;
  std::shared_ptr<P::THeadlessUiBackend> Backend;
  std::unique_ptr<TWorkbook> Book;
};

TEST_F(FmxPrintOutside, PdfSinkPagesAreTextAndLandscape) {
  const std::string pdf = Folder / "fmx.pdf";
  ::Fmx::Printer()->AddPrinter(std::make_shared<P::TUiPdfFilePrinter>(pdf, u"Direct"));
  ::Fmx::Printer()->SetPrinterName(u"Direct");
  TPrintJobSettings job;
  // Two copies of three pages give the six pages expected below.
  job.Copies = 2;
  ASSERT_TRUE(TQuadrivonPrintFmx::ExecutePrint(nullptr, Book.get(), job, {}, 0, u"", false));
  EXPECT_TRUE(Backend->DialogTexts().empty());
  ExpectPages(PdfPages(pdf, Folder / "fmx.txt"), 6);
  ExpectLandscape(pdf);

  // The printer going away between two jobs: a clear failure for the caller to show, the file
  // of before untouched.
  const auto size = std::filesystem::file_size(pdf);
  ::Fmx::Printer()->RemovePrinter(u"Direct");
  std::u16string error;
  // With an error string passed in, the failure is expected there and not in a dialog.
  EXPECT_FALSE(TQuadrivonPrintFmx::ExecutePrint(nullptr, Book.get(), job, {}, 0, u"", false, &error));
  EXPECT_EQ(error, u"Error: " + std::u16string(Quadrivon::Fmx::NoPrinterMessage));
  EXPECT_TRUE(Backend->DialogTexts().empty());
  EXPECT_EQ(std::filesystem::file_size(pdf), size);
}

// Ligatures the shaper joins (Carlito's "ffi" and "fb") print as one glyph each and still read
// back as their letters: a search or copy of the PDF finds the words.
TEST_F(FmxPrintOutside, LigaturesReadBackAsTheirLetters) {
  // Only the texts are replaced; the row breaks from SetUp stay, so the words land on separate
  // pages and are joined before the search.
  TWorksheet* sheet = Book->GetSheet(0);
  const std::pair<TCellAddress, const char16_t*> cells[] = {
      {{1, 1}, u"office fbar"}, {{1, 2}, u"Second affix fluff"}, {{1, 3}, u"Third fjord"}};
  for (const auto& [cell, text] : cells) sheet->SetCellValue(cell, TCellValue::FromText(text));
  const std::string pdf = Folder / "ligatures.pdf";
  ::Fmx::Printer()->AddPrinter(std::make_shared<P::TUiPdfFilePrinter>(pdf, u"Direct"));
  ::Fmx::Printer()->SetPrinterName(u"Direct");
  TPrintJobSettings job;
  ASSERT_TRUE(TQuadrivonPrintFmx::ExecutePrint(nullptr, Book.get(), job, {}, 0, u"", false));
  std::string all;
  for (const std::string& page : PdfPages(pdf, Folder / "ligatures.txt")) all += page;
  for (const char* word : {"office fbar", "affix fluff", "fjord"})
    EXPECT_NE(all.find(word), std::string::npos) << word << " in:\n" << all;
  EXPECT_EQ(all.find("\xEF\xBF\xBD"), std::string::npos) << all;  // no replacement character
}

class FmxPrintCups : public FmxPrintOutside {
 protected:
  void SetUp() override {
    FmxPrintOutside::SetUp();
    // The skip in the base SetUp returns from that function only, so it has to be checked here
    // before a server is started.
    if (IsSkipped()) return;
    if (!Cupsd.Start("qdvfmxpdf")) GTEST_SKIP() << "no private cupsd: " << Cupsd.Error();
    // Set before the printer is reset, so that the printer next asked for is looked up on the
    // private server.
    setenv("CUPS_SERVER", Cupsd.Socket.c_str(), 1);
    ::Fmx::SetPrinter(nullptr);
  }
  void TearDown() override {
    // The printer is let go while its server still runs; only then is the server stopped.
    FmxPrintOutside::TearDown();
    Cupsd.Stop();
    unsetenv("CUPS_SERVER");
  }
  TCupsd Cupsd;
};

TEST_F(FmxPrintCups, ThePrintDialogsJobReachesTheQueueAsText) {
  ASSERT_EQ(::Fmx::Printer()->Printers(), std::vector<std::u16string>{u"qdvfmxpdf"});
  TPrintJobSettings job;
  ::Fmx::TComponent owner(nullptr);
  // Queued before printing, because the modal dialog holds ExecutePrint until it is closed. The
  // step finds the dialog among the owner's components, which is why this test passes an owner.
  Backend->PushModalStep([&owner] {
    for (int32_t i = 0; i < owner.ComponentCount(); ++i)
      if (auto* dialog = dynamic_cast<Quadrivon::Fmx::TFmxPrintDialogForm*>(owner.Components(i))) {
        dialog->FCopies->SetText(u"2");
        dialog->FOk->Click();
      }
  });
  const bool printed = TQuadrivonPrintFmx::ExecutePrint(&owner, Book.get(), job, {}, 0, u"", true);
  ASSERT_TRUE(printed);
  // The number typed into the dialog is written back to the caller's job.
  EXPECT_EQ(job.Copies, 2);
  // The backend's messages are pumped during the wait, so work still pending there can go on.
  const std::string pdf = Cupsd.WaitForOutput(60, [this] { Backend->ProcessMessages(); });
  ASSERT_FALSE(pdf.empty()) << ReadText(Cupsd.Dir + "/error_log");
  ExpectPages(PdfPages(pdf, Folder / "cups.txt"), 6);
  ExpectLandscape(pdf);
}

}  // namespace FmxPrintOutsideTestFile
