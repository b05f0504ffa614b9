// One script of inserts, deletes and moves applied in turn to a sheet's pivot tables, slicers
// and auto-filter, checking after each step that every part followed its own rule: pivots the
// cell arithmetic (index for the destination, range for the output), slicers the offset rule
// (and no moves), the auto-filter the range rule with column filters by the index rule.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.AutoFilter.hpp"
#include "Quadrivon.Pivot.hpp"
#include "Quadrivon.Slicer.hpp"

using namespace Quadrivon;

namespace {

enum TStepKind { InsertRows, DeleteRows, InsertCols, DeleteCols, MoveRowsTo, MoveColsTo };

// One edit and the full state expected after it. Expectations are cumulative: each step starts
// from what the steps before it left, so changing or inserting one means recomputing those that
// follow.
struct TStep {
  const char* Name;
  TStepKind Kind;
  // Start is a 1-based row or column, and Count is positive for deletes too, since Apply supplies
  // the sign. FinalStart is where the block begins once the move is done: rows 9-10 moved to 20
  // end up at 20-21, and 11-21 close up to 9-19.
  int32_t Start, Count, FinalStart;
  TCellAddress PivotDest;
  TCellRange PivotBody;
  TCellAddress SlicerAnchor;
  bool FilterOn;
  TCellRange FilterRange;
  std::vector<int32_t> FilterCols;
};

struct TParts {
  TSheetPivotTableList Pivots;
  TSheetSlicerList Slicers;
  TSheetAutoFilter Filter;

  void Apply(const TStep& S) {
    switch (S.Kind) {
      case InsertRows: ShiftRows(S.Start, S.Count); break;
      case DeleteRows: ShiftRows(S.Start, -S.Count); break;
      case InsertCols: ShiftColumns(S.Start, S.Count); break;
      case DeleteCols: ShiftColumns(S.Start, -S.Count); break;
      case MoveRowsTo:
        Pivots.MoveRows(S.Start, S.Count, S.FinalStart);
        Filter.MoveRows(S.Start, S.Count, S.FinalStart);
        break;
      case MoveColsTo:
        Pivots.MoveColumns(S.Start, S.Count, S.FinalStart);
        Filter.MoveColumns(S.Start, S.Count, S.FinalStart);
        break;
    }
  }
  void ShiftRows(int32_t AStart, int32_t ADelta) {
    Pivots.ShiftRows(AStart, ADelta);
    Slicers.ShiftRows(AStart, ADelta);
    Filter.ShiftRows(AStart, ADelta);
  }
  void ShiftColumns(int32_t AStart, int32_t ADelta) {
    Pivots.ShiftColumns(AStart, ADelta);
    Slicers.ShiftColumns(AStart, ADelta);
    Filter.ShiftColumns(AStart, ADelta);
  }
};

TEST(PivotSlicerFilterMatrix, ScriptedStructuralEdits) {
  TParts parts;
  auto pivot = std::make_unique<TPivotTable>(u"P", 1, TCellAddress::Create(4, 10));
  pivot->SetLastBody(TCellRange::Create(4, 10, 6, 20));
  parts.Pivots.Add(std::move(pivot));
  parts.Slicers.Add(std::make_unique<TSheetSlicer>(u"S", skSlicer, 1, 0, TCellAddress::Create(8, 5)));
  parts.Filter.Enable(TCellRange::Create(1, 1, 3, 30));
  // The two filters sit on different columns so that one delete can hit one and spare the other:
  // deleting C-D drops the filter then on 3 and brings the one on 5 to 3.
  parts.Filter.SetColumnValues(1, {u"a"}, false);
  parts.Filter.SetColumnContains(3, u"c", false);

  // Ranges move by their corners. When rows 9-10 go to 20, a body of rows 9-19 has its top sent to
  // 20 and its bottom to 17, which reorders to 17-20. Deleting the destination column loses the
  // address, but the body only shrinks, from columns 4-7 to 3-5. The last step stops the slicer
  // anchor at row 1 and switches the filter off while its range keeps the old value.
  const TStep script[] = {
      {"insert 2 rows at 5", InsertRows, 5, 2, 0, {4, 12}, {4, 12, 6, 22}, {8, 7}, true, {1, 1, 3, 32}, {1, 3}},
      {"insert a column at B", InsertCols, 2, 1, 0, {5, 12}, {5, 12, 7, 22}, {9, 7}, true, {1, 1, 4, 32}, {1, 4}},
      {"delete rows 1-3 (filter header)",
       DeleteRows,
       1,
       3,
       0,
       {5, 9},
       {5, 9, 7, 19},
       {9, 4},
       true,
       {1, 1, 4, 29},
       {1, 4}},
      {"move rows 9-10 to 20", MoveRowsTo, 9, 2, 20, {5, 20}, {5, 17, 7, 20}, {9, 4}, true, {1, 1, 4, 29}, {1, 4}},
      {"move column A to E", MoveColsTo, 1, 1, 5, {4, 20}, {4, 17, 7, 20}, {9, 4}, true, {3, 1, 5, 29}, {3, 5}},
      {"delete columns C-D (pivot destination)",
       DeleteCols,
       3,
       2,
       0,
       {0, 0},
       {3, 17, 5, 20},
       {7, 4},
       true,
       {3, 1, 3, 29},
       {3}},
      {"insert a row at 1 (unplaced pivot)",
       InsertRows,
       1,
       1,
       0,
       {0, 0},
       {3, 18, 5, 21},
       {7, 5},
       true,
       {3, 2, 3, 30},
       {3}},
      {"delete rows 1-40", DeleteRows, 1, 40, 0, {0, 0}, {0, 0, 0, 0}, {7, 1}, false, {3, 2, 3, 30}, {}},
  };
  for (const TStep& s : script) {
    parts.Apply(s);
    const TPivotTable* p = parts.Pivots.GetItem(0);
    EXPECT_EQ(p->Dest(), s.PivotDest) << s.Name;
    EXPECT_EQ(p->LastBody(), s.PivotBody) << s.Name;
    EXPECT_EQ(parts.Slicers.GetItem(0)->Anchor(), s.SlicerAnchor) << s.Name;
    EXPECT_EQ(parts.Filter.IsEnabled(), s.FilterOn) << s.Name;
    EXPECT_EQ(parts.Filter.Range(), s.FilterRange) << s.Name;
    std::vector<int32_t> cols;
    // Reads the column stored in the filter itself, so a filter listed under a new column without
    // its own Col being updated would fail.
    for (const auto& [col, f] : parts.Filter.Columns()) cols.push_back(f.Col);
    EXPECT_EQ(cols, s.FilterCols) << s.Name;
  }
  // Neither object is removed, although the last delete covered both.
  EXPECT_EQ(parts.Pivots.Count(), 1);
  EXPECT_EQ(parts.Slicers.Count(), 1);
}

}  // namespace
