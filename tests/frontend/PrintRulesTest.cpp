// The printing dialogs' rules: paper names, what the forms load and write back (only what the
// user changed), refused entries, the preview's zoom arithmetic and the print loop's page order.

#include <gtest/gtest.h>

#include <stdexcept>

#include "Quadrivon.Frontend.Print.hpp"
#include "Quadrivon.Print.Engine.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace PrintRulesTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Frontend;

namespace PrintRulesTestFile {

// A page setup with a value in every field that a careless write-back would change.
TPageSetup Unusual() {
  // Each value here is one that a load and write-back could lose: 0.754 is shown as 0.75, B5 is
  // outside the seven papers the page setup list holds by itself, and a fit width of 0 or a scale
  // of 5 could be replaced by a default. The range arguments run column, row, column, row, so 2,
  // 2, 4, 10 is B2:D10.
  TPageSetup ps;
  ps.SetPaperSize(psB5);
  ps.SetMarginLeft(0.754);
  ps.SetScalePercent(5);
  ps.SetFitToWidth(0);
  ps.SetHeader({u"&L", u"Title", u""});
  ps.SetTitleRows(1, 1);
  ps.SetPrintArea(TCellRange::Create(2, 2, 4, 10));
  return ps;
}

// A preview form without a toolkit: the panel's fields as plain values, the page it was told to show.
class TFakePreviewView : public IPrintPreviewView {
 public:
  TPageSetupFields Page;
  TPrintJobFields Job;
  std::u16string Status;
  const TPrintDocument* ShownDoc = nullptr;
  int32_t ShownIndex = -1, ShownZoom = 0;
  // Not owned. It stays null until the test attaches a state, because the state is built with a
  // reference to this view and so has to come second.
  TPrintPreviewState* State = nullptr;  // told of a scale the state writes, as a form's change event would

  // Takes the paper from the choice rather than from the fields, so a later read returns the name
  // the form would really display.
  void ShowPageFields(const TPageSetupFields& AFields, const TPaperChoice& APaper) override {
    Page = AFields;
    Page.Paper = APaper.Text();
  }
  // Overlays only the five fields a test edits on the caller's base. The rest come back exactly as
  // in the base, so they compare as unchanged and are not written to the sheet.
  TPageSetupFields ReadPageFields(const TPageSetupFields& ABase) const override {
    TPageSetupFields f = ABase;
    f.OrientationIndex = Page.OrientationIndex;
    f.Paper = Page.Paper;
    f.Scale = Page.Scale;
    f.FitToPage = Page.FitToPage;
    f.MarginLeft = Page.MarginLeft;
    return f;
  }
  void ShowJobFields(const TPrintJobFields& AFields) override { Job = AFields; }
  TPrintJobFields ReadJobFields() const override { return Job; }
  // Calls back into the state while the state is still writing the box, just as a toolkit's change
  // event does. The state therefore has to tell its own write from a scale typed by the user.
  void ShowScale(const std::u16string& AText) override {
    Page.Scale = AText;
    if (State) State->ScaleChanged();
  }
  bool FitToPageChecked() const override { return Page.FitToPage; }
  void UncheckFitToPage() override { Page.FitToPage = false; }
  bool ViewArea(int32_t& AWidth, int32_t& AHeight, int32_t& APadding) const override {
    AWidth = 500;
    AHeight = 400;
    APadding = 40;
    return true;
  }
  // Keeps only the latest call. The document pointer is compared in the tests and never followed;
  // null means that no page is shown.
  void ShowPage(const TPrintDocument* ADoc, int32_t AIndex, int32_t AZoom) override {
    ShownDoc = ADoc;
    ShownIndex = AIndex;
    ShownZoom = AZoom;
  }
  void PlaceShownPage() override {}
  void ShowStatus(const std::u16string& AText) override { Status = AText; }
};

// Compares the margins exactly, without a tolerance, since 0.754 turning into 0.75 is the very
// change to catch. Only the fields listed here are compared, so a new value in Unusual needs its
// own term.
bool SamePageSetup(const TPageSetup& A, const TPageSetup& B) {
  return A.PaperSize() == B.PaperSize() && A.MarginLeft() == B.MarginLeft() && A.ScalePercent() == B.ScalePercent() &&
         A.FitToWidth() == B.FitToWidth() && A.Header() == B.Header() && A.HasTitleRows() == B.HasTitleRows() &&
         A.TitleRows() == B.TitleRows() && A.PrintArea() == B.PrintArea() && A.Orientation() == B.Orientation() &&
         A.MarginTop() == B.MarginTop() && A.PageOrder() == B.PageOrder();
}

}  // namespace PrintRulesTestFile

using namespace PrintRulesTestFile;

TEST(FrontendPrintRules, PaperNamesKeepEveryPaper) {
  // Walks the enumeration by number, which relies on the papers from psLetter to psCustom having
  // consecutive values.
  for (int p = psLetter; p <= psCustom; ++p) {
    const auto size = static_cast<TPaperSize>(p);
    EXPECT_EQ(PaperSizeFromName(PaperSizeToName(size)), size) << p;
  }
  EXPECT_EQ(PaperSizeToName(psB5), u"B5");
  // Reading a name ignores surrounding spaces and letter case, and an unknown name falls back to
  // Letter instead of failing.
  EXPECT_EQ(PaperSizeFromName(u" a4 "), psA4);
  EXPECT_EQ(PaperSizeFromName(u"Nonsense"), psLetter);
  const std::vector<std::u16string> seven{u"Letter", u"Legal", u"A4", u"A3", u"A5", u"Executive", u"Tabloid"};
  EXPECT_EQ(PaperEntries(plkPageSetup, psA3), seven);
  // The sheet's own paper is appended when the list lacks it, so the form can show B5 without
  // changing it. A3 above is already among the seven and is not added twice.
  std::vector<std::u16string> withB5 = seven;
  withB5.push_back(u"B5");
  EXPECT_EQ(PaperEntries(plkPageSetup, psB5), withB5);
  // The preview's list has its own order: index 2 is A3 here but A4 in the page setup list, so an
  // index from one list must not be used in the other.
  EXPECT_EQ(PaperEntries(plkPreview, psLetter)[2], u"A3");
}

TEST(FrontendPrintRules, UntouchedFieldsWriteNothing) {
  const TPageSetup before = Unusual();
  TPageSetup ps = Unusual();
  const TPageSetupFields loaded = LoadPageSetupFields(ps);
  EXPECT_EQ(loaded.Paper, u"B5");
  EXPECT_EQ(loaded.MarginLeft, u"0.75");
  EXPECT_EQ(loaded.TitleRows, u"1:1");
  EXPECT_EQ(loaded.PrintArea, u"B2:D10");
  EXPECT_FALSE(CheckPageSetupFields(loaded, loaded).Refused());
  // The same fields are passed as loaded and as edited, so no field differs and none is parsed
  // back. Parsing the margin's text would store 0.75 in place of 0.754.
  ApplyPageSetupFields(loaded, loaded, ps);
  EXPECT_TRUE(SamePageSetup(ps, before));
  EXPECT_EQ(ps.MarginLeft(), 0.754);
  EXPECT_EQ(ps.PaperSize(), psB5);
}

TEST(FrontendPrintRules, ChangedFieldsAreReadAndLimited) {
  struct TCase {
    const char* Name;
    // Changes a copy of the loaded fields; the difference between that copy and the loaded text is
    // what marks a field as changed.
    std::function<void(TPageSetupFields&)> Edit;
    std::function<bool(const TPageSetup&)> Holds;
  };
  // Text that is no number gives the field's default, such as 100 for a scale. A scale that is out
  // of range goes to the nearest limit, 1 or 400, even when it has too many digits for an integer.
  // A huge margin differs: it takes its default, not a limit.
  const std::vector<TCase> cases{
      {"margin 0.754 reads 0.75", [](auto& f) { f.MarginTop = u"0.754"; },
       [](const TPageSetup& p) { return p.MarginTop() == 0.75; }},
      {"margin with a comma", [](auto& f) { f.MarginRight = u"1,5"; },
       [](const TPageSetup& p) { return p.MarginRight() == 1.5; }},
      {"margin of letters takes the default", [](auto& f) { f.MarginLeft = u"abc"; },
       [](const TPageSetup& p) { return p.MarginLeft() == 0.7; }},
      {"huge margin takes the default", [](auto& f) { f.MarginBottom = u"1e308"; },
       [](const TPageSetup& p) { return p.MarginBottom() == 0.75; }},
      {"scale 0 gives 1", [](auto& f) { f.Scale = u"0"; }, [](const TPageSetup& p) { return p.ScalePercent() == 1; }},
      {"scale 1000 gives 400", [](auto& f) { f.Scale = u"1000"; },
       [](const TPageSetup& p) { return p.ScalePercent() == 400; }},
      {"scale huge gives 400", [](auto& f) { f.Scale = u"99999999999999999999"; },
       [](const TPageSetup& p) { return p.ScalePercent() == 400; }},
      {"scale of letters gives 100", [](auto& f) { f.Scale = u"x"; },
       [](const TPageSetup& p) { return p.ScalePercent() == 100; }},
      {"fit pages of letters give 1", [](auto& f) { f.FitTall = u"many"; },
       [](const TPageSetup& p) { return p.FitToHeight() == 1; }},
      {"paper changed", [](auto& f) { f.Paper = u"A4"; }, [](const TPageSetup& p) { return p.PaperSize() == psA4; }},
      {"landscape", [](auto& f) { f.OrientationIndex = 1; },
       [](const TPageSetup& p) { return p.Orientation() == poLandscape; }},
      {"title rows emptied", [](auto& f) { f.TitleRows = u""; }, [](const TPageSetup& p) { return !p.HasTitleRows(); }},
      {"one title row", [](auto& f) { f.TitleRows = u"3"; },
       [](const TPageSetup& p) {
         // A single number stands for a range of one, so "3" sets both the start and the end row
         // to 3.
         return p.HasTitleRows() && p.TitleRows().StartRow == 3 && p.TitleRows().EndRow == 3;
       }},
      {"title columns A:C", [](auto& f) { f.TitleCols = u"A:C"; },
       [](const TPageSetup& p) {
         return p.HasTitleCols() && p.TitleCols().StartCol == 1 && p.TitleCols().EndCol == 3;
       }},
      {"title column B", [](auto& f) { f.TitleCols = u"b"; },
       [](const TPageSetup& p) {
         return p.HasTitleCols() && p.TitleCols().StartCol == 2 && p.TitleCols().EndCol == 2;
       }},
      {"print area emptied", [](auto& f) { f.PrintArea = u""; }, [](const TPageSetup& p) { return !p.HasPrintArea(); }},
      {"print area A1:C20", [](auto& f) { f.PrintArea = u"A1:C20"; },
       [](const TPageSetup& p) { return p.PrintArea() == TCellRange::Create(1, 1, 3, 20); }},
      {"header as typed", [](auto& f) { f.HeaderCenter = u"&P of &N"; },
       [](const TPageSetup& p) { return p.Header().Center == u"&P of &N" && p.Header().Left == u"&L"; }},
  };
  for (const TCase& c : cases) {
    // Every case starts from a fresh setup, so an earlier edit can't make a later case pass.
    TPageSetup ps = Unusual();
    const TPageSetupFields loaded = LoadPageSetupFields(ps);
    TPageSetupFields edited = loaded;
    c.Edit(edited);
    // Checking comes before applying, as it must in a dialog: a refused entry should stop the
    // write altogether.
    ASSERT_FALSE(CheckPageSetupFields(loaded, edited).Refused()) << c.Name;
    ApplyPageSetupFields(loaded, edited, ps);
    EXPECT_TRUE(c.Holds(ps)) << c.Name;
    // Editing another field must leave B5 alone. The std::string makes this a comparison of text
    // rather than of pointers, and its literal has to match the case's name in the table.
    EXPECT_EQ(ps.PaperSize(), c.Name == std::string("paper changed") ? psA4 : psB5) << c.Name;
  }
}

TEST(FrontendPrintRules, BadEntriesAreRefused) {
  struct TCase {
    std::u16string TitleRows, TitleCols, PrintArea;
    std::u16string Field;
  };
  // Each row spoils one field and keeps the loaded text in the other two ("1:1", empty, "B2:D10"),
  // so the refusal can only come from the spoiled one. Rows count from 1, ranges may not run
  // backwards, and the column field takes letters, not numbers.
  const std::vector<TCase> cases{
      {u"0:0", u"", u"B2:D10", u"Rows to repeat:"},
      {u"Z", u"", u"B2:D10", u"Rows to repeat:"},
      {u"3:1", u"", u"B2:D10", u"Rows to repeat:"},
      {u"1:99999999999", u"", u"B2:D10", u"Rows to repeat:"},
      {u"1:1", u"C:A", u"B2:D10", u"Cols to repeat:"},
      {u"1:1", u"1:2", u"B2:D10", u"Cols to repeat:"},
      {u"1:1", u"AAAA", u"B2:D10", u"Cols to repeat:"},
      {u"1:1", u"", u"not a range", u"Print area:"},
      {u"1:1", u"", u"A0", u"Print area:"},
  };
  for (const TCase& c : cases) {
    const TPageSetupFields loaded = LoadPageSetupFields(Unusual());
    TPageSetupFields edited = loaded;
    edited.TitleRows = c.TitleRows;
    edited.TitleCols = c.TitleCols;
    edited.PrintArea = c.PrintArea;
    const TFieldRefusal refusal = CheckPageSetupFields(loaded, edited);
    EXPECT_TRUE(refusal.Refused());
    // The refusal names the field by its caption, colon included, so rewording a caption means
    // changing this table too.
    EXPECT_EQ(refusal.Field, c.Field);
  }
}

TEST(FrontendPrintRules, JobFields) {
  const TPrintJobFields fresh = LoadPrintJobFields(TPrintJobSettings::Default());
  EXPECT_EQ(fresh.WhatIndex, 1);
  EXPECT_EQ(fresh.FromPage, u"");
  EXPECT_EQ(fresh.ToPage, u"");
  EXPECT_EQ(fresh.Copies, u"1");
  EXPECT_TRUE(fresh.Collate);

  struct TCase {
    std::u16string From, To, Copies;
    int32_t WantFrom, WantTo, WantCopies;
  };
  // An empty or unreadable page box gives 0 and is not refused. Copies are held between 1 and 999:
  // "-2" and "lots" give 1, and "1000000000" gives 999. A range of one page, 3 to 3, is valid.
  const std::vector<TCase> cases{
      {u"", u"", u"0", 0, 0, 1},    {u"", u"", u"-2", 0, 0, 1},
      {u"", u"", u"5", 0, 0, 5},    {u"", u"", u"1000000000", 0, 0, 999},
      {u"", u"", u"lots", 0, 0, 1}, {u"2", u"3", u"2", 2, 3, 2},
      {u"x", u"", u"1", 0, 0, 1},   {u"3", u"3", u"1", 3, 3, 1},
  };
  for (const TCase& c : cases) {
    TPrintJobFields f = fresh;
    f.FromPage = c.From;
    f.ToPage = c.To;
    f.Copies = c.Copies;
    ASSERT_FALSE(CheckPrintJobFields(f).Refused());
    TPrintJobSettings job;
    ApplyPrintJobFields(f, job);
    EXPECT_EQ(job.FromPage, c.WantFrom);
    EXPECT_EQ(job.ToPage, c.WantTo);
    EXPECT_EQ(job.Copies, c.WantCopies);
  }
  // Only the order of the two pages is wrong here, and the refusal points at the first box.
  TPrintJobFields backwards = fresh;
  backwards.FromPage = u"5";
  backwards.ToPage = u"2";
  EXPECT_EQ(CheckPrintJobFields(backwards).Field, u"Pages from:");
  // The limit on copies also holds on loading, so a stored 5000 is shown as 999.
  TPrintJobSettings many;
  many.Copies = 5000;
  EXPECT_EQ(LoadPrintJobFields(many).Copies, u"999");
}

TEST(FrontendPrintRules, PreviewZoom) {
  struct TCase {
    int32_t PaperW, PaperH, ViewW, ViewH, Want;
  };
  // The padding of 40 is taken off each side length of the view, and the smaller ratio to the
  // paper wins. For 448 by 568 that is 408 / 816 and 528 / 1056, both 50 percent. A width of 120
  // leaves 80 / 816, under 10 percent, so 10 is used; a width of 89 leaves 49, too little to fit
  // into, and gives 100.
  const std::vector<TCase> cases{
      {816, 1056, 856, 1096, 100},   // the page exactly fits
      {816, 1056, 448, 568, 50},     // half
      {816, 1056, 5000, 5000, 400},  // limited above
      {816, 1056, 120, 10000, 10},   // limited below
      {816, 1056, 89, 2000, 100},    // less than 50 left across
      {0, 1056, 800, 800, 100},      // no page size
      {1056, 816, 1096, 10000, 100},
  };
  for (const TCase& c : cases) EXPECT_EQ(PreviewFitZoom(c.PaperW, c.PaperH, c.ViewW, c.ViewH, 40), c.Want);
  EXPECT_EQ(PreviewZoomIn(390), 400);
  EXPECT_EQ(PreviewZoomIn(400), 400);
  EXPECT_EQ(PreviewZoomOut(30), 25);
  EXPECT_EQ(PreviewZoomOut(100), 75);
}

// Escape closes a printing dialog as Cancel and Enter presses its OK, with Shift or nothing; with
// Ctrl or Alt they are another key's, and no other key cancels or accepts.
TEST(FrontendPrintRules, EscapeCancelsADialogAndEnterAcceptsIt) {
  constexpr uint16_t Escape = 27, Return = 13;
  // The second argument holds the modifier keys: 0 is none, 1 is Shift, and 2 and 4 are the ones
  // that make the key somebody else's.
  EXPECT_TRUE(CancelsPrintDialog(Escape, 0));
  EXPECT_TRUE(CancelsPrintDialog(Escape, 1));
  EXPECT_FALSE(CancelsPrintDialog(Escape, 2));
  EXPECT_FALSE(CancelsPrintDialog(Escape, 4));
  EXPECT_FALSE(CancelsPrintDialog(Return, 0));
  EXPECT_FALSE(CancelsPrintDialog(0, 0));
  EXPECT_TRUE(AcceptsPrintDialog(Return, 0));
  EXPECT_TRUE(AcceptsPrintDialog(Return, 1));
  EXPECT_FALSE(AcceptsPrintDialog(Return, 2));
  EXPECT_FALSE(AcceptsPrintDialog(Return, 4));
  EXPECT_FALSE(AcceptsPrintDialog(Escape, 0));
}

TEST(FrontendPrintRules, PrintLoopOrderOrientationAndAbort) {
  // Collated copies repeat the whole run of pages, uncollated ones repeat each page in place. Zero
  // copies still print one, and 100000 are cut to 999.
  EXPECT_EQ(PrintPageOrder(3, 2, true), (std::vector<int32_t>{0, 1, 2, 0, 1, 2}));
  EXPECT_EQ(PrintPageOrder(3, 2, false), (std::vector<int32_t>{0, 0, 1, 1, 2, 2}));
  EXPECT_EQ(PrintPageOrder(2, 0, true), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(PrintPageOrder(1, 100000, true).size(), 999u);
  EXPECT_TRUE(PrintPageOrder(0, 3, true).empty());

  TWorkbook book;
  book.AddSheet(u"Sheet1");
  TPrintDocument doc(&book, u"");
  // Wider than tall, which makes the loop ask for landscape.
  TPrintPageInfo wide;
  wide.PaperWidthPx = 1056;
  wide.PaperHeightPx = 816;
  doc.AddPage(wide);
  doc.AddPage(TPrintPageInfo{});
  std::string log;
  TPrintLoopSink sink{[&](bool ALandscape) { log += ALandscape ? "L" : "P"; }, [&] { log += "|"; },
                      [&](int32_t AIndex) { log += std::to_string(AIndex); }, [&] { log += "E"; }, [&] { log += "A"; }};
  EXPECT_EQ(RunPrintLoop(&doc, 2, true, sink), 4);
  // The orientation is set once, before the first page. The page break comes between pages only,
  // three for four pages, so no blank sheet follows the last one. The result counts rendered pages
  // over both copies.
  EXPECT_EQ(log, "L0|1|0|1E");
  EXPECT_EQ(RunPrintLoop(nullptr, 1, true, sink), 0);

  log.clear();
  // Throws before logging, so the failed page leaves no mark. The log then shows the abort in
  // place of the normal end, and the exception still reaches the caller.
  sink.Render = [&](int32_t AIndex) {
    if (AIndex == 1) throw std::runtime_error("paper jam");
    log += std::to_string(AIndex);
  };
  EXPECT_THROW(RunPrintLoop(&doc, 1, true, sink), std::runtime_error);
  EXPECT_EQ(log, "L0|A");
}

// The preview's scale box shows the fitted scale while fitting and the sheet's own once fitting is
// off; while it shows a fitted one, the sheet's own is what is read back.
TEST(FrontendPrintRules, ThePreviewsScaleBoxShowsWhatWillBeUsed) {
  TPreviewScaleBox box;
  EXPECT_EQ(box.AfterBuild(u"", u"37"), u"");  // not fitting: the box stays
  // The first argument is the fitted scale, empty when not fitting, and the second is the sheet's
  // own. The result is the text to put in the box, where empty means leave it alone.
  EXPECT_EQ(box.AfterBuild(u"62", u"37"), u"62");
  // The box shows 62, but that is the fitted scale, so 37 is what gets read.
  EXPECT_EQ(box.ScaleText(u"62", u"37"), u"37");
  EXPECT_EQ(box.AfterBuild(u"", u"37"), u"37");  // fitting turned off: the sheet's own again
  EXPECT_EQ(box.ScaleText(u"37", u"37"), u"37");
  // The sheet's scale was put back by the previous build, so there is nothing more to write.
  EXPECT_EQ(box.AfterBuild(u"", u"37"), u"");
  box.AfterBuild(u"62", u"37");
  box.Reset();  // the user typed a scale: it is read as typed
  EXPECT_EQ(box.ScaleText(u"80", u"37"), u"80");
}

// The preview's state with any view: opening and closing writes nothing, a fitted scale is shown
// and never written, pages and zoom stay in range, and a panel edit reaches the sheet.
TEST(FrontendPrintRules, ThePreviewStateWritesOnlyWhatTheUserChanged) {
  TWorkbook book;
  TWorksheet* sheet = book.SheetCount() > 0 ? book.GetSheet(0) : book.AddSheet(u"Sheet1");
  // Three filled rows with two breaks make three pages once fitting is off, while fitting brings
  // them down to one.
  for (int32_t row = 1; row <= 3; ++row) sheet->SetCellValue({1, row}, TCellValue::FromText(u"x"));
  TPageSetup& ps = sheet->PageSetup();
  ps.AddRowBreak(2);
  ps.AddRowBreak(3);
  ps.SetPaperSize(psB5);
  ps.SetMarginLeft(0.754);
  ps.SetScalePercent(37);
  ps.SetFitToPage(true);
  // The setup above changes the book, so the flag is cleared here; from now on a set flag can only
  // come from the preview.
  book.ClearModified();
  const TPageSetupFields before = LoadPageSetupFields(ps);

  TFakePreviewView view;
  TPrintPreviewState state(view, &book, TPrintJobSettings{}, TCellRange{}, 0, u"");
  view.State = &state;
  // The panel has to be filled before the first build, since the state reads its fields back from
  // the view.
  state.LoadSettings();
  state.RebuildDocument();
  ASSERT_NE(state.Document(), nullptr);
  ASSERT_EQ(state.Document()->Count(), 1);  // fitted to one page
  EXPECT_EQ(view.Page.Paper, u"B5");
  EXPECT_NE(view.Page.Scale, u"37");  // the fitted scale, shown only
  EXPECT_EQ(view.ShownDoc, state.Document());
  EXPECT_EQ(view.ShownZoom, state.Zoom());
  // Digits are plain ASCII, so copying them one by one into UTF-16 is enough.
  const std::string zoom = std::to_string(state.Zoom());
  EXPECT_EQ(view.Status, u"Page 1 of 1  (" + std::u16string(zoom.begin(), zoom.end()) + u"%)");
  // By now the box holds the fitted scale. A second build would store it as the sheet's own if the
  // state took the box's text for an edit.
  state.RebuildDocument();
  EXPECT_EQ(LoadPageSetupFields(ps), before);
  EXPECT_FALSE(book.Modified());

  // Fitting off: the sheet's own scale comes back and is what the pages use.
  view.Page.FitToPage = false;
  // Setting a field of the fake raises no event, so the test reports the change itself.
  state.SettingChanged();
  EXPECT_EQ(view.Page.Scale, u"37");
  ASSERT_EQ(state.Document()->Count(), 3);
  EXPECT_EQ(state.Document()->GetPage(0).ScalePercent, 37);
  EXPECT_EQ(ps.ScalePercent(), 37);
  EXPECT_FALSE(ps.FitToPage());
  EXPECT_TRUE(book.Modified());

  // Four steps are more than three pages allow, so the index stops at 2, the last one counting
  // from zero.
  for (int i = 0; i < 4; ++i) state.NextPage();
  EXPECT_EQ(state.PageIndex(), 2);
  // Zooming by hand turns fitting off, and FitPage turns it on again without leaving the current
  // page.
  for (int i = 0; i < 30; ++i) state.ZoomIn();
  EXPECT_FALSE(state.FitPreview());
  EXPECT_EQ(state.Zoom(), PreviewZoomMax);
  state.FitPage();
  EXPECT_TRUE(state.FitPreview());
  EXPECT_EQ(view.ShownIndex, 2);

  // A margin typed in the panel is written; a job past the last page shows no page.
  view.Page.MarginLeft = u"1.5";
  view.Job.FromPage = u"9";
  state.SettingChanged();
  EXPECT_EQ(ps.MarginLeft(), 1.5);
  // The job keeps the page as typed, although the document has only three pages and nothing can be
  // shown.
  EXPECT_EQ(state.Job().FromPage, 9);
  EXPECT_EQ(view.ShownDoc, nullptr);
  EXPECT_EQ(view.Status, u"No pages");

  // A print that printed nothing, and one that failed, are told in the status.
  EXPECT_FALSE(state.Print([](const TPrintDocument*, int32_t, bool) { return 0; }, u"nothing was printed"));
  // A count of 0 is treated as a failure, and the caller's message becomes the error text.
  EXPECT_EQ(state.LastError(), u"Error: nothing was printed");
  // Print catches the exception and shows its text instead of the caller's message. The lambda
  // spells out its return type because a body that only throws would be deduced as void.
  EXPECT_FALSE(state.Print([](const TPrintDocument*, int32_t, bool) -> int32_t { throw std::runtime_error("jammed"); },
                           u"nothing was printed"));
  EXPECT_EQ(view.Status, u"Error: jammed");
  // Any copies count is at least 1, so this result means success, which also clears the error left
  // by the failed attempts.
  EXPECT_TRUE(state.Print([](const TPrintDocument*, int32_t ACopies, bool) { return ACopies; }, u""));
  EXPECT_TRUE(state.LastError().empty());
}

}  // namespace PrintRulesTestFile
