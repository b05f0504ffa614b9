// Waves of formulas computed side by side. The formulas of one wave read none of each other, so
// helper threads may compute those that only read (see TCompiledFormula::ReadsOnly) at once, each
// with an evaluator of its own that reads the owner's trees and the cells. Where no one could see
// the difference, the helpers also put the results in their cells. The calling thread then writes
// (or records) the results in the wave's order, exactly as computing the formulas one by one
// would, and computes itself whatever a helper left: formulas that do more than read, and formulas
// that read a formula not computed before the wave.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "Quadrivon.Formula.Evaluator.Internal.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

using namespace EvaluatorDetail;

namespace {

// Smaller waves cost more to hand out than they save.
constexpr std::size_t MinConcurrentWave = 256;
// Formulas computed before their results are written: bounds the results held at once (about
// 4 MB), and a wave of up to as many formulas is handed out twice only (computed, then placed).
constexpr std::size_t RoundSize = 32768;
// Formulas a thread takes at a time.
constexpr std::size_t BlockSize = 32;
// What became of a formula of a round on the helpers.
constexpr uint8_t Computed = 1;  // its result is ready to be written
constexpr uint8_t Placed = 2;    // its result is in place, the write not yet recorded

}  // namespace

class TFormulaEvaluator::TConcurrentCells {
 public:
  TConcurrentCells(TWorkbook* AWorkbook, const TFormulaEvaluator& AOwner, unsigned AHelpers) {
    for (unsigned i = 0; i <= AHelpers; ++i)
      FReaders.push_back(std::make_unique<TReader>(AWorkbook, AOwner));
    try {
      for (unsigned i = 1; i <= AHelpers; ++i) FHelpers.emplace_back([this, i] { Serve(i); });
    } catch (...) {
      Stop();
      throw;
    }
  }
  TConcurrentCells(const TConcurrentCells&) = delete;
  TConcurrentCells& operator=(const TConcurrentCells&) = delete;
  ~TConcurrentCells() { Stop(); }

  // AWork(reader, thread, begin, end) for blocks of ABlock indexes below ACount, on every thread
  // at once (this one is thread 0); returns when all are done.
  using TWork = std::function<void(TFormulaEvaluator& AReader, unsigned AThread, std::size_t ABegin, std::size_t AEnd)>;
  void Run(std::size_t ACount, std::size_t ABlock, const TWork& AWork) { Start(ACount, ABlock, false, AWork); }
  // AWork(reader, thread, 0, ACount) once on every thread.
  void RunOnEach(std::size_t ACount, const TWork& AWork) { Start(ACount, ACount, true, AWork); }

  void TrimCaches() noexcept {
    for (auto& reader : FReaders) reader->Eval.FRangeCache->Trim();
  }

  // What the wave being written holds, for the calling thread only.
  bool InWave = false;
  std::vector<TFormulaArg> Results;
  std::vector<TCellStore::TEntryPtr> Entries;
  std::vector<uint8_t> State;
  std::vector<uint8_t> BlockThreads;  // the thread that computed each block of the round
  std::vector<uint8_t> BlockPlaced;   // whether a block's every result was put in place
  std::vector<int32_t> PlacedRows;

 private:
  void Start(std::size_t ACount, std::size_t ABlock, bool AOnEach, const TWork& AWork) {
    bool wake;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FWork = &AWork;
      FCount = ACount;
      FBlock = ABlock;
      FOnEach = AOnEach;
      FNext.store(0, std::memory_order_relaxed);
      FBusy.store(static_cast<unsigned>(FHelpers.size()), std::memory_order_relaxed);
      FRound.fetch_add(1, std::memory_order_release);
      wake = FSleeping > 0;
    }
    // Waking a thread costs this one a system call per helper; those awake or napping need none.
    if (wake) FStart.notify_all();
    Take(0);
    if (!SpinUntil([this] { return FBusy.load(std::memory_order_acquire) == 0; })) {
      std::unique_lock<std::mutex> lock(FMutex);
      FFinished.wait(lock, [this] { return FBusy.load(std::memory_order_acquire) == 0; });
    }
    FWork = nullptr;
  }

  // A recalculation hands out work many times in a row (a few times per wave): a helper that has
  // just finished waits a little while awake before it sleeps, so the next round does not wait for
  // threads to wake. Changes of cells often come in bursts (a macro, a feed of live data): for a
  // few milliseconds more it then naps and looks, so the next recalculation finds it without
  // waking it.
  void Serve(unsigned AReader) {
    uint64_t seen = 0;
    for (;;) {
      const auto ready = [&] {
        return FStop.load(std::memory_order_acquire) || FRound.load(std::memory_order_acquire) != seen;
      };
      if (!SpinUntil(ready) && !NapUntil(ready)) {
        std::unique_lock<std::mutex> lock(FMutex);
        ++FSleeping;
        FStart.wait(lock, ready);
        --FSleeping;
      }
      if (FStop.load(std::memory_order_acquire)) return;
      seen = FRound.load(std::memory_order_acquire);
      Take(AReader);
      if (FBusy.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard<std::mutex> lock(FMutex);  // the caller may be just about to wait
        FFinished.notify_one();
      }
    }
  }

  // True as soon as ADone() is; false when it still is not after a short while.
  template <class F>
  static bool SpinUntil(F ADone) noexcept {
    constexpr auto Patience = std::chrono::microseconds(100);
    const auto until = std::chrono::steady_clock::now() + Patience;
    for (unsigned i = 1;; ++i) {
      if (ADone()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) return ADone();
    }
  }

  template <class F>
  static bool NapUntil(F ADone) {
    constexpr auto Patience = std::chrono::milliseconds(10);
    constexpr auto Nap = std::chrono::microseconds(20);
    const auto until = std::chrono::steady_clock::now() + Patience;
    while (std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(Nap);
      if (ADone()) return true;
    }
    return ADone();
  }

  void Take(unsigned AReader) {
    if (FOnEach) {
      (*FWork)(FReaders[AReader]->Eval, AReader, 0, FCount);
      return;
    }
    for (;;) {
      const std::size_t begin = FNext.fetch_add(FBlock, std::memory_order_relaxed);
      if (begin >= FCount) return;
      (*FWork)(FReaders[AReader]->Eval, AReader, begin, std::min(FCount, begin + FBlock));
    }
  }

  void Stop() noexcept {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStop.store(true, std::memory_order_release);
    }
    FStart.notify_all();
    for (std::thread& helper : FHelpers)
      if (helper.joinable()) helper.join();
    FHelpers.clear();
  }

  // Each thread's evaluator on cache lines of its own: it writes its state (the cell being
  // computed, the cells being visited) all the time, and a line shared with the next one's
  // would bounce between their threads.
  struct alignas(128) TReader {
    TReader(TWorkbook* AWorkbook, const TFormulaEvaluator& AOwner) : Eval(AWorkbook, AOwner) {}
    TFormulaEvaluator Eval;
  };
  std::vector<std::unique_ptr<TReader>> FReaders;  // [0] for the calling thread
  std::vector<std::thread> FHelpers;
  std::mutex FMutex;
  std::condition_variable FStart, FFinished;
  // Written under the mutex, read without it while a thread waits awake.
  std::atomic<uint64_t> FRound{0};
  std::atomic<unsigned> FBusy{0};
  std::atomic<bool> FStop{false};
  unsigned FSleeping = 0;  // helpers waiting on FStart, under the mutex
  const TWork* FWork = nullptr;  // what the helpers do in the current round
  std::size_t FCount = 0;
  std::size_t FBlock = 1;
  bool FOnEach = false;
  // Taken by every thread for every block: on a line of its own (the last member, so the class's
  // alignment pads it), away from what they only read.
  alignas(128) std::atomic<std::size_t> FNext{0};
};

// Here, where the helpers' class is complete.
TFormulaEvaluator::TFormulaEvaluator(TWorkbook* AWorkbook)
    : FWorkbook(AWorkbook),
      FRtdHub(std::make_unique<TQuadrivonRtdHub>()),
      FRangeCache(std::make_unique<TRangeQueryCache>()) {
  FRtdHub->SetOnDirty([this](int32_t ASheet, int32_t ACol, int32_t ARow) { NotifyCellChanged(ASheet, ACol, ARow); });
}

TFormulaEvaluator::TFormulaEvaluator(TWorkbook* AWorkbook, const TFormulaEvaluator& AOwner)
    : FWorkbook(AWorkbook), FRangeCache(std::make_unique<TRangeQueryCache>()), FReadingFor(&AOwner) {
  // Always inside an entry (functions get the range indexes) and an ordered pass (precedents
  // were computed in earlier waves, ranges are read in place).
  FEntryDepth = 1;
  FOrderedPass = 1;
}

TFormulaEvaluator::~TFormulaEvaluator() = default;

unsigned TFormulaEvaluator::DefaultHelperThreads() noexcept {
  static const unsigned helpers = [] {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores < 2 ? 0 : std::min(cores, 8u) - 1;
  }();
  return helpers;
}

void TFormulaEvaluator::SetHelperThreads(unsigned AHelpers) {
  if (AHelpers == FHelperCount) return;
  FConcurrent.reset();
  FHelperCount = AHelpers;
}

const TFormulaEvaluator::TFormulaSlot* TFormulaEvaluator::ReadingSlot(TCellKeyId AKey,
                                                                     TCellStore::TEntryPtr* AEntry) const {
  int32_t sheet, col, row;
  TFormulaDependencyGraph::UnpackCellKey(AKey, sheet, col, row);
  const TWorksheet* ws = SheetAt(sheet);
  if (!ws || col < 1 || row < 1 || col > MaxColumns || row > MaxRows) return nullptr;
  TCellStore::TEntryPtr e = ws->Cells().Find(TCellAddress::Create(col, row).Packed());
  if (!e || !e->IsFormula() || e->HasSparkline() || !e->Side()) return nullptr;
  if (AEntry) *AEntry = e;
  const auto found = FSlots.find(AKey);
  if (found == FSlots.end()) return nullptr;
  const TFormulaSlot& slot = found->second;
  const bool reads = slot.TreeId != TFormulaTreeCache::NoFormula && slot.Formula == e->Side()->Value.Formula &&
                     !slot.LinkedWorkbook && FTrees.Get(slot.TreeId).ReadsOnly;
  return reads ? &slot : nullptr;
}

bool TFormulaEvaluator::ComputeReading(TCellKeyId AKey, TFormulaArg& AResult, TCellStore::TEntryPtr& AEntry) {
  const TFormulaEvaluator& owner = *FReadingFor;
  const TFormulaSlot* slot = owner.ReadingSlot(AKey, &AEntry);
  if (!slot) return false;
  int32_t sheet, col, row;
  TFormulaDependencyGraph::UnpackCellKey(AKey, sheet, col, row);
  FReadFailed = false;
  try {
    TVisitGuard visit(FVisiting, AKey, FEvalCol, FEvalRow, col, row);
    AResult = EvalNodeArg(owner.FTrees.Get(slot->TreeId).Tree.Root(),
                          TEvalScope{sheet, owner.FTrees.ShiftFor(slot->TreeId, col, row)});
  } catch (...) {
    return false;  // computed again on the calling thread, which reports it as it would
  }
  return !FReadFailed;
}

bool TFormulaEvaluator::ComputeWaveConcurrently(std::span<const TCellKeyId> AWave) {
  if (AWave.size() < MinConcurrentWave || FHelperCount == 0 || FReadingFor || FVisiting.size() != 0 ||
      FNameDepth > 0 || !FLocalNames.empty())
    return false;
  // A few formulas spread over the wave tell whether helpers would find anything to compute.
  bool any = false;
  for (std::size_t i = 0; i < AWave.size() && !any; i += AWave.size() / 8) any = ReadingSlot(AWave[i]) != nullptr;
  if (!any) return false;
  if (!FConcurrent) FConcurrent = std::make_unique<TConcurrentCells>(FWorkbook, *this, FHelperCount);
  if (FConcurrent->InWave) return false;  // a wave written below recalculated more: one by one
  FConcurrent->InWave = true;
  struct TWaveGuard {
    TConcurrentCells& Cells;
    std::size_t Used = 0;  // results written in this wave
    ~TWaveGuard() {
      Cells.InWave = false;
      for (std::size_t i = 0; i < Used; ++i) {  // arrays and lambdas are not held past the wave
        TFormulaArg& result = Cells.Results[i];
        if (result.IsRange || result.IsLambda) result = TFormulaArg();
      }
    }
  } inWave{*FConcurrent};
  // Kept from wave to wave, so a recalculation of many waves allocates them once.
  std::vector<TFormulaArg>& results = FConcurrent->Results;
  std::vector<TCellStore::TEntryPtr>& entries = FConcurrent->Entries;
  std::vector<uint8_t>& state = FConcurrent->State;  // per formula: Computed, Placed, else computed here
  std::vector<uint8_t>& blockThreads = FConcurrent->BlockThreads;
  std::vector<uint8_t>& blockPlaced = FConcurrent->BlockPlaced;
  std::vector<uint64_t> shapes(static_cast<std::size_t>(FWorkbook->SheetCount()));
  // Helpers may also put the results in place when no write raises an event and no spill is
  // blocked (ApplySpill would drop it).
  bool mayPlace = FBlockedSpills.empty();
  for (int32_t s = 0; s < FWorkbook->SheetCount() && mayPlace; ++s) mayPlace = !SheetAt(s)->OnChange();
  FConcurrent->TrimCaches();
  // Written in order, as computing one by one would. A spill written here computes its readers
  // again, which may be formulas of this wave computed before it: from then on the calling
  // thread computes the rest itself.
  const uint64_t passes = FPasses;
  int32_t sheet, col, row;
  for (std::size_t start = 0; start < AWave.size(); start += RoundSize) {
    const std::span<const TCellKeyId> round = AWave.subspan(start, std::min(RoundSize, AWave.size() - start));
    const bool concurrent = FPasses == passes;
    if (concurrent) {
      // A result left from an earlier round or wave is only ever assigned over (on the helpers,
      // which then also free it), never read: the state says which are this round's. States and
      // entries are all written by the blocks below.
      if (results.size() < round.size()) results.resize(round.size());
      inWave.Used = std::max(inWave.Used, round.size());
      if (entries.size() < round.size()) entries.resize(round.size());
      if (state.size() < round.size()) state.resize(round.size());
      blockThreads.resize((round.size() + BlockSize - 1) / BlockSize);
      blockPlaced.resize(blockThreads.size());
      // An entry a helper found stays good while its sheet's cells do not move.
      for (std::size_t s = 0; s < shapes.size(); ++s) shapes[s] = SheetAt(static_cast<int32_t>(s))->Cells().ShapeVersion();
      // Puts formula i's result in place, when it goes to its own cell alone.
      const auto place = [&](std::size_t i, const TCellStore::TEntryPtr& AEntry) {
        const TFormulaArg& result = results[i];
        if (result.AsTable || SpillsAsResult(result)) return false;
        int32_t s, c, r;
        TFormulaDependencyGraph::UnpackCellKey(round[i], s, c, r);
        TWorksheet* ws = SheetAt(s);
        if (ws->Spills().FindSpill(c, r)) return false;  // the spill goes: ApplySpill's
        try {
          ws->PlaceCachedResult(*AEntry, ShownResult(result));
          return true;
        } catch (...) {  // out of memory: written, and reported, on the calling thread
          return false;
        }
      };
      // A result may go in place as soon as it is computed when no formula held can read more than
      // its own references: then no formula of the round reads a cell of the round (they would be
      // in a later wave), neither here nor on this thread afterwards.
      const bool placeAtOnce = mayPlace && FTrees.AllReadOnly();
      // A block's states and entries are written in one go at its end: written one by one they
      // would share cache lines with the neighbouring blocks' threads all along.
      FConcurrent->Run(round.size(), BlockSize, [&](TFormulaEvaluator& AReader, unsigned AThread, std::size_t ABegin,
                                                    std::size_t AEnd) {
        uint8_t done[BlockSize];
        TCellStore::TEntryPtr found[BlockSize];
        for (std::size_t i = ABegin; i < AEnd; ++i) {
          TCellStore::TEntryPtr& entry = found[i - ABegin];
          entry = nullptr;
          uint8_t& how = done[i - ABegin];
          how = AReader.ComputeReading(round[i], results[i], entry) ? Computed : 0;
          if (how == Computed && placeAtOnce && place(i, entry)) how = Placed;
        }
        std::copy(done, done + (AEnd - ABegin), state.begin() + static_cast<std::ptrdiff_t>(ABegin));
        std::copy(found, found + (AEnd - ABegin), entries.begin() + static_cast<std::ptrdiff_t>(ABegin));
        blockThreads[ABegin / BlockSize] = static_cast<uint8_t>(AThread);
        blockPlaced[ABegin / BlockSize] = std::all_of(done, done + (AEnd - ABegin), [](uint8_t A) { return A == Placed; });
      });
      // Else only when every formula of the round was computed there: a formula computed here
      // could read (INDIRECT) a cell of the round, and must see it as it was before the round, as
      // it would one by one. Each thread places the blocks it computed: their cells and results
      // are still in its cache.
      const auto roundStates = state.begin() + static_cast<std::ptrdiff_t>(round.size());
      if (!placeAtOnce && mayPlace && std::find(state.begin(), roundStates, 0) == roundStates)
        FConcurrent->RunOnEach(round.size(), [&](TFormulaEvaluator&, unsigned AThread, std::size_t, std::size_t ACount) {
          for (std::size_t block = 0; block < blockThreads.size(); ++block) {
            if (blockThreads[block] != AThread) continue;
            const std::size_t begin = block * BlockSize, end = std::min(ACount, begin + BlockSize);
            uint8_t placed[BlockSize];
            for (std::size_t i = begin; i < end; ++i) placed[i - begin] = place(i, entries[i]) ? Placed : Computed;
            std::copy(placed, placed + (end - begin), state.begin() + static_cast<std::ptrdiff_t>(begin));
          }
        });
    }
    // What WriteCache does besides writing, for results placed on the helpers: noted together for
    // a run of one column, as if one by one, before anything else is written.
    TWorksheet* placedSheet = nullptr;
    int32_t placedCol = 0;
    uint64_t placedBefore = 0;
    std::vector<int32_t>& placedRows = FConcurrent->PlacedRows;
    placedRows.clear();
    const auto notePlaced = [&] {
      if (placedRows.empty()) return;
      placedSheet->NoteCachedResults(placedCol, placedRows);
      FRangeCache->NoteCellWritten(placedSheet, placedCol, *std::min_element(placedRows.begin(), placedRows.end()),
                                   placedBefore);
      placedRows.clear();
    };
    const auto notePlacedCell = [&](TWorksheet* ASheet, int32_t ACol, int32_t ARow) {
      if (ASheet != placedSheet || ACol != placedCol || placedRows.empty()) {
        notePlaced();
        placedSheet = ASheet;
        placedCol = ACol;
        placedBefore = ASheet->Cells().ColumnVersion(ACol);
      }
      placedRows.push_back(ARow);
    };
    // Formula i of the round, written as computing it here would.
    const auto write = [&](std::size_t i) {
      const TCellKeyId key = round[i];
      if (FVisiting.count(key)) return;
      if (!FCyclicKeys.empty()) FCyclicKeys.erase(key);
      TFormulaDependencyGraph::UnpackCellKey(key, sheet, col, row);
      if (!concurrent || !state[i] || FPasses != passes) {
        notePlaced();
        EvaluateFormulaCell(sheet, col, row, true);
        return;
      }
      TWorksheet* ws = SheetAt(sheet);
      if (state[i] == Placed) {
        notePlacedCell(ws, col, row);
        return;
      }
      notePlaced();
      const TCellStore& cells = ws->Cells();
      TCellStore::TEntryPtr entry = cells.ShapeVersion() == shapes[static_cast<std::size_t>(sheet)]
                                            ? entries[i]
                                            : cells.Find(TCellAddress::Create(col, row).Packed());
      TVisitGuard visit(FVisiting, key, FEvalCol, FEvalRow, col, row);
      ApplySpill(sheet, col, row, results[i], entry);
    };
    for (std::size_t i = 0; i < round.size();) {
      const std::size_t end = std::min(round.size(), i + BlockSize);
      // A block whose results are all in place, while nothing else was written: its cells only.
      if (concurrent && blockPlaced[i / BlockSize] && FPasses == passes && FVisiting.size() == 0 &&
          FCyclicKeys.empty()) {
        for (; i < end; ++i) {
          TFormulaDependencyGraph::UnpackCellKey(round[i], sheet, col, row);
          notePlacedCell(SheetAt(sheet), col, row);
        }
        continue;
      }
      for (; i < end; ++i) write(i);
    }
    notePlaced();
  }
  return true;
}

}  // namespace Quadrivon
