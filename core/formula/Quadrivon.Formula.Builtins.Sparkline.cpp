// SPARKLINE(data, [options]): builds the small chart that the renderer draws inside the evaluating
// cell and keeps it on that cell. Its own value is the empty text, so that the cell shows the
// chart and nothing else (an empty result would show as 0, as for any formula).
//
// The chart is stored quietly (no change event, the workbook not marked modified): it is derived
// from the formula like a cached result, and a workbook just loaded must not count as edited
// because its sparklines were drawn. The evaluator drops a cell's chart before each evaluation of
// its formula, so a chart whose data has gone goes with it.

#include <cmath>
#include <string>

#include "Quadrivon.Formula.Builtins.Internal.hpp"
#include "Quadrivon.HexDigits.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon::Builtins {

namespace {

constexpr uint32_t DefaultSparklineColor = 6108699;  // #1B365D as 0x00BBGGRR

bool SameOptionName(const TCellValue& ACell, std::u16string_view ALowerName) {
  const std::u16string text = ACell.ToDisplayString();
  return AsciiLowerCase(TrimBlanks(text)) == ALowerName;
}

// The value of the option AName (lower case): an options block of two columns is a table of
// (name, value) rows; any other block is read row by row as a list of (name, value) pairs.
bool FindSparklineOption(const TFormulaArg& AOptions, std::u16string_view AName, TCellValue& AValue) {
  AValue = TCellValue();
  if (!AOptions.IsRange) return false;
  if (AOptions.ColCount == 2) {
    for (int32_t r = 0; r < AOptions.RowCount; ++r)
      if (SameOptionName(AOptions.CellAt(r, 0), AName)) {
        AValue = AOptions.CellAt(r, 1);
        return true;
      }
    return false;
  }
  const int64_t count = AOptions.CellCount();
  for (int64_t i = 0; i + 1 < count; i += 2)
    if (SameOptionName(AOptions.CellAtIndex(i), AName)) {
      AValue = AOptions.CellAtIndex(i + 1);
      return true;
    }
  return false;
}

// "#RRGGBB" or "#RGB" (the "#" optional) as 0x00BBGGRR; anything else the default colour.
uint32_t ParseSparklineColor(std::u16string_view AText) {
  std::u16string text(TrimBlanks(AText));
  if (!text.empty() && text[0] == u'#') text.erase(0, 1);
  if (text.size() == 3) text = {text[0], text[0], text[1], text[1], text[2], text[2]};
  if (text.size() != 6) return DefaultSparklineColor;
  uint32_t rgb[3];
  for (int i = 0; i < 3; ++i) {
    const int high = HexDigitValue(text[static_cast<std::size_t>(2 * i)]),
              low = HexDigitValue(text[static_cast<std::size_t>(2 * i + 1)]);
    if (high < 0 || low < 0) return DefaultSparklineColor;
    rgb[i] = static_cast<uint32_t>(high * 16 + low);
  }
  return rgb[2] * 65536u + rgb[1] * 256u + rgb[0];
}

TSparklineKind KindOf(std::u16string_view AChartType) noexcept {
  if (AChartType == u"bar") return spkBar;
  if (AChartType == u"column") return spkColumn;
  if (AChartType == u"winloss") return spkWinLoss;
  return spkLine;
}

TCellValue Sparkline(const TFunctionCall& C) {
  const TCellValue nothing = TCellValue::FromText(u"");
  const TFormulaArg none;
  const TFormulaArg& options = C.Has(1) ? C.Arg(1) : none;
  TSparklineData chart;
  std::u16string chartType = u"line";
  TCellValue option;
  if (FindSparklineOption(options, u"charttype", option))
    chartType = AsciiLowerCase(TrimBlanks(option.ToDisplayString()));
  double maxOption = 0.0;
  if (FindSparklineOption(options, u"max", option)) {
    if (option.Kind == cvkNumber) maxOption = option.Number;
    else if (const std::u16string text = option.ToDisplayString(); !TryParseDouble(TrimBlanks(text), maxOption))
      maxOption = 0.0;
  }
  chart.Color = FindSparklineOption(options, u"color1", option) ? ParseSparklineColor(option.ToDisplayString())
                                                                : DefaultSparklineColor;

  const TFormulaArg& data = C.Arg(0);
  if (data.IsRange) {
    data.ForEachCell([&](int32_t, int32_t, const TCellValue& AValue) {
      double x = 0.0;
      if (TryValueToNumber(AValue, x, C.DateSystem()) && std::isfinite(x)) chart.Values.push_back(x);
      return true;
    });
  } else if (double x = 0.0; TryValueToNumber(data.Scalar, x, C.DateSystem()) && std::isfinite(x)) {
    chart.Values.push_back(x);
  }
  if (chart.Values.empty()) return nothing;
  chart.Value = chart.Values.back();
  if (maxOption > 0.0 && std::isfinite(maxOption)) {
    chart.MaxVal = maxOption;
  } else {
    for (double x : chart.Values) chart.MaxVal = std::max(chart.MaxVal, std::fabs(x));
    if (chart.MaxVal == 0.0) chart.MaxVal = 1.0;
  }
  chart.Kind = KindOf(chartType);

  const TFormulaContext& context = C.Context();
  if (context.Sheet && context.EvalCol > 0 && context.EvalRow > 0) {
    const TCellAddress address = TCellAddress::Create(context.EvalCol, context.EvalRow);
    TCell cell = context.Sheet->GetCell(address);
    if (!(cell.Sparkline == chart)) {
      cell.Sparkline = std::move(chart);
      context.Sheet->StoreCellQuietly(address, cell);
    }
  }
  return nothing;
}

constexpr TFunctionSpec SparklineTable[] = {
    {u"SPARKLINE", 1, 2, 0, fnfNone, Sparkline},
};

}  // namespace

std::span<const TFunctionSpec> SparklineFunctions() noexcept { return SparklineTable; }

}  // namespace Quadrivon::Builtins
