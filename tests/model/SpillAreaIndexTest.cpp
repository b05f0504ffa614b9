// The index of spill rectangles: which rectangles meet an area, against a walk over all of them,
// through moves (a rectangle replaced at its anchor), deletes and copies of a sheet's spills.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Spill.hpp"
#include "Quadrivon.SpillAreaIndex.hpp"
#include "Quadrivon.Strings.hpp"

using namespace Quadrivon;

namespace SpillAreaIndexTestFile {

TCellRange R(int32_t C1, int32_t R1, int32_t C2, int32_t R2) { return TCellRange::Create(C1, R1, C2, R2); }

std::vector<int> Meeting(const TSpillAreaIndex<int>& AIndex, const TCellRange& AArea) {
  std::vector<int> found;
  AIndex.ForEachMeeting(AArea, [&](const TCellRange&, int AId) { found.push_back(AId); });
  std::sort(found.begin(), found.end());
  return found;
}

// A fixed sheet of rectangles of many shapes: one cell wide and a whole column tall, a whole
// row wide, small ones side by side, ones piled on one another.
TEST(SpillAreaIndex, AnswersWhichRectanglesMeetAnArea) {
  TSpillAreaIndex<int> index;
  index.Insert(R(2, 1, 3, 1), 1);                  // B1:C1
  index.Insert(R(2, 2, 3, 2), 2);                  // B2:C2
  index.Insert(R(5, 1, 5, MaxRows), 3);            // E:E
  index.Insert(R(1, 100, MaxColumns, 100), 4);     // row 100
  index.Insert(R(10, 10, 20, 30), 5);              // J10:T30
  index.Insert(R(12, 12, 13, 13), 6);              // L12:M13, inside the one before
  index.Insert(R(MaxColumns, 5, MaxColumns, 6), 7);  // XFD5:XFD6
  struct TCase {
    const char* Name;
    TCellRange Area;
    std::vector<int> Expected;
  } cases[] = {
      {"a cell of a small one", R(3, 1, 3, 1), {1}},
      {"the anchor", R(2, 2, 2, 2), {2}},
      {"beside the small ones", R(4, 1, 4, 3), {}},
      {"a column", R(3, 1, 3, MaxRows), {1, 2, 4}},
      {"deep in the tall one", R(5, 900000, 5, 900000), {3}},
      {"left of the tall one", R(4, 900000, 4, 900000), {}},
      {"the wide row, far right", R(16000, 100, 16000, 100), {4}},
      {"above the wide row", R(16000, 99, 16000, 99), {}},
      {"the piled ones", R(13, 13, 14, 14), {5, 6}},
      {"the corner of the big one", R(20, 30, 25, 35), {5}},
      {"just past the big one", R(21, 31, 25, 35), {}},
      {"the last column", R(MaxColumns, 1, MaxColumns, 5), {7}},
      {"the whole sheet", R(1, 1, MaxColumns, MaxRows), {1, 2, 3, 4, 5, 6, 7}},
      {"an inverted area", R(5, 5, 4, 4), {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Meeting(index, c.Area), c.Expected) << c.Name;

  // A rectangle replaced at its anchor moves; one erased is gone; erasing a cell that anchors
  // nothing changes nothing.
  index.Insert(R(10, 10, 11, 11), 8);  // J10: the big one shrinks to J10:K11
  index.Erase(5, 1);
  index.Erase(7, 7);
  EXPECT_EQ(index.Size(), 7u - 1u);
  EXPECT_EQ(Meeting(index, R(13, 13, 14, 14)), std::vector<int>({6}));
  EXPECT_EQ(Meeting(index, R(11, 11, 11, 11)), std::vector<int>({8}));
  EXPECT_EQ(Meeting(index, R(5, 900000, 5, 900000)), std::vector<int>());
  EXPECT_EQ(Meeting(index, R(5, 100, 5, 100)), std::vector<int>({4}));
  index.Clear();
  EXPECT_TRUE(index.Empty());
  EXPECT_EQ(Meeting(index, R(1, 1, MaxColumns, MaxRows)), std::vector<int>());
}

// Random rectangles, placed, moved and erased, against the walk over every one of them.
TEST(SpillAreaIndex, AgreesWithAWalkOverEveryRectangle) {
  std::mt19937 rng(84);
  for (int round = 0; round < 20; ++round) {
    TSpillAreaIndex<int> index;
    std::vector<std::pair<TCellRange, int>> held;  // at most one per anchor
    const int32_t span = round % 2 ? 60 : 5000;
    std::uniform_int_distribution<int32_t> at(1, span), size(1, round % 4 < 2 ? 4 : 3000), pick(0, 9);
    for (int step = 0; step < 400; ++step) {
      const int32_t c = at(rng), r = at(rng);
      const auto same = std::find_if(held.begin(), held.end(), [&](const auto& H) {
        return H.first.StartCol == c && H.first.StartRow == r;
      });
      if (pick(rng) < 2) {  // erase, whether or not anything is anchored there
        index.Erase(c, r);
        if (same != held.end()) held.erase(same);
        continue;
      }
      const TCellRange rect = R(c, r, std::min(c + size(rng) - 1, MaxColumns), std::min(r + size(rng) - 1, MaxRows));
      index.Insert(rect, step);
      if (same != held.end()) held.erase(same);
      held.push_back({rect, step});
    }
    ASSERT_EQ(index.Size(), held.size());
    for (int q = 0; q < 200; ++q) {
      const int32_t c = at(rng), r = at(rng);
      const TCellRange area = R(c, r, c + size(rng) / (q % 3 + 1), r + size(rng) / (q % 2 + 1));
      std::vector<int> expected;
      for (const auto& [rect, id] : held)
        if (rect.Intersects(area)) expected.push_back(id);
      std::sort(expected.begin(), expected.end());
      ASSERT_EQ(Meeting(index, area), expected) << "round " << round << ", area " << area.StartCol << "," << area.StartRow << ":" << area.EndCol << "," << area.EndRow;
    }
  }
}

// A sheet's spills answer through the index in their own order, also once spills piled on one
// another were cleared, and in a copy (as an undo step keeps one).
TEST(SpillAreaIndex, SheetSpillsMeetingAnAreaComeInRowOrder) {
  TSpillMap map;
  map.SetSpill(2, 5, 1, 2, {TCellValue::FromNumber(1), TCellValue::FromNumber(2)});  // B5:C5
  map.SetSpill(4, 1, 10, 1, std::vector<TCellValue>(10, TCellValue::FromNumber(3)));  // D1:D10
  map.SetBlock(1, 8, 3, 5, 1, 1, {TCellValue::FromNumber(4)});                       // A8:E10
  map.SetSpill(3, 9, 2, 2, std::vector<TCellValue>(4, TCellValue::FromNumber(5)));  // C9:D10, on the block
  auto anchors = [](const TSpillMap& AMap, const TCellRange& AArea) {
    std::vector<std::string> found;
    AMap.ForEachMeeting(AArea, [&](const TSpillRange& S) {
      found.push_back(Utf16ToUtf8(TCellAddress::Create(S.AnchorCol, S.AnchorRow).ToA1()));
    });
    return found;
  };
  using TList = std::vector<std::string>;
  EXPECT_EQ(anchors(map, R(1, 1, 10, 20)), TList({"D1", "B5", "A8", "C9"}));
  EXPECT_EQ(anchors(map, R(4, 10, 4, 10)), TList({"D1", "A8", "C9"}));
  EXPECT_EQ(anchors(map, R(3, 5, 3, 5)), TList({"B5"}));
  EXPECT_EQ(anchors(map, R(6, 1, 9, 20)), TList());
  EXPECT_TRUE(map.AnyMeeting(R(3, 5, 3, 5)));
  EXPECT_FALSE(map.AnyMeeting(R(3, 5, 3, 5), 2, 5));  // its own spill aside
  EXPECT_TRUE(map.AnyMeeting(R(4, 5, 4, 5), 2, 5));   // D1's

  const TSpillMap copy = map;
  map.ClearAnchor(1, 8);
  EXPECT_EQ(anchors(map, R(1, 1, 10, 20)), TList({"D1", "B5", "C9"}));
  EXPECT_EQ(anchors(map, R(1, 8, 2, 10)), TList());
  EXPECT_EQ(anchors(copy, R(1, 8, 2, 10)), TList({"A8"}));
  map.SetSpill(4, 1, 3, 1, std::vector<TCellValue>(3, TCellValue::FromNumber(6)));  // D1 shrinks to D1:D3
  EXPECT_EQ(anchors(map, R(4, 4, 4, 8)), TList());
  map.ShiftRows(2, 1);  // a structural edit drops every spill
  EXPECT_EQ(anchors(map, R(1, 1, MaxColumns, MaxRows)), TList());
}

}  // namespace SpillAreaIndexTestFile
