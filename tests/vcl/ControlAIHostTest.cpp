// The assistant hosts over real controls, the VCL one and the FireMonkey one alike: the 93
// operations in one table (result text, the steps that follow, undo), the control's permissions
// and protection, consent for effects outside the workbook, the weak link to the control, and bad
// input.
#include <gtest/gtest.h>

#include "LoopbackHttpServer.hpp"
#include "PngFixture.hpp"

#include <chrono>
#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ControlFixture.hpp"
#include "Quadrivon.AI.Host.Fmx.hpp"
#include "Quadrivon.AI.Host.Vcl.hpp"
#include "Quadrivon.AI.Tools.hpp"
#include "Quadrivon.Clipboard.Fmx.hpp"
#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.Clipboard.hpp"
#include "Quadrivon.Grid.Selection.hpp"
#include "Quadrivon.GridView.Fmx.hpp"
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.IO.Json.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Spreadsheet.Fmx.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace ControlAIHostTestFile {

using namespace Quadrivon;
namespace P = Quadrivon::Platform;
using THost = Frontend::TControlAIHost;

// What differs between the two controls as a test sees them: the host class, the clipboard's
// internal copy and how a repaint shows.
struct TVclSide {
  using TControl = Quadrivon::Vcl::TQuadrivon;
  using THost = Quadrivon::Vcl::TQuadrivonAIHost;
  // The copy belongs to the clipboard class and not to one control, so the table test empties it
  // before it builds any control.
  static void ClearInternalClip() { Quadrivon::Vcl::TQuadrivonClipboard::ClearInternal(); }
  // Emptying the view's invalidated rectangle is itself the mark, so the number returned carries
  // nothing. Taking a new mark therefore discards all repaints seen so far.
  static int64_t PaintMark(TControl& AControl) {
    AControl.GridView()->ClearInvalidated();
    return 0;
  }
  // The mark is ignored here: PaintMark left the rectangle empty, so anything in it was added
  // since.
  static bool PaintedSince(TControl& AControl, int64_t) { return !AControl.GridView()->InvalidatedRect().IsEmpty(); }
};

// Here the mark is a reading of the view's repaint counter, and a later, higher reading means a
// repaint. Unlike the VCL side, taking a mark changes nothing in the view.
struct TFmxSide {
  using TControl = Quadrivon::Fmx::TFmxQuadrivon;
  using THost = Quadrivon::Fmx::TFmxQuadrivonAIHost;
  static void ClearInternalClip() { Quadrivon::Fmx::TQuadrivonClipboard::ClearInternal(); }
  static int64_t PaintMark(TControl& AControl) { return AControl.GridView()->RepaintRequests(); }
  static bool PaintedSince(TControl& AControl, int64_t AMark) { return AControl.GridView()->RepaintRequests() > AMark; }
};

// Turns UTF-16 results into UTF-8 so that they can be compared with plain literals and read in a
// failure message.
std::string U8(const std::u16string& AText) { return Utf16ToUtf8(AText); }

// Builds a write of kind "text"; the number slot stays 0 because the value travels in the text
// slot.
TQuadrivonAICellWrite TextCell(const char16_t* AAddress, const char16_t* AText) {
  return {AAddress, u"text", AText, 0, false};
}
// The counterpart for kind "number": the text slot stays empty and the value travels in the number
// slot.
TQuadrivonAICellWrite NumCell(const char16_t* AAddress, double ANumber) {
  return {AAddress, u"number", u"", ANumber, false};
}

// A headless form with one control and a host over it, seeded with a small table, a chart, a
// picture, a name, a comment, a list validation and a table.
template <class TSide>
struct TRig {
  using TControl = typename TSide::TControl;
  using TPlacement = QdvTest::TControlForm<TControl>;
  // Shared with the platform layer, which is given this same pointer in the constructor and holds
  // it until the destructor sets it back to null.
  std::shared_ptr<P::THeadlessUiBackend> Backend = std::make_shared<P::THeadlessUiBackend>();
  std::unique_ptr<typename TPlacement::TForm> Form;
  // A plain pointer that the destructor does not delete; the control goes with the form it was
  // placed on. A test that deletes the control itself must set this to null.
  TControl* Control = nullptr;
  // Shared so that a test can hold the host beyond the control's life.
  std::shared_ptr<typename TSide::THost> Host;
  // Set at the end of Seed. On an unseeded rig it stays 0 and no mark has been taken, so
  // Repainted() means something there only after the test takes one itself.
  int64_t Mark = 0;

  // The backend has to be in place before the form is created, and the form is shown and its
  // pending messages processed before the host is attached, so that start-up work is over when a
  // test begins. The OnConfirm set here says yes, but it is asked only through ConfirmToolCall: a
  // direct call to an operation with an outside effect still needs GrantOutsideEffect.
  explicit TRig(bool ASeed = true) {
    P::SetUiBackend(Backend);
    Form = TPlacement::Create();
    Control = TPlacement::Place(*Form);
    Form->Show();
    Backend->ProcessAll();
    Host = TSide::THost::Create(Control);
    Host->OnConfirm = [](const std::u16string&, const std::u16string&) { return true; };
    if (ASeed) Seed();
  }
  // Takes things down in the reverse order of creation: the host lets go first, then the form goes
  // with its control, and the backend is removed last because the form may still need it while it
  // closes.
  ~TRig() {
    Host.reset();
    Form.reset();
    P::SetUiBackend(nullptr);
  }

  static TQuadrivonAICellWrite Text(const char16_t* AAddress, const char16_t* AText) {
    return TextCell(AAddress, AText);
  }
  static TQuadrivonAICellWrite Num(const char16_t* AAddress, double ANumber) { return NumCell(AAddress, ANumber); }
  // Fills the sheet through the host's own operations, so a fault in one of them can show up as a
  // failure in unrelated cases. The table's arguments and expected texts rely on these addresses:
  // the fruit table in A1:B4, its sum in B5 (3 + 1 + 2 = 6), the table Keys in E1:F2, one chart
  // and one picture, both at index 0 of their kind. Changing the seed means checking the cases
  // against it.
  void Seed() {
    Host->SetCells({Text(u"A1", u"Name"),
                    Text(u"B1", u"Qty"),
                    Text(u"A2", u"pear"),
                    Num(u"B2", 3),
                    Text(u"A3", u"apple"),
                    Num(u"B3", 1),
                    Text(u"A4", u"fig"),
                    Num(u"B4", 2),
                    {u"B5", u"formula", u"=SUM(B2:B4)", 0, false},
                    Text(u"E1", u"K"),
                    Text(u"F1", u"V"),
                    Text(u"E2", u"x"),
                    Num(u"F2", 1),
                    Text(u"G1", u"a rather long header text")});
    Host->Recalculate();
    Host->InsertChart(u"Qty", sctColumn, u"B2:B4", u"A2:A4", u"H2", 4, 8, false);
    const std::string png = QdvTest::PngBytes(4, 4);
    // A "base64" source stays inside the workbook, so it works here without a granted outside
    // effect.
    Host->InsertPictureEx(u"base64", Utf8ToUtf16(BytesToBase64(TBytes(png.begin(), png.end()))), u"H20", 4, 4);
    Host->SetNamedRange(u"Qtys", u"=Sheet1!$B$2:$B$4");
    Host->SetCellComment(u"A1", u"header", u"me");
    Host->SetListValidation(u"C2", u"a,b", u"", u"");
    Host->CreateTable(u"Keys", u"E1:F2", true, false);
    // Seeding must leave no undo steps behind. Otherwise UndoEdit on a fresh rig would take back
    // part of the seed, while the table expects "Nothing to undo" from it.
    Control->Workbook()->UndoManager().Clear();
    // Taken last, so that repaints caused by the seeding itself are not credited to the operation
    // under test.
    Mark = TSide::PaintMark(*Control);
  }
  bool Repainted() { return TSide::PaintedSince(*Control, Mark); }
  // Writes the whole workbook in the native format as one string. Two equal dumps stand for an
  // unchanged workbook, as far as that format stores it; state it does not store has to be checked
  // separately, as the tests do with the selection and the repaints.
  std::string Dump() {
    std::ostringstream out;
    TQdvIO::SaveToStream(*Control->Workbook(), out);
    return out.str();
  }
  TCellValue Value(const char16_t* AAddress) {
    return Control->ActiveSheet()->GetCell(TCellAddress::FromA1(AAddress)).Value;
  }
};

// unNone means that the table makes no claim about undo, not that the operation cannot be undone.
// FormatRange, for instance, changes the book and is marked unNone.
enum TUndo : uint8_t { unNone, unYes };

// One row of the table. The marks work in one direction: a row that sets Selects, Repaints or Undo
// has that effect checked, while a row that leaves one out is not tested for its absence.
// MayRunUnchanged also reads these marks to tell reading operations from writing ones, so a
// missing mark can take a row out of the refusal test.
struct TOpCase {
  // The operation's position, counted from 1. It serves as the row's identity: the lists of
  // special cases in the other tests name operations by this number.
  int Slot;
  const char* Name;
  std::function<std::u16string(THost&)> Run;  // void operations answer ""
  std::u16string Expect;                      // the result begins with this
  const char16_t* Selects = nullptr;          // S: the selection afterwards
  bool Repaints = false;                      // I: the grid was invalidated
  TUndo Undo = unNone;                        // UndoEdit brings the book back
  // Printing answers from the printer the build has: success, or an error text.
  bool MayRefuse = false;
};

// Lets an operation without a result share the signature of those that answer with text. Such an
// operation can report failure only by raising, since its text is always empty.
std::u16string Void(const std::function<void()>& AWork) {
  AWork();
  return u"";
}

// Builds the table afresh on each call. The font format and the Base64 picture are captured by
// value, so the rows stay valid after this function returns. Rows assume a freshly seeded workbook
// and do not build on each other's edits.
std::vector<TOpCase> Cases() {
  TQuadrivonAIFormatSpec bold;
  bold.HasFont = true;
  bold.Font.Bold = true;
  bold.Given = afpFontBold;
  const std::string png = QdvTest::PngBytes(3, 3);
  const std::u16string pngBase64 = Utf8ToUtf16(BytesToBase64(TBytes(png.begin(), png.end())));
  // Several rows use untidy arguments on purpose, and the expected text shows how they are tidied.
  // Selecting "b2:a3" ends as A2:B3, FreezePanes(-3, 2) freezes 0 rows and 2 columns,
  // SetZoom(1000) stops at 400%, and "  Values " and " BASE64 " are accepted despite their spaces
  // and letter case. Rows with an empty expected text accept any answer that is not an error.
  return {
      {1, "GetWorkbook", [](THost& H) { return H.GetWorkbook() ? u"book" : u"none"; }, u"book"},
      {2, "GetActiveSheet", [](THost& H) { return H.GetActiveSheet()->Name(); }, u"Sheet1"},
      {3, "GetActiveSheetIndex", [](THost& H) { return IntToText(H.GetActiveSheetIndex()); }, u"0"},
      {4, "GetSheetCount", [](THost& H) { return IntToText(H.GetSheetCount()); }, u"1"},
      {5, "GetSheetName", [](THost& H) { return H.GetSheetName(0); }, u"Sheet1"},
      {6, "GetSelectionA1", [](THost& H) { return H.GetSelectionA1(); }, u"A1"},
      {7, "GetNamedRangeNames", [](THost& H) { return H.GetNamedRangeNames().at(0); }, u"Qtys"},
      {8, "GetNamedRangeFormula", [](THost& H) { return H.GetNamedRangeFormula(u"Qtys"); }, u"=Sheet1!$B$2:$B$4"},
      {9, "AllowEdit", [](THost& H) { return H.AllowEdit() ? u"T" : u"F"; }, u"T"},
      {10, "AllowFormat", [](THost& H) { return H.AllowFormat() ? u"T" : u"F"; }, u"T"},
      {11, "AllowInsert", [](THost& H) { return H.AllowInsert() ? u"T" : u"F"; }, u"T"},
      {12, "AllowDelete", [](THost& H) { return H.AllowDelete() ? u"T" : u"F"; }, u"T"},
      {13, "SelectRangeA1", [](THost& H) { return Void([&] { H.SelectRangeA1(u"b2:a3"); }); }, u"", u"A2:B3"},
      {14, "ActivateSheet", [](THost& H) { return Void([&] { H.ActivateSheet(0); }); }, u""},
      {15, "AddSheet", [](THost& H) { return IntToText(H.AddSheet(u"More")); }, u"1", nullptr, false, unYes},
      {16, "RenameSheet", [](THost& H) { return Void([&] { H.RenameSheet(0, u"Fruit"); }); }, u"", nullptr, false,
       unYes},
      {17, "SetCells", [](THost& H) { return Void([&] { H.SetCells({NumCell(u"D1", 7)}); }); }, u"", nullptr, false,
       unYes},
      {18, "FormatRange", [bold](THost& H) { return Void([&] { H.FormatRange(u"A1:B1", bold); }); }, u"", u"A1:B1",
       true},
      {19, "ClearRange", [](THost& H) { return Void([&] { H.ClearRange(u"A4", true, false); }); }, u"", u"A4", true},
      {20, "InsertRows", [](THost& H) { return Void([&] { H.InsertRows(2, 1); }); }, u"", nullptr, false, unYes},
      {21, "InsertColumns", [](THost& H) { return Void([&] { H.InsertColumns(3, 2); }); }, u"", nullptr, false, unYes},
      {22, "DeleteRows", [](THost& H) { return Void([&] { H.DeleteRows(4, 1); }); }, u"", nullptr, false, unYes},
      {23, "DeleteColumns", [](THost& H) { return Void([&] { H.DeleteColumns(4, 1); }); }, u"", nullptr, false, unYes},
      {24, "MergeRange", [](THost& H) { return Void([&] { H.MergeRange(u"C3:D3"); }); }, u"", u"C3:D3", true},
      {25, "UnmergeRange", [](THost& H) { return Void([&] { H.UnmergeRange(u"C3:D3"); }); }, u"", u"C3:D3", true},
      {26, "SetNamedRange", [](THost& H) { return Void([&] { H.SetNamedRange(u"Top", u"=Sheet1!$A$1"); }); }, u""},
      {27, "InsertChart", [](THost& H) { return H.InsertChart(u"Two", sctLine, u"B2:B4", u"", u"H30", 3, 6, false); },
       u"Inserted", nullptr, true, unYes},
      {28, "DescribeCharts", [](THost& H) { return H.DescribeCharts(); }, u""},
      {29, "ListDrawings", [](THost& H) { return H.ListDrawings(); }, u""},
      {30, "DescribeDrawingsSummary", [](THost& H) { return H.DescribeDrawingsSummary(); }, u""},
      {31, "DeleteChartAt", [](THost& H) { return H.DeleteChartAt(0); }, u"Deleted", nullptr, true, unYes},
      {32, "DeleteAllCharts", [](THost& H) { return H.DeleteAllCharts(); }, u"Deleted", nullptr, true, unYes},
      {33, "SetColumnWidths", [](THost& H) { return H.SetColumnWidths(1, 2, 20); }, u"Set", nullptr, true, unYes},
      {34, "SetRowHeights", [](THost& H) { return H.SetRowHeights(1, 2, 30); }, u"Set", nullptr, true, unYes},
      {35, "AutoFitColumns", [](THost& H) { return H.AutoFitColumns(7, 7); }, u"Auto", nullptr, true, unYes},
      {36, "FreezePanes", [](THost& H) { return H.FreezePanes(-3, 2); }, u"Froze 0 row(s) and 2 column(s)", nullptr,
       true},
      {37, "ListTables", [](THost& H) { return H.ListTables(); }, u""},
      {38, "CreateTable", [](THost& H) { return H.CreateTable(u"Fruit", u"A1:B4", true, true); }, u"Created", nullptr,
       true},
      {39, "DeleteTable", [](THost& H) { return H.DeleteTable(u"Keys"); }, u"Deleted", nullptr, true},
      {40, "InsertPicture", [](THost& H) { return H.InsertPicture(u"/nonexistent/x.png", u"A8", 10, 10); },
       u"Error: file not found"},  // refused: nothing to repaint
      {41, "UpdateChart",
       [](THost& H) {
         return H.UpdateChart(0, u"Renamed", u"", u"", u"", u"", 0, 0, true, false, false, false, false, false);
       },
       u"Updated", nullptr, true, unYes},
      {42, "SortRange", [](THost& H) { return H.SortRange(u"A1:B4", 1, true, true); }, u"Sorted", nullptr, true, unYes},
      {43, "FilterColumn", [](THost& H) { return H.FilterColumn(u"A1:B4", 1, u"fig", false, false); }, u"", nullptr,
       true},
      {44, "ClearRowFilter", [](THost& H) { return H.ClearRowFilter(); }, u"", nullptr, true},
      {45, "FindCells", [](THost& H) { return H.FindCells(u"fig", u"", false, false); }, u""},
      {46, "ReplaceCells", [](THost& H) { return H.ReplaceCells(u"fig", u"plum", u"", false, false); }, u"Replaced",
       nullptr, true, unYes},
      {47, "SetZoom", [](THost& H) { return H.SetZoom(1000); }, u"Zoom set to 400%", nullptr, true},
      {48, "SetSheetRtl", [](THost& H) { return H.SetSheetRtl(true); }, u"Sheet RTL=True", nullptr, true},
      {49, "SetViewFlags", [](THost& H) { return H.SetViewFlags(false, true, true, true, true, false, true, false); },
       u"View flags grid=False headers=True formulas=True zeros=True", nullptr, true},
      {50, "DeleteSheet", [](THost& H) { return H.DeleteSheet(0); }, u"Error: cannot delete the only sheet"},
      {51, "MoveSheet", [](THost& H) { return H.MoveSheet(0, 0); }, u""},
      {52, "DuplicateSheet", [](THost& H) { return H.DuplicateSheet(0, u"Copy"); }, u"Duplicated", nullptr, true},
      {53, "CopyRange", [](THost& H) { return H.CopyRange(u"A1:B2"); }, u"Copied A1:B2", u"A1:B2"},
      {54, "CutRange", [](THost& H) { return H.CutRange(u"A4"); }, u"Cut A4", u"A4", true, unYes},
      {55, "Paste", [](THost& H) { return H.Paste(u"  Values "); }, u"Pasted (values)"},
      {56, "FillRange", [](THost& H) { return H.FillRange(u"B2:B4", u"down"); }, u"Filled", nullptr, true, unYes},
      {57, "HideRows", [](THost& H) { return H.HideRows(3, 3, true); }, u"", nullptr, true},
      {58, "HideColumns", [](THost& H) { return H.HideColumns(3, 3, true); }, u"", nullptr, true},
      {59, "SetOutlineLevel", [](THost& H) { return H.SetOutlineLevel(true, 2, 3, 1); }, u"", nullptr, true},
      {60, "ShowOutlineLevel", [](THost& H) { return H.ShowOutlineLevel(true, 1); }, u"", nullptr, true},
      {61, "ListValidations", [](THost& H) { return H.ListValidations(); }, u""},
      {62, "SetListValidation", [](THost& H) { return H.SetListValidation(u"C3", u"x,y", u"", u""); }, u"", nullptr,
       true},
      {63, "ClearValidations", [](THost& H) { return H.ClearValidations(u"C2"); }, u"", nullptr, true},
      {64, "SetHyperlink", [](THost& H) { return H.SetHyperlink(u"A2", u"https://example.com"); }, u"", nullptr, true},
      {65, "ClearHyperlink", [](THost& H) { return H.ClearHyperlink(u"A2"); }, u"", nullptr, true},
      {66, "PrintPreview", [](THost& H) { return H.PrintPreview(); }, u"", nullptr, false, unNone, true},
      {67, "PrintSheet", [](THost& H) { return H.PrintSheet(false); }, u"", nullptr, false, unNone, true},
      {68, "SetPrintArea", [](THost& H) { return H.SetPrintArea(u"A1:B5", false); }, u""},
      {69, "ListNamedRanges", [](THost& H) { return H.ListNamedRanges(); }, u""},
      {70, "DeleteNamedRange", [](THost& H) { return H.DeleteNamedRange(u"Qtys"); }, u"Deleted named range Qtys"},
      {71, "UndoEdit", [](THost& H) { return H.UndoEdit(); }, u"Nothing to undo"},
      {72, "RedoEdit", [](THost& H) { return H.RedoEdit(); }, u"Nothing to redo"},
      {73, "ProtectSheet", [](THost& H) { return H.ProtectSheet(true); }, u"Sheet protected", nullptr, true},
      {74, "EvaluateFormula", [](THost& H) { return H.EvaluateFormula(u"1+2"); }, u"Evaluated =1+2 => 3"},
      {75, "ListFormulaErrors", [](THost& H) { return H.ListFormulaErrors(u""); }, u""},
      {76, "ListPictures", [](THost& H) { return H.ListPictures(); }, u""},
      {77, "DeletePicture", [](THost& H) { return H.DeletePicture(0); }, u"Deleted", nullptr, true, unYes},
      {78, "SetChartLegend", [](THost& H) { return H.SetChartLegend(0, false, u"", true, false); }, u"", nullptr, true,
       unYes},
      {79, "AddConditionalFormat",
       [](THost& H) { return H.AddConditionalFormat(u"B2:B4", u"greater", u"1", u"", u"#FFFF00", u"", true, true); },
       u"", nullptr, true},
      {80, "ClearConditionalFormats", [](THost& H) { return H.ClearConditionalFormats(u"B2:B4"); }, u"", nullptr, true},
      {81, "ListConditionalFormats", [](THost& H) { return H.ListConditionalFormats(); }, u""},
      {82, "SetCellComment", [](THost& H) { return H.SetCellComment(u"B2", u"three", u"me"); }, u"", nullptr, true},
      {83, "GetCellComment", [](THost& H) { return H.GetCellComment(u"A1"); }, u""},
      {84, "ClearCellComment", [](THost& H) { return H.ClearCellComment(u"A1"); }, u"", nullptr, true},
      {85, "ListCellComments", [](THost& H) { return H.ListCellComments(); }, u""},
      {86, "SetAutoFilter", [](THost& H) { return H.SetAutoFilter(u"A1:B4"); }, u"", nullptr, true},
      {87, "ClearAutoFilter", [](THost& H) { return H.ClearAutoFilter(); }, u"", nullptr, true},
      {88, "SetAutoFilterColumn",
       [](THost& H) {
         // The seed has no auto filter, so the row sets one up first; the answer checked is that
         // of the second call alone.
         H.SetAutoFilter(u"A1:B4");
         return H.SetAutoFilterColumn(1, u"fig", u"", false, false);
       },
       u"", nullptr, true},
      {89, "SortRangeKeys",
       [](THost& H) { return H.SortRangeKeys(u"A1:B4", uR"([{"col":2,"ascending":false}])", true); }, u"Sorted",
       nullptr, true, unYes},
      {90, "InsertPictureEx", [pngBase64](THost& H) { return H.InsertPictureEx(u" BASE64 ", pngBase64, u"A9", 0, 0); },
       u"Inserted", nullptr, true, unYes},
      {91, "PastePicture", [](THost& H) { return H.PastePicture(); }, u"Error: no image on clipboard"},
      {92, "Recalculate", [](THost& H) { return Void([&] { H.Recalculate(); }); }, u""},
      {93, "InvalidateUI", [](THost& H) { return Void([&] { H.InvalidateUI(); }); }, u"", nullptr, true},
  };
}

// Each TYPED_TEST below is compiled and run once per side, with TypeParam standing for TVclSide or
// TFmxSide.
template <class TSide>
class ControlAIHost : public ::testing::Test {};

using Sides = ::testing::Types<TVclSide, TFmxSide>;
TYPED_TEST_SUITE(ControlAIHost, Sides);

// Runs each row on a rig of its own and checks its text, selection, repaint and undo. Because the
// rig is new each time, a failing row cannot spoil the workbook of the next one.
TYPED_TEST(ControlAIHost, EveryOperationInSlotOrder) {
  using TRig = ControlAIHostTestFile::TRig<TypeParam>;
  // Cleared once before the loop, so that nothing left by another test can reach Paste or make
  // PastePicture find an image. It is not cleared between rows: Paste in slot 55 comes after the
  // copy and the cut in slots 53 and 54.
  P::Clipboard().Clear();
  TypeParam::ClearInternalClip();
  const std::vector<TOpCase> cases = Cases();
  // An operation added to or dropped from the table has to be matched by this count; an assertion
  // stops the test here, before the slots are compared.
  ASSERT_EQ(cases.size(), 93u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TOpCase& c = cases[i];
    SCOPED_TRACE(std::to_string(c.Slot) + " " + c.Name);
    // Row 0 must be slot 1, row 1 slot 2 and so on. A gap, a duplicate or a swapped row would make
    // the slot numbers listed in MayRunUnchanged and in the locks point at the wrong operations.
    ASSERT_EQ(c.Slot, static_cast<int>(i) + 1);
    TRig rig;
    // Without this, copying, cutting, printing and pasting a picture would answer that they are
    // not confirmed. It is given to all rows alike, whether they need it or not.
    rig.Host->GrantOutsideEffect();
    const std::string before = rig.Dump();
    std::u16string result;
    // None of these rows is expected to raise. An exception is recorded as a failure, the
    // remaining checks of that row are skipped, and the loop goes on to the next row.
    try {
      result = c.Run(*rig.Host);
    } catch (const std::exception& E) {
      ADD_FAILURE() << "raised " << E.what();
      continue;
    }
    EXPECT_TRUE(result.starts_with(c.Expect)) << U8(result);
    // An empty expected text is a prefix of everything, so the check above would also pass on an
    // error text; this one closes that gap. Rows that expect an error, such as InsertPicture with
    // a missing file, are left out, and so are the printing rows, whose answer depends on the
    // printer.
    if (!c.MayRefuse && (c.Expect.empty() || !c.Expect.starts_with(u"Error"))) {
      EXPECT_FALSE(result.starts_with(u"Error")) << U8(result);
    }
    if (c.Selects) {
      EXPECT_EQ(U8(rig.Host->GetSelectionA1()), U8(c.Selects));
    }
    if (c.Repaints) {
      EXPECT_TRUE(rig.Repainted());
    }
    // The change is checked before the undo, because an operation that did nothing would otherwise
    // pass the comparison afterwards. Comparing inside EXPECT_TRUE keeps two whole workbook texts
    // out of the failure message.
    if (c.Undo == unYes) {
      EXPECT_TRUE(rig.Dump() != before) << "nothing changed";
      EXPECT_EQ(U8(rig.Host->UndoEdit()), "Undid last edit");
      EXPECT_TRUE(rig.Dump() == before) << "undo left a change";
    }
  }
}

// Operations that only read, or change the view and not the workbook, and so run on a control
// that may not be changed.
bool MayRunUnchanged(const TOpCase& ACase) {
  // These have to be named because some carry marks that would make them look like edits:
  // selecting and copying set the selection, and zoom, view flags and InvalidateUI repaint.
  static const std::vector<int> view = {13, 14, 47, 49, 53, 66, 67, 92, 93};
  return std::find(view.begin(), view.end(), ACase.Slot) != view.end() ||
         (ACase.Undo == unNone && !ACase.Repaints && !ACase.Selects && ACase.Slot != 15 && ACase.Slot != 16 &&
          (ACase.Slot < 17 || ACase.Slot > 26) && ACase.Slot != 50 && ACase.Slot != 51 && ACase.Slot != 55 &&
          ACase.Slot != 68 && ACase.Slot != 70 && ACase.Slot != 91);
}

// The whole table on a read-only control, on a control whose editing option is off, and on a
// protected sheet: nothing in the workbook changes, and every operation that would change it
// reports an error (a text beginning "Error: " or an exception the dispatcher turns into one).
TYPED_TEST(ControlAIHost, RefusedControlsChangeNothingAndSayWhy) {
  using TRig = ControlAIHostTestFile::TRig<TypeParam>;
  using TControl = typename TypeParam::TControl;
  // One way of locking the control. Slots in Allowed are skipped, not tested for success: the test
  // makes no claim about what they do under the lock.
  struct TLock {
    const char* Name;
    std::function<void(TControl&)> Apply;
    std::vector<int> Allowed;  // operations a lock of this kind still lets change the book
  };
  const std::vector<TLock> locks = {
      {"read-only", [](TControl& C) { C.SetReadOnly(true); }, {}},
      // A protected sheet still lets the book's structure, names and print area change.
      {"protected sheet", [](TControl& C) { C.Settings().Protect(); }, {15, 16, 26, 36, 50, 51, 52, 68, 70, 73}},
  };
  // Each pair of lock and operation gets a new rig, so one operation that slips through cannot
  // hide or cause a failure in the next.
  for (const TLock& lock : locks) {
    for (const TOpCase& c : Cases()) {
      SCOPED_TRACE(std::string(lock.Name) + ": " + std::to_string(c.Slot) + " " + c.Name);
      TRig rig;
      // Applied after the rig is built, because seeding writes through the same host and would be
      // refused on a locked control.
      lock.Apply(*rig.Control);
      // Consent is granted so that a refusal seen below comes from the lock and not from a missing
      // confirmation.
      rig.Host->GrantOutsideEffect();
      // Taken after the lock is applied, so that the lock's own trace in the workbook, if any, is
      // in both texts.
      const std::string before = rig.Dump();
      std::u16string result;
      bool raised = false;
      try {
        result = c.Run(*rig.Host);
      } catch (const std::exception&) {
        raised = true;
      }
      const bool allowed = std::find(lock.Allowed.begin(), lock.Allowed.end(), c.Slot) != lock.Allowed.end();
      if (allowed || MayRunUnchanged(c)) continue;
      // Checked even when the operation raised, so an operation that changes part of the book and
      // then fails is caught too.
      EXPECT_TRUE(rig.Dump() == before) << "the workbook changed: " << U8(result);
      if (c.Slot >= 9 && c.Slot <= 12) {
        continue;  // the permission flags themselves
      }
      // A refusal comes in several forms: an exception from operations without a result, an error
      // text from those that answer with text, and -1 from AddSheet, whose answer is a sheet
      // index.
      EXPECT_TRUE(raised || result.starts_with(u"Error") || result == u"-1" || result == u"Nothing to undo" ||
                  result == u"Nothing to redo")
          << "no refusal: " << U8(result);
    }
  }
}

// A sort, fill, replace, chart or multi-key sort is recalculated by the control's evaluator alone,
// by the control's rule: with automatic calculation off a dependent formula waits for the next
// recalculation (no second evaluator computes it behind the control's back). A refused sort key
// list recalculates and repaints nothing.
TYPED_TEST(ControlAIHost, TheControlsEvaluatorRecalculatesOnce) {
  using TRig = ControlAIHostTestFile::TRig<TypeParam>;
  // An operation together with the value that C1 should show once its effect on A2 has been
  // calculated.
  struct TStep {
    const char* Name;
    std::function<std::u16string(THost&)> Run;
    double After;  // C1 (=LEN(A2), 4 for "pear") once recalculated
  };
  // A2:A4 starts as pear, apple, fig. Sorting by the first column puts apple in A2 (length 5),
  // filling upwards copies fig there (3), and the replacement makes it pears (5). The chart leaves
  // A2 alone, so C1 stays 4 in both modes. C1 lies outside the sorted range A1:B4 and is not moved
  // by the sorts.
  const std::vector<TStep> steps = {
      {"sort", [](THost& H) { return H.SortRange(u"A1:B4", 1, true, true); }, 5},  // apple
      {"keys", [](THost& H) { return H.SortRangeKeys(u"A1:B4", uR"([{"col":1,"ascending":true}])", true); }, 5},
      {"fill", [](THost& H) { return H.FillRange(u"A2:A4", u"up"); }, 3},  // fig
      {"replace", [](THost& H) { return H.ReplaceCells(u"pear", u"pears", u"A2", false, false); }, 5},
      {"chart", [](THost& H) { return H.InsertChart(u"C", sctLine, u"B2:B4", u"", u"H30", 3, 6, false); }, 4},
  };
  for (const bool automatic : {true, false}) {
    for (const TStep& step : steps) {
      SCOPED_TRACE(std::string(step.Name) + (automatic ? " automatic" : " manual"));
      TRig rig;
      rig.Host->SetCells({{u"C1", u"formula", u"=LEN(A2)", 0, false}});
      // C1 has to hold its starting value of 4 before automatic calculation may be switched off;
      // the manual runs compare against exactly that old value.
      rig.Control->Recalculate();
      rig.Control->Behavior().SetAutoCalculate(automatic);
      EXPECT_FALSE(step.Run(*rig.Host).starts_with(u"Error"));
      // The cell itself holds the formula, so its result is read through GetEffectiveValue.
      const double shown = rig.Control->ActiveSheet()->GetEffectiveValue(TCellAddress::FromA1(u"C1")).Number;
      // With automatic calculation off, C1 must still show 4 although A2 has changed. After the
      // sort, a 5 here would mean that something had calculated behind the control's setting.
      EXPECT_EQ(shown, automatic ? step.After : 4);
      // The explicit recalculation must bring the new value in both modes, which shows that the
      // manual runs were only waiting and had not lost the change.
      rig.Control->Recalculate();
      EXPECT_EQ(rig.Control->ActiveSheet()->GetEffectiveValue(TCellAddress::FromA1(u"C1")).Number, step.After);
    }
  }
  TRig rig;
  // RAND gives a new number each time it is calculated, so an unchanged D1 at the end shows that
  // no recalculation took place.
  rig.Host->SetCells({{u"D1", u"formula", u"=RAND()", 0, false}});
  rig.Control->Recalculate();
  // The mark is taken again because writing D1 and recalculating may have repainted the grid since
  // the seed.
  rig.Mark = TypeParam::PaintMark(*rig.Control);
  const TCellValue rand = rig.Control->ActiveSheet()->GetEffectiveValue(TCellAddress::FromA1(u"D1"));
  const std::string before = rig.Dump();
  // The three refused lists fail for different reasons: a column number below the first, which is
  // 1, a list without keys, and text that does not parse.
  EXPECT_TRUE(rig.Host->SortRangeKeys(u"A1:B4", u"[{\"col\":0}]", true).starts_with(u"Error"));
  EXPECT_TRUE(rig.Host->SortRangeKeys(u"A1:B4", u"[]", true).starts_with(u"Error"));
  EXPECT_TRUE(rig.Host->SortRangeKeys(u"A1:B4", u"not json", true).starts_with(u"Error"));
  EXPECT_EQ(rig.Control->ActiveSheet()->GetEffectiveValue(TCellAddress::FromA1(u"D1")), rand);
  EXPECT_FALSE(rig.Repainted());
  EXPECT_TRUE(rig.Dump() == before);
}

// The assistant's cell writes meet a cell's validation as typing does: a value a Stop rule refuses
// fails the whole batch, leaving the sheet as it was; a formula is not checked.
TYPED_TEST(ControlAIHost, CellWritesMeetTheCellsValidation) {
  using TRig = ControlAIHostTestFile::TRig<TypeParam>;
  // Starts from an empty sheet, so that A1, B1 and B2 hold nothing before the writes.
  TRig rig(false);
  THost& host = *rig.Host;
  Quadrivon::TDataValidationRule rule;
  // A whole number from 1 to 9. The comparison and the error style are left at the rule's
  // defaults, and the test depends on these being a range check and a refusal.
  rule.ValidationType = Quadrivon::dvtWhole;
  rule.Formula1 = u"1";
  rule.Formula2 = u"9";
  // Create takes the column before the row, so this is column 2, rows 1 to 9: B1:B9. A1 stays
  // outside the rule.
  rule.Ranges.push_back(Quadrivon::TCellRange::Create(2, 1, 2, 9));
  rig.Control->ActiveSheet()->Validations().AddRule(rule);
  const auto before = rig.Dump();
  // A1 is free to take 50 and comes first in the batch, but B1 may not. The unchanged dump below
  // shows that A1 was not written either.
  EXPECT_THROW(host.SetCells({NumCell(u"A1", 50), NumCell(u"B1", 50)}), std::exception);
  EXPECT_THROW(host.SetCells({TextCell(u"B2", u"many")}), std::exception);
  EXPECT_TRUE(rig.Dump() == before);
  // B2 lies under the same rule and its formula gives 5 * 100 = 500, far above 9, yet it is
  // accepted, because the rule is applied to typed values and not to formula results.
  host.SetCells({NumCell(u"B1", 5), {u"B2", u"formula", u"=B1*100", 0, false}});
  EXPECT_EQ(rig.Control->ActiveSheet()->GetCell(Quadrivon::TCellAddress::Create(2, 1)).Value.Number, 5);
  EXPECT_EQ(rig.Control->ActiveSheet()->GetCell(Quadrivon::TCellAddress::Create(2, 2)).Value.Kind,
            Quadrivon::cvkFormula);
}

// Changes the control between calls and asks the same host again, so the flags have to be read
// from the control each time and not kept from when the host was created.
TYPED_TEST(ControlAIHost, PermissionsFollowTheControl) {
  using TRig = ControlAIHostTestFile::TRig<TypeParam>;
  TRig rig(false);
  THost& host = *rig.Host;
  EXPECT_TRUE(host.AllowEdit() && host.AllowFormat() && host.AllowInsert() && host.AllowDelete());
  rig.Control->Behavior().SetAllowInsert(false);
  EXPECT_FALSE(host.AllowInsert());
  // AddSheet answers with the index of the new sheet, so a refusal is reported as -1; the sheet
  // count confirms that nothing was added.
  EXPECT_EQ(host.AddSheet(u"X"), -1);
  EXPECT_EQ(host.GetSheetCount(), 1);
  // Switched back on first, so that the false answer from AllowInsert below can come only from the
  // protection.
  rig.Control->Behavior().SetAllowInsert(true);
  rig.Control->Settings().Protect();
  EXPECT_FALSE(host.AllowFormat());
  EXPECT_FALSE(host.AllowInsert());
  EXPECT_FALSE(host.AllowDelete());
  EXPECT_THROW(host.SetCells({NumCell(u"A1", 1)}), std::exception);
  // Lifted before the control is made read-only, so that the two causes are tested one at a time.
  rig.Control->Settings().Unprotect();
  rig.Control->SetReadOnly(true);
  EXPECT_FALSE(host.AllowEdit());
  // Through the dispatcher a refusal reaches the caller as text, whereas the direct SetCells call
  // above raises. Just the six characters of the prefix are compared.
  EXPECT_EQ(U8(QuadrivonAIExecuteTool(&host, {u"1", u"delete_sheet", uR"({"index":0})"})).substr(0, 6), "Error:");
}

// Outside effects run only with the application's consent for that call; the agent's question is
// the only one asked.
TYPED_TEST(ControlAIHost, OutsideEffectsNeedConsentForEachCall) {
  using TRig = ControlAIHostTestFile::TRig<TypeParam>;
  TRig rig;
  THost& host = *rig.Host;
  int asked = 0;
  bool answer = false;
  // The answer is captured by reference, so the test can turn a no into a yes without replacing
  // the handler. The name check also fails the test if a question is put for any other tool.
  host.OnConfirm = [&](const std::u16string& AName, const std::u16string&) {
    ++asked;
    EXPECT_EQ(U8(AName), "copy_range");
    return answer;
  };
  // A known text that must survive the refused copies below; a copy that writes first and asks
  // later would replace it.
  P::Clipboard().SetText(u"before");
  // A call that stays inside the workbook is let through without a question.
  EXPECT_TRUE(host.ConfirmToolCall(u"set_cells", u"{}"));
  EXPECT_EQ(asked, 0);
  // A direct call never asks by itself. It finds no consent and refuses, and the count of 1 after
  // the next call shows that no question was put here.
  EXPECT_EQ(U8(host.CopyRange(u"A1:B2")), "Error: not confirmed by the user");
  // A no leaves no consent behind, so the copy that follows is refused just like the one before
  // the question.
  EXPECT_FALSE(host.ConfirmToolCall(u"copy_range", uR"({"range":"A1:B2"})"));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(U8(host.CopyRange(u"A1:B2")), "Error: not confirmed by the user");
  std::u16string text;
  ASSERT_TRUE(P::Clipboard().TryGetText(text));
  EXPECT_EQ(U8(text), "before");
  answer = true;
  // A yes stores consent for one call. The next CopyRange uses it up, and the one after that is
  // refused again.
  EXPECT_TRUE(host.ConfirmToolCall(u"copy_range", uR"({"range":"A1:B2"})"));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(U8(host.CopyRange(u"A1:B2")), "Copied A1:B2");
  ASSERT_TRUE(P::Clipboard().TryGetText(text));
  EXPECT_NE(U8(text), "before");
  // The consent was spent by that call.
  EXPECT_EQ(U8(host.CopyRange(u"A1:B2")), "Error: not confirmed by the user");
  // Without a dialog the answer is no.
  host.OnConfirm = nullptr;
  // With no handler set, ConfirmToolCall answers false and grants nothing, so the four calls below
  // are refused as well.
  EXPECT_FALSE(host.ConfirmToolCall(u"print", u"{}"));
  EXPECT_EQ(U8(host.PrintSheet(false)), "Error: not confirmed by the user");
  EXPECT_EQ(U8(host.PastePicture()), "Error: not confirmed by the user");
  // The answer is the missing confirmation, not a file or network error, so consent takes
  // precedence over any trouble with the source. Unlike "base64", the "file" and "url" sources
  // reach outside the workbook.
  EXPECT_EQ(U8(host.InsertPictureEx(u"file", u"/etc/passwd", u"A1", 0, 0)), "Error: not confirmed by the user");
  EXPECT_EQ(U8(host.InsertPictureEx(u"url", u"http://127.0.0.1:1/x.png", u"A1", 0, 0)),
            "Error: not confirmed by the user");
}

TYPED_TEST(ControlAIHost, ADestroyedControlLeavesAHostThatAnswersNoHost) {
  using TRig = ControlAIHostTestFile::TRig<TypeParam>;
  TRig rig;
  // A second reference, so the host is certain to outlive the control whatever happens in the rig.
  std::shared_ptr<typename TypeParam::THost> host = rig.Host;
  // Deletes the control while its form and the host still exist, which is the situation the weak
  // link is for. The rig's pointer is cleared straight away because it would dangle.
  delete rig.Control;
  rig.Control = nullptr;
  EXPECT_EQ(host->Spreadsheet(), nullptr);
  // The whole table can share one host here, since there is no workbook left for a row to change.
  for (const TOpCase& c : Cases()) {
    SCOPED_TRACE(std::to_string(c.Slot) + " " + c.Name);
    // The permission questions have no way to carry an error text, so without a control they
    // answer false.
    if (c.Slot >= 9 && c.Slot <= 12) {
      EXPECT_EQ(U8(c.Run(*host)), "F");
      continue;
    }
    try {
      const std::u16string result = c.Run(*host);
      // InvalidateUI may do nothing silently; the other rows must name the missing host. No
      // consent was granted, so CopyRange and the like also show that the missing host is reported
      // ahead of the missing confirmation.
      if (!(c.Slot == 93 && result.empty())) {
        EXPECT_EQ(U8(result), "Error: no spreadsheet host");
      }
    } catch (const EQuadrivonAIError& E) {
      // EQuadrivonAIError is the one exception accepted, and its text must match. Any other type
      // leaves the loop and fails the test.
      EXPECT_STREQ(E.what(), "no spreadsheet host");
    }
  }
  EXPECT_EQ(U8(QuadrivonAIExecuteTool(host.get(), {u"1", u"list_tables", u"{}"})), "Error: no spreadsheet host");
  // Also a tool that needs a permission: the missing host is what it reports.
  EXPECT_EQ(U8(QuadrivonAIExecuteTool(
                host.get(), {u"2", u"set_cells", uR"({"cells":[{"address":"A1","kind":"number","number":1}]})"})),
            "Error: no spreadsheet host");
  // A host can lose its control later but cannot be created without one.
  EXPECT_THROW(TypeParam::THost::Create(nullptr), std::exception);
}

TYPED_TEST(ControlAIHost, BadInputGivesErrorsNotCrashes) {
  using TRig = ControlAIHostTestFile::TRig<TypeParam>;
  // All the bad calls share this rig. That works because each must leave the workbook as it was,
  // which a single comparison after the loop checks.
  TRig rig;
  THost& host = *rig.Host;
  const std::string before = rig.Dump();
  struct TBad {
    const char* What;
    std::function<std::u16string()> Run;
  };
  // Addresses are chosen just past the limits: A0 names a row before the first, and XFE is column
  // 16385, one beyond XFD, the last column at 16384. Indexes are tried at -1 and at 10^9, so both
  // ends of each range check are met.
  const std::vector<TBad> bad = {
      {"keys not JSON", [&] { return host.SortRangeKeys(u"A1:B4", u"[{col:", true); }},
      {"keys an object", [&] { return host.SortRangeKeys(u"A1:B4", uR"({"col":1})", true); }},
      {"key a number", [&] { return host.SortRangeKeys(u"A1:B4", u"[3]", true); }},
      {"key column far out", [&] { return host.SortRangeKeys(u"A1:B4", uR"([{"col":1000000000}])", true); }},
      {"sheet -1", [&] { return host.DeleteSheet(-1); }},
      {"sheet 10^9", [&] { return host.DeleteSheet(1000000000); }},
      {"activate -1", [&] { return Void([&] { host.ActivateSheet(-1); }); }},
      {"name of sheet 10^9", [&] { return host.GetSheetName(1000000000); }},
      {"chart -1", [&] { return host.DeleteChartAt(-1); }},
      {"picture 10^9", [&] { return host.DeletePicture(1000000000); }},
      {"rows at 10^9", [&] { return Void([&] { host.InsertRows(1000000000, 1); }); }},
      {"rows -1", [&] { return Void([&] { host.DeleteRows(-1, 5); }); }},
      {"width of 10^9 columns", [&] { return host.SetColumnWidths(1, 1000000000, 5); }},
      {"format A0", [&] { return Void([&] { host.FormatRange(u"A0", {}); }); }},
      {"clear XFE1", [&] { return Void([&] { host.ClearRange(u"XFE1", true, true); }); }},
      {"copy A1:", [&] { return host.CopyRange(u"A1:"); }},
      {"cut XFE1", [&] { return host.CutRange(u"XFE1"); }},
      {"cells A0 and XFE1",
       [&] { return Void([&] {
               // Every address in this batch is invalid, so there is no good cell whose write
               // could be mistaken for a partial success.
               host.SetCells({NumCell(u"A0", 1), NumCell(u"XFE1", 2), NumCell(u"A1:", 3)});
             }); }},
      {"10^6 cells",
       [&] {
         // Address and number are both valid here, so what has to be refused is the sheer size of
         // the batch.
         std::vector<TQuadrivonAICellWrite> cells(1000000, NumCell(u"C1", 1));
         return Void([&] { host.SetCells(cells); });
       }},
      {"Base64 garbage", [&] { return host.InsertPictureEx(u"base64", u"%%%not base64%%%", u"A1", 0, 0); }},
      {"Base64 of text", [&] { return host.InsertPictureEx(u"base64", u"aGVsbG8gd29ybGQ=", u"A1", 0, 0); }},
      {"file scheme",
       [&] {
         // Consent is granted so that the refusal has to come from the scheme of the address and
         // not from a missing confirmation.
         host.GrantOutsideEffect();
         return host.InsertPictureEx(u"url", u"file:///etc/passwd", u"A1", 0, 0);
       }},
      {"evaluate blanks", [&] { return host.EvaluateFormula(u"   "); }},
      {"delete unknown name", [&] { return host.DeleteNamedRange(u"Nope"); }},
  };
  for (const TBad& b : bad) {
    SCOPED_TRACE(b.What);
    std::u16string result;
    bool raised = false;
    try {
      result = b.Run();
    } catch (const std::exception&) {
      raised = true;
    }
    // Either form of failure will do; the point is that the call returns to the caller in an
    // orderly way and says that it failed.
    EXPECT_TRUE(raised || result.starts_with(u"Error")) << U8(result);
  }
  EXPECT_TRUE(rig.Dump() == before) << "bad input changed the workbook";
}

TYPED_TEST(ControlAIHost, ClipboardPicturesAreCheckedBeforeTheyPaste) {
  using TRig = ControlAIHostTestFile::TRig<TypeParam>;
  TRig rig;
  THost& host = *rig.Host;
  // The rig already holds the seeded chart and picture, so the counts below are compared with this
  // starting number.
  const int32_t drawings = rig.Control->ActiveSheet()->Drawings().Count();
  struct TCase {
    const char* What;
    std::string Png;
    bool Pastes;
  };
  // Begins as a real PNG and is padded with zero bytes to one byte over the cap, so a check of the
  // leading bytes alone would let it through.
  std::string huge = QdvTest::PngBytes(2, 2);
  huge.resize(QuadrivonAIMaxPictureBytes + 1, '\0');
  const TCase cases[] = {
      {"a picture", QdvTest::PngBytes(5, 4), true},
      {"text called PNG", "hello, not a picture", false},
      {"a PNG past the cap", huge, false},
  };
  int32_t pasted = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Each sample is offered under the PNG format name, so the name on the clipboard cannot be
    // what tells a picture from the rest.
    P::Clipboard().SetContent({{std::string(P::ClipboardFormatPng), c.Png}});
    // Granted inside the loop because consent covers one call.
    host.GrantOutsideEffect();
    const std::u16string result = host.PastePicture();
    EXPECT_EQ(result.starts_with(u"Pasted picture"), c.Pastes) << U8(result);
    pasted += c.Pastes;
  }
  // One of the three samples pastes, so the sheet ends with one drawing more than it had.
  EXPECT_EQ(rig.Control->ActiveSheet()->Drawings().Count(), drawings + pasted);
  // A single undo must bring the count back. Had a refused sample left an undo step of its own
  // after the good paste, this call would take back that step instead and the picture would
  // remain.
  EXPECT_EQ(U8(host.UndoEdit()), "Undid last edit");
  EXPECT_EQ(rig.Control->ActiveSheet()->Drawings().Count(), drawings);
}

// Text on the clipboard is no picture: the paste says so and the workbook stays unmodified.
TYPED_TEST(ControlAIHost, ClipboardTextIsNoPicture) {
  using TRig = ControlAIHostTestFile::TRig<TypeParam>;
  TRig rig;
  // Seeding has marked the workbook as modified, so the flag is reset to let the check below speak
  // for the paste alone.
  rig.Control->Workbook()->ClearModified();
  const int32_t drawings = rig.Control->ActiveSheet()->Drawings().Count();
  P::Clipboard().SetText(u"just words");
  // With consent in place, the error has to be about the clipboard's content and not about the
  // confirmation.
  rig.Host->GrantOutsideEffect();
  EXPECT_EQ(U8(rig.Host->PastePicture()), "Error: no image on clipboard");
  EXPECT_FALSE(rig.Control->Workbook()->Modified());
  EXPECT_EQ(rig.Control->ActiveSheet()->Drawings().Count(), drawings);
}

// Uses a local server that offers far more data than a picture may have, and checks from the
// server's side how much was really taken.
TYPED_TEST(ControlAIHost, APictureAddressDeclaringTwoGigabytesIsCutOff) {
  using TRig = ControlAIHostTestFile::TRig<TypeParam>;
  QdvTest::TLoopbackHttpServer server;
  QdvTest::THttpReply huge;
  huge.ContentType = "image/png";
  // 2 << 30 is 2,147,483,648 bytes.
  huge.StreamBytes = uint64_t{2} << 30;
  server.Serve("/huge.png", huge);
  TRig rig;
  rig.Host->GrantOutsideEffect();
  const auto start = std::chrono::steady_clock::now();
  // The source kind is written in capitals here and in lower case elsewhere; both are accepted.
  const std::u16string result = rig.Host->InsertPictureEx(u"URL", Utf8ToUtf16(server.Url("/huge.png")), u"A1", 0, 0);
  EXPECT_TRUE(result.starts_with(u"Error")) << U8(result);
  // What is read is bounded below; the time only guards a hang, on a machine ten times slower.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(200));
  // 64 << 20 is 67,108,864 bytes, one thirty-second of what was offered. The count is of bytes
  // sent, so a client that read the whole reply and threw it away afterwards would fail here.
  EXPECT_LT(server.BytesSent(), uint64_t{64} << 20);
  // The two drawings are the seeded chart and picture; the failed download has added none.
  EXPECT_EQ(rig.Control->ActiveSheet()->Drawings().Count(), 2);
}

}  // namespace ControlAIHostTestFile
