/*
 * Turns a slicer's anchor into a rectangle, lists the texts of its pivot field, draws the panel
 * and maps a point back to an item row. Drawing and hit-testing share the header's layout
 * constants, so the row arithmetic has to stay the same in both. Item lists are kept in one map
 * behind a mutex: a request builds a key from the workbook's present state and, on a miss,
 * rebuilds the pivot cache and lists its records again.
 */
#include "Quadrivon.Grid.SlicerPaint.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_set>

#include "Quadrivon.Grid.Viewport.hpp"
#include "Quadrivon.Pivot.Engine.hpp"
#include "Quadrivon.Pivot.hpp"
#include "Quadrivon.Slicer.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

constexpr uint32_t PanelColor = 0xF8F8F8;
constexpr uint32_t BorderColor = 0x808080;
constexpr uint32_t CaptionColor = 0xE8E8E8;
constexpr uint32_t TextColor = 0x1A1A1A;
constexpr uint32_t SelectedColor = 0xD6EAF8;
constexpr char16_t FontName[] = u"Segoe UI";
constexpr float FontSize = 9.0f;
// When the map reaches this size it is emptied whole, so no order of use has to be tracked.
constexpr size_t MaxKeptLists = 256;

// Everything the items of a field depend on: the cache and its set-up, and the state of every
// sheet's cells that a rebuild from the source reads.
struct TItemsKey {
  const TWorkbook* Workbook = nullptr;
  const TPivotCache* Cache = nullptr;
  int32_t CacheId = 0;
  int32_t Field = 0;
  int32_t Kind = 0;
  std::u16string SourceSheet;
  std::u16string Connection;
  TCellRange Range;
  std::vector<uint64_t> Stores;  // id and version of each sheet's cells
  // The tuple holds references into this key and must not outlive it. A new field has to be added
  // here too, or keys that differ in it alone would share one list.
  auto Tie() const {
    return std::tie(Workbook, Cache, CacheId, Field, Kind, SourceSheet, Connection, Range.StartCol, Range.StartRow,
                    Range.EndCol, Range.EndRow, Stores);
  }
  bool operator<(const TItemsKey& A) const { return Tie() < A.Tie(); }
};

struct TKeptItems {
  std::vector<std::u16string> Items;
  const void* Rows = nullptr;  // the records the list was made from
  size_t RowCount = 0;
};

// Guards the map behind KeptItems(); take it before calling that.
std::mutex ItemsLock;
std::map<TItemsKey, TKeptItems>& KeptItems() {
  static std::map<TItemsKey, TKeptItems> kept;
  return kept;
}

TItemsKey KeyOf(const TWorkbook& AWorkbook, const TPivotCache& ACache, int32_t AField) {
  TItemsKey key;
  key.Workbook = &AWorkbook;
  key.Cache = &ACache;
  key.CacheId = ACache.Id();
  key.Field = AField;
  key.Kind = static_cast<int32_t>(ACache.SourceKind());
  key.SourceSheet = ACache.SourceSheet();
  key.Connection = ACache.ConnectionId();
  key.Range = ACache.SourceRange();
  // Two numbers go in per sheet, so three sheets give six, and adding or removing a sheet changes
  // the key just as an edit does.
  for (const auto& sheet : AWorkbook.Sheets()) {
    key.Stores.push_back(sheet->Cells().Id());
    key.Stores.push_back(sheet->Cells().Version());
  }
  return key;
}

std::vector<std::u16string> ListItems(const TPivotCache& ACache, int32_t AField) {
  std::vector<std::u16string> items;
  if (AField < 0 || AField >= ACache.FieldCount()) return items;
  std::unordered_set<std::u16string> seen;
  for (const TPivotRecord& record : ACache.Rows()) {
    if (static_cast<size_t>(AField) >= record.size()) continue;
    std::u16string text = record[static_cast<size_t>(AField)].ToDisplayString();
    // The set holds the folded text, the list the text as first met: North, NORTH, an empty text
    // and South give North and South.
    if (text.empty() || !seen.insert(AsciiUpperCase(text)).second) continue;
    items.push_back(std::move(text));
  }
  return items;
}

}  // namespace

// The ends are exclusive: anchor column 3 with a width of 2 runs from the leading edge of column 3
// to that of column 5. A width or height below 1 counts as 1.
TGridRect ResolveSlicerRect(const TSheetSlicer& ASlicer, const TGridViewport& AViewport, const TWorksheet* ASheet) {
  if (!ASheet) return {};
  const int32_t col = std::clamp(ASlicer.Anchor().Col, 1, MaxColumns);
  const int32_t row = std::clamp(ASlicer.Anchor().Row, 1, MaxRows);
  const int32_t endCol =
      static_cast<int32_t>(std::min<int64_t>(int64_t(col) + std::max(1, ASlicer.WidthCols()), MaxColumns + 1));
  const int32_t endRow =
      static_cast<int32_t>(std::min<int64_t>(int64_t(row) + std::max(1, ASlicer.HeightRows()), MaxRows + 1));
  // The leading edge of a column: its left edge, or its right edge on a right-to-left sheet, so
  // that the panel covers its own cells exactly either way. Past the last column of the sheet,
  // that column's trailing edge.
  const bool rtl = TGridViewport::SheetRightToLeft(ASheet);
  const auto colEdge = [&](int32_t ACol) {
    const int32_t c = std::min(ACol, MaxColumns);
    const float left = AViewport.GetColLeft(c, ASheet);
    const float width = static_cast<float>(AViewport.GetColWidth(c, ASheet));
    if (ACol > MaxColumns) return rtl ? left : left + width;
    return rtl ? left + width : left;
  };
  const auto rowEdge = [&](int32_t ARow) {
    if (ARow <= MaxRows) return AViewport.GetRowTop(ARow, ASheet);
    return AViewport.GetRowTop(MaxRows, ASheet) + static_cast<float>(AViewport.GetRowHeight(MaxRows, ASheet));
  };
  // On a right-to-left sheet the later column lies further left, so the two edges are put in order
  // here.
  const float a = colEdge(col), b = colEdge(endCol);
  return TGridRect::Create(std::min(a, b), AViewport.GetRowTop(row, ASheet), std::max(a, b), rowEdge(endRow));
}

std::vector<std::u16string> SlicerUniqueItems(TWorkbook* AWorkbook, const TSheetSlicer& ASlicer) {
  if (!AWorkbook) return {};
  TPivotCache* cache = AWorkbook->PivotCaches().FindById(ASlicer.CacheId());
  if (!cache) return {};
  const TItemsKey key = KeyOf(*AWorkbook, *cache, ASlicer.FieldIndex());
  // Held through the rebuild and the listing, so two threads cannot fill the map at once. The
  // mutex is not recursive: nothing called below may come back to this function or to
  // ClearSlicerItemCache on the same thread.
  std::lock_guard<std::mutex> guard(ItemsLock);
  auto& kept = KeptItems();
  auto it = kept.find(key);
  if (it != kept.end() && it->second.Rows == cache->Rows().data() && it->second.RowCount == cache->Rows().size())
    return it->second.Items;
  // The rebuild may replace the records, so the list, their address and their count are taken
  // after it.
  TPivotEngine::RebuildCache(AWorkbook, cache);
  // Emptied before the entry is created, since clearing afterwards would leave the reference
  // dangling.
  if (kept.size() >= MaxKeptLists) kept.clear();
  TKeptItems& entry = kept[key];
  entry.Items = ListItems(*cache, ASlicer.FieldIndex());
  entry.Rows = cache->Rows().data();
  entry.RowCount = cache->Rows().size();
  return entry.Items;
}

void ClearSlicerItemCache() {
  std::lock_guard<std::mutex> guard(ItemsLock);
  KeptItems().clear();
}

int32_t SlicerVisibleItemRows(const TGridRect& ARect) noexcept {
  const float room = ARect.Bottom - SlicerBottomMargin - (ARect.Top + SlicerCaptionHeight + SlicerCaptionGap);
  // Negated so that a room that is not a number gives 0. A panel 100 high has 100 - 2 - 24 = 74 of
  // room, hence 3 rows.
  if (!(room >= SlicerItemHeight)) return 0;
  // The cap keeps the conversion to an integer defined for a huge panel.
  return static_cast<int32_t>(std::min(room / SlicerItemHeight, 1.0e6f));
}

void PaintSheetSlicer(IGridCanvas* ACanvas, const TSheetSlicer& ASlicer, const TGridRect& ARect, TWorkbook* AWorkbook,
                      const TWorksheet*) {
  if (!ACanvas) return;
  const float L = ARect.Left, T = ARect.Top, R = ARect.Right, B = ARect.Bottom;
  ACanvas->FillRect(L, T, R, B, PanelColor);
  ACanvas->DrawRect(L, T, R, B, BorderColor, 1);
  // The slicer's own name stays as the caption when the workbook, the cache or the field is not
  // found.
  std::u16string caption = ASlicer.Name();
  if (AWorkbook)
    if (const TPivotCache* cache = AWorkbook->PivotCaches().FindById(ASlicer.CacheId()))
      if (ASlicer.FieldIndex() >= 0 && ASlicer.FieldIndex() < cache->FieldCount())
        caption = cache->FieldNames()[static_cast<size_t>(ASlicer.FieldIndex())];
  if (ASlicer.Kind() == skTimeline) caption += u" (Timeline)";
  ACanvas->FillRect(L, T, R, T + SlicerCaptionHeight, CaptionColor);
  ACanvas->DrawText(caption, L + 4, T + 2, R - 4, T + SlicerCaptionHeight, TextColor, FontName, FontSize, true, false,
                    1, 1, false, 0, false, 255);
  const std::vector<std::u16string> items = SlicerUniqueItems(AWorkbook, ASlicer);
  float y = T + SlicerCaptionHeight + SlicerCaptionGap;
  for (const std::u16string& item : items) {
    const float y2 = y + SlicerItemHeight;
    // Stops at the first row that would not fit whole, in step with SlicerVisibleItemRows.
    if (y2 > B - SlicerBottomMargin) break;
    if (!ASlicer.Selected().empty() && ASlicer.IsItemSelected(item))
      ACanvas->FillRect(L + 2, y, R - 2, y2, SelectedColor);
    ACanvas->DrawText(item, L + 6, y, R - 4, y2, TextColor, FontName, FontSize, false, false, 1, 1, false, 0, false,
                      255);
    y = y2;
  }
}

// AItemIndex counts rows that fit the panel, not items, so a caller has to check it against the
// length of the item list.
bool HitTestSheetSlicer(const TSheetSlicer&, const TGridRect& ARect, float AX, float AY, int32_t& AItemIndex) noexcept {
  AItemIndex = -1;
  if (!(AX >= ARect.Left && AX <= ARect.Right && AY >= ARect.Top && AY <= ARect.Bottom)) return false;
  const float offset = AY - (ARect.Top + SlicerCaptionHeight + SlicerCaptionGap);
  if (offset >= 0) {
    const float row = std::floor(offset / SlicerItemHeight);
    // Only rows that are painted take clicks: below the last one nothing is selected.
    if (row < static_cast<float>(SlicerVisibleItemRows(ARect))) AItemIndex = static_cast<int32_t>(row);
  }
  return true;
}

TGridSlicerHooks MakeGridSlicerHooks() {
  TGridSlicerHooks hooks;
  hooks.ResolveRect = [](const TSheetSlicer& ASlicer, const TGridViewport& AViewport, const TWorksheet& ASheet) {
    return ResolveSlicerRect(ASlicer, AViewport, &ASheet);
  };
  hooks.HitTest = [](const TSheetSlicer& ASlicer, const TGridRect& ARect, float AX, float AY, int32_t& AItem) {
    return HitTestSheetSlicer(ASlicer, ARect, AX, AY, AItem);
  };
  hooks.UniqueItems = [](TWorkbook* AWorkbook, const TSheetSlicer& ASlicer) {
    return SlicerUniqueItems(AWorkbook, ASlicer);
  };
  return hooks;
}

}  // namespace Quadrivon
