/*
 * Turns a pivot table's settings and its cache's records into a list of positioned cells, without
 * touching a sheet. Records that pass the filters have their row and column values replaced by
 * small item ids; each pair of row key and column key that occurs gets a bucket with one set of
 * statistics per value field. Totals and parent rows are merged from these buckets, and the
 * writing steps turn them into headers, body and page filters. The steps of TPivotBuilder feed
 * each other through its members, so they work only in the order Build runs them, and a builder
 * serves a single Build.
 */
#include "Quadrivon.Pivot.Layout.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "Quadrivon.Pivot.Compute.hpp"

namespace Quadrivon {

namespace {

constexpr char16_t kGrandTotal[] = u"Grand Total";

// Raw value -> item id of one field, ids in order of first appearance. Grouping and the item
// key are worked out once per distinct raw value; numbers are found by their bits and texts by
// their text, and both end at the canonical item key, so 0.1 + 0.2 and 0.3 share an item.
class TItemTable {
 public:
  TItemTable(const TPivotTable& APivot, int32_t AField) : FPivot(&APivot), FField(AField) {}

  int32_t Intern(const TCellValue& ARaw) {
    if (ARaw.Kind == cvkNumber) {
      // Looking up by bits lets a NaN be found again; compared with ==, it would never equal
      // itself and would be added anew for each record.
      const uint64_t bits = std::bit_cast<uint64_t>(ARaw.Number);
      if (auto it = FByNumber.find(bits); it != FByNumber.end()) return it->second;
      const int32_t id = InternGrouped(ARaw);
      FByNumber.emplace(bits, id);
      return id;
    }
    if (ARaw.Kind == cvkText) {
      if (auto it = FByText.find(ARaw.Text.View()); it != FByText.end()) return it->second;
      const int32_t id = InternGrouped(ARaw);
      // The map's key is a view, so it must point at text the table owns. A deque leaves existing
      // elements in place when it grows at the end; a vector would move its strings and leave the
      // views of short ones dangling.
      FByText.emplace(FTextStore.emplace_back(ARaw.Text.View()), id);
      return id;
    }
    // Other kinds of value have no shortcut map and are grouped on each call.
    return InternGrouped(ARaw);
  }
  const std::u16string& Caption(int32_t AId) const { return FCaptions[static_cast<std::size_t>(AId)]; }

 private:
  int32_t InternGrouped(const TCellValue& ARaw) {
    const TCellValue grouped = PivotGroupedValue(*FPivot, FField, ARaw);
    // A new id is the current number of captions, so ids run 0, 1, 2 and index FCaptions directly.
    // The caption comes from the first value that produced the key.
    auto [it, added] = FByKey.try_emplace(PivotItemKey(grouped), static_cast<int32_t>(FCaptions.size()));
    if (added) FCaptions.push_back(PivotItemCaption(grouped));
    return it->second;
  }

  const TPivotTable* FPivot;
  int32_t FField;
  std::unordered_map<uint64_t, int32_t> FByNumber;
  std::unordered_map<std::u16string_view, int32_t> FByText;  // views into FTextStore
  std::deque<std::u16string> FTextStore;
  std::unordered_map<std::u16string, int32_t> FByKey;
  std::vector<std::u16string> FCaptions;
};

// Row or column keys: tuples of item ids, one per field of the role, in order of first appearance.
struct TKeySet {
  // Each char32_t is an item id and not a character: with two row fields, {2, 0} means item 2 of
  // the first and item 0 of the second. Keys and Index are inverses and must grow together.
  std::vector<std::u32string> Keys;
  std::unordered_map<std::u32string, int32_t> Index;

  int32_t FindOrAdd(const std::u32string& AKey) {
    auto [it, added] = Index.try_emplace(AKey, static_cast<int32_t>(Keys.size()));
    if (added) Keys.push_back(AKey);
    return it->second;
  }
  int32_t Count() const { return static_cast<int32_t>(Keys.size()); }
};

// A parent row of the compact and outline forms: one item at one level below its parent.
struct TTreeNode {
  int32_t Level = 0;
  int32_t Item = 0;
  std::vector<int32_t> Children;  // nodes one level down, or row keys below the last parent level
};

// Parent decides whether Index refers to FNodes or to the row keys. Indent is also the level
// within which Ranks compares rows.
struct TEmitRow {
  std::u16string Text;
  int32_t Indent = 0;
  bool Parent = false;  // shows the statistics of a tree node rather than of one row key
  int32_t Index = -1;   // node or row key; -1 for the single row of a pivot without records
};

bool IsTotalOrder(double A, double B) {  // A < B with NaN below everything, for a strict weak order
  // Two NaNs compare as equal. With plain <, a NaN would seem equal to every number, which breaks
  // the ordering std::stable_sort requires.
  if (std::isnan(A)) return !std::isnan(B);
  return !std::isnan(B) && A < B;
}

// Compares code units with ASCII letters folded. A prefix comes first, so "East" is before
// "Eastern", and digits compare as text, so "10" is before "9".
int CompareFolded(const std::u16string& A, const std::u16string& B) {
  const std::size_t n = std::min(A.size(), B.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t a = AsciiLower(A[i]), b = AsciiLower(B[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

class TPivotBuilder {
 public:
  TPivotBuilder(const TPivotTable& APivot, const TPivotCache& ACache)
      : FPivot(APivot),
        FCache(ACache),
        FFilters(APivot.FieldsFor(pfrFilter)),
        FRows(APivot.FieldsFor(pfrRow)),
        FCols(APivot.FieldsFor(pfrColumn)),
        FValues(APivot.FieldsFor(pfrValue)),
        nR(static_cast<int32_t>(FRows.size())),
        nC(static_cast<int32_t>(FCols.size())),
        nV(static_cast<int32_t>(FValues.size())),
        FDest(APivot.Dest()) {
    for (const TPivotFieldRef& f : FRows) FRowItems.emplace_back(APivot, f.CacheFieldIndex);
    for (const TPivotFieldRef& f : FCols) FColItems.emplace_back(APivot, f.CacheFieldIndex);
  }

  TPivotOutput Build() {
    FOut.Body = TCellRange{FDest.Col, FDest.Row, FDest.Col, FDest.Row};
    if (nV == 0) return std::move(FOut);
    // Geometry needs the column keys for K, the totals need K, sorting may need the row totals,
    // and the output rows follow the sorted order.
    Accumulate();
    // When no record passed, a single empty column key makes K equal 1, so the headers and the
    // value columns still have a place.
    if (FRowKeys.Count() == 0) FColKeys = TKeySet{{std::u32string()}, {{std::u32string(), 0}}};
    Geometry();
    ComputeTotals();
    SortRowKeys();
    BuildEmitRows();
    WriteHeaders();
    WriteBody();
    WriteFilters();
    return std::move(FOut);
  }

 private:
  // ---- accumulation ----
  const TCellValue& FieldValue(const TPivotRecord& ARecord, int32_t AIndex) const {
    // A reference is returned, so the empty value has to outlive the call.
    static const TCellValue empty;
    // Indexes from the cache's field count upward mean calculated fields: with 4 cache fields,
    // index 5 is FCalcValues[1]. That reference holds only until the next record is accumulated.
    const int32_t calc = AIndex - FCache.FieldCount();
    if (AIndex >= FCache.FieldCount() && calc < static_cast<int32_t>(FCalcValues.size()))
      return FCalcValues[static_cast<std::size_t>(calc)];
    return AIndex >= 0 && static_cast<std::size_t>(AIndex) < ARecord.size() ? ARecord[static_cast<std::size_t>(AIndex)]
                                                                            : empty;
  }

  int32_t KeyOf(const TPivotRecord& ARecord, const std::vector<TPivotFieldRef>& AFields,
                std::vector<TItemTable>& AItems, TKeySet& AKeys, std::u32string& AScratch) {
    // AFields and AItems run in parallel, one item table per field. A role without fields yields
    // the empty tuple, so all records share key 0.
    AScratch.clear();
    for (std::size_t l = 0; l < AFields.size(); ++l)
      AScratch.push_back(static_cast<char32_t>(AItems[l].Intern(FieldValue(ARecord, AFields[l].CacheFieldIndex))));
    return AKeys.FindOrAdd(AScratch);
  }

  void Accumulate() {
    const auto& calcFields = FPivot.CalcFields();
    std::u32string scratch;
    for (const TPivotRecord& rec : FCache.Rows()) {
      // Calculated values have no side effects, so records are filtered before computing them.
      if (!FCache.RowPassesSlicers(rec) || !PivotRowPassesFilters(FPivot, rec)) continue;
      // Must be refilled before KeyOf and the loop over value fields, since both read calculated
      // values through FieldValue.
      FCalcValues.clear();
      for (const TPivotCalcField& c : calcFields)
        FCalcValues.push_back(EvaluatePivotCalcField(c.Formula, FCache.FieldNames(), rec));
      const int32_t row = KeyOf(rec, FRows, FRowItems, FRowKeys, scratch);
      const int32_t col = KeyOf(rec, FCols, FColItems, FColKeys, scratch);
      // Valid only until the next BucketOf call, which may grow FStats and move its contents.
      TPivotStats* stats = &FStats[static_cast<std::size_t>(BucketOf(row, col)) * static_cast<std::size_t>(nV)];
      for (int32_t v = 0; v < nV; ++v) {
        // Every record counts here, even one whose value is not a number and so never reaches
        // AddNumber.
        ++stats[v].CountAll;
        double x = 0.0;
        if (PivotValueAsNumber(FieldValue(rec, FValues[static_cast<std::size_t>(v)].CacheFieldIndex), x))
          stats[v].AddNumber(x);
      }
    }
  }

  int32_t BucketOf(int32_t ARow, int32_t ACol) {
    // Packs both keys into one integer, the row in the upper half: row 2 and column 5 give
    // 0x0000000200000005. Only pairs that occur get a bucket, and FStats grows by nV along with
    // FBucketCells.
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(ARow)) << 32) | static_cast<uint32_t>(ACol);
    auto [it, added] = FBucketIndex.try_emplace(key, static_cast<int32_t>(FBucketCells.size()));
    if (added) {
      FBucketCells.emplace_back(ARow, ACol);
      FStats.resize(FStats.size() + static_cast<std::size_t>(nV));
    }
    return it->second;
  }

  // ---- geometry and totals ----
  void Geometry() {
    // The tabular form has one label column per row field and at least one; the other forms put
    // all levels in a single column.
    H = FPivot.LayoutForm() == plfTabular ? std::max(1, nR) : 1;
    // One row per column field plus one, and another for the captions of several value fields. Two
    // column fields with three value fields take 3 + 1 = 4 rows; no column field and one value
    // field take 1.
    FOut.HeaderRows = (nC == 0 ? 1 : nC + 1) + (nV > 1 ? 1 : 0);
    K = FColKeys.Count();
    // Without column fields the only column is already the total.
    ColGrand = FPivot.ColGrandTotals() && nC > 0;
    Last = FDest.Row + FOut.HeaderRows - 1;
    for (const TPivotFieldRef& f : FValues) {
      FOut.ValueCaptions.push_back(PivotValueCaption(f, FCache));
      const std::u16string fmt(TrimBlanks(f.NumberFormat));
      // General is stored as an empty format, which PutNumber takes as no format at all.
      FOut.ValueFormats.push_back(SameTextAscii(fmt, u"General") ? std::u16string() : fmt);
    }
  }

  // With nV = 2, At(3, 1) is 7. At(n, 0) also serves as the size of a table with n entries.
  std::size_t At(int32_t AIndex, int32_t AValue) const {
    return static_cast<std::size_t>(AIndex) * static_cast<std::size_t>(nV) + static_cast<std::size_t>(AValue);
  }

  void ComputeTotals() {
    FRowTotals.assign(At(FRowKeys.Count(), 0), TPivotStats{});
    FColTotals.assign(At(K, 0), TPivotStats{});
    FGrand.assign(static_cast<std::size_t>(nV), TPivotStats{});
    FRowBuckets.assign(static_cast<std::size_t>(FRowKeys.Count()), {});
    // Statistics are merged and aggregated only afterwards, because finished results cannot be
    // combined: an average of 10 over two records and one of 40 over a single record make 20, not
    // 25.
    for (std::size_t b = 0; b < FBucketCells.size(); ++b) {
      const auto [row, col] = FBucketCells[b];
      FRowBuckets[static_cast<std::size_t>(row)].emplace_back(col, static_cast<int32_t>(b));
      for (int32_t v = 0; v < nV; ++v) {
        const TPivotStats& s = FStats[At(static_cast<int32_t>(b), v)];
        FRowTotals[At(row, v)].Merge(s);
        FColTotals[At(col, v)].Merge(s);
        FGrand[static_cast<std::size_t>(v)].Merge(s);
      }
    }
  }

  // Stable, so rows that compare equal keep the order in which they were first met.
  void SortRowKeys() {
    FOrder.resize(static_cast<std::size_t>(FRowKeys.Count()));
    std::iota(FOrder.begin(), FOrder.end(), 0);
    const int32_t ord = FPivot.SortValueOrdinal(), field = FPivot.SortFieldIndex();
    if (FOrder.size() < 2 || (ord < 0 && field < 0)) return;
    std::function<int(int32_t, int32_t)> cmp;
    // A valid value ordinal takes precedence over a field. Rows are compared by their aggregated
    // totals, before any show-as conversion.
    if (ord >= 0 && ord < nV) {
      std::vector<double> totals(FOrder.size());
      for (std::size_t i = 0; i < totals.size(); ++i)
        totals[i] = FRowTotals[At(static_cast<int32_t>(i), ord)].Aggregate(FValues[static_cast<std::size_t>(ord)].Agg);
      cmp = [totals = std::move(totals)](int32_t A, int32_t B) {
        return IsTotalOrder(totals[A], totals[B]) ? -1 : (IsTotalOrder(totals[B], totals[A]) ? 1 : 0);
      };
    } else if (field >= 0 && nR > 0) {
      // Stays at the outermost level when the sort field is not among the row fields.
      std::size_t level = 0;
      for (std::size_t l = 0; l < FRows.size(); ++l)
        if (FRows[l].CacheFieldIndex == field) {
          level = l;
          break;
        }
      cmp = [this, level](int32_t A, int32_t B) { return CompareFolded(RowCaption(A, level), RowCaption(B, level)); };
    } else {
      return;
    }
    const bool ascending = FPivot.SortAscending();
    // Descending swaps the arguments instead of reversing the result, so ties keep their first-met
    // order in both directions.
    std::stable_sort(FOrder.begin(), FOrder.end(),
                     [&](int32_t A, int32_t B) { return ascending ? cmp(A, B) < 0 : cmp(B, A) < 0; });
  }

  const std::u16string& RowCaption(int32_t ARowKey, std::size_t ALevel) const {
    const std::u32string& key = FRowKeys.Keys[static_cast<std::size_t>(ARowKey)];
    return FRowItems[ALevel].Caption(static_cast<int32_t>(key[ALevel]));
  }

  const std::u16string& ColCaption(int32_t AColKey, std::size_t ALevel) const {
    const std::u32string& key = FColKeys.Keys[static_cast<std::size_t>(AColKey)];
    return FColItems[ALevel].Caption(static_cast<int32_t>(key[ALevel]));
  }

  // ---- output rows ----
  void BuildEmitRows() {
    const bool tabular = FPivot.LayoutForm() == plfTabular;
    if (nR == 0) {
      // The single row stands for all records. With none there is no row key to read, and Index -1
      // makes RowStats return empty statistics.
      FEmit.push_back({u"", 0, false, FRowKeys.Count() > 0 ? 0 : -1});
    } else if (!tabular && nR >= 2) {
      BuildTree();
      for (int32_t child : FRootChildren) EmitNode(child);
    } else {
      // Tabular rows carry no text here because WriteLabels looks up one caption per field from
      // the row key.
      for (int32_t key : FOrder) FEmit.push_back({tabular ? u"" : RowCaption(key, 0), 0, false, key});
    }
  }

  void BuildTree() {
    std::unordered_map<uint64_t, int32_t> index;  // (parent + 1, item) -> node
    // Walking the sorted keys puts each parent where its first row key falls, and its children in
    // sorted order beneath it.
    for (int32_t key : FOrder) {
      const std::u32string& ids = FRowKeys.Keys[static_cast<std::size_t>(key)];
      int32_t parent = -1;
      for (int32_t level = 0; level < nR - 1; ++level) {
        // The parent is part of the key, so the same item under two parents gives two nodes.
        // Adding 1 maps the root's -1 to 0: item 3 at the top is (0, 3), and below node 0 it is
        // (1, 3).
        const uint64_t k =
            (static_cast<uint64_t>(static_cast<uint32_t>(parent + 1)) << 32) | ids[static_cast<std::size_t>(level)];
        auto [it, added] = index.try_emplace(k, static_cast<int32_t>(FNodes.size()));
        if (added) {
          // The node is added before the parent's child list is looked up, because push_back may
          // move FNodes and invalidate a reference taken earlier.
          FNodes.push_back({level, static_cast<int32_t>(ids[static_cast<std::size_t>(level)]), {}});
          (parent < 0 ? FRootChildren : FNodes[static_cast<std::size_t>(parent)].Children).push_back(it->second);
        }
        parent = it->second;
      }
      // The tree is built only for two or more row fields, so the loop ran at least once and
      // parent is a real node.
      FNodes[static_cast<std::size_t>(parent)].Children.push_back(key);
    }
    // Sized only now, when the number of nodes is final. Unlike the buckets, this table has a slot
    // for every node and column key.
    FNodeStats.assign(FNodes.size() * static_cast<std::size_t>(K) * static_cast<std::size_t>(nV), TPivotStats{});
    for (int32_t root : FRootChildren) MergeNode(root);
  }

  std::size_t NodeAt(int32_t ANode, int32_t ACol, int32_t AValue) const {
    return (static_cast<std::size_t>(ANode) * static_cast<std::size_t>(K) + static_cast<std::size_t>(ACol)) *
               static_cast<std::size_t>(nV) +
           static_cast<std::size_t>(AValue);
  }

  void MergeNode(int32_t ANode) {
    const TTreeNode& node = FNodes[static_cast<std::size_t>(ANode)];
    // At this level the children are row keys, read from their buckets; above it they are nodes.
    // Mixing the two would index the wrong table.
    const bool lastParent = node.Level == nR - 2;
    for (int32_t child : node.Children) {
      if (lastParent) {
        for (const auto& [col, bucket] : FRowBuckets[static_cast<std::size_t>(child)])
          for (int32_t v = 0; v < nV; ++v) FNodeStats[NodeAt(ANode, col, v)].Merge(FStats[At(bucket, v)]);
        continue;
      }
      // A child's statistics must be complete before they are merged upward.
      MergeNode(child);
      for (int32_t j = 0; j < K; ++j)
        for (int32_t v = 0; v < nV; ++v) FNodeStats[NodeAt(ANode, j, v)].Merge(FNodeStats[NodeAt(child, j, v)]);
    }
  }

  void EmitNode(int32_t ANode) {
    const TTreeNode& node = FNodes[static_cast<std::size_t>(ANode)];
    // A parent row precedes its children. With three row fields, parents have indents 0 and 1 and
    // the row keys below them indent 2.
    FEmit.push_back({FRowItems[static_cast<std::size_t>(node.Level)].Caption(node.Item), node.Level, true, ANode});
    if (node.Level < nR - 2) {
      for (int32_t child : node.Children) EmitNode(child);
      return;
    }
    for (int32_t key : node.Children)
      FEmit.push_back({RowCaption(key, static_cast<std::size_t>(nR - 1)), nR - 1, false, key});
  }

  // Statistics of every (column key, value field) of one output row, and their merge per value field.
  void RowStats(const TEmitRow& ARow, std::vector<TPivotStats>& ACells, std::vector<TPivotStats>& ATotal) const {
    // The caller reuses both vectors from row to row, so they are reset here. A column key without
    // a bucket keeps empty statistics.
    ACells.assign(At(K, 0), TPivotStats{});
    ATotal.assign(static_cast<std::size_t>(nV), TPivotStats{});
    if (ARow.Index < 0) return;
    if (ARow.Parent) {
      for (int32_t j = 0; j < K; ++j)
        for (int32_t v = 0; v < nV; ++v) ACells[At(j, v)] = FNodeStats[NodeAt(ARow.Index, j, v)];
    } else {
      for (const auto& [col, bucket] : FRowBuckets[static_cast<std::size_t>(ARow.Index)])
        for (int32_t v = 0; v < nV; ++v) ACells[At(col, v)] = FStats[At(bucket, v)];
    }
    for (int32_t j = 0; j < K; ++j)
      for (int32_t v = 0; v < nV; ++v) ATotal[static_cast<std::size_t>(v)].Merge(ACells[At(j, v)]);
  }

  // ---- cells ----
  void Put(int32_t ACol, int32_t ARow, TCellValue AValue, int32_t AIndent = 0, int32_t AFormat = -1) {
    FOut.Cells.push_back({TCellAddress::Create(ACol, ARow), std::move(AValue), AIndent, AFormat});
  }
  void PutText(int32_t ACol, int32_t ARow, std::u16string_view AText, int32_t AIndent = 0) {
    // Empty text produces no cell, so a blank label leaves its place on the sheet empty.
    if (!AText.empty()) Put(ACol, ARow, TCellValue::FromText(AText), AIndent);
  }
  void PutNumber(int32_t ACol, int32_t ARow, int32_t AValue, double ANumber) {
    Put(ACol, ARow, TCellValue::FromNumber(ANumber), 0,
        FOut.ValueFormats[static_cast<std::size_t>(AValue)].empty() ? -1 : AValue);
  }

  std::u16string FieldName(int32_t AIndex, std::u16string_view AFallback) const {
    if (AIndex >= 0 && AIndex < FCache.FieldCount()) return FCache.FieldNames()[static_cast<std::size_t>(AIndex)];
    return std::u16string(AFallback);
  }

  void WriteHeaders() {
    const int32_t dc = FDest.Col, dr = FDest.Row;
    if (nC > 0) {
      // With several value fields the corner stays empty and their captions go into the last
      // header row, one above each value column.
      if (nV == 1) PutText(dc, dr, FOut.ValueCaptions[0]);
      PutText(dc + H, dr, u"Column Labels");
    }
    const bool tabular = FPivot.LayoutForm() == plfTabular && nR > 0;
    PutText(dc, Last, tabular ? FieldName(FRows[0].CacheFieldIndex, u"Row Labels") : u"Row Labels");
    if (tabular)
      for (int32_t i = 1; i < nR; ++i)
        PutText(dc + i, Last, FieldName(FRows[static_cast<std::size_t>(i)].CacheFieldIndex, u""));
    for (int32_t j = 0; j < K; ++j) {
      // The loop uses the key's own length and not nC, because the key that stands for no records
      // is empty even when there are column fields. Each key's captions start at its first value
      // column: with H = 1 and nV = 2, key 1 starts 3 columns right of the destination.
      for (int32_t l = 0; l < static_cast<int32_t>(FColKeys.Keys[static_cast<std::size_t>(j)].size()); ++l)
        PutText(dc + H + j * nV, dr + 1 + l, ColCaption(j, static_cast<std::size_t>(l)));
      if (nC == 0 || nV > 1)
        for (int32_t v = 0; v < nV; ++v)
          PutText(dc + H + j * nV + v, Last, FOut.ValueCaptions[static_cast<std::size_t>(v)]);
    }
    if (ColGrand) PutText(dc + H + K * nV, Last, kGrandTotal);
  }

  void WriteLabels(const TEmitRow& ARow, int32_t ASheetRow) {
    // Compact and outline rows have one indented label. Tabular rows write the caption of every
    // row field on each line, and there Index is always a real row key.
    if (FPivot.LayoutForm() != plfTabular || nR == 0) {
      PutText(FDest.Col, ASheetRow, ARow.Text, ARow.Indent);
      return;
    }
    for (std::size_t l = 0; l < FRows.size(); ++l)
      PutText(FDest.Col + static_cast<int32_t>(l), ASheetRow, RowCaption(ARow.Index, l));
  }

  void WriteBody() {
    const int32_t first = FDest.Row + FOut.HeaderRows, valueCol = FDest.Col + H;
    const std::size_t width = At(K, 0);
    // All values are computed before any cell is written, because a rank depends on the other
    // rows. Both tables are indexed by output row first.
    std::vector<double> values(FEmit.size() * width), totals(FEmit.size() * static_cast<std::size_t>(nV));
    std::vector<TPivotStats> cells, total;
    for (std::size_t e = 0; e < FEmit.size(); ++e) {
      RowStats(FEmit[e], cells, total);
      for (int32_t j = 0; j < K; ++j)
        for (int32_t v = 0; v < nV; ++v) values[e * width + At(j, v)] = cells[At(j, v)].Aggregate(Agg(v));
      for (int32_t v = 0; v < nV; ++v)
        totals[At(static_cast<int32_t>(e), v)] = total[static_cast<std::size_t>(v)].Aggregate(Agg(v));
    }
    const std::vector<int32_t> ranks = Ranks(values, width);
    for (std::size_t e = 0; e < FEmit.size(); ++e) {
      const int32_t row = first + static_cast<int32_t>(e);
      WriteLabels(FEmit[e], row);
      for (int32_t j = 0; j < K; ++j)
        for (int32_t v = 0; v < nV; ++v) {
          const std::size_t c = e * width + At(j, v);
          // The conversion takes the value with its grand, row and column totals. The rank is 0
          // when no value field is shown as one.
          PutNumber(valueCol + j * nV + v, row, v,
                    PivotShowAsValue(values[c], GrandOf(v), totals[At(static_cast<int32_t>(e), v)], ColTotalOf(j, v),
                                     ShowAs(v), ranks.empty() ? 0 : ranks[c]));
        }
      if (ColGrand)
        for (int32_t v = 0; v < nV; ++v) {
          const double sum = totals[At(static_cast<int32_t>(e), v)];
          // In the grand total column, the row's own total serves as value and row total, and the
          // grand total takes the place of the column total.
          PutNumber(valueCol + K * nV + v, row, v, PivotShowAsValue(sum, GrandOf(v), sum, GrandOf(v), ShowAs(v), 0));
        }
    }
    int32_t rows = FOut.HeaderRows + static_cast<int32_t>(FEmit.size());
    if (FPivot.RowGrandTotals()) {
      WriteGrandRow(first + static_cast<int32_t>(FEmit.size()));
      ++rows;
    }
    // One label column, 3 column keys, 2 value fields and a grand total column make 1 + 6 + 2 = 9
    // columns. The body covers headers and totals but not the page filters above it.
    const int32_t cols = H + K * nV + (ColGrand ? nV : 0);
    FOut.Body = TCellRange{FDest.Col, FDest.Row, FDest.Col + cols - 1, FDest.Row + rows - 1};
  }

  void WriteGrandRow(int32_t ARow) {
    const int32_t valueCol = FDest.Col + H;
    PutText(FDest.Col, ARow, kGrandTotal);
    // Uses the totals merged from the buckets. Adding up the output rows instead would count a
    // record again for each parent row above it.
    for (int32_t j = 0; j < K; ++j)
      for (int32_t v = 0; v < nV; ++v)
        PutNumber(valueCol + j * nV + v, ARow, v,
                  PivotShowAsValue(ColTotalOf(j, v), GrandOf(v), GrandOf(v), ColTotalOf(j, v), ShowAs(v), 0));
    if (ColGrand)
      for (int32_t v = 0; v < nV; ++v)
        PutNumber(valueCol + K * nV + v, ARow, v,
                  PivotShowAsValue(GrandOf(v), GrandOf(v), GrandOf(v), GrandOf(v), ShowAs(v), 0));
  }

  // Rank of a body value among the output rows of the same level, largest first, ties sharing
  // the best rank; only for value fields shown as a rank.
  std::vector<int32_t> Ranks(const std::vector<double>& AValues, std::size_t AWidth) const {
    bool any = false;
    for (int32_t v = 0; v < nV; ++v) any = any || ShowAs(v) == psaRank;
    // An empty result tells WriteBody that no ranks are needed.
    if (!any) return {};
    std::vector<int32_t> ranks(AValues.size(), 0);
    std::vector<std::size_t> rows;
    for (std::size_t c = 0; c < AWidth; ++c) {
      // Columns of the table cycle through the value fields: with nV = 2, column 5 belongs to
      // value field 1.
      if (ShowAs(static_cast<int32_t>(c % static_cast<std::size_t>(nV))) != psaRank) continue;
      // Parents are ranked among parents of their level and never against the rows beneath them.
      for (int32_t level = 0; level < std::max(1, nR); ++level) {
        rows.clear();
        for (std::size_t e = 0; e < FEmit.size(); ++e)
          if (FEmit[e].Indent == level) rows.push_back(e);
        std::stable_sort(rows.begin(), rows.end(), [&](std::size_t A, std::size_t B) {
          return IsTotalOrder(AValues[B * AWidth + c], AValues[A * AWidth + c]);
        });
        for (std::size_t k = 0; k < rows.size(); ++k) {
          const double x = AValues[rows[k] * AWidth + c];
          // The rows are in descending order, so a value not below its predecessor equals it. The
          // values 50, 40, 40 and 30 get ranks 1, 2, 2 and 4.
          const bool tie = k > 0 && !IsTotalOrder(x, AValues[rows[k - 1] * AWidth + c]);
          ranks[rows[k] * AWidth + c] = tie ? ranks[rows[k - 1] * AWidth + c] : static_cast<int32_t>(k) + 1;
        }
      }
    }
    return ranks;
  }

  void WriteFilters() {
    const int32_t count = static_cast<int32_t>(FFilters.size());
    // The block ends one blank row above the destination: with the destination in row 6 and two
    // filters, it takes rows 3 and 4. If it would start above row 1, no filter is written and
    // FilterArea is not set.
    const int32_t top = FDest.Row - count - 1;
    if (count == 0 || top < 1) return;
    for (int32_t f = 0; f < count; ++f) {
      const int32_t field = FFilters[static_cast<std::size_t>(f)].CacheFieldIndex;
      PutText(FDest.Col, top + f, FieldName(field, u"Filter"));
      const auto it = FPivot.FilterSelections().find(field);
      const std::size_t n = it == FPivot.FilterSelections().end() ? 0 : it->second.size();
      // No selection shows as (All), one shows the item itself, and three show as (3 items).
      PutText(FDest.Col + 1, top + f,
              n == 0   ? u"(All)"
              : n == 1 ? it->second[0]
                       : u"(" + IntToText(static_cast<int64_t>(n)) + u" items)");
    }
    FOut.FilterArea = TCellRange{FDest.Col, top, FDest.Col + 1, top + count - 1};
  }

  TPivotAgg Agg(int32_t AValue) const { return FValues[static_cast<std::size_t>(AValue)].Agg; }
  TPivotShowAs ShowAs(int32_t AValue) const { return FValues[static_cast<std::size_t>(AValue)].ShowAs; }
  double GrandOf(int32_t AValue) const { return FGrand[static_cast<std::size_t>(AValue)].Aggregate(Agg(AValue)); }
  double ColTotalOf(int32_t ACol, int32_t AValue) const { return FColTotals[At(ACol, AValue)].Aggregate(Agg(AValue)); }

  const TPivotTable& FPivot;
  const TPivotCache& FCache;
  // Must stay declared before nR, nC and nV, which are initialised from the sizes of these lists;
  // members are initialised in declaration order.
  std::vector<TPivotFieldRef> FFilters, FRows, FCols, FValues;
  int32_t nR, nC, nV;
  TCellAddress FDest;
  // H is the number of label columns, K the number of column keys, and Last the sheet row of the
  // last header line. Geometry sets all three.
  int32_t H = 1, K = 1, Last = 0;
  bool ColGrand = false;
  std::vector<TItemTable> FRowItems, FColItems;
  std::vector<TCellValue> FCalcValues;  // of the record being accumulated
  TKeySet FRowKeys, FColKeys;
  std::unordered_map<uint64_t, int32_t> FBucketIndex;
  std::vector<std::pair<int32_t, int32_t>> FBucketCells;              // (row key, column key), in order of creation
  std::vector<TPivotStats> FStats;                                    // bucket * nV + value field
  std::vector<std::vector<std::pair<int32_t, int32_t>>> FRowBuckets;  // per row key: (column key, bucket)
  std::vector<TPivotStats> FRowTotals, FColTotals, FGrand;
  std::vector<int32_t> FOrder;  // row keys in output order
  std::vector<TTreeNode> FNodes;
  std::vector<int32_t> FRootChildren;
  std::vector<TPivotStats> FNodeStats;  // node * K * nV + column key * nV + value field
  std::vector<TEmitRow> FEmit;
  TPivotOutput FOut;
};

}  // namespace

// The builder holds references to both arguments and lives only for this call.
TPivotOutput BuildPivotOutput(const TPivotTable& APivot, const TPivotCache& ACache) {
  return TPivotBuilder(APivot, ACache).Build();
}

}  // namespace Quadrivon
