// QUERY over 100,000 rows (a filter, grouping on two columns and ordering; and a filter with
// a sort of every kept row), and REGEXMATCH over 100,000 cells with one pattern, both called as
// the evaluator calls them and as 100,000 formula cells recalculated.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

constexpr int32_t QueryRows = 100000;

// Region (20 texts), Product (50 texts), Units and Price numbers, under a header row.
struct TSalesSheet {
  // Book must stay declared before Sheet, because members are initialised in that order and Sheet
  // comes from Book.AddSheet. Context holds pointers to both, so a copied or moved object would
  // still point into the old one.
  TWorkbook Book;
  TWorksheet* Sheet;
  TFormulaContext Context;
  TSalesSheet() : Sheet(Book.AddSheet(u"Sales")) {
    const char16_t* headers[] = {u"Region", u"Product", u"Units", u"Price"};
    TCell cell;
    for (int32_t c = 0; c < 4; ++c) {
      cell.Value = TCellValue::FromText(headers[c]);
      Sheet->StoreCellQuietly(TCellAddress::Create(c + 1, 1), cell);
    }
    uint32_t seed = 12345;
    // Steps the generator, then returns bits 8 to 27 of the new seed, a number from 0 to
    // 1,048,575. The unsigned product wraps by definition, and the low bits are dropped because
    // they repeat after short periods in such a generator. The fixed seed gives the same sheet on
    // every run.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFu; };
    for (int32_t r = 2; r <= QueryRows + 1; ++r) {
      cell.Value = TCellValue::FromText(u"Region" + IntToText(next() % 20));
      Sheet->StoreCellQuietly(TCellAddress::Create(1, r), cell);
      cell.Value = TCellValue::FromText(u"P" + IntToText(next() % 50));
      Sheet->StoreCellQuietly(TCellAddress::Create(2, r), cell);
      cell.Value = TCellValue::FromNumber(next() % 100);
      Sheet->StoreCellQuietly(TCellAddress::Create(3, r), cell);
      // Gives prices from 0.00 to 999.99 in steps of a cent, so a limit of 900 keeps about nine
      // rows in ten.
      cell.Value = TCellValue::FromNumber((next() % 100000) / 100.0);
      Sheet->StoreCellQuietly(TCellAddress::Create(4, r), cell);
    }
    Context.Sheet = Sheet;
    Context.SheetIndex = 0;
    Context.Workbook = &Book;
  }
  // The range takes in the header row, whose texts are the column names the queries use, hence
  // QueryRows + 1 rows.
  TFormulaArg Data() const {
    return TFormulaArg::FromSheetRange(*Sheet, 0, TCellRange::Create(1, 1, 4, QueryRows + 1));
  }
};

// Built on the first call and then shared by both QUERY benchmarks, which only read it. The
// library may call a benchmark function several times to settle its iteration count, and the sheet
// is not filled again for that.
const TSalesSheet& Sales() {
  static const TSalesSheet sheet;
  return sheet;
}

void RunQuery(benchmark::State& AState, const char16_t* AQuery) {
  const TSalesSheet& sheet = Sales();
  const std::vector<TFormulaArg> args{sheet.Data(), TFormulaArg::FromScalar(TCellValue::FromText(AQuery))};
  // Looked up once, so the loop times the evaluation without the search for the name.
  const Builtins::TFunctionSpec* query = FindCoreFunction(u"QUERY");
  int32_t rows = 0;
  for (auto _ : AState) {
    const TFormulaArg result = EvaluateCoreFunctionArray(query, args, sheet.Context);
    rows = result.RowCount;
    benchmark::DoNotOptimize(rows);
  }
  AState.counters["rows"] = rows;
}

void BM_Query100kWhereGroupOrder(benchmark::State& AState) {
  // With 20 regions and 50 products there are at most 1,000 groups, however many rows pass the
  // filter.
  RunQuery(AState,
           u"select Region, Product, sum(Units), avg(Price), count(Units) where Units > 20 and Price < 900 "
           u"group by Region, Product order by Region desc, Product");
}
BENCHMARK(BM_Query100kWhereGroupOrder)->Unit(benchmark::kMillisecond);

void BM_Query100kWhereOrderAllRows(benchmark::State& AState) {
  // About 90.5% of the rows pass: 90% by Units, and one in twenty of the rest by Region.
  RunQuery(AState,
           u"select Region, Product, Price where Units >= 10 or Region = 'Region3' order by Price desc, Product");
}
BENCHMARK(BM_Query100kWhereOrderAllRows)->Unit(benchmark::kMillisecond);

// Codes like "AB123-x" in 100,000 cells; a third match the pattern.
struct TCodeSheet {
  TWorkbook Book;
  TWorksheet* Sheet;
  TFormulaContext Context;
  TCodeSheet() : Sheet(Book.AddSheet(u"Codes")) {
    TCell cell;
    for (int32_t r = 1; r <= QueryRows; ++r) {
      std::u16string code = r % 3 == 0 ? u"AB" : u"ab";
      // The number runs from 100 to 999, so it always has the three digits the pattern asks for
      // and only the case of the letters decides. Row 3 gives "AB103-item 3", row 4 "ab104-item
      // 4".
      code += IntToText(100 + r % 900) + u"-item " + IntToText(r);
      cell.Value = TCellValue::FromText(code);
      Sheet->StoreCellQuietly(TCellAddress::Create(1, r), cell);
    }
    Context.Sheet = Sheet;
    Context.SheetIndex = 0;
    Context.Workbook = &Book;
  }
};

void BM_RegexMatch100kCalls(benchmark::State& AState) {
  static const TCodeSheet sheet;
  const TFormulaArg pattern = TFormulaArg::FromScalar(TCellValue::FromText(u"^[A-Z]{2}\\d{3}-"));
  std::vector<TFormulaArg> args{TFormulaArg(), pattern};
  int32_t hits = 0;
  for (auto _ : AState) {
    // Reset for each pass, so the counter shows the matches of one pass and does not grow with the
    // iteration count. Every third row has capitals, which makes 33,333.
    hits = 0;
    for (int32_t r = 1; r <= QueryRows; ++r) {
      args[0] = TFormulaArg::FromScalar(sheet.Sheet->GetEffectiveValue(TCellAddress::Create(1, r)));
      hits += EvaluateFunction(u"REGEXMATCH", args, sheet.Context).BooleanValue;
    }
    benchmark::DoNotOptimize(hits);
  }
  AState.counters["hits"] = hits;
}
BENCHMARK(BM_RegexMatch100kCalls)->Unit(benchmark::kMillisecond);

// 100,000 formula cells =REGEXMATCH(An, pattern), recalculated in full.
void BM_RegexMatch100kFormulaCells(benchmark::State& AState) {
  // Not static as in the benchmark above, because this one writes its formulas into column B of
  // the sheet.
  TCodeSheet sheet;
  TCell cell;
  for (int32_t r = 1; r <= QueryRows; ++r) {
    cell.Value = TCellValue::FromFormula(u"=REGEXMATCH(A" + IntToText(r) + u",\"^[A-Z]{2}\\d{3}-\")");
    sheet.Sheet->StoreCellQuietly(TCellAddress::Create(2, r), cell);
  }
  TFormulaEvaluator evaluator(&sheet.Book);
  for (auto _ : AState) evaluator.RecalculateAll();
  // Row 3 is a multiple of 3 and so holds a matching code: a counter of 1 shows that the formulas
  // were really computed.
  AState.counters["B3"] = sheet.Sheet->GetEffectiveValue(TCellAddress::Create(2, 3)).BooleanValue;
}
BENCHMARK(BM_RegexMatch100kFormulaCells)->Unit(benchmark::kMillisecond);

}  // namespace
