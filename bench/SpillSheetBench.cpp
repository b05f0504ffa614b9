// Sheets of many block results, one a row: a legacy array formula over B:C (`{=A1*{1,2}}`) or a
// dynamic formula spilling into B:C (`=TEXTSPLIT(A1,",")`), at 10,000 to 100,000 rows. Measured:
// the whole recalculation after load (alone, and with one total over all the results beside
// them), one edit of an input with its recalculation, and range reads beside the results (50,000
// COUNTA over small ranges beside 0 to 100,000 spills). Target: time that grows with the rows, not
// with their square; one edit and each range read cost the same beside many spills as beside none.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.LoadedBook.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

enum class TBlockKind { Legacy, Dynamic };

std::u16string Ascii(const std::string& AText) { return {AText.begin(), AText.end()}; }

// ARows inputs in A and one block result a row over B:C; AReads COUNTA formulas in E, each over
// three rows of A:C; with ATotal, a count over all the results in G1, =COUNTIF(B1:C<rows>,"<>").
std::unique_ptr<TWorkbook> BlockSheet(TBlockKind AKind, int32_t ARows, int32_t AReads, bool ATotal = false) {
  auto book = std::make_unique<TWorkbook>();
  TWorksheet& sheet = *book->GetSheet(0);
  for (int32_t r = 1; r <= ARows; ++r) {
    const std::string row = std::to_string(r);
    if (AKind == TBlockKind::Legacy) {
      sheet.StoreValueQuietly(TCellAddress::Create(1, r), TCellValue::FromNumber(r), 0);
      TCell block = TCell::CreateEmpty();
      block.Value = TCellValue::FromFormula(Ascii("=A" + row + "*{1,2}"));
      block.ArrayArea = {1, 2};
      sheet.SetCell(TCellAddress::Create(2, r), block);
    } else {
      sheet.StoreValueQuietly(TCellAddress::Create(1, r), TCellValue::FromText(Ascii(row + "," + row)), 0);
      TCell spill = TCell::CreateEmpty();
      spill.Value = TCellValue::FromFormula(Ascii("=TEXTSPLIT(A" + row + ",\",\")"));
      sheet.SetCell(TCellAddress::Create(2, r), spill);
    }
  }
  for (int32_t r = 1; r <= AReads; ++r) {
    TCell read = TCell::CreateEmpty();
    read.Value = TCellValue::FromFormula(Ascii("=COUNTA(A" + std::to_string(r) + ":C" + std::to_string(r + 2) + ")"));
    sheet.SetCell(TCellAddress::Create(5, r), read);
  }
  if (ATotal) {
    TCell total = TCell::CreateEmpty();
    total.Value = TCellValue::FromFormula(Ascii("=COUNTIF(B1:C" + std::to_string(ARows) + ",\"<>\")"));
    sheet.SetCell(TCellAddress::Create(7, 1), total);
  }
  return book;
}

// The recalculation of a sheet as loaded: every formula computed and every block placed, and
// with ATotal the total over them computed once they are.
void RecalculateBlocks(benchmark::State& AState, TBlockKind AKind, bool ATotal = false) {
  const auto rows = static_cast<int32_t>(AState.range(0));
  for (auto _ : AState) {
    AState.PauseTiming();
    std::unique_ptr<TWorkbook> book = BlockSheet(AKind, rows, 0, ATotal);
    AState.ResumeTiming();
    TFormulaEvaluator evaluator(book.get());
    evaluator.RecalculateAll();
    AState.PauseTiming();
    if (book->GetSheet(0)->Spills().SpillCount() != rows) AState.SkipWithError("the blocks were not placed");
    if (ATotal &&
        !(book->GetSheet(0)->GetEffectiveValue(TCellAddress::Create(7, 1)) == TCellValue::FromNumber(2.0 * rows)))
      AState.SkipWithError("the total is wrong");
    book.reset();
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * rows);
}

void BM_SpillSheetRecalcLegacy(benchmark::State& AState) { RecalculateBlocks(AState, TBlockKind::Legacy); }
BENCHMARK(BM_SpillSheetRecalcLegacy)->Arg(10000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SpillSheetRecalcDynamic(benchmark::State& AState) { RecalculateBlocks(AState, TBlockKind::Dynamic); }
BENCHMARK(BM_SpillSheetRecalcDynamic)->Arg(10000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SpillSheetRecalcTotalLegacy(benchmark::State& AState) { RecalculateBlocks(AState, TBlockKind::Legacy, true); }
BENCHMARK(BM_SpillSheetRecalcTotalLegacy)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_SpillSheetRecalcTotalDynamic(benchmark::State& AState) { RecalculateBlocks(AState, TBlockKind::Dynamic, true); }
BENCHMARK(BM_SpillSheetRecalcTotalDynamic)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One input changed in the middle of the sheet and what depends on it computed again.
void EditOneInput(benchmark::State& AState, TBlockKind AKind) {
  const auto rows = static_cast<int32_t>(AState.range(0));
  std::unique_ptr<TWorkbook> book = BlockSheet(AKind, rows, 0);
  TFormulaEvaluator evaluator(book.get());
  evaluator.RecalculateAll();
  TWorksheet& sheet = *book->GetSheet(0);
  const int32_t row = rows / 2;
  int32_t value = 0;
  for (auto _ : AState) {
    ++value;
    const std::string text = std::to_string(value);
    sheet.SetCellValue(TCellAddress::Create(1, row), AKind == TBlockKind::Legacy
                                                         ? TCellValue::FromNumber(value)
                                                         : TCellValue::FromText(Ascii(text + "," + text + "," + text)));
    evaluator.NotifyCellChanged(0, 1, row);
    // The result grows to three columns and back for a spill: placing it again each time.
    if (AKind == TBlockKind::Dynamic) {
      sheet.SetCellValue(TCellAddress::Create(1, row), TCellValue::FromText(Ascii(text + "," + text)));
      evaluator.NotifyCellChanged(0, 1, row);
    }
  }
}

void BM_SpillSheetEditLegacy(benchmark::State& AState) { EditOneInput(AState, TBlockKind::Legacy); }
BENCHMARK(BM_SpillSheetEditLegacy)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_SpillSheetEditDynamic(benchmark::State& AState) { EditOneInput(AState, TBlockKind::Dynamic); }
BENCHMARK(BM_SpillSheetEditDynamic)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// 50,000 COUNTA over three rows of A:C beside 0, 10,000 or 100,000 spills (the first rows of
// the counted ranges hold the spills): the whole recalculation, the spills' placement included
// (BM_SpillSheetRecalcDynamic alone measures that).
void BM_SpillSheetRangeReads(benchmark::State& AState) {
  const auto spills = static_cast<int32_t>(AState.range(0));
  constexpr int32_t Reads = 50000;
  for (auto _ : AState) {
    AState.PauseTiming();
    std::unique_ptr<TWorkbook> book = BlockSheet(TBlockKind::Dynamic, spills, Reads);
    AState.ResumeTiming();
    TFormulaEvaluator evaluator(book.get());
    evaluator.RecalculateAll();
    AState.PauseTiming();
    const TCellValue expected = TCellValue::FromNumber(spills >= 3 ? 9 : 0);
    if (!(book->GetSheet(0)->GetEffectiveValue(TCellAddress::Create(5, 1)) == expected))
      AState.SkipWithError("the counts are wrong");
    book.reset();
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * Reads);
}
BENCHMARK(BM_SpillSheetRangeReads)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Overlapping legacy blocks as a reader settles them: every column a block of 100,000 rows reading
// one input, the last column's cells below its anchor one-cell blocks of their own (kept as
// ordinary formulas). The recalculation after load, then one change of the input.
std::unique_ptr<TWorkbook> OverlappingBlocks() {
  constexpr int32_t Rows = 100000;
  auto book = std::make_unique<TWorkbook>();
  TWorksheet& sheet = *book->GetSheet(0);
  sheet.StoreValueQuietly(TCellAddress::Create(1, Rows + 2), TCellValue::FromNumber(5), 0);
  TCell block = TCell::CreateEmpty();
  block.Value = TCellValue::FromFormula(Ascii("=$A$" + std::to_string(Rows + 2) + "+1"));
  block.ArrayArea = {Rows, 1};
  for (int32_t c = 1; c <= MaxColumns; ++c) sheet.SetCell(TCellAddress::Create(c, 1), block);
  TCell cell = TCell::CreateEmpty();
  cell.Value = TCellValue::FromFormula(u"=ROW()");
  cell.ArrayArea = {1, 1};
  for (int32_t r = 2; r <= Rows; ++r) sheet.SetCell(TCellAddress::Create(MaxColumns, r), cell);
  std::vector<std::string> messages;
  SettleLoadedArrayBlocks(*book, &messages);
  return book;
}

void BM_SpillSheetOverlappingBlocks(benchmark::State& AState) {
  for (auto _ : AState) {
    AState.PauseTiming();
    std::unique_ptr<TWorkbook> book = OverlappingBlocks();
    AState.ResumeTiming();
    TFormulaEvaluator evaluator(book.get());
    evaluator.RecalculateAll();
    book->GetSheet(0)->SetCellValue(TCellAddress::Create(1, 100002), TCellValue::FromNumber(9));
    evaluator.NotifyCellChanged(0, 1, 100002);
    AState.PauseTiming();
    if (!(book->GetSheet(0)->GetEffectiveValue(TCellAddress::Create(MaxColumns / 2, 50000)) == TCellValue::FromNumber(10)))
      AState.SkipWithError("the blocks show other values");
    book.reset();
    AState.ResumeTiming();
  }
}
BENCHMARK(BM_SpillSheetOverlappingBlocks)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
