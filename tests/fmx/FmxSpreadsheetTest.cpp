// The FireMonkey spreadsheet control on a headless form: construction and float layout, fonts
// kept exact, form-file properties (colour identifiers, the older names, VCL-style fonts), the
// real-time-data tick, documents, sheet and editing commands and their permissions.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "FMX.Forms.hpp"
#include "FMX.Streaming.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.FormulaBar.Fmx.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.SheetTabs.Fmx.hpp"
#include "Quadrivon.Spreadsheet.Fmx.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace FmxSpreadsheetTestFile {

using namespace Quadrivon;
using Quadrivon::Fmx::TFmxQuadrivon;

class FmxSpreadsheet : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<Platform::THeadlessUiBackend>();
    Platform::SetUiBackend(Backend);
    Form = std::make_unique<::Fmx::TForm>(nullptr);
    Form->SetClientSize(800, 500);
    Control = new TFmxQuadrivon(Form.get());
    Control->SetParent(Form.get());
    Control->SetBounds(0, 0, 800, 500);
    Form->Show();
  }
  void TearDown() override {
    Form.reset();
    Platform::SetUiBackend(nullptr);
  }
  TWorksheet& Sheet() { return *Control->ActiveSheet(); }
  void Put(const char16_t* AA1, const TCellValue& AValue) {
    TCell cell;
    cell.Value = AValue;
    Sheet().SetCell(TCellAddress::FromA1(AA1), cell);
  }
  TCellValue At(const char16_t* AA1) { return Sheet().GetEffectiveValue(TCellAddress::FromA1(AA1)); }

  std::shared_ptr<Platform::THeadlessUiBackend> Backend;
  std::unique_ptr<::Fmx::TForm> Form;
  TFmxQuadrivon* Control = nullptr;
};

// ---- construction and layout ----

TEST_F(FmxSpreadsheet, FreshControlShowsBarsWithItsOwnFonts) {
  EXPECT_EQ(Control->Options(), Frontend::TQuadrivonOptionSet::Defaults());
  EXPECT_TRUE(Control->FormulaBar()->Visible());
  EXPECT_TRUE(Control->SheetTabs()->Visible());
  EXPECT_FALSE(Control->ReadOnly());
  EXPECT_EQ(std::u16string(TFmxQuadrivon::Version), u"0.93");
  EXPECT_EQ(Control->SheetTabFont().Size, 10.0f);  // 9 in the VCL control
  EXPECT_EQ(Control->FormulaBarFont().Size, 9.0f);
  EXPECT_EQ(Control->DefaultFont().Family, u"Calibri");
  EXPECT_EQ(Control->DefaultFont().Size, 11.0f);
  // No child and no Version in a form file; the older names are never written.
  for (const auto& [name, value] : Control->WriteProperties()) {
    EXPECT_NE(name, u"Version");
    EXPECT_NE(name, u"UiFontName");
    EXPECT_NE(name, u"DefaultFont.Height");
  }
}

TEST_F(FmxSpreadsheet, BottomBarSplitsItsWidthInFloats) {
  struct TCase {
    float Width, Strip;
  } cases[] = {{1000, 594}, {150, 80}, {400, 234}};
  for (const TCase& c : cases) {
    Control->SetBounds(0, 0, c.Width, 500);
    EXPECT_FLOAT_EQ(Control->SheetTabs()->Width(), c.Strip) << c.Width;
    EXPECT_FLOAT_EQ(Control->TabSplitter()->Width(), TFmxQuadrivon::SplitterWidth);
    EXPECT_FLOAT_EQ(Control->BottomBar()->Height(), Control->SheetTabs()->PreferredHeight());
  }
  // The scroll bar is centred in the band.
  const ::Fmx::TBounds& margins = Control->GridView()->HorzScrollBar()->Margins();
  EXPECT_FLOAT_EQ(margins.Top, margins.Bottom);
  EXPECT_EQ(Control->GridView()->HorzScrollBar()->Parent(), Control->BottomBar());
}

TEST_F(FmxSpreadsheet, DraggedStripKeepsItsWidthWithinTheBar) {
  Control->SetBounds(0, 0, 1000, 500);
  Control->SheetTabs()->SetWidth(300);
  Control->TabSplitter()->OnMoved(Control->TabSplitter());
  EXPECT_FALSE(Control->TabStripAuto());
  Control->SetBounds(0, 0, 900, 500);
  EXPECT_FLOAT_EQ(Control->SheetTabs()->Width(), 300);
  Control->SetBounds(0, 0, 350, 500);
  EXPECT_FLOAT_EQ(Control->SheetTabs()->Width(), 350 - 90);  // the bar width less splitter and 80
}

TEST_F(FmxSpreadsheet, BandHeightFollowsWhatTheBarShows) {
  Control->SetShowSheetTabs(false);
  EXPECT_FLOAT_EQ(Control->BottomBar()->Height(), TFmxQuadrivon::BandHeight);
  EXPECT_FALSE(Control->TabSplitter()->Visible());
  Control->ViewOptions().SetHorzScrollBar(false);
  EXPECT_FALSE(Control->BottomBar()->Visible());
  EXPECT_FLOAT_EQ(Control->BottomBar()->Height(), 0);
  EXPECT_EQ(Control->GridView()->HorzScrollBar()->Parent(), Control->GridView());
  EXPECT_FALSE(Control->GridView()->HorzScrollBar()->Visible());
  EXPECT_FALSE(Control->GridView()->ExternalHorzScrollBar());
}

TEST_F(FmxSpreadsheet, InputTipStaysInsideTheGridAndHidesWithoutAPrompt) {
  TDataValidationRule rule;
  rule.Ranges.push_back(TCellRange::Create(2, 2, 2, 2));
  rule.ShowInputMessage = true;
  rule.PromptTitle = u"Amount";
  rule.Prompt = u"Enter a whole number between one and ten, please, or the sheet refuses it.";
  Sheet().Validations().AddRule(rule);
  Control->SelectCell(2, 2);
  ASSERT_TRUE(Control->InputTip()->Visible());
  const ::Fmx::TRectF tip = Control->InputTip()->BoundsRect();
  EXPECT_LE(tip.Width(), 280);
  EXPECT_GE(tip.Width(), 80);
  EXPECT_GE(tip.Left, 4);
  EXPECT_LE(tip.Right, Control->GridView()->Width() - 4);
  EXPECT_FALSE(Control->InputTipLabel()->Text().empty());
  Control->SelectCell(5, 5);
  EXPECT_FALSE(Control->InputTip()->Visible());
  EXPECT_TRUE(Control->InputTipLabel()->Text().empty());
}

TEST_F(FmxSpreadsheet, ThemeReachesTheTipAndFocusGoesToTheGrid) {
  Control->Appearance().SetTipBorder(0x0000FF);
  Control->Appearance().SetTipText(0x00FF00);
  EXPECT_EQ(Control->InputTip()->Stroke().Color, 0xFFFF0000u);
  EXPECT_EQ(Control->InputTipLabel()->TextSettings().FontColor, 0xFF00FF00u);
  Control->SetFocus();
  EXPECT_TRUE(Control->GridView()->IsFocused());
}

// ---- fonts ----

TEST_F(FmxSpreadsheet, DefaultFontSizeIsKeptUnrounded) {
  TCellFontInfo font = Control->GetDefaultFont();
  font.Size = 10.5f;
  Control->SetDefaultFont(font);
  EXPECT_FLOAT_EQ(Control->DefaultFont().Size, 10.5f);
  EXPECT_FLOAT_EQ(Control->GetDefaultFont().Size, 10.5f);
  // A family change keeps the workbook's colour and the exact size.
  font.Color = TColorRef::FromARGB(0xFF00FF00);
  Control->SetDefaultFont(font);
  ::Fmx::TFont host = Control->DefaultFont();
  host.Family = u"Arial";
  Control->SetDefaultFont(host);
  EXPECT_EQ(Control->GetDefaultFont().Name, u"Arial");
  EXPECT_EQ(Control->GetDefaultFont().Color.ARGB & 0xFFFFFF, 0x00FF00u);
  EXPECT_FLOAT_EQ(Control->GetDefaultFont().Size, 10.5f);
}

TEST_F(FmxSpreadsheet, OlderFormPropertiesAreReadExactly) {
  Control->ReadProperties({{u"UiFontSize", 10.5},
                           {u"DefaultFontSize", 12.5},
                           {u"DefaultFontColor", int64_t{255}},
                           {u"DefaultFont.Height", int64_t{-15}},
                           {u"DefaultFont.Name", std::u16string(u"Tahoma")},
                           {u"DefaultFont.Charset", int64_t{1}},
                           {u"DefaultFont.Pitch", ::Fmx::TIdent{u"fpDefault"}}});
  EXPECT_FLOAT_EQ(Control->FormulaBarFont().Size, 10.5f);
  EXPECT_EQ(Control->DefaultFont().Family, u"Tahoma");
  EXPECT_FLOAT_EQ(Control->DefaultFont().Size, 11.25f);  // 15 px at 96 DPI, read after the older size
  // 255 is red as a VCL colour, so the cell font is red.
  EXPECT_EQ(Control->GetDefaultFont().Color.ARGB, 0xFFFF0000u);
  EXPECT_EQ(Control->GetDefaultFont().Name, u"Tahoma");
}

// Up to $FFFFFF the value is a VCL colour made opaque; above it, read as 32 bits, an ARGB colour.
TEST_F(FmxSpreadsheet, OlderFontColoursAboveTheVclRangeAreArgb) {
  const struct {
    int64_t Value;
    uint32_t ARGB;
  } cases[] = {{0, 0xFF000000u},          {255, 0xFFFF0000u},        {0xFFFFFF, 0xFFFFFFFFu},
               {0x80FF0000, 0x80FF0000u}, {0x1000000, 0x01000000u}, {-1, 0xFFFFFFFFu},
               {int64_t{INT32_MIN}, 0x80000000u}, {int64_t{UINT32_MAX}, 0xFFFFFFFFu}};
  for (const auto& c : cases) {
    Control->ReadProperties({{u"DefaultFontColor", c.Value}});
    EXPECT_EQ(Control->GetDefaultFont().Color.ARGB, c.ARGB) << c.Value;
  }
}

TEST_F(FmxSpreadsheet, BadPropertyValuesAreClearErrors) {
  const TCellFontInfo before = Control->GetDefaultFont();
  const ::Fmx::TPropertyBag bad[] = {
      {{u"DefaultFontColor", std::u16string(u"red")}},
      {{u"DefaultFontColor", int64_t{1} << 32}},
      {{u"DefaultFontColor", int64_t{INT32_MIN} - 1}},
      {{u"ShowFormulaBar", int64_t{3}}},
      {{u"ViewOptions.GridLineColor", ::Fmx::TIdent{u"clNoSuchColour"}}},
      {{u"DefaultFont.Size", -4.0}},
      {{u"Zoom", std::u16string(u"big")}},
  };
  for (const ::Fmx::TPropertyBag& bag : bad) EXPECT_THROW(Control->ReadProperties(bag), ::Fmx::EReadError);
  EXPECT_EQ(Control->GetDefaultFont().Color.ARGB, before.Color.ARGB);
  EXPECT_TRUE(Control->ShowFormulaBar());
  // Out-of-range numbers are clamped.
  Control->ReadProperties({{u"Zoom", int64_t{100000}}, {u"ScrollableTopRow", int64_t{1} << 40}});
  EXPECT_EQ(Control->Zoom(), 400);
}

TEST_F(FmxSpreadsheet, ColourIdentifiersReadAndNumbersWritten) {
  struct TCase {
    const char16_t* Ident;
    uint32_t Value;
  } cases[] = {{u"clSkyBlue", 0xF0CAA6},
               {u"CLRED", 0x0000FF},
               {u"claRed", 0x0000FF},
               {u"claBlue", 0xFF0000},
               {u"clMedGray", 0xA4A0A0}};
  for (const TCase& c : cases) {
    Control->ReadProperties({{u"ViewOptions.GridLineColor", ::Fmx::TIdent{c.Ident}}});
    EXPECT_EQ(Control->ViewOptions().GridLineColor(), c.Value) << Utf16ToUtf8(c.Ident);
  }
  int64_t value = 0;
  EXPECT_FALSE(::Fmx::IdentToInt(u"TColor", u"cla", value));
  std::u16string ident;
  EXPECT_FALSE(::Fmx::IntToIdent(u"TColor", 0xF0CAA6, ident));
  Control->ReadProperties({{u"ViewOptions.GridLineColor", ::Fmx::TIdent{u"clSkyBlue"}}});
  bool written = false;
  for (const auto& [name, stored] : Control->WriteProperties())
    if (name == u"ViewOptions.GridLineColor") {
      written = true;
      ASSERT_TRUE(std::holds_alternative<int64_t>(stored));
      EXPECT_EQ(std::get<int64_t>(stored), 0xF0CAA6);
    }
  EXPECT_TRUE(written);
}

TEST_F(FmxSpreadsheet, FontChangesWhileReadingWaitForLoaded) {
  Control->ReadProperties({{u"SheetTabFont.Size", 14.0}, {u"SheetTabFont.Family", std::u16string(u"Arial")}});
  EXPECT_FLOAT_EQ(Control->SheetTabFont().Size, 14);
  EXPECT_GE(Control->SheetTabs()->PreferredHeight(), 14 + 8);
}

// ---- the real-time-data tick ----

TEST_F(FmxSpreadsheet, RtdTickHonoursAutoCalculate) {
  Put(u"A1", TCellValue::FromNumber(1));
  Put(u"B1", TCellValue::FromFormula(u"=A1*2"));
  Control->Recalculate();
  Put(u"A1", TCellValue::FromNumber(4));  // stored without telling the evaluator
  const std::u16string topics[] = {u"X"};
  Control->Evaluator()->RtdHub()->Subscribe(u"srv.prog", u"", topics, 0, 2, 1);
  Control->Behavior().SetAutoCalculate(false);
  Backend->AdvanceClock(2500);
  EXPECT_EQ(At(u"B1").ToDisplayString(), u"2");
  Control->Behavior().SetAutoCalculate(true);
  Backend->AdvanceClock(1000);
  EXPECT_EQ(At(u"B1").ToDisplayString(), u"8");
}

// ---- documents ----

TEST_F(FmxSpreadsheet, NewWorkbookRecalculatesAndShowsTheWorkbookFont) {
  TCellFontInfo font = Control->GetDefaultFont();
  font.Size = 10.5f;
  Control->SetDefaultFont(font);
  Control->LoadFromStream(*std::make_unique<std::istringstream>("a,b\n1,=A2+1\n"), ffCsv);
  Control->NewWorkbook();
  EXPECT_FALSE(Control->IsModified());
  EXPECT_FALSE(Control->CanUndo());
  EXPECT_TRUE(Control->DocumentFileName().empty());
  EXPECT_TRUE(Control->ExternalDataAllowed());
  EXPECT_FLOAT_EQ(Control->DefaultFont().Size, Control->GetDefaultFont().Size);
  EXPECT_EQ(Sheet().GetEffectiveValue(TCellAddress::FromA1(u"B2")).ToDisplayString(), u"");
}

TEST_F(FmxSpreadsheet, WorkbooksRoundTripThroughTheControl) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qdv_fmx_roundtrip";
  std::filesystem::create_directories(dir);
  for (const char* ext : {".xlsx", ".ods", ".qdv"}) {
    Control->NewWorkbook();
    Put(u"A1", TCellValue::FromNumber(21));
    Put(u"A2", TCellValue::FromFormula(u"=A1*2"));
    Put(u"B1", TCellValue::FromText(u"h\u00e9llo"));
    ASSERT_NE(Control->AddSheet(u"Second"), nullptr);
    Control->SetActiveSheetIndex(0);
    Control->Recalculate();
    const std::u16string file = Utf8ToUtf16((dir / (std::string("book") + ext)).string());
    Control->SaveToFile(file);
    TFmxQuadrivon* other = new TFmxQuadrivon(Form.get());
    other->LoadFromFile(file);
    EXPECT_EQ(other->SheetCount(), 2) << ext;
    EXPECT_EQ(other->Workbook()->GetSheet(1)->Name(), u"Second");
    const TWorksheet& sheet = *other->Workbook()->GetSheet(0);
    EXPECT_EQ(sheet.GetEffectiveValue(TCellAddress::FromA1(u"A2")).ToDisplayString(), u"42") << ext;
    EXPECT_EQ(sheet.GetEffectiveValue(TCellAddress::FromA1(u"B1")).ToDisplayString(), u"h\u00e9llo") << ext;
    EXPECT_EQ(other->DocumentFileName(), file);
    delete other;
  }
  std::filesystem::remove_all(dir);
}

TEST_F(FmxSpreadsheet, FailedLoadLeavesTheDocument) {
  Put(u"A1", TCellValue::FromNumber(7));
  EXPECT_ANY_THROW(Control->LoadFromFile(u"/nonexistent/qdv/none.xlsx"));
  EXPECT_EQ(At(u"A1").ToDisplayString(), u"7");
  EXPECT_TRUE(Control->DocumentFileName().empty());
}

// ---- editing and sheets ----

TEST_F(FmxSpreadsheet, UndoDuringAnEditCommitsThenUndoesIt) {
  Put(u"A1", TCellValue::FromNumber(1));
  Control->SelectCell(1, 1);
  // An empty history: the editor stays open and nothing happens.
  Control->BeginEdit(u"5");
  ASSERT_TRUE(Control->IsEditing());
  Control->Undo();
  EXPECT_TRUE(Control->IsEditing());
  Control->EndEdit();
  EXPECT_EQ(At(u"A1").ToDisplayString(), u"5");
  Control->BeginEdit(u"9");
  Control->Undo();  // commits 9, then takes it back
  EXPECT_FALSE(Control->IsEditing());
  EXPECT_EQ(At(u"A1").ToDisplayString(), u"5");
  Control->Undo();
  EXPECT_EQ(At(u"A1").ToDisplayString(), u"1");
  Control->Redo();
  EXPECT_EQ(At(u"A1").ToDisplayString(), u"5");
}

TEST_F(FmxSpreadsheet, ClearCommandsFollowTheirPermissions) {
  TCellFormat bold = TCellFormat::Default();
  bold.Font.Bold = true;
  TCell cell;
  cell.Value = TCellValue::FromNumber(3);
  cell.FormatOverride = bold;
  cell.HasFormatOverride = true;
  Sheet().SetCell(TCellAddress::FromA1(u"A1"), cell);
  Control->SelectCell(1, 1);
  Control->Behavior().SetAllowFormat(false);
  ASSERT_FALSE(Control->CanModifyFormat());
  ASSERT_TRUE(Control->CanModifyContent());
  Control->ClearFormats();  // refused
  EXPECT_TRUE(Sheet().GetCell(TCellAddress::FromA1(u"A1")).HasFormatOverride);
  EXPECT_FALSE(Control->CanUndo());
  Control->ClearAll();  // the contents alone
  TCell after = Sheet().GetCell(TCellAddress::FromA1(u"A1"));
  EXPECT_TRUE(after.Value.IsEmpty());
  EXPECT_TRUE(after.HasFormatOverride);
  Control->Behavior().SetAllowFormat(true);
  Control->ClearFormats();
  EXPECT_FALSE(Sheet().GetCell(TCellAddress::FromA1(u"A1")).HasFormatOverride);
  Control->SetReadOnly(true);
  Control->Undo();  // the history still works; ClearContents is refused read-only
  Control->ClearContents();
}

TEST_F(FmxSpreadsheet, SheetCommandsAndTheLastSheet) {
  int changes = 0;
  Control->OnSheetChanged = [&](::Fmx::TObject* ASender) {
    EXPECT_EQ(ASender, Control);
    ++changes;
  };
  ASSERT_NE(Control->AddSheet(), nullptr);
  EXPECT_EQ(Control->ActiveSheetIndex(), Control->SheetCount() - 1);
  EXPECT_EQ(Control->AddSheet(Control->Workbook()->GetSheet(0)->Name()), nullptr);  // taken
  EXPECT_EQ(Control->AddSheet(u"bad[name]"), nullptr);
  EXPECT_TRUE(Control->RenameSheet(0, u"First"));
  EXPECT_FALSE(Control->RenameSheet(0, u""));
  EXPECT_FALSE(Control->RenameSheet(99, u"X"));
  while (Control->SheetCount() > 1) ASSERT_TRUE(Control->RemoveSheet(Control->SheetCount() - 1));
  EXPECT_FALSE(Control->RemoveSheet(0));  // never the last sheet
  EXPECT_FALSE(Control->RemoveSheet(-1));
  Control->HideSheet(0);
  EXPECT_EQ(Control->Workbook()->GetSheet(0)->Visibility(), svVisible);  // the only visible one
  EXPECT_GT(changes, 0);
  Control->Protection().SetProtectStructure(true);
  Control->ProtectStructure();
  EXPECT_EQ(Control->AddSheet(), nullptr);
}

TEST_F(FmxSpreadsheet, HandlerValueReplacesTheCommitInOneStep) {
  Put(u"A1", TCellValue::FromNumber(1));
  Control->OnCellChanged = [](::Fmx::TObject*, int32_t, const TCellAddress&, const TCellValue&, TCellValue& ANewValue) {
    ANewValue = TCellValue::FromText(u"seen");
  };
  Control->SelectCell(1, 1);
  Control->BeginEdit(u"2");
  Control->EndEdit();
  EXPECT_EQ(At(u"A1").ToDisplayString(), u"seen");
  Control->OnCellChanged = nullptr;
  Control->Undo();
  EXPECT_EQ(At(u"A1").ToDisplayString(), u"1");
}

TEST_F(FmxSpreadsheet, InternalHyperlinkGoesToTheSheetAndBadTargetsAreRefused) {
  ASSERT_NE(Control->AddSheet(u"Data"), nullptr);
  Control->SetActiveSheetIndex(0);
  EXPECT_TRUE(Control->FollowHyperlinkTarget(u"#Data!A1"));
  EXPECT_EQ(Control->ActiveSheetIndex(), 1);
  EXPECT_FALSE(Control->FollowHyperlinkTarget(u"#Nowhere!A1"));
  EXPECT_FALSE(Control->FollowHyperlinkTarget(u"http://exa\nmple.com"));
  Backend->PushMessageDialogAnswer(1);  // No
  EXPECT_FALSE(Control->FollowHyperlinkTarget(u"ftp://example.com/file"));
}

}  // namespace FmxSpreadsheetTestFile
