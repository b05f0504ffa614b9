// Random sequences of the assistant's changing actions on a fixture workbook: undoing every step
// gives the workbook back as it was, redoing every step gives the state after the sequence.

#include <gtest/gtest.h>

#include "AIHostBook.hpp"

#include <functional>
#include <random>

#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.AI.Ops.hpp"
#include "Quadrivon.AI.Report.hpp"
#include "Quadrivon.Chart.Data.hpp"
#include "Quadrivon.Drawing.hpp"

namespace AIRandomUndoTestFile {

using namespace Quadrivon;

namespace {

using TBook = QdvTest::TAIHostBook;

void Fixture(TBook& b) {
  b.Put(u"A1", u"Region");
  b.Put(u"B1", u"Sales");
  b.Put(u"C1", u"Units");
  const char16_t* regions[] = {u"North", u"South", u"East", u"West"};
  for (int row = 2; row <= 13; ++row) {
    b.Put(TCellAddress::Create(1, row).ToA1(), regions[row % 4]);
    b.Put(TCellAddress::Create(2, row).ToA1(), row * 7 % 23);
    b.Put(TCellAddress::Create(3, row).ToA1(), row);
  }
  b.Sheet->SetCellValue(TCellAddress::FromA1(u"D2"), TCellValue::FromFormula(u"=B2*C2"));
  auto picture = std::make_unique<TSheetDrawing>();
  picture->Kind = sdkPicture;
  picture->Name = u"Logo";
  b.Sheet->Drawings().Add(std::move(picture));
  b.Book.AddSheet(u"Other");
  b.Host.InsertChart(u"Sales", sctColumn, u"B2:B13", u"A2:A13", u"H2", 4, 8, false);
  b.Book.UndoManager().Clear();
}

// Where two dumps part, with some context, instead of two whole dumps.
std::string FirstDifference(const std::string& A, const std::string& B) {
  if (A == B) return {};
  std::size_t i = 0;
  while (i < A.size() && i < B.size() && A[i] == B[i]) ++i;
  const std::size_t from = i > 300 ? i - 300 : 0;
  return "got ..." + A.substr(from, 500) + "\nwant ..." + B.substr(from, 500);
}

}  // namespace

TEST(AIRandomUndo, EverySequenceUndoesAndRedoesExactly) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    TBook b;
    Fixture(b);
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    const char16_t* ranges[] = {u"A1:C5", u"B2:B9", u"A3", u"C2:D6", u"A1:D13"};
    auto range = [&] { return std::u16string(ranges[pick(5)]); };
    const std::vector<std::function<void()>> actions = {
        [&] {
          std::vector<TQuadrivonAICellWrite> writes(2);
          writes[0].Address = u"B" + IntToText(2 + pick(10));
          writes[0].ValueKind = u"number";
          writes[0].Number = pick(100);
          writes[1].Address = u"E" + IntToText(1 + pick(10));
          writes[1].ValueKind = u"formula";
          writes[1].Text = u"SUM(B2:B5)";
          b.Host.SetCells(writes);
        },
        [&] {
          TQuadrivonAIFormatSpec format;
          format.HasFill = true;
          format.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFF00FF00u));
          b.Host.FormatRange(range(), format);
        },
        [&] { b.Host.ClearRange(range(), pick(2) == 0, true); },
        [&] { b.Host.MergeRange(u"F" + IntToText(1 + pick(5)) + u":G" + IntToText(6 + pick(3))); },
        [&] { b.Host.InsertChart(u"C", sctLine, u"C2:C9", u"", u"J" + IntToText(1 + pick(20)), 4, 8, pick(2) == 0); },
        [&] {
          b.Host.UpdateChart(0, u"T" + IntToText(pick(9)), u"pie3d", u"B2:B5", u"A2:A5", u"K4", 5, 9, true, true, true,
                             true, pick(2) == 0, pick(2) == 0);
        },
        [&] { b.Host.SetChartLegend(0, pick(2) == 0, u"top", true, pick(2) == 0); },
        [&] { b.Host.DeleteChartAt(pick(2)); },
        [&] { b.Host.DeletePicture(0); },
        [&] { b.Host.FilterColumn(u"A1:C13", 1, u"north", true, false); },
        [&] { b.Host.ClearRowFilter(); },
        [&] { b.Host.SetAutoFilter(u"A1:C13"); },
        [&] { b.Host.SetAutoFilterColumn(2, u"", u"7,14", false, false); },
        [&] { b.Host.ClearAutoFilter(); },
        [&] { b.Host.SortRangeKeys(u"A1:C13", u"[{\"col\":2,\"ascending\":false},{\"col\":1}]", true); },
        [&] { b.Host.ReplaceCells(u"th", u"TH", u"", false, false); },
        [&] { b.Host.FillRange(u"C2:C" + IntToText(3 + pick(5)), u"down"); },
        [&] { b.Host.HideRows(2 + pick(5), 4 + pick(5), pick(2) == 0); },
        [&] { b.Host.SetOutlineLevel(pick(2) == 0, 2, 6, pick(4)); },
        [&] { b.Host.SetListValidation(range(), u"Yes,No", u"pick", u""); },
        [&] { b.Host.ClearValidations(u""); },
        [&] { b.Host.SetHyperlink(u"A" + IntToText(1 + pick(4)), u"https://example.com/" + IntToText(pick(9))); },
        [&] { b.Host.AddConditionalFormat(range(), u">", u"5", u"", u"#FF0000", u"", false, false); },
        [&] { b.Host.SetCellComment(u"B" + IntToText(1 + pick(4)), u"note", u"me"); },
        [&] { b.Host.SetPrintArea(range(), pick(3) == 0); },
        [&] { b.Host.SetColumnWidths(1, 1 + pick(3), 5 + pick(20)); },
        [&] { b.Host.CreateTable(u"T" + IntToText(pick(3)), u"A20:C24", true, true); },
        [&] { b.Host.MoveSheet(pick(b.Book.SheetCount()), pick(b.Book.SheetCount())); },
        [&] { b.Host.DuplicateSheet(0, u"Copy " + IntToText(pick(3))); },
        [&] {
          b.Host.CopyRange(range());
          b.Host.SelectRangeA1(u"M" + IntToText(1 + pick(10)));
          b.Host.Paste(pick(2) == 0 ? u"values" : u"");
        },
        [&] {
          b.Host.CutRange(u"C2:C4");
          b.Host.SelectRangeA1(u"N" + IntToText(1 + pick(10)));
          b.Host.Paste(u"");
        },
        [&] {
          QuadrivonAICreatePivot(&b.Book, b.Host.GetActiveSheet(), u"", u"A1:C13", u"P" + IntToText(1 + pick(30)),
                                 u"Region", u"", u"Sales:avg", u"", pick(2) == 0);
        },
        [&] {
          QuadrivonAIConfigurePivot(&b.Book, b.Host.GetActiveSheet(), u"", u"", u"", u"Units", u"", pick(2) == 0, true);
        },
        [&] { QuadrivonAIDeletePivot(&b.Book, b.Host.GetActiveSheet(), u""); },
    };
    // Cached formula results and chart values follow the cells on the next recalculation, not
    // through the history: compare workbooks recalculated.
    auto settled = [&] {
      b.Host.Recalculate();
      RefreshSheetCharts(&b.Book);
      return b.Dump();
    };
    const std::string original = settled();
    std::vector<std::string> trace;
    for (int step = 0; step < 30; ++step) {
      const int which = pick(static_cast<int>(actions.size()));
      trace.push_back(std::to_string(which));
      // The first sheet stays active so that every action works on the fixture's data.
      b.Host.ActivateSheet(b.Book.IndexOfSheet(b.Book.FindSheet(u"Sheet1")));
      actions[static_cast<std::size_t>(which)]();
    }
    std::string steps;
    for (const std::string& t : trace) steps += t + " ";
    const std::string after = settled();
    int32_t undone = 0;
    while (b.Book.UndoManager().CanUndo()) {
      b.Book.UndoManager().Undo();
      ++undone;
    }
    b.Host.ActivateSheet(0);
    EXPECT_EQ(FirstDifference(settled(), original), "") << "seed " << seed << ": " << steps;
    for (int32_t i = 0; i < undone; ++i) b.Book.UndoManager().Redo();
    b.Host.ActivateSheet(b.Book.IndexOfSheet(b.Book.FindSheet(u"Sheet1")));
    EXPECT_EQ(FirstDifference(settled(), after), "") << "seed " << seed << ": " << steps;
  }
}

}  // namespace AIRandomUndoTestFile
