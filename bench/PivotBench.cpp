// Pivot refresh over 1,000,000 source records (Region, Product, Month, Sales) with two row fields
// (Region, Product), one column field (Month) and Sum of Sales. Target: under 2 s per refresh,
// cache rebuild from the sheet, accumulation, layout, writing and styling included.
//
// The second benchmark keeps the records and raises the number of distinct row keys: the time per
// refresh should grow with the output, never with its square.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Quadrivon.Pivot.Engine.hpp"
#include "Quadrivon.Workbook.hpp"

using namespace Quadrivon;

namespace {

constexpr int32_t Records = 1000000;

std::vector<TCellValue> Names(const char16_t* APrefix, int32_t ACount) {
  std::vector<TCellValue> out;
  for (int32_t i = 0; i < ACount; ++i) out.push_back(TCellValue::FromText(APrefix + IntToText(i + 1)));
  return out;
}

// Products repeat with a stride prime to the regions, so that every region meets many products.
std::unique_ptr<TWorkbook> MakeBook(int32_t ARegions, int32_t AProducts) {
  auto book = std::make_unique<TWorkbook>();
  TWorksheet& data = *book->GetSheet(0);
  data.SetName(u"Data");
  TWorksheet& report = *book->AddSheet(u"Report");
  const std::vector<TCellValue> regions = Names(u"Region ", ARegions), products = Names(u"Product ", AProducts),
                                months = Names(u"M", 12);
  TCell cell;
  const char16_t* headers[] = {u"Region", u"Product", u"Month", u"Sales"};
  for (int32_t c = 0; c < 4; ++c) {
    cell.Value = TCellValue::FromText(headers[c]);
    data.StoreCellQuietly({c + 1, 1}, cell);
  }
  for (int32_t r = 0; r < Records; ++r) {
    const int32_t row = r + 2;
    cell.Value = regions[static_cast<std::size_t>(r % ARegions)];
    data.StoreCellQuietly({1, row}, cell);
    cell.Value = products[static_cast<std::size_t>((r / ARegions) * 7919 % AProducts)];
    data.StoreCellQuietly({2, row}, cell);
    cell.Value = months[static_cast<std::size_t>(r % 12)];
    data.StoreCellQuietly({3, row}, cell);
    cell.Value = TCellValue::FromNumber((r % 1000) * 0.25);
    data.StoreCellQuietly({4, row}, cell);
  }
  TPivotCache* cache = book->PivotCaches().AddNew();
  cache->SetSourceSheet(u"Data");
  cache->SetSourceRange(TCellRange::Create(1, 1, 4, Records + 1));
  auto pivot = std::make_unique<TPivotTable>(u"Sales", cache->Id(), TCellAddress::Create(1, 3));
  pivot->AddField(TPivotFieldRef::Create(0, pfrRow, paSum));
  pivot->AddField(TPivotFieldRef::Create(1, pfrRow, paSum));
  pivot->AddField(TPivotFieldRef::Create(2, pfrColumn, paSum));
  pivot->AddField(TPivotFieldRef::Create(3, pfrValue, paSum));
  report.PivotTables().Add(std::move(pivot));
  return book;
}

void RunRefresh(benchmark::State& state, int32_t ARegions, int32_t AProducts) {
  auto book = MakeBook(ARegions, AProducts);
  TWorksheet* report = book->GetSheet(1);
  TPivotTable* pivot = report->PivotTables().GetItem(0);
  for (auto _ : state) {
    if (!TPivotEngine::Refresh(book.get(), report, pivot)) state.SkipWithError("refresh refused");
  }
  state.counters["output_rows"] = pivot->LastBody().Height();
  state.counters["output_cells"] = static_cast<double>(report->CellCount());
}

void BM_PivotRefreshMillionRecords(benchmark::State& state) { RunRefresh(state, 20, 200); }
BENCHMARK(BM_PivotRefreshMillionRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

// Argument: distinct products; 20 regions each meet up to that many, so row keys grow with it.
void BM_PivotRefreshRowKeys(benchmark::State& state) { RunRefresh(state, 20, static_cast<int32_t>(state.range(0))); }
BENCHMARK(BM_PivotRefreshRowKeys)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
