// Every writer that could change part of a legacy array formula's block, against one sheet: a
// write through part of the block is refused whole (nothing changed, no undo step), one over the
// whole block replaces it, one beside it leaves it be; undo always gives the sheet back as it was.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Quadrivon.AI.WorkbookHost.hpp"
#include "Quadrivon.Frontend.DropDowns.hpp"
#include "Quadrivon.Frontend.Paste.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace ArrayBlockWritersTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Frontend;

// Offers a case's paste as an internal clip or as plain text, and turns down HTML and pictures. A
// case chooses by filling Clip or Text.
class TClipSource final : public TPasteSource {
 public:
  // A null block stands for no internal clip, so a case that sets Text alone is pasted from its
  // text.
  const TClipBlock* InternalClip() override { return Clip.Empty() ? nullptr : &Clip; }
  bool TryGetHtml(std::u16string&) override { return false; }
  bool TryGetPicture(TPastedPicture&) override { return false; }
  bool TryGetText(std::u16string& AText) override {
    AText = Text;
    return !Text.empty();
  }
  TClipBlock Clip;
  std::u16string Text;
};

// The sheet every case starts from: A1:A6 hold 6 down to 1, B2:B3 hold 1 and 2, F5 holds 7, and
// C2 holds a legacy array formula filling C2:D3.
struct TBook {
  TBook() {
    // Column A runs downwards from 6 to 1, so an ascending sort has something to move: A4:A6 hold
    // 3, 2, 1 and must change.
    for (int32_t r = 1; r <= 6; ++r) Put(1, r, 7 - r);
    Put(2, 2, 1);
    Put(2, 3, 2);
    Put(6, 5, 7);
    TCell array;
    array.Value = TCellValue::FromFormula(u"=A1:A2*10");
    // Only the anchor C2 is stored with the formula. Its area of 2 by 2 makes C3, D2 and D3 part
    // of the block too.
    array.ArrayArea = {2, 2};
    Sheet.SetCell(TCellAddress::Create(3, 2), array);
  }
  void Put(int32_t ACol, int32_t ARow, double AValue) {
    TCell cell;
    cell.Value = TCellValue::FromNumber(AValue);
    Sheet.SetCell(TCellAddress::Create(ACol, ARow), cell);
  }
  // The cells stored, results aside.
  std::map<uint64_t, TCell> Cells() const {
    // Keyed by packed address, so two snapshots compare equal only when the same addresses hold
    // equal cells.
    std::map<uint64_t, TCell> cells;
    // Some writers recalculate afterwards: results do not count.
    Sheet.ForEachCell([&](const TCellAddress& A, const TCell& C) {
      TCell cell = C;
      cell.ClearCachedResult();
      cells.emplace(A.Packed(), cell);
    });
    return cells;
  }
  // Pastes Source with the one cell AA1 as target. A refusal for cutting an array block becomes
  // the "Error: " text that the assistant's cases give; any other result comes back empty, so the
  // test must look at the cells to see whether the paste took place.
  std::u16string PasteAt(const char16_t* AA1, TQuadrivonPasteMode AMode = pmAll) {
    TGridSelection target;
    const TCellAddress at = TCellAddress::FromA1(AA1);
    target.SetActive(at.Col, at.Row);
    return PasteToSelection(&Book, &Sheet, &target, AMode, Source).Refusal == crArrayPart
               ? u"Error: " + std::u16string(ArrayPartRefusalMessage)
               : u"";
  }
  // The assistant's writes that throw are reported as their message.
  static std::u16string Caught(const std::function<void()>& ARun) {
    // Brings writers that throw into line with those that return their message, so that one
    // comparison with Refusal serves both.
    try {
      ARun();
    } catch (const std::exception& E) {
      return u"Error: " + Utf8ToUtf16(E.what());
    }
    return {};
  }
  static TQuadrivonAICellWrite Number(const char16_t* AA1, double AValue) {
    TQuadrivonAICellWrite w;
    w.Address = AA1;
    w.ValueKind = u"number";
    w.Number = AValue;
    return w;
  }

  // Book must stay declared before Sheet and Ai: members are initialised in declaration order, and
  // both of these refer to it.
  TWorkbook Book;
  TWorksheet& Sheet = *Book.GetSheet(0);
  TWorkbookAIHost Ai{&Book};
  TClipSource Source;
};

// What a case must leave behind: the sheet untouched, the block gone, or the block still there
// with something else changed.
enum TOutcome { oRefused, oReplaced, oKept };

// Run acts on the book it is given and returns a text that starts with "Error" when the write was
// refused.
struct TCase {
  const char* Name;
  std::function<std::u16string(TBook&)> Run;
  TOutcome Outcome;
};

const std::u16string Refusal = u"Error: " + std::u16string(ArrayPartRefusalMessage);

}  // namespace ArrayBlockWritersTestFile

using namespace ArrayBlockWritersTestFile;

TEST(ArrayBlockWriters, PartsAreRefusedWholeBlocksReplacedOthersLeftAndUndoneExactly) {
  // Makes a text paste case. The returned lambda outlives this call but holds only pointers to
  // string literals, which last for the whole program.
  const auto text = [](const char16_t* AText, const char16_t* AA1) {
    return [=](TBook& B) {
      B.Source.Text = AText;
      return B.PasteAt(AA1);
    };
  };
  // Tabs part columns and line ends part rows, so "7\t8\r\n9\t10" is 2 by 2: pasted at D3 it
  // covers D3:E4 and meets the block in D3 alone, pasted at C2 it covers exactly C2:D3.
  const TCase cases[] = {
      // paste
      {"a 2x2 paste over the block's last cell", text(u"7\t8\r\n9\t10", u"D3"), oRefused},
      {"a one-cell paste onto a cell the formula shows in", text(u"7", u"C3"), oRefused},
      {"a 2x2 paste over the whole block", text(u"7\t8\r\n9\t10", u"C2"), oReplaced},
      {"a paste with a short line over the whole block", text(u"\r\n7\t8", u"C2"), oReplaced},
      {"a paste beside it", text(u"7\t8", u"F5"), oKept},
      {"formats pasted over part of it",
       [](TBook& B) {
         // The clip carries a number as well as the bold format. In pmFormats mode the block must
         // survive, while the new format still makes the snapshots differ.
         B.Source.Clip.Rows = B.Source.Clip.Cols = 1;
         TCellFormat bold = TCellFormat::Default();
         bold.Font.Bold = true;
         B.Source.Clip.Formats.push_back(bold);
         B.Source.Clip.Cells.push_back({TCellValue::FromNumber(1), 0, 0});
         return B.PasteAt(u"D3", pmFormats);
       },
       oKept},
      // fill
      {"a fill right into its first column", [](TBook& B) { return B.Ai.FillRange(u"B2:C3", u"right"); }, oRefused},
      {"a fill right over all of it", [](TBook& B) { return B.Ai.FillRange(u"B2:D3", u"right"); }, oReplaced},
      {"a fill down beside it", [](TBook& B) { return B.Ai.FillRange(u"F5:F7", u"down"); }, oKept},
      // sort
      {"a sort whose range cuts it", [](TBook& B) { return B.Ai.SortRange(u"A1:C6", 1, true, false); }, oRefused},
      {"a sort that would move its rows",
       [](TBook& B) { return B.Ai.SortRangeKeys(u"A1:D6", uR"([{"col":1,"ascending":true}])", false); }, oRefused},
      {"a sort beside it", [](TBook& B) { return B.Ai.SortRange(u"A4:B6", 1, true, false); }, oKept},
      {"a filter's sort over it",
       [](TBook& B) {
         // The filter is enabled directly on the sheet as preparation. The refused sort must still
         // leave the next undo step as it was before Run.
         B.Sheet.AutoFilter().Enable(TCellRange::FromA1(u"A1:D6"));
         std::u16string why;
         return ChooseAutoFilterItem(B.Book, 0, 1, 1, DropSortAscending, {}, &why) ? u"" : u"Error: " + why;
       },
       oRefused},
      {"a list value picked into one of its cells",
       [](TBook& B) {
         // Column 4, row 3 is D3, a cell the block fills without being its anchor.
         std::u16string why;
         return PickValidationItem(B.Book, 0, TCellAddress::Create(4, 3), u"x", {}, &why) ? u"" : u"Error: " + why;
       },
       oRefused},
      // the assistant's cell writes
      {"set cells on one of its cells",
       [](TBook& B) { return TBook::Caught([&] { B.Ai.SetCells({TBook::Number(u"C3", 1)}); }); }, oRefused},
      {"set cells on all of its cells",
       [](TBook& B) {
         // The four writes must be judged together: C3 alone is refused in the case before, but
         // the batch covers C2:D3 completely.
         return TBook::Caught([&] {
           B.Ai.SetCells(
               {TBook::Number(u"C2", 1), TBook::Number(u"D2", 2), TBook::Number(u"C3", 3), TBook::Number(u"D3", 4)});
         });
       },
       oReplaced},
      {"set cells beside it", [](TBook& B) { return TBook::Caught([&] { B.Ai.SetCells({TBook::Number(u"F6", 1)}); }); },
       oKept},
      {"clear one column of it",
       [](TBook& B) { return TBook::Caught([&] { B.Ai.ClearRange(u"C2:C3", true, false); }); }, oRefused},
      {"clear all of it", [](TBook& B) { return TBook::Caught([&] { B.Ai.ClearRange(u"B1:D3", true, false); }); },
       oReplaced},
      {"merge across part of it", [](TBook& B) { return TBook::Caught([&] { B.Ai.MergeRange(u"C3:E3"); }); }, oRefused},
      {"merge beside it", [](TBook& B) { return TBook::Caught([&] { B.Ai.MergeRange(u"F5:F6"); }); }, oKept},
      {"replace inside its formula", [](TBook& B) { return B.Ai.ReplaceCells(u"A1", u"A3", u"C2:D3", false, true); },
       oKept},
      {"delete a row through it", [](TBook& B) { return TBook::Caught([&] { B.Ai.DeleteRows(3, 1); }); }, oRefused},
      {"cut part of it", [](TBook& B) { return B.Ai.CutRange(u"C2:C3"); }, oRefused},
      {"paste a cell onto part of it",
       [](TBook& B) {
         B.Ai.CopyRange(u"F5");
         B.Ai.SelectRangeA1(u"D3");
         return B.Ai.Paste(u"values");
       },
       oRefused},
      {"paste a copy of part of it elsewhere",
       [](TBook& B) {
         // Copying part of the block is allowed where cutting the same C2:C3 is refused, since a
         // copy leaves the source alone. The paste lands in H1:H2, clear of the block.
         B.Ai.CopyRange(u"C2:C3");
         B.Ai.SelectRangeA1(u"H1");
         return B.Ai.Paste(u"all");
       },
       oKept},
      {"paste over all of it",
       [](TBook& B) {
         // A1:B2 is as large as the block, so pasting at C2 covers C2:D3 exactly.
         B.Ai.CopyRange(u"A1:B2");
         B.Ai.SelectRangeA1(u"C2");
         return B.Ai.Paste(u"formulas");
       },
       oReplaced},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new book for each case keeps clips, selections, filters and undo steps from reaching the
    // next one.
    TBook b;
    const std::map<uint64_t, TCell> before = b.Cells();
    // Remembered by pointer: if the same command is still next after Run, no step was added.
    const IUndoCommand* step = b.Book.UndoManager().NextUndo();
    const std::u16string said = c.Run(b);
    const TCell anchor = b.Sheet.GetCellAt(3, 2);
    switch (c.Outcome) {
      case oRefused:
        EXPECT_EQ(Utf16ToUtf8(Refusal), Utf16ToUtf8(said));
        EXPECT_TRUE(before == b.Cells());
        EXPECT_EQ(step, b.Book.UndoManager().NextUndo());
        break;
      case oReplaced:
        // Only the prefix is tested, because a writer may return a text of its own on success.
        EXPECT_FALSE(said.starts_with(u"Error")) << Utf16ToUtf8(said);
        EXPECT_FALSE(anchor.ArrayArea.IsSet());
        EXPECT_FALSE(anchor.Value == TCellValue::FromFormula(u"=A1:A2*10"));
        EXPECT_TRUE(b.Sheet.Cells().ArrayBlocks().empty());
        break;
      case oKept:
        EXPECT_FALSE(said.starts_with(u"Error")) << Utf16ToUtf8(said);
        // The area is compared and not the formula, because the replace case rewrites A1 inside
        // the formula and still keeps the block.
        EXPECT_EQ((TArrayFormulaArea{2, 2}), anchor.ArrayArea);
        // Something must have changed, or a write that did nothing would pass as kept. Merges are
        // counted because merging F5:F6 may leave the stored cells equal.
        EXPECT_FALSE(before == b.Cells() && b.Sheet.Merges().Count() == 0);
        break;
    }
    // Undo runs only if the case added a step, and runs once, so a writer that splits its change
    // over several steps fails the comparison below.
    if (b.Book.UndoManager().NextUndo() != step) b.Book.UndoManager().Undo();
    EXPECT_TRUE(before == b.Cells());
    EXPECT_EQ(1u, b.Sheet.Cells().ArrayBlocks().size());
  }
}
