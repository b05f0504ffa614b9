#pragma once
// The sparse cell store behind a worksheet. Cells are kept in key order (row, then column) in
// chunks of a few hundred compact entries, so lookups are two binary searches, scans visit only
// stored cells, and a structural edit rewrites keys in place. An entry is 16 bytes: an inline
// value (number, boolean, error or shared text) and one word holding the address (row and column
// packed in key order), an interned format id, the value's kind and what a side record holds.
// Everything a plain value cell does not need (formula and cached result, rich text, sparkline,
// values with unusual members, a legacy array formula's block) lives in a side record that the
// entry points to; a block is kept beside a formula only. A chunk of plain
// numbers under one format is kept denser still, at 12 bytes a cell. Format ids are
// handed out once per distinct (style index, own format) pair and kept until the store is cleared;
// short texts are shared through a small pool, so a column of repeated words holds one copy.

#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Quadrivon.Cell.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

// Short repeated texts share one copy: a direct-mapped cache, so a text that never repeats costs
// one probe and, now and then, evicts whatever stood in its slot. Each slot keeps its text's hash,
// so that a probe for another text is told apart without reading the text it holds.
class TTextPool {
 public:
  explicit TTextPool(std::size_t ASlots) : FSlotCount(std::bit_ceil(ASlots)) {}
  // The pooled copy of a short text seen before, else the text itself (which may take the slot).
  TSharedText Share(const TSharedText& AText);
  TSharedText Share(std::u16string_view AText);
  void Clear() noexcept { FSlots.clear(); }

 private:
  struct TSlot {
    std::size_t Hash = 0;
    TSharedText Text;
    uint32_t Misses = 0;  // other texts asked for the slot since its text was last used
  };
  TSlot& Slot(std::size_t AHash);
  std::size_t FSlotCount;
  std::vector<TSlot> FSlots;  // allocated on first use
};

class TCellStore {
 public:
  // The members of a cell that a plain value cell lacks. Rich text and a sparkline are rare beside
  // a formula and its result, and held apart when present.
  struct TSideRecord {
    struct TExtras {
      TRichTextRuns RichText;
      TSparklineData Sparkline;
      TArrayFormulaArea ArrayArea;
    };
    TCellValue Value;  // kept exactly as given
    TCellValue CachedValue;
    bool HasCachedValue = false;
    TFormulaFileForm FileForm = fffChosen;
    std::unique_ptr<TExtras> Extras;

    const TRichTextRuns& RichText() const noexcept { return Extras ? Extras->RichText : NoRichText(); }
    const TSparklineData& Sparkline() const noexcept { return Extras ? Extras->Sparkline : NoSparkline(); }
    TArrayFormulaArea ArrayArea() const noexcept { return Extras ? Extras->ArrayArea : TArrayFormulaArea(); }

   private:
    static const TRichTextRuns& NoRichText() noexcept {
      static const TRichTextRuns none;
      return none;
    }
    static const TSparklineData& NoSparkline() noexcept {
      static const TSparklineData none;
      return none;
    }
  };

  // Inside an entry an address takes 36 bits: the row above 15 bits of column, so the compact
  // keys sort as the full ones (row, then column) do.
  static constexpr int MetaKeyShift = 28;
  static constexpr int MetaFormatShift = 5;
  static constexpr uint32_t MaxFormatId = (1u << 23) - 1;
  static constexpr uint64_t ColumnBits = 15;
  static constexpr uint64_t MaxCompactRow = (uint64_t{1} << 21) - 1;
  static constexpr uint64_t MaxCompactCol = (uint64_t{1} << ColumnBits) - 1;  // kept free: "past the row"
  // True when a cell at AKey can be stored: every address of a sheet can.
  static constexpr bool IsStorable(uint64_t AKey) noexcept {
    return (AKey >> 32) <= MaxCompactRow && (AKey & 0xFFFFFFFFu) < MaxCompactCol;
  }
  // A key that is not storable maps to the nearest place in order: past its row's cells when the
  // column is too large, past every cell when the row is.
  static constexpr uint64_t CompactKey(uint64_t AKey) noexcept {
    const uint64_t row = AKey >> 32, col = AKey & 0xFFFFFFFFu;
    if (row > MaxCompactRow) return (MaxCompactRow + 1) << ColumnBits;
    return row << ColumnBits | (col < MaxCompactCol ? col : MaxCompactCol);
  }
  static constexpr uint64_t FullKey(uint64_t ACompact) noexcept {
    return (ACompact >> ColumnBits) << 32 | (ACompact & MaxCompactCol);
  }

  // A style index with an optional own format; id 0 is style 0 without an own format.
  struct TFormatKey {
    int32_t StyleIndex = 0;
    bool HasOverride = false;
    bool OverrideIsDefault = true;  // lets readers skip copying the override
    TCellFormat Override;
  };

  class TEntry;
  class TEntryPtr;

 private:
  // A stored cell: 16 bytes owning its payload (a text reference or the side record).
  class TStored {
   public:
    // AKey must be representable (see TCellStore::IsStorable).
    explicit TStored(uint64_t AKey) noexcept : FMeta(CompactKey(AKey) << MetaKeyShift) {}
    TStored(TStored&& AOther) noexcept;
    TStored& operator=(TStored&& AOther) noexcept;
    TStored(const TStored&) = delete;
    TStored& operator=(const TStored&) = delete;
    ~TStored() {
      if (Kind() == ekText || Kind() == ekSide) ReleasePayload();
    }

    uint64_t Key() const noexcept { return FullKey(FMeta >> MetaKeyShift); }
    uint32_t FormatId() const noexcept { return static_cast<uint32_t>(FMeta >> MetaFormatShift) & MaxFormatId; }
    TCellValueKind ValueKind() const noexcept {
      switch (Kind()) {
        case ekNumber: return cvkNumber;
        case ekText: return cvkText;
        case ekBoolean: return cvkBoolean;
        case ekError: return cvkError;
        case ekSide: return (SideFlags() & sfFormula) ? cvkFormula : FData.Side->Value.Kind;
        default: return cvkEmpty;
      }
    }
    bool IsFormula() const noexcept { return (SideFlags() & sfFormula) != 0; }
    bool HasSparkline() const noexcept { return (SideFlags() & sfSparkline) != 0; }
    const TSideRecord* Side() const noexcept { return Kind() == ekSide ? FData.Side : nullptr; }

   private:
    friend class TCellStore;
    enum TEntryKind : uint8_t { ekEmpty, ekNumber, ekText, ekBoolean, ekError, ekSide };
    // What a side record holds, kept in the entry so scans need not follow the pointer.
    enum TSideFlag : uint8_t { sfFormula = 1, sfSparkline = 2 };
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
    void ReadValue(TCellValue& AValue) const {
      switch (Kind()) {
        case ekNumber:
          AValue.Kind = cvkNumber;
          AValue.Number = FData.Number;
          break;
        case ekText:
          AValue.Kind = cvkText;
          AValue.Text = FData.Text;
          break;
        case ekBoolean:
          AValue.Kind = cvkBoolean;
          AValue.BooleanValue = FData.Boolean;
          break;
        case ekError:
          AValue.Kind = cvkError;
          AValue.ErrorCode = FData.Error;
          break;
        case ekSide: AValue = FData.Side->Value; break;
        default: break;
      }
    }
    void ReleasePayload() noexcept;
    void TakePayload(TStored& AOther) noexcept;
    TSideRecord* MutableSide() noexcept { return Kind() == ekSide ? FData.Side : nullptr; }
    bool IsPlainNumber() const noexcept { return Kind() == ekNumber; }

    TEntryKind Kind() const noexcept { return static_cast<TEntryKind>(FMeta & 7u); }
    uint8_t SideFlags() const noexcept { return static_cast<uint8_t>((FMeta >> 3) & 3u); }
    uint64_t Compact() const noexcept { return FMeta >> MetaKeyShift; }
    void SetKind(TEntryKind AKind) noexcept { FMeta = (FMeta & ~uint64_t{7}) | AKind; }
    void SetSideFlags(uint8_t AFlags) noexcept { FMeta = (FMeta & ~uint64_t{3 << 3}) | (uint64_t{AFlags} & 3u) << 3; }
    void SetFormatId(uint32_t AId) noexcept {
      FMeta = (FMeta & ~(uint64_t{MaxFormatId} << MetaFormatShift)) | uint64_t{AId} << MetaFormatShift;
    }
    void SetKey(uint64_t AKey) noexcept {
      FMeta = (FMeta & ((uint64_t{1} << MetaKeyShift) - 1)) | CompactKey(AKey) << MetaKeyShift;
    }

    // Bits 63-28: the compact key; 27-5: the format id; 4-3: side flags; 2-0: the kind.
    uint64_t FMeta;
    TPayload FData;
  };
  static_assert(sizeof(TStored) == 16);

  // A dense chunk's cells: the numbers side by side and each key as a 32-bit step from a base.
  // A block of its own, so that a cell handed out stays where it is while other chunks come and
  // go, as an entry does.
  struct TDense {
    uint64_t Base = 0;  // compact key the offsets count from, at or before the first
    uint32_t FormatId = 0;
    std::vector<uint32_t> Offsets;
    std::vector<double> Numbers;
  };
  // A run of up to MaxChunk cells in key order. Where every cell is a plain number under one
  // format (the bulk of a numeric sheet), the chunk is dense, 12 bytes a cell instead of 16; a
  // write the dense form cannot hold turns the chunk back into entries first.
  struct TChunk {
    std::vector<TStored> Entries;  // empty while dense
    std::unique_ptr<TDense> Dense;

    std::size_t size() const noexcept { return Dense ? Dense->Offsets.size() : Entries.size(); }
    uint64_t CompactAt(std::size_t APos) const noexcept {
      return Dense ? Dense->Base + Dense->Offsets[APos] : Entries[APos].Compact();
    }
    // The first position in [ALo, AHi) whose key is at or after the compact key AKey.
    std::size_t LowerBound(uint64_t AKey, std::size_t ALo, std::size_t AHi) const noexcept;
  };
  using TChunks = std::vector<TChunk>;
  static constexpr std::size_t MaxChunk = 256;
  std::size_t CountFormulasIn(std::size_t AFirstChunk, std::size_t AEndChunk) const noexcept;

 public:
  // What the store hands out for a cell: a small view that reads the cell where it is kept. Like
  // a pointer to the cell, it is good while the store's ShapeVersion stays the same.
  class TEntry {
   public:
    uint64_t Key() const noexcept { return FullKey(Compact()); }
    TCellAddress Address() const noexcept { return TCellAddress::FromPacked(Key()); }
    uint32_t FormatId() const noexcept { return IsStored() ? Stored().FormatId() : Dense().FormatId; }
    TCellValueKind ValueKind() const noexcept { return IsStored() ? Stored().ValueKind() : cvkNumber; }
    TCellValue Value() const {
      TCellValue v;
      ReadValue(v);
      return v;
    }
    // Both known without reading the side record.
    bool IsFormula() const noexcept { return IsStored() && Stored().IsFormula(); }
    bool HasSparkline() const noexcept { return IsStored() && Stored().HasSparkline(); }
    // Null for a plain value cell.
    const TSideRecord* Side() const noexcept { return IsStored() ? Stored().Side() : nullptr; }
    // The same cell of the same store.
    friend bool operator==(const TEntry& A, const TEntry& B) noexcept {
      return A.FAt == B.FAt && A.FPos == B.FPos && A.FStored == B.FStored;
    }

   private:
    friend class TCellStore;
    friend class TEntryPtr;
    TEntry() noexcept = default;
    explicit TEntry(const TStored* AStored) noexcept : FAt(AStored), FStored(true) {}
    TEntry(const TDense* ADense, std::size_t APos) noexcept : FAt(ADense), FPos(static_cast<uint32_t>(APos)) {}
    bool IsStored() const noexcept { return FStored; }
    const TStored& Stored() const noexcept { return *static_cast<const TStored*>(FAt); }
    const TDense& Dense() const noexcept { return *static_cast<const TDense*>(FAt); }
    uint64_t Compact() const noexcept { return IsStored() ? Stored().Compact() : Dense().Base + Dense().Offsets[FPos]; }
    void ReadValue(TCellValue& AValue) const {
      if (IsStored()) {
        Stored().ReadValue(AValue);
      } else {
        AValue.Kind = cvkNumber;
        AValue.Number = Dense().Numbers[FPos];
      }
    }
    const void* FAt = nullptr;  // the stored entry, or the dense block holding the cell
    uint32_t FPos = 0;          // the cell's place in a dense chunk
    bool FStored = false;
  };

  // A cell found or not: tests as a pointer would, and reads the cell through ->.
  class TEntryPtr {
   public:
    TEntryPtr() noexcept = default;
    TEntryPtr(std::nullptr_t) noexcept {}  // NOLINT: reads as a null pointer
    explicit TEntryPtr(const TEntry& AEntry) noexcept : FEntry(AEntry) {}
    const TEntry* operator->() const noexcept { return &FEntry; }
    const TEntry& operator*() const noexcept { return FEntry; }
    explicit operator bool() const noexcept { return FEntry.FAt != nullptr; }
    friend bool operator==(const TEntryPtr& A, std::nullptr_t) noexcept { return !A; }
    friend bool operator==(const TEntryPtr& A, const TEntryPtr& B) noexcept { return A.FEntry == B.FEntry; }

   private:
    TEntry FEntry;
  };

  // Steps through the chunks; reading gives a view of the cell it stands on. The end of the
  // store is one past the last chunk.
  class const_iterator {
   public:
    TEntry operator*() const noexcept { return FDense ? TEntry(FDense, FPos) : TEntry(FStored + FPos); }
    TEntryPtr operator->() const noexcept { return TEntryPtr(**this); }
    const_iterator& operator++() noexcept {
      if (++FPos == FSize) Enter(FChunk + 1);
      return *this;
    }
    friend bool operator==(const const_iterator& A, const const_iterator& B) noexcept {
      return A.FChunk == B.FChunk && A.FPos == B.FPos;
    }

   private:
    friend class TCellStore;
    const_iterator(const TChunks* AChunks, std::size_t AChunk, std::size_t APos) noexcept : FChunks(AChunks) {
      Enter(AChunk);
      FPos = APos;
    }
    void Enter(std::size_t AChunk) noexcept {
      FChunk = AChunk;
      FPos = 0;
      FStored = nullptr;
      FDense = nullptr;
      FSize = 0;
      if (AChunk < FChunks->size()) {
        const TChunk& chunk = (*FChunks)[AChunk];
        if (chunk.Dense) FDense = chunk.Dense.get();
        else FStored = chunk.Entries.data();
        FSize = chunk.size();
      }
    }
    const TChunks* FChunks;
    std::size_t FChunk = 0;
    std::size_t FPos = 0;
    std::size_t FSize = 0;
    const TStored* FStored = nullptr;
    const TDense* FDense = nullptr;
  };

  // Bare values built away from the store, on a loader's helper thread, for AppendBatch to take
  // in whole: keys strictly ascending, each value under a style index. A batch touches no store,
  // so several can be built at once.
  class TBatch {
   public:
    TBatch() = default;
    TBatch(TBatch&&) noexcept = default;
    TBatch& operator=(TBatch&&) = delete;
    TBatch(const TBatch&) = delete;
    TBatch& operator=(const TBatch&) = delete;
    ~TBatch() { CountTexts(); }

    // False, with nothing added, for what a batch cannot hold: a key not after the last one given
    // (an unstyled empty value takes its place in the order without being held), a key the store
    // cannot hold, a formula or a value with members its kind does not use, a negative or huge
    // style index, more than MaxStyles distinct styles. A text is kept as given.
    static constexpr std::size_t MaxStyles = 64;
    bool Add(uint64_t AKey, const TCellValue& AValue, int32_t AStyleIndex);
    bool AddNumber(uint64_t AKey, double ANumber, int32_t AStyleIndex);
    // A number with a format of its own that differs from the default in its number format
    // alone (a cell of style 0 whose FormatOverride sets NumberFormat): held as Put holds such a
    // cell. Each distinct code counts as a style. Style indexes near MaxFormatId are refused
    // (their ids stand for these codes in the batch).
    bool AddNumber(uint64_t AKey, double ANumber, std::u16string_view ANumberFormat);
    // The text whose TSharedText::Handle is AHandle; the batch takes its own reference.
    bool AddText(uint64_t AKey, const void* AHandle, int32_t AStyleIndex);
    // A text whose reference the batch takes over (no count to add later).
    bool AddText(uint64_t AKey, TSharedText&& AText, int32_t AStyleIndex);
    // Any cell without a format of its own (a formula and its cached result, say), under its
    // style index: held as Put holds it, its side record made on the calling thread.
    bool AddCell(uint64_t AKey, const TCell& ACell);
    // Counts the references of the texts added since the last call; AppendBatch does too, but a
    // helper thread that built the batch does it best, while the texts are in its cache.
    void CountTexts() noexcept;
    // Moves every key ADelta rows down (ADelta >= 0); false, with nothing moved, when a row would
    // pass the sheet's last.
    bool ShiftRows(int32_t ADelta) noexcept;
    std::size_t Count() const noexcept { return FCount; }
    bool Empty() const noexcept { return !FHasKey; }
    // Over every key given, held or not: the first, and the last row and largest column.
    uint64_t FirstKey() const noexcept { return FFirstKey; }
    int32_t LastRow() const noexcept { return static_cast<int32_t>(FLastKey >> 32); }
    int32_t MaxColumn() const noexcept { return FMaxColumn; }
    void Clear() noexcept;

   private:
    friend class TCellStore;
    bool Accepts(uint64_t AKey, int32_t AStyleIndex);
    bool AcceptsId(int32_t AId);
    void NoteKey(uint64_t AKey) noexcept;
    TStored& Next(uint64_t AKey, int32_t AStyleIndex);
    TChunks FChunks;
    std::size_t FCount = 0;
    bool FHasKey = false;
    uint64_t FFirstKey = 0;
    uint64_t FLastKey = 0;
    int32_t FMaxColumn = 0;
    std::vector<int32_t> FStyles;  // the distinct style indexes and own codes, in the order first held
    std::vector<std::u16string> FOwnFormats;  // the number formats of AddNumber, held as OwnFormatId(k)
    static constexpr int32_t OwnFormatId(std::size_t AIndex) noexcept {
      return static_cast<int32_t>(MaxFormatId - AIndex);
    }
    static constexpr bool IsOwnFormatId(int32_t AId) noexcept {
      return AId > static_cast<int32_t>(MaxFormatId - MaxStyles);
    }
    int32_t FLastStyle = 0;
    // The writes of each column (by column number): how many, and the rows of the last few.
    struct TColumnWrites {
      uint32_t Count = 0;
      int32_t Rows[4] = {};
    };
    std::vector<TColumnWrites> FColumns;
    // References taken but not yet counted, by text: popular texts are counted once per run of
    // uses instead of once a cell, which several threads would fight over.
    struct TTally {
      const void* Text = nullptr;
      uint32_t Count = 0;
    };
    std::vector<TTally> FTally;
    std::vector<std::pair<uint64_t, TArrayFormulaArea>> FArrayBlocks;  // the cells given with a block, by key
  };
  // Takes every entry of ABatch when its first key comes after every stored key (the batch is
  // left empty); false, and both untouched, otherwise. The same as PutValue for each value in
  // turn.
  bool AppendBatch(TBatch& ABatch);

  TCellStore();
  TCellStore(const TCellStore&) = delete;
  TCellStore& operator=(const TCellStore&) = delete;

  std::size_t Count() const noexcept { return FCount; }
  // The legacy array formulas' blocks (see TArrayFormulaArea) by the key of the cell holding the
  // formula, kept in step with every write, so that a range is checked against the blocks alone.
  using TArrayBlocks = std::map<uint64_t, TArrayFormulaArea>;
  const TArrayBlocks& ArrayBlocks() const noexcept { return FArrayBlocks; }
  // At least as many rows as the tallest block has: a block reaching a row begins at most this
  // many rows above it.
  int32_t ArrayBlockMaxRows() const noexcept { return FArrayMaxRows; }
  // How many cells hold a formula: read from the entries' flags, passing over dense chunks (plain
  // numbers) whole. With helpers, a large store is counted in slices side by side.
  std::size_t CountFormulas(unsigned AHelpers = 0) const;
  TEntryPtr Find(uint64_t AKey) const noexcept;
  bool Contains(uint64_t AKey) const noexcept { return Find(AKey) != nullptr; }
  TCell ToCell(const TEntry& AEntry) const;
  const TFormatKey& FormatOf(const TEntry& AEntry) const noexcept { return FFormats[AEntry.FormatId()]; }
  // Stores a non-empty cell (replacing) or removes the key for an empty one.
  void Put(uint64_t AKey, const TCell& ACell);
  // Put for a cell without an own format (HasFormatOverride false, FormatOverride as default):
  // interned by its style index alone, without comparing formats. Loaders know this of their cells.
  void PutStyled(uint64_t AKey, const TCell& ACell);
  // What loaders write for nearly every cell: a value without a formula, rich text or own format,
  // under a style index. The same as Put with such a cell, without building one; a key after
  // every stored key fills the last chunk in place. PutValue keeps a text as given (loaders hand
  // in texts shared already); PutText shares a short repeated text before allocating it.
  void PutValue(uint64_t AKey, const TCellValue& AValue, int32_t AStyleIndex);
  // Returns the stored text.
  const TSharedText& PutText(uint64_t AKey, std::u16string_view AText, int32_t AStyleIndex);
  // True when AKey comes after every stored key, so storing it appends.
  bool IsAfterLast(uint64_t AKey) const noexcept {
    return FChunks.empty() || FChunks.back().CompactAt(FChunks.back().size() - 1) < CompactKey(AKey);
  }
  // Stores a formula's result in place: the same as Put with ToCell(AEntry) after its
  // SetCachedResult, without copying the cell or looking the key up again. AEntry is a formula
  // entry of this store as Find gave it.
  void SetCachedResult(const TEntry& AEntry, const TCellValue& AResult);
  // SetCachedResult in two halves, for results computed side by side: PlaceCachedResult writes
  // the entry's side record only, NoteWrite then records the write as SetCachedResult would (on
  // the store's own thread, in the order the writes are to count). PlaceCachedResult may run on
  // any thread, several at once, while other threads read the store (Find, the scans, other
  // entries' values), provided that nothing writes the store otherwise meanwhile (its shape stays)
  // and no other thread reads or places that entry's result: one thread per entry.
  void PlaceCachedResult(const TEntry& AEntry, const TCellValue& AResult);
  void NoteWrite(uint64_t AKey) { Touch(AKey); }
  // NoteWrite for each of the rows of one column, in order.
  void NoteWrites(int32_t ACol, std::span<const int32_t> ARows);
  bool Erase(uint64_t AKey);
  void Clear();

  // Change tracking for whoever caches answers computed from the cells: every write stamps its
  // column with a new version from a counter of the store; an edit that moves or clears cells
  // stamps every column. Id tells stores apart for the life of the process.
  uint64_t Id() const noexcept { return FId; }
  uint64_t Version() const noexcept { return FVersion; }
  // Changes whenever entries may have moved in memory (a cell added or removed, a rebuild): an
  // entry pointer from Find stays good while it is unchanged.
  uint64_t ShapeVersion() const noexcept { return FShapeVersion; }
  uint64_t ColumnVersion(int32_t ACol) const noexcept {
    const uint64_t own = ACol >= 0 && static_cast<std::size_t>(ACol) < FColumnVersions.size()
                             ? FColumnVersions[static_cast<std::size_t>(ACol)]
                             : 0;
    return own > FLayoutVersion ? own : FLayoutVersion;
  }
  // Appends the rows of column ACol written after version ASince (a row may come twice); false
  // when the store no longer knows them all (more writes than it remembers, or cells moved).
  bool RowsWrittenSince(int32_t ACol, uint64_t ASince, std::vector<int32_t>& ARows) const;

  const_iterator begin() const noexcept { return {&FChunks, 0, 0}; }
  const_iterator end() const noexcept { return {&FChunks, FChunks.size(), 0}; }
  // The first entry whose key is at or after AKey.
  const_iterator LowerBound(uint64_t AKey) const noexcept;
  // Visits the stored cells inside the range, row by row, left to right; never the empty addresses.
  void ForEachInRange(const TCellRange& ARange, const std::function<void(const TEntry&)>& AVisit) const;
  // The same walk for hot loops: the visitor inlines, returns false to stop (VisitRange then
  // returns false), and each chunk is walked in its own form. ARange must be normalized.
  template <class F>
  bool VisitRange(const TCellRange& ARange, F&& AVisit) const;

  // Structural edits along one axis. Cells pushed past the sheet's last row or column are dropped
  // like deleted ones; every surviving cell has its cached result cleared.
  void Shift(TShiftAxis AAxis, int32_t AAt, int32_t ADelta);
  void Move(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart);
  // Gives every formula to ARewrite; a formula reported changed is stored and its cached result cleared.
  void RewriteFormulas(const std::function<std::u16string(std::u16string_view AFormula, bool& AChanged)>& ARewrite);

 private:
  std::size_t ChunkOf(uint64_t AKey) const noexcept;
  void Put(uint64_t AKey, const TCell& ACell, bool AStyleOnly);
  void Encode(TStored& AEntry, const TCell& ACell, uint32_t AFormatId);
  // The side record of a cell that needs one, and the entry made to hold it.
  static std::unique_ptr<TSideRecord> NewSide(const TCell& ACell);
  static void AttachSide(TStored& AEntry, std::unique_ptr<TSideRecord> ASide, const TCell& ACell) noexcept;
  static void EncodeValue(TStored& AEntry, const TCellValue& AValue, TCellStore* AStore);
  uint32_t InternFormat(const TCell& ACell);
  uint32_t InternStyle(int32_t AStyleIndex);
  uint32_t NextFormatId();
  static void CheckStorable(uint64_t AKey);
  // Stores an encoded entry: appended after the last one, replacing one of its key, or inserted.
  // Store keeps the array blocks in step; StoreEntry only places the entry.
  TEntry Store(TStored&& AEntry);
  TEntry StoreEntry(TStored&& AEntry);
  TEntry Append(TStored&& AEntry);
  void InsertAt(std::size_t AChunk, std::size_t APos, TStored&& AEntry);
  TEntry EntryAt(const TChunk& AChunk, std::size_t APos) const noexcept {
    return AChunk.Dense ? TEntry(AChunk.Dense.get(), APos) : TEntry(&AChunk.Entries[APos]);
  }
  // Between the two forms of a chunk (see TChunk). Dense only when every cell qualifies; a
  // failed allocation leaves the chunk as it was (Densify) or throws with nothing changed.
  static bool Densify(TChunk& AChunk) noexcept;
  static void Undensify(TChunk& AChunk);
  // True when the dense chunk can hold AEntry at its key.
  static bool DenseFits(const TChunk& AChunk, const TStored& AEntry) noexcept;
  void DenseInsert(std::size_t AChunk, std::size_t APos, uint64_t ACompact, double ANumber);
  void UndensifyAll();
  void RemoveAt(std::size_t AChunk, std::size_t APos);
  // Clears the cached result; false when the cell is empty afterwards and must go.
  bool ClearCachedResult(TStored& AEntry) noexcept;
  void RebuildFromSorted(std::vector<TStored>&& AEntries);
  void RefreshFirstKeys();
  // Records the block of the cell stored at AKey (none for a cell without one).
  void NoteArrayArea(uint64_t AKey, TArrayFormulaArea AArea);
  void Touch(uint64_t AKey) {
    const std::size_t col = static_cast<uint32_t>(AKey);
    if (col >= FColumnVersions.size()) {
      FColumnVersions.resize(col + 1, 0);
      FColumnLogs.resize(col + 1);
    }
    const uint64_t version = ++FVersion;
    FColumnVersions[col] = version;
    TColumnLog& log = FColumnLogs[col];
    log.Versions[log.Next] = version;
    log.Rows[log.Next] = static_cast<int32_t>(AKey >> 32);
    log.Next = (log.Next + 1) % TColumnLog::Size;
  }
  void TouchAll() noexcept { FLayoutVersion = ++FVersion; }

  TTextPool FTextPool;  // short texts written as characters
  TChunks FChunks;
  std::vector<uint64_t> FFirstKeys;  // compact key of each chunk's first entry
  std::size_t FCount = 0;
  const uint64_t FId;
  uint64_t FVersion = 0;
  uint64_t FLayoutVersion = 0;
  uint64_t FShapeVersion = 0;
  std::vector<uint64_t> FColumnVersions;  // by column
  // The last few writes of each column, so a cache can bring itself up to date cell by cell.
  struct TColumnLog {
    static constexpr uint32_t Size = 4;
    uint64_t Versions[Size] = {};
    int32_t Rows[Size] = {};
    uint32_t Next = 0;
  };
  std::vector<TColumnLog> FColumnLogs;  // by column

  TArrayBlocks FArrayBlocks;
  int32_t FArrayMaxRows = 0;

  std::vector<TFormatKey> FFormats;
  std::unordered_map<int32_t, uint32_t> FStyleOnlyIds;
  int32_t FLastStyle = 0;  // the style index asked for last and its id: loaders repeat them
  uint32_t FLastStyleId = 0;
  std::unordered_multimap<std::size_t, uint32_t> FOverrideIds;  // by hash of the format
};

// Between the range's rows, cells outside its columns are stepped over a few at a time and
// searched past when many, as a narrow column of a wide table asks.
template <class F>
bool TCellStore::VisitRange(const TCellRange& ARange, F&& AVisit) const {
  const int32_t startCol = std::max(ARange.StartCol, 1), endCol = std::min(ARange.EndCol, MaxColumns);
  const int32_t startRow = std::max(ARange.StartRow, 1), endRow = std::min(ARange.EndRow, MaxRows);
  if (FChunks.empty() || startCol > endCol || startRow > endRow) return true;
  const uint64_t firstCol = static_cast<uint64_t>(startCol), lastCol = static_cast<uint64_t>(endCol);
  const uint64_t lastRow = static_cast<uint64_t>(endRow);
  uint64_t target = static_cast<uint64_t>(startRow) << ColumnBits | firstCol;
  std::size_t c = ChunkOf(target);
  std::size_t i = FChunks[c].LowerBound(target, 0, FChunks[c].size());
  enum { NextChunk, Done, Stopped };
  const auto walk = [&](const TChunk& AChunk, auto ACompactAt, auto AEntryAt) {
    const std::size_t n = AChunk.size();
    while (i < n) {
      const uint64_t key = ACompactAt(i);
      const uint64_t row = key >> ColumnBits, col = key & MaxCompactCol;
      if (row > lastRow) return Done;
      if (col < firstCol || col > lastCol) {
        target = (col < firstCol ? row : row + 1) << ColumnBits | firstCol;
        int steps = 0;
        do ++i;
        while (++steps < 16 && i < n && ACompactAt(i) < target);
        if (i < n && ACompactAt(i) < target) i = AChunk.LowerBound(target, i, n);
        continue;
      }
      if (!AVisit(AEntryAt(i))) return Stopped;
      ++i;
    }
    return NextChunk;
  };
  for (; c < FChunks.size(); ++c, i = 0) {
    const TChunk& chunk = FChunks[c];
    const auto state = chunk.Dense ? walk(
                                         chunk,
                                         [base = chunk.Dense->Base, offsets = chunk.Dense->Offsets.data()](
                                             std::size_t k) { return base + offsets[k]; },
                                         [dense = chunk.Dense.get()](std::size_t k) { return TEntry(dense, k); })
                                   : walk(
                                         chunk, [&](std::size_t k) { return chunk.Entries[k].Compact(); },
                                         [&](std::size_t k) { return TEntry(&chunk.Entries[k]); });
    if (state == Done) return true;
    if (state == Stopped) return false;
  }
  return true;
}

}  // namespace Quadrivon
