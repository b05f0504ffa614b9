/*
 * Checks the drawings of a sheet: unit conversion between EMU and pixels, the defaults of a new
 * drawing, and a list that owns its drawings and moves them with the rows and columns. Shifts and
 * moves run through tables that are played on both axes by the same helpers, so rows and columns
 * must follow one rule. The list also carries a bag of package parts, whose contents last until a
 * drawing is deleted as the last one or the list is cleared. Chart formulas are adjusted by
 * separate calls, apart from those that move the anchors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "Quadrivon.Drawing.hpp"
#include "QdvTest.hpp"

using namespace Quadrivon;

namespace {

// A drawing anchored on rows (or columns) AFrom..ATo, with recognisable offsets and the other
// axis at columns (rows) 7..9.
std::unique_ptr<TSheetDrawing> MakeDrawing(TDrawingAnchorKind AKind, bool AIsRows, int32_t AFrom, int32_t ATo,
                                           std::u16string_view AName = u"") {
  auto d = std::make_unique<TSheetDrawing>();
  d->Name = std::u16string(AName);
  TDrawingAnchor& a = d->Anchor;
  a.Kind = AKind;
  (AIsRows ? a.FromRow : a.FromCol) = AFrom;
  (AIsRows ? a.ToRow : a.ToCol) = ATo;
  (AIsRows ? a.FromCol : a.FromRow) = 7;
  (AIsRows ? a.ToCol : a.ToRow) = 9;
  // The values all differ, so an offset written to the wrong field would be noticed when whole
  // anchors are compared.
  a.FromColOffEmu = 111;
  a.FromRowOffEmu = 222;
  a.ToColOffEmu = 333;
  a.ToRowOffEmu = 444;
  a.ExtCxEmu = 555;
  a.ExtCyEmu = 666;
  a.PosXEmu = 777;
  a.PosYEmu = 888;
  return d;
}

int32_t From(const TDrawingAnchor& A, bool AIsRows) { return AIsRows ? A.FromRow : A.FromCol; }
int32_t To(const TDrawingAnchor& A, bool AIsRows) { return AIsRows ? A.ToRow : A.ToCol; }

// Everything but the corner cells of the changed axis stays as it was.
void ExpectOnlyAxisChanged(const TDrawingAnchor& AAfter, const TDrawingAnchor& ABefore, bool AIsRows) {
  // The changed corners are taken from the result itself, so this checks the remaining fields
  // alone; callers compare the new corners on their own.
  TDrawingAnchor expected = ABefore;
  (AIsRows ? expected.FromRow : expected.FromCol) = From(AAfter, AIsRows);
  (AIsRows ? expected.ToRow : expected.ToCol) = To(AAfter, AIsRows);
  EXPECT_EQ(AAfter, expected);
}

TSheetChartSeries SeriesWith(std::u16string_view AValues, std::u16string_view ACategories) {
  TSheetChartSeries s;
  s.ValuesFormula = std::u16string(AValues);
  s.CategoriesFormula = std::u16string(ACategories);
  // Cached values that match no cell, so a series whose cache was read again would be noticed.
  s.Values = {1, 2, 3};
  return s;
}

}  // namespace

TEST(SheetDrawingsTest, EmuConversions) {
  // An inch has 914400 EMU, so at 96 DPI a pixel is 9525 EMU, and at 72 DPI it is 12700.
  EXPECT_FLOAT_EQ(EmuToPixels(914400, 96), 96.0f);
  EXPECT_FLOAT_EQ(EmuToPixels(9525, 0), 1.0f);  // DPI below 1 counts as 96
  EXPECT_FLOAT_EQ(EmuToPixels(9525, -3), 1.0f);
  EXPECT_FLOAT_EQ(EmuToPixels(914400, 144), 144.0f);
  EXPECT_FLOAT_EQ(EmuToPixels(-12700, 72), -1.0f);
  // The product no longer fits 64 bits: still a finite, sensible answer.
  EXPECT_FLOAT_EQ(EmuToPixels(std::numeric_limits<int64_t>::max(), 1000),
                  static_cast<float>(9.223372036854775807e18 * 1000 / 914400.0));

  EXPECT_EQ(PixelsToEmu(1, 96), 9525);
  EXPECT_EQ(PixelsToEmu(1, 0), 9525);
  EXPECT_EQ(PixelsToEmu(0.5f, 96), 4762);   // 4762.5: half to even
  EXPECT_EQ(PixelsToEmu(1.5f, 96), 14288);  // 14287.5: half to even
  EXPECT_EQ(PixelsToEmu(-1, 72), -12700);
  // Values with no integer counterpart must not reach a plain cast, which would be undefined: NaN
  // gives 0 and the infinities give the ends of the 64-bit range.
  EXPECT_EQ(PixelsToEmu(std::numeric_limits<float>::quiet_NaN(), 96), 0);
  EXPECT_EQ(PixelsToEmu(std::numeric_limits<float>::infinity(), 96), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(PixelsToEmu(-std::numeric_limits<float>::infinity(), 96), std::numeric_limits<int64_t>::min());
}

TEST(SheetDrawingsTest, NewDrawingAndEmptyAnchor) {
  const TSheetDrawing d;
  const TDrawingAnchor a = TDrawingAnchor::Empty();
  EXPECT_EQ(d.Anchor, a);
  EXPECT_EQ(a.Kind, dakTwoCell);
  EXPECT_EQ(a.FromCol, 1);
  EXPECT_EQ(a.FromRow, 1);
  EXPECT_EQ(a.ToCol, 2);
  EXPECT_EQ(a.ToRow, 2);
  EXPECT_EQ(a.FromColOffEmu + a.ToRowOffEmu + a.ExtCxEmu + a.PosYEmu, 0);
  EXPECT_EQ(d.Kind, sdkUnknown);
  EXPECT_EQ(d.ImageOpacity, 255);
  EXPECT_EQ(d.PresetGeom, u"rect");
  EXPECT_EQ(d.FillColor, 0xFFFFFFu);
  // 12700 EMU is one point. The insets below are 0.1 inch at the sides, 91440, and 0.05 inch at
  // top and bottom, 45720.
  EXPECT_EQ(d.LineWidthEmu, 12700);
  EXPECT_FLOAT_EQ(d.TextSize, 11.0f);
  EXPECT_TRUE(d.TextWrap);
  EXPECT_EQ(d.TextInsetLeftEmu, 91440);
  EXPECT_EQ(d.TextInsetTopEmu, 45720);
  EXPECT_EQ(d.TextInsetRightEmu, 91440);
  EXPECT_EQ(d.TextInsetBottomEmu, 45720);
}

TEST(SheetDrawingsTest, SetImageAndInkCopyAndKeepTheKind) {
  TSheetDrawing d;
  // Set before the image and ink go in, to show that neither call turns the shape into another
  // kind of drawing.
  d.Kind = sdkShape;
  TBytes png = {0x89, 'P', 'N', 'G'};
  d.SetImage(png, u"image/png");
  d.SetInkMl({'<', 'i', '>'});
  // Changing the caller's buffer after the call shows that the drawing holds its own bytes.
  png[0] = 0;
  EXPECT_EQ(d.ImageBytes(), (TBytes{0x89, 'P', 'N', 'G'}));
  EXPECT_EQ(d.ContentType(), u"image/png");
  EXPECT_EQ(d.InkMlBytes().size(), 3u);
  EXPECT_EQ(d.Kind, sdkShape);
}

TEST(SheetDrawingsTest, ListInsertExtractDeleteClampAndIgnore) {
  TSheetDrawingList list;
  // A null drawing is refused with -1 and takes no place, so the indexes below start from an empty
  // list.
  EXPECT_EQ(list.Add(nullptr), -1);
  for (auto name : {u"a", u"b", u"c"}) list.Add(MakeDrawing(dakOneCell, true, 1, 1, name));
  auto names = [&] {
    std::u16string s;
    for (int32_t i = 0; i < list.Count(); ++i) s += list.GetItem(i)->Name;
    return s;
  };

  // Insert positions are clamped: -5 goes to the front and 100 to the end, giving FabcE. The null
  // is ignored, and M goes in before index 2, giving FaMbcE.
  list.Insert(-5, MakeDrawing(dakOneCell, true, 1, 1, u"F"));
  list.Insert(100, MakeDrawing(dakOneCell, true, 1, 1, u"E"));
  list.Insert(1, nullptr);
  list.Insert(2, MakeDrawing(dakOneCell, true, 1, 1, u"M"));
  EXPECT_EQ(names(), u"FaMbcE");

  EXPECT_EQ(list.Extract(-1), nullptr);
  // Six drawings are in the list, so 6 is the first index past the end.
  EXPECT_EQ(list.Extract(6), nullptr);
  std::unique_ptr<TSheetDrawing> m = list.Extract(2);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Name, u"M");
  // Unlike Insert, Delete does not clamp: 99 and -1 remove nothing, and index 0 removes F.
  list.Delete(99);
  list.Delete(-1);
  list.Delete(0);
  EXPECT_EQ(names(), u"abcE");
  EXPECT_EQ(list.GetItem(4), nullptr);
  EXPECT_EQ(list.GetItem(-1), nullptr);
  EXPECT_EQ(list.Items(3)->Name, u"E");
}

TEST(SheetDrawingsTest, BagIsClearedByDeleteAndClearOnly) {
  // Fills the relationship id, the drawing part, its rels and one further part, so that a bag
  // cleared halfway would leave something behind. It is used twice, as the bag has to be filled
  // again after the first clearing.
  auto fillBag = [](TSheetDrawingBag& B) {
    B.SheetRelId = u"rId3";
    B.SetDrawingPart(u"xl/drawings/drawing1.xml", {'x'});
    B.SetDrawingRels(u"xl/drawings/_rels/drawing1.xml.rels", {'r'});
    B.AddPart(u"xl/charts/chart1.xml", {'1'});
    B.AddPart(u"xl/charts/chart1.xml", {'2'});  // replaces
    B.AddPart(u"", {'z'});                      // ignored
  };
  TSheetDrawingList list;
  fillBag(list.Bag());
  EXPECT_TRUE(list.Bag().HasDrawing());
  ASSERT_EQ(list.Bag().Parts().size(), 1u);
  EXPECT_EQ(list.Bag().Parts().begin()->second, TBytes{'2'});

  // A row deletion that removes the last drawing leaves the bag as it was.
  list.Add(MakeDrawing(dakOneCell, true, 4, 4));
  list.ShiftRows(4, -1);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.Bag().HasDrawing());

  // Extracting does not touch it either; deleting the last drawing does.
  list.Add(MakeDrawing(dakOneCell, true, 4, 4));
  list.Add(MakeDrawing(dakOneCell, true, 4, 4));
  // Extract hands over ownership, and one drawing stays in the list. Deleting that one empties the
  // list and clears the bag with it.
  auto taken = list.Extract(0);
  EXPECT_TRUE(list.Bag().HasDrawing());
  list.Delete(0);
  EXPECT_FALSE(list.Bag().HasDrawing());
  EXPECT_TRUE(list.Bag().SheetRelId.empty());
  EXPECT_TRUE(list.Bag().Parts().empty());
  EXPECT_TRUE(list.Bag().DrawingRelsPath().empty());

  fillBag(list.Bag());
  // The extracted drawing can go back into a list; Clear then has both a drawing and a filled bag
  // to remove.
  list.Add(std::move(taken));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.Bag().HasDrawing());
}

TEST(SheetDrawingsTest, ShiftFollowsTheAnchorRuleOnBothAxes) {
  struct Case {
    const char* Name;
    TDrawingAnchorKind Kind;
    int32_t From, To, Start, Delta;
    bool Kept;
    int32_t NewFrom, NewTo;
  };
  // A negative delta deletes that many cells from Start on. A deleted From corner goes to Start
  // and a deleted To corner to the cell before it: with 4 to 6 deleted, 2 to 4 becomes 2 to 3. A
  // two-cell drawing goes when both corners are deleted, a one-cell drawing when its From cell is.
  const Case cases[] = {
      {"delete inside, two-cell keeps its tail", dakTwoCell, 4, 8, 3, -3, true, 3, 5},
      {"two-cell wholly deleted", dakTwoCell, 3, 5, 3, -3, false, 0, 0},
      {"one-cell anchoring cell deleted", dakOneCell, 4, 9, 3, -3, false, 0, 0},
      {"one-cell below the deletion moves up", dakOneCell, 6, 9, 3, -3, true, 3, 9},
      {"two-cell loses its end", dakTwoCell, 2, 4, 4, -3, true, 2, 3},
      {"two-cell spanning the deletion shrinks", dakTwoCell, 2, 9, 4, -3, true, 2, 6},
      {"deletion below leaves it", dakTwoCell, 2, 4, 5, -3, true, 2, 4},
      {"insert above moves both corners", dakTwoCell, 3, 5, 1, 2, true, 5, 7},
      {"insert at the first row moves it", dakTwoCell, 3, 5, 3, 2, true, 5, 7},
      {"insert inside stretches", dakTwoCell, 3, 5, 4, 2, true, 3, 7},
      {"insert after the last row leaves it", dakTwoCell, 3, 5, 6, 2, true, 3, 5},
      {"one-cell ignores its To cell", dakOneCell, 6, 2, 3, 2, true, 8, 2},
      {"absolute ignores cells", dakAbsolute, 4, 5, 3, -3, true, 4, 5},
      {"zero delta", dakTwoCell, 4, 5, 4, 0, true, 4, 5},
  };
  for (bool isRows : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (isRows ? " (rows)" : " (columns)"));
      TSheetDrawingList list;
      list.Add(MakeDrawing(c.Kind, isRows, c.From, c.To));
      // A copy, not a reference: the shift changes the anchor in the list or removes the drawing
      // altogether.
      const TDrawingAnchor before = list.GetItem(0)->Anchor;
      isRows ? list.ShiftRows(c.Start, c.Delta) : list.ShiftColumns(c.Start, c.Delta);
      ASSERT_EQ(list.Count(), c.Kept ? 1 : 0);
      // A removed drawing leaves nothing at index 0 to look at, so the corner checks must be
      // skipped.
      if (!c.Kept) continue;
      const TDrawingAnchor& after = list.GetItem(0)->Anchor;
      EXPECT_EQ(From(after, isRows), c.NewFrom);
      EXPECT_EQ(To(after, isRows), c.NewTo);
      ExpectOnlyAxisChanged(after, before, isRows);
    }
  }
}

TEST(SheetDrawingsTest, ShiftRemovesOnlyTheDrawingsItMust) {
  TSheetDrawingList list;
  list.Add(MakeDrawing(dakTwoCell, true, 1, 2, u"above"));
  list.Add(MakeDrawing(dakOneCell, true, 5, 5, u"gone"));
  list.Add(MakeDrawing(dakTwoCell, true, 4, 6, u"gone too"));
  list.Add(MakeDrawing(dakAbsolute, true, 5, 5, u"absolute"));
  list.Add(MakeDrawing(dakTwoCell, true, 6, 10, u"below"));
  // Deletes rows 4 to 6. The last drawing starts in the deleted rows but ends below them, so it
  // stays and becomes 4 to 7. The absolute one stays although its cells name row 5, and the
  // survivors keep their order.
  list.ShiftRows(4, -3);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.GetItem(0)->Name, u"above");
  EXPECT_EQ(list.GetItem(1)->Name, u"absolute");
  EXPECT_EQ(list.GetItem(2)->Name, u"below");
  EXPECT_EQ(list.GetItem(2)->Anchor.FromRow, 4);
  EXPECT_EQ(list.GetItem(2)->Anchor.ToRow, 7);
}

TEST(SheetDrawingsTest, MoveFollowsMoveIndexAndKeepsCornersOrdered) {
  struct Case {
    const char* Name;
    TDrawingAnchorKind Kind;
    int32_t From, To, Start, Count, FinalStart;
    int32_t NewFrom, NewTo;
  };
  // FinalStart is where the block begins after the move. Moving 3 and 4 to 6 makes them 6 and 7,
  // while 5 to 7 close up to 3 to 5. With row 3 moved to 5, corners 3 and 5 become 5 and 4 and are
  // exchanged to give 4 to 5.
  const Case cases[] = {
      {"moved with the block", dakTwoCell, 3, 4, 3, 2, 6, 6, 7},
      {"rows jumped over move up", dakTwoCell, 5, 7, 3, 2, 6, 3, 5},
      {"end in the block, corners exchanged", dakTwoCell, 3, 5, 3, 1, 5, 4, 5},
      {"block moved up over it", dakTwoCell, 2, 3, 6, 2, 2, 4, 5},
      {"one-cell", dakOneCell, 4, 1, 3, 2, 6, 7, 1},
      {"absolute", dakAbsolute, 3, 4, 3, 2, 6, 3, 4},
      {"no count", dakTwoCell, 3, 4, 3, 0, 6, 3, 4},
      {"same place", dakTwoCell, 3, 4, 3, 2, 3, 3, 4},
  };
  for (bool isRows : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (isRows ? " (rows)" : " (columns)"));
      TSheetDrawingList list;
      list.Add(MakeDrawing(c.Kind, isRows, c.From, c.To));
      const TDrawingAnchor before = list.GetItem(0)->Anchor;
      isRows ? list.MoveRows(c.Start, c.Count, c.FinalStart) : list.MoveColumns(c.Start, c.Count, c.FinalStart);
      ASSERT_EQ(list.Count(), 1);
      const TDrawingAnchor& after = list.GetItem(0)->Anchor;
      EXPECT_EQ(From(after, isRows), c.NewFrom);
      EXPECT_EQ(To(after, isRows), c.NewTo);
      // Holds for exchanged corners too: the cell numbers change places, but the offsets stay in
      // their From and To fields.
      ExpectOnlyAxisChanged(after, before, isRows);
    }
  }
}

TEST(SheetDrawingsTest, SeriesFormulasFollowTheirSheetInSeriesAndPlotGroups) {
  TSheetDrawingList list;
  auto chart = std::make_unique<TSheetDrawing>();
  chart->Kind = sdkChart;
  TSheetChartSeries s1 = SeriesWith(u"Sheet2!$B$2:$B$9", u"=$A$2:$A$9");
  s1.TitleFormula = u"Sheet2!$B$1";  // the series' name comes from a cell
  TSheetChartSeries s2 = SeriesWith(u"'Sales 2024'!$C$2:$C$9", u"");
  s2.XValuesFormula = u"Sheet1!$D$4";
  // The same series go into the plain list and into a plot group, so an adjustment that reaches
  // just one of them fails below.
  chart->SetSeries({s1, s2});
  TSheetChartSubplot group;
  group.Series = {s1, s2};
  chart->SetSubplots({group});
  list.Add(std::move(chart));
  list.Add(MakeDrawing(dakOneCell, true, 1, 1));  // a picture: nothing to rewrite

  // Rows inserted on Sheet2, this list belonging to Sheet1.
  list.AdjustFormulas(u"Sheet2", false, true, 1, 2);
  const TSheetDrawing& d = *list.GetItem(0);
  for (const auto* series : {&d.Series(), &d.Subplots()[0].Series}) {
    EXPECT_EQ((*series)[0].ValuesFormula, u"Sheet2!$B$4:$B$11");
    EXPECT_EQ((*series)[0].TitleFormula, u"Sheet2!$B$3");
    EXPECT_EQ((*series)[0].CategoriesFormula, u"=$A$2:$A$9");  // unqualified: Sheet1's
    EXPECT_EQ((*series)[1].ValuesFormula, u"'Sales 2024'!$C$2:$C$9");
    EXPECT_EQ((*series)[1].CategoriesFormula, u"");
    EXPECT_EQ((*series)[0].Values, (std::vector<double>{1, 2, 3}));  // caches are not re-read
  }

  // Columns deleted on this very sheet: unqualified references follow, deleted ones break.
  list.AdjustFormulas(u"Sheet1", true, false, 1, -1);
  EXPECT_EQ(d.Series()[0].CategoriesFormula, u"=#REF!");
  EXPECT_EQ(d.Series()[1].XValuesFormula, u"Sheet1!$C$4");
  EXPECT_EQ(d.Subplots()[0].Series[1].XValuesFormula, u"Sheet1!$C$4");

  // A move on a sheet whose name needs quotes.
  list.AdjustFormulasForMove(u"Sales 2024", false, true, 2, 8, 12);
  EXPECT_EQ(d.Series()[1].ValuesFormula, u"'Sales 2024'!$C$12:$C$19");
  EXPECT_EQ(d.Subplots()[0].Series[1].ValuesFormula, u"'Sales 2024'!$C$12:$C$19");
}
