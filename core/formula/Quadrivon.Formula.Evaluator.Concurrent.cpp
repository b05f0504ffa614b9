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
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "Quadrivon.Formula.Evaluator.Internal.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.HelperThread.hpp"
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

// Set by tests only (SetHelperTuningForTesting): helpers for every new evaluator, and the
// smallest wave and rebuild they take. Zero leaves the built-in choice.
std::atomic<unsigned> TestHelpers{0};
std::atomic<std::size_t> TestMinFormulas{0};

// Puts a formula's result in its cell from a helper, when it goes to that cell alone (no spill,
// no table, no spill of the cell's to take away: ApplySpill's on the calling thread). Only the
// cell's side record is written, as the store allows while its shape holds.
bool PlaceResult(TWorksheet& ASheet, int32_t ACol, int32_t ARow, const TFormulaArg& AResult,
                 const TCellStore::TEntryPtr& AEntry) noexcept {
  if (AResult.AsTable || SpillsAsResult(AResult)) return false;
  if (ASheet.Spills().FindSpill(ACol, ARow)) return false;
  if (const TCellStore::TSideRecord* side = AEntry->Side(); side && side->ArrayArea().IsSet()) return false;
  try {
    ASheet.PlaceCachedResult(*AEntry, ShownResult(AResult));
    return true;
  } catch (...) {  // out of memory: written, and reported, on the calling thread
    return false;
  }
}

// What WriteCache does besides writing, for results placed on the helpers: noted together for a
// run of one column, as if one by one, before anything else is written.
class TPlacedRun {
 public:
  TPlacedRun(std::vector<int32_t>& ARows, TRangeQueryCache& ARangeCache) : FRows(ARows), FRangeCache(ARangeCache) {
    FRows.clear();
  }
  TPlacedRun(const TPlacedRun&) = delete;
  TPlacedRun& operator=(const TPlacedRun&) = delete;

  void Add(TWorksheet* ASheet, int32_t ACol, int32_t ARow) {
    if (ASheet != FSheet || ACol != FCol || FRows.empty()) {
      Flush();
      FSheet = ASheet;
      FCol = ACol;
      FBefore = ASheet->Cells().ColumnVersion(ACol);
    }
    FRows.push_back(ARow);
  }
  void Flush() {
    if (FRows.empty()) return;
    FSheet->NoteCachedResults(FCol, FRows);
    FRangeCache.NoteCellWritten(FSheet, FCol, *std::min_element(FRows.begin(), FRows.end()), FBefore);
    FRows.clear();
  }

 private:
  std::vector<int32_t>& FRows;
  TRangeQueryCache& FRangeCache;
  TWorksheet* FSheet = nullptr;
  int32_t FCol = 0;
  uint64_t FBefore = 0;
};

}  // namespace

namespace EvaluatorDetail {

std::size_t MinWaveOnHelpers() noexcept {
  const std::size_t test = TestMinFormulas.load(std::memory_order_relaxed);
  return test ? test : MinConcurrentWave;
}

std::size_t MinRebuildOnHelpers(std::size_t ADefault) noexcept {
  const std::size_t test = TestMinFormulas.load(std::memory_order_relaxed);
  return test ? test : ADefault;
}

}  // namespace EvaluatorDetail

// One round of a wave: up to RoundSize formulas computed (and perhaps put in place) on the
// helpers, then written in order on the calling thread.
struct TFormulaEvaluator::TWaveRound {
  std::span<const TCellKeyId> Keys;
  // Computed on the helpers; else every formula of the round is computed on the calling thread.
  bool Concurrent = false;
  // Helpers may put results in place: no write raises an event and no spill is blocked
  // (ApplySpill would drop it).
  bool MayPlace = false;
  // FPasses before the round: one more means a block written here may have been read by a formula
  // of the round after it, computed on a helper before. From then on the calling thread computes
  // the rest of the round itself.
  uint64_t Passes = 0;
  // Each sheet's store shape when the helpers found the entries: an entry stays good while its
  // sheet's cells do not move.
  std::vector<uint64_t> Shapes;
};

class TFormulaEvaluator::TConcurrentCells {
 public:
  // Starts as many of AHelpers as the system gives (see HelperCount).
  TConcurrentCells(TWorkbook* AWorkbook, const TFormulaEvaluator& AOwner, unsigned AHelpers) {
    for (unsigned i = 0; i <= AHelpers; ++i) FReaders.push_back(std::make_unique<TReader>(AWorkbook, AOwner));
    FHelpers.reserve(AHelpers);  // a thread started is never dropped by a failed push_back
    try {
      for (unsigned i = 1; i <= AHelpers; ++i) FHelpers.push_back(StartHelperThread([this, i] { Serve(i); }));
    } catch (const std::system_error&) {
      // No more threads to be had: those started share the work.
    } catch (...) {
      Stop();
      throw;
    }
  }
  TConcurrentCells(const TConcurrentCells&) = delete;
  TConcurrentCells& operator=(const TConcurrentCells&) = delete;
  ~TConcurrentCells() { Stop(); }

  std::size_t HelperCount() const noexcept { return FHelpers.size(); }

  void TrimCaches() noexcept {
    for (auto& reader : FReaders) reader->Eval.FRangeCache->Trim();
  }

  // The buffers of a round of ACount formulas. Kept from wave to wave, so a recalculation of many
  // waves allocates them once. A result left from an earlier round or wave is only ever assigned
  // over (on the helpers, which then also free it), never read: the state says which are this
  // round's. States and entries are all written by ComputeRound.
  void PrepareRound(std::size_t ACount) {
    if (Results.size() < ACount) Results.resize(ACount);
    ResultsUsed = std::max(ResultsUsed, ACount);
    if (Entries.size() < ACount) Entries.resize(ACount);
    if (State.size() < ACount) State.resize(ACount);
    BlockThreads.resize((ACount + BlockSize - 1) / BlockSize);
    BlockPlaced.resize(BlockThreads.size());
  }

  // Every formula of the round on the helpers; with APlaceAtOnce each result goes in place as soon
  // as it is computed. That is safe when no formula held can read more than its own references:
  // then no formula of the round reads a cell of the round (they would be in a later wave),
  // neither on a helper nor on the calling thread afterwards.
  void ComputeRound(std::span<const TCellKeyId> AKeys, bool APlaceAtOnce) {
    Run(AKeys.size(), BlockSize,
        [&](TFormulaEvaluator& AReader, unsigned AThread, std::size_t ABegin, std::size_t AEnd) {
          ComputeBlock(AReader, AThread, AKeys, ABegin, AEnd, APlaceAtOnce);
        });
  }

  // True when every formula of the round was computed on the helpers.
  bool AllComputed(std::size_t ACount) const {
    const auto end = State.begin() + static_cast<std::ptrdiff_t>(ACount);
    return std::find(State.begin(), end, 0) == end;
  }

  // Puts the round's results in place after it was computed whole: a formula computed on the
  // calling thread could read (INDIRECT) a cell of the round, and must see it as it was before the
  // round, as it would one by one. Each thread places the blocks it computed: their cells and
  // results are still in its cache.
  void PlaceRound(std::span<const TCellKeyId> AKeys) {
    RunOnEach(AKeys.size(), [&](TFormulaEvaluator& AReader, unsigned AThread, std::size_t, std::size_t ACount) {
      for (std::size_t block = 0; block < BlockThreads.size(); ++block) {
        if (BlockThreads[block] != AThread) continue;
        const std::size_t begin = block * BlockSize, end = std::min(ACount, begin + BlockSize);
        uint8_t placed[BlockSize];
        for (std::size_t i = begin; i < end; ++i) placed[i - begin] = Place(AReader, AKeys[i], i) ? Placed : Computed;
        std::copy(placed, placed + (end - begin), State.begin() + static_cast<std::ptrdiff_t>(begin));
      }
    });
  }

  // The end of a wave: arrays and lambdas are not held past it.
  void EndWave() noexcept {
    InWave = false;
    for (std::size_t i = 0; i < ResultsUsed; ++i) {
      TFormulaArg& result = Results[i];
      if (result.IsRange || result.IsLambda) result = TFormulaArg();
    }
    ResultsUsed = 0;
  }

  // What the wave being written holds, for the calling thread only.
  bool InWave = false;
  std::vector<TFormulaArg> Results;
  std::size_t ResultsUsed = 0;  // results written in this wave
  std::vector<TCellStore::TEntryPtr> Entries;
  std::vector<uint8_t> State;         // per formula: Computed, Placed, else computed on the calling thread
  std::vector<uint8_t> BlockThreads;  // the thread that computed each block of the round
  std::vector<uint8_t> BlockPlaced;   // whether a block's every result was put in place
  std::vector<int32_t> PlacedRows;

 private:
  // AWork(reader, thread, begin, end) for blocks of ABlock indexes below ACount, on every thread
  // at once (this one is thread 0); returns when all are done.
  using TWork = std::function<void(TFormulaEvaluator& AReader, unsigned AThread, std::size_t ABegin, std::size_t AEnd)>;
  void Run(std::size_t ACount, std::size_t ABlock, const TWork& AWork) { Start(ACount, ABlock, false, AWork); }
  // AWork(reader, thread, 0, ACount) once on every thread.
  void RunOnEach(std::size_t ACount, const TWork& AWork) { Start(ACount, ACount, true, AWork); }

  // A block's states and entries are written in one go at its end: written one by one they
  // would share cache lines with the neighbouring blocks' threads all along.
  void ComputeBlock(TFormulaEvaluator& AReader, unsigned AThread, std::span<const TCellKeyId> AKeys, std::size_t ABegin,
                    std::size_t AEnd, bool APlaceAtOnce) {
    uint8_t done[BlockSize];
    TCellStore::TEntryPtr found[BlockSize];
    for (std::size_t i = ABegin; i < AEnd; ++i) {
      TCellStore::TEntryPtr& entry = found[i - ABegin];
      entry = nullptr;
      uint8_t& how = done[i - ABegin];
      how = AReader.ComputeReading(AKeys[i], Results[i], entry) ? Computed : 0;
      if (how == Computed && APlaceAtOnce && PlaceFound(AReader, AKeys[i], i, entry)) how = Placed;
    }
    std::copy(done, done + (AEnd - ABegin), State.begin() + static_cast<std::ptrdiff_t>(ABegin));
    std::copy(found, found + (AEnd - ABegin), Entries.begin() + static_cast<std::ptrdiff_t>(ABegin));
    BlockThreads[ABegin / BlockSize] = static_cast<uint8_t>(AThread);
    BlockPlaced[ABegin / BlockSize] = std::all_of(done, done + (AEnd - ABegin), [](uint8_t A) { return A == Placed; });
  }

  bool Place(const TFormulaEvaluator& AReader, TCellKeyId AKey, std::size_t AIndex) {
    return PlaceFound(AReader, AKey, AIndex, Entries[AIndex]);
  }
  bool PlaceFound(const TFormulaEvaluator& AReader, TCellKeyId AKey, std::size_t AIndex,
                  const TCellStore::TEntryPtr& AEntry) {
    int32_t s, c, r;
    TFormulaDependencyGraph::UnpackCellKey(AKey, s, c, r);
    return PlaceResult(*AReader.SheetAt(s), c, r, Results[AIndex], AEntry);
  }

  // Hands a round out and waits for it. What a thread's work threw comes back here, and only once
  // every helper has let go of AWork, which lives on the caller's stack.
  void Start(std::size_t ACount, std::size_t ABlock, bool AOnEach, const TWork& AWork) {
    HandOut(ACount, ABlock, AOnEach, AWork);
    std::exception_ptr error;
    try {
      Take(0);
    } catch (...) {
      error = std::current_exception();
      FNext.store(ACount, std::memory_order_relaxed);  // the helpers take no new block
    }
    AwaitHelpers();
    FWork = nullptr;
    if (FError) {
      if (!error) error = FError;
      FError = nullptr;
    }
    if (error) std::rethrow_exception(error);
  }

  void HandOut(std::size_t ACount, std::size_t ABlock, bool AOnEach, const TWork& AWork) {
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
  }

  // Returns once no helper works on the round. It must not fail: a helper may still hold the work.
  void AwaitHelpers() noexcept {
    if (SpinUntil([this] { return FBusy.load(std::memory_order_acquire) == 0; })) return;
    std::unique_lock<std::mutex> lock(FMutex);
    FFinished.wait(lock, [this] { return FBusy.load(std::memory_order_acquire) == 0; });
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
      try {
        Take(AReader);
      } catch (...) {
        std::lock_guard<std::mutex> lock(FMutex);
        if (!FError) FError = std::current_exception();
        FNext.store(FCount, std::memory_order_relaxed);
      }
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
  unsigned FSleeping = 0;        // helpers waiting on FStart, under the mutex
  const TWork* FWork = nullptr;  // what the helpers do in the current round
  std::size_t FCount = 0;
  std::size_t FBlock = 1;
  bool FOnEach = false;
  std::exception_ptr FError;  // the first a helper's work threw in the round, under the mutex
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
    : FWorkbook(AWorkbook),
      FRangeCache(std::make_unique<TRangeQueryCache>(AOwner.FRangeCache.get())),  // one budget for the workbook
      FReadingFor(&AOwner) {
  // Always inside an entry (functions get the range indexes) and an ordered pass (precedents
  // were computed in earlier waves, ranges are read in place).
  FEntryDepth = 1;
  FOrderedPass = 1;
}

TFormulaEvaluator::~TFormulaEvaluator() = default;

unsigned TFormulaEvaluator::DefaultHelperThreads() noexcept {
  if (const unsigned test = TestHelpers.load(std::memory_order_relaxed)) return test;
  static const unsigned helpers = [] {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores < 2 ? 0 : std::min(cores, 8u) - 1;
  }();
  return helpers;
}

void TFormulaEvaluator::SetHelperTuningForTesting(unsigned AHelpers, std::size_t AMinFormulas) noexcept {
  TestHelpers.store(AHelpers, std::memory_order_relaxed);
  TestMinFormulas.store(AMinFormulas, std::memory_order_relaxed);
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
  const TAstNode root = owner.FTrees.Get(slot->TreeId).Tree.Root();
  const TFormulaBudget::TScope scope(FEvalContext.Budget(), owner.FWorkLimit, TFormulaBudget::MaxBuiltCells,
                                     MayGiveArrayDeep(root) ? owner.FHelperTextLimit : TFormulaBudget::MaxBuiltTextBytes);
  try {
    TVisitGuard visit(FVisiting, AKey, FEvalCol, FEvalRow, col, row);
    AResult = EvalNodeArg(root, TEvalScope{sheet, owner.FTrees.ShiftFor(slot->TreeId, col, row)});
  } catch (...) {
    return false;  // computed again on the calling thread, which reports it as it would
  }
  // A refusal likewise; so is an array past what a formula builds, which the calling thread tells.
  return !FReadFailed && !FEvalContext.Budget().Refused() && FEvalContext.Budget().Oversized() == 0;
}

bool TFormulaEvaluator::WaveSuitsHelpers(std::span<const TCellKeyId> AWave) const {
  if (AWave.size() < MinWaveOnHelpers() || FHelperCount == 0 || FReadingFor || FVisiting.size() != 0 ||
      FNameDepth > 0 || !FLocalNames.empty())
    return false;
  // A few formulas spread over the wave tell whether helpers would find anything to compute.
  const std::size_t step = std::max<std::size_t>(1, AWave.size() / 8);
  for (std::size_t i = 0; i < AWave.size(); i += step)
    if (ReadingSlot(AWave[i])) return true;
  return false;
}

bool TFormulaEvaluator::StartHelpers() {
  if (FConcurrent) return true;
  auto cells = std::make_unique<TConcurrentCells>(FWorkbook, *this, FHelperCount);
  // Not one thread to be had: computed here, and asked again for the next wave.
  if (cells->HelperCount() == 0) return false;
  FConcurrent = std::move(cells);
  return true;
}

bool TFormulaEvaluator::ComputeWaveConcurrently(std::span<const TCellKeyId> AWave) {
  if (!WaveSuitsHelpers(AWave) || !StartHelpers()) return false;
  if (FConcurrent->InWave) return false;  // a wave written below recalculated more: one by one
  FConcurrent->InWave = true;
  struct TWaveGuard {
    TConcurrentCells& Cells;
    ~TWaveGuard() { Cells.EndWave(); }
  } inWave{*FConcurrent};
  TWaveRound round;
  round.Shapes.resize(static_cast<std::size_t>(FWorkbook->SheetCount()));
  round.MayPlace = FBlockedSpills.empty();
  for (int32_t s = 0; s < FWorkbook->SheetCount() && round.MayPlace; ++s)
    round.MayPlace = !SheetAt(s)->RaisesResultChanges();
  FConcurrent->TrimCaches();
  // A helper builds no more text for a formula that may give a block than a share of the room the
  // workbook's block results leave; one it refuses is computed again here, with all of that room.
  FHelperTextLimit = std::clamp((FBlockBytesLimit - HeldBlockBytes()) / static_cast<int64_t>(FHelperCount + 1),
                                TFormulaBudget::MinTextRoomBytes, TFormulaBudget::MaxBuiltTextBytes);
  for (std::size_t start = 0; start < AWave.size(); start += RoundSize) {
    round.Keys = AWave.subspan(start, std::min(RoundSize, AWave.size() - start));
    // Each round is computed after the last one was written, blocks placed included.
    round.Passes = FPasses;
    round.Concurrent = true;
    ComputeRound(round);
    WriteRound(round);
  }
  return true;
}

void TFormulaEvaluator::ComputeRound(TWaveRound& ARound) {
  TConcurrentCells& cells = *FConcurrent;
  cells.PrepareRound(ARound.Keys.size());
  for (std::size_t s = 0; s < ARound.Shapes.size(); ++s)
    ARound.Shapes[s] = SheetAt(static_cast<int32_t>(s))->Cells().ShapeVersion();
  const bool placeAtOnce = ARound.MayPlace && FTrees.AllReadOnly();
  cells.ComputeRound(ARound.Keys, placeAtOnce);
  if (!placeAtOnce && ARound.MayPlace && cells.AllComputed(ARound.Keys.size())) cells.PlaceRound(ARound.Keys);
}

// Written in order, as computing one by one would.
void TFormulaEvaluator::WriteRound(const TWaveRound& ARound) {
  TConcurrentCells& cells = *FConcurrent;
  TPlacedRun placed(cells.PlacedRows, *FRangeCache);
  int32_t sheet, col, row;
  // A block placed here may have been read before by a formula of the round after it.
  struct TRoundEnd {
    TOrderedPass* Pass;
    ~TRoundEnd() {
      if (Pass) Pass->RoundEnd = 0;
    }
  } roundEnd{FPass};
  if (FPass) FPass->RoundEnd = static_cast<std::size_t>(ARound.Keys.data() + ARound.Keys.size() - FPass->Order.data());
  for (std::size_t i = 0; i < ARound.Keys.size();) {
    const std::size_t end = std::min(ARound.Keys.size(), i + BlockSize);
    // A block whose results are all in place, while nothing else was written: its cells only.
    if (ARound.Concurrent && cells.BlockPlaced[i / BlockSize] && FPasses == ARound.Passes && FVisiting.size() == 0 &&
        FCyclicKeys.empty()) {
      for (; i < end; ++i) {
        TFormulaDependencyGraph::UnpackCellKey(ARound.Keys[i], sheet, col, row);
        placed.Add(SheetAt(sheet), col, row);
      }
      continue;
    }
    for (; i < end; ++i) {
      const TCellKeyId key = ARound.Keys[i];
      NotePassPosition(&ARound.Keys[i]);
      if (FVisiting.count(key) || (FPass && !FPass->ComputedAhead.empty() && FPass->ComputedAhead.count(key))) continue;
      if (!FCyclicKeys.empty()) FCyclicKeys.erase(key);
      TFormulaDependencyGraph::UnpackCellKey(key, sheet, col, row);
      const uint8_t state = ARound.Concurrent && FPasses == ARound.Passes ? cells.State[i] : 0;
      if (state == Placed) {
        placed.Add(SheetAt(sheet), col, row);
        continue;
      }
      placed.Flush();
      if (state == Computed) WriteComputed(ARound, i, key);
      else EvaluateFormulaCell(sheet, col, row, true);
    }
  }
  placed.Flush();
}

// Formula AIndex of the round, computed on a helper: its result written as computing it here would.
void TFormulaEvaluator::WriteComputed(const TWaveRound& ARound, std::size_t AIndex, TCellKeyId AKey) {
  int32_t sheet, col, row;
  TFormulaDependencyGraph::UnpackCellKey(AKey, sheet, col, row);
  const TCellStore& store = SheetAt(sheet)->Cells();
  TCellStore::TEntryPtr entry = store.ShapeVersion() == ARound.Shapes[static_cast<std::size_t>(sheet)]
                                    ? FConcurrent->Entries[AIndex]
                                    : store.Find(TCellAddress::Create(col, row).Packed());
  TVisitGuard visit(FVisiting, AKey, FEvalCol, FEvalRow, col, row);
  ApplySpill(sheet, col, row, FConcurrent->Results[AIndex], entry);
}

}  // namespace Quadrivon
