// SPARKLINE: the chart it stores on the evaluating cell (kind, last value, scale, colour,
// values), its options, and that storing and clearing it raise no change event and leave a
// workbook unmodified.

#include <gtest/gtest.h>

#include <vector>

#include "EvaluatorTestSupport.hpp"
#include "FormulaArgs.hpp"

using namespace Quadrivon;
using namespace QdvTest;

namespace {

constexpr uint32_t DefaultColor = 6108699;

// A sheet with data in A1:A3 (1, -4, 2), evaluating in E1.
class TSparkSheet : public TFnSheet {
 public:
  TSparkSheet() {
    Fill("A1", {{V(1)}, {V(-4)}, {V(2)}});
    Fill("B1", {{V("x")}, {V("y")}, {Blank()}});
    EvalAt("E1");
  }
  TSparklineData Chart() { return Sheet().GetCellAt(5, 1).Sparkline; }
};

}  // namespace

TEST(SparklineTest, StoresTheChartOnTheCell) {
  TSparkSheet s;
  EXPECT_EQ(s.Call("SPARKLINE", {s.Range("A1:A3")}), V(""));  // the empty text: the cell shows only the chart
  const TSparklineData chart = s.Chart();
  EXPECT_EQ(chart.Kind, spkLine);
  EXPECT_EQ(chart.Value, 2.0);
  EXPECT_EQ(chart.MaxVal, 4.0);
  EXPECT_EQ(chart.Color, DefaultColor);
  EXPECT_EQ(chart.Values, (std::vector<double>{1, -4, 2}));

  // Empty cells count as 0, texts that read as numbers as their number; a scalar is one value.
  s.Fill("C1", {{V("5")}, {Blank()}, {V(true)}});
  s.Call("SPARKLINE", {s.Range("C1:C3")});
  EXPECT_EQ(s.Chart().Values, (std::vector<double>{5, 0, 1}));
  s.Call("SPARKLINE", {Num(-3)});
  EXPECT_EQ(s.Chart().Values, (std::vector<double>{-3}));
  EXPECT_EQ(s.Chart().MaxVal, 3.0);
  s.Call("SPARKLINE", {Block({{V(0), V(0)}})});
  EXPECT_EQ(s.Chart().MaxVal, 1.0);  // all zero: a scale of 1

  // No number at all leaves the chart as it was.
  s.Call("SPARKLINE", {s.Range("A1:A3")});
  EXPECT_EQ(s.Call("SPARKLINE", {s.Range("B1:B2")}), V(""));
  EXPECT_EQ(s.Call("SPARKLINE", {Str("abc")}), V(""));
  EXPECT_EQ(s.Chart().Values, (std::vector<double>{1, -4, 2}));
  EXPECT_EQ(s.Call("SPARKLINE", {}), Err(ceValue));

  // Outside a cell nothing is stored, and nothing fails.
  TFnSheet none;
  EXPECT_EQ(none.Call("SPARKLINE", {Num(1)}), V(""));
  EXPECT_EQ(none.Sheet().CellCount(), 0);
}

TEST(SparklineTest, Options) {
  TSparkSheet s;
  struct TCase {
    TFormulaArg Options;
    TSparklineKind Kind;
    double MaxVal;
    uint32_t Color;
  };
  const std::vector<TCase> cases = {
      {Block({{V("charttype"), V("Column")}, {V("max"), V(10)}}), spkColumn, 10, DefaultColor},
      {Block({{V("  CHARTTYPE "), V(" bar ")}}), spkBar, 4, DefaultColor},
      {Block({{V("charttype"), V("winloss")}, {V("max"), V(-2)}}), spkWinLoss, 4, DefaultColor},  // max <= 0 ignored
      {Block({{V("charttype"), V("pie")}, {V("max"), V(0)}}), spkLine, 4, DefaultColor},
      {Block({{V("max"), V(" 7.5 ")}}), spkLine, 7.5, DefaultColor},
      {Block({{V("max"), V("lots")}}), spkLine, 4, DefaultColor},
      // A flat list of (name, value) pairs; a name without a value is not found.
      {Block({{V("charttype"), V("bar"), V("max"), V(5)}}), spkBar, 5, DefaultColor},
      {Block({{V("charttype"), V("bar"), V("max")}}), spkBar, 4, DefaultColor},
      {Block({{V("color1"), V("#F00")}}), spkLine, 4, 255},
      {Block({{V("color1"), V("#00FF00")}}), spkLine, 4, 65280},
      {Block({{V("color1"), V("1b365d")}}), spkLine, 4, DefaultColor},
      {Block({{V("color1"), V("#AbC")}}), spkLine, 4, 0xCCBBAA},
      {Block({{V("color1"), V("#GG0000")}}), spkLine, 4, DefaultColor},
      {Block({{V("color1"), V("red")}}), spkLine, 4, DefaultColor},
      {Str("charttype"), spkLine, 4, DefaultColor},  // a scalar holds no options
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    s.Call("SPARKLINE", {s.Range("A1:A3"), cases[i].Options});
    const TSparklineData chart = s.Chart();
    EXPECT_EQ(chart.Kind, cases[i].Kind) << i;
    EXPECT_EQ(chart.MaxVal, cases[i].MaxVal) << i;
    EXPECT_EQ(chart.Color, cases[i].Color) << i;
  }
}

TEST(SparklineTest, StoresAndClearsQuietly) {
  TEvalBook book;
  TWorksheet& sheet = *book.Sheet();
  book.Put("A1", "3");
  book.Put("A2", "9");
  book.Put("C1", "=SPARKLINE(A1:A2)");
  book.Book.ClearModified();
  // Every change event the sheet raises; none may carry a change of the chart.
  int chartEvents = 0;
  sheet.SetOnChange([&](TObject*, const TCellAddress&, const TCell& AOld, const TCell& ANew) {
    if (!(AOld.Sparkline == ANew.Sparkline)) ++chartEvents;
  });
  book.Eval.RecalculateAll();
  EXPECT_EQ(sheet.GetCellAt(3, 1).Sparkline.Kind, spkLine);
  EXPECT_EQ(sheet.GetCellAt(3, 1).Sparkline.Values, (std::vector<double>{3, 9}));
  EXPECT_EQ(book.Get("C1"), "");
  EXPECT_EQ(chartEvents, 0);

  // The data goes: the chart goes with it, quietly too.
  sheet.SetOnChange(nullptr);
  book.Put("A1", "x");
  book.Put("A2", "y");
  sheet.SetOnChange([&](TObject*, const TCellAddress&, const TCell& AOld, const TCell& ANew) {
    if (!(AOld.Sparkline == ANew.Sparkline)) ++chartEvents;
  });
  book.Eval.RecalculateAll();
  EXPECT_EQ(sheet.GetCellAt(3, 1).Sparkline.Kind, spkNone);
  EXPECT_TRUE(sheet.GetCellAt(3, 1).Sparkline.Values.empty());
  EXPECT_EQ(chartEvents, 0);

  // Called directly in a cell of a loaded (unmodified) workbook: no event, not modified.
  TFnSheet s;
  s.Fill("A1", {{V(1)}, {V(2)}});
  s.EvalAt("D4");
  int events = 0;
  s.Sheet().SetOnChange([&](TObject*, const TCellAddress&, const TCell&, const TCell&) { ++events; });
  s.Context().Workbook->ClearModified();
  s.Call("SPARKLINE", {s.Range("A1:A2")});
  EXPECT_EQ(s.Sheet().GetCellAt(4, 4).Sparkline.Values, (std::vector<double>{1, 2}));
  EXPECT_EQ(events, 0);
  EXPECT_FALSE(s.Context().Workbook->Modified());
}
