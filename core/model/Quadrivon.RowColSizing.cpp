/*
 * Keeps the sizes, visibility, styles and outline groups of rows and columns in sparse maps and
 * sorted runs, and converts between indexes and pixel offsets. Setters write the maps and then
 * tell the axis cache which index changed. Offset lookups go through CachedOffsets, which reuses,
 * patches or rebuilds a prefix-sum table per DPI. Inserting, deleting or moving lines renumbers
 * the maps and runs and discards the axis' tables. Outline folding works on both axes through one
 * accessor that hides lines by way of the ordinary setters, so the tables follow.
 */
#include "Quadrivon.RowColSizing.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>

#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Platform.TextMetrics.hpp"
#include "Quadrivon.Model.Internal.hpp"

namespace Quadrivon {

// ---- Structural-change rules ----

namespace {
// Saturates at the 32-bit limits instead of wrapping; callers do their sums in 64 bits first,
// since a 32-bit sum would already have overflowed.
int32_t ClampToInt32(int64_t AValue) noexcept {
  return static_cast<int32_t>(
      std::clamp<int64_t>(AValue, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

bool FitsInt32(int64_t AValue) noexcept {
  return AValue >= std::numeric_limits<int32_t>::min() && AValue <= std::numeric_limits<int32_t>::max();
}

}  // namespace

// A move counts only if it has lines, changes the start and leaves the last line of the block
// within 32 bits at both places. Moving 2..4 to start at 6 checks the ends 4 and 8.
bool IsEffectiveMove(int32_t AStart, int32_t ACount, int32_t AFinalStart) noexcept {
  if (ACount < 1 || AFinalStart == AStart) return false;
  return FitsInt32(static_cast<int64_t>(AStart) + ACount - 1) &&
         FitsInt32(static_cast<int64_t>(AFinalStart) + ACount - 1);
}

// False means the index was deleted or would leave the 32-bit range. With AAt 5 and ADelta -2,
// indexes 5 and 6 are deleted, 7 is shifted and 4 is left alone.
bool ShiftIndexRule(int32_t& AIndex, int32_t AAt, int32_t ADelta) noexcept {
  if (ADelta == 0 || AIndex < AAt) return true;
  const int64_t last = static_cast<int64_t>(AAt) - ADelta - 1;
  // Deleted indexes are answered here, before the range test, and the caller's index keeps its old
  // value.
  if (ADelta < 0 && AIndex <= last) return false;
  if (!FitsInt32(static_cast<int64_t>(AIndex) + ADelta)) return false;
  bool deleted = false;
  AIndex = ShiftIndex(AIndex, AAt, ADelta, deleted);
  return !deleted;
}

// An ineffective move leaves the index as it is, so callers need no test of their own before
// calling this.
int32_t MoveIndexRule(int32_t AIndex, int32_t AStart, int32_t ACount, int32_t AFinalStart) noexcept {
  if (!IsEffectiveMove(AStart, ACount, AFinalStart)) return AIndex;
  return MoveIndex(AIndex, AStart, ACount, AFinalStart);
}

// ARange is written only when something of it survives; on false it still holds the range from
// before the edit.
bool ShiftRangeRule(TCellRange& ARange, TShiftAxis AAxis, int32_t AAt, int32_t ADelta) noexcept {
  bool removed = false;
  const TCellRange adjusted = AdjustRange(ARange, AAxis, AAt, ADelta, removed);
  if (removed) return false;
  ARange = adjusted;
  return true;
}

// Shifts the ranges and drops the removed ones. False means none is left. ADeltaCol and ADeltaRow
// tell how far the anchor, the start of the first range, had to move because its own line was
// deleted; they stay 0 when that line survives.
bool ShiftAnchoredRanges(std::vector<TCellRange>& ARanges, TShiftAxis AAxis, int32_t AAt, int32_t ADelta,
                         int32_t& ADeltaCol, int32_t& ADeltaRow) {
  ADeltaCol = ADeltaRow = 0;
  if (ARanges.empty()) return false;
  // Taken before the shift, because the offsets at the end are measured from the old anchor.
  const TCellRange first = ARanges.front().Normalize();
  std::erase_if(ARanges, [&](TCellRange& r) { return !ShiftRangeRule(r, AAxis, AAt, ADelta); });
  if (ARanges.empty()) return false;
  int32_t anchor = AAxis == saRows ? first.StartRow : first.StartCol;
  if (ShiftIndexRule(anchor, AAt, ADelta)) return true;
  // The cell that comes first now, where it lay before the edit.
  const TCellRange now = ARanges.front().Normalize();
  int32_t col = now.StartCol, row = now.StartRow;
  int32_t& index = AAxis == saRows ? row : col;
  // Undoes the shift to get the position before the edit. If rows 3 and 4 are deleted and a first
  // range that began at row 3 still begins at row 3, its first cell was at row 5, so ADeltaRow
  // becomes 2.
  if (index >= AAt) index -= ADelta;
  ADeltaCol = col - first.StartCol;
  ADeltaRow = row - first.StartRow;
  return true;
}

// The result is normalized even when the move has no effect, so corners given in reverse order
// come back swapped.
TCellRange MoveRangeRule(const TCellRange& ARange, TShiftAxis AAxis, int32_t AStart, int32_t ACount,
                         int32_t AFinalStart) noexcept {
  if (!IsEffectiveMove(AStart, ACount, AFinalStart)) return ARange.Normalize();
  return AdjustRangeForMove(ARange, AAxis, AStart, ACount, AFinalStart);
}

// Unlike ShiftIndexRule this never reports a deletion: with AAt 5 and ADelta -2, index 5 simply
// becomes 3. Results beyond 32 bits are clamped.
int32_t OffsetIndexRule(int32_t AIndex, int32_t AAt, int32_t ADelta) noexcept {
  if (AIndex < AAt) return AIndex;
  return ClampToInt32(static_cast<int64_t>(AIndex) + ADelta);
}

// Each edge follows the rule on its own, so an insertion inside the range widens it: 4..6 with AAt
// 5 and ADelta 3 becomes 4..9.
TCellRange OffsetRangeRule(const TCellRange& ARange, TShiftAxis AAxis, int32_t AAt, int32_t ADelta) noexcept {
  TCellRange r = ARange;
  AxisLo(r, AAxis) = OffsetIndexRule(AxisLo(r, AAxis), AAt, ADelta);
  AxisHi(r, AAxis) = OffsetIndexRule(AxisHi(r, AAxis), AAt, ADelta);
  return r;
}

// ---- Pixel arithmetic ----

namespace {
// StoreLevel clamps to this, so a level given to the setters ends up within 0..7.
constexpr int32_t MaxOutlineLevel = 7;

// Halves go to the even neighbour (the FPU's default rounding mode); NaN counts as 0 and values
// beyond the 32-bit range are clamped to it.
int32_t RoundToInt32(double AValue) noexcept {
  if (std::isnan(AValue)) return 0;
  const double r = std::nearbyint(AValue);
  // The limits are tested before the cast because converting a double outside the target range is
  // undefined behaviour.
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

// Keeps a visible line from shrinking to 0 pixels. UniformIndexAtOffset divides by such a size,
// and a size of 0 is reserved for hidden lines.
int32_t AtLeastOne(int32_t AValue) noexcept { return AValue < 1 ? 1 : AValue; }

// One axis' size maps seen together; the column axis has no automatic sizes.
struct TAxisSizes {
  const TRowColSizing::TSizeMap& Custom;
  // Null for columns; BuildAxisOffsets then walks an empty map instead.
  const TRowColSizing::TSizeMap* Auto;
  const TRowColSizing::TFlagMap& Hidden;
};

// Difference of one index' pixel size from the default, in the precedence of the cumulative
// offset: hidden first, then the custom size, then an automatic size only where it is larger.
template <class FToPx>
int64_t IndexDelta(bool AHidden, const double* ACustom, const double* AAuto, int64_t ADefaultPx, FToPx AToPx) {
  // With a default of 20 px a hidden line gives -20, a custom 30 px gives 10, and an automatic 15
  // px gives 0 because automatic sizes never shrink a line.
  if (AHidden) return -ADefaultPx;
  if (ACustom) return AToPx(*ACustom) - ADefaultPx;
  if (AAuto) {
    const int64_t p = AToPx(*AAuto);
    return p > ADefaultPx ? p - ADefaultPx : 0;
  }
  return 0;
}

// Walks the (up to three) sorted maps of an axis in step and fills the prefix sums; keys below 1
// never lie before any index and are skipped.
template <class FToPx>
void BuildAxisOffsets(TRowColSizing::TAxisOffsets& AOut, const TAxisSizes& AMaps, FToPx AToPx) {
  static const TRowColSizing::TSizeMap NoAuto;
  const auto& autoMap = AMaps.Auto ? *AMaps.Auto : NoAuto;
  auto ic = AMaps.Custom.lower_bound(1), ia = autoMap.lower_bound(1);
  auto ih = AMaps.Hidden.lower_bound(1);
  AOut.Keys.clear();
  // Prefix is always one longer than Keys: Prefix[i] is the sum of the differences of the first i
  // keys. With a default of 20 px, row 3 at 30 px and row 5 hidden, Keys is {3, 5} and Prefix is
  // {0, 10, -10}.
  AOut.Prefix.assign(1, 0);
  // One more than the largest possible key, so an exhausted map loses the minimum below, and the
  // loop ends once all three are exhausted.
  const int64_t kEnd = int64_t(std::numeric_limits<int32_t>::max()) + 1;
  for (;;) {
    const int64_t kc = ic != AMaps.Custom.end() ? ic->first : kEnd;
    const int64_t ka = ia != autoMap.end() ? ia->first : kEnd;
    const int64_t kh = ih != AMaps.Hidden.end() ? ih->first : kEnd;
    const int64_t key = std::min({kc, ka, kh});
    if (key == kEnd) break;
    const double* custom = kc == key ? &(ic++)->second : nullptr;
    const double* autoHeight = ka == key ? &(ia++)->second : nullptr;
    // The presence of the key decides, not its value; the setters erase the entry instead of
    // storing false.
    const bool hidden = kh == key;
    if (hidden) ++ih;
    const int64_t delta = IndexDelta(hidden, custom, autoHeight, AOut.DefaultPx, AToPx);
    // Only indexes with a real difference are stored. PatchOffsetsInPlace relies on this when it
    // takes a missing key to mean a difference of 0.
    if (delta == 0) continue;
    AOut.Keys.push_back(static_cast<int32_t>(key));
    AOut.Prefix.push_back(AOut.Prefix.back() + delta);
  }
}

// Prices the lines before AIndex at the default and adds their stored differences. With Keys {3,
// 5}, Prefix {0, 10, -10} and 20 px, index 6 starts at 5 * 20 - 10 = 90.
int64_t CumulativeBefore(const TRowColSizing::TAxisOffsets& AAxis, int32_t AIndex) noexcept {
  if (AIndex <= 1) return 0;
  const size_t n = std::lower_bound(AAxis.Keys.begin(), AAxis.Keys.end(), AIndex) - AAxis.Keys.begin();
  return (static_cast<int64_t>(AIndex) - 1) * AAxis.DefaultPx + AAxis.Prefix[n];
}

// The last index in 1 .. AMaxIndex whose leading edge is at or before the offset. Edges never
// decrease with the index (a visible size is at least 1 px, a hidden one 0), so a binary search
// finds it.
int32_t FindIndexAtOffset(const TRowColSizing::TAxisOffsets& AAxis, int32_t AOffsetPx, int32_t AMaxIndex) noexcept {
  int32_t lo = 1, hi = AMaxIndex;
  while (lo < hi) {
    // Rounds up, so that lo = mid always makes progress. With lo 4 and hi 5, rounding down would
    // pick 4 again and never end.
    const int32_t mid = lo + (hi - lo + 1) / 2;
    if (CumulativeBefore(AAxis, mid) > AOffsetPx) hi = mid - 1;
    else lo = mid;
  }
  // Hidden lines share their leading edge with the line after them, and the last such index wins.
  // An offset at the edge of a hidden row 5 therefore finds the visible row 6.
  return lo;
}

// The index at an offset when every index has the same size ASizePx (at least 1).
int32_t UniformIndexAtOffset(int32_t AOffsetPx, int32_t ASizePx, int32_t AMaxIndex) noexcept {
  // Offset 45 at 20 px per line gives 45 / 20 + 1 = 3. The 64-bit sum cannot overflow, and the
  // result stops at AMaxIndex.
  return static_cast<int32_t>(std::min<int64_t>(int64_t(AOffsetPx) / ASizePx + 1, AMaxIndex));
}

// The usual patch, a size changed at indexes that keep a difference from the default (or keep
// none): the sums after the first such index move by the running change, without reallocation.
// False, with the slot untouched, when an index gains or loses its difference.
template <class FDeltaAt>
bool PatchOffsetsInPlace(TRowColSizing::TAxisOffsets& ASlot, const std::vector<int32_t>& AChanged, FDeltaAt ADeltaAt) {
  // The changes are collected before anything is written, which is what leaves the slot untouched
  // on an early false. AChanged must be sorted and without duplicates; PatchOffsets sees to that.
  std::vector<std::pair<size_t, int64_t>> changes;  // position in Keys, change of its difference
  for (int32_t index : AChanged) {
    if (index < 1) continue;
    const int64_t delta = ADeltaAt(index);
    const auto it = std::lower_bound(ASlot.Keys.begin(), ASlot.Keys.end(), index);
    const bool stored = it != ASlot.Keys.end() && *it == index;
    // Adding or removing a key would shift the arrays, which is left to the merge in PatchOffsets.
    if (stored != (delta != 0)) return false;
    if (!stored) continue;
    const auto pos = static_cast<size_t>(it - ASlot.Keys.begin());
    // The old difference is not stored by itself but is the step between two neighbouring sums.
    const int64_t change = delta - (ASlot.Prefix[pos + 1] - ASlot.Prefix[pos]);
    if (change != 0) changes.emplace_back(pos, change);
  }
  int64_t running = 0;
  for (size_t c = 0; c < changes.size(); ++c) {
    running += changes[c].second;
    const size_t end = c + 1 < changes.size() ? changes[c + 1].first : ASlot.Keys.size();
    // Each stretch up to the next changed key moves by the changes so far. With Prefix {0, 10,
    // -10}, a first difference growing from 10 to 15 gives {0, 15, -5}.
    for (size_t i = changes[c].first + 1; i <= end; ++i) ASlot.Prefix[i] += running;
  }
  return true;
}

// Brings the slot up to date with the indexes changed since it was built, in one merge pass.
template <class FDeltaAt>
void PatchOffsets(TRowColSizing::TAxisOffsets& ASlot, std::vector<int32_t> AChanged, FDeltaAt ADeltaAt) {
  // The list is a private copy, because slots for other DPI values may still need the log in its
  // full extent.
  std::sort(AChanged.begin(), AChanged.end());
  AChanged.erase(std::unique(AChanged.begin(), AChanged.end()), AChanged.end());
  if (PatchOffsetsInPlace(ASlot, AChanged, ADeltaAt)) return;
  std::vector<int32_t> keys;
  std::vector<int64_t> prefix(1, 0);
  keys.reserve(ASlot.Keys.size() + AChanged.size());
  prefix.reserve(ASlot.Keys.size() + AChanged.size() + 1);
  const auto push = [&](int32_t AKey, int64_t ADelta) {
    if (ADelta == 0) return;
    keys.push_back(AKey);
    prefix.push_back(prefix.back() + ADelta);
  };
  // Changes at indexes below 1 are skipped, as they are when the table is built.
  size_t i = 0, j = std::lower_bound(AChanged.begin(), AChanged.end(), 1) - AChanged.begin();
  while (i < ASlot.Keys.size() || j < AChanged.size()) {
    if (j == AChanged.size() || (i < ASlot.Keys.size() && ASlot.Keys[i] < AChanged[j])) {
      push(ASlot.Keys[i], ASlot.Prefix[i + 1] - ASlot.Prefix[i]);
      ++i;
      continue;
    }
    // The old entry of a changed index is passed over. The new difference is pushed next, or
    // nothing if it has become 0.
    if (i < ASlot.Keys.size() && ASlot.Keys[i] == AChanged[j]) ++i;
    push(AChanged[j], ADeltaAt(AChanged[j]));
    ++j;
  }
  // The new arrays are swapped in only when complete, so a failed allocation leaves the slot with
  // its old contents and old version.
  ASlot.Keys.swap(keys);
  ASlot.Prefix.swap(prefix);
}

// The slot for ADPI, current: as it is, patched, or built again.
template <class FBuild, class FDeltaAt>
const TRowColSizing::TAxisOffsets& CachedOffsets(TRowColSizing::TAxisCache& ACache, int32_t ADPI, FBuild ABuild,
                                                 FDeltaAt ADeltaAt) {
  // A slot with Version 0 holds no usable table, whatever its Dpi says. The reference returned
  // points into the cache, and a later lookup may patch or rebuild that slot, so it should not be
  // kept.
  TRowColSizing::TAxisOffsets* target = nullptr;
  for (auto& slot : ACache.Slots)
    if (slot.Version != 0 && slot.Dpi == ADPI) target = &slot;
  if (target && target->Version == ACache.Version) return *target;
  // The log reaches back to LogStart, so a slot at least that new can be patched. An older one has
  // missed an invalidation, possibly with another default size, and must be built again. Seeing a
  // logged index twice does no harm, because its difference is read afresh from the maps.
  if (target && target->Version >= ACache.LogStart) {
    PatchOffsets(*target, ACache.ChangedIndexes, [&](int32_t AIndex) { return ADeltaAt(AIndex, target->DefaultPx); });
    target->Version = ACache.Version;
    // Once every slot in use has caught up, the list of changes has done its work.
    if (std::all_of(ACache.Slots.begin(), ACache.Slots.end(),
                    [&](const auto& S) { return S.Version == 0 || S.Version == ACache.Version; })) {
      ACache.ChangedIndexes.clear();
      ACache.LogStart = ACache.Version;
    }
    return *target;
  }
  if (!target) {
    // With no slot for this DPI the slots are overwritten in turn.
    target = &ACache.Slots[ACache.NextSlot];
    ACache.NextSlot = (ACache.NextSlot + 1) % ACache.Slots.size();
  }
  target->Version = 0;  // stays unusable should the build fail
  target->Dpi = ADPI;
  ABuild(*target);
  target->Version = ACache.Version;
  return *target;
}
}  // namespace

// Raising LogStart to the new version puts every built slot behind the log, so each is rebuilt on
// its next use. Needed where a default size changes or keys are renumbered, which a list of
// indexes cannot express.
void TRowColSizing::TAxisCache::Invalidate() noexcept {
  ++Version;
  LogStart = Version;
  ChangedIndexes.clear();
}

void TRowColSizing::TAxisCache::NoteChanged(int32_t AIndex) noexcept {
  // Beyond this many changes one walk over the maps is as cheap as patching.
  constexpr size_t MaxLogged = 4096;
  // Duplicates count towards the limit; they are removed only when a slot is patched.
  if (ChangedIndexes.size() >= MaxLogged) return Invalidate();
  try {
    ChangedIndexes.push_back(AIndex);
    ++Version;
  } catch (...) {
    // If the log cannot grow, the change is still not lost: the tables are rebuilt instead of
    // patched.
    Invalidate();
  }
}

// Forgets what is stored per row and column and resets the summary sides and the hiding by
// default. The default sizes, the base width and the digit width are kept.
void TRowColSizing::Clear() {
  FColWidths.clear();
  FRowHeights.clear();
  FAutoRowHeights.clear();
  FHiddenCols.clear();
  FHiddenRows.clear();
  FShownRows.clear();
  FRowsHiddenByDefault = false;
  NoteHiddenRowsWritten();
  FRowOutlineLevels.clear();
  FRowCollapsed.clear();
  FColOutlineLevels.clear();
  FColCollapsed.clear();
  FColumnFormats.clear();
  FRowFormats.clear();
  FOutlineSummaryBelow = true;
  FOutlineSummaryRight = true;
  FRowCache.Invalidate();
  FColCache.Invalidate();
}

// Unusable arguments are replaced: a blank name by Calibri, a size that is not positive by 11, a
// DPI below 1 by 96. A measurement that is not positive yields 7.
double TRowColSizing::MeasureMaxDigitWidth(std::u16string_view AFontName, double ASizePt, int32_t ADPI) {
  constexpr double fallback = 7.0;
  std::u16string_view name = TrimBlanks(AFontName);
  if (name.empty()) name = u"Calibri";
  // Written as a negation so that NaN is caught too.
  if (!(ASizePt > 0)) ASizePt = 11;
  if (ADPI < 1) ADPI = 96;
  // Whole points, as the office applications request their fonts.
  const double sizePt = AtLeastOne(RoundToInt32(ASizePt));
  const double measured = Platform::MaxDigitWidthPx(Utf16ToUtf8(name), sizePt, false, ADPI);
  return measured > 0 ? measured : fallback;
}

void TRowColSizing::SetDefaultColWidth(double AValue) noexcept {
  FDefaultColWidth = AValue;
  // A width set explicitly no longer follows the base width, so a later SetMaxDigitWidth leaves it
  // alone.
  FDefaultFollowsBase = false;
  FDefaultColWidthSet = true;
  FColCache.Invalidate();
}

void TRowColSizing::SetBaseColWidth(int32_t AChars, bool ADefaultFollows) noexcept {
  FBaseColWidth = std::clamp(AChars, 0, static_cast<int32_t>(MaxColWidthChars));
  // A base of 0 characters cannot drive the default; the default width then stays as it was and
  // the cached offsets remain valid.
  FDefaultFollowsBase = ADefaultFollows && FBaseColWidth > 0;
  if (!FDefaultFollowsBase) return;
  FDefaultColWidth = DefaultWidthFromBase(FBaseColWidth, FMaxDigitWidth);
  FColCache.Invalidate();
}

// Takes the characters plus 5 pixels up to a multiple of 8 and converts back. Base 8 with 7 px
// digits: 61 becomes 64, and (64 - 5) / 7 = 8.428... becomes 8.43, which ColWidthToPixels turns
// into 64 again.
double TRowColSizing::DefaultWidthFromBase(int32_t ABase, double AMaxDigitWidth) noexcept {
  const double digit = AMaxDigitWidth >= 1 && std::isfinite(AMaxDigitWidth) ? AMaxDigitWidth : 7.0;
  const double pixels = std::ceil((std::max(ABase, 0) * digit + 5) / 8) * 8;
  // Hundredths of a character, rounded up so that the width gives those pixels back.
  return std::ceil((pixels - 5) / digit * 100 - 1e-9) / 100;
}

void TRowColSizing::SetDefaultRowHeight(double AValue) noexcept {
  FDefaultRowHeight = AValue;
  FRowCache.Invalidate();
}

void TRowColSizing::SetMaxDigitWidth(double AValue) noexcept {
  FMaxDigitWidth = AValue;
  if (FDefaultFollowsBase) FDefaultColWidth = DefaultWidthFromBase(FBaseColWidth, FMaxDigitWidth);
  // Needed even when the default width stays, because widths are kept in characters and their
  // pixel sizes depend on the digit width.
  FColCache.Invalidate();
}

namespace {

// Format runs of either axis: TColumnFormatRun or TRowFormatRun.
template <class TRun>
const TRun* FormatRunAt(const std::vector<TRun>& ARuns, int32_t AIndex) noexcept {
  const auto it = std::upper_bound(ARuns.begin(), ARuns.end(), AIndex,
                                   [](int32_t AAt, const TRun& ARun) { return AAt < ARun.First; });
  if (it == ARuns.begin()) return nullptr;
  const TRun& run = *std::prev(it);
  return AIndex <= run.Last ? &run : nullptr;
}

bool SameFormat(const TColumnFormatRun& A, const TColumnFormatRun& B) noexcept {
  return A.StyleIndex == B.StyleIndex && A.BestFit == B.BestFit;
}
bool SameFormat(const TRowFormatRun& A, const TRowFormatRun& B) noexcept { return A.StyleIndex == B.StyleIndex; }
// A best-fit mark makes a column run worth keeping even with style 0.
bool IsDefaultFormat(const TColumnFormatRun& R) noexcept { return R.StyleIndex == 0 && !R.BestFit; }
bool IsDefaultFormat(const TRowFormatRun& R) noexcept { return R.StyleIndex == 0; }

// A copy of ARun over AFirst to ALast.
template <class TRun>
TRun Span(TRun ARun, int32_t AFirst, int32_t ALast) noexcept {
  ARun.First = AFirst;
  ARun.Last = ALast;
  return ARun;
}

// Sorts the runs, drops the empty and default ones and joins neighbours of equal format.
template <class TRun>
void TidyFormatRuns(std::vector<TRun>& ARuns) {
  std::erase_if(ARuns, [](const TRun& R) { return R.Last < R.First || IsDefaultFormat(R); });
  std::sort(ARuns.begin(), ARuns.end(), [](const TRun& A, const TRun& B) { return A.First < B.First; });
  std::vector<TRun> joined;
  // Joining needs the sorted order from above: 1..3 and 4..6 of equal format become 1..6. The sum
  // is 64-bit because Last may be the largest 32-bit value.
  for (const TRun& run : ARuns)
    if (!joined.empty() && joined.back().Last + int64_t{1} == run.First && SameFormat(joined.back(), run))
      joined.back().Last = run.Last;
    else joined.push_back(run);
  ARuns.swap(joined);
}

// The parts of the runs that lie outside AFirst to ALast.
template <class TRun>
void CutFormatRuns(std::vector<TRun>& ARuns, int32_t AFirst, int32_t ALast) {
  std::vector<TRun> kept;
  // The runs are disjoint, so at most one can reach past both ends of the cut and leave two
  // pieces.
  kept.reserve(ARuns.size() + 1);
  for (const TRun& run : ARuns) {
    if (run.Last < AFirst || run.First > ALast) {
      kept.push_back(run);
      continue;
    }
    // Cutting 4..6 out of 1..10 leaves 1..3 and 7..10. Neither AFirst - 1 nor ALast + 1 can
    // overflow, as the run reaches beyond that end.
    if (run.First < AFirst) kept.push_back(Span(run, run.First, AFirst - 1));
    if (run.Last > ALast) kept.push_back(Span(run, ALast + 1, run.Last));
  }
  ARuns.swap(kept);
}

template <class TRun>
void SetFormatRun(std::vector<TRun>& ARuns, const TRun& ARun) {
  if (ARun.Last < ARun.First) return;
  // Readers give the lines in order: a run after the last one is appended or joined to it.
  if (ARuns.empty() || ARuns.back().Last < ARun.First) {
    // Beyond the last run there is nothing to clear, so a default format needs no entry.
    if (IsDefaultFormat(ARun)) return;
    if (!ARuns.empty() && ARuns.back().Last + int64_t{1} == ARun.First && SameFormat(ARuns.back(), ARun))
      ARuns.back().Last = ARun.Last;
    else ARuns.push_back(ARun);
    return;
  }
  // The new run replaces whatever it overlaps. A default one thereby clears the lines, since the
  // tidying afterwards drops it.
  CutFormatRuns(ARuns, ARun.First, ARun.Last);
  ARuns.push_back(ARun);
  TidyFormatRuns(ARuns);
}

// Each span in turn over the runs, as SetFormatRun span by span (a later span wins where they
// share lines): the runs are held disjoint by first line, and each span cuts the runs it meets and
// takes their place at a cost of the runs it removes, so a file's spans settle in n log n. Returns
// how many spans met a line that already had a run when their turn came.
template <class TRun>
int32_t SettleFormatSpans(std::vector<TRun>& ARuns, const std::vector<TRun>& ASpans) {
  std::map<int32_t, TRun> runs;
  for (const TRun& run : ARuns) runs.emplace(run.First, run);
  int32_t overlapping = 0;
  for (const TRun& span : ASpans) {
    if (span.Last < span.First) continue;
    auto it = runs.upper_bound(span.First);
    // The previous run begins at or before the span but may reach into it, in which case the
    // cutting has to start there.
    if (it != runs.begin() && std::prev(it)->second.Last >= span.First) --it;
    if (it != runs.end() && it->second.First <= span.Last) ++overlapping;
    while (it != runs.end() && it->second.First <= span.Last) {
      // Copied because the erase below destroys the original, while its remainders are still to be
      // stored.
      const TRun run = it->second;
      it = runs.erase(it);
      if (run.First < span.First) runs.emplace(run.First, Span(run, run.First, span.First - 1));
      if (run.Last > span.Last) {
        // Only the last run met can extend past the span, so the loop may stop here. A span 4..6
        // over a run 1..10 leaves 1..3 and 7..10 around it.
        it = runs.emplace(span.Last + 1, Span(run, span.Last + 1, run.Last)).first;
        break;
      }
    }
    // A default span has done its work by clearing the lines beneath it.
    if (!IsDefaultFormat(span)) runs.emplace(span.First, span);
  }
  ARuns.clear();
  ARuns.reserve(runs.size());
  for (const auto& [first, run] : runs) ARuns.push_back(run);
  // Neighbours of equal format are joined only at the end, so the map may hold adjacent equal runs
  // until then.
  TidyFormatRuns(ARuns);
  return overlapping;
}

// Index rule on runs: inserted lines open a gap (they take no format), deleted ones are cut out.
template <class TRun>
void ShiftFormatRuns(std::vector<TRun>& ARuns, int32_t AStart, int32_t ADelta) {
  if (ARuns.empty() || ADelta == 0) return;
  // Deleting 2 lines at 5 cuts out 5..6. Afterwards no run crosses AStart, so the split below
  // happens only for insertions.
  if (ADelta < 0) CutFormatRuns(ARuns, AStart, ClampToInt32(int64_t{AStart} - ADelta - 1));
  std::vector<TRun> shifted;
  for (TRun run : ARuns) {
    if (run.Last < AStart) {
      shifted.push_back(run);
      continue;
    }
    if (run.First < AStart) {  // an insertion inside the run splits it
      shifted.push_back(Span(run, run.First, AStart - 1));
      run.First = AStart;
    }
    run.First = ClampToInt32(int64_t{run.First} + ADelta);
    run.Last = ClampToInt32(int64_t{run.Last} + ADelta);
    shifted.push_back(run);
  }
  ARuns.swap(shifted);
  TidyFormatRuns(ARuns);
}

// Only the moved block and the lines it passes change places; they are moved one by one.
template <class TRun>
void MoveFormatRuns(std::vector<TRun>& ARuns, int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  if (ARuns.empty()) return;
  // The lines affected reach from the lower of the two starts to the end of the block at the
  // higher one. Moving 2..4 to start at 6 touches 2..8.
  const int32_t lo = std::min(AStart, AFinalStart);
  const int32_t hi = ClampToInt32(int64_t{std::max(AStart, AFinalStart)} + ACount - 1);
  // Collected before the cut below removes these lines from the runs. They return as runs of one
  // line, which the tidying joins again.
  std::map<int32_t, TRun> moved;
  for (const TRun& run : ARuns)
    for (int32_t i = std::max(run.First, lo); i <= std::min(run.Last, hi); ++i)
      moved.emplace(MoveIndexRule(i, AStart, ACount, AFinalStart), run);
  CutFormatRuns(ARuns, lo, hi);
  for (const auto& [index, run] : moved) ARuns.push_back(Span(run, index, index));
  TidyFormatRuns(ARuns);
}

}  // namespace

// Style 0 without best fit clears the format of these columns.
void TRowColSizing::SetColumnFormat(int32_t AFirst, int32_t ALast, int32_t AStyleIndex, bool ABestFit) {
  SetFormatRun(FColumnFormats, TColumnFormatRun{AFirst, ALast, AStyleIndex, ABestFit});
}

int32_t TRowColSizing::SetColumnFormats(const std::vector<TColumnFormatRun>& ASpans) {
  return SettleFormatSpans(FColumnFormats, ASpans);
}

int32_t TRowColSizing::GetColStyle(int32_t ACol) const noexcept {
  const TColumnFormatRun* run = FormatRunAt(FColumnFormats, ACol);
  return run ? run->StyleIndex : 0;
}

bool TRowColSizing::IsColBestFit(int32_t ACol) const noexcept {
  const TColumnFormatRun* run = FormatRunAt(FColumnFormats, ACol);
  return run && run->BestFit;
}

void TRowColSizing::SetRowFormat(int32_t AFirst, int32_t ALast, int32_t AStyleIndex) {
  SetFormatRun(FRowFormats, TRowFormatRun{AFirst, ALast, AStyleIndex});
}

int32_t TRowColSizing::SetRowFormats(const std::vector<TRowFormatRun>& ASpans) {
  return SettleFormatSpans(FRowFormats, ASpans);
}

int32_t TRowColSizing::GetRowStyle(int32_t ARow) const noexcept {
  const TRowFormatRun* run = FormatRunAt(FRowFormats, ARow);
  return run ? run->StyleIndex : 0;
}

double TRowColSizing::GetColWidthChars(int32_t ACol) const noexcept {
  const auto it = FColWidths.find(ACol);
  return it != FColWidths.end() ? it->second : FDefaultColWidth;
}

void TRowColSizing::SetColWidthChars(int32_t ACol, double AWidth) {
  FColWidths.insert_or_assign(ACol, AWidth);
  FColCache.NoteChanged(ACol);
}

double TRowColSizing::GetRowHeightPt(int32_t ARow) const noexcept {
  if (const auto it = FRowHeights.find(ARow); it != FRowHeights.end()) return it->second;
  // Compared again on reading, because the default height may have grown since the automatic one
  // was stored.
  if (const auto it = FAutoRowHeights.find(ARow); it != FAutoRowHeights.end() && it->second > FDefaultRowHeight)
    return it->second;
  return FDefaultRowHeight;
}

void TRowColSizing::SetRowHeightPt(int32_t ARow, double AHeight) {
  // A height set by hand replaces the automatic one, so after ClearRowHeight the row falls back to
  // the default until an automatic height is stored again.
  FAutoRowHeights.erase(ARow);
  FRowHeights.insert_or_assign(ARow, AHeight);
  FRowCache.NoteChanged(ARow);
}

void TRowColSizing::ClearColWidth(int32_t ACol) {
  if (FColWidths.erase(ACol) != 0) FColCache.NoteChanged(ACol);
}

void TRowColSizing::ClearRowHeight(int32_t ARow) {
  if (FRowHeights.erase(ARow) != 0) FRowCache.NoteChanged(ARow);
}

void TRowColSizing::SetAutoRowHeightPt(int32_t ARow, double AHeight) {
  // Only heights more than 0.01 pt above the default are kept. A smaller one removes the entry, so
  // a row whose content shrinks returns to the default.
  if (AHeight > FDefaultRowHeight + 0.01) FAutoRowHeights.insert_or_assign(ARow, AHeight);
  else FAutoRowHeights.erase(ARow);
  FRowCache.NoteChanged(ARow);
}

void TRowColSizing::ClearAutoRowHeight(int32_t ARow) {
  if (FAutoRowHeights.erase(ARow) != 0) FRowCache.NoteChanged(ARow);
}

int32_t TRowColSizing::ColWidthToPixels(double AWidthChars, int32_t ADPI) const noexcept {
  const double w = FMaxDigitWidth < 1 ? 7.0 : FMaxDigitWidth;
  // The fraction is cut off at 96 DPI before scaling: 8.43 characters of 7 px give 64.01, so 64
  // px, and 96 px at 144 DPI.
  return AtLeastOne(RoundToInt32(std::trunc(AWidthChars * w + 5) * ADPI / 96));
}

int32_t TRowColSizing::RowHeightToPixels(double AHeightPt, int32_t ADPI) noexcept {
  // A point is 1/72 inch: 15 pt are 20 px at 96 DPI and 25 px at 120 DPI. Even a height of 0 gives
  // 1 px; only hiding gives 0.
  return AtLeastOne(RoundToInt32(AHeightPt * ADPI / 72));
}

int32_t TRowColSizing::GetColWidthPixels(int32_t ACol, int32_t ADPI) const noexcept {
  return IsColHidden(ACol) ? 0 : ColWidthToPixels(GetColWidthChars(ACol), ADPI);
}

int32_t TRowColSizing::GetRowHeightPixels(int32_t ARow, int32_t ADPI) const noexcept {
  return IsRowHidden(ARow) ? 0 : RowHeightToPixels(GetRowHeightPt(ARow), ADPI);
}

namespace {
// The pointer form lets IndexDelta tell a missing entry from a stored size of any value.
template <class TMap>
const typename TMap::mapped_type* Lookup(const TMap& AMap, int32_t AIndex) noexcept {
  const auto it = AMap.find(AIndex);
  return it != AMap.end() ? &it->second : nullptr;
}
}  // namespace

// Where rows are hidden by default the default size is 0 and each shown row differs from it by
// its whole height.
int64_t TRowColSizing::RowDelta(int32_t ARow, int64_t ADefaultPx, int32_t ADPI) const noexcept {
  if (FRowsHiddenByDefault) return IsRowHidden(ARow) ? 0 : GetRowHeightPixels(ARow, ADPI) - ADefaultPx;
  // Has to agree with what RowOffsets builds from the same maps, or a patched table would differ
  // from a rebuilt one.
  return IndexDelta(IsRowHidden(ARow), Lookup(FRowHeights, ARow), Lookup(FAutoRowHeights, ARow), ADefaultPx,
                    [ADPI](double AHeight) -> int64_t { return RowHeightToPixels(AHeight, ADPI); });
}

int64_t TRowColSizing::ColDelta(int32_t ACol, int64_t ADefaultPx, int32_t ADPI) const noexcept {
  return IndexDelta(IsColHidden(ACol), Lookup(FColWidths, ACol), nullptr, ADefaultPx,
                    [this, ADPI](double AWidth) -> int64_t { return ColWidthToPixels(AWidth, ADPI); });
}

const TRowColSizing::TAxisOffsets& TRowColSizing::RowOffsets(int32_t ADPI) const {
  const auto build = [&](TAxisOffsets& AOut) {
    // Only the rows listed as shown can have a size here. With rows 2 and 4 shown at 20 px, Keys
    // is {2, 4} and Prefix is {0, 20, 40}, so row 5 starts at 40.
    if (FRowsHiddenByDefault) {
      AOut.DefaultPx = 0;
      AOut.Keys.clear();
      AOut.Prefix.assign(1, 0);
      for (auto it = FShownRows.lower_bound(1); it != FShownRows.end(); ++it)
        if (const int64_t delta = RowDelta(it->first, 0, ADPI); delta != 0) {
          AOut.Keys.push_back(it->first);
          AOut.Prefix.push_back(AOut.Prefix.back() + delta);
        }
      return;
    }
    // The default has to be set before the walk, which measures each difference against it; later
    // patches use the same value.
    AOut.DefaultPx = RowHeightToPixels(FDefaultRowHeight, ADPI);
    BuildAxisOffsets(AOut, {FRowHeights, &FAutoRowHeights, FHiddenRows},
                     [ADPI](double AHeight) -> int64_t { return RowHeightToPixels(AHeight, ADPI); });
  };
  return CachedOffsets(FRowCache, ADPI, build,
                       [&](int32_t ARow, int64_t ADefaultPx) { return RowDelta(ARow, ADefaultPx, ADPI); });
}

const TRowColSizing::TAxisOffsets& TRowColSizing::ColOffsets(int32_t ADPI) const {
  const auto build = [&](TAxisOffsets& AOut) {
    AOut.DefaultPx = ColWidthToPixels(FDefaultColWidth, ADPI);
    BuildAxisOffsets(AOut, {FColWidths, nullptr, FHiddenCols},
                     [this, ADPI](double AWidth) -> int64_t { return ColWidthToPixels(AWidth, ADPI); });
  };
  return CachedOffsets(FColCache, ADPI, build,
                       [&](int32_t ACol, int64_t ADefaultPx) { return ColDelta(ACol, ADefaultPx, ADPI); });
}

// The caches are built on first use after a change; building can only fail for lack of memory,
// and a lookup must not raise, so that case answers as if nothing was customised.
int32_t TRowColSizing::GetCumulativeColWidthBefore(int32_t ACol, int32_t ADPI) const noexcept {
  if (ACol <= 1) return 0;
  try {
    return ClampToInt32(CumulativeBefore(ColOffsets(ADPI), ACol));
  } catch (...) {
    return ClampToInt32((static_cast<int64_t>(ACol) - 1) * ColWidthToPixels(FDefaultColWidth, ADPI));
  }
}

int32_t TRowColSizing::GetCumulativeRowHeightBefore(int32_t ARow, int32_t ADPI) const noexcept {
  if (ARow <= 1) return 0;
  try {
    return ClampToInt32(CumulativeBefore(RowOffsets(ADPI), ARow));
  } catch (...) {
    return FRowsHiddenByDefault
               ? 0
               : ClampToInt32((static_cast<int64_t>(ARow) - 1) * RowHeightToPixels(FDefaultRowHeight, ADPI));
  }
}

int32_t TRowColSizing::FindColAtOffset(int32_t AOffsetPx, int32_t ADPI) const noexcept {
  if (AOffsetPx < 1) return 1;
  const int32_t d = ColWidthToPixels(FDefaultColWidth, ADPI);
  // With nothing customised a division answers, and no table has to be built.
  if (FColWidths.empty() && FHiddenCols.empty()) return UniformIndexAtOffset(AOffsetPx, d, MaxColumns);
  try {
    return FindIndexAtOffset(ColOffsets(ADPI), AOffsetPx, MaxColumns);
  } catch (...) {
    return UniformIndexAtOffset(AOffsetPx, d, MaxColumns);
  }
}

int32_t TRowColSizing::FindRowAtOffset(int32_t AOffsetPx, int32_t ADPI) const noexcept {
  if (AOffsetPx < 1) return 1;
  const int32_t d = RowHeightToPixels(FDefaultRowHeight, ADPI);
  if (FRowHeights.empty() && FAutoRowHeights.empty() && !AnyRowHidden())
    return UniformIndexAtOffset(AOffsetPx, d, MaxRows);
  try {
    return FindIndexAtOffset(RowOffsets(ADPI), AOffsetPx, MaxRows);
  } catch (...) {
    return UniformIndexAtOffset(AOffsetPx, d, MaxRows);
  }
}

// One counter for every sizing (loaders fill sheets on several threads), so that two sizings
// never show the same stamp over different hidden rows.
void TRowColSizing::NoteHiddenRowsWritten() noexcept {
  // Relaxed order is enough, as the counter only has to hand out distinct numbers and orders no
  // other data. The first stamp is 1.
  static std::atomic<uint64_t> stamps{0};
  FHiddenRowsStamp = stamps.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TRowColSizing::SetColHidden(int32_t ACol, bool AHidden) {
  if (AHidden) FHiddenCols.insert_or_assign(ACol, true);
  else FHiddenCols.erase(ACol);
  FColCache.NoteChanged(ACol);
}

void TRowColSizing::SetRowHidden(int32_t ARow, bool AHidden) {
  if (AHidden) {
    FHiddenRows.insert_or_assign(ARow, true);
    FShownRows.erase(ARow);
  } else {
    FHiddenRows.erase(ARow);
    // The list of shown rows is kept only while rows are hidden by default; otherwise the absence
    // of a hidden entry is enough.
    if (FRowsHiddenByDefault) FShownRows.insert_or_assign(ARow, true);
  }
  NoteHiddenRowsWritten();
  FRowCache.NoteChanged(ARow);
}

void TRowColSizing::SetRowsHiddenByDefault(bool AValue) {
  FRowsHiddenByDefault = AValue;
  // Rows shown individually are forgotten here, so this has to be called before SetRowHidden marks
  // the visible ones. Rows hidden individually stay in their own map.
  FShownRows.clear();
  NoteHiddenRowsWritten();
  FRowCache.Invalidate();
}

// ---- Outline levels ----

namespace {
int32_t LevelIn(const TRowColSizing::TLevelMap& AMap, int32_t AIndex) noexcept {
  const auto it = AMap.find(AIndex);
  return it != AMap.end() ? it->second : 0;
}

void StoreLevel(TRowColSizing::TLevelMap& AMap, int32_t AIndex, int32_t ALevel) {
  ALevel = std::clamp(ALevel, 0, MaxOutlineLevel);
  // Level 0 is stored as no entry, so ShowLevel can read the span of grouped lines from the first
  // and last key.
  if (ALevel == 0) AMap.erase(AIndex);
  else AMap.insert_or_assign(AIndex, ALevel);
}

bool FlagIn(const TRowColSizing::TFlagMap& AMap, int32_t AIndex) noexcept {
  const auto it = AMap.find(AIndex);
  return it != AMap.end() && it->second;
}

void StoreFlag(TRowColSizing::TFlagMap& AMap, int32_t AIndex, bool AValue) {
  if (AValue) AMap.insert_or_assign(AIndex, true);
  else AMap.erase(AIndex);
}

int32_t MaxLevelIn(const TRowColSizing::TLevelMap& AMap) noexcept {
  int32_t result = 0;
  for (const auto& [index, level] : AMap) result = std::max(result, level);
  return result;
}

int32_t GutterPixels(int32_t AMaxLevel, int32_t ADPI) noexcept {
  if (AMaxLevel == 0) return 0;
  const int32_t pitch = TRowColSizing::OutlineLevelPitch(ADPI);
  // Leaves room for one more column than there are levels, matching the button count. At 96 DPI
  // three levels take 4 * 18 = 72 px.
  return std::max(AtLeastOne(RoundToInt32(22.0 * ADPI / 96)), (AMaxLevel + 1) * pitch);
}

float LevelCenter(int32_t ALevel, int32_t AMaxLevel, float AGutterStart, int32_t ADPI, bool AOuterFirst) noexcept {
  const int32_t m = std::max(1, AMaxLevel);
  const int32_t l = std::clamp(ALevel, 1, m);
  const float pitch = static_cast<float>(TRowColSizing::OutlineLevelPitch(ADPI));
  // With 3 levels, a pitch of 18 and a gutter starting at 0, level 1 is centred at 9 when the
  // outer level comes first and at 45 otherwise.
  return AOuterFirst ? AGutterStart + (l - 0.5f) * pitch : AGutterStart + (m - l + 0.5f) * pitch;
}
}  // namespace

int32_t TRowColSizing::GetRowOutlineLevel(int32_t ARow) const noexcept { return LevelIn(FRowOutlineLevels, ARow); }
int32_t TRowColSizing::GetColOutlineLevel(int32_t ACol) const noexcept { return LevelIn(FColOutlineLevels, ACol); }
void TRowColSizing::SetRowOutlineLevel(int32_t ARow, int32_t ALevel) { StoreLevel(FRowOutlineLevels, ARow, ALevel); }
void TRowColSizing::SetColOutlineLevel(int32_t ACol, int32_t ALevel) { StoreLevel(FColOutlineLevels, ACol, ALevel); }
bool TRowColSizing::IsRowCollapsed(int32_t ARow) const noexcept { return FlagIn(FRowCollapsed, ARow); }
bool TRowColSizing::IsColCollapsed(int32_t ACol) const noexcept { return FlagIn(FColCollapsed, ACol); }
void TRowColSizing::SetRowCollapsed(int32_t ARow, bool ACollapsed) { StoreFlag(FRowCollapsed, ARow, ACollapsed); }
void TRowColSizing::SetColCollapsed(int32_t ACol, bool ACollapsed) { StoreFlag(FColCollapsed, ACol, ACollapsed); }
int32_t TRowColSizing::MaxRowOutlineLevel() const noexcept { return MaxLevelIn(FRowOutlineLevels); }
int32_t TRowColSizing::MaxColOutlineLevel() const noexcept { return MaxLevelIn(FColOutlineLevels); }

int32_t TRowColSizing::OutlineLevelButtonCount() const noexcept {
  const int32_t m = MaxRowOutlineLevel();
  // One button per level plus one that shows everything: ShowLevel(m + 1) hides nothing, since no
  // line has that level.
  return m == 0 ? 0 : m + 1;
}

int32_t TRowColSizing::OutlineColLevelButtonCount() const noexcept {
  const int32_t m = MaxColOutlineLevel();
  return m == 0 ? 0 : m + 1;
}

int32_t TRowColSizing::OutlineLevelPitch(int32_t ADPI) noexcept { return AtLeastOne(RoundToInt32(18.0 * ADPI / 96)); }
int32_t TRowColSizing::OutlineGutterPixels(int32_t ADPI) const noexcept {
  return GutterPixels(MaxRowOutlineLevel(), ADPI);
}
int32_t TRowColSizing::OutlineColGutterPixels(int32_t ADPI) const noexcept {
  return GutterPixels(MaxColOutlineLevel(), ADPI);
}

float TRowColSizing::OutlineLevelCenterX(int32_t ALevel, float AGutterLeft, int32_t ADPI,
                                         bool AOuterIsLeft) const noexcept {
  return LevelCenter(ALevel, MaxRowOutlineLevel(), AGutterLeft, ADPI, AOuterIsLeft);
}

float TRowColSizing::OutlineLevelCenterY(int32_t ALevel, float AGutterTop, int32_t ADPI,
                                         bool AOuterIsTop) const noexcept {
  return LevelCenter(ALevel, MaxColOutlineLevel(), AGutterTop, ADPI, AOuterIsTop);
}

// ---- Outline groups: one implementation for both axes ----

// The maps of one axis and its bounds. Hiding goes through the owner so that its offset caches
// see the change.
struct TOutlineAxisAccess {
  TRowColSizing& Owner;
  bool Rows;

  // For the const queries, which call only reading methods of the accessor. The changing
  // operations build it from a non-const owner instead.
  static const TOutlineAxisAccess ForRows(const TRowColSizing& A) { return {const_cast<TRowColSizing&>(A), true}; }
  static const TOutlineAxisAccess ForCols(const TRowColSizing& A) { return {const_cast<TRowColSizing&>(A), false}; }

  // Bounds each walk along an axis: a group is followed for at most this many lines beyond its
  // first detail, and an owning summary is sought no farther away than this.
  static constexpr int32_t MaxSteps = 10000;
  int32_t MaxIndex() const noexcept { return Rows ? MaxRows : MaxColumns; }
  bool SummaryAfter() const noexcept { return Rows ? Owner.FOutlineSummaryBelow : Owner.FOutlineSummaryRight; }
  const TRowColSizing::TLevelMap& Levels() const noexcept {
    return Rows ? Owner.FRowOutlineLevels : Owner.FColOutlineLevels;
  }
  int32_t Level(int32_t AIndex) const noexcept { return LevelIn(Levels(), AIndex); }
  bool Collapsed(int32_t AIndex) const noexcept {
    return FlagIn(Rows ? Owner.FRowCollapsed : Owner.FColCollapsed, AIndex);
  }
  void SetCollapsed(int32_t AIndex, bool AValue) const {
    StoreFlag(Rows ? Owner.FRowCollapsed : Owner.FColCollapsed, AIndex, AValue);
  }
  bool Hidden(int32_t AIndex) const noexcept { return Rows ? Owner.IsRowHidden(AIndex) : Owner.IsColHidden(AIndex); }
  void SetHidden(int32_t AIndex, bool AValue) const {
    if (Rows) Owner.SetRowHidden(AIndex, AValue);
    else Owner.SetColHidden(AIndex, AValue);
  }

  // The detail next to the summary. It carries the group's own level and is hidden only when the
  // group is folded, while the far end may belong to a folded inner group.
  int32_t NearestDetail(int32_t AFirst, int32_t ALast) const noexcept { return SummaryAfter() ? ALast : AFirst; }
  bool FindGroupDetails(int32_t ASummary, int32_t& AFirst, int32_t& ALast) const noexcept;
  int32_t FindOwningSummary(int32_t ADetail) const noexcept;
  int32_t GroupLevel(int32_t ASummary) const noexcept;
  bool ToggleGroup(int32_t ASummary) const;
  bool ShowLevel(int32_t ALevel) const;
  void SetDetailsHidden(int32_t AFirst, int32_t ALast, bool AHidden) const;
};

// The details are the unbroken run of lines next to the summary whose level is above its own. With
// rows 2..4 at level 1, row 5 at 0 and summaries below, row 5 yields 2..4. Without a group both
// outputs are 0.
bool TOutlineAxisAccess::FindGroupDetails(int32_t ASummary, int32_t& AFirst, int32_t& ALast) const noexcept {
  AFirst = 0;
  ALast = 0;
  if (ASummary < 1 || ASummary > MaxIndex()) return false;
  const int32_t s = Level(ASummary);
  const int32_t step = SummaryAfter() ? -1 : 1;
  const int32_t first = ASummary + step;
  if (first < 1 || first > MaxIndex() || Level(first) <= s) return false;
  int32_t edge = first;  // the detail farthest from the summary so far
  for (int32_t i = 0; i < MaxSteps; ++i) {
    const int32_t next = edge + step;
    if (next < 1 || next > MaxIndex() || Level(next) <= s) break;
    edge = next;
  }
  AFirst = std::min(first, edge);
  ALast = std::max(first, edge);
  return ALast >= AFirst;
}

// Walks towards the side of the summaries and returns 0 if none is found. With rows 2 to 4 at
// levels 1, 2, 1 and summaries below, detail 3 belongs to summary 4, although row 4 is itself a
// detail of an outer group.
int32_t TOutlineAxisAccess::FindOwningSummary(int32_t ADetail) const noexcept {
  if (ADetail < 1 || ADetail > MaxIndex()) return 0;
  const int32_t l = Level(ADetail);
  const int32_t step = SummaryAfter() ? 1 : -1;
  int32_t r = ADetail;
  for (int32_t i = 0; i < MaxSteps; ++i) {
    r += step;
    if (r < 1 || r > MaxIndex()) break;
    // A line at the same or a deeper level cannot be the summary of this detail. A detail of level
    // 0 therefore never finds one.
    if (Level(r) >= l) continue;
    int32_t first = 0, last = 0;
    if (FindGroupDetails(r, first, last) && first <= ADetail && ADetail <= last) return r;
  }
  return 0;
}

// 0 means that there is no group at this line.
int32_t TOutlineAxisAccess::GroupLevel(int32_t ASummary) const noexcept {
  int32_t first = 0, last = 0;
  if (!FindGroupDetails(ASummary, first, last)) return 0;
  const int32_t level = Level(NearestDetail(first, last));
  return level != 0 ? level : Level(ASummary) + 1;
}

void TOutlineAxisAccess::SetDetailsHidden(int32_t AFirst, int32_t ALast, bool AHidden) const {
  for (int32_t r = AFirst; r <= ALast; ++r) SetHidden(r, AHidden);
}

bool TOutlineAxisAccess::ToggleGroup(int32_t ASummary) const {
  int32_t first = 0, last = 0;
  if (!FindGroupDetails(ASummary, first, last)) return false;
  // A group whose nearest detail was hidden by other means counts as folded too, so the first
  // toggle shows it.
  const bool folded = Collapsed(ASummary) || Hidden(NearestDetail(first, last));
  if (!folded) {
    SetDetailsHidden(first, last, true);
    SetCollapsed(ASummary, true);
    return true;
  }
  // Shows every detail, including lines hidden individually. The loop below then hides the
  // contents of inner groups again, whose collapsed flags folding the outer group never touched.
  SetDetailsHidden(first, last, false);
  SetCollapsed(ASummary, false);
  // A folded inner group stays folded.
  for (int32_t r = first; r <= last; ++r) {
    int32_t innerFirst = 0, innerLast = 0;
    if (Collapsed(r) && FindGroupDetails(r, innerFirst, innerLast)) SetDetailsHidden(innerFirst, innerLast, true);
  }
  return true;
}

bool TOutlineAxisAccess::ShowLevel(int32_t ALevel) const {
  const int32_t m = MaxLevelIn(Levels());
  if (m == 0) return false;
  // Level 1 hides all grouped lines and m + 1 shows them all. With two levels, 2 shows the lines
  // of level 1 and hides those of level 2.
  const int32_t l = std::clamp(ALevel, 1, m + 1);
  // The span of levelled indexes widened by one on each side for the summaries at its ends.
  const auto lo = static_cast<int32_t>(std::max<int64_t>(1, int64_t(Levels().begin()->first) - 1));
  const auto hi = static_cast<int32_t>(std::min<int64_t>(MaxIndex(), int64_t(Levels().rbegin()->first) + 1));
  // Lines of level 0 within the span are shown as well, even if they had been hidden individually.
  for (int32_t r = lo; r <= hi; ++r) SetHidden(r, Level(r) >= l);
  for (int32_t r = lo; r <= hi; ++r) {
    int32_t first = 0, last = 0;
    // Sets the flags to match what was just hidden, so that the next ToggleGroup goes the right
    // way.
    if (FindGroupDetails(r, first, last)) SetCollapsed(r, std::max(1, GroupLevel(r)) >= l);
  }
  return true;
}

bool TRowColSizing::FindRowGroupDetails(int32_t ASummaryRow, int32_t& AFirstDetail,
                                        int32_t& ALastDetail) const noexcept {
  return TOutlineAxisAccess::ForRows(*this).FindGroupDetails(ASummaryRow, AFirstDetail, ALastDetail);
}
bool TRowColSizing::FindColGroupDetails(int32_t ASummaryCol, int32_t& AFirstDetail,
                                        int32_t& ALastDetail) const noexcept {
  return TOutlineAxisAccess::ForCols(*this).FindGroupDetails(ASummaryCol, AFirstDetail, ALastDetail);
}
int32_t TRowColSizing::FindOwningSummaryRow(int32_t ADetailRow) const noexcept {
  return TOutlineAxisAccess::ForRows(*this).FindOwningSummary(ADetailRow);
}
int32_t TRowColSizing::FindOwningSummaryCol(int32_t ADetailCol) const noexcept {
  return TOutlineAxisAccess::ForCols(*this).FindOwningSummary(ADetailCol);
}
int32_t TRowColSizing::RowGroupLevel(int32_t ASummaryRow) const noexcept {
  return TOutlineAxisAccess::ForRows(*this).GroupLevel(ASummaryRow);
}
int32_t TRowColSizing::ColGroupLevel(int32_t ASummaryCol) const noexcept {
  return TOutlineAxisAccess::ForCols(*this).GroupLevel(ASummaryCol);
}
bool TRowColSizing::ToggleRowGroup(int32_t ASummaryRow) {
  return TOutlineAxisAccess{*this, true}.ToggleGroup(ASummaryRow);
}
bool TRowColSizing::ToggleColGroup(int32_t ASummaryCol) {
  return TOutlineAxisAccess{*this, false}.ToggleGroup(ASummaryCol);
}
bool TRowColSizing::ShowRowOutlineLevel(int32_t ALevel) { return TOutlineAxisAccess{*this, true}.ShowLevel(ALevel); }
bool TRowColSizing::ShowColOutlineLevel(int32_t ALevel) { return TOutlineAxisAccess{*this, false}.ShowLevel(ALevel); }

// ---- Structural changes ----

void TRowColSizing::ShiftRows(int32_t AStartRow, int32_t ADelta) {
  if (ADelta == 0) return;
  ShiftMapKeys(FRowHeights, AStartRow, ADelta);
  ShiftMapKeys(FAutoRowHeights, AStartRow, ADelta);
  ShiftMapKeys(FHiddenRows, AStartRow, ADelta);
  // Rows inserted among shown rows of a sheet whose rows are hidden by default show too.
  const bool insertedShow = FRowsHiddenByDefault && ADelta > 0 && FShownRows.count(AStartRow) != 0;
  // The test above has to come first, because this shift moves the entry at AStartRow away.
  // Inserting 2 rows at a shown row 5 moves it to 7 and lists 5 and 6 as shown.
  ShiftMapKeys(FShownRows, AStartRow, ADelta);
  for (int64_t r = AStartRow; insertedShow && r < int64_t(AStartRow) + ADelta && r <= MaxRows; ++r)
    FShownRows.insert_or_assign(static_cast<int32_t>(r), true);
  NoteHiddenRowsWritten();
  ShiftMapKeys(FRowOutlineLevels, AStartRow, ADelta);
  ShiftMapKeys(FRowCollapsed, AStartRow, ADelta);
  ShiftFormatRuns(FRowFormats, AStartRow, ADelta);
  // Renumbering changes the keys themselves, so the tables are dropped instead of patched.
  FRowCache.Invalidate();
}

void TRowColSizing::ShiftColumns(int32_t AStartCol, int32_t ADelta) {
  if (ADelta == 0) return;
  ShiftMapKeys(FColWidths, AStartCol, ADelta);
  ShiftMapKeys(FHiddenCols, AStartCol, ADelta);
  ShiftMapKeys(FColOutlineLevels, AStartCol, ADelta);
  ShiftMapKeys(FColCollapsed, AStartCol, ADelta);
  ShiftFormatRuns(FColumnFormats, AStartCol, ADelta);
  FColCache.Invalidate();
}

void TRowColSizing::MoveRows(int32_t AStartRow, int32_t ACount, int32_t AFinalStart) {
  // The map and run helpers below all get the same checked arguments, so either everything moves
  // together or nothing does.
  if (!IsEffectiveMove(AStartRow, ACount, AFinalStart)) return;
  MoveMapKeys(FRowHeights, AStartRow, ACount, AFinalStart);
  MoveMapKeys(FAutoRowHeights, AStartRow, ACount, AFinalStart);
  MoveMapKeys(FHiddenRows, AStartRow, ACount, AFinalStart);
  MoveMapKeys(FShownRows, AStartRow, ACount, AFinalStart);
  NoteHiddenRowsWritten();
  MoveMapKeys(FRowOutlineLevels, AStartRow, ACount, AFinalStart);
  MoveMapKeys(FRowCollapsed, AStartRow, ACount, AFinalStart);
  MoveFormatRuns(FRowFormats, AStartRow, ACount, AFinalStart);
  FRowCache.Invalidate();
}

// Columns have no automatic sizes, no list of shown ones and no stamp for hidden ones, so fewer
// maps move than for rows. A new map kept per column has to be added here, in ShiftColumns and in
// Clear.
void TRowColSizing::MoveColumns(int32_t AStartCol, int32_t ACount, int32_t AFinalStart) {
  if (!IsEffectiveMove(AStartCol, ACount, AFinalStart)) return;
  MoveMapKeys(FColWidths, AStartCol, ACount, AFinalStart);
  MoveMapKeys(FHiddenCols, AStartCol, ACount, AFinalStart);
  MoveMapKeys(FColOutlineLevels, AStartCol, ACount, AFinalStart);
  MoveMapKeys(FColCollapsed, AStartCol, ACount, AFinalStart);
  MoveFormatRuns(FColumnFormats, AStartCol, ACount, AFinalStart);
  FColCache.Invalidate();
}

}  // namespace Quadrivon
