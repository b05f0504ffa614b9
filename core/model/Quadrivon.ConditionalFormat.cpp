/*
 * Decides which conditional formats hold for a cell, lays their formatting over the cell's own,
 * and keeps their ranges and formulas in step when rows or columns change. Evaluate gets the
 * covering rules from RulesCovering, tests each with RuleMatches and applies the hits in list
 * order. Short lists are scanned, while long ones go through a cover index that is built on first
 * use and shared by later lookups. That index holds copies of the ranges and names rules by their
 * position, so a method here that changes ranges or removes rules resets it. Changes to formulas
 * or bound values leave it valid.
 */
#include "Quadrivon.ConditionalFormat.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.TextLocale.hpp"

namespace Quadrivon {

namespace {

struct TCfKeyword {
  std::u16string_view Keyword;
  TCfOperator Operator;
};

// Several spellings lead to one operator. The keywords must be in lower case, because
// ParseCfOperator lowers its input and then compares exactly.
constexpr std::array<TCfKeyword, 27> CfKeywords{{
    {u"equal", cfoEqual},
    {u"eq", cfoEqual},
    {u"=", cfoEqual},
    {u"notequal", cfoNotEqual},
    {u"ne", cfoNotEqual},
    {u"<>", cfoNotEqual},
    {u"greaterthan", cfoGreaterThan},
    {u"gt", cfoGreaterThan},
    {u">", cfoGreaterThan},
    {u"lessthan", cfoLessThan},
    {u"lt", cfoLessThan},
    {u"<", cfoLessThan},
    {u"greaterequal", cfoGreaterEqual},
    {u"gte", cfoGreaterEqual},
    {u">=", cfoGreaterEqual},
    {u"lessequal", cfoLessEqual},
    {u"lte", cfoLessEqual},
    {u"<=", cfoLessEqual},
    {u"between", cfoBetween},
    {u"notbetween", cfoNotBetween},
    {u"contains", cfoContainsText},
    {u"containstext", cfoContainsText},
    {u"notcontains", cfoNotContainsText},
    {u"notcontainstext", cfoNotContainsText},
    {u"beginswith", cfoBeginsWith},
    {u"startswith", cfoBeginsWith},
    {u"endswith", cfoEndsWith},
}};

// Equality ignores blanks around both texts, while the order tests take them as they stand. The
// bounds of a between test are used in the given order, so F1 has to be the lower one for a text
// to lie between them. Operators without a case here match nothing.
bool TextOperatorMatches(TCfOperator AOperator, std::u16string_view T, std::u16string_view F1, std::u16string_view F2) {
  switch (AOperator) {
    case cfoCellValue:
    case cfoEqual: return SameTextAscii(TrimBlanks(T), TrimBlanks(F1));
    case cfoNotEqual: return !SameTextAscii(TrimBlanks(T), TrimBlanks(F1));
    case cfoGreaterThan: return CompareTextOrder(T, F1) > 0;
    case cfoLessThan: return CompareTextOrder(T, F1) < 0;
    case cfoGreaterEqual: return CompareTextOrder(T, F1) >= 0;
    case cfoLessEqual: return CompareTextOrder(T, F1) <= 0;
    case cfoBetween: return CompareTextOrder(T, F1) >= 0 && CompareTextOrder(T, F2) <= 0;
    case cfoNotBetween: return CompareTextOrder(T, F1) < 0 || CompareTextOrder(T, F2) > 0;
    default: return false;
  }
}

// The numeric test; false in AApplies when the bounds send the rule to the text comparison.
bool NumberOperatorMatches(TCfOperator AOperator, double V, double N1, bool AHasN2, double N2, bool& AApplies) {
  AApplies = true;
  // A between test needs two numbers. Without the second one the caller goes on to compare texts.
  if ((AOperator == cfoBetween || AOperator == cfoNotBetween) && !AHasN2) {
    AApplies = false;
    return false;
  }
  // The bounds may come in either order: with V = 7, N1 = 10 and N2 = 5, lo is 5 and hi is 10, so
  // between holds. The tests with a single bound read N1 alone, so a missing N2 does not matter to
  // them.
  const double lo = std::min(N1, N2), hi = std::max(N1, N2);
  switch (AOperator) {
    case cfoNotEqual: return CompareWithTolerance(V, N1) != 0;
    case cfoGreaterThan: return CompareWithTolerance(V, N1) > 0;
    case cfoLessThan: return CompareWithTolerance(V, N1) < 0;
    case cfoGreaterEqual: return CompareWithTolerance(V, N1) >= 0;
    case cfoLessEqual: return CompareWithTolerance(V, N1) <= 0;
    case cfoBetween: return CompareWithTolerance(V, lo) >= 0 && CompareWithTolerance(V, hi) <= 0;
    case cfoNotBetween: return CompareWithTolerance(V, lo) < 0 || CompareWithTolerance(V, hi) > 0;
    default: return CompareWithTolerance(V, N1) == 0;  // cfoCellValue, cfoEqual
  }
}

// Tests one rule against a cell's display text and, for a number, its value. A rule with an
// OtherType is kept for the file formats and does not match here. The text searches come first and
// look at the display text even for numbers, so 12.5 shown as 12.50 ends with "50". The other
// operators compare as numbers where both sides are numeric and as texts otherwise.
bool RuleMatches(const TConditionalFormatRule& ARule, std::u16string_view T, bool AIsNumber, double ANumber) {
  if (!ARule.OtherType.empty()) return false;
  const std::u16string_view f1 = ARule.Formula1, f2 = ARule.Formula2;
  switch (ARule.Operator_) {
    case cfoContainsText: return LocaleContainsText(T, f1);
    case cfoNotContainsText: return !LocaleContainsText(T, f1);
    case cfoBeginsWith: return LocaleStartsWithText(T, f1);
    case cfoEndsWith: return LocaleEndsWithText(T, f1);
    default: break;
  }
  if (ARule.HasBoundValues) {
    // A bound given by its computed value: a number compares as a number, any other value as
    // its text; a bound that is no formula as it is written.
    const TCellValue& v1 = ARule.BoundValue1;
    const TCellValue& v2 = ARule.BoundValue2;
    double n1 = 0, n2 = 0;
    // An empty value marks a bound that is no formula, and then the written text is read as a
    // number. The comma expression stores the number and yields true in one step. A text value
    // leaves num1 false even when it looks like a number.
    const bool num1 = v1.Kind == cvkNumber ? (n1 = v1.Number, true) : v1.Kind == cvkEmpty && TryReadNumber(f1, n1);
    const bool num2 = v2.Kind == cvkNumber ? (n2 = v2.Number, true) : v2.Kind == cvkEmpty && TryReadNumber(f2, n2);
    // An error in either bound makes the rule fail, even for cfoNotEqual, where a comparison of
    // texts would otherwise match nearly all cells.
    if (v1.Kind == cvkError || v2.Kind == cvkError) return false;
    if (AIsNumber && num1) {
      bool applies = false;
      const bool matches = NumberOperatorMatches(ARule.Operator_, ANumber, n1, num2, n2, applies);
      if (applies) return matches;
    }
    // Reached when the cell or a needed bound is not a number. A cell of 7 tested between 5 and
    // "x" ends up here and is compared by its display text.
    const std::u16string t1 = v1.Kind == cvkEmpty ? std::u16string(f1) : v1.ToDisplayString();
    const std::u16string t2 = v2.Kind == cvkEmpty ? std::u16string(f2) : v2.ToDisplayString();
    return TextOperatorMatches(ARule.Operator_, T, t1, t2);
  }
  double n1 = 0, n2 = 0;
  // Without computed values the bounds are taken as written: with Formula1 "5", a cell of 7 shown
  // as "7.00" is greater because 7 > 5, whatever its display text.
  if (AIsNumber && TryReadNumber(f1, n1)) {
    bool applies = false;
    const bool hasN2 = TryReadNumber(f2, n2);
    const bool matches = NumberOperatorMatches(ARule.Operator_, ANumber, n1, hasN2, n2, applies);
    if (applies) return matches;
  }
  return TextOperatorMatches(ARule.Operator_, T, f1, f2);
}

bool CoversCell(const TConditionalFormatRule& ARule, int32_t ACol, int32_t ARow) {
  return std::any_of(ARule.Ranges.begin(), ARule.Ranges.end(),
                     [&](const TCellRange& r) { return r.Contains(ACol, ARow); });
}

// Only the parts the rule sets are written, so the formats of several matching rules add up. Where
// two set the same part, the one applied later wins, which makes the order of the calls in
// Evaluate matter.
void ApplyRule(const TConditionalFormatRule& ARule, TCellFormat& AFmt) {
  if (ARule.HasFill) AFmt.Fill = ARule.Fill;
  if (ARule.HasFontColor) AFmt.Font.Color = ARule.FontColor;
  if (ARule.HasBold) AFmt.Font.Bold = ARule.Bold;
  if (ARule.HasItalic) AFmt.Font.Italic = ARule.Italic;
}


// ---- the formulas a rule holds ----

// Each formula rule ARule holds, through ARewrite: the formula bounds of a value rule and the
// formulas of a rule kept for the file formats.
void RewriteRuleFormulas(TConditionalFormatRule& ARule, const TFormulaRewriter& ARewrite) {
  if (!ARule.OtherType.empty()) {
    bool changed = false;
    const std::string xml = RewriteFormulasInKeptXml(Utf16ToUtf8(ARule.OtherContent), ARewrite, changed);
    // The content is replaced only after a real change, so kept XML without affected formulas
    // stays exactly as it was.
    if (changed) ARule.OtherContent = Utf8ToUtf16(xml);
    return;
  }
  // Relies on the order of TCfOperator, where the text searches come last, from cfoContainsText
  // on. A searched text such as "=A1" is plain text and must not be shifted like a formula.
  if (ARule.Operator_ >= cfoContainsText) return;  // the text to look for
  for (std::u16string* bound : {&ARule.Formula1, &ARule.Formula2}) {
    // A bound without a leading = is a literal, so "5" or "B2" stays untouched.
    if (bound->empty() || bound->front() != u'=') continue;
    bool changed = false;
    std::u16string adjusted = ARewrite(*bound, changed);
    if (changed) *bound = std::move(adjusted);
  }
}

// Intervals [Lo, Hi] found by a point: a segment tree over the intervals' own ends in which each
// interval is kept at the O(log n) nodes that make it up, so that the nodes above a point's leaf
// hold exactly the intervals holding the point.
class TStabbingIndex {
 public:
  struct TItem {
    int32_t Lo, Hi, Id;
  };

  // Cuts the line at the ends of all intervals. [2,5] and [4,9] give the cuts 2, 4, 6 and 10, and
  // so three leaves: 2 to 3, 4 to 5 and 6 to 9. Within a leaf the same intervals hold for each
  // point. Lo must not exceed Hi.
  explicit TStabbingIndex(const std::vector<TItem>& AItems) {
    FCuts.reserve(AItems.size() * 2);
    for (const TItem& item : AItems) {
      FCuts.push_back(item.Lo);
      // The end is stored one past, and in 64 bits, since Hi + 1 would overflow for the largest
      // int32_t.
      FCuts.push_back(int64_t(item.Hi) + 1);
    }
    std::sort(FCuts.begin(), FCuts.end());
    FCuts.erase(std::unique(FCuts.begin(), FCuts.end()), FCuts.end());
    FLeaves = FCuts.size() < 2 ? 0 : FCuts.size() - 1;
    // One slot for each node plus a closing one. Node 0 is not part of the tree: the root is 1 and
    // leaf k is node FLeaves + k.
    FStarts.assign(2 * FLeaves + 1, 0);
    // Counted first, then placed: one block of ids for the whole tree.
    ForEachNodeOf(AItems, [&](std::size_t ANode, const TItem&) { ++FStarts[ANode + 1]; });
    // Each count sits one slot past its node, so running sums turn counts into starts. With one id
    // each at nodes 2, 3 and 4 of six, 0 0 0 1 1 1 0 becomes 0 0 0 1 2 3 3, and node 3 owns the
    // ids from 1 up to 2.
    for (std::size_t i = 1; i < FStarts.size(); ++i) FStarts[i] += FStarts[i - 1];
    FIds.resize(FStarts.empty() ? 0 : FStarts.back());
    // The next free place of each node. This is a copy because placing the ids advances it, while
    // FStarts must keep the starts for NodeBegin and NodeEnd.
    std::vector<uint32_t> fill(FStarts.begin(), FStarts.end() - (FStarts.empty() ? 0 : 1));
    ForEachNodeOf(AItems, [&](std::size_t ANode, const TItem& AItem) { FIds[fill[ANode]++] = AItem.Id; });
  }

  // Counts the unused node 0 as well, so the valid nodes run from 1 to NodeCount() - 1. It is 0
  // for an index without intervals.
  std::size_t NodeCount() const noexcept { return 2 * FLeaves; }
  // The ids kept at a node, as [begin, end).
  const int32_t* NodeBegin(std::size_t ANode) const noexcept { return FIds.data() + FStarts[ANode]; }
  const int32_t* NodeEnd(std::size_t ANode) const noexcept { return FIds.data() + FStarts[ANode + 1]; }

  // Each node on the way from the point's leaf to the root; none for a point outside every interval's span.
  template <class TVisit>
  void ForEachNodeAt(int64_t APoint, TVisit&& AVisit) const {
    // The test for no leaves must come first, as FCuts is empty then and has no front. The last
    // cut is one past the largest end, so a point equal to it is already outside.
    if (FLeaves == 0 || APoint < FCuts.front() || APoint >= FCuts.back()) return;
    const std::size_t leaf =
        static_cast<std::size_t>(std::upper_bound(FCuts.begin(), FCuts.end(), APoint) - FCuts.begin()) - 1;
    // Halving a node number gives its parent, and the walk ends after the root, node 1. In the
    // example with three leaves, point 5 lies in leaf 1 and visits the nodes 4, 2 and 1.
    for (std::size_t node = leaf + FLeaves; node >= 1; node >>= 1) AVisit(node);
  }
  // The nodes that make up one interval do not overlap, so an interval holding the point is
  // reported exactly once. The order follows the nodes, not the ids.
  template <class TVisit>
  void ForEachIdAt(int64_t APoint, TVisit&& AVisit) const {
    ForEachNodeAt(APoint, [&](std::size_t ANode) {
      for (const int32_t* id = NodeBegin(ANode); id != NodeEnd(ANode); ++id) AVisit(*id);
    });
  }

 private:
  template <class TVisit>
  void ForEachNodeOf(const std::vector<TItem>& AItems, TVisit&& AVisit) const {
    for (const TItem& item : AItems) {
      // Both ends climb from the leaves as a half-open span of nodes. A left end that is a right
      // child, or a right end just past a left child, is taken at this level because its parent
      // would cover too much. With three leaves, [2,5] starts as nodes 3 to 5 and is kept at 3 and
      // 4, while [4,9] starts as 4 to 6 and is kept at their parent 2. Point 5 then finds the
      // first at node 4 and the second at node 2.
      std::size_t l = LeafOf(item.Lo) + FLeaves, r = LeafOf(int64_t(item.Hi) + 1) + FLeaves;
      for (; l < r; l >>= 1, r >>= 1) {
        if (l & 1) AVisit(l++, item);
        if (r & 1) AVisit(--r, item);
      }
    }
  }
  // Exact only for a value that is itself a cut, as both ends of each indexed interval are. Any
  // other point has to be found with upper_bound, as ForEachNodeAt does.
  std::size_t LeafOf(int64_t ACut) const noexcept {
    return static_cast<std::size_t>(std::lower_bound(FCuts.begin(), FCuts.end(), ACut) - FCuts.begin());
  }

  std::vector<int64_t> FCuts;  // the intervals' starts and ends (one past), sorted, each once
  std::size_t FLeaves = 0;     // FCuts.size() - 1: the spans between cuts
  std::vector<uint32_t> FStarts;
  std::vector<int32_t> FIds;
};

}  // namespace

// Rows first: the ranges holding a row are found in one stabbing index; of those, the ranges
// kept at one node of it are told apart by column, through an index of their own where a node
// holds many.
class TConditionalFormatList::TCoverIndex {
 public:
  explicit TCoverIndex(const std::vector<TConditionalFormatRule>& ARules) {
    std::vector<TStabbingIndex::TItem> rows;
    for (std::size_t i = 0; i < ARules.size(); ++i)
      for (const TCellRange& range : ARules[i].Ranges) {
        // Normalized so that the low end comes first, as TStabbingIndex needs for rows and columns
        // alike.
        const TCellRange r = range.Normalize();
        // The id of a row interval is the place of its range in FRanges, whereas the id inside
        // FRanges is the rule. The push into FRanges must therefore follow this line.
        rows.push_back({r.StartRow, r.EndRow, static_cast<int32_t>(FRanges.size())});
        FRanges.push_back({r.StartCol, r.EndCol, static_cast<int32_t>(i)});
      }
    FRows = std::make_unique<TStabbingIndex>(rows);
    FColumnsAt.assign(FRows->NodeCount(), -1);
    for (std::size_t node = 1; node < FRows->NodeCount(); ++node) {
      if (FRows->NodeEnd(node) - FRows->NodeBegin(node) <= ScannedRanges) continue;
      std::vector<TStabbingIndex::TItem> columns;
      for (const int32_t* id = FRows->NodeBegin(node); id != FRows->NodeEnd(node); ++id)
        columns.push_back(FRanges[static_cast<std::size_t>(*id)]);
      // Taken before the index is added, so it is the position the new one gets.
      FColumnsAt[node] = static_cast<int32_t>(FColumns.size());
      FColumns.emplace_back(columns);
    }
  }

  // The rules holding the cell, in list order, each once.
  void RulesAt(int32_t ACol, int32_t ARow, std::vector<int32_t>& ARules) const {
    ARules.clear();
    FRows->ForEachNodeAt(ARow, [&](std::size_t ANode) {
      if (const int32_t columns = FColumnsAt[ANode]; columns >= 0) {
        FColumns[static_cast<std::size_t>(columns)].ForEachIdAt(ACol, [&](int32_t ARule) { ARules.push_back(ARule); });
        // Leaves only the callback for this node. The walk goes on to the parent, which may hold
        // further ranges.
        return;
      }
      for (const int32_t* id = FRows->NodeBegin(ANode); id != FRows->NodeEnd(ANode); ++id) {
        const TStabbingIndex::TItem& range = FRanges[static_cast<std::size_t>(*id)];
        if (ACol >= range.Lo && ACol <= range.Hi) ARules.push_back(range.Id);
      }
    });
    if (ARules.size() > 1) {
      // The nodes are visited from leaf to root, so rules arrive out of list order, and a rule
      // with overlapping ranges arrives more than once: 4, 1, 4 becomes 1, 4. Evaluate depends on
      // this order for overwriting and for StopIfTrue.
      std::sort(ARules.begin(), ARules.end());
      ARules.erase(std::unique(ARules.begin(), ARules.end()), ARules.end());
    }
  }

 private:
  static constexpr std::ptrdiff_t ScannedRanges = 16;  // a node of fewer ranges is looked through
  std::vector<TStabbingIndex::TItem> FRanges;          // each range's columns and its rule
  std::unique_ptr<TStabbingIndex> FRows;                // ids: into FRanges
  std::vector<int32_t> FColumnsAt;                      // per row node: into FColumns, or -1
  std::vector<TStabbingIndex> FColumns;                 // ids: rules
};

// Ignores case and outer blanks. Unknown text gives cfoCellValue, which RuleMatches treats like
// cfoEqual.
TCfOperator ParseCfOperator(std::u16string_view AText) {
  const std::u16string key = AsciiLowerCase(TrimBlanks(AText));
  for (const TCfKeyword& k : CfKeywords)
    if (key == k.Keyword) return k.Operator;
  return cfoCellValue;
}

// The names stand in the order of TCfOperator and are picked by its value, so a new operator needs
// its name at the same place. Each name reads back through ParseCfOperator to its operator;
// "cellValue" does so by the fallback there.
std::u16string CfOperatorName(TCfOperator AOperator) {
  static constexpr std::array<std::u16string_view, 13> Names{
      u"cellValue", u"equal",      u"notEqual",     u"greaterThan",     u"lessThan",   u"greaterEqual", u"lessEqual",
      u"between",   u"notBetween", u"containsText", u"notContainsText", u"beginsWith", u"endsWith"};
  return std::u16string(AOperator < Names.size() ? Names[AOperator] : Names[0]);
}

// ---- TConditionalFormatList ----

TConditionalFormatRule TConditionalFormatList::GetRule(int32_t AIndex) const {
  // An index out of range gives a default rule instead of failing.
  if (AIndex < 0 || AIndex >= Count()) return {};
  return FRules[static_cast<std::size_t>(AIndex)];
}

void TConditionalFormatList::DeleteRule(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= Count()) return;
  FRules.erase(FRules.begin() + AIndex);
  // The rules after the deleted one have moved down by one, so the positions held in the index no
  // longer fit.
  FCoverIndex.Reset();
}

// Returns true only when the stored values really change, so a caller can tell whether the outcome
// of the rule may differ. The ranges stay as they are, and so does the cover index.
bool TConditionalFormatList::SetBoundValues(int32_t AIndex, const TCellValue& AValue1, const TCellValue& AValue2) {
  if (AIndex < 0 || AIndex >= Count()) return false;
  TConditionalFormatRule& rule = FRules[static_cast<std::size_t>(AIndex)];
  if (rule.HasBoundValues && rule.BoundValue1 == AValue1 && rule.BoundValue2 == AValue2) return false;
  rule.HasBoundValues = true;
  rule.BoundValue1 = AValue1;
  rule.BoundValue2 = AValue2;
  return true;
}

void TConditionalFormatList::ClearOverlapping(const TCellRange& ARange) {
  FCoverIndex.Reset();
  // Runs from the back so that erasing a rule does not disturb the positions still to come. A
  // range that touches ARange is removed whole, not cut down: clearing A5 takes all of A1:A10 from
  // a rule. A rule goes once its last range is gone.
  for (std::size_t i = FRules.size(); i-- > 0;) {
    std::vector<TCellRange>& ranges = FRules[i].Ranges;
    std::erase_if(ranges, [&](const TCellRange& r) { return r.Intersects(ARange); });
    if (ranges.empty()) FRules.erase(FRules.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Builds the index on first use, under the lock, so that concurrent readers do not build it twice.
// The shared pointer handed out keeps the index alive for the caller's lookup even if the list
// lets go of it.
std::shared_ptr<const TConditionalFormatList::TCoverIndex> TConditionalFormatList::CoverIndex() const {
  std::lock_guard lock(FCoverIndex.Mutex);
  if (!FCoverIndex.Index) FCoverIndex.Index = std::make_shared<const TCoverIndex>(FRules);
  return FCoverIndex.Index;
}

bool TConditionalFormatList::UsesCoverIndex() const noexcept {
  // The rule count is tested first because it spares the sum over the ranges. The sum catches
  // short lists whose rules have very many ranges, which are just as slow to scan.
  if (Count() >= IndexedRuleCount) return true;
  std::size_t ranges = 0;
  for (const TConditionalFormatRule& rule : FRules) ranges += rule.Ranges.size();
  return ranges >= IndexedRangeCount;
}

void TConditionalFormatList::RulesCovering(int32_t ACol, int32_t ARow, std::vector<int32_t>& AIndexes) const {
  if (UsesCoverIndex()) {
    CoverIndex()->RulesAt(ACol, ARow, AIndexes);
    return;
  }
  // The scan yields ascending positions, each once, the same result as RulesAt, so callers need
  // not know which way was taken.
  AIndexes.clear();
  for (std::size_t i = 0; i < FRules.size(); ++i)
    if (CoversCell(FRules[i], ACol, ARow)) AIndexes.push_back(static_cast<int32_t>(i));
}

bool TConditionalFormatList::AnyRuleCovers(int32_t ACol, int32_t ARow) const {
  if (FRules.empty()) return false;
  thread_local std::vector<int32_t> covering;
  RulesCovering(ACol, ARow, covering);
  return !covering.empty();
}

bool TConditionalFormatList::Evaluate(int32_t ACol, int32_t ARow, std::u16string_view ADisplayText, bool AIsNumber,
                                      double ANumber, TCellFormat& AFmt) const {
  if (FRules.empty()) return false;
  // Kept per thread so that evaluating many cells does not allocate a list each time.
  // RulesCovering clears it before filling it.
  thread_local std::vector<int32_t> covering;
  RulesCovering(ACol, ARow, covering);
  bool matched = false;
  for (const int32_t i : covering) {
    const TConditionalFormatRule& rule = FRules[static_cast<std::size_t>(i)];
    if (!RuleMatches(rule, ADisplayText, AIsNumber, ANumber)) continue;
    ApplyRule(rule, AFmt);
    matched = true;
    // Only a rule that matched can stop the ones after it. If the first rule matches and the
    // second matches with StopIfTrue, both formats are applied and a third rule is not looked at.
    if (rule.StopIfTrue) break;
  }
  return matched;
}

void TConditionalFormatList::Shift(TShiftAxis AAxis, int32_t AAt, int32_t ADelta) {
  if (ADelta == 0) return;
  FCoverIndex.Reset();
  for (std::size_t i = FRules.size(); i-- > 0;) {
    TConditionalFormatRule& rule = FRules[i];
    int32_t dCol = 0, dRow = 0;
    // Adjusts the ranges in place and reports through dCol and dRow the offset for the formulas. A
    // false result drops the rule, and the loop runs from the back to allow that.
    if (!ShiftAnchoredRanges(rule.Ranges, AAxis, AAt, ADelta, dCol, dRow)) {
      FRules.erase(FRules.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // Only the offset that goes with the ranges is applied here. References to cells that were
    // themselves shifted are the work of AdjustFormulas.
    if (dCol != 0 || dRow != 0)
      RewriteRuleFormulas(rule, [&](std::u16string_view AFormula, bool& AChanged) {
        return OffsetSharedFormula(AFormula, dCol, dRow, AChanged);
      });
  }
}

void TConditionalFormatList::Move(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  if (!IsEffectiveMove(AStart, ACount, AFinalStart)) return;
  FCoverIndex.Reset();
  // Each range is mapped to one range, so no rule is lost and the formulas are not touched.
  // AdjustFormulasForMove handles those.
  for (TConditionalFormatRule& rule : FRules)
    for (TCellRange& range : rule.Ranges) range = MoveRangeRule(range, AAxis, AStart, ACount, AFinalStart);
}

void TConditionalFormatList::AdjustFormulas(std::u16string_view ATargetSheet, bool AOnTargetSheet, bool AIsRows,
                                            int32_t AStart, int32_t ADelta) {
  if (ADelta == 0) return;
  const TShiftAxis axis = AIsRows ? saRows : saColumns;
  // Only formula text changes, so the cover index stays valid. Bound values computed earlier also
  // stay until SetBoundValues replaces them.
  for (TConditionalFormatRule& rule : FRules)
    RewriteRuleFormulas(rule, [&](std::u16string_view AFormula, bool& AChanged) {
      return AdjustFormula(AFormula, ATargetSheet, AOnTargetSheet, axis, AStart, ADelta, AChanged);
    });
}

void TConditionalFormatList::AdjustFormulasForMove(std::u16string_view ATargetSheet, bool AOnTargetSheet, bool AIsRows,
                                                   int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  if (ACount < 1 || AFinalStart == AStart) return;
  const TShiftAxis axis = AIsRows ? saRows : saColumns;
  for (TConditionalFormatRule& rule : FRules)
    RewriteRuleFormulas(rule, [&](std::u16string_view AFormula, bool& AChanged) {
      return AdjustFormulaForMove(AFormula, ATargetSheet, AOnTargetSheet, axis, AStart, ACount, AFinalStart, AChanged);
    });
}

void TConditionalFormatList::ShiftRows(int32_t AStartRow, int32_t ADelta) { Shift(saRows, AStartRow, ADelta); }
void TConditionalFormatList::ShiftColumns(int32_t AStartCol, int32_t ADelta) { Shift(saColumns, AStartCol, ADelta); }
void TConditionalFormatList::MoveRows(int32_t AStartRow, int32_t ACount, int32_t AFinalStart) {
  Move(saRows, AStartRow, ACount, AFinalStart);
}
void TConditionalFormatList::MoveColumns(int32_t AStartCol, int32_t ACount, int32_t AFinalStart) {
  Move(saColumns, AStartCol, ACount, AFinalStart);
}

bool TConditionalFormatList::RewriteFormulas(const TFormulaRewriter& ARewrite) {
  bool any = false;
  for (TConditionalFormatRule& rule : FRules)
    RewriteRuleFormulas(rule, [&](std::u16string_view AFormula, bool& AChanged) {
      std::u16string rewritten = ARewrite(AFormula, AChanged);
      // RewriteRuleFormulas returns nothing, so the change flags are gathered here, across all
      // rules, while each formula passes through.
      any = any || AChanged;
      return rewritten;
    });
  return any;
}

}  // namespace Quadrivon
