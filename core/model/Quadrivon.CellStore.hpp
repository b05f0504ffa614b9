#pragma once
// The sparse cell store behind a worksheet. Cells are kept in key order (row, then column) in
// chunks of a few hundred compact entries, so lookups are two binary searches, scans visit only
// stored cells, and a structural edit rewrites keys in place. An entry is 24 bytes: the packed
// address, an inline value (number, boolean, error or shared text), and an interned format id.
// Everything a plain value cell does not need (formula and cached result, rich text, sparkline,
// values with unusual members) lives in a side record that the entry points to. Format ids are
// handed out once per distinct (style index, own format) pair and kept until the store is cleared;
// short texts are shared through a small pool, so a column of repeated words holds one copy.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Quadrivon.Cell.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TCellStore {
 public:
  // The members of a cell that a plain value cell lacks.
  struct TSideRecord {
    TCellValue Value;  // kept exactly as given
    TCellValue CachedValue;
    bool HasCachedValue = false;
    TRichTextRuns RichText;
    TSparklineData Sparkline;
  };

  // A style index with an optional own format; id 0 is style 0 without an own format.
  struct TFormatKey {
    int32_t StyleIndex = 0;
    bool HasOverride = false;
    bool OverrideIsDefault = true;  // lets readers skip copying the override
    TCellFormat Override;
  };

  class TEntry {
   public:
    explicit TEntry(uint64_t AKey) noexcept : FKey(AKey) {}
    TEntry(TEntry&& AOther) noexcept;
    TEntry& operator=(TEntry&& AOther) noexcept;
    TEntry(const TEntry&) = delete;
    TEntry& operator=(const TEntry&) = delete;
    ~TEntry() { ReleasePayload(); }

    uint64_t Key() const noexcept { return FKey; }
    TCellAddress Address() const noexcept { return TCellAddress::FromPacked(FKey); }
    uint32_t FormatId() const noexcept { return FFormatId; }
    TCellValueKind ValueKind() const noexcept;
    TCellValue Value() const;
    bool IsFormula() const noexcept { return ValueKind() == cvkFormula; }
    // Null for a plain value cell.
    const TSideRecord* Side() const noexcept { return FKind == ekSide ? FData.Side : nullptr; }

   private:
    friend class TCellStore;
    enum TEntryKind : uint8_t { ekEmpty, ekNumber, ekText, ekBoolean, ekError, ekSide };
    union TPayload {
      double Number;
      bool Boolean;
      TCellErrorCode Error;
      TSideRecord* Side;
      TSharedText Text;
      TPayload() noexcept : Number(0.0) {}
      ~TPayload() {}
    };
    // Into a value that is still empty.
    void ReadValue(TCellValue& AValue) const;
    void ReleasePayload() noexcept;
    void TakePayload(TEntry& AOther) noexcept;
    TSideRecord* MutableSide() noexcept { return FKind == ekSide ? FData.Side : nullptr; }

    uint64_t FKey;
    TPayload FData;
    uint32_t FFormatId = 0;
    TEntryKind FKind = ekEmpty;
  };

  class const_iterator {
   public:
    const TEntry& operator*() const noexcept { return (*FChunks)[FChunk][FPos]; }
    const TEntry* operator->() const noexcept { return &**this; }
    const_iterator& operator++() noexcept;
    friend bool operator==(const const_iterator& A, const const_iterator& B) noexcept {
      return A.FChunk == B.FChunk && A.FPos == B.FPos;
    }

   private:
    friend class TCellStore;
    using TChunks = std::vector<std::vector<TEntry>>;
    const_iterator(const TChunks* AChunks, std::size_t AChunk, std::size_t APos) noexcept
        : FChunks(AChunks), FChunk(AChunk), FPos(APos) {}
    const TChunks* FChunks;
    std::size_t FChunk;
    std::size_t FPos;
  };

  TCellStore();
  TCellStore(const TCellStore&) = delete;
  TCellStore& operator=(const TCellStore&) = delete;

  std::size_t Count() const noexcept { return FCount; }
  const TEntry* Find(uint64_t AKey) const noexcept;
  bool Contains(uint64_t AKey) const noexcept { return Find(AKey) != nullptr; }
  TCell ToCell(const TEntry& AEntry) const;
  const TFormatKey& FormatOf(const TEntry& AEntry) const noexcept { return FFormats[AEntry.FFormatId]; }
  // Stores a non-empty cell (replacing) or removes the key for an empty one.
  void Put(uint64_t AKey, const TCell& ACell);
  bool Erase(uint64_t AKey);
  void Clear();

  const_iterator begin() const noexcept { return {&FChunks, 0, 0}; }
  const_iterator end() const noexcept { return {&FChunks, FChunks.size(), 0}; }
  // The first entry whose key is at or after AKey.
  const_iterator LowerBound(uint64_t AKey) const noexcept;
  // Visits the stored cells inside the range, row by row, left to right; never the empty addresses.
  void ForEachInRange(const TCellRange& ARange, const std::function<void(const TEntry&)>& AVisit) const;

  // Structural edits along one axis. Cells pushed past the sheet's last row or column are dropped
  // like deleted ones; every surviving cell has its cached result cleared.
  void Shift(TShiftAxis AAxis, int32_t AAt, int32_t ADelta);
  void Move(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart);
  // Gives every formula to ARewrite; a formula reported changed is stored and its cached result cleared.
  void RewriteFormulas(const std::function<std::u16string(std::u16string_view AFormula, bool& AChanged)>& ARewrite);

 private:
  using TChunk = std::vector<TEntry>;
  static constexpr std::size_t MaxChunk = 256;

  std::size_t ChunkOf(uint64_t AKey) const noexcept;
  void Encode(TEntry& AEntry, const TCell& ACell);
  static void EncodeValue(TEntry& AEntry, const TCellValue& AValue, TCellStore& AStore);
  uint32_t InternFormat(const TCell& ACell);
  TSharedText ShareText(const TSharedText& AText);
  void InsertAt(std::size_t AChunk, std::size_t APos, TEntry&& AEntry);
  void RemoveAt(std::size_t AChunk, std::size_t APos);
  // Clears the cached result; false when the cell is empty afterwards and must go.
  bool ClearCachedResult(TEntry& AEntry) noexcept;
  void RebuildFromSorted(std::vector<TEntry>&& AEntries);
  void RefreshFirstKeys();

  std::vector<TChunk> FChunks;
  std::vector<uint64_t> FFirstKeys;  // key of each chunk's first entry
  std::size_t FCount = 0;
  mutable std::atomic<uint32_t> FHintChunk{0};  // where the last lookup landed: scans go chunk by chunk
  mutable std::atomic<uint32_t> FHintPos{0};

  std::vector<TFormatKey> FFormats;
  std::unordered_map<int32_t, uint32_t> FStyleOnlyIds;
  std::unordered_multimap<std::size_t, uint32_t> FOverrideIds;  // by hash of the format
  // Short repeated texts share one copy: a direct-mapped cache, so a text that never repeats
  // costs one probe and evicts whatever stood in its slot.
  std::vector<TSharedText> FTextPool;
};

}  // namespace Quadrivon
