#include <benchmark/benchmark.h>

#include <ostream>
#include <sstream>

#include "BenchWorkloads.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"

using namespace Quadrivon;

// A workbook with 200 charts of 1,000 points each and 200 pictures (target: load and save each
// under 1 s). The package is made once by our own writer; loading it gives charts that keep
// their parts, so the save measures the check that a kept part still says what the model says.

namespace {

constexpr int Charts = 200;
constexpr int Points = 1000;
constexpr int Pictures = 200;

std::vector<uint8_t> MakePackage() {
  TWorkbook book;
  TWorksheet& sheet = *book.GetSheet(0);
  std::vector<uint8_t> picture(16 * 1024);
  // A PNG signature in front of filler bytes: pictures are stored, never decoded.
  const uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  std::copy(std::begin(signature), std::end(signature), picture.begin());
  for (int c = 0; c < Charts; ++c) {
    auto d = std::make_unique<TSheetDrawing>();
    d->Kind = sdkChart;
    d->ChartType = c % 2 ? sctLine : sctColumn;
    d->Title = u"Chart " + IntToText(c);
    TSheetChartSeries s;
    s.ValuesFormula = u"Sheet1!$B$1:$B$1000";
    s.CategoriesFormula = u"Sheet1!$A$1:$A$1000";
    for (int p = 0; p < Points; ++p) {
      s.Values.push_back(p * 0.5 + c);
      s.Categories.push_back(u"C" + IntToText(p));
    }
    d->SetSeries({s});
    d->Anchor.FromCol = 1 + (c % 10) * 8;
    d->Anchor.FromRow = 1 + (c / 10) * 16;
    d->Anchor.ToCol = d->Anchor.FromCol + 7;
    d->Anchor.ToRow = d->Anchor.FromRow + 15;
    sheet.Drawings().Add(std::move(d));
  }
  for (int p = 0; p < Pictures; ++p) {
    auto d = std::make_unique<TSheetDrawing>();
    d->Kind = sdkPicture;
    picture[8] = static_cast<uint8_t>(p);
    d->SetImage(picture, u"image/png");
    d->Anchor.FromCol = 90;
    d->Anchor.FromRow = 1 + p * 4;
    d->Anchor.ToCol = 92;
    d->Anchor.ToRow = 4 + p * 4;
    sheet.Drawings().Add(std::move(d));
  }
  std::ostringstream out;
  TXlsxWriter::SaveToStream(book, out);
  const std::string s = out.str();
  return {s.begin(), s.end()};
}

const std::vector<uint8_t>& Package() {
  static const std::vector<uint8_t> bytes = MakePackage();
  return bytes;
}

}  // namespace

static void BM_LoadDrawingsXlsx(benchmark::State& state) {
  for (auto _ : state) {
    TWorkbook book;
    TXlsxReader::LoadFromBytes(book, Package());
    benchmark::DoNotOptimize(book.GetSheet(0)->Drawings().Count());
  }
}
BENCHMARK(BM_LoadDrawingsXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_SaveDrawingsXlsx(benchmark::State& state) {
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, Package());
  for (auto _ : state) {
    QdvBench::TCountingBuf sink;
    std::ostream out(&sink);
    TXlsxWriter::SaveToStream(book, out);
    benchmark::DoNotOptimize(sink.Count);
  }
}
BENCHMARK(BM_SaveDrawingsXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);
