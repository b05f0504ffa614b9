// The VCL spreadsheet control on the headless backend: its parts and layout, the road of one
// edit, documents, sheets, permissions and hyperlinks.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "ControlFixture.hpp"
#include "Quadrivon.FormulaBar.hpp"
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.SheetTabs.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Quadrivon.AutoFilter.hpp"
#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "Vcl.Menus.hpp"
#include "WorkbookDump.hpp"

namespace VclSpreadsheetTestFile {

namespace Vcl = ::Vcl;
namespace P = Quadrivon::Platform;
namespace fs = std::filesystem;
using Quadrivon::TCellValue;
using Quadrivon::Vcl::TQuadrivon;

template <class TControl>
class VclSpreadsheet : public QdvTest::ControlFixture<TControl> {
 protected:
  fs::path Scratch() {
    const fs::path dir = fs::temp_directory_path() / ("qdv-control-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("qdv-control-" + std::to_string(::getpid())), ec);
    QdvTest::ControlFixture<TControl>::TearDown();
  }
  void Fill(TControl& AControl) {
    Quadrivon::TWorksheet* s = AControl.ActiveSheet();
    s->SetCellValue({1, 1}, TCellValue::FromNumber(2));
    s->SetCellValue({1, 2}, TCellValue::FromNumber(3));
    s->SetCellValue({2, 1}, TCellValue::FromFormula(u"=A1*A2"));
    AControl.AddSheet(u"Second")->SetCellText({1, 1}, u"x");
    AControl.Recalculate();
  }
};

using Controls = ::testing::Types<TQuadrivon>;
TYPED_TEST_SUITE(VclSpreadsheet, Controls);

}  // namespace VclSpreadsheetTestFile

namespace VclSpreadsheetTestFile {

using namespace VclSpreadsheetTestFile;

TYPED_TEST(VclSpreadsheet, StartsWithItsPartsLaidOut) {
  TypeParam& c = *this->Control;
  EXPECT_EQ(c.Options(), Quadrivon::Frontend::TQuadrivonOptionSet::Defaults());
  EXPECT_FALSE(c.ReadOnly());
  EXPECT_EQ(c.SheetCount(), 1);
  EXPECT_EQ(c.ActiveSheet()->Name(), u"Sheet1");
  EXPECT_TRUE(c.FormulaBar()->Visible());
  EXPECT_EQ(c.FormulaBar()->Top(), 0);
  // The bottom bar: tab strip (60 % of what the splitter leaves), splitter, scroll bar.
  EXPECT_EQ(c.BottomBar()->Top() + c.BottomBar()->Height(), 500);
  EXPECT_EQ(c.SheetTabs()->Width(), (800 - 10) * 60 / 100);
  EXPECT_EQ(c.TabSplitter()->Left(), c.SheetTabs()->Width());
  EXPECT_EQ(c.TabSplitter()->Width(), 10);
  EXPECT_EQ(c.GridView()->Top(), c.FormulaBar()->Height());
  EXPECT_EQ(c.GridView()->Top() + c.GridView()->Height(), c.BottomBar()->Top());

  c.SetShowSheetTabs(false);
  EXPECT_FALSE(c.SheetTabs()->Visible());
  EXPECT_FALSE(c.TabSplitter()->Visible());
  c.ViewOptions().SetHorzScrollBar(false);
  EXPECT_FALSE(c.BottomBar()->Visible());
  EXPECT_EQ(c.GridView()->Top() + c.GridView()->Height(), 500);
  c.SetShowFormulaBar(false);
  EXPECT_EQ(c.GridView()->Top(), 0);
}

TYPED_TEST(VclSpreadsheet, TheRoadOfOneEdit) {
  TypeParam& c = *this->Control;
  Quadrivon::TWorksheet* s = c.ActiveSheet();
  s->SetCellValue({2, 1}, TCellValue::FromNumber(1));
  s->SetCellValue({2, 2}, TCellValue::FromNumber(2));
  s->SetCellValue({2, 3}, TCellValue::FromNumber(4));
  c.SelectCell(1, 1);
  std::string events;
  c.OnEditCommit = [&](Vcl::TComponent* ASender) {
    EXPECT_EQ(ASender, &c);
    events += "commit ";
  };
  c.OnCellChanged = [&](Vcl::TComponent*, int32_t ASheet, const Quadrivon::TCellAddress& AAt, const TCellValue& AOld,
                        TCellValue& ANew) {
    events += "changed ";
    EXPECT_EQ(ASheet, 0);
    EXPECT_EQ(AAt.ToA1(), u"A1");  // the committed cell, not a result the recalculation stored
    EXPECT_EQ(AOld.Kind, Quadrivon::cvkEmpty);
    EXPECT_EQ(ANew.Formula, u"=SUM(B1:B3)");
  };
  c.OnHistoryChanged = [&](Vcl::TComponent*) { events += "history "; };
  this->Enter(u"=SUM(B1:B3)");
  EXPECT_EQ(events, "history commit changed ");
  EXPECT_EQ(s->GetDisplayText(1, 1, &c.Workbook()->StyleSheet()), u"7");
  EXPECT_EQ(c.ActiveRow(), 2);
  EXPECT_TRUE(c.CanUndo());
  c.SelectCell(1, 1);
  EXPECT_EQ(c.FormulaBar()->GetPlainText(), u"=SUM(B1:B3)");

  // One undo step: undone at once, result and all.
  c.Undo();
  EXPECT_EQ(s->GetStoredValue({1, 1}).Kind, Quadrivon::cvkEmpty);
  EXPECT_FALSE(c.CanUndo());
  c.Redo();
  EXPECT_EQ(s->GetDisplayText(1, 1, &c.Workbook()->StyleSheet()), u"7");
  // A change of an input recalculates the sum.
  c.OnCellChanged = nullptr;
  c.SelectCell(2, 3);
  this->Enter(u"10");
  EXPECT_EQ(s->GetDisplayText(1, 1, &c.Workbook()->StyleSheet()), u"13");
}

TYPED_TEST(VclSpreadsheet, AHandlerThatReplacesTheValueWritesItWithinTheCommitsUndoStep) {
  TypeParam& c = *this->Control;
  Quadrivon::TWorksheet* s = c.ActiveSheet();
  s->SetCellValue({2, 1}, TCellValue::FromFormula(u"=A1*2"));
  c.Recalculate();
  int raised = 0;
  c.OnCellChanged = [&](Vcl::TComponent*, int32_t, const Quadrivon::TCellAddress& AAt, const TCellValue&,
                        TCellValue& ANew) {
    ++raised;
    EXPECT_EQ(AAt.ToA1(), u"A1");
    if (ANew.Kind == Quadrivon::cvkNumber && ANew.Number > 100) ANew = TCellValue::FromNumber(100);
  };
  for (const bool history : {true, false}) {
    c.Behavior().SetHistoryEnabled(history);
    c.Workbook()->UndoManager().Clear();
    raised = 0;
    c.SelectCell(1, 1);
    this->Enter(u"500");
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(s->GetStoredValue({1, 1}), TCellValue::FromNumber(100));
    EXPECT_EQ(s->GetDisplayText(2, 1, &c.Workbook()->StyleSheet()), u"200");
    if (history) {
      c.Undo();  // one step takes the whole edit back
      EXPECT_EQ(s->GetStoredValue({1, 1}).Kind, Quadrivon::cvkEmpty);
      EXPECT_FALSE(c.CanUndo());
      EXPECT_EQ(s->GetDisplayText(2, 1, &c.Workbook()->StyleSheet()), u"0");
    }
    raised = 0;
    c.SelectCell(1, 1);
    this->Enter(u"7");  // left alone: no second store
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(s->GetStoredValue({1, 1}), TCellValue::FromNumber(7));
    EXPECT_EQ(s->GetDisplayText(2, 1, &c.Workbook()->StyleSheet()), u"14");
  }
}

TYPED_TEST(VclSpreadsheet, DocumentsRoundTripAndAFailedLoadKeepsThePreviousOne) {
  TypeParam& c = *this->Control;
  this->Fill(c);
  const fs::path dir = this->Scratch();
  std::vector<std::string> progress;
  c.OnProgress = [&](Vcl::TComponent*, int32_t APercent, const std::u16string& AStatus) {
    progress.push_back(std::to_string(APercent) + " " + Quadrivon::Utf16ToUtf8(AStatus));
  };
  for (const char* name : {"Book.xlsx", "Book.ods", "Book.qdv"}) {
    const std::u16string file = Quadrivon::Utf8ToUtf16((dir / name).string());
    c.SaveToFile(file);
    EXPECT_EQ(c.DocumentFileName(), file);
    EXPECT_FALSE(c.IsModified());
    auto other = std::make_unique<TypeParam>(this->Form.get());
    other->SetParent(this->Form.get());
    progress.clear();
    other->OnProgress = c.OnProgress;
    other->LoadFromFile(file);
    EXPECT_EQ(progress, (std::vector<std::string>{"0 Loading", "50 Reading", "100 Done"})) << name;
    EXPECT_EQ(other->SheetCount(), 2) << name;
    EXPECT_EQ(other->Workbook()->GetSheet(0)->GetDisplayText(2, 1, &other->Workbook()->StyleSheet()), u"6") << name;
    EXPECT_EQ(other->SheetTabs()->TabOfSheet(1)->TabCaption, u"Second");
    EXPECT_FALSE(other->ExternalDataAllowed());
  }

  // A truncated file, a missing one and an unknown extension: the document, name and sheet stay.
  std::ofstream(dir / "Cut.xlsx", std::ios::binary) << "PK\x03\x04 and nothing more";
  const std::u16string name = c.DocumentFileName();
  c.SetActiveSheetIndex(1);
  const std::string before = QdvTest::DumpWorkbook(*c.Workbook());
  for (const char* bad : {"Cut.xlsx", "Missing.xlsx", "Book.txt"}) {
    EXPECT_ANY_THROW(c.LoadFromFile(Quadrivon::Utf8ToUtf16((dir / bad).string()))) << bad;
    EXPECT_EQ(c.DocumentFileName(), name);
    EXPECT_EQ(c.ActiveSheetIndex(), 1);
    EXPECT_EQ(QdvTest::DumpWorkbook(*c.Workbook()), before) << bad;
  }
  try {
    c.SaveToFile(u"Book.txt");
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Unsupported file format: Book.txt");
  }
  EXPECT_EQ(c.DocumentFileName(), name);

  // A CSV save is not the document's name and keeps it modified.
  c.ActiveSheet()->SetCellText({5, 5}, u"later");
  c.SaveToFile(Quadrivon::Utf8ToUtf16((dir / "Out.csv").string()));
  EXPECT_EQ(c.DocumentFileName(), name);
  EXPECT_TRUE(c.IsModified());

  c.NewWorkbook();
  EXPECT_TRUE(c.DocumentFileName().empty());
  EXPECT_EQ(c.SheetCount(), 1);
  EXPECT_TRUE(c.ExternalDataAllowed());
}

TYPED_TEST(VclSpreadsheet, SheetCommandsCheckNamesAndKeepOneSheet) {
  TypeParam& c = *this->Control;
  int changes = 0;
  c.OnSheetChanged = [&](Vcl::TComponent*) { ++changes; };
  ASSERT_NE(c.AddSheet(), nullptr);
  EXPECT_EQ(c.ActiveSheet()->Name(), u"Sheet2");
  EXPECT_EQ(c.ActiveSheetIndex(), 1);
  c.RenameSheet(0, u"Sheet3");
  EXPECT_EQ(c.AddSheet()->Name(), u"Sheet4");  // Sheet3 is taken
  EXPECT_EQ(c.AddSheet(u"sheet4"), nullptr);   // any case
  EXPECT_EQ(c.AddSheet(u"a/b"), nullptr);

  c.Workbook()->ClearModified();
  EXPECT_FALSE(c.RenameSheet(1, u""));
  EXPECT_FALSE(c.RenameSheet(1, u"SHEET3"));
  EXPECT_FALSE(c.RenameSheet(1, u"x[1]"));
  EXPECT_FALSE(c.RenameSheet(9, u"Fine"));
  EXPECT_FALSE(c.IsModified());
  EXPECT_TRUE(c.RenameSheet(1, u"Budget's"));
  EXPECT_TRUE(c.IsModified());
  EXPECT_EQ(c.SheetTabs()->TabOfSheet(1)->TabCaption, u"Budget's");

  // Moving is one undo step; the sheet keeps its content and its place in the tabs follows.
  c.Workbook()->GetSheet(2)->SetCellText({1, 1}, u"moved");
  EXPECT_TRUE(c.MoveSheet(2, 0));
  EXPECT_EQ(c.Workbook()->GetSheet(0)->GetStoredValue({1, 1}), TCellValue::FromText(u"moved"));
  EXPECT_EQ(c.SheetTabs()->TabOfSheet(0)->TabCaption, c.Workbook()->GetSheet(0)->Name());
  c.Undo();
  EXPECT_EQ(c.Workbook()->GetSheet(2)->GetStoredValue({1, 1}), TCellValue::FromText(u"moved"));
  EXPECT_FALSE(c.MoveSheet(0, 7));

  EXPECT_TRUE(c.RemoveSheet(2));
  EXPECT_TRUE(c.RemoveSheet(1));
  EXPECT_FALSE(c.RemoveSheet(0));  // the last sheet stays
  EXPECT_EQ(c.SheetCount(), 1);
  EXPECT_GT(changes, 0);

  c.Behavior().SetAllowInsert(false);
  EXPECT_EQ(c.AddSheet(), nullptr);
  EXPECT_EQ(c.SheetCount(), 1);
}

TYPED_TEST(VclSpreadsheet, PermissionsRefuseSilently) {
  TypeParam& c = *this->Control;
  c.ActiveSheet()->SetCellValue({1, 1}, TCellValue::FromNumber(5));
  c.SelectCell(1, 1);
  c.SetReadOnly(true);
  EXPECT_TRUE(c.GridView()->ReadOnly);
  c.ClearContents();
  c.InsertRows(1, 2);
  c.MergeCells();
  EXPECT_EQ(c.ActiveSheet()->GetStoredValue({1, 1}), TCellValue::FromNumber(5));
  EXPECT_FALSE(c.CanUndo());
  c.CopySelection();  // copying stays allowed
  c.PasteAll();       // a read-only control does not paste
  EXPECT_FALSE(c.CanUndo());
  c.SetReadOnly(false);
  c.ClearContents();
  EXPECT_EQ(c.ActiveSheet()->GetStoredValue({1, 1}).Kind, Quadrivon::cvkEmpty);
  EXPECT_TRUE(c.CanUndo());

  // View limits.
  c.SetZoom(5);
  EXPECT_EQ(c.Zoom(), 10);
  c.SetZoom(1000);
  EXPECT_EQ(c.Zoom(), 400);
  c.SetFrozenRows(-3);
  EXPECT_EQ(c.FrozenRows(), 0);
  c.SetFrozenRows(5000000);
  EXPECT_EQ(c.FrozenRows(), Quadrivon::MaxRows - 1);
}

TYPED_TEST(VclSpreadsheet, HyperlinksOpenAskOrRefuse) {
  TypeParam& c = *this->Control;
  c.AddSheet(u"Data");
  c.SetActiveSheetIndex(0);
  struct {
    const char16_t* Target;
    int32_t Answer;  // the message box's scripted answer: -1 none asked
    bool Followed;
    const char16_t* Opened;
  } const cases[] = {
      {u"https://example.org/", -1, true, u"https://example.org/"},
      {u"www.example.org", -1, true, u"https://www.example.org"},
      {u"mailto:a@example.org", -1, true, u"mailto:a@example.org"},
      {u"file:///etc/passwd", 1, false, nullptr},                 // No
      {u"ftp://example.org/f", 0, true, u"ftp://example.org/f"},  // Yes
      {u"calc.exe", -1, false, nullptr},
      {u"https://exa\nmple.org", -1, false, nullptr},
  };
  for (const auto& k : cases) {
    const std::size_t opened = this->Backend->OpenedUrls().size();
    const std::size_t asked = this->Backend->DialogTexts().size();
    if (k.Answer >= 0) this->Backend->PushMessageDialogAnswer(k.Answer);
    EXPECT_EQ(c.FollowHyperlinkTarget(k.Target), k.Followed);
    EXPECT_EQ(this->Backend->DialogTexts().size(), asked + (k.Answer >= 0 ? 1 : 0));
    if (k.Opened) {
      ASSERT_EQ(this->Backend->OpenedUrls().size(), opened + 1);
      EXPECT_EQ(this->Backend->OpenedUrls().back(), k.Opened);
    } else {
      EXPECT_EQ(this->Backend->OpenedUrls().size(), opened);
    }
  }
  this->Backend->SetOpenUrlResult(false);  // no program took it: not followed
  EXPECT_FALSE(c.FollowHyperlinkTarget(u"https://example.org/"));
  EXPECT_TRUE(c.FollowHyperlinkTarget(u"#Data!B2"));
  EXPECT_EQ(c.ActiveSheetIndex(), 1);
}

TYPED_TEST(VclSpreadsheet, TearsDownWithTimersRunning) {
  TypeParam& c = *this->Control;
  c.AddSheet();
  for (int i = 0; i < 30; ++i) c.AddSheet();
  const Vcl::TPoint next = c.SheetTabs()->NextButton()->ClientToWindow({5, 5});
  this->Window()->MouseDown(P::umbLeft, next.X, next.Y);
  this->Backend->AdvanceClock(1500);
  this->Form.reset();
  this->Backend->AdvanceClock(3000);
  SUCCEED();
}

TYPED_TEST(VclSpreadsheet, DefaultFontAndOlderFormProperties) {
  TypeParam& c = *this->Control;
  EXPECT_EQ(c.DefaultFont().Name, u"Calibri");
  EXPECT_EQ(c.DefaultFont().Size(), 11);
  c.Workbook()->ClearModified();
  Vcl::TFont red = c.DefaultFont();
  red.Color = 0x0000FF;
  red.Name = u"Arial";
  c.SetDefaultFont(red);
  EXPECT_TRUE(c.IsModified());
  EXPECT_EQ(c.GetDefaultFont().Name, u"Arial");
  EXPECT_EQ(c.GetDefaultFont().Color.ARGB, 0xFFFF0000u);  // stays red in saved files

  Quadrivon::TCellFontInfo half = c.GetDefaultFont();
  half.Size = 10.5f;
  c.SetDefaultFont(half);
  EXPECT_EQ(c.DefaultFont().Size(), 10);  // shown to even points
  EXPECT_FLOAT_EQ(c.GetDefaultFont().Size, 10.5f);

  // A form file of an older version.
  EXPECT_TRUE(c.ReadLegacyProperty(u"DefaultFontName", std::u16string(u"Cambria")));
  EXPECT_TRUE(c.ReadLegacyProperty(u"DefaultFontBold", true));
  EXPECT_TRUE(c.ReadLegacyProperty(u"UiFontSize", 10.5));
  EXPECT_FALSE(c.ReadLegacyProperty(u"NoSuchProperty", true));
  EXPECT_EQ(c.GetDefaultFont().Name, u"Arial");  // pushed by Loaded, once
  c.Loaded();
  EXPECT_EQ(c.GetDefaultFont().Name, u"Cambria");
  EXPECT_TRUE(c.GetDefaultFont().Bold);
  EXPECT_EQ(c.FormulaBarFont().Size(), 10);
}

TYPED_TEST(VclSpreadsheet, UpdateBracketsRecalculateOnceAtTheEnd) {
  TypeParam& c = *this->Control;
  Quadrivon::TWorksheet* s = c.ActiveSheet();
  s->SetCellValue({2, 1}, TCellValue::FromFormula(u"=A1+1"));
  c.Recalculate();
  c.Behavior().SetHistoryEnabled(false);  // commits recalculate through the cell change only
  c.BeginUpdate();
  c.BeginUpdate();
  c.SelectCell(1, 1);
  this->Enter(u"5");
  c.EndUpdate();
  EXPECT_EQ(s->GetDisplayText(2, 1, &c.Workbook()->StyleSheet()), u"1");  // not yet
  c.EndUpdate();
  EXPECT_EQ(s->GetDisplayText(2, 1, &c.Workbook()->StyleSheet()), u"6");
  c.EndUpdate();  // unmatched: nothing
  c.Behavior().SetAutoCalculate(false);
  c.SelectCell(1, 1);
  this->Enter(u"9");
  EXPECT_EQ(s->GetDisplayText(2, 1, &c.Workbook()->StyleSheet()), u"6");
  c.Recalculate();
  EXPECT_EQ(s->GetDisplayText(2, 1, &c.Workbook()->StyleSheet()), u"10");
}

TYPED_TEST(VclSpreadsheet, AFileHeldByAnotherProgramOpensAsAReadOnlySnapshot) {
  TypeParam& c = *this->Control;
  this->Fill(c);
  const fs::path dir = this->Scratch();
  const std::u16string file = Quadrivon::Utf8ToUtf16((dir / "Held.qdv").string());
  c.SaveToFile(file);
  // The file itself cannot be opened: the reader gets a copy, as the shared open does.
  Quadrivon::Frontend::SetDocumentOpener(
      [](const std::string& AName, std::unique_ptr<std::istream>& AStream, bool& AIsCopy) {
        AStream = std::make_unique<std::ifstream>(AName, std::ios::binary);
        AIsCopy = true;
      });
  struct TRestore {
    ~TRestore() { Quadrivon::Frontend::SetDocumentOpener(nullptr); }
  } restore;
  auto other = std::make_unique<TypeParam>(this->Form.get());
  other->SetParent(this->Form.get());
  const std::size_t shown = this->Backend->DialogTexts().size();
  other->LoadFromFile(file);
  ASSERT_EQ(this->Backend->DialogTexts().size(), shown + 1);
  EXPECT_EQ(this->Backend->DialogTexts().back(),
            u"The file is open in another program. A read-only snapshot was loaded. Use Save As to save your changes.");
  EXPECT_TRUE(other->FileSnapshot());
  EXPECT_TRUE(other->GridView()->ReadOnly);
  EXPECT_FALSE(other->ReadOnly());
  EXPECT_FALSE(other->CanModifyContent());
  EXPECT_FALSE(other->CanModifyFormat());
  EXPECT_FALSE(other->CanModifyStructure());
  EXPECT_EQ(other->AddSheet(), nullptr);
  other->NewWorkbook();
  EXPECT_FALSE(other->FileSnapshot());
  EXPECT_TRUE(other->CanModifyContent());
  EXPECT_FALSE(other->GridView()->ReadOnly);
}

TYPED_TEST(VclSpreadsheet, TheInputTipShowsTheActiveCellsMessage) {
  TypeParam& c = *this->Control;
  Quadrivon::TDataValidationRule rule;
  rule.Ranges.push_back(Quadrivon::TCellRange::Create(2, 2, 2, 2));
  rule.PromptTitle = u"Amount";
  rule.Prompt = u"Whole euros only";
  rule.ShowInputMessage = true;
  c.ActiveSheet()->Validations().AddRule(rule);
  c.SelectCell(2, 2);
  EXPECT_EQ(c.InputTipLines(), (std::vector<std::u16string>{u"Amount", u"Whole euros only"}));
  const Vcl::TRect cell{c.InputTip()->Left(), c.InputTip()->Top(), 0, 0};
  EXPECT_GT(cell.Left, 0);
  EXPECT_LE(c.InputTip()->Width(), 280);
  c.SelectCell(3, 3);
  EXPECT_TRUE(c.InputTipLines().empty());
  EXPECT_FALSE(c.InputTip()->Visible());
}

TYPED_TEST(VclSpreadsheet, ValidationListsAndAutoFilterMenusDropFromTheControl) {
  TypeParam& c = *this->Control;
  Quadrivon::TWorksheet* s = c.ActiveSheet();
  Quadrivon::TDataValidationRule rule;
  rule.ValidationType = Quadrivon::dvtList;
  rule.Formula1 = u"\"Yes,No\"";
  rule.Ranges.push_back(Quadrivon::TCellRange::Create(1, 1, 1, 1));
  s->Validations().AddRule(rule);
  c.SelectCell(1, 1);
  int changed = 0;
  c.OnCellChanged = [&](Vcl::TComponent*, int32_t, const Quadrivon::TCellAddress&, const TCellValue&, TCellValue&) {
    ++changed;
  };
  c.ShowValidationList();
  ASSERT_TRUE(c.ValidationPopup()->Visible());
  this->Window()->KeyDown(Vcl::VK_DOWN);
  this->Window()->KeyDown(Vcl::VK_DOWN);
  this->Window()->KeyDown(Vcl::VK_RETURN);
  EXPECT_EQ(s->GetStoredValue({1, 1}), TCellValue::FromText(u"No"));
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(c.CanUndo());

  c.SetReadOnly(true);  // the item needs content that may change
  c.ShowValidationList();
  this->Window()->KeyDown(Vcl::VK_DOWN);
  this->Window()->KeyDown(Vcl::VK_RETURN);
  EXPECT_EQ(s->GetStoredValue({1, 1}), TCellValue::FromText(u"No"));
  c.SetReadOnly(false);

  s->SetCellText({3, 1}, u"Head");
  s->SetCellText({3, 2}, u"b");
  s->SetCellText({3, 3}, u"a");
  s->AutoFilter().Enable(Quadrivon::TCellRange::Create(3, 1, 3, 3));
  c.ShowAutoFilterMenu(3);
  ASSERT_TRUE(c.AutoFilterPopup()->Visible());
  EXPECT_EQ(c.AutoFilterPopup()->Items()->Count(), 5 + 2);
  this->Window()->KeyDown(Vcl::VK_DOWN);  // "Sort A to Z"
  this->Window()->KeyDown(Vcl::VK_RETURN);
  EXPECT_EQ(s->GetStoredValue({3, 2}), TCellValue::FromText(u"a"));
  EXPECT_EQ(s->GetStoredValue({3, 1}), TCellValue::FromText(u"Head"));
}

TYPED_TEST(VclSpreadsheet, LaysOutAgainAtAHigherDpi) {
  TypeParam& c = *this->Control;
  const int32_t bar96 = c.BottomBar()->Height();
  const int32_t formula96 = c.FormulaBar()->Height();
  EXPECT_EQ(c.TabSplitter()->Width(), 10);
  this->Window()->SetPixelsPerInch(144);
  this->Window()->SetPixelsPerInch(144);  // twice the same: one layout
  this->Backend->ProcessAll();
  EXPECT_EQ(c.CurrentPPI(), 144);
  EXPECT_EQ(c.TabSplitter()->Width(), 15);
  EXPECT_GT(c.BottomBar()->Height(), bar96);
  EXPECT_GT(c.FormulaBar()->Height(), formula96);
  EXPECT_EQ(c.BottomBar()->Top() + c.BottomBar()->Height(), c.Height());
  EXPECT_EQ(c.GridView()->Top() + c.GridView()->Height(), c.BottomBar()->Top());
  EXPECT_EQ(c.SheetTabs()->Width(), (c.Width() - 15) * 60 / 100);
}

TYPED_TEST(VclSpreadsheet, SurvivesOddSizesDpiAndHandlersThatRaiseOrReload) {
  TypeParam& c = *this->Control;
  for (const auto& [w, h] : {std::pair{0, 0}, std::pair{10000, 10000}, std::pair{1, 1}, std::pair{800, 500}}) {
    c.SetBounds(0, 0, w, h);
    this->Backend->ProcessAll();
  }
  this->Window()->SetPixelsPerInch(480);
  this->Backend->ProcessAll();
  EXPECT_EQ(c.TabSplitter()->Width(), 50);
  this->Window()->SetPixelsPerInch(96);
  this->Backend->ProcessAll();

  c.OnCellChanged = [](Vcl::TComponent*, int32_t, const Quadrivon::TCellAddress&, const TCellValue&, TCellValue&) {
    throw std::runtime_error("host failure");
  };
  c.SelectCell(1, 1);
  EXPECT_THROW(this->Enter(u"1"), std::runtime_error);
  EXPECT_EQ(c.ActiveSheet()->GetStoredValue({1, 1}), TCellValue::FromNumber(1));
  c.OnCellChanged = [&c](Vcl::TComponent*, int32_t, const Quadrivon::TCellAddress&, const TCellValue&, TCellValue&) {
    c.NewWorkbook();  // the host starts afresh from inside the event
  };
  c.SelectCell(1, 2);
  this->Enter(u"2");
  EXPECT_EQ(c.SheetCount(), 1);
  EXPECT_EQ(c.ActiveSheet()->GetStoredValue({1, 2}).Kind, Quadrivon::cvkEmpty);
  c.OnCellChanged = nullptr;
  c.SetActiveSheetIndex(-5);
  c.SetActiveSheetIndex(99);
  EXPECT_EQ(c.ActiveSheetIndex(), 0);
  c.SelectCell(-3, 5000000);
  EXPECT_EQ(c.ActiveRow(), Quadrivon::MaxRows);
  EXPECT_FALSE(c.FollowHyperlinkTarget(u"#'No such sheet'!A1"));
}

}  // namespace VclSpreadsheetTestFile
