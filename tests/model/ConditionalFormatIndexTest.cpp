// The rules covering a cell, found through the index of the rules' ranges once a sheet has a few
// of them, must format every cell exactly as a walk over all the rules in order does: ranges that
// overlap, reversed, spread over several areas, whole columns, rules that stop the ones after them,
// and the index kept through each change of the list.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Quadrivon.ConditionalFormat.hpp"
#include "Quadrivon.Strings.hpp"

using namespace Quadrivon;

namespace ConditionalFormatIndexTestFile {

// A rule over ARanges that fills with AColor (and sets bold for odd colours) when the value
// passes AOperator against the bounds.
TConditionalFormatRule Rule(std::vector<TCellRange> ARanges, TCfOperator AOperator, std::u16string AFormula1,
                            std::u16string AFormula2, uint32_t AColor, bool AStop) {
  TConditionalFormatRule rule;
  rule.Ranges = std::move(ARanges);
  rule.Operator_ = AOperator;
  rule.Formula1 = std::move(AFormula1);
  rule.Formula2 = std::move(AFormula2);
  rule.HasFill = true;
  rule.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFF000000u | AColor));
  rule.HasBold = AColor % 2 == 1;
  rule.Bold = true;
  rule.StopIfTrue = AStop;
  return rule;
}

// The format a walk over every rule in list order gives: each rule that covers the cell is asked
// alone whether it matches, and applied; a matching rule that stops ends the walk.
bool Walked(const TConditionalFormatList& AList, int32_t ACol, int32_t ARow, std::u16string_view AText,
            bool AIsNumber, double ANumber, TCellFormat& AFormat) {
  bool matched = false;
  for (const TConditionalFormatRule& rule : AList.Rules()) {
    bool covers = false;
    for (const TCellRange& r : rule.Ranges) covers = covers || r.Contains(ACol, ARow);
    if (!covers) continue;
    TConditionalFormatList alone;
    alone.AddRule(rule);
    if (!alone.Evaluate(ACol, ARow, AText, AIsNumber, ANumber, AFormat)) continue;
    matched = true;
    if (rule.StopIfTrue) break;
  }
  return matched;
}

// Every cell of a block and a few far ones, with a few values each, formatted through the list and
// by the walk.
void ExpectSameAsWalk(const TConditionalFormatList& AList, const char* AStep) {
  SCOPED_TRACE(AStep);
  std::size_t ranges = 0;
  for (const TConditionalFormatRule& rule : AList.Rules()) ranges += rule.Ranges.size();
  ASSERT_TRUE(AList.Count() >= TConditionalFormatList::IndexedRuleCount ||
              ranges >= TConditionalFormatList::IndexedRangeCount);
  std::vector<std::pair<int32_t, int32_t>> cells;
  for (int32_t row = 1; row <= 45; ++row)
    for (int32_t col = 1; col <= 14; ++col) cells.push_back({col, row});
  cells.insert(cells.end(), {{1, MaxRows}, {3, 500000}, {16384, 7}, {0, 0}, {5, MaxRows + 1}});
  const std::vector<std::pair<std::u16string, double>> values = {{u"5", 5}, {u"50", 50}, {u"-3", -3}, {u"", 0}};
  std::vector<int32_t> covering;
  for (const auto& [col, row] : cells)
    for (const auto& [text, number] : values) {
      TCellFormat indexed = TCellFormat::Default(), walked = TCellFormat::Default();
      const bool a = AList.Evaluate(col, row, text, !text.empty(), number, indexed);
      const bool b = Walked(AList, col, row, text, !text.empty(), number, walked);
      ASSERT_EQ(a, b) << "cell " << col << "," << row << " value " << Utf16ToUtf8(text);
      ASSERT_TRUE(indexed == walked) << "cell " << col << "," << row << " value " << Utf16ToUtf8(text);
      AList.RulesCovering(col, row, covering);
      std::vector<int32_t> expected;
      for (int32_t i = 0; i < AList.Count(); ++i)
        for (const TCellRange& r : AList.Rules()[static_cast<std::size_t>(i)].Ranges)
          if (r.Contains(col, row)) {
            expected.push_back(i);
            break;
          }
      ASSERT_EQ(covering, expected) << "cell " << col << "," << row;
      ASSERT_EQ(AList.AnyRuleCovers(col, row), !expected.empty());
    }
}

TEST(ConditionalFormatIndex, FormatsEveryCellAsAWalkOverAllRulesThroughEachChange) {
  TConditionalFormatList list;
  // One rule per row over the first ten columns, as a report formats its lines.
  for (int32_t row = 1; row <= 30; ++row)
    list.AddRule(Rule({TCellRange{1, row, 10, row}}, row % 3 == 0 ? cfoGreaterThan : cfoLessThan, u"10", u"",
                      uint32_t(row), row % 7 == 0));
  // Overlapping blocks, a reversed range, a rule of three areas, whole columns, text and between.
  list.AddRule(Rule({TCellRange{3, 2, 8, 20}}, cfoBetween, u"1", u"60", 101, true));
  list.AddRule(Rule({TCellRange{12, 40, 2, 5}}, cfoGreaterEqual, u"-5", u"", 102, false));
  list.AddRule(Rule({TCellRange{1, 1, 2, 2}, TCellRange{6, 6, 6, 40}, TCellRange{2, 1, 3, 3}}, cfoNotEqual, u"5", u"",
                    103, false));
  list.AddRule(Rule({TCellRange{3, 1, 3, MaxRows}}, cfoGreaterThan, u"0", u"", 104, true));
  list.AddRule(Rule({TCellRange{1, 1, 16384, MaxRows}}, cfoContainsText, u"5", u"", 105, false));
  list.AddRule(Rule({TCellRange{4, 10, 4, 10}}, cfoEqual, u"50", u"", 106, true));
  ExpectSameAsWalk(list, "as built");

  list.ShiftRows(5, 3);
  ExpectSameAsWalk(list, "rows inserted");
  list.ShiftColumns(2, -1);
  ExpectSameAsWalk(list, "a column deleted");
  list.MoveRows(10, 4, 20);
  ExpectSameAsWalk(list, "rows moved");
  list.DeleteRule(31);
  list.AddRule(Rule({TCellRange{9, 9, 11, 11}}, cfoLessEqual, u"50", u"", 107, true));
  ExpectSameAsWalk(list, "a rule deleted and one added");
  list.ClearOverlapping(TCellRange{1, 1, 3, 3});
  ExpectSameAsWalk(list, "ranges cleared");

  // A copy answers for its own rules; a list assigned another's drops what it knew of its own.
  TConditionalFormatList copy = list;
  copy.AddRule(Rule({TCellRange{1, 1, 14, 45}}, cfoGreaterThan, u"-100", u"", 108, true));
  ExpectSameAsWalk(copy, "a copy with a rule of its own");
  ExpectSameAsWalk(list, "the original");
  list = copy;
  ExpectSameAsWalk(list, "assigned the copy");
}

// One rule over many ranges (every other cell of a column, as a sheet formats alternate lines),
// and a few rules over many ranges each, drawn at random: the index, which serves such sheets too,
// formats each cell as the walk does.
TEST(ConditionalFormatIndex, FewRulesOverManyRangesFormatAsTheWalk) {
  TConditionalFormatList alternate;
  std::vector<TCellRange> cells;
  for (int32_t row = 1; row <= 45; row += 2) cells.push_back(TCellRange{1, row, 1, row});
  cells.push_back(TCellRange{5, 30, 3, 12});  // reversed
  alternate.AddRule(Rule(cells, cfoGreaterThan, u"10", u"", 1, false));
  ExpectSameAsWalk(alternate, "one rule over every other cell of column A");
  alternate.AddRule(Rule({TCellRange{1, 1, 14, 45}}, cfoLessThan, u"10", u"", 2, true));
  ExpectSameAsWalk(alternate, "and one over the block");

  std::mt19937 random(107);
  for (int round = 0; round < 20; ++round) {
    TConditionalFormatList list;
    const int rules = 1 + static_cast<int>(random() % 4);
    for (int r = 0; r < rules; ++r) {
      std::vector<TCellRange> ranges;
      const int count = 1 + static_cast<int>(random() % 40);
      for (int i = 0; i < count; ++i) {
        const auto col = static_cast<int32_t>(1 + random() % 14), row = static_cast<int32_t>(1 + random() % 45);
        ranges.push_back(TCellRange{col, row, col + static_cast<int32_t>(random() % 3) - 1,
                                    row + static_cast<int32_t>(random() % 4) - 1});
      }
      if (r == 0)
        while (ranges.size() < TConditionalFormatList::IndexedRangeCount) ranges.push_back(ranges.front());
      list.AddRule(Rule(ranges, r % 2 ? cfoGreaterThan : cfoNotEqual, u"5", u"", uint32_t(10 + r), random() % 3 == 0));
    }
    ExpectSameAsWalk(list, ("random round " + std::to_string(round)).c_str());
  }
}

}  // namespace ConditionalFormatIndexTestFile
