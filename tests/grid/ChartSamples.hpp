/*
 * Builds small in-memory chart drawings and picks apart the log that a recording canvas keeps of
 * what was painted. Series and Chart turn plain numbers and titles into a drawing, and AllSamples
 * calls them to return a named list, setting extra chart fields on a drawing before moving it in.
 * The remaining helpers work on the log text: Calls gives the numbers of one operation, ColorText
 * spells a colour to search for, and CountLines counts matching lines. A test paints first and
 * reads the log afterwards.
 */
#pragma once
// Small sample charts of every type, shared by the chart tests.

#include <cctype>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.Grid.RecordingCanvas.hpp"

namespace ChartSamples {

using namespace Quadrivon;

inline TSheetChartSeries Series(std::u16string ATitle, std::vector<double> AValues,
                                std::vector<std::u16string> ACategories = {}) {
  TSheetChartSeries series;
  series.Title = std::move(ATitle);
  series.Values = std::move(AValues);
  series.Categories = std::move(ACategories);
  return series;
}

// Only kind, type, title and series are set here; callers change Stacked, LegendPos and the like
// through the returned pointer before handing it on.
inline std::unique_ptr<TSheetDrawing> Chart(TSheetChartType AType, std::vector<TSheetChartSeries> ASeries,
                                            std::u16string ATitle = {}) {
  auto drawing = std::make_unique<TSheetDrawing>();
  drawing->Kind = sdkChart;
  drawing->ChartType = AType;
  drawing->Title = std::move(ATitle);
  drawing->SetSeries(ASeries);
  return drawing;
}

// The list is built on the first call and shared by reference after that; Series takes its
// categories by value, so each series gets its own copy.
inline const std::vector<std::u16string>& Quarters() {
  static const std::vector<std::u16string> quarters{u"Q1", u"Q2", u"Q3", u"Q4"};
  return quarters;
}

// Two series over four quarters, one value negative.
inline std::vector<TSheetChartSeries> TwoSeries() {
  return {Series(u"North", {12, 30, -8, 22}, Quarters()), Series(u"South", {18, 10, 14, 27}, Quarters())};
}

struct TSample {
  const char* Name;
  std::unique_ptr<TSheetDrawing> Drawing;
};

// Each call builds new drawings, so a test may alter or move them freely. TSample holds a
// unique_ptr and can't be copied, which is why the samples are pushed one at a time instead of
// listed in one initializer.
inline std::vector<TSample> AllSamples() {
  std::vector<TSample> samples;
  samples.push_back({"column", Chart(sctColumn, TwoSeries(), u"Sales")});
  samples.push_back({"bar", Chart(sctBar, TwoSeries(), u"Sales")});
  {
    auto stacked = Chart(sctColumn, TwoSeries(), u"Stacked");
    stacked->Stacked = true;
    samples.push_back({"stacked_column", std::move(stacked)});
  }
  {
    auto column3d = Chart(sctColumn, TwoSeries());
    column3d->ChartIs3D = true;
    column3d->LegendPos = clpRight;
    samples.push_back({"column_3d", std::move(column3d)});
  }
  samples.push_back({"line", Chart(sctLine, TwoSeries(), u"Trend")});
  // Only the first series carries categories here; the second has values alone.
  samples.push_back({"area", Chart(sctArea, {Series(u"A", {5, 9, 7, 12}, Quarters()), Series(u"B", {2, 4, 3, 6})})});
  {
    TSheetChartSeries points = Series(u"Points", {3, 7, 4, 9});
    // One X for each of the four values, unevenly spaced (steps of 1.5, 1.5 and 2), so placing
    // points by index would give a different picture.
    points.XValues = {1, 2.5, 4, 6};
    auto scatter = Chart(sctScatter, {points});
    scatter->ChartValueAxis.Title = u"Y";
    scatter->ChartCatAxis.Title = u"X";
    samples.push_back({"scatter", std::move(scatter)});
  }
  {
    TSheetChartSeries bubbles = Series(u"Bubbles", {3, 7, 4});
    bubbles.XValues = {1, 2, 3};
    bubbles.Sizes = {1, 4, 2};
    samples.push_back({"bubble", Chart(sctBubble, {bubbles})});
  }
  samples.push_back({"radar", Chart(sctRadar, {Series(u"Skill", {4, 3, 5, 2, 4}, {u"A", u"B", u"C", u"D", u"E"})})});
  // For each index, high and low enclose open and close: the second has 14 and 9 around 12 and 10.
  // It is also the only one that closes below its open.
  samples.push_back({"stock", Chart(sctStock, {Series(u"High", {12, 14, 13}), Series(u"Low", {8, 9, 10}),
                                               Series(u"Open", {9, 12, 11}), Series(u"Close", {11, 10, 12})})});
  {
    // The values add up to 100, so each slice's value is also its percentage.
    TSheetChartSeries slices = Series(u"Share", {45, 30, 15, 10}, {u"Rent", u"Food", u"Fun", u"Misc"});
    slices.ShowDataLabels = true;
    auto pie = Chart(sctPie, {slices}, u"Budget");
    pie->LegendPos = clpRight;
    samples.push_back({"pie", std::move(pie)});
  }
  samples.push_back({"doughnut", Chart(sctDoughnut, {Series(u"Share", {45, 30, 15, 10}, Quarters())})});
  {
    auto pie3d = Chart(sctPie, {Series(u"Share", {45, 30, 15, 10}, Quarters())});
    pie3d->ChartIs3D = true;
    samples.push_back({"pie_3d", std::move(pie3d)});
  }
  {
    std::vector<TSheetChartSeries> series{Series(u"Units", {12, 30, 22, 48}, Quarters()),
                                          Series(u"Target", {20, 25, 30, 35}, Quarters())};
    // PlotKind has to be set before the series are copied into the chart and again into the
    // subplots; a later change to this vector would reach neither.
    series[0].PlotKind = sctColumn;
    series[1].PlotKind = sctLine;
    auto combo = Chart(sctCombo, series, u"Combo");
    TSheetChartSubplot columns, lines;
    columns.ChartType = sctColumn;
    columns.GapWidth = 150;
    columns.Series = {series[0]};
    lines.ChartType = sctLine;
    lines.Series = {series[1]};
    combo->SetSubplots({columns, lines});
    samples.push_back({"combo", std::move(combo)});
  }
  return samples;
}

// The numbers of every logged call of AOperation, in order (colours, flags and texts left out).
inline std::vector<std::vector<float>> Calls(const TRecordingGridCanvas& ACanvas, std::string_view AOperation) {
  std::vector<std::vector<float>> calls;
  for (const std::string& line : ACanvas.Lines()) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    // The whole first word must match, so DrawText doesn't pick up DrawTextOutlined.
    if (word != AOperation) continue;
    std::vector<float> numbers;
    // A word counts as a number if it starts with a digit, or with a minus sign and something
    // after it: 12.5 and -8 are kept, #112233 and a lone - are skipped.
    while (in >> word)
      if (std::isdigit(static_cast<unsigned char>(word[0])) || (word[0] == '-' && word.size() > 1))
        numbers.push_back(std::stof(word));
    // A call without numbers still adds an empty entry, so indexes match the order of the calls.
    calls.push_back(std::move(numbers));
  }
  return calls;
}

// A canvas colour as the recording canvas writes it.
inline std::string ColorText(uint32_t AColor) {
  // Seven characters and the closing null fill the buffer exactly. The low byte comes first:
  // 0x112233 gives #332211.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", AColor & 0xFF, (AColor >> 8) & 0xFF, (AColor >> 16) & 0xFF);
  return text;
}

// Matches APart anywhere in a line, unlike Calls, and counts a line once however often it occurs
// there.
inline size_t CountLines(const TRecordingGridCanvas& ACanvas, std::string_view APart) {
  size_t count = 0;
  for (const std::string& line : ACanvas.Lines()) count += line.find(APart) != std::string::npos;
  return count;
}

}  // namespace ChartSamples
