#include "Quadrivon.Print.Content.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_set>

#include "Quadrivon.ConditionalFormat.hpp"
#include "Quadrivon.Grid.SheetRenderer.hpp"
#include "Quadrivon.StyleSheet.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

bool FormatPrints(const TCellFormat& AFormat) noexcept {
  const TCellBorderInfo& b = AFormat.Border;
  return AFormat.Fill.PatternType != 0 || b.Left.Style != blsNone || b.Top.Style != blsNone ||
         b.Right.Style != blsNone || b.Bottom.Style != blsNone;
}

// The band holding AIndex, or -1.
int32_t BandAt(const TPrintBands& ABands, int32_t AIndex) noexcept {
  auto it =
      std::upper_bound(ABands.begin(), ABands.end(), AIndex,
                       [](int32_t AValue, const std::pair<int32_t, int32_t>& ABand) { return AValue < ABand.first; });
  if (it == ABands.begin()) return -1;
  --it;
  return AIndex <= it->second ? static_cast<int32_t>(it - ABands.begin()) : -1;
}

// The bands that share an index with ALow..AHigh, as first and last band; false when none does.
bool BandSpan(const TPrintBands& ABands, int32_t ALow, int32_t AHigh, int32_t& AFirst, int32_t& ALast) noexcept {
  if (AHigh < ALow) return false;
  const auto first =
      std::lower_bound(ABands.begin(), ABands.end(), ALow,
                       [](const std::pair<int32_t, int32_t>& ABand, int32_t AValue) { return ABand.second < AValue; });
  const auto last =
      std::upper_bound(ABands.begin(), ABands.end(), AHigh,
                       [](int32_t AValue, const std::pair<int32_t, int32_t>& ABand) { return AValue < ABand.first; });
  if (first >= last) return false;
  AFirst = static_cast<int32_t>(first - ABands.begin());
  ALast = static_cast<int32_t>(last - ABands.begin()) - 1;
  return true;
}

// A block of pages: outer bands O1..O2 by inner bands I1..I2 (outer is the page order's outer loop).
struct TBlock {
  int32_t O1, O2, I1, I2;
};

class TPageMarks {
 public:
  TPageMarks(const TPrintBands& ACols, const TPrintBands& ARows, bool AOverThenDown)
      : FCols(ACols), FRows(ARows), FRowsOuter(AOverThenDown) {}

  void MarkRange(const TCellRange& ARange) {
    const TCellRange r = ARange.Normalize();
    int32_t c1, c2, r1, r2;
    if (!BandSpan(FCols, r.StartCol, r.EndCol, c1, c2) || !BandSpan(FRows, r.StartRow, r.EndRow, r1, r2)) return;
    FBlocks.push_back(FRowsOuter ? TBlock{r1, r2, c1, c2} : TBlock{c1, c2, r1, r2});
  }

  // The page of a cell: false when the cell lies on no page or its page is already marked.
  bool FreshPage(int32_t ACol, int32_t ARow, int32_t& AOuter, int32_t& AInner) const {
    const int32_t c = BandAt(FCols, ACol), r = BandAt(FRows, ARow);
    if (c < 0 || r < 0) return false;
    AOuter = FRowsOuter ? r : c;
    AInner = FRowsOuter ? c : r;
    return !FSeen.contains(Key(AOuter, AInner));
  }
  void MarkPage(int32_t AOuter, int32_t AInner) {
    if (FSeen.insert(Key(AOuter, AInner)).second) FSingles[AOuter].push_back(AInner);
  }

  // Sweeps the outer bands that hold a mark, in order, and lists each one's marked inner bands.
  std::vector<TPrintBandPage> Pages(size_t AMax) {
    std::vector<TPrintBandPage> pages;
    std::sort(FBlocks.begin(), FBlocks.end(), [](const TBlock& A, const TBlock& B) { return A.O1 < B.O1; });
    const int32_t outerCount = static_cast<int32_t>(FRowsOuter ? FRows.size() : FCols.size());
    std::vector<TBlock> active;
    std::vector<std::pair<int32_t, int32_t>> spans;
    size_t next = 0;
    auto single = FSingles.begin();
    int32_t o = 0;
    while (o < outerCount && pages.size() < AMax) {
      std::erase_if(active, [o](const TBlock& B) { return B.O2 < o; });
      while (single != FSingles.end() && single->first < o) ++single;
      if (active.empty()) {
        int32_t jump = std::numeric_limits<int32_t>::max();
        if (single != FSingles.end()) jump = single->first;
        if (next < FBlocks.size()) jump = std::min(jump, std::max(o, FBlocks[next].O1));
        if (jump >= outerCount) break;
        o = jump;
      }
      for (; next < FBlocks.size() && FBlocks[next].O1 <= o; ++next)
        if (FBlocks[next].O2 >= o) active.push_back(FBlocks[next]);
      spans.clear();
      for (const TBlock& b : active) spans.emplace_back(b.I1, b.I2);
      if (single != FSingles.end() && single->first == o)
        for (int32_t i : single->second) spans.emplace_back(i, i);
      std::sort(spans.begin(), spans.end());
      int32_t done = -1;  // inner bands up to this one are emitted
      for (const auto& [first, last] : spans) {
        for (int32_t i = std::max(first, done + 1); i <= last && pages.size() < AMax; ++i)
          pages.push_back(FRowsOuter ? TPrintBandPage{i, o} : TPrintBandPage{o, i});
        done = std::max(done, last);
      }
      ++o;
    }
    return pages;
  }

 private:
  static uint64_t Key(int32_t AOuter, int32_t AInner) noexcept {
    return (static_cast<uint64_t>(static_cast<uint32_t>(AOuter)) << 32) | static_cast<uint32_t>(AInner);
  }

  const TPrintBands& FCols;
  const TPrintBands& FRows;
  bool FRowsOuter;
  std::vector<TBlock> FBlocks;
  std::unordered_set<uint64_t> FSeen;
  std::map<int32_t, std::vector<int32_t>> FSingles;
};

// Whether an empty cell under the rule alone takes a fill from it.
bool RuleFillsEmptyCells(const TConditionalFormatRule& ARule) {
  if (!ARule.HasFill || ARule.Fill.PatternType == 0 || !ARule.OtherType.empty()) return false;
  TConditionalFormatRule probe = ARule;
  probe.Ranges = {TCellRange{1, 1, 1, 1}};
  TConditionalFormatList list;
  list.AddRule(std::move(probe));
  TCellFormat format = TCellFormat::Default();
  return list.Evaluate(1, 1, u"", false, 0.0, format) && format.Fill.PatternType != 0;
}

}  // namespace

bool CellPrintsSomething(const TWorksheet& ASheet, const TQuadrivonStyleSheet* AStyles, const TCellAddress& AAddress) {
  if (TCellStore::TEntryPtr e = ASheet.Cells().Find(AAddress.Packed()); e && e->HasSparkline()) return true;
  if (!ASheet.GetDisplayText(AAddress, AStyles).empty()) return true;
  if (FormatPrints(ASheet.ResolveFormat(AAddress, AStyles))) return true;
  // An empty cell of a run of centred-across text: the text may lie on its page alone.
  const TCenterAcrossRun run = FindCenterAcrossRun(ASheet, AStyles, AAddress.Col, AAddress.Row);
  return run.Owner > 0 && run.Owner != AAddress.Col &&
         !ASheet.GetDisplayText(TCellAddress::Create(run.Owner, AAddress.Row), AStyles).empty();
}

std::vector<TPrintBandPage> PrintedBandPages(const TWorksheet& ASheet, const TQuadrivonStyleSheet* AStyles,
                                             const TPrintBands& ACols, const TPrintBands& ARows,
                                             const std::vector<TCellRange>& ADrawings, bool AOverThenDown,
                                             size_t AMaxPages) {
  if (ACols.empty() || ARows.empty() || AMaxPages == 0) return {};
  TPageMarks marks(ACols, ARows, AOverThenDown);
  const TCellRange body{ACols.front().first, ARows.front().first, ACols.back().second, ARows.back().second};
  // A default format with a fill or a border shows on every cell, stored or not.
  if (AStyles && FormatPrints(AStyles->GetCellXf(0))) marks.MarkRange(body);
  for (const TCellRange& r : ADrawings) marks.MarkRange(r);
  for (const auto& table : ASheet.Tables().Items())
    if (table) marks.MarkRange(table->Ref());
  ASheet.Spills().ForEachMeeting(body, [&](const TSpillRange& ASpill) { marks.MarkRange(ASpill.AsRange()); });
  const TConditionalFormatList& rules = ASheet.ConditionalFormats();
  for (int32_t i = 0; ASheet.FormatConditionsCalculated() && i < rules.Count(); ++i) {
    const TConditionalFormatRule rule = rules.GetRule(i);
    if (RuleFillsEmptyCells(rule))
      for (const TCellRange& r : rule.Ranges) marks.MarkRange(r);
  }
  // A merged cell prints across its whole range.
  for (const TMergedRange& m : ASheet.Merges().Items())
    if (m.AsRange().Intersects(body) && CellPrintsSomething(ASheet, AStyles, m.Anchor())) marks.MarkRange(m.AsRange());
  // Cells on pages not yet marked are looked at one by one; the rest cost a lookup.
  ASheet.Cells().ForEachInRange(body, [&](const TCellStore::TEntry& AEntry) {
    const TCellAddress a = AEntry.Address();
    int32_t outer = 0, inner = 0;
    if (marks.FreshPage(a.Col, a.Row, outer, inner) && CellPrintsSomething(ASheet, AStyles, a))
      marks.MarkPage(outer, inner);
  });
  return marks.Pages(AMaxPages);
}

}  // namespace Quadrivon
