// A workbook edited through the VCL control's commands and saved by it as XLSX and as ODS opens in
// LibreOffice headless: LibreOffice converts each into the other format, and that file, loaded
// into a fresh control, holds the cells, formulas and sheets the first control wrote.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "OutsideTools.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace VclControlLibreOfficeOutsideTestFile {

using namespace OutsideTest;
namespace P = Quadrivon::Platform;
using Quadrivon::TCellAddress;
using Quadrivon::TCellValue;

// A headless form holding one control, ready for typed input once constructed. SetUiBackend is
// given this host's backend at the start and nullptr at the end, so hosts must not overlap: the
// test gives each its own scope.
struct THost {
  std::shared_ptr<P::THeadlessUiBackend> Backend = std::make_shared<P::THeadlessUiBackend>();
  std::unique_ptr<::Vcl::TForm> Form;
  // Handed the form as its owner and not deleted here; use it only while Form lives.
  Quadrivon::Vcl::TQuadrivon* Control = nullptr;
  THost() {
    // The backend goes in before the form is created, because Window() relies on the form's window
    // being a headless one.
    P::SetUiBackend(Backend);
    Form = std::make_unique<::Vcl::TForm>(nullptr);
    Form->SetFormBounds(0, 0, 800, 500);
    Control = new Quadrivon::Vcl::TQuadrivon(Form.get());
    Control->SetParent(Form.get());
    Control->SetBounds(0, 0, 800, 500);
    Form->Show();
    Control->SetFocus();
    Backend->ProcessAll();
  }
  ~THost() {
    // The form goes first, while the backend its window came from is still installed.
    Form.reset();
    P::SetUiBackend(nullptr);
  }
  P::THeadlessUiWindow* Window() { return static_cast<P::THeadlessUiWindow*>(Form->Window()); }
  // Goes through selection and key events as a user would, with Return committing the text. The
  // column comes first: Enter(2, 1, ...) fills B1.
  void Enter(int32_t ACol, int32_t ARow, std::u16string_view AText) {
    Control->SelectCell(ACol, ARow);
    Window()->TypeText(AText);
    Window()->KeyDown(::Vcl::VK_RETURN);
    Backend->ProcessAll();
  }
};

// ASheet counts from 0. The result is UTF-8, so it compares directly with the plain literals in
// the test.
std::string Shown(Quadrivon::Vcl::TQuadrivon& AControl, int32_t ASheet, const char16_t* AA1) {
  const Quadrivon::TWorksheet* sheet = AControl.Workbook()->GetSheet(ASheet);
  return Quadrivon::Utf16ToUtf8(sheet->GetDisplayText(TCellAddress::FromA1(AA1), &AControl.Workbook()->StyleSheet()));
}

}  // namespace VclControlLibreOfficeOutsideTestFile

namespace VclControlLibreOfficeOutsideTestFile {

using namespace VclControlLibreOfficeOutsideTestFile;

TEST(VclControlLibreOffice, OurXlsxAndOdsOpenInLibreOfficeWithWhatTheControlWrote) {
  if (!HaveProgram(Soffice)) GTEST_SKIP() << "LibreOffice is not installed";
  TTempFolder folder;
  {
    THost host;
    host.Enter(1, 1, u"Größe");
    host.Enter(1, 2, u"2.5");
    host.Enter(1, 3, u"4");
    // 2.5 + 4 gives 6.5 here, so B1 shows 13 and the second sheet's A1 shows 7.5.
    host.Enter(1, 4, u"=SUM(A2:A3)");
    host.Enter(2, 1, u"=A4*2");
    ASSERT_TRUE(host.Control->AddSheet(u"Zweite Seite"));
    // Enter types into the active sheet, so the second one must be active before its formula is
    // entered.
    host.Control->SetActiveSheetIndex(1);
    host.Enter(1, 1, u"=Sheet1!A4+1");
    host.Control->SetActiveSheetIndex(0);
    ASSERT_EQ(Shown(*host.Control, 0, u"B1"), "13");
    host.Control->SaveToFile(Quadrivon::Utf8ToUtf16(folder / "ours.xlsx"));
    host.Control->SaveToFile(Quadrivon::Utf8ToUtf16(folder / "ours.ods"));
    EXPECT_FALSE(host.Control->IsModified());
  }
  // The converted files keep the base name "ours"; separate folders stop them from overwriting the
  // control's own two files.
  const std::string fromXlsx = folder / "from-xlsx", fromOds = folder / "from-ods";
  std::filesystem::create_directories(fromXlsx);
  std::filesystem::create_directories(fromOds);
  ASSERT_TRUE(ConvertWithLibreOffice(folder, folder / "ours.xlsx", fromXlsx, "ods"));
  ASSERT_TRUE(ConvertWithLibreOffice(folder, folder / "ours.ods", fromOds, "xlsx"));
  for (const std::string& file : {fromXlsx + "/ours.ods", fromOds + "/ours.xlsx"}) {
    SCOPED_TRACE(file);
    THost host;
    host.Control->LoadFromFile(Quadrivon::Utf8ToUtf16(file));
    // Stops here on a wrong count, since sheet 1 is dereferenced next.
    ASSERT_EQ(host.Control->SheetCount(), 2);
    EXPECT_EQ(Quadrivon::Utf16ToUtf8(host.Control->Workbook()->GetSheet(1)->Name()), "Zweite Seite");
    EXPECT_EQ(Shown(*host.Control, 0, u"A1"), "Größe");
    EXPECT_EQ(Shown(*host.Control, 0, u"A4"), "6.5");
    EXPECT_EQ(Shown(*host.Control, 0, u"B1"), "13");
    EXPECT_EQ(Shown(*host.Control, 1, u"A1"), "7.5");
    // The shown 6.5 would look the same for a plain number; the stored kind tells that the formula
    // itself survived.
    const TCellValue sum = host.Control->Workbook()->GetSheet(0)->GetStoredValue(TCellAddress::FromA1(u"A4"));
    EXPECT_EQ(sum.Kind, Quadrivon::cvkFormula);
  }
}

}  // namespace VclControlLibreOfficeOutsideTestFile
