// Printing for real: a private cupsd with a cups-pdf queue in a temporary folder. A three-page
// sheet goes through the control's Print with both dialogs answered by script (two collated
// copies, landscape); pdftotext reads back what cups-pdf wrote and pdfinfo its page size. A queue
// that rejects jobs, and a cupsd that stops answering, make Print report failure, the latter
// within the time-out while calls handed to the main thread keep running.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "CupsFixture.hpp"
#include "OutsideTools.hpp"
#include "Quadrivon.Platform.Thread.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Print.Vcl.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "VclDisplay.hpp"
#include "Vcl.Printers.hpp"

namespace PrintCupsOutsideTestFile {

using namespace OutsideTest;
using namespace Quadrivon;
namespace P = Quadrivon::Platform;

namespace PrintCupsOutsideTestFile {

class PrintCups : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Cupsd.Start("qdvpdf")) GTEST_SKIP() << "no private cupsd: " << Cupsd.Error();
    setenv("CUPS_SERVER", Cupsd.Socket.c_str(), 1);
    Backend = std::make_shared<P::THeadlessUiBackend>();
    P::SetUiBackend(Backend);
    ::Vcl::SetPrinter(nullptr);
    Form = std::make_unique<::Vcl::TForm>(nullptr);
    Form->SetFormBounds(0, 0, 800, 500);
    Control = new Quadrivon::Vcl::TQuadrivon(Form.get());
    Control->SetParent(Form.get());
    Control->SetBounds(0, 0, 800, 500);
    Form->Show();
    TWorksheet* sheet = Control->Workbook()->GetSheet(0);
    sheet->SetCellValue({1, 1}, TCellValue::FromText(u"First Stra\u00DFe"));
    sheet->SetCellValue({1, 2}, TCellValue::FromText(u"Second \u03A9mega"));
    sheet->SetCellValue({1, 3}, TCellValue::FromText(u"Third caf\u00E9"));
    TPageSetup& ps = sheet->PageSetup();
    ps.AddRowBreak(2);
    ps.AddRowBreak(3);
    ps.SetOrientation(poLandscape);
  }
  void TearDown() override {
    Form.reset();
    ::Vcl::SetPrinter(nullptr);
    P::SetUiBackend(nullptr);
    Cupsd.Stop();
    unsetenv("CUPS_SERVER");
  }
  std::string WaitForOutput(int ASeconds) {
    return Cupsd.WaitForOutput(ASeconds, [this] { Backend->ProcessMessages(); });
  }
  TCupsd Cupsd;
  TTempFolder Folder;
  std::shared_ptr<P::THeadlessUiBackend> Backend;
  std::unique_ptr<::Vcl::TForm> Form;
  Quadrivon::Vcl::TQuadrivon* Control = nullptr;
};

}  // namespace PrintCupsOutsideTestFile

using namespace PrintCupsOutsideTestFile;

TEST_F(PrintCups, TwoCollatedCopiesReachTheQueueAsText) {
  // The same job to a PDF file first: the pages the spooler gets, before any filter ran.
  ::Vcl::Printer()->AddPrinter(std::make_shared<P::TUiPdfFilePrinter>(Folder / "direct.pdf", u"Direct"));
  ::Vcl::Printer()->SetPrinterName(u"Direct");
  TPrintJobSettings direct;
  direct.Copies = 2;
  ASSERT_TRUE(Control->Print(direct, false));
  const std::vector<std::string> directPages = PdfPages(Folder / "direct.pdf", Folder / "direct.txt");
  ASSERT_EQ(directPages.size(), 6u);
  EXPECT_NE(directPages[3].find("First Stra\xC3\x9F"
                                "e"),
            std::string::npos)
      << directPages[3];

  Backend->PushModalStep([] {
    auto* dialog = dynamic_cast<Quadrivon::Vcl::TPrintDialogForm*>(::Vcl::ActiveForm());
    ASSERT_NE(dialog, nullptr);
    dialog->FCopies->SetText(u"2");
    dialog->FCollate->SetChecked(true);
    dialog->FOk->Click();
  });
  P::TUiPrintDialog answer;
  answer.Printer = u"qdvpdf";
  answer.Copies = 2;
  answer.Collate = true;
  Backend->PushPrintDialogAnswer(answer);
  ASSERT_TRUE(Control->Print(true)) << std::string(Control->LastPrintError().begin(), Control->LastPrintError().end());
  const std::string pdf = WaitForOutput(60);
  ASSERT_FALSE(pdf.empty()) << ReadText(Cupsd.Dir + "/error_log");

  const std::vector<std::string> pages = PdfPages(pdf, Folder / "pages.txt");
  ASSERT_EQ(pages.size(), 6u) << pdf << " " << std::filesystem::file_size(pdf)
                              << " bytes: " << ReadText(Folder / "pages.txt");
  const char* expected[] = {
      "First Stra\xC3\x9F"
      "e",
      "Second \xCE\xA9mega", "Third caf\xC3\xA9"};
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_NE(pages[i].find(expected[i % 3]), std::string::npos) << "page " << i + 1 << ": " << pages[i];
    for (size_t other = 0; other < 3; ++other) {
      if (other == i % 3) continue;
      EXPECT_EQ(pages[i].find(expected[other]), std::string::npos) << "page " << i + 1;
    }
  }
  ASSERT_EQ(RunProgram({"/usr/bin/pdfinfo", pdf}, Folder / "info.txt"), 0);
  const std::string info = ReadText(Folder / "info.txt");
  // Landscape as shown: a wide page, or a tall one turned a quarter.
  const bool wide =
      info.find("792 x 612 pts") != std::string::npos && info.find("Page rot:        0") != std::string::npos;
  const bool turned =
      info.find("612 x 792 pts") != std::string::npos &&
      (info.find("Page rot:        90") != std::string::npos || info.find("Page rot:        270") != std::string::npos);
  EXPECT_TRUE(wide || turned) << info;
}

TEST_F(PrintCups, ARejectingQueueAndASilentSpoolerGiveFalse) {
  ASSERT_EQ(RunProgram({"/usr/sbin/cupsreject", "-h", Cupsd.Socket, "qdvpdf"}), 0);
  ::Vcl::Printer()->UseDestination(u"qdvpdf");
  EXPECT_FALSE(Control->Print(false));
  EXPECT_EQ(Control->LastPrintError().substr(0, 7), u"Error: ");
  EXPECT_TRUE(Cupsd.Outputs().empty());

  // cupsd stopped: the connection is taken by the kernel but nothing answers.
  ASSERT_EQ(RunProgram({"/usr/sbin/cupsaccept", "-h", Cupsd.Socket, "qdvpdf"}), 0);
  ::Vcl::Printer()->SpoolTimeoutMs = 2000;
  kill(Cupsd.Pid, SIGSTOP);
  std::atomic<bool> stop{false};
  std::atomic<int> ticks{0};
  std::thread ticker([&] {
    while (!stop) {
      P::Queue([&] { ++ticks; });
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  const bool printed = Control->Print(false);
  const auto took = std::chrono::steady_clock::now() - start;
  const int ticksDuring = ticks;
  stop = true;
  ticker.join();
  P::CheckSynchronize(0);
  kill(Cupsd.Pid, SIGCONT);
  EXPECT_FALSE(printed);
  EXPECT_EQ(Control->LastPrintError(), u"Error: Printer did not accept the job in time");
  // The spooler never answers: a print that waited for it would never end. The bound tells the
  // two apart on a machine ten times slower than a quiet one; the wait itself is SpoolTimeoutMs.
  EXPECT_LT(took, std::chrono::seconds(60));
  EXPECT_GT(ticksDuring, 20);
}

}  // namespace PrintCupsOutsideTestFile
