#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Quadrivon.Grid.AutoRowHeight.hpp"
#include "Quadrivon.Platform.TextShaping.hpp"
#include "Quadrivon.RichText.Layout.hpp"
#include "Quadrivon.RichText.PlatformShaper.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

const std::vector<std::u16string> LatinWords = {u"spreadsheet", u"cell", u"row",  u"height", u"layout",
                                                u"Quadrivon",   u"a",    u"wrap", u"text",   u"of"};
const std::vector<std::u16string> HebrewWords = {u"\u05E9\u05DC\u05D5\u05DD", u"\u05E2\u05D5\u05DC\u05DD",
                                                 u"\u05EA\u05D0", u"\u05D2\u05D9\u05DC\u05D9\u05D5\u05DF"};

// Words joined by blanks, a line feed now and then, cut to ALength code units. AHebrewMix: 0 Latin
// only; 1 Hebrew text with a Latin word now and then; 2 a third of the words Hebrew, scattered, so
// that the direction changes every few words (the most work for the shaper).
std::u16string MakeText(size_t ALength, int64_t AHebrewMix) {
  std::mt19937 rng(5);
  std::u16string text;
  while (text.size() < ALength) {
    const bool hebrew = AHebrewMix == 1 ? rng() % 8 != 0 : AHebrewMix == 2 && rng() % 3 == 0;
    const auto& words = hebrew ? HebrewWords : LatinWords;
    text += words[rng() % words.size()];
    text += rng() % 40 == 0 ? u'\n' : u' ';
  }
  text.resize(ALength);
  return text;
}

// A cell of 32,000 characters measured with the real fonts, as the row-height code and the
// editors measure it. Arguments: wrap width (0: none), the Hebrew mix of MakeText (1 and 2 take
// the shaped path), and 1 to forget the shaped text before each layout (the first layout of a
// text) rather than lay out again what was shaped before (an editor after a change).
void BM_LayOutLongCell(benchmark::State& AState) {
  const float wrap = static_cast<float>(AState.range(0));
  const int64_t hebrew = AState.range(1);
  const bool fresh = AState.range(2) != 0;
  TRichTextDocument doc;
  TRichTextRun first{MakeText(16000, hebrew), TCellFontInfo{}};
  TRichTextRun second{MakeText(16000, hebrew), TCellFontInfo{}};
  second.Font.Bold = true;
  doc.LoadFromRuns({first, second}, TCellFontInfo{});
  const TGridTextMeasurer measurer(96);
  TRichTextLayout layout(&doc);
  layout.SetMeasure([&](std::u16string_view AText, std::u16string_view AName, float ASize, bool ABold, bool AItalic) {
    return static_cast<float>(measurer.MeasureWidth(AText, AName, ASize, ABold, AItalic));
  });
  layout.SetPrefixMeasure(
      [&](std::u16string_view AText, std::u16string_view AName, float ASize, bool ABold, bool AItalic,
          std::vector<float>& AWidths) { measurer.MeasurePrefixWidths(AText, AName, ASize, ABold, AItalic, AWidths); });
  if (hebrew != 0) layout.SetShaper(std::make_shared<TRichTextPlatformShaper>(96));
  layout.SetWrap(wrap > 0, wrap);
  for (auto _ : AState) {
    if (fresh) {
      AState.PauseTiming();
      Platform::ClearShapedTextCache();
      AState.ResumeTiming();
    }
    layout.Rebuild();
    benchmark::DoNotOptimize(layout.TotalHeight());
  }
  AState.counters["lines"] = layout.LineCount();
  AState.counters["shaped"] = layout.UsesShaper() ? 1 : 0;
}
BENCHMARK(BM_LayOutLongCell)
    ->Args({0, 0, 0})
    ->Args({300, 0, 0})
    ->Args({0, 1, 0})
    ->Args({300, 1, 0})
    ->Args({300, 2, 0})
    ->Args({0, 1, 1})
    ->Args({300, 2, 1})
    ->Unit(benchmark::kMillisecond);

// 100,000 rows of short texts in three columns, one of them wrapped, refitted as the front ends
// do when asked to refresh the automatic heights.
void BM_RefreshAutomaticHeights(benchmark::State& AState) {
  TWorkbook book;
  TWorksheet* sheet = book.AddSheet(u"Bench");
  std::mt19937 rng(9);
  for (int32_t row = 1; row <= 100000; ++row)
    for (int32_t col = 1; col <= 3; ++col) {
      TCell cell;
      std::u16string text = LatinWords[rng() % LatinWords.size()];
      if (col == 2) text += u" " + LatinWords[rng() % LatinWords.size()] + u" " + IntToText(row % 50);
      cell.Value = TCellValue::FromText(text);
      if (col == 2) {
        cell.HasFormatOverride = true;
        cell.FormatOverride.Alignment.WrapText = true;
      }
      sheet->SetCell(TCellAddress::Create(col, row), cell);
    }
  for (auto _ : AState) TGridAutoRowHeight::RefreshRange(sheet, &book, 1, 100000, 96, true);
  AState.counters["rows"] = 100000;
}
BENCHMARK(BM_RefreshAutomaticHeights)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
