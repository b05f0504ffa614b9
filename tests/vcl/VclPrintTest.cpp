// The control's printing forms on the headless backend: the page setup dialog and the preview
// write back only what the user changed, refused entries keep the dialog open, the preview pages
// and zooms, and printing reports cancelled dialogs, missing printers and empty jobs as failures.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "ControlFixture.hpp"
#include "Quadrivon.Print.Vcl.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "Vcl.Dialogs.hpp"
#include "Vcl.Printers.hpp"

namespace VclPrintTestFile {

using namespace Quadrivon;
namespace P = Quadrivon::Platform;

namespace VclPrintTestFile {

using Quadrivon::Vcl::TPageSetupForm;
using Quadrivon::Vcl::TPrintDialogForm;
using Quadrivon::Vcl::TPrintPreviewForm;
using Quadrivon::Vcl::TQuadrivon;
using Quadrivon::Vcl::TQuadrivonPrintVcl;

template <class T>
T* Active() {
  return dynamic_cast<T*>(::Vcl::ActiveForm());
}

std::string ReadFile(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class VclPrint : public QdvTest::ControlFixture<TQuadrivon> {
 protected:
  void SetUp() override {
    // No spooler: the printers are the test's own sinks.
    setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
    QdvTest::ControlFixture<TQuadrivon>::SetUp();
    ::Vcl::SetPrinter(nullptr);
    TWorksheet* sheet = Control->Workbook()->GetSheet(0);
    sheet->SetCellValue({1, 1}, TCellValue::FromText(u"one"));
    sheet->SetCellValue({1, 2}, TCellValue::FromText(u"two"));
    sheet->SetCellValue({1, 3}, TCellValue::FromText(u"three"));
    TPageSetup& ps = sheet->PageSetup();
    ps.AddRowBreak(2);
    ps.AddRowBreak(3);
    ps.SetPaperSize(psB5);
    ps.SetMarginLeft(0.754);
    Control->Workbook()->ClearModified();
    PdfPath =
        (std::filesystem::temp_directory_path() / ("qdv-vclprint-" + std::to_string(::getpid()) + ".pdf")).string();
  }
  void TearDown() override {
    std::remove(PdfPath.c_str());
    ::Vcl::SetPrinter(nullptr);
    QdvTest::ControlFixture<TQuadrivon>::TearDown();
    unsetenv("CUPS_SERVER");
  }
  TPageSetup& Sheet1Setup() { return Control->Workbook()->GetSheet(0)->PageSetup(); }
  void AddPdfPrinter() { ::Vcl::Printer()->AddPrinter(std::make_shared<P::TUiPdfFilePrinter>(PdfPath, u"Test PDF")); }
  std::string PdfPath;
};

}  // namespace VclPrintTestFile

using namespace VclPrintTestFile;

TEST_F(VclPrint, PageSetupDialogWritesOnlyWhatChanged) {
  // Cancel, and OK without changes: the unknown paper and the odd margin stay.
  Backend->PushModalResult(::Vcl::mrCancel);
  EXPECT_FALSE(Control->ShowPageSetup());
  Backend->PushModalStep([] {
    TPageSetupForm* form = Active<TPageSetupForm>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->FPaper->Text(), u"B5");
    EXPECT_EQ(form->FPaper->Items.back(), u"B5");
    EXPECT_EQ(form->FML->Text(), u"0.75");
    form->FOk->Click();
  });
  EXPECT_TRUE(Control->ShowPageSetup());
  EXPECT_EQ(Sheet1Setup().PaperSize(), psB5);
  EXPECT_EQ(Sheet1Setup().MarginLeft(), 0.754);
  EXPECT_FALSE(Control->Modified());

  // A refused entry keeps the dialog open with the reason; the corrected one is written.
  Backend->PushModalStep([] {
    TPageSetupForm* form = Active<TPageSetupForm>();
    form->FTitleRows->SetText(u"0:0");
    form->FMT->SetText(u"0.754");
    form->FOk->Click();
    EXPECT_EQ(form->ModalResult(), 0);
    EXPECT_FALSE(form->ErrorLabel->Caption().empty());
    form->FTitleRows->SetText(u"1:2");
    form->FOk->Click();
  });
  EXPECT_TRUE(Control->ShowPageSetup());
  EXPECT_EQ(Sheet1Setup().MarginTop(), 0.75);
  EXPECT_TRUE(Sheet1Setup().HasTitleRows());
  EXPECT_EQ(Sheet1Setup().TitleRows().EndRow, 2);
  EXPECT_EQ(Sheet1Setup().PaperSize(), psB5);
  EXPECT_TRUE(Control->Modified());
  EXPECT_FALSE(TQuadrivonPrintVcl::ShowPageSetup(Form.get(), nullptr));
}

// The preview opens maximized, as the print dialogs' owner expects of it, and shows what was still
// being typed: the edit is committed before the pages are made, as Print does.
TEST_F(VclPrint, ThePreviewOpensMaximizedWithTheTypedTextCommitted) {
  Control->SelectCell(1, 4);
  Window()->TypeText(u"typed");
  Backend->ProcessAll();
  ASSERT_TRUE(Control->IsEditing());
  bool maximized = false;
  std::u16string shown;
  Backend->PushModalStep([&] {
    TPrintPreviewForm* form = Active<TPrintPreviewForm>();
    ASSERT_NE(form, nullptr);
    maximized = form->WindowState() == ::Vcl::wsMaximized &&
                static_cast<P::THeadlessUiWindow*>(form->Window())->Maximized();
    shown = Control->ActiveSheet()->GetCell({1, 4}).Value.ToDisplayString();
    form->FCloseBtn->Click();
  });
  EXPECT_TRUE(Control->PrintPreview());
  EXPECT_TRUE(maximized);
  EXPECT_EQ(shown, u"typed");
  EXPECT_FALSE(Control->IsEditing());
}

TEST_F(VclPrint, PreviewPagesZoomsAndLeavesThePageSetupAlone) {
  Sheet1Setup().SetScalePercent(37);
  Backend->PushModalStep([] {
    TPrintPreviewForm* form = Active<TPrintPreviewForm>();
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->Document(), nullptr);
    EXPECT_EQ(form->Document()->Count(), 3);
    EXPECT_TRUE(form->FitPreview());
    EXPECT_EQ(form->StatusText().substr(0, 12), u"Page 1 of 3 ");
    form->PrevClick();
    EXPECT_EQ(form->PageIndex(), 0);
    for (int i = 0; i < 5; ++i) form->NextClick();
    EXPECT_EQ(form->PageIndex(), 2);
    form->ZoomInClick();
    EXPECT_FALSE(form->FitPreview());
    const int32_t zoomed = form->Zoom();
    for (int i = 0; i < 20; ++i) form->ZoomInClick();
    EXPECT_EQ(form->Zoom(), 400);
    for (int i = 0; i < 20; ++i) form->ZoomOutClick();
    EXPECT_EQ(form->Zoom(), 25);
    EXPECT_EQ(form->StatusText(), u"Page 3 of 3  (25%)");
    form->FitPage();
    EXPECT_TRUE(form->FitPreview());
    EXPECT_GE(zoomed, 35);
    form->FCloseBtn->Click();
  });
  EXPECT_TRUE(Control->PrintPreview());
  EXPECT_EQ(Sheet1Setup().PaperSize(), psB5);
  EXPECT_EQ(Sheet1Setup().MarginLeft(), 0.754);
  EXPECT_EQ(Sheet1Setup().ScalePercent(), 37);
  EXPECT_FALSE(Control->Modified());
  // Fitting shows the fitted scale in the panel but does not store it.
  Sheet1Setup().SetFitToPage(true);
  Backend->PushModalStep([] {
    TPrintPreviewForm* form = Active<TPrintPreviewForm>();
    EXPECT_NE(form->FScale->Text(), u"37");
    form->FCloseBtn->Click();
  });
  Control->PrintPreview();
  EXPECT_EQ(Sheet1Setup().ScalePercent(), 37);
  EXPECT_FALSE(Control->Modified());
  // Unchecked, the box shows the sheet's own scale again: the one the pages now use.
  Backend->PushModalStep([] {
    TPrintPreviewForm* form = Active<TPrintPreviewForm>();
    const std::u16string fitted = form->FScale->Text();
    EXPECT_NE(fitted, u"37");
    form->FFitToPage->SetChecked(false);  // raises the click
    EXPECT_EQ(form->FScale->Text(), u"37");
    EXPECT_EQ(form->Document()->GetPage(0).ScalePercent, 37);
    form->FFitToPage->SetChecked(true);
    EXPECT_EQ(form->FScale->Text(), fitted);
    form->FFitToPage->SetChecked(false);
    form->FCloseBtn->Click();
  });
  Control->PrintPreview();
  EXPECT_EQ(Sheet1Setup().ScalePercent(), 37);
  EXPECT_FALSE(Sheet1Setup().FitToPage());
  Sheet1Setup().SetFitToPage(true);

  // A setting changed in the panel goes through to the sheet at once.
  Backend->PushModalStep([] {
    TPrintPreviewForm* form = Active<TPrintPreviewForm>();
    form->FOrientation->SetItemIndex(1);
    const TPrintPageInfo& page = form->Document()->GetPage(0);
    EXPECT_GT(page.PaperWidthPx, page.PaperHeightPx);
    form->FCloseBtn->Click();
  });
  Sheet1Setup().SetFitToPage(false);
  Control->PrintPreview();
  EXPECT_EQ(Sheet1Setup().Orientation(), poLandscape);
  EXPECT_EQ(Sheet1Setup().PaperSize(), psB5);
  EXPECT_TRUE(Control->Modified());
}

// Each printing window shows its own title, not a window system's stand-in.
TEST_F(VclPrint, PrintingWindowsCarryTheirTitles) {
  AddPdfPrinter();
  std::vector<std::u16string> titles;
  const auto title = [&titles] {
    titles.push_back(static_cast<P::THeadlessUiWindow*>(::Vcl::ActiveForm()->Window())->Title());
  };
  Backend->PushModalStep(title);
  Backend->PushModalResult(::Vcl::mrCancel);
  Control->ShowPageSetup();
  Backend->PushModalStep(title);
  Backend->PushModalResult(::Vcl::mrCancel);
  Control->PrintPreview();
  Backend->PushModalStep(title);
  Backend->PushModalResult(::Vcl::mrCancel);
  Control->Print(true);
  EXPECT_EQ(titles, (std::vector<std::u16string>{u"Page Setup", u"Print Preview", u"Print"}));
}

TEST_F(VclPrint, PrintingReportsEveryFailure) {
  // No printer at all.
  EXPECT_FALSE(Control->Print(false));
  EXPECT_EQ(Control->LastPrintError().substr(0, 7), u"Error: ");

  AddPdfPrinter();
  // The first dialog cancelled, then the system dialog cancelled.
  Backend->PushModalResult(::Vcl::mrCancel);
  EXPECT_FALSE(Control->Print(true));
  EXPECT_EQ(Control->LastPrintError(), u"Error: printing was cancelled");
  Backend->PushModalStep([] { Active<TPrintDialogForm>()->FOk->Click(); });
  EXPECT_FALSE(Control->Print(true));
  EXPECT_FALSE(std::filesystem::exists(PdfPath));

  // From after to is refused in the dialog; pages past the end print nothing and say so.
  Backend->PushModalStep([] {
    TPrintDialogForm* dialog = Active<TPrintDialogForm>();
    dialog->FFromPage->SetText(u"3");
    dialog->FToPage->SetText(u"2");
    dialog->FOk->Click();
    EXPECT_EQ(dialog->ModalResult(), 0);
    EXPECT_FALSE(dialog->ErrorLabel->Caption().empty());
    dialog->FFromPage->SetText(u"7");
    dialog->FToPage->SetText(u"9");
    dialog->FOk->Click();
  });
  Backend->PushPrintDialogAnswer(P::TUiPrintDialog{});
  EXPECT_FALSE(Control->Print(true));
  EXPECT_EQ(Control->LastPrintError(), u"Error: nothing to print");

  // Two collated copies of three pages; copies typed as 0 in a later run give one.
  Backend->PushModalStep([] {
    TPrintDialogForm* dialog = Active<TPrintDialogForm>();
    dialog->FCopies->SetText(u"2");
    dialog->FOk->Click();
  });
  P::TUiPrintDialog answer;
  answer.Copies = 2;
  Backend->PushPrintDialogAnswer(answer);
  ASSERT_TRUE(Control->Print(true)) << std::string(Control->LastPrintError().begin(), Control->LastPrintError().end());
  EXPECT_TRUE(Control->LastPrintError().empty());
  EXPECT_NE(ReadFile(PdfPath).find("/Count 6"), std::string::npos);
  EXPECT_EQ(Backend->PrintDialogs().back().Copies, 2);

  TPrintJobSettings job;
  job.Copies = 0;
  ASSERT_TRUE(Control->Print(job, false));
  EXPECT_NE(ReadFile(PdfPath).find("/Count 3"), std::string::npos);
  EXPECT_FALSE(Control->Modified());
}

// The preview's Print without a printer says why in a message box, not only in its toolbar.
TEST_F(VclPrint, ThePreviewsPrintWithoutAPrinterSaysSoInAMessageBox) {
  TPrintPreviewForm preview(nullptr, Control->Workbook(), TPrintJobSettings{}, {}, 0, u"");
  const size_t before = Backend->DialogTexts().size();
  preview.PrintClick();
  EXPECT_EQ(preview.LastError().substr(0, 7), u"Error: ");
  ASSERT_EQ(Backend->DialogTexts().size(), before + 1);
  EXPECT_EQ(Backend->DialogTexts().back(), preview.LastError());
  EXPECT_EQ(preview.StatusText(), preview.LastError());
}

TEST_F(VclPrint, PagesGoToThePngSinkAtThePapersTrueSize) {
  const std::string prefix = PdfPath + "-png";
  auto png = std::make_shared<P::TUiPngPagePrinter>(prefix, 96, u"PNG");
  ::Vcl::Printer()->AddPrinter(png);
  ::Vcl::Printer()->SetPrinterName(u"PNG");
  Sheet1Setup().SetOrientation(poLandscape);
  auto doc = TPrintEngine::BuildDocument(Control->Workbook(), TPrintJobSettings::Default(),
                                         TCellRange::Create(1, 1, 1, 1), 0, 96, u"");
  EXPECT_EQ(TQuadrivonPrintVcl::PrintDocument(doc.get(), 2, false), 6);
  ASSERT_EQ(png->Files().size(), 6u);
  cairo_surface_t* page = cairo_image_surface_create_from_png(png->Files()[1].c_str());
  // B5 landscape (10.12 x 7.17 inches) at 96 DPI, and the text of the first page on the second
  // sheet (uncollated copies).
  EXPECT_EQ(cairo_image_surface_get_width(page), doc->GetPage(0).PaperWidthPx);
  EXPECT_EQ(cairo_image_surface_get_height(page), doc->GetPage(0).PaperHeightPx);
  int64_t dark = 0;
  const auto* data = cairo_image_surface_get_data(page);
  const int stride = cairo_image_surface_get_stride(page);
  for (int y = 0; y < cairo_image_surface_get_height(page); ++y)
    for (int x = 0; x < cairo_image_surface_get_width(page); ++x)
      dark += (reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFF) < 128;
  EXPECT_GT(dark, 20);
  cairo_surface_destroy(page);
  for (const std::string& f : png->Files()) std::remove(f.c_str());
  // The printer's own orientation is back afterwards; nothing to print prints nothing.
  EXPECT_EQ(::Vcl::Printer()->Orientation, ::Vcl::poPortrait);
  EXPECT_EQ(TQuadrivonPrintVcl::PrintDocument(nullptr, 1), 0);

  // A preview without a workbook shows "No pages".
  Backend->PushModalStep([] {
    TPrintPreviewForm* form = Active<TPrintPreviewForm>();
    EXPECT_EQ(form->StatusText(), u"No pages");
    form->FCloseBtn->Click();
  });
  EXPECT_TRUE(TQuadrivonPrintVcl::ShowPrintPreview(Form.get(), nullptr, TPrintJobSettings::Default(),
                                                   TCellRange::Create(1, 1, 1, 1), 0, u""));
}

}  // namespace VclPrintTestFile
