// Slicer panels: their items, painting (a reviewed recording-canvas golden of a slicer showing 6
// of its 10 items), hit testing as painted, and item lists kept until their pivot cache changes.
// Sparklines of every kind in cells, also against a golden. QDV_UPDATE_GOLDENS=1 rewrites them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "GridControllerSupport.hpp"
#include "Quadrivon.Grid.RecordingCanvas.hpp"
#include "Quadrivon.Grid.SheetRenderer.hpp"
#include "Quadrivon.Grid.SlicerPaint.hpp"
#include "Quadrivon.Pivot.hpp"
#include "Quadrivon.Slicer.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace SlicerPaintTestFile {

using namespace Quadrivon;

namespace {

std::string ReadFile(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ExpectGolden(const std::string& AName, const std::string& ALog) {
  const std::string path = std::string(QDV_TEST_DATA_DIR) + "/render/" + AName + ".txt";
  const char* flag = std::getenv("QDV_UPDATE_GOLDENS");
  if (flag && std::string(flag) == "1") std::ofstream(path, std::ios::binary) << ALog;
  EXPECT_EQ(ALog, ReadFile(path)) << AName;
}

class SlicerPaintTest : public QdvTest::GridControllerFixture {
 protected:
  void SetUp() override {
    GridControllerFixture::SetUp();
    ClearSlicerItemCache();
    Resize(6, 10);
    Ctl->SetSlicerHooks(MakeGridSlicerHooks());
  }
  // A cache over A1:A(n+1) of the sheet, header "Region".
  TPivotCache* Cache(const std::vector<std::u16string>& AValues) {
    PutText(1, 1, u"Region");
    for (size_t i = 0; i < AValues.size(); ++i) PutText(1, static_cast<int32_t>(i) + 2, AValues[i]);
    TPivotCache* cache = Book.PivotCaches().AddNew();
    cache->SetSourceKind(pcsWorksheet);
    cache->SetSourceSheet(Sheet().Name());
    cache->SetSourceRange(TCellRange::Create(1, 1, 1, static_cast<int32_t>(AValues.size()) + 1));
    return cache;
  }
  TSheetSlicer& AddSlicer(int32_t ACacheId, TSlicerKind AKind = skSlicer) {
    const int32_t index = Sheet().Slicers().Add(
        std::make_unique<TSheetSlicer>(u"Slicer_Region", AKind, ACacheId, 0, TCellAddress::Create(3, 2)));
    return *Sheet().Slicers().GetItem(index);
  }
  std::string ScreenLog() {
    TRecordingGridCanvas canvas;
    const TGridViewport& v = Ctl->Viewport();
    TGridRenderer::RenderSheet(Ctl.get(), &canvas, TGridRect::Create(0, 0, v.FClientWidth, v.FClientHeight));
    EXPECT_EQ(canvas.ClipDepth(), 0);
    return canvas.Log();
  }
};

TEST_F(SlicerPaintTest, ItemsAreDistinctTextsInOrderOfFirstAppearance) {
  TPivotCache* cache = Cache({u"East", u"west", u"East", u"", u"West"});
  TSheetSlicer& slicer = AddSlicer(cache->Id());
  EXPECT_EQ(SlicerUniqueItems(&Book, slicer), (std::vector<std::u16string>{u"East", u"west"}));
  TSheetSlicer& orphan = AddSlicer(cache->Id() + 50, skTimeline);
  EXPECT_TRUE(SlicerUniqueItems(&Book, orphan).empty());
  TRecordingGridCanvas canvas;
  PaintSheetSlicer(&canvas, orphan, TGridRect::Create(0, 0, 150, 160), &Book, &Sheet());
  EXPECT_NE(canvas.Log().find("\"Slicer_Region (Timeline)\""), std::string::npos);
  EXPECT_EQ(canvas.Lines().size(), 4u);  // panel, border, caption band, caption
}

// Ten items in a panel 8 rows of 20 pixels high: 6 fit. The item below the last painted row takes
// no click.
TEST_F(SlicerPaintTest, PanelShowsTheItemsThatFitAndOnlyThoseTakeClicks) {
  TPivotCache* cache = Cache({u"A1", u"B2", u"C3", u"D4", u"E5", u"F6", u"G7", u"H8", u"I9", u"J10"});
  TSheetSlicer& slicer = AddSlicer(cache->Id());
  slicer.SetSelected({u"c3"});
  const std::string log = ScreenLog();
  ExpectGolden("slicer", log);
  // Items are written in the slicer font; the same texts in column A are cells.
  EXPECT_NE(log.find("DrawText \"F6\" 174.00"), std::string::npos);
  EXPECT_EQ(log.find("DrawText \"G7\" 174.00"), std::string::npos);
  EXPECT_NE(log.find("#F8EAD6"), std::string::npos);  // $D6EAF8 as a canvas colour (0x00BBGGRR)
  const TGridRect rect = ResolveSlicerRect(slicer, Ctl->Viewport(), &Sheet());
  EXPECT_EQ(rect.Height(), 160.0f);
  EXPECT_EQ(SlicerVisibleItemRows(rect), 6);
  int32_t item = 0;
  EXPECT_TRUE(HitTestSheetSlicer(slicer, rect, rect.Left, rect.Top + 5, item));  // caption, on the border
  EXPECT_EQ(item, -1);
  EXPECT_TRUE(HitTestSheetSlicer(slicer, rect, rect.Left + 10, rect.Top + 24 + 5 * 20 + 10, item));
  EXPECT_EQ(item, 5);
  EXPECT_TRUE(HitTestSheetSlicer(slicer, rect, rect.Left + 10, rect.Top + 24 + 6 * 20 + 5, item));
  EXPECT_EQ(item, -1);
  EXPECT_FALSE(HitTestSheetSlicer(slicer, rect, rect.Right + 1, rect.Top + 30, item));
  // A click there through the controller selects nothing.
  Book.UndoManager().Clear();
  const float x = rect.Left + 10, y = rect.Top + 24 + 6 * 20 + 5;
  Ctl->MouseDown(x, y, 0);
  Ctl->MouseUp(x, y, 0);
  EXPECT_EQ(slicer.Selected(), (std::vector<std::u16string>{u"c3"}));
}

// The item list is kept while the cache's source is unchanged, and follows the source after an edit.
TEST_F(SlicerPaintTest, ItemsAreListedAgainOnlyWhenTheSourceChanges) {
  TPivotCache* cache = Cache({u"East", u"West"});
  TSheetSlicer& slicer = AddSlicer(cache->Id());
  EXPECT_EQ(SlicerUniqueItems(&Book, slicer).size(), 2u);
  // A rebuild would give the field its header name back; painting again keeps what is there.
  cache->SetFieldNames({u"Kept"});
  EXPECT_NE(ScreenLog().find("\"Kept\""), std::string::npos);
  EXPECT_EQ(SlicerUniqueItems(&Book, slicer).size(), 2u);
  EXPECT_EQ(cache->FieldNames().at(0), u"Kept");
  PutText(1, 3, u"North");
  EXPECT_EQ(SlicerUniqueItems(&Book, slicer), (std::vector<std::u16string>{u"East", u"North"}));
  EXPECT_EQ(cache->FieldNames().at(0), u"Region");
}

// The panel covers its own cells exactly, mirrored or not, also at the sheet's last column.
TEST_F(SlicerPaintTest, PanelCoversItsCellsOnBothReadingOrders) {
  TSheetSlicer& slicer = AddSlicer(99);
  for (const bool rtl : {false, true}) {
    Sheet().SetRightToLeft(rtl);
    const TGridRect hull = Ctl->GetCellRect(3, 2).Union(Ctl->GetCellRect(5, 9));
    EXPECT_EQ(ResolveSlicerRect(slicer, Ctl->Viewport(), &Sheet()), hull) << rtl;
  }
  slicer.SetAnchor(TCellAddress::Create(MaxColumns, MaxRows));
  const TGridRect last = ResolveSlicerRect(slicer, Ctl->Viewport(), &Sheet());
  EXPECT_EQ(last, Ctl->GetCellRect(MaxColumns, MaxRows));
}

TEST_F(SlicerPaintTest, SparklinesOfEveryKind) {
  auto put = [&](int32_t ARow, TSparklineKind AKind, double AValue, double AMax, std::vector<double> AValues) {
    TCell cell;
    cell.Sparkline = {AKind, AValue, AMax, 0x3366CC, std::move(AValues)};
    Sheet().SetCell(TCellAddress::Create(2, ARow), cell);
  };
  put(1, spkBar, 3, 4, {});
  put(2, spkColumn, 0, 5, {1, -5, 3, 0});
  put(3, spkLine, 0, 0, {-1, 2, 4, 1});
  put(4, spkWinLoss, 0, 0, {1, -1, 0, 2});
  put(5, spkLine, 0, 0, {7});
  put(6, spkColumn, 0, 1, std::vector<double>(100, 1.0));
  put(7, spkBar, 1, 0, {});  // no maximum: nothing
  const std::string log = ScreenLog();
  ExpectGolden("sparklines", log);
  EXPECT_NE(log.find("DrawPolyline"), std::string::npos);
}

}  // namespace

}  // namespace SlicerPaintTestFile
