// ODS saves whose cost must grow with the workbook, not with a product of its parts: sheets of
// 10,000 and 100,000 one-cell validations, a 100,000-row sheet with a row format, a merge, a
// conditional format, a spill and a validation on every row, and 10,000 pictures. Saved into
// memory, without the disk. Figures before and after are in docs/PERFORMANCE.md.
#include <benchmark/benchmark.h>

#include <memory>
#include <ostream>
#include <string>

#include "BenchWorkloads.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

TDataValidationRule WholeNumberRule(int32_t ACol, int32_t ARow) {
  TDataValidationRule rule;
  rule.Ranges = {TCellRange::Create(ACol, ARow, ACol, ARow)};
  rule.ValidationType = dvtWhole;
  rule.Operator_ = dvoBetween;
  rule.Formula1 = u"1";
  rule.Formula2 = u"100";
  return rule;
}

// ARows values in A, each cell with a rule of its own.
std::unique_ptr<TWorkbook> ValidationSheet(int32_t ARows) {
  auto book = std::make_unique<TWorkbook>();
  TWorksheet& sheet = *book->GetSheet(0);
  for (int32_t r = 1; r <= ARows; ++r) {
    sheet.StoreValueQuietly(TCellAddress::Create(1, r), TCellValue::FromNumber(r % 100 + 1), 0);
    sheet.Validations().AddRule(WholeNumberRule(1, r));
  }
  return book;
}

// Every row: a value in A, a formula spilling over B:C, a merge over D:E, a conditional format on
// A, a validation on A and a format of its own.
std::unique_ptr<TWorkbook> MixedSheet(int32_t ARows) {
  auto book = std::make_unique<TWorkbook>();
  TWorksheet& sheet = *book->GetSheet(0);
  TCellFormat band = book->StyleSheet().GetCellXf(0);
  band.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFFDDEEFF));
  const int32_t style = book->StyleSheet().AddCellXf(band);
  for (int32_t r = 1; r <= ARows; ++r) {
    const std::string row = std::to_string(r);
    sheet.StoreValueQuietly(TCellAddress::Create(1, r), TCellValue::FromText(Utf8ToUtf16(row + "," + row)), 0);
    TCell spill = TCell::CreateEmpty();
    spill.Value = TCellValue::FromFormula(Utf8ToUtf16("=TEXTSPLIT(A" + row + ",\",\")"));
    sheet.SetCell(TCellAddress::Create(2, r), spill);
    sheet.Merges().Add(TMergedRange{4, r, 5, r});
    TConditionalFormatRule condition;
    condition.Ranges = {TCellRange::Create(1, r, 1, r)};
    condition.Operator_ = cfoEqual;
    condition.Formula1 = u"\"1,1\"";
    condition.HasBold = condition.Bold = true;
    sheet.ConditionalFormats().AddRule(condition);
    sheet.Validations().AddRule(WholeNumberRule(1, r));
  }
  sheet.Sizing().SetRowFormat(1, ARows, style);
  TFormulaEvaluator(book.get()).RecalculateAll();
  return book;
}

void SaveInMemory(benchmark::State& AState, TWorkbook& ABook) {
  std::size_t bytes = 0;
  for (auto _ : AState) {
    QdvBench::TCountingBuf sink;
    std::ostream out(&sink);
    TOdsWriter::SaveToStream(ABook, out);
    bytes = sink.Count;
  }
  AState.counters["bytes"] = static_cast<double>(bytes);
}

}  // namespace

static void BM_OdsSaveValidations(benchmark::State& AState) {
  const std::unique_ptr<TWorkbook> book = ValidationSheet(static_cast<int32_t>(AState.range(0)));
  SaveInMemory(AState, *book);
}
BENCHMARK(BM_OdsSaveValidations)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_OdsSaveMixedRows(benchmark::State& AState) {
  const std::unique_ptr<TWorkbook> book = MixedSheet(static_cast<int32_t>(AState.range(0)));
  SaveInMemory(AState, *book);
}
BENCHMARK(BM_OdsSaveMixedRows)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// APictures small pictures, each of its own bytes, one per row.
static void BM_OdsSavePictures(benchmark::State& AState) {
  TWorkbook book;
  TWorksheet& sheet = *book.GetSheet(0);
  const auto count = static_cast<int32_t>(AState.range(0));
  for (int32_t i = 0; i < count; ++i) {
    auto picture = std::make_unique<TSheetDrawing>();
    picture->Kind = sdkPicture;
    picture->Anchor.Kind = dakOneCell;
    picture->Anchor.FromCol = 1;
    picture->Anchor.FromRow = i + 1;
    picture->Anchor.ExtCxEmu = picture->Anchor.ExtCyEmu = 100000;
    std::vector<uint8_t> bytes(64 + i % 7, static_cast<uint8_t>(i));
    bytes[0] = static_cast<uint8_t>(i >> 8);
    picture->SetImage(bytes, u"image/png");
    sheet.Drawings().Add(std::move(picture));
  }
  SaveInMemory(AState, book);
}
BENCHMARK(BM_OdsSavePictures)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
