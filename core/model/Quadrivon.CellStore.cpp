/*
 * Keeps a sheet's cells as entries sorted by a compact key, row above column, in chunks of at most
 * MaxChunk; FFirstKeys mirrors each chunk's first key for the search. A chunk of plain numbers
 * under one format may be held dense, as offsets from a base beside an array of doubles, and turns
 * back into entries before anything else goes in. A write encodes the cell, interns its format to
 * an id, then appends, replaces or inserts. Batches are built apart and joined on at the end.
 * Shifts and moves re-key the surviving entries and rebuild the chunks.
 */
#include "Quadrivon.CellStore.hpp"

#include "Quadrivon.HelperThread.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace Quadrivon {

namespace {

// Compares bits, so -0.0 does not count as zero: a text value carrying -0.0 in Number gets a side
// record instead of losing the sign.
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
    // A formula lands here, so PutValue takes the general path for it and a batch's Add refuses
    // it.
    default: return false;
  }
}

bool IsBlankValue(const TCellValue& V) noexcept { return V.Kind == cvkEmpty && IsCanonical(V); }

bool IsBlankSparkline(const TSparklineData& S) noexcept {
  // The kind alone is not enough: a cleared sparkline keeps Value, MaxVal and Color, and those
  // must come back from the store as they went in.
  return S.Kind == spkNone && ZeroBits(S.Value) && ZeroBits(S.MaxVal) && S.Color == 0 && S.Values.empty();
}

// A legacy array formula's block belongs to its formula: a cell holding anything else keeps none.
TArrayFormulaArea KeptArrayArea(const TCell& C) noexcept {
  return C.Value.Kind == cvkFormula ? C.ArrayArea : TArrayFormulaArea();
}

TFormulaFileForm KeptFileForm(const TCell& C) noexcept { return C.Value.Kind == cvkFormula ? C.FileForm : fffChosen; }

// Tells whether the cell holds more than one inline payload can carry. The array block and the
// file form need no test of their own, since only a formula keeps them and a formula always gets a
// side record.
bool NeedsSideRecord(const TCell& C) noexcept {
  return C.Value.Kind == cvkFormula || !IsCanonical(C.Value) || !C.RichText.empty() || C.HasCachedValue ||
         !IsBlankValue(C.CachedValue) || !IsBlankSparkline(C.Sparkline);
}

// Mixes only some members of the format. Those left out, such as WrapText, cost collisions and no
// wrong ids, because InternFormat compares the whole override for each entry with the same hash.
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

constexpr std::size_t PooledTextMax = 32;  // longer texts are rarely repeated
// A slot's text gives way only after this many other texts in a row asked for the slot: a
// column of distinct names then seldom evicts (each eviction touches the evicted text, far away
// in memory), while a word that repeats takes its slot soon enough.
constexpr uint32_t PoolPatience = 4;

}  // namespace

// ---- TStored ----

TCellStore::TStored::TStored(TStored&& AOther) noexcept : FMeta(AOther.FMeta) { TakePayload(AOther); }

TCellStore::TStored& TCellStore::TStored::operator=(TStored&& AOther) noexcept {
  if (this != &AOther) {
    // The old payload must go before FMeta is overwritten, because the kind kept there tells what
    // has to be freed.
    ReleasePayload();
    FMeta = AOther.FMeta;
    TakePayload(AOther);
  }
  return *this;
}

// Expects FMeta to be copied already: Kind() is this entry's own copy of the source's kind. The
// source ends as ekEmpty without flags, so that a text or side record has a single owner.
void TCellStore::TStored::TakePayload(TStored& AOther) noexcept {
  switch (Kind()) {
    case ekText:
      // The payload storage holds no live TSharedText yet, so one is constructed in place. The
      // moved-from text is destroyed by hand, since the source is about to be marked empty and
      // would not do it later.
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

void TCellStore::TStored::ReleasePayload() noexcept {
  // The kind must still be the old one here; set to ekEmpty first, neither the text nor the side
  // record would be freed.
  if (Kind() == ekText) FData.Text.~TSharedText();
  if (Kind() == ekSide) delete FData.Side;
  SetKind(ekEmpty);
  SetSideFlags(0);
}

// ---- lookup ----

namespace {
// Ids start at 1 because 0 marks an unused lookup hint, which must match no store.
std::atomic<uint64_t> NextStoreId{1};
}  // namespace

TCellStore::TCellStore() : FTextPool(std::size_t(1) << 14), FId(NextStoreId.fetch_add(1, std::memory_order_relaxed)) {
  // Format id 0 is the default format and exists from the start; InternStyle returns 0 for style 0
  // without a look at the table.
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
// Four places per thread, picked by the low two bits of the store's id: stores 1 to 4 keep
// separate places, while stores 1 and 5 share one and reset it in turn.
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
  // The chunk of the last lookup is tried first. It covers the key when the key is not below its
  // first key and is below the first key of the next chunk, if there is one.
  if (hint < n && AKey >= FFirstKeys[hint] && (hint + 1 == n || AKey < FFirstKeys[hint + 1])) return hint;
  const auto it = std::upper_bound(FFirstKeys.begin(), FFirstKeys.end(), AKey);
  // upper_bound stops at the first chunk that starts above the key, so the chunk wanted is one
  // before it. With first keys 10, 50 and 90, key 60 gives chunk 1; key 5 lies before them all and
  // gives chunk 0, where an insertion puts it at position 0.
  const std::size_t c = it == FFirstKeys.begin() ? 0 : static_cast<std::size_t>(it - FFirstKeys.begin()) - 1;
  place.Chunk = static_cast<uint32_t>(c);
  return c;
}

namespace {

// Where the compact key AKey stands among the n ascending keys ACompactAt(0..n-1): its position,
// or n when it is not there. Reads cluster (the cells of one row, the next row, the entry after
// the last one found), so the search gallops out from AHint when one is given: a nearby key
// costs a few probes in cache lines already read. A key more than ANear away from the hint's (a
// lookup anywhere in a table) starts from where it would stand if the keys were spread evenly
// between the first and the last: in a block of rows filled alike that is within a row of it,
// where a binary search would take a miss per probe.
template <class K>
std::size_t Locate(std::size_t n, uint64_t AKey, std::size_t AHint, uint64_t ANear, K ACompactAt) noexcept {
  std::size_t lo = 0, hi = n;  // the key, if stored, is in [lo, hi)
  uint64_t at = AHint < n ? ACompactAt(AHint) : 0;
  // A hint too far from the key is dropped by setting it to n, which lets the estimate below
  // choose a new start.
  if (AHint < n && at != AKey && (at < AKey ? AKey - at : at - AKey) > ANear) AHint = n;
  // With 64 keys or fewer no estimate is made: without a hint the whole range goes to the binary
  // search.
  if (AHint >= n && n > 64) {
    const uint64_t first = ACompactAt(0), last = ACompactAt(n - 1);
    // Keys at or beyond the ends are settled first, which also keeps last - first from being zero
    // in the division. For 101 keys from 100 to 1100, key 350 is guessed at position 250 / 1000 *
    // 100 = 25.
    if (AKey <= first) AHint = 0;
    else if (AKey >= last) AHint = n - 1;
    else
      AHint = static_cast<std::size_t>(static_cast<double>(AKey - first) / static_cast<double>(last - first) *
                                       static_cast<double>(n - 1));
    at = ACompactAt(AHint);
  }
  if (AHint < n) {
    if (at == AKey) return AHint;
    if (at < AKey) {
      // The step doubles while the probed key is below AKey. From hint 10 with the key at 17, the
      // probes at 11 and 13 fall short and 17 stops the loop: prev is 13 and step 4, which leaves
      // [14, 18) for the binary search.
      std::size_t step = 1, prev = AHint;
      while (prev + step < n && ACompactAt(prev + step) < AKey) {
        prev += step;
        step *= 2;
      }
      lo = prev + 1;
      hi = std::min(n, prev + step + 1);
    } else {
      std::size_t step = 1, prev = AHint;  // the key at prev is above AKey
      while (step <= prev && ACompactAt(prev - step) > AKey) {
        prev -= step;
        step *= 2;
      }
      // The probe that stopped the loop may be the key itself, so it is inside the range, while
      // prev is known to be above the key and stays out. A step that would pass position 0 starts
      // the range at 0.
      lo = step <= prev ? prev - step : 0;
      hi = prev;
    }
  }
  // The end is remembered because hi moves. An absent key leaves lo at the end or on a larger key,
  // and both give n.
  const std::size_t end = hi;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (ACompactAt(mid) < AKey) lo = mid + 1;
    else hi = mid;
  }
  return lo < end && ACompactAt(lo) == AKey ? lo : n;
}

}  // namespace

TCellStore::TEntryPtr TCellStore::Find(uint64_t AFullKey) const noexcept {
  if (FChunks.empty() || !IsStorable(AFullKey)) return nullptr;
  const uint64_t AKey = CompactKey(AFullKey);
  TLookupHint& place = HintFor(FId);
  // Read before ChunkOf, which may change place.Chunk: Pos belongs to the old chunk and is of use
  // only when the key falls in that same chunk.
  const std::size_t hintChunk = place.Chunk;
  const std::size_t c = ChunkOf(AKey);
  const TChunk& chunk = FChunks[c];
  const std::size_t n = chunk.size();
  const std::size_t hint = c == hintChunk ? place.Pos : n;  // a position in another chunk says nothing here
  constexpr uint64_t NearKeys = uint64_t{4} << ColumnBits;  // four rows
  std::size_t pos;
  if (chunk.Dense) {
    const uint64_t base = chunk.Dense->Base;
    const uint32_t* offsets = chunk.Dense->Offsets.data();
    pos = Locate(n, AKey, hint, NearKeys, [=](std::size_t i) { return base + offsets[i]; });
  } else {
    const TStored* entries = chunk.Entries.data();
    pos = Locate(n, AKey, hint, NearKeys, [=](std::size_t i) { return entries[i].Compact(); });
  }
  if (pos == n) return nullptr;
  place.Pos = static_cast<uint32_t>(pos);
  return TEntryPtr(EntryAt(chunk, pos));
}

TCellStore::const_iterator TCellStore::LowerBound(uint64_t AFullKey) const noexcept {
  if (FChunks.empty()) return end();
  const uint64_t AKey = CompactKey(AFullKey);
  const std::size_t c = ChunkOf(AKey);
  const TChunk& chunk = FChunks[c];
  const std::size_t pos = chunk.LowerBound(AKey, 0, chunk.size());
  // The key is above all of its chunk yet below the next chunk's first key, so the next chunk's
  // first entry is the answer. After the last chunk this names the place one past the chunks.
  if (pos == chunk.size()) return {&FChunks, c + 1, 0};
  return {&FChunks, c, pos};
}

bool TCellStore::RowsWrittenSince(int32_t ACol, uint64_t ASince, std::vector<int32_t>& ARows) const {
  // True means that the rows added to ARows cover the writes to the column after ASince, in no
  // promised order and with repeats when a row was written twice. False means the log cannot tell;
  // ARows may by then hold a partial list, so the caller must not take it as complete.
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
  VisitRange(ARange.Normalize(), [&](const TEntry& AEntry) {
    AVisit(AEntry);
    return true;
  });
}

TCell TCellStore::ToCell(const TEntry& AEntry) const {
  TCell c;
  const TFormatKey& f = FFormats[AEntry.FormatId()];
  c.StyleIndex = f.StyleIndex;
  c.HasFormatOverride = f.HasOverride;
  // The fresh cell already holds the default format, so an override equal to it need not be
  // copied.
  if (!f.OverrideIsDefault) c.FormatOverride = f.Override;
  if (const TSideRecord* s = AEntry.Side()) {
    c.Value = s->Value;
    c.CachedValue = s->CachedValue;
    c.HasCachedValue = s->HasCachedValue;
    c.FileForm = s->FileForm;
    if (s->Extras) {
      c.RichText = s->Extras->RichText;
      c.Sparkline = s->Extras->Sparkline;
      c.ArrayArea = s->Extras->ArrayArea;
    }
    return c;
  }
  AEntry.ReadValue(c.Value);
  return c;
}

// ---- dense chunks ----

std::size_t TCellStore::TChunk::LowerBound(uint64_t AKey, std::size_t ALo, std::size_t AHi) const noexcept {
  if (Dense) {
    // A key below the base would wrap in the subtraction that follows. No stored key is below the
    // base, so the answer for such a key is the start of the range.
    if (AKey <= Dense->Base) return ALo;
    const uint64_t step = AKey - Dense->Base;
    // Offsets are 32 bits wide: a key further off than that lies above all that the chunk can
    // hold, and narrowing the step would turn it into a small offset.
    if (step > UINT32_MAX) return AHi;
    const std::vector<uint32_t>& offsets = Dense->Offsets;
    return static_cast<std::size_t>(std::lower_bound(offsets.begin() + static_cast<std::ptrdiff_t>(ALo),
                                                     offsets.begin() + static_cast<std::ptrdiff_t>(AHi),
                                                     static_cast<uint32_t>(step)) -
                                    offsets.begin());
  }
  return static_cast<std::size_t>(std::lower_bound(Entries.begin() + static_cast<std::ptrdiff_t>(ALo),
                                                   Entries.begin() + static_cast<std::ptrdiff_t>(AHi), AKey,
                                                   [](const TStored& E, uint64_t K) { return E.Compact() < K; }) -
                                  Entries.begin());
}

// Turns the chunk dense when it holds plain numbers only, under one format, with a key span that
// fits 32-bit offsets. False leaves the chunk as it was, also when memory runs out; as the entry
// form stays valid, callers may ignore the result.
bool TCellStore::Densify(TChunk& AChunk) noexcept {
  if (AChunk.Dense || AChunk.Entries.empty()) return AChunk.Dense != nullptr;
  const std::vector<TStored>& entries = AChunk.Entries;
  const uint32_t format = entries.front().FormatId();
  const uint64_t base = entries.front().Compact();
  if (entries.back().Compact() - base > UINT32_MAX) return false;
  for (const TStored& e : entries)
    if (!e.IsPlainNumber() || e.FormatId() != format) return false;
  std::unique_ptr<TDense> dense;
  try {
    dense = std::make_unique<TDense>();
    dense->Offsets.reserve(entries.size());
    dense->Numbers.reserve(entries.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Room was reserved above, so these additions cannot fail halfway.
  for (const TStored& e : entries) {
    dense->Offsets.push_back(static_cast<uint32_t>(e.Compact() - base));
    dense->Numbers.push_back(e.FData.Number);
  }
  dense->Base = base;
  dense->FormatId = format;
  // Swapping with an empty vector frees the capacity, which clear() would keep.
  std::vector<TStored>().swap(AChunk.Entries);  // plain numbers: nothing to release
  AChunk.Dense = std::move(dense);
  return true;
}

void TCellStore::Undensify(TChunk& AChunk) {
  if (!AChunk.Dense) return;
  const TDense& dense = *AChunk.Dense;
  const std::size_t n = dense.Offsets.size();
  std::vector<TStored> entries;
  // The entries are built aside and moved in last, so a failed allocation leaves the dense form
  // whole. There is room for at least one more than n, as an insertion usually follows.
  entries.reserve(std::max(n + 1, std::min(MaxChunk, n * 2)));
  for (std::size_t i = 0; i < n; ++i) {
    TStored& e = entries.emplace_back(FullKey(dense.Base + dense.Offsets[i]));
    e.SetFormatId(dense.FormatId);
    e.SetKind(TStored::ekNumber);
    e.FData.Number = dense.Numbers[i];
  }
  AChunk.Entries = std::move(entries);
  AChunk.Dense.reset();
}

void TCellStore::UndensifyAll() {
  // Shift and Move walk Entries, which is empty in a dense chunk: without this step its numbers
  // would be missing from the rebuilt store.
  for (TChunk& chunk : FChunks)
    if (chunk.Dense) {
      ++FShapeVersion;
      Undensify(chunk);
    }
}

bool TCellStore::DenseFits(const TChunk& AChunk, const TStored& AEntry) noexcept {
  if (!AEntry.IsPlainNumber() || AEntry.FormatId() != AChunk.Dense->FormatId) return false;
  const uint64_t key = AEntry.Compact();
  // The span covers the chunk and the new key together, since a key below the base becomes the new
  // base and lengthens the other offsets. Base 1000 with last offset 500 and key 900 gives 1500 -
  // 900 = 600. The chunk must hold at least one number.
  const uint64_t first = std::min(key, AChunk.Dense->Base);
  const uint64_t last = std::max(key, AChunk.Dense->Base + AChunk.Dense->Offsets.back());
  return last - first <= UINT32_MAX;
}

// Room grows a quarter at a time, so a chunk that keeps taking cells holds little slack.
void TCellStore::DenseInsert(std::size_t AChunk, std::size_t APos, uint64_t ACompact, double ANumber) {
  // The caller has passed DenseFits and found APos as the key's sorted place; neither is checked
  // here.
  ++FShapeVersion;
  TChunk* chunk = &FChunks[AChunk];
  if (chunk->size() >= MaxChunk) {
    const bool appendAtEnd = AChunk + 1 == FChunks.size() && APos == chunk->size();
    // A key past the end of the last chunk leaves that chunk full and starts a new one; elsewhere
    // the chunk is cut in half. Were MaxChunk 8, the first case would move nothing and the second
    // would move numbers 4 to 7.
    const std::size_t half = appendAtEnd ? MaxChunk : MaxChunk / 2;
    TChunk right;
    right.Dense = std::make_unique<TDense>();
    right.Dense->FormatId = chunk->Dense->FormatId;
    const std::size_t n = chunk->size() - half;
    right.Dense->Offsets.reserve(std::max<std::size_t>(n + n / 4, 16));
    right.Dense->Numbers.reserve(right.Dense->Offsets.capacity());
    // The right half counts its offsets from its own first key. With base 100 and Offsets[half]
    // 40, the new base is 140, and old offset 55 becomes 100 + 55 - 140 = 15.
    right.Dense->Base = n ? chunk->Dense->Base + chunk->Dense->Offsets[half] : ACompact;
    for (std::size_t i = half; i < chunk->size(); ++i) {
      right.Dense->Offsets.push_back(
          static_cast<uint32_t>(chunk->Dense->Base + chunk->Dense->Offsets[i] - right.Dense->Base));
      right.Dense->Numbers.push_back(chunk->Dense->Numbers[i]);
    }
    // The left half gives back the room it no longer needs. Everything is allocated before the
    // chunk changes, so a failure leaves it whole.
    std::vector<uint32_t> leftOffsets;
    std::vector<double> leftNumbers;
    if (half < MaxChunk) {
      leftOffsets.reserve(half + half / 4 + 16);
      leftNumbers.reserve(leftOffsets.capacity());
      leftOffsets.assign(chunk->Dense->Offsets.begin(),
                         chunk->Dense->Offsets.begin() + static_cast<std::ptrdiff_t>(half));
      leftNumbers.assign(chunk->Dense->Numbers.begin(),
                         chunk->Dense->Numbers.begin() + static_cast<std::ptrdiff_t>(half));
    }
    const uint64_t rightKey = n ? right.Dense->Base : ACompact;
    // The key list grows first and is put back if the chunk cannot be inserted, so that both
    // vectors keep matching positions.
    FFirstKeys.insert(FFirstKeys.begin() + static_cast<std::ptrdiff_t>(AChunk + 1), rightKey);
    try {
      FChunks.insert(FChunks.begin() + static_cast<std::ptrdiff_t>(AChunk + 1), std::move(right));
    } catch (...) {
      FFirstKeys.erase(FFirstKeys.begin() + static_cast<std::ptrdiff_t>(AChunk + 1));
      throw;
    }
    // The insertion may have moved the chunks in memory, so the pointer has to be fetched again.
    chunk = &FChunks[AChunk];
    if (half < MaxChunk) {
      chunk->Dense->Offsets = std::move(leftOffsets);
      chunk->Dense->Numbers = std::move(leftNumbers);
    }
    // The new number may belong to the right chunk: with half at 4, position 6 becomes position 2
    // there, while position 3 stays on the left.
    if (APos >= half) {
      ++AChunk;
      APos -= half;
      chunk = &FChunks[AChunk];
      if (chunk->Dense->Offsets.empty()) chunk->Dense->Base = ACompact;
    }
  }
  if (ACompact < chunk->Dense->Base) {  // a key before the base: count from it instead
    // With base 1000 and new key 940, 60 is added to each offset and the base drops to 940, so the
    // stored keys stay the same. DenseFits has made sure that the sums fit in 32 bits.
    const uint32_t delta = static_cast<uint32_t>(chunk->Dense->Base - ACompact);
    for (uint32_t& offset : chunk->Dense->Offsets) offset += delta;
    chunk->Dense->Base = ACompact;
  }
  // Room for both before either grows, so neither insert below can throw.
  TDense& dense = *chunk->Dense;
  if (dense.Offsets.size() == dense.Offsets.capacity() || dense.Numbers.size() == dense.Numbers.capacity()) {
    // A chunk of 100 numbers gets room for 100 + 25 + 16 = 141, unless MaxChunk is smaller.
    const std::size_t room = std::min(MaxChunk, dense.Offsets.size() + dense.Offsets.size() / 4 + 16);
    dense.Offsets.reserve(room);
    dense.Numbers.reserve(room);
  }
  dense.Offsets.insert(dense.Offsets.begin() + static_cast<std::ptrdiff_t>(APos),
                       static_cast<uint32_t>(ACompact - dense.Base));
  dense.Numbers.insert(dense.Numbers.begin() + static_cast<std::ptrdiff_t>(APos), ANumber);
  // FFirstKeys must follow a new first key, or ChunkOf could look for it in the chunk before.
  if (APos == 0) FFirstKeys[AChunk] = ACompact;
  ++FCount;
  // StoreEntry reads this place straight after the insertion to find the entry, so here it has to
  // be exact and not just a hint.
  TLookupHint& place = HintFor(FId);
  place.Chunk = static_cast<uint32_t>(AChunk);
  place.Pos = static_cast<uint32_t>(APos);
}

// ---- writing ----

void TCellStore::CheckStorable(uint64_t AKey) {
  if (!IsStorable(AKey)) throw std::out_of_range("cell address outside the sheet");
}

uint32_t TCellStore::NextFormatId() {
  // Ids run from 0 to MaxFormatId. The test comes before anything is added, so a refusal leaves
  // the table as it was.
  if (FFormats.size() > MaxFormatId) throw std::length_error("too many distinct cell formats on one sheet");
  return static_cast<uint32_t>(FFormats.size());
}

uint32_t TCellStore::InternStyle(int32_t AStyleIndex) {
  if (AStyleIndex == 0) return 0;
  // Runs of cells often share a style, so the last one is answered without the map. Clear sets
  // FLastStyle to 0, which cannot match by mistake, as style 0 has returned already.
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
  // A cell with HasFormatOverride off but a FormatOverride other than the default still gets a
  // format entry of its own, so ToCell can give that format back.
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

std::size_t TCellStore::CountFormulasIn(std::size_t AFirstChunk, std::size_t AEndChunk) const noexcept {
  std::size_t count = 0;
  // A dense chunk has no Entries and adds nothing, which is right because it holds only numbers.
  for (std::size_t c = AFirstChunk; c < AEndChunk; ++c)
    for (const TStored& entry : FChunks[c].Entries) count += entry.IsFormula() ? 1 : 0;
  return count;
}

std::size_t TCellStore::CountFormulas(unsigned AHelpers) const {
  // The count is bound by reading the entries: a million cells of text take milliseconds, which
  // slices read side by side divide.
  constexpr std::size_t MinSliceChunks = 1024;
  // One slice for each helper and one for the caller, but at least 1024 chunks in a slice: 5000
  // chunks with 7 helpers give min(8, 4) = 4 slices, starting at chunks 0, 1250, 2500 and 3750.
  const std::size_t slices = std::min<std::size_t>(std::size_t{AHelpers} + 1, FChunks.size() / MinSliceChunks);
  if (slices < 2) return CountFormulasIn(0, FChunks.size());
  const auto bound = [&](std::size_t ASlice) { return FChunks.size() * ASlice / slices; };
  std::vector<std::size_t> counts(slices, 0);
  std::vector<std::thread> threads;
  // Reserved ahead so that push_back does not reallocate: an exception there would destroy threads
  // still running, which ends the program.
  threads.reserve(slices - 1);
  try {
    for (std::size_t i = 1; i < slices; ++i)
      threads.push_back(StartHelperThread([&, i] { counts[i] = CountFormulasIn(bound(i), bound(i + 1)); }));
  } catch (const std::system_error&) {
    // Fewer threads than slices: the rest are counted here.
  }
  counts[0] = CountFormulasIn(0, bound(1));
  // Slice 0 is the caller's and thread k has slice k + 1, so the first slice without a thread is
  // threads.size() + 1. If two of three threads started, slice 3 is counted here. The counts are
  // summed only after the joins, when no thread writes them any more.
  for (std::size_t i = threads.size() + 1; i < slices; ++i) counts[i] = CountFormulasIn(bound(i), bound(i + 1));
  for (std::thread& thread : threads) thread.join();
  std::size_t total = 0;
  for (std::size_t count : counts) total += count;
  return total;
}

// ---- TTextPool ----

TTextPool::TSlot& TTextPool::Slot(std::size_t AHash) {
  // The table is allocated when the first text asks for a slot, so a sheet that shares no text
  // does not pay for it.
  if (FSlots.empty()) FSlots.resize(FSlotCount);
  // The mask picks a slot evenly only while FSlotCount is a power of two, such as the 1 << 14 the
  // store passes.
  return FSlots[AHash & (FSlotCount - 1)];
}

TSharedText TTextPool::Share(const TSharedText& AText) {
  if (AText.size() > PooledTextMax || AText.empty()) return AText;
  const std::size_t hash = std::hash<std::u16string_view>()(AText.View());
  TSlot& slot = Slot(hash);
  // The stored hash is compared first, so a different hash is settled without reading the
  // characters of the held text.
  if (slot.Hash == hash && slot.Text == AText) {
    slot.Misses = 0;
    return slot.Text;
  }
  // With a patience of 4, a held text survives three misses in a row and gives way at the fourth;
  // a hit in between sets the count back to 0. An empty slot is taken at once.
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
void TCellStore::EncodeValue(TStored& AEntry, const TCellValue& AValue, TCellStore* AStore) {
  // Callers pass canonical values only, so a formula does not reach the default branch and end up
  // as an empty entry.
  switch (AValue.Kind) {
    case cvkNumber:
      AEntry.SetKind(TStored::ekNumber);
      AEntry.FData.Number = AValue.Number;
      break;
    case cvkBoolean:
      AEntry.SetKind(TStored::ekBoolean);
      AEntry.FData.Boolean = AValue.BooleanValue;
      break;
    case cvkError:
      AEntry.SetKind(TStored::ekError);
      AEntry.FData.Error = AValue.ErrorCode;
      break;
    case cvkText:
      // The kind is set after the text is built, so a throw from the pool cannot leave an entry
      // marked ekText with no text in it.
      new (&AEntry.FData.Text) TSharedText(AStore ? AStore->FTextPool.Share(AValue.Text) : AValue.Text);
      AEntry.SetKind(TStored::ekText);
      break;
    default: AEntry.SetKind(TStored::ekEmpty); break;
  }
}

void TCellStore::Encode(TStored& AEntry, const TCell& ACell, uint32_t AFormatId) {
  AEntry.SetFormatId(AFormatId);
  if (!NeedsSideRecord(ACell)) {
    EncodeValue(AEntry, ACell.Value, this);
    return;
  }
  AttachSide(AEntry, NewSide(ACell), ACell);
}

std::unique_ptr<TCellStore::TSideRecord> TCellStore::NewSide(const TCell& ACell) {
  auto side = std::make_unique<TSideRecord>(
      TSideRecord{ACell.Value, ACell.CachedValue, ACell.HasCachedValue, KeptFileForm(ACell), nullptr});
  const TArrayFormulaArea area = KeptArrayArea(ACell);
  // Extras stays null for an ordinary formula; it is allocated just for rich text, a sparkline
  // that is not blank or an array block.
  if (!ACell.RichText.empty() || !IsBlankSparkline(ACell.Sparkline) || area.IsSet())
    side->Extras.reset(new TSideRecord::TExtras{ACell.RichText, ACell.Sparkline, area});
  return side;
}

void TCellStore::AttachSide(TStored& AEntry, std::unique_ptr<TSideRecord> ASide, const TCell& ACell) noexcept {
  // The entry owns the record from here on, and ReleasePayload deletes it. The flags repeat in the
  // entry whether the cell is a formula and has a sparkline, so a later change to the record must
  // update them too, as ClearCachedResult does.
  AEntry.FData.Side = ASide.release();
  AEntry.SetKind(TStored::ekSide);
  AEntry.SetSideFlags(static_cast<uint8_t>((ACell.Value.Kind == cvkFormula ? TStored::sfFormula : 0) |
                                           (ACell.Sparkline.Kind != spkNone ? TStored::sfSparkline : 0)));
}

void TCellStore::InsertAt(std::size_t AChunk, std::size_t APos, TStored&& AEntry) {
  if (!FChunks.empty() && FChunks[AChunk].Dense) {
    if (DenseFits(FChunks[AChunk], AEntry)) {
      DenseInsert(AChunk, APos, AEntry.Compact(), AEntry.FData.Number);
      return;
    }
    // A text, another format or a key too far away cannot go into a dense chunk, so the chunk
    // turns back into entries and takes the ordinary path below.
    Undensify(FChunks[AChunk]);
  }
  ++FShapeVersion;
  if (FChunks.empty()) {
    FChunks.emplace_back();
    FFirstKeys.push_back(AEntry.Compact());
  }
  constexpr std::size_t NoSplit = ~std::size_t{0};
  std::size_t splitAt = NoSplit;
  if (FChunks[AChunk].size() >= MaxChunk) {
    splitAt = AChunk;
    const bool appendAtEnd = AChunk + 1 == FChunks.size() && APos == FChunks[AChunk].size();
    // Cells typed or imported in order only ever append: start a fresh chunk then, so chunks stay full.
    const std::size_t half = appendAtEnd ? MaxChunk : MaxChunk / 2;
    TChunk right;
    right.Entries.reserve(MaxChunk);
    std::vector<TStored>& left = FChunks[AChunk].Entries;
    for (std::size_t i = half; i < left.size(); ++i) right.Entries.push_back(std::move(left[i]));
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(half), left.end());
    // An empty right chunk is listed under the new entry's key, as that entry is about to become
    // its first.
    const uint64_t rightKey = right.Entries.empty() ? AEntry.Compact() : right.Entries.front().Compact();
    FChunks.insert(FChunks.begin() + static_cast<std::ptrdiff_t>(AChunk + 1), std::move(right));
    FFirstKeys.insert(FFirstKeys.begin() + static_cast<std::ptrdiff_t>(AChunk + 1), rightKey);
    if (APos >= half) {
      ++AChunk;
      APos -= half;
    }
  }
  TChunk& chunk = FChunks[AChunk];
  if (APos == 0) FFirstKeys[AChunk] = AEntry.Compact();
  chunk.Entries.insert(chunk.Entries.begin() + static_cast<std::ptrdiff_t>(APos), std::move(AEntry));
  ++FCount;
  TLookupHint& place = HintFor(FId);
  place.Chunk = static_cast<uint32_t>(AChunk);
  place.Pos = static_cast<uint32_t>(APos);
  // Cells filled in out of order (a column at a time) split chunks: halves of plain numbers
  // under one format go dense, and later numbers are inserted there directly.
  if (splitAt != NoSplit) {
    Densify(FChunks[splitAt]);
    Densify(FChunks[splitAt + 1]);
  }
}

void TCellStore::RemoveAt(std::size_t AChunk, std::size_t APos) {
  ++FShapeVersion;
  TChunk& chunk = FChunks[AChunk];
  if (chunk.Dense) {
    // The base stays even when the first number goes: base 100 with offsets 0 and 5 keeps offset 5
    // alone, which is still key 105. The base is therefore a lower bound and not always the first
    // key.
    chunk.Dense->Offsets.erase(chunk.Dense->Offsets.begin() + static_cast<std::ptrdiff_t>(APos));
    chunk.Dense->Numbers.erase(chunk.Dense->Numbers.begin() + static_cast<std::ptrdiff_t>(APos));
  } else {
    chunk.Entries.erase(chunk.Entries.begin() + static_cast<std::ptrdiff_t>(APos));
  }
  --FCount;
  // An empty chunk has to go at once, because CompactAt(0) and DenseFits need at least one cell in
  // a chunk.
  if (chunk.size() == 0) {
    FChunks.erase(FChunks.begin() + static_cast<std::ptrdiff_t>(AChunk));
    FFirstKeys.erase(FFirstKeys.begin() + static_cast<std::ptrdiff_t>(AChunk));
    return;
  }
  if (APos == 0) FFirstKeys[AChunk] = chunk.CompactAt(0);
  // Merge a thinned chunk with its successor so deletions do not leave many near-empty chunks.
  if (AChunk + 1 < FChunks.size() && chunk.size() + FChunks[AChunk + 1].size() <= MaxChunk / 2) {
    TChunk& next = FChunks[AChunk + 1];
    try {
      Undensify(chunk);
      Undensify(next);
    } catch (const std::bad_alloc&) {
      return;  // the cell is gone; the chunks stay apart
    }
    for (TStored& e : next.Entries) chunk.Entries.push_back(std::move(e));
    FChunks.erase(FChunks.begin() + static_cast<std::ptrdiff_t>(AChunk + 1));
    FFirstKeys.erase(FFirstKeys.begin() + static_cast<std::ptrdiff_t>(AChunk + 1));
    Densify(FChunks[AChunk]);
  }
}

// Filling a sheet in order only ever appends: the last chunk fills up in place, and a full one
// is followed by a fresh chunk with room for a whole chunk, so no entry moves twice. A full chunk
// of plain numbers under one format goes dense as the next one starts.
TCellStore::TEntry TCellStore::Append(TStored&& AEntry) {
  // StoreEntry comes here only when the store is empty or the key lies above the last stored one;
  // the order is not checked again.
  const uint64_t key = AEntry.Compact();
  if (!FChunks.empty() && FChunks.back().Dense && FChunks.back().size() < MaxChunk) {
    TChunk& last = FChunks.back();
    if (DenseFits(last, AEntry)) {
      Touch(AEntry.Key());
      DenseInsert(FChunks.size() - 1, last.size(), key, AEntry.FData.Number);
      return TEntry(FChunks.back().Dense.get(), FChunks.back().size() - 1);
    }
    Undensify(last);
  }
  Touch(AEntry.Key());
  ++FShapeVersion;
  if (FChunks.empty() || FChunks.back().size() >= MaxChunk) {
    TChunk chunk;
    chunk.Entries.reserve(FChunks.empty() ? 16 : MaxChunk);  // a small sheet keeps a small first chunk
    chunk.Entries.push_back(std::move(AEntry));
    FChunks.push_back(std::move(chunk));
    // If the key list cannot grow, the new chunk is taken back, so that FChunks and FFirstKeys
    // keep the same length.
    try {
      FFirstKeys.push_back(key);
    } catch (...) {
      FChunks.pop_back();
      throw;
    }
    if (FChunks.size() > 1) Densify(FChunks[FChunks.size() - 2]);
  } else {
    FChunks.back().Entries.push_back(std::move(AEntry));
  }
  ++FCount;
  return TEntry(&FChunks.back().Entries.back());
}

void TCellStore::NoteArrayArea(uint64_t AKey, TArrayFormulaArea AArea) {
  if (AArea.IsSet()) {
    FArrayBlocks.insert_or_assign(AKey, AArea);
    // This maximum only grows here. Erasing a block does not lower it, so it is an upper bound
    // until Clear or RebuildFromSorted counts anew.
    FArrayMaxRows = std::max(FArrayMaxRows, AArea.Rows);
  } else if (!FArrayBlocks.empty()) FArrayBlocks.erase(AKey);
}

TCellStore::TEntry TCellStore::Store(TStored&& AEntry) {
  const uint64_t fullKey = AEntry.Key();
  const TSideRecord* side = AEntry.Side();
  const TArrayFormulaArea area = side ? side->ArrayArea() : TArrayFormulaArea();
  // Entries without a block pass through here too: a number written over an array formula has to
  // drop that formula's block from the list.
  NoteArrayArea(fullKey, area);
  if (!area.IsSet()) return StoreEntry(std::move(AEntry));
  // Only an insertion can fail, and the key held no cell (nor block) before it.
  try {
    return StoreEntry(std::move(AEntry));
  } catch (...) {
    FArrayBlocks.erase(fullKey);
    throw;
  }
}

TCellStore::TEntry TCellStore::StoreEntry(TStored&& AEntry) {
  const uint64_t key = AEntry.Compact();
  // There are three ways in: a key above the last one is appended, a key already present is
  // replaced in place, and a new key in between is inserted.
  if (FChunks.empty() || FChunks.back().CompactAt(FChunks.back().size() - 1) < key) return Append(std::move(AEntry));
  const std::size_t c = ChunkOf(key);
  TChunk& chunk = FChunks[c];
  const std::size_t pos = chunk.LowerBound(key, 0, chunk.size());
  if (pos != chunk.size() && chunk.CompactAt(pos) == key) {
    if (chunk.Dense) {
      // A number under the same format just overwrites its double and the chunk stays dense.
      // FShapeVersion is left alone, as no entry changes its place or form.
      if (AEntry.IsPlainNumber() && AEntry.FormatId() == chunk.Dense->FormatId) {
        Touch(AEntry.Key());
        chunk.Dense->Numbers[pos] = AEntry.FData.Number;
        return TEntry(chunk.Dense.get(), pos);
      }
      ++FShapeVersion;
      Undensify(chunk);
    }
    Touch(AEntry.Key());
    chunk.Entries[pos] = std::move(AEntry);
    return TEntry(&chunk.Entries[pos]);
  }
  Touch(AEntry.Key());
  InsertAt(c, pos, std::move(AEntry));
  // InsertAt may split the chunk and turn the halves dense, so c, pos and the reference to the
  // chunk are stale by now. The place it recorded names where the entry really is.
  const TLookupHint& place = HintFor(FId);
  return EntryAt(FChunks[place.Chunk], place.Pos);
}

void TCellStore::Put(uint64_t AKey, const TCell& ACell) { Put(AKey, ACell, false); }

void TCellStore::PutStyled(uint64_t AKey, const TCell& ACell) {
  // The format is interned by style index alone, so an override on ACell would be lost. The check
  // runs only in builds with assertions enabled.
  assert(!ACell.HasFormatOverride && ACell.FormatOverride == DefaultFormat());
  Put(AKey, ACell, true);
}

void TCellStore::Put(uint64_t AKey, const TCell& ACell, bool AStyleOnly) {
  // Storing an empty cell removes the key, together with any rich-text runs, which IsEmpty does
  // not count. At an address outside the sheet this does nothing, while a cell with content
  // throws.
  if (ACell.IsEmpty()) {
    Erase(AKey);
    return;
  }
  CheckStorable(AKey);
  TStored entry(AKey);
  Encode(entry, ACell, AStyleOnly ? InternStyle(ACell.StyleIndex) : InternFormat(ACell));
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
  // An empty value under a nonzero style is still stored, because the entry carries the
  // formatting.
  if (AValue.Kind == cvkEmpty && AStyleIndex == 0) {
    Erase(AKey);
    return;
  }
  CheckStorable(AKey);
  TStored entry(AKey);
  entry.SetFormatId(InternStyle(AStyleIndex));
  EncodeValue(entry, AValue, nullptr);
  Store(std::move(entry));
}

// ---- batches ----

namespace {
constexpr std::size_t TallySlots = 64;
// The multiplication spreads the address, and the shift by 58 keeps the top 6 of 64 bits, a slot
// from 0 to 63. TallySlots and the shift must change together.
std::size_t TallySlot(const void* AText) noexcept {
  return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(AText) >> 4) * 0x9E3779B97F4A7C15ull >> 58);
}
}  // namespace

// Also takes note of a style not met before, while there is room for it.
bool TCellStore::TBatch::Accepts(uint64_t AKey, int32_t AStyleIndex) {
  // Keys must rise strictly, so a batch never searches or sorts: after row 2, column 5, both that
  // key again and row 2, column 4 are refused. A refused key leaves the batch as it was.
  if (!IsStorable(AKey) || AStyleIndex < 0 || IsOwnFormatId(AStyleIndex) || (FHasKey && AKey <= FLastKey))
    return false;
  return AcceptsId(AStyleIndex);
}

bool TCellStore::TBatch::AcceptsId(int32_t AStyleIndex) {
  // Style 0 takes no place in FStyles, since it has format id 0 in any store; AppendBatch counts
  // on this when it translates the ids.
  if (AStyleIndex != FLastStyle && AStyleIndex != 0 &&
      std::find(FStyles.begin(), FStyles.end(), AStyleIndex) == FStyles.end()) {
    if (FStyles.size() >= MaxStyles) return false;
    FStyles.push_back(AStyleIndex);
  }
  FLastStyle = AStyleIndex;
  return true;
}

void TCellStore::TBatch::NoteKey(uint64_t AKey) noexcept {
  // Add calls this also for an empty value that is not stored, so its key still counts for the
  // rising order and for AppendBatch's test against the store.
  if (!FHasKey) FFirstKey = AKey;
  FHasKey = true;
  FLastKey = AKey;
  // The low 32 bits of a full key are the column, the high 32 bits the row.
  FMaxColumn = std::max(FMaxColumn, static_cast<int32_t>(static_cast<uint32_t>(AKey)));
}

// The entry for AKey, appended with the style index in place of its format id.
// A full chunk of plain numbers under one style goes dense as the next one starts, here on the
// thread building the batch.
TCellStore::TStored& TCellStore::TBatch::Next(uint64_t AKey, int32_t AStyleIndex) {
  const std::size_t col = static_cast<uint32_t>(AKey);
  if (col >= FColumns.size()) FColumns.resize(col + 1);
  if (FChunks.empty() || FChunks.back().size() >= MaxChunk) {
    TChunk chunk;
    chunk.Entries.reserve(MaxChunk);
    FChunks.push_back(std::move(chunk));
    if (FChunks.size() > 1) Densify(FChunks[FChunks.size() - 2]);
  }
  TStored& entry = FChunks.back().Entries.emplace_back(AKey);  // room reserved: does not throw
  entry.SetFormatId(static_cast<uint32_t>(AStyleIndex));
  TColumnWrites& writes = FColumns[col];
  // Rows is a ring of the column's last writes. Were it 8 long, write 9, counted from 0, would
  // replace write 1. AppendBatch replays the ring into the store's column log.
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
  TStored& entry = Next(AKey, AStyleIndex);
  entry.SetKind(TStored::ekNumber);
  entry.FData.Number = ANumber;
  return true;
}

bool TCellStore::TBatch::AddNumber(uint64_t AKey, double ANumber, std::u16string_view ANumberFormat) {
  if (!IsStorable(AKey) || (FHasKey && AKey <= FLastKey)) return false;
  // The place of a code in FOwnFormats gives it a style number of its own, one that Accepts
  // refuses from callers; AppendBatch turns the number back into the code.
  std::size_t k = 0;
  while (k < FOwnFormats.size() && FOwnFormats[k] != ANumberFormat) ++k;
  if (k == FOwnFormats.size()) {
    if (FStyles.size() >= MaxStyles) return false;
    FOwnFormats.emplace_back(ANumberFormat);
  }
  AcceptsId(OwnFormatId(k));  // a code held before, or one there is room for
  TStored& entry = Next(AKey, OwnFormatId(k));
  entry.SetKind(TStored::ekNumber);
  entry.FData.Number = ANumber;
  return true;
}

bool TCellStore::TBatch::AddText(uint64_t AKey, const void* AHandle, int32_t AStyleIndex) {
  if (!Accepts(AKey, AStyleIndex)) return false;
  // Made before the entry, so running out of memory here leaves no entry without its text.
  if (FTally.empty()) FTally.resize(TallySlots);
  TStored& entry = Next(AKey, AStyleIndex);
  new (&entry.FData.Text) TSharedText(TSharedText::AdoptHandle(AHandle));
  entry.SetKind(TStored::ekText);
  TTally& slot = FTally[TallySlot(AHandle)];
  // References are added in bulk: a slot counts the uses of one handle, and the sum is paid when
  // another handle takes the slot or CountTexts runs. 500 cells in a row with one word cost a
  // single AddReferences of 500. Until then the batch's references are uncounted, so the text must
  // be kept alive elsewhere.
  if (slot.Text != AHandle) {
    TSharedText::AddReferences(slot.Text, slot.Count);
    slot = {AHandle, 0};
  }
  ++slot.Count;
  return true;
}

bool TCellStore::TBatch::AddText(uint64_t AKey, TSharedText&& AText, int32_t AStyleIndex) {
  if (!Accepts(AKey, AStyleIndex)) return false;
  TStored& entry = Next(AKey, AStyleIndex);
  new (&entry.FData.Text) TSharedText(std::move(AText));
  entry.SetKind(TStored::ekText);
  return true;
}

bool TCellStore::TBatch::AddCell(uint64_t AKey, const TCell& ACell) {
  // A batch entry carries a style index and no format override, so the caller has to store such a
  // cell another way.
  if (ACell.HasFormatOverride) return false;
  if (!NeedsSideRecord(ACell)) return Add(AKey, ACell.Value, ACell.StyleIndex);
  std::unique_ptr<TSideRecord> side = NewSide(ACell);
  if (!Accepts(AKey, ACell.StyleIndex)) return false;
  const TArrayFormulaArea area = KeptArrayArea(ACell);
  const bool block = area.IsSet();
  // The block is listed first and taken back if Next throws. AttachSide cannot throw, so the
  // formula and its block are either both in the batch or both out.
  if (block) FArrayBlocks.emplace_back(AKey, area);
  try {
    AttachSide(Next(AKey, ACell.StyleIndex), std::move(side), ACell);
  } catch (...) {
    if (block) FArrayBlocks.pop_back();
    throw;
  }
  return true;
}

void TCellStore::TBatch::CountTexts() noexcept {
  // Has to run before the entries are destroyed or handed to a store: releasing an uncounted text
  // would give back a reference that was never taken. Emptying the slots lets a second call add
  // nothing.
  for (TTally& slot : FTally) {
    TSharedText::AddReferences(slot.Text, slot.Count);
    slot = {};
  }
}

bool TCellStore::TBatch::ShiftRows(int32_t ADelta) noexcept {
  // The last key has the greatest row, so testing it covers the whole batch. The sum is made in 64
  // bits, where it cannot overflow, and before any change, so a refusal leaves the batch whole.
  if (ADelta < 0 || (FHasKey && static_cast<int64_t>(FLastKey >> 32) + ADelta > MaxRows)) return false;
  if (ADelta == 0 || !FHasKey) return true;
  // The row is the top of an entry's compact key: adding to it moves no other field.
  const uint64_t metaStep = uint64_t(static_cast<uint32_t>(ADelta)) << (ColumnBits + MetaKeyShift);
  const uint64_t compactStep = uint64_t(static_cast<uint32_t>(ADelta)) << ColumnBits;
  for (TChunk& chunk : FChunks) {
    // Dense keys are the base plus an offset, so moving the base moves them all.
    if (chunk.Dense) chunk.Dense->Base += compactStep;
    for (TStored& entry : chunk.Entries) entry.FMeta += metaStep;
  }
  const uint64_t keyStep = uint64_t(static_cast<uint32_t>(ADelta)) << 32;
  FFirstKey += keyStep;
  FLastKey += keyStep;
  // Ring places not yet written are shifted as well, which has no effect: AppendBatch reads only
  // the writes that Count covers.
  for (TColumnWrites& writes : FColumns)
    for (int32_t& row : writes.Rows) row += ADelta;
  for (auto& [key, area] : FArrayBlocks) key += keyStep;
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
  FOwnFormats.clear();
  FLastStyle = 0;
  FColumns.clear();
  FArrayBlocks.clear();
}

bool TCellStore::AppendBatch(TBatch& ABatch) {
  if (!ABatch.FHasKey) return true;
  // The batch's keys must lie above the last stored one. This is also why an empty value needs no
  // work here: the store has no cell at its key. On false the batch keeps its contents.
  if (!IsAfterLast(ABatch.FFirstKey)) return false;
  ABatch.CountTexts();
  // Format ids for the batch's styles, in the order a cell at a time would have asked for them.
  std::pair<int32_t, uint32_t> ids[TBatch::MaxStyles];
  std::size_t idCount = 0;
  bool same = true;
  for (const int32_t style : ABatch.FStyles) {
    uint32_t id = 0;
    if (TBatch::IsOwnFormatId(style)) {
      TCell cell;
      cell.HasFormatOverride = true;
      // Own format numbers run downwards from OwnFormatId(0): the third code has OwnFormatId(0) -
      // 2, and the subtraction gives back its index 2.
      cell.FormatOverride.NumberFormat = ABatch.FOwnFormats[static_cast<std::size_t>(TBatch::OwnFormatId(0) - style)];
      id = InternFormat(cell);
    } else {
      id = InternStyle(style);
    }
    // In a new store, styles 1, 2 and 3 met in this order get ids 1, 2 and 3, and the pass over
    // the entries can be skipped. Style 7 met first gets id 1, so the entries must be rewritten.
    same = same && id == static_cast<uint32_t>(style);
    ids[idCount++] = {style, id};
  }
  // What can fail is done from here to the swap of the block list: reserving, growing the column
  // tables and copying the blocks aside. A throw until then leaves the store's cells as they were.
  FChunks.reserve(FChunks.size() + ABatch.FChunks.size());
  FFirstKeys.reserve(FFirstKeys.size() + ABatch.FChunks.size());
  if (ABatch.FColumns.size() > FColumnVersions.size()) {
    FColumnVersions.resize(ABatch.FColumns.size(), 0);
    FColumnLogs.resize(ABatch.FColumns.size());
  }
  TArrayBlocks blocks;
  if (!ABatch.FArrayBlocks.empty()) {
    blocks = FArrayBlocks;
    for (const auto& [key, area] : ABatch.FArrayBlocks) {
      blocks.insert_or_assign(key, area);
      FArrayMaxRows = std::max(FArrayMaxRows, area.Rows);
    }
  }
  // Nothing below throws.
  if (!ABatch.FArrayBlocks.empty()) FArrayBlocks.swap(blocks);
  const auto idOf = [&](uint32_t AStyle) {
    // Style 0 is not in ids, so it has to be answered first: the loop below has no end test and
    // relies on any other style having been noted by AcceptsId.
    if (AStyle == 0) return uint32_t{0};
    std::size_t k = 0;
    while (ids[k].first != static_cast<int32_t>(AStyle)) ++k;
    return ids[k].second;
  };
  for (TChunk& chunk : ABatch.FChunks) {
    if (!same) {
      if (chunk.Dense) chunk.Dense->FormatId = idOf(chunk.Dense->FormatId);
      for (TStored& e : chunk.Entries) e.SetFormatId(idOf(e.FormatId()));
    }
    FFirstKeys.push_back(chunk.CompactAt(0));
    FChunks.push_back(std::move(chunk));
  }
  // Each column's version and log as the writes one at a time would have left them.
  for (std::size_t col = 0; col < ABatch.FColumns.size(); ++col) {
    const TBatch::TColumnWrites& writes = ABatch.FColumns[col];
    constexpr uint32_t Kept = std::size(TBatch::TColumnWrites{}.Rows);
    static_assert(Kept == TColumnLog::Size);
    // Only the writes still in the ring are replayed. Were Kept 8, 20 writes would give first =
    // 12: the log's position moves on by 12, and writes 12 to 19 follow.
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
  TStored entry(AKey);
  entry.SetFormatId(InternStyle(AStyleIndex));
  new (&entry.FData.Text) TSharedText(FTextPool.Share(AText));
  entry.SetKind(TStored::ekText);
  // The reference points into the stored entry, so it holds only until the store is changed again.
  return Store(std::move(entry)).Stored().FData.Text;  // a text is never held dense
}

void TCellStore::SetCachedResult(const TEntry& AEntry, const TCellValue& AResult) {
  // An entry without a side record has no room for a result; it is left alone and its column's
  // version does not change.
  if (!AEntry.Side()) return;
  Touch(AEntry.Key());
  PlaceCachedResult(AEntry, AResult);
}

void TCellStore::NoteWrites(int32_t ACol, std::span<const int32_t> ARows) {
  if (ARows.empty() || ACol < 0) return;
  const std::size_t col = static_cast<uint32_t>(ACol);
  if (col >= FColumnVersions.size()) {
    FColumnVersions.resize(col + 1, 0);
    FColumnLogs.resize(col + 1);
  }
  // Only the last writes stay in the log, each with the version and at the place it would have
  // had alone.
  TColumnLog& log = FColumnLogs[col];
  const std::size_t kept = std::min<std::size_t>(ARows.size(), TColumnLog::Size);
  // Were Size 8, ten rows with Next at 3 would let i run from 2 to 9 and fill places 5, 6, 7 and 0
  // to 4; Next then becomes 13 % 8 = 5, the oldest place. FVersion still rises by all ten.
  for (std::size_t i = ARows.size() - kept; i < ARows.size(); ++i) {
    const std::size_t at = (log.Next + i) % TColumnLog::Size;
    log.Versions[at] = FVersion + i + 1;
    log.Rows[at] = ARows[i];
  }
  log.Next = static_cast<uint32_t>((log.Next + ARows.size()) % TColumnLog::Size);
  FVersion += ARows.size();
  FColumnVersions[col] = FVersion;
}

void TCellStore::PlaceCachedResult(const TEntry& AEntry, const TCellValue& AResult) {
  // A formula entry always has a side record; the entry belongs to this (non-const) store.
  if (!AEntry.IsStored()) return;
  TSideRecord* side = const_cast<TStored&>(AEntry.Stored()).MutableSide();
  if (!side) return;
  side->CachedValue = TCell::CachedForm(AResult);
  side->HasCachedValue = true;
}

bool TCellStore::Erase(uint64_t AFullKey) {
  if (FChunks.empty() || !IsStorable(AFullKey)) return false;
  const uint64_t AKey = CompactKey(AFullKey);
  const std::size_t c = ChunkOf(AKey);
  const TChunk& chunk = FChunks[c];
  const std::size_t pos = chunk.LowerBound(AKey, 0, chunk.size());
  if (pos == chunk.size() || chunk.CompactAt(pos) != AKey) return false;
  // Reached only when the key holds a cell, so erasing an absent one changes no version.
  Touch(AFullKey);
  RemoveAt(c, pos);
  if (!FArrayBlocks.empty()) FArrayBlocks.erase(AFullKey);
  return true;
}

void TCellStore::Clear() {
  TouchAll();
  ++FShapeVersion;
  FChunks.clear();
  FFirstKeys.clear();
  FArrayBlocks.clear();
  FArrayMaxRows = 0;
  FCount = 0;
  // Entry 0, the default format, stays as in a new store. The remembered last style must go
  // together with the id map, or InternStyle would hand out an id that is no longer in the table.
  FFormats.resize(1);
  FStyleOnlyIds.clear();
  FLastStyle = 0;
  FLastStyleId = 0;
  FOverrideIds.clear();
  FTextPool.Clear();
}

// ---- structural edits ----

bool TCellStore::ClearCachedResult(TStored& AEntry) noexcept {
  // False tells the caller that nothing is left worth an entry, and Shift and Move then drop it.
  // An entry without a side record has no cached result and stays.
  TSideRecord* s = AEntry.MutableSide();
  if (!s) return true;
  s->CachedValue = TCellValue();
  s->HasCachedValue = false;
  if (s->Extras) {
    s->Extras->Sparkline.Kind = spkNone;
    s->Extras->Sparkline.Values.clear();
  }
  AEntry.SetSideFlags(AEntry.SideFlags() & static_cast<uint8_t>(~TStored::sfSparkline));
  const TFormatKey& f = FFormats[AEntry.FormatId()];
  // As in TCell::IsEmpty, rich text does not count: an entry left with only runs is given up.
  if (s->Value.Kind == cvkEmpty && f.StyleIndex == 0 && !f.HasOverride) return false;
  if (s->Value.Kind != cvkFormula && s->RichText().empty() && IsBlankSparkline(s->Sparkline()) &&
      IsCanonical(s->Value)) {
    // Copied out first, because ReleasePayload deletes the record this value lives in. Held inline
    // again, a plain number can go dense in the rebuild that follows.
    const TCellValue value = s->Value;  // nothing left that needs the side record
    AEntry.ReleasePayload();
    EncodeValue(AEntry, value, this);
  }
  return true;
}

void TCellStore::RefreshFirstKeys() {
  FFirstKeys.clear();
  FFirstKeys.reserve(FChunks.size());
  for (const TChunk& c : FChunks) FFirstKeys.push_back(c.CompactAt(0));
  // Only this thread's place is reset. Places other threads keep may point beyond the new chunks,
  // which the bounds tests in ChunkOf and Locate catch.
  HintFor(FId) = TLookupHint{FId, 0, 0};
}

void TCellStore::RebuildFromSorted(std::vector<TStored>&& AEntries) {
  // AEntries must come sorted by compact key without repeats; the order is neither made nor
  // checked here.
  TouchAll();
  ++FShapeVersion;
  // The blocks are read again from the cells that stay, at their new places.
  FArrayBlocks.clear();
  FArrayMaxRows = 0;
  for (const TStored& e : AEntries)
    if (const TSideRecord* side = e.Side(); side && side->ArrayArea().IsSet()) {
      // The entries come in key order, so each block belongs at the end of the map and the hint
      // spares the search.
      FArrayBlocks.emplace_hint(FArrayBlocks.end(), e.Key(), side->ArrayArea());
      FArrayMaxRows = std::max(FArrayMaxRows, side->ArrayArea().Rows);
    }
  FChunks.clear();
  FCount = AEntries.size();
  for (std::size_t i = 0; i < AEntries.size(); i += MaxChunk) {
    // Chunks are packed full and only the last may be short: were MaxChunk 8, 20 entries would
    // make chunks of 8, 8 and 4.
    const std::size_t n = std::min(MaxChunk, AEntries.size() - i);
    TChunk chunk;
    chunk.Entries.reserve(n);
    for (std::size_t k = 0; k < n; ++k) chunk.Entries.push_back(std::move(AEntries[i + k]));
    FChunks.push_back(std::move(chunk));
    Densify(FChunks.back());
  }
  RefreshFirstKeys();
}

void TCellStore::Shift(TShiftAxis AAxis, int32_t AAt, int32_t ADelta) {
  const int32_t limit = AAxis == saRows ? MaxRows : MaxColumns;
  UndensifyAll();
  std::vector<TStored> kept;
  kept.reserve(FCount);
  // Shifting keeps the order of the survivors on both axes, so no sorting is needed.
  for (TChunk& chunk : FChunks)
    for (TStored& e : chunk.Entries) {
      TCellAddress a = TCellAddress::FromPacked(e.Key());
      // index refers into a, so assigning it changes the address that is packed into the new key
      // below.
      int32_t& index = AAxis == saRows ? a.Row : a.Col;
      bool deleted = false;
      index = ShiftIndex(index, AAt, ADelta, deleted);
      // A cell that is deleted, or whose new index falls outside 1 to limit, is dropped.
      // ClearCachedResult comes last in the test and so runs only for the others; these lose their
      // cached results whether they moved or not.
      if (deleted || index < 1 || index > limit || !ClearCachedResult(e)) continue;
      e.SetKey(a.Packed());
      kept.push_back(std::move(e));
    }
  RebuildFromSorted(std::move(kept));
}

void TCellStore::Move(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  UndensifyAll();
  std::vector<TStored> all;
  all.reserve(FCount);
  for (TChunk& chunk : FChunks)
    for (TStored& e : chunk.Entries) {
      TCellAddress a = TCellAddress::FromPacked(e.Key());
      int32_t& index = AAxis == saRows ? a.Row : a.Col;
      index = MoveIndex(index, AStart, ACount, AFinalStart);
      if (!ClearCachedResult(e)) continue;
      e.SetKey(a.Packed());
      all.push_back(std::move(e));
    }
  // A move, unlike a shift, changes the order of the cells, so they are sorted again before the
  // rebuild.
  std::sort(all.begin(), all.end(), [](const TStored& A, const TStored& B) { return A.Compact() < B.Compact(); });
  RebuildFromSorted(std::move(all));
}

void TCellStore::RewriteFormulas(
    const std::function<std::u16string(std::u16string_view AFormula, bool& AChanged)>& ARewrite) {
  for (TChunk& chunk : FChunks)  // a dense chunk holds no formula
    for (TStored& e : chunk.Entries) {
      TSideRecord* s = e.MutableSide();
      if (!s || s->Value.Kind != cvkFormula) continue;
      bool changed = false;
      std::u16string formula = ARewrite(s->Value.Formula.View(), changed);
      if (!changed) continue;
      s->Value.Formula = TSharedText(formula);
      // The old result belonged to the old text. As the entry stays a formula, it keeps its side
      // record and the call returns true, so the result need not be tested. Formulas left
      // unchanged keep their results and versions.
      ClearCachedResult(e);
      Touch(e.Key());
    }
}

}  // namespace Quadrivon
