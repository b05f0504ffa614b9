// Printing from the FireMonkey control onto the PDF printer of platform/ui: pages stay vector
// (the cell texts are text in the PDF), a landscape page is landscape, and a job without a
// printer or without pages fails with its message shown once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "FMX.Forms.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Print.Fmx.hpp"
#include "Quadrivon.Spreadsheet.Fmx.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace FmxPrintTestFile {

using namespace Quadrivon;
using Quadrivon::Fmx::TFmxQuadrivon;
using Quadrivon::Fmx::TQuadrivonPrintFmx;

class FmxPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<Platform::THeadlessUiBackend>();
    Platform::SetUiBackend(Backend);
    Form = std::make_unique<::Fmx::TForm>(nullptr);
    Control = new TFmxQuadrivon(Form.get());
    Control->SetParent(Form.get());
    Control->SetBounds(0, 0, 600, 400);
    Dir = std::filesystem::temp_directory_path() / "qdv_fmx_print";
    std::filesystem::create_directories(Dir);
    Pdf = std::make_shared<Platform::TUiPdfFilePrinter>((Dir / "out.pdf").string());
    TQuadrivonPrintFmx::SetPrinter(Pdf);
  }
  void TearDown() override {
    TQuadrivonPrintFmx::SetPrinter(nullptr);
    Form.reset();
    Platform::SetUiBackend(nullptr);
    std::filesystem::remove_all(Dir);
  }
  std::string PdfBytes() {
    std::ifstream in(Dir / "out.pdf", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void Put(int32_t ACol, int32_t ARow, const std::u16string& AText) {
    TCell cell;
    cell.Value = TCellValue::FromText(AText);
    Control->ActiveSheet()->SetCell(TCellAddress::Create(ACol, ARow), cell);
  }

  std::shared_ptr<Platform::THeadlessUiBackend> Backend;
  std::unique_ptr<::Fmx::TForm> Form;
  TFmxQuadrivon* Control = nullptr;
  std::filesystem::path Dir;
  std::shared_ptr<Platform::TUiPdfFilePrinter> Pdf;
};

TEST_F(FmxPrint, PagesPrintAsVectorsInTheirOrientation) {
  Put(1, 1, u"Alpha");
  Put(2, 200, u"Omega");
  const TPrintJobSettings job = TPrintJobSettings::Default();
  ASSERT_TRUE(Control->Print(job)) << Utf16ToUtf8(Control->LastPrintError());
  EXPECT_GE(Pdf->PageCount(), 2);  // row 200 is past the first page
  const std::string portrait = PdfBytes();
  EXPECT_NE(portrait.find("/MediaBox [ 0 0 612 792 ]"), std::string::npos);
  EXPECT_NE(portrait.find("/Font"), std::string::npos);  // text, not a picture of it
  EXPECT_EQ(portrait.find("/Subtype /Image"), std::string::npos);

  Control->ActiveSheet()->PageSetup().SetOrientation(poLandscape);
  ASSERT_TRUE(Control->Print(job));
  EXPECT_NE(PdfBytes().find("/MediaBox [ 0 0 792 612 ]"), std::string::npos);
  EXPECT_TRUE(Backend->DialogTexts().empty());
}

TEST_F(FmxPrint, CopiesAreClampedAndTheJobKept) {
  Put(1, 1, u"x");
  TPrintJobSettings job;
  job.Copies = 1000000000;
  job.Collate = false;
  const TPrintJobSettings before = job;
  job.Copies = 0;
  ASSERT_TRUE(Control->Print(job));
  EXPECT_EQ(Pdf->PageCount(), 1);
  job = before;
  job.Copies = 3;
  ASSERT_TRUE(Control->Print(job));
  EXPECT_EQ(Pdf->PageCount(), 3);
  EXPECT_EQ(job.Copies, 3);
  ASSERT_TRUE(Control->Print(before));  // 10^9 copies: as many as the dialog allows
  EXPECT_EQ(Pdf->PageCount(), 999);
  EXPECT_EQ(before.Copies, 1000000000);
}

TEST_F(FmxPrint, AFailedJobSaysWhyOnce) {
  // Pages past the end print nothing.
  Put(1, 1, u"x");
  TPrintJobSettings job;
  job.FromPage = 50;
  job.ToPage = 60;
  EXPECT_FALSE(Control->Print(job));
  EXPECT_EQ(Control->LastPrintError().rfind(u"Error: ", 0), 0u);
  ASSERT_EQ(Backend->DialogTexts().size(), 1u);
  EXPECT_EQ(Backend->DialogTexts().back(), Control->LastPrintError());
  // A printer that fails: the job is aborted and reported.
  Pdf->SetPath((Dir / "no" / "such" / "dir" / "out.pdf").string());
  EXPECT_FALSE(Control->Print(TPrintJobSettings::Default()));
  EXPECT_EQ(Backend->DialogTexts().size(), 2u);
  EXPECT_FALSE(Pdf->Printing());
}

}  // namespace FmxPrintTestFile
