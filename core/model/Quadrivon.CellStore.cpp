#include "Quadrivon.CellStore.hpp"

#include <algorithm>
#include <bit>
#include <new>
#include <stdexcept>
#include <utility>

namespace Quadrivon {

namespace {

bool ZeroBits(double AValue) noexcept { return std::bit_cast<uint64_t>(AValue) == 0; }

// True when the members the kind does not use hold their defaults, so the value can be rebuilt
// from its kind and one member.
bool IsCanonical(const TCellValue& V) noexcept {
  switch (V.Kind) {
    case cvkEmpty:
      return V.ErrorCode == ceNone && !V.BooleanValue && ZeroBits(V.Number) && V.Text.empty() && V.Formula.empty();
    case cvkNumber: return V.ErrorCode == ceNone && !V.BooleanValue && V.Text.empty() && V.Formula.empty();
    case cvkText: return V.ErrorCode == ceNone && !V.BooleanValue && ZeroBits(V.Number) && V.Formula.empty();
    case cvkBoolean: return V.ErrorCode == ceNone && ZeroBits(V.Number) && V.Text.empty() && V.Formula.empty();
    case cvkError: return !V.BooleanValue && ZeroBits(V.Number) && V.Text.empty() && V.Formula.empty();
    default: return false;
  }
}

bool IsBlankValue(const TCellValue& V) noexcept { return V.Kind == cvkEmpty && IsCanonical(V); }

bool IsBlankSparkline(const TSparklineData& S) noexcept {
  return S.Kind == spkNone && ZeroBits(S.Value) && ZeroBits(S.MaxVal) && S.Color == 0 && S.Values.empty();
}

bool NeedsSideRecord(const TCell& C) noexcept {
  return C.Value.Kind == cvkFormula || !IsCanonical(C.Value) || !C.RichText.empty() || C.HasCachedValue ||
         !IsBlankValue(C.CachedValue) || !IsBlankSparkline(C.Sparkline);
}

std::size_t HashFormat(const TCellFormat& F, int32_t AStyle, bool AHas) noexcept {
  std::size_t h = std::hash<std::u16string>()(F.Font.Name) ^ (std::hash<std::u16string>()(F.NumberFormat) << 1);
  auto mix = [&h](uint64_t V) { h ^= std::hash<uint64_t>()(V) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
  mix(std::bit_cast<uint32_t>(F.Font.Size));
  mix((uint64_t{F.Font.Bold} << 1) | uint64_t{F.Font.Italic} | (uint64_t{AHas} << 2));
  mix(F.Font.Color.ARGB);
  mix((uint64_t(static_cast<uint32_t>(F.Fill.PatternType)) << 32) | F.Fill.ForegroundColor.ARGB);
  mix(static_cast<uint32_t>(AStyle));
  mix((uint64_t{F.Alignment.Horizontal} << 8) | F.Alignment.Vertical | (uint64_t{F.Border.Bottom.Style} << 16));
  return h;
}

const TCellFormat& DefaultFormat() {
  static const TCellFormat format = TCellFormat::Default();
  return format;
}

constexpr std::size_t PooledTextMax = 32;   // longer texts are rarely repeated
// A slot's text gives way only after this many other texts in a row asked for the slot: a
// column of distinct names then seldom evicts (each eviction touches the evicted text, far away
// in memory), while a word that repeats takes its slot soon enough.
constexpr uint32_t PoolPatience = 4;

}  // namespace

// ---- TEntry ----

TCellStore::TEntry::TEntry(TEntry&& AOther) noexcept
    : FMeta(AOther.FMeta) {
  TakePayload(AOther);
}

TCellStore::TEntry& TCellStore::TEntry::operator=(TEntry&& AOther) noexcept {
  if (this != &AOther) {
    ReleasePayload();
    FMeta = AOther.FMeta;
    TakePayload(AOther);
  }
  return *this;
}

void TCellStore::TEntry::TakePayload(TEntry& AOther) noexcept {
  switch (Kind()) {
    case ekText:
      new (&FData.Text) TSharedText(std::move(AOther.FData.Text));
      AOther.FData.Text.~TSharedText();
      break;
    case ekSide: FData.Side = AOther.FData.Side; break;
    case ekBoolean: FData.Boolean = AOther.FData.Boolean; break;
    case ekError: FData.Error = AOther.FData.Error; break;
    default: FData.Number = AOther.FData.Number; break;
  }
  AOther.SetKind(ekEmpty);
  AOther.SetSideFlags(0);
}

void TCellStore::TEntry::ReleasePayload() noexcept {
  if (Kind() == ekText) FData.Text.~TSharedText();
  if (Kind() == ekSide) delete FData.Side;
  SetKind(ekEmpty);
  SetSideFlags(0);
}

// ---- lookup ----

namespace {
std::atomic<uint64_t> NextStoreId{1};
}  // namespace

TCellStore::TCellStore() : FTextPool(std::size_t(1) << 14), FId(NextStoreId.fetch_add(1, std::memory_order_relaxed)) {
  FFormats.emplace_back();
}

namespace {

// Where this thread's last lookup in a store landed, by the store's id: threads reading one store
// side by side each keep their own place. A place is only where a search starts, so one left
// behind by an edit costs probes, never a wrong answer.
struct TLookupHint {
  uint64_t Store = 0;
  uint32_t Chunk = 0;
  uint32_t Pos = 0;
};
thread_local TLookupHint LookupHints[4];

TLookupHint& HintFor(uint64_t AStore) noexcept {
  TLookupHint& hint = LookupHints[AStore & 3];
  if (hint.Store != AStore) hint = TLookupHint{AStore, 0, 0};
  return hint;
}

}  // namespace

// AKey is a compact key.
std::size_t TCellStore::ChunkOf(uint64_t AKey) const noexcept {
  const std::size_t n = FChunks.size();
  TLookupHint& place = HintFor(FId);
  const std::size_t hint = place.Chunk;
  if (hint < n && AKey >= FFirstKeys[hint] && (hint + 1 == n || AKey < FFirstKeys[hint + 1])) return hint;
  const auto it = std::upper_bound(FFirstKeys.begin(), FFirstKeys.end(), AKey);
  const std::size_t c = it == FFirstKeys.begin() ? 0 : static_cast<std::size_t>(it - FFirstKeys.begin()) - 1;
  place.Chunk = static_cast<uint32_t>(c);
  return c;
}

const TCellStore::TEntry* TCellStore::Find(uint64_t AFullKey) const noexcept {
  if (FChunks.empty() || !IsStorable(AFullKey)) return nullptr;
  const uint64_t AKey = CompactKey(AFullKey);
  TLookupHint& place = HintFor(FId);
  const std::size_t hintChunk = place.Chunk;
  const std::size_t c = ChunkOf(AKey);
  const TChunk& chunk = FChunks[c];
  const std::size_t n = chunk.size();
  // Reads cluster: the cells of one row, the next row, the entry after the last one found. The
  // search gallops out from where the last lookup landed, so a nearby key costs a few probes in
  // cache lines already read; a far one costs about twice a plain binary search.
  std::size_t lo = 0, hi = n;  // the key, if stored, is in [lo, hi)
  const std::size_t hint = place.Pos;
  if (c == hintChunk && hint < n) {  // a position in another chunk says nothing here
    const uint64_t at = chunk[hint].Compact();
    if (at == AKey) return &chunk[hint];
    if (at < AKey) {
      std::size_t step = 1, prev = hint;
      while (prev + step < n && chunk[prev + step].Compact() < AKey) {
        prev += step;
        step *= 2;
      }
      lo = prev + 1;
      hi = std::min(n, prev + step + 1);
    } else {
      std::size_t step = 1, prev = hint;  // chunk[prev] is above the key
      while (step <= prev && chunk[prev - step].Compact() > AKey) {
        prev -= step;
        step *= 2;
      }
      lo = step <= prev ? prev - step : 0;
      hi = prev;
    }
  }
  const auto it = std::lower_bound(chunk.begin() + static_cast<std::ptrdiff_t>(lo),
                                   chunk.begin() + static_cast<std::ptrdiff_t>(hi), AKey,
                                   [](const TEntry& E, uint64_t K) { return E.Compact() < K; });
  if (it == chunk.begin() + static_cast<std::ptrdiff_t>(hi) || it->Compact() != AKey) return nullptr;
  place.Pos = static_cast<uint32_t>(it - chunk.begin());
  return &*it;
}

TCellStore::const_iterator TCellStore::LowerBound(uint64_t AFullKey) const noexcept {
  if (FChunks.empty()) return end();
  const uint64_t AKey = CompactKey(AFullKey);
  const std::size_t c = ChunkOf(AKey);
  const TChunk& chunk = FChunks[c];
  const auto it = std::lower_bound(chunk.begin(), chunk.end(), AKey,
                                   [](const TEntry& E, uint64_t K) { return E.Compact() < K; });
  if (it == chunk.end()) return {&FChunks, c + 1, 0};
  return {&FChunks, c, static_cast<std::size_t>(it - chunk.begin())};
}

bool TCellStore::RowsWrittenSince(int32_t ACol, uint64_t ASince, std::vector<int32_t>& ARows) const {
  if (FLayoutVersion > ASince) return false;
  if (ColumnVersion(ACol) <= ASince) return true;
  const TColumnLog& log = FColumnLogs[static_cast<std::size_t>(ACol)];
  uint32_t newer = 0;
  for (uint32_t k = 0; k < TColumnLog::Size; ++k)
    if (log.Versions[k] > ASince) {
      ARows.push_back(log.Rows[k]);
      ++newer;
    }
  return newer < TColumnLog::Size;  // with every entry newer, older writes may have dropped out
}

void TCellStore::ForEachInRange(const TCellRange& ARange, const std::function<void(const TEntry&)>& AVisit) const {
  const TCellRange r = ARange.Normalize();
  const int32_t firstCol = std::max(r.StartCol, 1), lastCol = std::min(r.EndCol, MaxColumns);
  const int32_t lastRow = std::min(r.EndRow, MaxRows);
  if (firstCol > lastCol) return;
  auto it = LowerBound(TCellAddress::Create(firstCol, std::max(r.StartRow, 1)).Packed());
  while (it != end()) {
    const TCellAddress a = it->Address();
    if (a.Row > lastRow) break;
    if (a.Col < firstCol || a.Col > lastCol) {
      // The next cell inside is usually a few entries on: step there, search only when farther.
      const uint64_t target = TCellAddress::Create(firstCol, a.Col < firstCol ? a.Row : a.Row + 1).Packed();
      int steps = 0;
      do ++it;
      while (++steps < 16 && it != end() && it->Key() < target);
      if (it != end() && it->Key() < target) it = LowerBound(target);
    } else {
      AVisit(*it);
      ++it;
    }
  }
}

TCell TCellStore::ToCell(const TEntry& AEntry) const {
  TCell c;
  const TFormatKey& f = FFormats[AEntry.FormatId()];
  c.StyleIndex = f.StyleIndex;
  c.HasFormatOverride = f.HasOverride;
  if (!f.OverrideIsDefault) c.FormatOverride = f.Override;
  if (const TSideRecord* s = AEntry.Side()) {
    c.Value = s->Value;
    c.CachedValue = s->CachedValue;
    c.HasCachedValue = s->HasCachedValue;
    if (s->Extras) {
      c.RichText = s->Extras->RichText;
      c.Sparkline = s->Extras->Sparkline;
    }
    return c;
  }
  AEntry.ReadValue(c.Value);
  return c;
}

// ---- writing ----

void TCellStore::CheckStorable(uint64_t AKey) {
  if (!IsStorable(AKey)) throw std::out_of_range("cell address outside the sheet");
}

uint32_t TCellStore::NextFormatId() {
  if (FFormats.size() > MaxFormatId) throw std::length_error("too many distinct cell formats on one sheet");
  return static_cast<uint32_t>(FFormats.size());
}

uint32_t TCellStore::InternStyle(int32_t AStyleIndex) {
  if (AStyleIndex == 0) return 0;
  if (AStyleIndex == FLastStyle) return FLastStyleId;
  uint32_t id;
  if (auto it = FStyleOnlyIds.find(AStyleIndex); it != FStyleOnlyIds.end()) {
    id = it->second;
  } else {
    id = NextFormatId();
    FFormats.push_back({AStyleIndex, false, true, {}});
    FStyleOnlyIds.emplace(AStyleIndex, id);
  }
  FLastStyle = AStyleIndex;
  FLastStyleId = id;
  return id;
}

uint32_t TCellStore::InternFormat(const TCell& ACell) {
  const bool overrideIsDefault = ACell.FormatOverride == DefaultFormat();
  if (!ACell.HasFormatOverride && overrideIsDefault) return InternStyle(ACell.StyleIndex);
  const std::size_t h = HashFormat(ACell.FormatOverride, ACell.StyleIndex, ACell.HasFormatOverride);
  for (auto [it, last] = FOverrideIds.equal_range(h); it != last; ++it) {
    const TFormatKey& k = FFormats[it->second];
    if (k.StyleIndex == ACell.StyleIndex && k.HasOverride == ACell.HasFormatOverride &&
        k.Override == ACell.FormatOverride)
      return it->second;
  }
  const uint32_t id = NextFormatId();
  FFormats.push_back({ACell.StyleIndex, ACell.HasFormatOverride, overrideIsDefault, ACell.FormatOverride});
  FOverrideIds.emplace(h, id);
  return id;
}

// ---- TTextPool ----

TTextPool::TSlot& TTextPool::Slot(std::size_t AHash) {
  if (FSlots.empty()) FSlots.resize(FSlotCount);
  return FSlots[AHash & (FSlotCount - 1)];
}

TSharedText TTextPool::Share(const TSharedText& AText) {
  if (AText.size() > PooledTextMax || AText.empty()) return AText;
  const std::size_t hash = std::hash<std::u16string_view>()(AText.View());
  TSlot& slot = Slot(hash);
  if (slot.Hash == hash && slot.Text == AText) {
    slot.Misses = 0;
    return slot.Text;
  }
  if (!slot.Text.empty() && ++slot.Misses < PoolPatience) return AText;
  slot.Misses = 0;
  slot.Hash = hash;
  slot.Text = AText;
  return AText;
}

// Looks in the pool before allocating, so a repeated text costs no allocation at all.
TSharedText TTextPool::Share(std::u16string_view AText) {
  if (AText.size() > PooledTextMax || AText.empty()) return TSharedText(AText);
  const std::size_t hash = std::hash<std::u16string_view>()(AText);
  TSlot& slot = Slot(hash);
  if (slot.Hash == hash && slot.Text == AText) {
    slot.Misses = 0;
    return slot.Text;
  }
  if (!slot.Text.empty() && ++slot.Misses < PoolPatience) return TSharedText(AText);
  slot.Misses = 0;
  slot.Hash = hash;
  slot.Text = TSharedText(AText);
  return slot.Text;
}

// A text is shared through the store's pool when one is given, kept as given otherwise.
void TCellStore::EncodeValue(TEntry& AEntry, const TCellValue& AValue, TCellStore* AStore) {
  switch (AValue.Kind) {
    case cvkNumber: AEntry.SetKind(TEntry::ekNumber); AEntry.FData.Number = AValue.Number; break;
    case cvkBoolean: AEntry.SetKind(TEntry::ekBoolean); AEntry.FData.Boolean = AValue.BooleanValue; break;
    case cvkError: AEntry.SetKind(TEntry::ekError); AEntry.FData.Error = AValue.ErrorCode; break;
    case cvkText:
      new (&AEntry.FData.Text) TSharedText(AStore ? AStore->FTextPool.Share(AValue.Text) : AValue.Text);
      AEntry.SetKind(TEntry::ekText);
      break;
    default: AEntry.SetKind(TEntry::ekEmpty); break;
  }
}

void TCellStore::Encode(TEntry& AEntry, const TCell& ACell) {
  AEntry.SetFormatId(InternFormat(ACell));
  if (!NeedsSideRecord(ACell)) {
    EncodeValue(AEntry, ACell.Value, this);
    return;
  }
  auto* side = new TSideRecord{ACell.Value, ACell.CachedValue, ACell.HasCachedValue, nullptr};
  if (!ACell.RichText.empty() || !IsBlankSparkline(ACell.Sparkline))
    side->Extras.reset(new TSideRecord::TExtras{ACell.RichText, ACell.Sparkline});
  AEntry.FData.Side = side;
  AEntry.SetKind(TEntry::ekSide);
  AEntry.SetSideFlags(static_cast<uint8_t>((ACell.Value.Kind == cvkFormula ? TEntry::sfFormula : 0) |
                                           (ACell.Sparkline.Kind != spkNone ? TEntry::sfSparkline : 0)));
}

void TCellStore::InsertAt(std::size_t AChunk, std::size_t APos, TEntry&& AEntry) {
  ++FShapeVersion;
  if (FChunks.empty()) {
    FChunks.emplace_back();
    FFirstKeys.push_back(AEntry.Compact());
  }
  if (FChunks[AChunk].size() >= MaxChunk) {
    const bool appendAtEnd = AChunk + 1 == FChunks.size() && APos == FChunks[AChunk].size();
    // Cells typed or imported in order only ever append: start a fresh chunk then, so chunks stay full.
    const std::size_t half = appendAtEnd ? MaxChunk : MaxChunk / 2;
    TChunk right;
    right.reserve(MaxChunk);
    TChunk& left = FChunks[AChunk];
    for (std::size_t i = half; i < left.size(); ++i) right.push_back(std::move(left[i]));
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(half), left.end());
    const uint64_t rightKey = right.empty() ? AEntry.Compact() : right.front().Compact();
    FChunks.insert(FChunks.begin() + static_cast<std::ptrdiff_t>(AChunk + 1), std::move(right));
    FFirstKeys.insert(FFirstKeys.begin() + static_cast<std::ptrdiff_t>(AChunk + 1), rightKey);
    if (APos >= half) {
      ++AChunk;
      APos -= half;
    }
  }
  TChunk& chunk = FChunks[AChunk];
  if (APos == 0) FFirstKeys[AChunk] = AEntry.Compact();
  chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(APos), std::move(AEntry));
  ++FCount;
  TLookupHint& place = HintFor(FId);
  place.Chunk = static_cast<uint32_t>(AChunk);
  place.Pos = static_cast<uint32_t>(APos);
}

void TCellStore::RemoveAt(std::size_t AChunk, std::size_t APos) {
  ++FShapeVersion;
  TChunk& chunk = FChunks[AChunk];
  chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(APos));
  --FCount;
  if (chunk.empty()) {
    FChunks.erase(FChunks.begin() + static_cast<std::ptrdiff_t>(AChunk));
    FFirstKeys.erase(FFirstKeys.begin() + static_cast<std::ptrdiff_t>(AChunk));
    return;
  }
  if (APos == 0) FFirstKeys[AChunk] = chunk.front().Compact();
  // Merge a thinned chunk with its successor so deletions do not leave many near-empty chunks.
  if (AChunk + 1 < FChunks.size() && chunk.size() + FChunks[AChunk + 1].size() <= MaxChunk / 2) {
    for (TEntry& e : FChunks[AChunk + 1]) chunk.push_back(std::move(e));
    FChunks.erase(FChunks.begin() + static_cast<std::ptrdiff_t>(AChunk + 1));
    FFirstKeys.erase(FFirstKeys.begin() + static_cast<std::ptrdiff_t>(AChunk + 1));
  }
}

// Filling a sheet in order only ever appends: the last chunk fills up in place, and a full one
// is followed by a fresh chunk with room for a whole chunk, so no entry moves twice.
const TCellStore::TEntry& TCellStore::Append(TEntry&& AEntry) {
  const uint64_t key = AEntry.Compact();
  Touch(AEntry.Key());
  ++FShapeVersion;
  if (FChunks.empty() || FChunks.back().size() >= MaxChunk) {
    TChunk chunk;
    chunk.reserve(FChunks.empty() ? 16 : MaxChunk);  // a small sheet keeps a small first chunk
    chunk.push_back(std::move(AEntry));
    FChunks.push_back(std::move(chunk));
    try {
      FFirstKeys.push_back(key);
    } catch (...) {
      FChunks.pop_back();
      throw;
    }
  } else {
    FChunks.back().push_back(std::move(AEntry));
  }
  ++FCount;
  return FChunks.back().back();
}

const TCellStore::TEntry& TCellStore::Store(TEntry&& AEntry) {
  const uint64_t key = AEntry.Compact();
  if (FChunks.empty() || FChunks.back().back().Compact() < key) return Append(std::move(AEntry));
  Touch(AEntry.Key());
  const std::size_t c = ChunkOf(key);
  TChunk& chunk = FChunks[c];
  const auto it = std::lower_bound(chunk.begin(), chunk.end(), key,
                                   [](const TEntry& E, uint64_t K) { return E.Compact() < K; });
  if (it != chunk.end() && it->Compact() == key) {
    *it = std::move(AEntry);
    return *it;
  }
  InsertAt(c, static_cast<std::size_t>(it - chunk.begin()), std::move(AEntry));
  const TLookupHint& place = HintFor(FId);
  return FChunks[place.Chunk][place.Pos];
}

void TCellStore::Put(uint64_t AKey, const TCell& ACell) {
  if (ACell.IsEmpty()) {
    Erase(AKey);
    return;
  }
  CheckStorable(AKey);
  TEntry entry(AKey);
  Encode(entry, ACell);
  Store(std::move(entry));
}

void TCellStore::PutValue(uint64_t AKey, const TCellValue& AValue, int32_t AStyleIndex) {
  if (!IsCanonical(AValue)) {  // a formula, or members the kind does not use: the general path
    TCell cell;
    cell.Value = AValue;
    cell.StyleIndex = AStyleIndex;
    Put(AKey, cell);
    return;
  }
  if (AValue.Kind == cvkEmpty && AStyleIndex == 0) {
    Erase(AKey);
    return;
  }
  CheckStorable(AKey);
  TEntry entry(AKey);
  entry.SetFormatId(InternStyle(AStyleIndex));
  EncodeValue(entry, AValue, nullptr);
  Store(std::move(entry));
}

// ---- batches ----

namespace {
constexpr std::size_t TallySlots = 64;
std::size_t TallySlot(const void* AText) noexcept {
  return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(AText) >> 4) * 0x9E3779B97F4A7C15ull >> 58);
}
}  // namespace

// Also takes note of a style not met before, while there is room for it.
bool TCellStore::TBatch::Accepts(uint64_t AKey, int32_t AStyleIndex) {
  if (!IsStorable(AKey) || AStyleIndex < 0 || static_cast<uint32_t>(AStyleIndex) > MaxFormatId ||
      (FHasKey && AKey <= FLastKey))
    return false;
  if (AStyleIndex != FLastStyle && AStyleIndex != 0 &&
      std::find(FStyles.begin(), FStyles.end(), AStyleIndex) == FStyles.end()) {
    if (FStyles.size() >= MaxStyles) return false;
    FStyles.push_back(AStyleIndex);
  }
  FLastStyle = AStyleIndex;
  return true;
}

void TCellStore::TBatch::NoteKey(uint64_t AKey) noexcept {
  if (!FHasKey) FFirstKey = AKey;
  FHasKey = true;
  FLastKey = AKey;
  FMaxColumn = std::max(FMaxColumn, static_cast<int32_t>(static_cast<uint32_t>(AKey)));
}

// The entry for AKey, appended with the style index in place of its format id.
TCellStore::TEntry& TCellStore::TBatch::Next(uint64_t AKey, int32_t AStyleIndex) {
  const std::size_t col = static_cast<uint32_t>(AKey);
  if (col >= FColumns.size()) FColumns.resize(col + 1);
  if (FChunks.empty() || FChunks.back().size() >= MaxChunk) {
    std::vector<TEntry> chunk;
    chunk.reserve(MaxChunk);
    FChunks.push_back(std::move(chunk));
  }
  TEntry& entry = FChunks.back().emplace_back(AKey);  // room reserved: does not throw
  entry.SetFormatId(static_cast<uint32_t>(AStyleIndex));
  TColumnWrites& writes = FColumns[col];
  writes.Rows[writes.Count % std::size(writes.Rows)] = static_cast<int32_t>(AKey >> 32);
  ++writes.Count;
  NoteKey(AKey);
  ++FCount;
  return entry;
}

bool TCellStore::TBatch::Add(uint64_t AKey, const TCellValue& AValue, int32_t AStyleIndex) {
  if (!IsCanonical(AValue) || !Accepts(AKey, AStyleIndex)) return false;
  if (AValue.Kind == cvkEmpty && AStyleIndex == 0) {  // removes the key: nothing to hold
    NoteKey(AKey);
    return true;
  }
  EncodeValue(Next(AKey, AStyleIndex), AValue, nullptr);
  return true;
}

bool TCellStore::TBatch::AddNumber(uint64_t AKey, double ANumber, int32_t AStyleIndex) {
  if (!Accepts(AKey, AStyleIndex)) return false;
  TEntry& entry = Next(AKey, AStyleIndex);
  entry.SetKind(TEntry::ekNumber);
  entry.FData.Number = ANumber;
  return true;
}

bool TCellStore::TBatch::AddText(uint64_t AKey, const void* AHandle, int32_t AStyleIndex) {
  if (!Accepts(AKey, AStyleIndex)) return false;
  if (FTally.empty()) FTally.resize(TallySlots);
  TEntry& entry = Next(AKey, AStyleIndex);
  new (&entry.FData.Text) TSharedText(TSharedText::AdoptHandle(AHandle));
  entry.SetKind(TEntry::ekText);
  TTally& slot = FTally[TallySlot(AHandle)];
  if (slot.Text != AHandle) {
    TSharedText::AddReferences(slot.Text, slot.Count);
    slot = {AHandle, 0};
  }
  ++slot.Count;
  return true;
}

void TCellStore::TBatch::CountTexts() noexcept {
  for (TTally& slot : FTally) {
    TSharedText::AddReferences(slot.Text, slot.Count);
    slot = {};
  }
}

bool TCellStore::TBatch::ShiftRows(int32_t ADelta) noexcept {
  if (ADelta < 0 || (FHasKey && static_cast<int64_t>(FLastKey >> 32) + ADelta > MaxRows)) return false;
  if (ADelta == 0 || !FHasKey) return true;
  // The row is the top of an entry's compact key: adding to it moves no other field.
  const uint64_t metaStep = uint64_t(static_cast<uint32_t>(ADelta)) << (ColumnBits + MetaKeyShift);
  for (std::vector<TEntry>& chunk : FChunks)
    for (TEntry& entry : chunk) entry.FMeta += metaStep;
  const uint64_t keyStep = uint64_t(static_cast<uint32_t>(ADelta)) << 32;
  FFirstKey += keyStep;
  FLastKey += keyStep;
  for (TColumnWrites& writes : FColumns)
    for (int32_t& row : writes.Rows) row += ADelta;
  return true;
}

void TCellStore::TBatch::Clear() noexcept {
  CountTexts();
  FChunks.clear();
  FCount = 0;
  FHasKey = false;
  FFirstKey = FLastKey = 0;
  FMaxColumn = 0;
  FStyles.clear();
  FLastStyle = 0;
  FColumns.clear();
}

bool TCellStore::AppendBatch(TBatch& ABatch) {
  if (!ABatch.FHasKey) return true;
  if (!IsAfterLast(ABatch.FFirstKey)) return false;
  ABatch.CountTexts();
  // Format ids for the batch's styles, in the order a cell at a time would have asked for them.
  std::pair<int32_t, uint32_t> ids[TBatch::MaxStyles];
  std::size_t idCount = 0;
  bool same = true;
  for (const int32_t style : ABatch.FStyles) {
    const uint32_t id = InternStyle(style);
    same = same && id == static_cast<uint32_t>(style);
    ids[idCount++] = {style, id};
  }
  FChunks.reserve(FChunks.size() + ABatch.FChunks.size());
  FFirstKeys.reserve(FFirstKeys.size() + ABatch.FChunks.size());
  if (ABatch.FColumns.size() > FColumnVersions.size()) {
    FColumnVersions.resize(ABatch.FColumns.size(), 0);
    FColumnLogs.resize(ABatch.FColumns.size());
  }
  // Nothing below throws.
  for (std::vector<TEntry>& chunk : ABatch.FChunks) {
    if (!same) {
      for (TEntry& e : chunk) {
        const uint32_t style = e.FormatId();
        if (style == 0) continue;
        std::size_t k = 0;
        while (ids[k].first != static_cast<int32_t>(style)) ++k;
        e.SetFormatId(ids[k].second);
      }
    }
    FFirstKeys.push_back(chunk.front().Compact());
    FChunks.push_back(std::move(chunk));
  }
  // Each column's version and log as the writes one at a time would have left them.
  for (std::size_t col = 0; col < ABatch.FColumns.size(); ++col) {
    const TBatch::TColumnWrites& writes = ABatch.FColumns[col];
    constexpr uint32_t Kept = std::size(TBatch::TColumnWrites{}.Rows);
    static_assert(Kept == TColumnLog::Size);
    const uint32_t first = writes.Count > Kept ? writes.Count - Kept : 0;
    TColumnLog& log = FColumnLogs[col];
    log.Next = static_cast<uint32_t>((log.Next + first) % TColumnLog::Size);  // past the writes it forgets
    for (uint32_t w = first; w < writes.Count; ++w) {
      const uint64_t version = ++FVersion;
      FColumnVersions[col] = version;
      log.Versions[log.Next] = version;
      log.Rows[log.Next] = writes.Rows[w % Kept];
      log.Next = (log.Next + 1) % TColumnLog::Size;
    }
  }
  FCount += ABatch.FCount;
  ++FShapeVersion;
  ABatch.Clear();
  return true;
}

const TSharedText& TCellStore::PutText(uint64_t AKey, std::u16string_view AText, int32_t AStyleIndex) {
  CheckStorable(AKey);
  TEntry entry(AKey);
  entry.SetFormatId(InternStyle(AStyleIndex));
  new (&entry.FData.Text) TSharedText(FTextPool.Share(AText));
  entry.SetKind(TEntry::ekText);
  return Store(std::move(entry)).FData.Text;
}

void TCellStore::SetCachedResult(const TEntry& AEntry, const TCellValue& AResult) {
  if (!AEntry.Side()) return;
  Touch(AEntry.Key());
  PlaceCachedResult(AEntry, AResult);
}

void TCellStore::PlaceCachedResult(const TEntry& AEntry, const TCellValue& AResult) {
  // A formula entry always has a side record; the entry belongs to this (non-const) store.
  TSideRecord* side = const_cast<TEntry&>(AEntry).MutableSide();
  if (!side) return;
  side->CachedValue = TCell::CachedForm(AResult);
  side->HasCachedValue = true;
}

bool TCellStore::Erase(uint64_t AFullKey) {
  if (FChunks.empty() || !IsStorable(AFullKey)) return false;
  const uint64_t AKey = CompactKey(AFullKey);
  const std::size_t c = ChunkOf(AKey);
  TChunk& chunk = FChunks[c];
  const auto it = std::lower_bound(chunk.begin(), chunk.end(), AKey,
                                   [](const TEntry& E, uint64_t K) { return E.Compact() < K; });
  if (it == chunk.end() || it->Compact() != AKey) return false;
  Touch(AFullKey);
  RemoveAt(c, static_cast<std::size_t>(it - chunk.begin()));
  return true;
}

void TCellStore::Clear() {
  TouchAll();
  ++FShapeVersion;
  FChunks.clear();
  FFirstKeys.clear();
  FCount = 0;
  FFormats.resize(1);
  FStyleOnlyIds.clear();
  FLastStyle = 0;
  FLastStyleId = 0;
  FOverrideIds.clear();
  FTextPool.Clear();
}

// ---- structural edits ----

bool TCellStore::ClearCachedResult(TEntry& AEntry) noexcept {
  TSideRecord* s = AEntry.MutableSide();
  if (!s) return true;
  s->CachedValue = TCellValue();
  s->HasCachedValue = false;
  if (s->Extras) {
    s->Extras->Sparkline.Kind = spkNone;
    s->Extras->Sparkline.Values.clear();
  }
  AEntry.SetSideFlags(AEntry.SideFlags() & static_cast<uint8_t>(~TEntry::sfSparkline));
  const TFormatKey& f = FFormats[AEntry.FormatId()];
  if (s->Value.Kind == cvkEmpty && f.StyleIndex == 0 && !f.HasOverride) return false;
  if (s->Value.Kind != cvkFormula && s->RichText().empty() && IsBlankSparkline(s->Sparkline()) && IsCanonical(s->Value)) {
    const TCellValue value = s->Value;  // nothing left that needs the side record
    AEntry.ReleasePayload();
    EncodeValue(AEntry, value, this);
  }
  return true;
}

void TCellStore::RefreshFirstKeys() {
  FFirstKeys.clear();
  FFirstKeys.reserve(FChunks.size());
  for (const TChunk& c : FChunks) FFirstKeys.push_back(c.front().Compact());
  HintFor(FId) = TLookupHint{FId, 0, 0};
}

void TCellStore::RebuildFromSorted(std::vector<TEntry>&& AEntries) {
  TouchAll();
  ++FShapeVersion;
  FChunks.clear();
  FCount = AEntries.size();
  for (std::size_t i = 0; i < AEntries.size(); i += MaxChunk) {
    const std::size_t n = std::min(MaxChunk, AEntries.size() - i);
    TChunk chunk;
    chunk.reserve(n);
    for (std::size_t k = 0; k < n; ++k) chunk.push_back(std::move(AEntries[i + k]));
    FChunks.push_back(std::move(chunk));
  }
  RefreshFirstKeys();
}

void TCellStore::Shift(TShiftAxis AAxis, int32_t AAt, int32_t ADelta) {
  const int32_t limit = AAxis == saRows ? MaxRows : MaxColumns;
  std::vector<TEntry> kept;
  kept.reserve(FCount);
  // Shifting keeps the order of the survivors on both axes, so no sorting is needed.
  for (TChunk& chunk : FChunks)
    for (TEntry& e : chunk) {
      TCellAddress a = e.Address();
      int32_t& index = AAxis == saRows ? a.Row : a.Col;
      bool deleted = false;
      index = ShiftIndex(index, AAt, ADelta, deleted);
      if (deleted || index < 1 || index > limit || !ClearCachedResult(e)) continue;
      e.SetKey(a.Packed());
      kept.push_back(std::move(e));
    }
  RebuildFromSorted(std::move(kept));
}

void TCellStore::Move(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  std::vector<TEntry> all;
  all.reserve(FCount);
  for (TChunk& chunk : FChunks)
    for (TEntry& e : chunk) {
      TCellAddress a = e.Address();
      int32_t& index = AAxis == saRows ? a.Row : a.Col;
      index = MoveIndex(index, AStart, ACount, AFinalStart);
      if (!ClearCachedResult(e)) continue;
      e.SetKey(a.Packed());
      all.push_back(std::move(e));
    }
  std::sort(all.begin(), all.end(), [](const TEntry& A, const TEntry& B) { return A.Compact() < B.Compact(); });
  RebuildFromSorted(std::move(all));
}

void TCellStore::RewriteFormulas(
    const std::function<std::u16string(std::u16string_view AFormula, bool& AChanged)>& ARewrite) {
  for (TChunk& chunk : FChunks)
    for (TEntry& e : chunk) {
      TSideRecord* s = e.MutableSide();
      if (!s || s->Value.Kind != cvkFormula) continue;
      bool changed = false;
      std::u16string formula = ARewrite(s->Value.Formula.View(), changed);
      if (!changed) continue;
      s->Value.Formula = TSharedText(formula);
      ClearCachedResult(e);
      Touch(e.Key());
    }
}

}  // namespace Quadrivon
