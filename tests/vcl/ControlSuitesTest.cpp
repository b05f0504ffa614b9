// The suites both spreadsheet controls share, run over the VCL control and the FireMonkey one on
// the same headless backend: the road of one edit, permissions, sheet commands and the last sheet,
// hyperlinks, documents; and a workbook saved by either control opens in the other unchanged.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "ControlFixture.hpp"
#include "Quadrivon.Spreadsheet.Fmx.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "WorkbookDump.hpp"

namespace ControlSuitesTestFile {

namespace fs = std::filesystem;
using Quadrivon::TCellAddress;
using Quadrivon::TCellValue;
using Quadrivon::Fmx::TFmxQuadrivon;
using Quadrivon::Vcl::TQuadrivon;

template <class TControl>
class ControlSuites : public QdvTest::ControlFixture<TControl> {
 protected:
  std::string Shown(const char16_t* AA1) {
    return Quadrivon::Utf16ToUtf8(
        this->Control->ActiveSheet()->GetEffectiveValue(TCellAddress::FromA1(AA1)).ToDisplayString());
  }
};

using Controls = ::testing::Types<TQuadrivon, TFmxQuadrivon>;
TYPED_TEST_SUITE(ControlSuites, Controls);

TYPED_TEST(ControlSuites, OneEditRecalculatesRaisesOnceAndUndoes) {
  TypeParam& c = *this->Control;
  c.ActiveSheet()->SetCellValue({2, 1}, TCellValue::FromFormula(u"=A1*3"));
  c.Recalculate();
  int changes = 0;
  std::u16string seen;
  c.OnCellChanged = [&](auto* ASender, int32_t ASheet, const TCellAddress& AAt, const TCellValue&, TCellValue& ANew) {
    EXPECT_EQ(static_cast<void*>(ASender), static_cast<void*>(&c));
    EXPECT_EQ(ASheet, 0);
    EXPECT_EQ(AAt.Col, 1);
    seen = ANew.ToDisplayString();
    ++changes;
  };
  c.SelectCell(1, 1);
  this->Enter(u"7");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(seen, u"7");
  EXPECT_EQ(this->Shown(u"B1"), "21");
  EXPECT_TRUE(c.IsModified());
  c.Undo();
  EXPECT_EQ(this->Shown(u"A1"), "");
  EXPECT_EQ(this->Shown(u"B1"), "0");
}

// A commit recalculates from its cell, and what it shows is what a full recalculation shows: a
// spill whose formula a value replaced goes, a cell read through INDIRECT is followed.
TYPED_TEST(ControlSuites, CommitsShowWhatAFullRecalculationShows) {
  TypeParam& c = *this->Control;
  c.ActiveSheet()->SetCellValue({1, 1}, TCellValue::FromFormula(u"=SEQUENCE(3)"));
  c.ActiveSheet()->SetCellValue({2, 1}, TCellValue::FromNumber(5));
  c.ActiveSheet()->SetCellValue({3, 1}, TCellValue::FromFormula(u"=SUM(A1#)"));
  c.ActiveSheet()->SetCellValue({4, 1}, TCellValue::FromFormula(u"=INDIRECT(\"B\"&1)*2"));
  c.Recalculate();
  auto shown = [&] {
    std::string text;
    for (const char16_t* cell : {u"A1", u"A2", u"A3", u"B1", u"C1", u"D1"}) text += this->Shown(cell) + "|";
    return text;
  };
  auto expectFull = [&](const char* AStep) {
    const std::string now = shown();
    c.Recalculate();
    EXPECT_EQ(now, shown()) << AStep;
  };
  c.SelectCell(1, 1);
  this->Enter(u"9");
  EXPECT_EQ(shown(), "9|||5|#REF!|10|");
  expectFull("value over the spill");
  c.SelectCell(2, 1);
  this->Enter(u"6");
  EXPECT_EQ(this->Shown(u"D1"), "12");
  expectFull("INDIRECT");
  c.Undo();
  c.Undo();
  EXPECT_EQ(shown(), "1|2|3|5|6|10|");
  expectFull("undone");
  c.Redo();
  expectFull("redone");
}

TYPED_TEST(ControlSuites, ReadOnlyRefusesEditsAndCommands) {
  TypeParam& c = *this->Control;
  c.ActiveSheet()->SetCellValue({1, 1}, TCellValue::FromNumber(1));
  c.SetReadOnly(true);
  EXPECT_FALSE(c.CanModifyContent());
  EXPECT_FALSE(c.CanModifyFormat());
  EXPECT_FALSE(c.CanModifyStructure());
  c.SelectCell(1, 1);
  this->Enter(u"9");
  c.ClearContents();
  c.ClearAll();
  c.DeleteRows(1, 1);
  EXPECT_EQ(this->Shown(u"A1"), "1");
  EXPECT_EQ(c.AddSheet(), nullptr);
  EXPECT_FALSE(c.CanUndo());
}

TYPED_TEST(ControlSuites, SheetCommandsKeepTheLastSheet) {
  TypeParam& c = *this->Control;
  ASSERT_NE(c.AddSheet(u"Two"), nullptr);
  EXPECT_EQ(c.ActiveSheetIndex(), 1);
  EXPECT_EQ(c.AddSheet(u"Two"), nullptr);
  EXPECT_FALSE(c.RenameSheet(0, u"Two"));
  EXPECT_FALSE(c.RenameSheet(0, u"a:b"));
  EXPECT_TRUE(c.RenameSheet(0, u"One"));
  EXPECT_TRUE(c.MoveSheet(1, 0));
  EXPECT_EQ(c.Workbook()->GetSheet(0)->Name(), u"Two");
  EXPECT_TRUE(c.RemoveSheet(0));
  EXPECT_FALSE(c.RemoveSheet(0));
  EXPECT_EQ(c.SheetCount(), 1);
  // Undo brings the removed sheet back, and the tabs show it.
  c.Undo();
  EXPECT_EQ(c.SheetCount(), 2);
}

TYPED_TEST(ControlSuites, HyperlinksFollowTheSameRules) {
  TypeParam& c = *this->Control;
  ASSERT_NE(c.AddSheet(u"Data"), nullptr);
  c.SetActiveSheetIndex(0);
  EXPECT_TRUE(c.FollowHyperlinkTarget(u"#Data!B2"));
  EXPECT_EQ(c.ActiveSheetIndex(), 1);
  const std::size_t opened = this->Backend->OpenedUrls().size();
  EXPECT_TRUE(c.FollowHyperlinkTarget(u"https://example.org/"));
  EXPECT_EQ(this->Backend->OpenedUrls().size(), opened + 1);
  EXPECT_FALSE(c.FollowHyperlinkTarget(u"calc.exe"));
  this->Backend->PushMessageDialogAnswer(1);  // No
  EXPECT_FALSE(c.FollowHyperlinkTarget(u"file:///etc/passwd"));
  EXPECT_EQ(this->Backend->OpenedUrls().size(), opened + 1);
}

// A workbook written by one control reads back in the other with an equal dump.
TEST(ControlSuitesAcross, WorkbooksOpenInTheOtherControlUnchanged) {
  auto backend = std::make_shared<Quadrivon::Platform::THeadlessUiBackend>();
  Quadrivon::Platform::SetUiBackend(backend);
  {
    auto vclForm = QdvTest::TControlForm<TQuadrivon>::Create();
    auto fmxForm = QdvTest::TControlForm<TFmxQuadrivon>::Create();
    TQuadrivon& vcl = *QdvTest::TControlForm<TQuadrivon>::Place(*vclForm);
    TFmxQuadrivon& fmx = *QdvTest::TControlForm<TFmxQuadrivon>::Place(*fmxForm);
    Quadrivon::TWorksheet* sheet = vcl.ActiveSheet();
    sheet->SetCellValue({1, 1}, TCellValue::FromNumber(2.5));
    sheet->SetCellValue({1, 2}, TCellValue::FromFormula(u"=A1*4"));
    sheet->SetCellText({2, 1}, u"d\u00e9j\u00e0");
    vcl.AddSheet(u"Second")->SetCellText({3, 3}, u"x");
    vcl.Recalculate();
    const fs::path dir = fs::temp_directory_path() / ("qdv-across-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const char* ext : {".xlsx", ".ods", ".qdv"}) {
      const std::u16string there = Quadrivon::Utf8ToUtf16((dir / (std::string("vcl") + ext)).string());
      const std::u16string back = Quadrivon::Utf8ToUtf16((dir / (std::string("fmx") + ext)).string());
      vcl.SaveToFile(there);
      fmx.LoadFromFile(there);
      fmx.SaveToFile(back);
      vcl.LoadFromFile(back);
      const std::string a = QdvTest::DumpWorkbook(*fmx.Workbook()), b = QdvTest::DumpWorkbook(*vcl.Workbook());
      EXPECT_EQ(a, b) << ext << ": " << QdvTest::FirstDifference(a, b);
    }
    fs::remove_all(dir);
  }
  Quadrivon::Platform::SetUiBackend(nullptr);
}

}  // namespace ControlSuitesTestFile
