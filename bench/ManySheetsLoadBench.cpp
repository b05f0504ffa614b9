#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../tests/support/CraftedBooks.hpp"
#include "../tests/support/ManySheetBooks.hpp"

using namespace Quadrivon;
using namespace ManySheetBooks;

// Workbooks of 1,000 and 10,000 sheets of one cell each (the last with a formula), loaded from
// memory: the time must grow with the sheets, not their square, whether each sheet has a name of
// its own or all bear one name that the load numbers ("Data", "DATA (2)", "Data (3)"...).
// The second argument: 0 names of their own, 1 names alike.
//
// Measured on the shared 8-core machine at load average 33 (-O2), wall time per load; the loads
// of 10,000 sheets took 16.4 s (XLSX, names of their own), 23 s (XLSX, names alike) and 80-87 s
// (ODS) while the name index was rebuilt for each sheet added or renamed:
//                         1,000 sheets   10,000 sheets
//   XLSX, own names          435 ms        3,576 ms
//   XLSX, names alike        175 ms        3,146 ms
//   ODS, own names            65 ms        1,089 ms
//   ODS, names alike          80 ms        1,282 ms
//   native, own names        170 ms        1,488 ms
//   native, names alike      126 ms        1,651 ms
// The rest of the growth past ten times is the allocator's (a profile shows no step per sheet
// that grows with the sheets).

namespace {

const std::string& ManySheetsPackage(CraftedBooks::TFormat AFormat, int32_t ASheets, TNaming ANaming) {
  static std::map<std::tuple<int, int32_t, int>, std::string> built;
  auto& bytes = built[{AFormat, ASheets, ANaming}];
  if (bytes.empty()) switch (AFormat) {
      case CraftedBooks::cfXlsx: bytes = ManySheetsXlsx(ASheets, ANaming); break;
      case CraftedBooks::cfOds: bytes = ManySheetsOds(ASheets, ANaming); break;
      case CraftedBooks::cfQdv: bytes = ManySheetsQdv(ASheets, ANaming); break;
    }
  return bytes;
}

void LoadManySheets(benchmark::State& AState, CraftedBooks::TFormat AFormat) {
  const auto sheets = static_cast<int32_t>(AState.range(0));
  const TNaming naming = AState.range(1) == 0 ? snDistinct : snAlike;
  const std::string& bytes = ManySheetsPackage(AFormat, sheets, naming);
  for (auto _ : AState) {
    TWorkbook book;
    std::vector<std::string> messages;
    CraftedBooks::Load(book, AFormat, bytes, messages);
    if (book.SheetCount() != sheets || book.IndexOfSheetName(SettledName(naming, sheets)) != sheets - 1)
      AState.SkipWithError("the sheets were not all loaded under their names");
  }
  AState.counters["sheets"] = sheets;
}

void BM_ManySheetsLoadXlsx(benchmark::State& AState) { LoadManySheets(AState, CraftedBooks::cfXlsx); }
void BM_ManySheetsLoadOds(benchmark::State& AState) { LoadManySheets(AState, CraftedBooks::cfOds); }
void BM_ManySheetsLoadNative(benchmark::State& AState) { LoadManySheets(AState, CraftedBooks::cfQdv); }

}  // namespace

BENCHMARK(BM_ManySheetsLoadXlsx)->ArgsProduct({{1000, 10000}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ManySheetsLoadOds)->ArgsProduct({{1000, 10000}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ManySheetsLoadNative)->ArgsProduct({{1000, 10000}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(3);
