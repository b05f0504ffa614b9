// The FMX printing forms on the headless backend: the page setup dialog and the preview keep the
// sheet's paper and write back only what the user changed, Cancel changes nothing, the preview
// pages and shows no stale image, and printing reports a missing printer once, as False. Pages
// go to the PNG sink at the paper's own size, landscape ones landscape.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "FMX.Forms.hpp"
#include "FMX.Printer.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Print.Fmx.hpp"
#include "Quadrivon.Spreadsheet.Fmx.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace FmxPrintTestFile {

using namespace Quadrivon;
using Quadrivon::Fmx::TFmxPageSetupForm;
using Quadrivon::Fmx::TFmxPrintDialogForm;
using Quadrivon::Fmx::TFmxPrintPreviewForm;
using Quadrivon::Fmx::TQuadrivonPrintFmx;
namespace F = Quadrivon::Frontend;
namespace P = Quadrivon::Platform;

// Searches from the last component added, so the newest form of type T wins; null when the owner
// has none. Modal steps use it to reach the dialog that the call under test has just created under
// that owner.
template <class T>
T* Owned(::Fmx::TComponent* AOwner) {
  for (int32_t i = AOwner->ComponentCount() - 1; i >= 0; --i)
    if (T* form = dynamic_cast<T*>(AOwner->Components(i))) return form;
  return nullptr;
}

// A printer that goes away after its first page.
class TVanishingPrinter final : public P::IUiPrinter {
 public:
  std::u16string Name() const override { return u"Vanishing"; }
  void BeginDoc(const P::TUiPrintDocumentInfo&) override {
    FOpen = true;
    FPages = 0;
  }
  cairo_t* NewPage() override {
    // The count goes up before the check, so page 1 is handed out and the request for page 2
    // throws with FPages at 2.
    if (++FPages > 1) throw P::EUiPrintError("Printer went away");
    // One small surface is made on the first page and kept for later jobs; the tests look at the
    // calls and not at what is drawn.
    if (!FCr) {
      FSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
      FCr = cairo_create(FSurface);
    }
    return FCr;
  }
  void EndDoc() override { FOpen = false; }
  // Counted apart from EndDoc, so a test can tell an aborted job from one that ended normally.
  void Abort() override {
    FOpen = false;
    ++Aborts;
  }
  bool Printing() const override { return FOpen; }
  int32_t PageCount() const override { return FPages; }
  // Both pointers are still null if no page was ever asked for, hence the checks.
  ~TVanishingPrinter() override {
    if (FCr) cairo_destroy(FCr);
    if (FSurface) cairo_surface_destroy(FSurface);
  }
  int32_t Aborts = 0;

 private:
  bool FOpen = false;
  int32_t FPages = 0;
  cairo_surface_t* FSurface = nullptr;
  cairo_t* FCr = nullptr;
};

// Fixture for the dialogs, the preview and the print module. Tests queue their answers to modal
// dialogs on Backend before the call that opens one, and Owner is the component those dialogs are
// created under.
class FmxPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    // No spooler: the printers are the test's own sinks.
    setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
    Backend = std::make_shared<P::THeadlessUiBackend>();
    P::SetUiBackend(Backend);
    ::Fmx::SetPrinter(nullptr);
    Owner = std::make_unique<::Fmx::TComponent>(nullptr);
    Book = std::make_unique<TWorkbook>();
    TWorksheet* sheet = Book->SheetCount() > 0 ? Book->GetSheet(0) : Book->AddSheet(u"Sheet1");
    sheet->SetCellValue({1, 1}, TCellValue::FromText(u"one"));
    sheet->SetCellValue({1, 2}, TCellValue::FromText(u"two"));
    sheet->SetCellValue({1, 3}, TCellValue::FromText(u"three"));
    TPageSetup& ps = sheet->PageSetup();
    // The breaks at rows 2 and 3 split the three filled rows into three pages. The page counts,
    // the ranges past the end and the six files of the PNG test all rest on this.
    ps.AddRowBreak(2);
    ps.AddRowBreak(3);
    ps.SetPaperSize(psExecutive);
    // Three decimals on purpose: a margin written back from a text with two would return as 0.75
    // and fail the exact comparisons.
    ps.SetMarginLeft(0.754);
    ps.SetMarginHeader(0.4);
    ps.SetHeader({u"left", u"centre", u"right"});
    // Filling the sheet counts as a change, so the flag is cleared here; the preview test can then
    // tell whether the form itself modified the book.
    Book->ClearModified();
    // The process id keeps test processes running at the same time from sharing page files.
    Prefix = (std::filesystem::temp_directory_path() / ("qdv-fmxprint-" + std::to_string(::getpid()))).string();
  }
  void TearDown() override {
    // Twelve names are more than the six files the largest job here writes. Removing one that does
    // not exist fails without effect.
    for (int i = 1; i <= 12; ++i) std::remove((Prefix + "-" + std::to_string(i) + ".png").c_str());
    Owner.reset();
    ::Fmx::SetPrinter(nullptr);
    P::SetUiBackend(nullptr);
    unsetenv("CUPS_SERVER");
  }
  TPageSetup& PS() { return Book->GetSheet(0)->PageSetup(); }
  std::shared_ptr<P::THeadlessUiBackend> Backend;
  std::unique_ptr<::Fmx::TComponent> Owner;
  std::unique_ptr<TWorkbook> Book;
  std::string Prefix;
};

// Runs three rounds for each paper: edits followed by Cancel, OK with nothing touched, and OK with
// two fields edited.
TEST_F(FmxPrint, PageSetupKeepsThePaperAndWritesOnlyWhatChanged) {
  for (TPaperSize paper : {psExecutive, psTabloid, psB5, psA4}) {
    SCOPED_TRACE(static_cast<int>(paper));
    PS().SetPaperSize(paper);
    PS().SetTitleRows(1, 1);
    // Taken after the paper and title rows are set. It is the reference for the untouched rounds
    // and is put back at the end, so the next paper does not start with scale 150 and the edited
    // header.
    const TPageSetup before = PS();
    // Cancel after edits, then OK untouched: nothing changes.
    Backend->PushModalStep([this] {
      TFmxPageSetupForm* form = Owned<TFmxPageSetupForm>(Owner.get());
      ASSERT_NE(form, nullptr);
      EXPECT_EQ(form->FPaper->Selected(), F::PaperSizeToName(PS().PaperSize()));
      form->FScale->SetText(u"150");
      form->FPaper->SetItemIndex(0);
      form->FCancel->Click();
    });
    EXPECT_FALSE(TQuadrivonPrintFmx::ShowPageSetup(Owner.get(), &PS()));
    // Answers OK without touching a field. The call returns true although nothing changed: the
    // result tells how the dialog was closed and not whether something was written.
    Backend->PushModalResult(::Fmx::mrOk);
    EXPECT_TRUE(TQuadrivonPrintFmx::ShowPageSetup(Owner.get(), &PS()));
    // Compares the setups as the dialog's own fields would show them; the paper and the exact
    // margin are checked separately below.
    EXPECT_EQ(F::LoadPageSetupFields(PS()), F::LoadPageSetupFields(before));
    EXPECT_EQ(PS().PaperSize(), paper);
    EXPECT_EQ(PS().MarginLeft(), 0.754);

    // OK with the scale and the header's centre edited: those alone are written.
    Backend->PushModalStep([this] {
      TFmxPageSetupForm* form = Owned<TFmxPageSetupForm>(Owner.get());
      ASSERT_NE(form, nullptr);
      form->FScale->SetText(u"150");
      form->FHdrC->SetText(u"middle");
      form->FOk->Click();
    });
    EXPECT_TRUE(TQuadrivonPrintFmx::ShowPageSetup(Owner.get(), &PS()));
    EXPECT_EQ(PS().ScalePercent(), 150);
    EXPECT_EQ(PS().Header(), (THeaderFooterSection{u"left", u"middle", u"right"}));
    EXPECT_EQ(PS().PaperSize(), paper);
    EXPECT_EQ(PS().MarginLeft(), 0.754);
    EXPECT_EQ(PS().MarginHeader(), 0.4);
    EXPECT_TRUE(PS().HasTitleRows());
    PS() = before;
  }
  // Without a page setup the call returns false at once, and no modal answer is queued for it.
  EXPECT_FALSE(TQuadrivonPrintFmx::ShowPageSetup(Owner.get(), nullptr));
}

// Builds the form directly and calls ApplyToPageSetup itself, so no modal loop or queued answer is
// involved.
TEST_F(FmxPrint, PageSetupRefusesABadPrintAreaAndChoosesAnotherPaper) {
  TFmxPageSetupForm form(nullptr, &PS());
  form.FPrintArea->SetText(u"not a range");
  // A refused range returns false, fills the error label and leaves the page setup without a print
  // area. The same form can then be corrected and applied again.
  EXPECT_FALSE(form.ApplyToPageSetup());
  EXPECT_FALSE(form.ErrorLabel->Text().empty());
  EXPECT_FALSE(PS().HasPrintArea());
  form.FPrintArea->SetText(u"A1:B3");
  // A4 is looked up by its name, so the test does not depend on its place in the list.
  const auto a4 = std::find(form.FPaper->Items.begin(), form.FPaper->Items.end(), u"A4");
  form.FPaper->SetItemIndex(static_cast<int32_t>(a4 - form.FPaper->Items.begin()));
  form.FOrientation->SetItemIndex(1);
  EXPECT_TRUE(form.ApplyToPageSetup());
  EXPECT_TRUE(PS().HasPrintArea());
  EXPECT_EQ(PS().PaperSize(), psA4);
  EXPECT_EQ(PS().Orientation(), poLandscape);
  EXPECT_EQ(PS().MarginLeft(), 0.754);
}

// Index 2 of the list stands for the entire workbook and index 0 for the selection. The job is
// written by ApplyToJob, and only if the fields pass.
TEST_F(FmxPrint, PrintDialogReadsAndClampsTheJob) {
  TPrintJobSettings job;
  job.What = pwEntireWorkbook;
  TFmxPrintDialogForm form(nullptr, job);
  EXPECT_EQ(form.FWhat->ItemIndex(), 2);
  form.FWhat->SetItemIndex(0);
  form.FFromPage->SetText(u"3");
  form.FToPage->SetText(u"2");
  // Pages 3 to 2 are the wrong way round, so the job stays as it was: What is still the entire
  // workbook although the list already shows the selection.
  EXPECT_FALSE(form.ApplyToJob(job));
  EXPECT_EQ(job.What, pwEntireWorkbook);
  // An empty last page is accepted, which leaves 3 as a valid start.
  form.FToPage->SetText(u"");
  form.FCopies->SetText(u"1000000000");
  EXPECT_TRUE(form.ApplyToJob(job));
  EXPECT_EQ(job.What, pwSelection);
  EXPECT_EQ(job.FromPage, 3);
  EXPECT_EQ(job.Copies, F::MaxCopies);
  // Copies are clamped at both ends and not refused: 1000000000 became MaxCopies above, and 0
  // becomes 1.
  form.FCopies->SetText(u"0");
  EXPECT_TRUE(form.ApplyToJob(job));
  EXPECT_EQ(job.Copies, 1);
}

// Enter presses a dialog's OK from a field that leaves the key (a refused field keeps the dialog
// open), Escape its Cancel; the preview closes on Escape.
TEST_F(FmxPrint, EnterTakesTheDefaultButtonAndEscapeCancels) {
  // Sends the key through the window, so the form's own key handling decides what it does. The
  // modal result is reset first, since one left from the previous press would be read as the
  // answer; 0 afterwards means that the key did not close the dialog.
  const auto press = [](::Fmx::TForm& AForm, ::Fmx::TControl* AFocus, uint16_t AKey) {
    AForm.SetModalResult(0);
    AForm.Show();
    if (AFocus) AFocus->SetFocus();
    auto* window = static_cast<P::THeadlessUiWindow*>(AForm.Window());
    window->KeyDown(AKey);
    window->KeyUp(AKey);
    return AForm.ModalResult();
  };
  constexpr uint16_t Return = 13, Escape = 27;
  TFmxPrintDialogForm print(nullptr, TPrintJobSettings{});
  EXPECT_EQ(press(print, print.FCopies, Return), ::Fmx::mrOk);
  EXPECT_EQ(press(print, print.FCopies, Escape), ::Fmx::mrCancel);
  print.FFromPage->SetText(u"3");
  print.FToPage->SetText(u"2");
  // The range 3 to 2 makes OK refuse, so Enter leaves the result at 0 and the reason shows in the
  // label.
  EXPECT_EQ(press(print, print.FToPage, Return), 0);
  EXPECT_FALSE(print.ErrorLabel->Text().empty());
  TFmxPageSetupForm setup(nullptr, &PS());
  setup.LoadFromPageSetup();
  EXPECT_EQ(press(setup, setup.FScale, Return), ::Fmx::mrOk);
  TFmxPrintPreviewForm preview(nullptr, Book.get(), TPrintJobSettings{}, TCellRange{}, 0, u"");
  EXPECT_EQ(press(preview, nullptr, Escape), ::Fmx::mrCancel);
}

// Opens and closes a preview untouched, then edits the scale, then asks for pages that do not
// exist, and last switches fitting off.
TEST_F(FmxPrint, PreviewPagesAndWritesBackOnlyWhatChanged) {
  const TPageSetup before = PS();
  {
    TFmxPrintPreviewForm preview(nullptr, Book.get(), TPrintJobSettings{}, TCellRange{}, 0, u"book.xlsx");
    ASSERT_NE(preview.Document(), nullptr);
    ASSERT_EQ(preview.Document()->Count(), 3);
    EXPECT_EQ(preview.FPaper->Selected(), u"Executive");
    // The zoom is chosen by the form, so the expected text is built from it. Its digits are ASCII
    // and can be widened one character at a time.
    const std::string zoom = std::to_string(preview.Zoom());
    EXPECT_EQ(preview.StatusText(), u"Page 1 of 3  (" + std::u16string(zoom.begin(), zoom.end()) + u"%)");
    const TPrintPageInfo& page = preview.Document()->GetPage(0);
    // The image is the paper's width times the zoom in percent, rounded to the nearest pixel: a
    // page of 800 at 60 % would be 480 wide.
    EXPECT_EQ(preview.Image()->Bitmap().Width(), std::lround(page.PaperWidthPx * preview.Zoom() / 100.0));
    preview.NextClick();
    preview.NextClick();
    // From index 0 three steps would lead to 3, past the last of three pages; the third click
    // stays at 2.
    preview.NextClick();
    EXPECT_EQ(preview.PageIndex(), 2);
    EXPECT_TRUE(preview.StatusText().starts_with(u"Page 3 of 3"));
    preview.ZoomInClick();
    // Zooming by hand leaves the mode that fits the page to the window.
    EXPECT_FALSE(preview.FitPreview());
    EXPECT_EQ(preview.Image()->Bitmap().Width(), std::lround(page.PaperWidthPx * preview.Zoom() / 100.0));
  }
  // Opening and closing changed nothing.
  EXPECT_EQ(F::LoadPageSetupFields(PS()), F::LoadPageSetupFields(before));
  EXPECT_EQ(PS().PaperSize(), psExecutive);
  EXPECT_FALSE(Book->Modified());

  TFmxPrintPreviewForm preview(nullptr, Book.get(), TPrintJobSettings{}, TCellRange{}, 0, u"");
  preview.FScale->SetText(u"50");
  // Calls the change handler directly, as an edit by the user would. The new scale goes to the
  // page setup at once, without an OK, and marks the book as modified.
  preview.FScale->OnChange(preview.FScale);
  EXPECT_EQ(PS().ScalePercent(), 50);
  EXPECT_EQ(PS().PaperSize(), psExecutive);
  EXPECT_EQ(PS().MarginLeft(), 0.754);
  EXPECT_TRUE(Book->Modified());

  // A range past the last page: no pages, and no stale picture left on show.
  preview.FFromPage->SetText(u"9");
  preview.FFromPage->OnChange(preview.FFromPage);
  EXPECT_EQ(preview.StatusText(), u"No pages");
  EXPECT_TRUE(preview.Image()->Bitmap().IsEmpty());

  // Fitting shows the fitted scale; once unchecked, the sheet's own, the one the pages then use.
  PS().SetScalePercent(37);
  PS().SetFitToPage(true);
  TFmxPrintPreviewForm fit(nullptr, Book.get(), TPrintJobSettings{}, TCellRange{}, 0, u"");
  const std::u16string fitted = fit.FScale->Text();
  EXPECT_NE(fitted, u"37");
  fit.FFitToPage->SetIsChecked(false);
  EXPECT_EQ(fit.FScale->Text(), u"37");
  ASSERT_NE(fit.Document(), nullptr);
  EXPECT_EQ(fit.Document()->GetPage(0).ScalePercent, 37);
  EXPECT_EQ(PS().ScalePercent(), 37);
  EXPECT_FALSE(PS().FitToPage());
}

// As the VCL module, the print module shows nothing: the reason is the caller's to tell.
TEST_F(FmxPrint, NoPrinterIsFalseWithTheReasonAndNoMessage) {
  TPrintJobSettings job;
  std::u16string error;
  EXPECT_FALSE(TQuadrivonPrintFmx::ExecutePrint(Owner.get(), Book.get(), job, {}, 0, u"", false, &error));
  EXPECT_TRUE(Backend->DialogTexts().empty());
  EXPECT_EQ(error, u"Error: " + std::u16string(Quadrivon::Fmx::NoPrinterMessage));

  // The queued OK gets past the print dialog, so this failure too comes from the missing printer
  // and has the same text.
  Backend->PushModalResult(::Fmx::mrOk);
  EXPECT_FALSE(TQuadrivonPrintFmx::ExecutePrint(Owner.get(), Book.get(), job, {}, 0, u"", true, &error));
  EXPECT_TRUE(Backend->DialogTexts().empty());
  EXPECT_EQ(error, u"Error: " + std::u16string(Quadrivon::Fmx::NoPrinterMessage));

  const auto doc = TPrintEngine::BuildDocument(Book.get(), job, {}, 0, 96, u"");
  // The preview's own Print button tells the user itself.
  EXPECT_EQ(TQuadrivonPrintFmx::PrintDocument(doc.get(), 1), 0);
  EXPECT_EQ(Backend->DialogTexts().size(), 1u);

  TFmxPrintPreviewForm preview(nullptr, Book.get(), job, {}, 0, u"");
  preview.PrintClick();
  EXPECT_EQ(Backend->DialogTexts().size(), 2u);
  EXPECT_EQ(preview.LastError(), u"Error: nothing was printed");

  // A cancelled dialog and an empty job are False without a message.
  ::Fmx::Printer()->AddPrinter(std::make_shared<P::TUiPngPagePrinter>(Prefix));
  Backend->PushModalResult(::Fmx::mrCancel);
  EXPECT_FALSE(TQuadrivonPrintFmx::ExecutePrint(Owner.get(), Book.get(), job, {}, 0, u"", true));
  // The sheet has three pages, so a job starting at page 7 has nothing to print.
  job.FromPage = 7;
  EXPECT_FALSE(TQuadrivonPrintFmx::ExecutePrint(Owner.get(), Book.get(), job, {}, 0, u"", false));
  EXPECT_EQ(Backend->DialogTexts().size(), 2u);
  EXPECT_EQ(TQuadrivonPrintFmx::PrintDocument(nullptr, 1), 0);
}

// Letter on its side is 11 by 8.5 inches, which at the sink's 96 dots per inch gives images of
// 1056 by 816.
TEST_F(FmxPrint, PagesKeepTheirPaperAndOrientationOnThePngSink) {
  auto png = std::make_shared<P::TUiPngPagePrinter>(Prefix, 96);
  ::Fmx::Printer()->AddPrinter(png);
  PS().SetPaperSize(psLetter);
  PS().SetOrientation(poLandscape);
  TPrintJobSettings job;
  job.Copies = 2;
  job.Collate = false;
  EXPECT_TRUE(TQuadrivonPrintFmx::ExecutePrint(Owner.get(), Book.get(), job, {}, 0, u"", false));
  EXPECT_TRUE(Backend->DialogTexts().empty());
  // Three pages in two copies make six files.
  ASSERT_EQ(png->Files().size(), 6u);
  for (const std::string& file : png->Files()) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int32_t w = 0, h = 0;
    // Takes width and height from the file's bytes, so the test checks what was written to disk
    // and not what the printer object reports.
    ASSERT_TRUE(
        ::Fmx::PictureDeclaredSize(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), w, h));
    EXPECT_EQ(w, 1056);
    EXPECT_EQ(h, 816);
  }
  // The printer's own settings are back as they were.
  EXPECT_EQ(::Fmx::Printer()->Orientation, ::Fmx::TPrinterOrientation::poPortrait);
  EXPECT_EQ(::Fmx::Printer()->PaperWidthInches, 8.5);
}

// The fixture has dropped the previous printer object, so the list starts empty, and starting a
// job or choosing an index raises.
TEST_F(FmxPrint, PrinterChoiceAndAPrinterThatGoesAwayMidJob) {
  ::Fmx::TPrinter* printer = ::Fmx::Printer();
  EXPECT_TRUE(printer->Printers().empty());
  EXPECT_THROW(printer->BeginDoc(), ::Fmx::EPrinter);
  EXPECT_THROW(printer->SetPrinterIndex(0), ::Fmx::EPrinter);
  auto vanishing = std::make_shared<TVanishingPrinter>();
  printer->AddPrinter(std::make_shared<P::TUiPngPagePrinter>(Prefix));
  printer->AddPrinter(vanishing);
  EXPECT_EQ(printer->Printers(), (std::vector<std::u16string>{u"PNG pages", u"Vanishing"}));
  printer->SetPrinterName(u"Vanishing");
  // A name that is not in the list raises and leaves the earlier choice in force.
  EXPECT_THROW(printer->SetPrinterName(u"Nowhere"), ::Fmx::EPrinter);
  EXPECT_EQ(printer->PrinterName(), u"Vanishing");

  const auto doc = TPrintEngine::BuildDocument(Book.get(), TPrintJobSettings{}, {}, 0, 96, u"");
  // The document has three pages; the printer throws on the second. PrintDocument lets the error
  // out as EPrinter after aborting the job once, so the printer is not left printing.
  EXPECT_THROW(TQuadrivonPrintFmx::PrintDocument(doc.get(), 1), ::Fmx::EPrinter);
  EXPECT_FALSE(printer->Printing());
  EXPECT_EQ(vanishing->Aborts, 1);
  TPrintJobSettings job;
  std::u16string error;
  // The same fault through ExecutePrint does not escape: it becomes false, with the printer's own
  // words after the prefix.
  EXPECT_FALSE(TQuadrivonPrintFmx::ExecutePrint(Owner.get(), Book.get(), job, {}, 0, u"", false, &error));
  EXPECT_EQ(error, u"Error: Printer went away");
  EXPECT_TRUE(Backend->DialogTexts().empty());

  // Removing the chosen printer moves the choice to the one that remains.
  printer->RemovePrinter(u"Vanishing");
  EXPECT_EQ(printer->PrinterName(), u"PNG pages");
}

// ---- printing from the control ----

using Quadrivon::Fmx::TFmxQuadrivon;

// Fixture for printing through the whole control. The job goes to a PDF file in a directory of the
// test's own, where its bytes can be read back.
class FmxControlPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<Quadrivon::Platform::THeadlessUiBackend>();
    Quadrivon::Platform::SetUiBackend(Backend);
    Form = std::make_unique<::Fmx::TForm>(nullptr);
    Control = new TFmxQuadrivon(Form.get());
    Control->SetParent(Form.get());
    Control->SetBounds(0, 0, 600, 400);
    Dir = std::filesystem::temp_directory_path() / ("qdv_fmx_print_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    Pdf = std::make_shared<Quadrivon::Platform::TUiPdfFilePrinter>((Dir / "out.pdf").string());
    ::Fmx::Printer()->AddPrinter(Pdf);
    ::Fmx::Printer()->SetPrinterName(Pdf->Name());
  }
  // The printer is dropped and the form destroyed while the backend is still installed; the
  // directory with the output goes last.
  void TearDown() override {
    ::Fmx::SetPrinter(nullptr);
    Form.reset();
    Quadrivon::Platform::SetUiBackend(nullptr);
    std::filesystem::remove_all(Dir);
  }
  // Reads the file as raw bytes; if it cannot be opened the result is an empty string.
  std::string PdfBytes() {
    std::ifstream in(Dir / "out.pdf", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Writes a newly made cell, so a format the cell had before is replaced along with its value.
  void Put(int32_t ACol, int32_t ARow, const std::u16string& AText) {
    TCell cell;
    cell.Value = TCellValue::FromText(AText);
    Control->ActiveSheet()->SetCell(TCellAddress::Create(ACol, ARow), cell);
  }

  std::shared_ptr<Quadrivon::Platform::THeadlessUiBackend> Backend;
  std::unique_ptr<::Fmx::TForm> Form;
  TFmxQuadrivon* Control = nullptr;
  std::filesystem::path Dir;
  std::shared_ptr<Quadrivon::Platform::TUiPdfFilePrinter> Pdf;
};

TEST_F(FmxControlPrint, PagesPrintAsVectorsInTheirOrientation) {
  Put(1, 1, u"Alpha");
  Put(2, 200, u"Omega");
  const TPrintJobSettings job = TPrintJobSettings::Default();
  ASSERT_TRUE(Control->Print(job)) << Utf16ToUtf8(Control->LastPrintError());
  EXPECT_GE(Pdf->PageCount(), 2);  // row 200 is past the first page
  // The page entries can be searched as plain text. MediaBox is in points, 72 to the inch: 8.5 by
  // 11 inches are 612 by 792, and landscape swaps the two.
  const std::string portrait = PdfBytes();
  EXPECT_NE(portrait.find("/MediaBox [ 0 0 612 792 ]"), std::string::npos);
  EXPECT_NE(portrait.find("/Font"), std::string::npos);  // text, not a picture of it
  EXPECT_EQ(portrait.find("/Subtype /Image"), std::string::npos);

  Control->ActiveSheet()->PageSetup().SetOrientation(poLandscape);
  // Prints to the same path again, so PdfBytes now returns the landscape job.
  ASSERT_TRUE(Control->Print(job));
  EXPECT_NE(PdfBytes().find("/MediaBox [ 0 0 792 612 ]"), std::string::npos);
  EXPECT_TRUE(Backend->DialogTexts().empty());
}

// The sheet fits on one page, so the page count equals the copies printed. It starts again with
// each job: 1, 3 and 999, not a running total.
TEST_F(FmxControlPrint, CopiesAreClampedAndTheJobKept) {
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
  // The clamp does not reach the caller's settings, which still ask for the full number.
  EXPECT_EQ(before.Copies, 1000000000);
}

TEST_F(FmxControlPrint, AFailedJobSaysWhyInLastPrintErrorAndShowsNothing) {
  // Pages past the end print nothing.
  Put(1, 1, u"x");
  TPrintJobSettings job;
  // The sheet has a single page, so the range 50 to 60 selects none and the job fails with a
  // reason of its own.
  job.FromPage = 50;
  job.ToPage = 60;
  EXPECT_FALSE(Control->Print(job));
  EXPECT_EQ(Control->LastPrintError(), u"Error: nothing to print");
  // A printer that fails: the job is aborted and reported.
  Pdf->SetPath((Dir / "no" / "such" / "dir" / "out.pdf").string());
  EXPECT_FALSE(Control->Print(TPrintJobSettings::Default()));
  // A search backwards from position 0 can match only at the start, so this tests the prefix. It
  // is 7 characters long; a longer text therefore has a reason after it.
  EXPECT_EQ(Control->LastPrintError().rfind(u"Error: ", 0), 0u);
  EXPECT_GT(Control->LastPrintError().size(), 7u);
  EXPECT_TRUE(Backend->DialogTexts().empty());
  EXPECT_FALSE(Pdf->Printing());
}

// The dialog road says why as the road without one does: a cancelled dialog, a printer that fails,
// and nothing after a job that printed.
TEST_F(FmxControlPrint, TheDialogRoadKeepsItsReasonInLastPrintError) {
  Put(1, 1, u"x");
  Backend->PushModalResult(::Fmx::mrCancel);
  EXPECT_FALSE(Control->Print(true));
  EXPECT_EQ(Control->LastPrintError(), u"Error: printing was cancelled");
  EXPECT_TRUE(Backend->DialogTexts().empty());

  Pdf->SetPath((Dir / "no" / "such" / "dir" / "out.pdf").string());
  Backend->PushModalResult(::Fmx::mrOk);
  EXPECT_FALSE(Control->Print(TPrintJobSettings::Default(), true));
  EXPECT_EQ(Control->LastPrintError().rfind(u"Error: ", 0), 0u);
  EXPECT_GT(Control->LastPrintError().size(), 7u);
  EXPECT_TRUE(Backend->DialogTexts().empty());

  // A valid path again: this job must print, and must also clear the reason left by the failure
  // before it.
  Pdf->SetPath((Dir / "out.pdf").string());
  Backend->PushModalResult(::Fmx::mrOk);
  EXPECT_TRUE(Control->Print(true)) << Utf16ToUtf8(Control->LastPrintError());
  EXPECT_TRUE(Control->LastPrintError().empty());
  EXPECT_EQ(Pdf->PageCount(), 1);

  // Without a printer the reason is the no-printer message.
  ::Fmx::Printer()->RemovePrinter(Pdf->Name());
  // The dialog is answered with OK, so the missing printer is what stops the job.
  Backend->PushModalResult(::Fmx::mrOk);
  EXPECT_FALSE(Control->Print(true));
  EXPECT_EQ(Control->LastPrintError(), u"Error: " + std::u16string(Quadrivon::Fmx::NoPrinterMessage));
  EXPECT_TRUE(Backend->DialogTexts().empty());
}

}  // namespace FmxPrintTestFile
