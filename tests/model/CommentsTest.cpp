/*
 * Checks the comments of a sheet, which are stored per cell: setting, replacing and clearing them,
 * the order their keys are listed in, and how they follow inserted, deleted and moved rows and
 * columns. The structural cases fill a new list from a map of key to text, run one operation and
 * compare a snapshot of the whole list, so a lost, stray or misplaced comment fails the case. The
 * snapshot is a sorted map and says nothing about listing order, which has a test of its own.
 */
#include <map>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Comments.hpp"

using namespace Quadrivon;
using QdvTest::U16;
using QdvTest::U8;

namespace {
// Comments as key -> text, for comparing whole lists.
std::map<std::string, std::string> Snapshot(const TCellCommentList& AList) {
  std::map<std::string, std::string> out;
  for (const std::u16string& key : AList.GetKeys()) {
    TCellComment c;
    // Each listed key must also be found by lookup. EXPECT is used because gtest's ASSERT macros
    // cannot return from a function with a result.
    EXPECT_TRUE(AList.GetCommentByKey(key, c));
    out[U8(key)] = U8(c.Text);
  }
  return out;
}
}  // namespace

TEST(Comments, SetReadAndClear) {
  TCellCommentList list;
  // Column comes before row: 2, 7 is cell B7.
  list.SetComment(2, 7, u"Ann", u"  note  ");
  TCellComment c;
  ASSERT_TRUE(list.TryGet(2, 7, c));
  EXPECT_EQ(c, TCellComment::Create(u"Ann", u"  note  "));  // blanks around the text are kept
  EXPECT_EQ(list.GetKeys(), std::vector<std::u16string>{u"B7"});
  EXPECT_TRUE(list.GetCommentByKey(u"B7", c));
  EXPECT_FALSE(list.GetCommentByKey(u"b7", c));  // keys are texts, compared exactly
  EXPECT_FALSE(list.GetCommentByKey(u"$B$7", c));
  EXPECT_FALSE(list.GetCommentByKey(u"", c));

  list.SetComment(2, 7, u"Bob", u"replaced");
  EXPECT_EQ(list.Count(), 1);
  list.SetComment(2, 7, u"Bob", u" \t ");  // blanks only remove the comment
  EXPECT_FALSE(list.HasComment(2, 7));
  list.ClearComment(2, 7);  // nothing to clear: no effect
  list.SetComment(1, 1, u"A", u"x");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.TryGet(1, 1, c));
}

TEST(Comments, KeysListedRowByRow) {
  TCellCommentList list;
  // Added out of order on purpose. Sorting the keys as text would put A10 before A2 and AA2 before
  // C2; the expected order compares the row number first, then the column number, with AA as
  // column 27.
  list.SetComment(3, 2, u"", u"c");
  list.SetComment(1, 10, u"", u"d");
  list.SetComment(27, 2, u"", u"e");
  list.SetComment(1, 2, u"", u"b");
  EXPECT_EQ(list.GetKeys(), (std::vector<std::u16string>{u"A2", u"C2", u"AA2", u"A10"}));
}

TEST(Comments, StructuralChanges) {
  enum TOp { opShiftRows, opShiftCols, opMoveRows, opMoveCols };
  struct TCase {
    const char* Name;
    TOp Op;
    // For a shift, A is the first row or column affected, B the signed count (negative deletes)
    // and C is unused. For a move, A is the first one moved, B the count and C the place where the
    // block starts afterwards: moving rows 3-4 with C = 6 puts row 3 at 6, while row 5 closes the
    // gap and becomes row 3.
    int32_t A, B, C;
    std::map<std::string, std::string> Before, After;
  };
  const std::vector<TCase> cases = {
      {"insert rows",
       opShiftRows,
       3,
       2,
       0,
       {{"A5", "5"}, {"A2", "2"}, {"A3", "3"}},
       {{"A7", "5"}, {"A2", "2"}, {"A5", "3"}}},
      {"insert column", opShiftCols, 2, 1, 0, {{"B7", "b"}, {"A7", "a"}}, {{"C7", "b"}, {"A7", "a"}}},
      {"delete rows 1-2", opShiftRows, 1, -2, 0, {{"A1", "1"}, {"A5", "5"}}, {{"A3", "5"}}},
      // The comments of deleted rows go with their cells; the one below moves up and keeps its text.
      {"delete rows 3-4",
       opShiftRows,
       3,
       -2,
       0,
       {{"A2", "2"}, {"A3", "3"}, {"A4", "4"}, {"A5", "5"}},
       {{"A2", "2"}, {"A3", "5"}}},
      {"delete columns B-C",
       opShiftCols,
       2,
       -2,
       0,
       {{"B1", "b"}, {"C1", "c"}, {"D1", "d"}, {"A1", "a"}},
       {{"A1", "a"}, {"B1", "d"}}},
      {"delta 0", opShiftRows, 1, 0, 0, {{"A1", "1"}}, {{"A1", "1"}}},
      {"move rows down",
       opMoveRows,
       3,
       2,
       6,
       {{"A3", "3"}, {"A5", "5"}, {"A8", "8"}, {"A9", "9"}},
       {{"A6", "3"}, {"A3", "5"}, {"A8", "8"}, {"A9", "9"}}},
      {"move rows up",
       opMoveRows,
       5,
       1,
       2,
       {{"A2", "2"}, {"A5", "5"}, {"A1", "1"}},
       {{"A3", "2"}, {"A2", "5"}, {"A1", "1"}}},
      {"move columns",
       opMoveCols,
       2,
       1,
       4,
       {{"B1", "b"}, {"C1", "c"}, {"D1", "d"}},
       {{"D1", "b"}, {"B1", "c"}, {"C1", "d"}}},
      {"move count 0", opMoveRows, 2, 0, 5, {{"A2", "2"}}, {{"A2", "2"}}},
      {"move onto itself", opMoveCols, 2, 3, 2, {{"B2", "b"}}, {{"B2", "b"}}},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.Name);
    TCellCommentList list;
    for (const auto& [key, text] : tc.Before) {
      TCellAddress a = TCellAddress::FromKey(U16(key));
      // The author is the same everywhere and Snapshot leaves it out, so cases compare position
      // and text only.
      list.SetComment(a.Col, a.Row, u"me", U16(text));
    }
    switch (tc.Op) {
      case opShiftRows: list.ShiftRows(tc.A, tc.B); break;
      case opShiftCols: list.ShiftColumns(tc.A, tc.B); break;
      case opMoveRows: list.MoveRows(tc.A, tc.B, tc.C); break;
      case opMoveCols: list.MoveColumns(tc.A, tc.B, tc.C); break;
    }
    EXPECT_EQ(Snapshot(list), tc.After);
  }
}
