// The pivot filter menu of the control: its entries, the 41-item cap and "(Blanks)", choosing an
// item as one undo step, a repeated choice that changes nothing, and a read-only control.

#include <gtest/gtest.h>

#include "ControlFixture.hpp"
#include "Quadrivon.Pivot.Engine.hpp"
#include "Quadrivon.Pivot.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "Vcl.Menus.hpp"

namespace VclPivotFilterMenuTestFile {

using namespace Quadrivon;
using TControlType = Quadrivon::Vcl::TQuadrivon;

template <class TControl>
class VclPivotFilterMenu : public QdvTest::ControlFixture<TControl> {
 protected:
  // Region/Sales records on a "Data" sheet (ARegions regions, one record without a region), and
  // a pivot on the active sheet with Region as its filter field at B2.
  TPivotTable* MakePivot(TControl& AControl, int32_t ARegions) {
    TWorkbook* book = AControl.Workbook();
    TWorksheet* data = book->AddSheet(u"Data");
    data->SetCellText({1, 1}, u"Region");
    data->SetCellText({2, 1}, u"Sales");
    for (int32_t r = 0; r < ARegions; ++r) {
      data->SetCellText({1, r + 2}, u"R" + std::u16string(1, static_cast<char16_t>(u'A' + r / 26)) +
                                        std::u16string(1, static_cast<char16_t>(u'A' + r % 26)));
      data->SetCellValue({2, r + 2}, TCellValue::FromNumber(r));
    }
    data->SetCellValue({2, ARegions + 2}, TCellValue::FromNumber(100));  // no region
    TPivotCache* cache = book->PivotCaches().AddNew();
    cache->SetSourceSheet(u"Data");
    cache->SetSourceRange(TCellRange::Create(1, 1, 2, ARegions + 2));
    TWorksheet* sheet = AControl.ActiveSheet();
    TPivotTable* pivot = sheet->PivotTables().GetItem(
        sheet->PivotTables().Add(std::make_unique<TPivotTable>(u"P", cache->Id(), TCellAddress::Create(1, 4))));
    pivot->AddField(TPivotFieldRef::Create(0, pfrFilter, paSum));
    pivot->AddField(TPivotFieldRef::Create(1, pfrValue, paSum));
    EXPECT_TRUE(TPivotEngine::Refresh(book, sheet, pivot, nullptr));
    AControl.SyncViewFromActiveSheet();
    return pivot;
  }
  std::vector<std::u16string> Captions(TControl& AControl) {
    std::vector<std::u16string> captions;
    const ::Vcl::TMenuItem* items = AControl.PivotFilterPopup()->Items();
    for (int32_t i = 0; i < items->Count(); ++i) captions.push_back(items->Items(i)->Caption);
    return captions;
  }
};

using Controls = ::testing::Types<TControlType>;
TYPED_TEST_SUITE(VclPivotFilterMenu, Controls);

}  // namespace VclPivotFilterMenuTestFile

namespace VclPivotFilterMenuTestFile {

using namespace VclPivotFilterMenuTestFile;

TYPED_TEST(VclPivotFilterMenu, ChoosingAnItemFiltersThePivotAsOneUndoStep) {
  TypeParam& c = *this->Control;
  TPivotTable* pivot = this->MakePivot(c, 2);
  ASSERT_TRUE(TPivotEngine::IsFilterHeaderCell(c.ActiveSheet(), 2, 2));
  c.ShowPivotFilterMenu(2, 2);
  ASSERT_TRUE(c.PivotFilterPopup()->Visible());
  EXPECT_EQ(this->Captions(c), (std::vector<std::u16string>{u"Sort A to Z", u"Sort Z to A", u"-", u"Clear Filter", u"-",
                                                            u"(Blanks)", u"RAA", u"RAB"}));
  const auto choose = [&](int32_t ADowns) {
    c.ShowPivotFilterMenu(2, 2);
    for (int32_t i = 0; i < ADowns; ++i) this->Window()->KeyDown(::Vcl::VK_DOWN);
    this->Window()->KeyDown(::Vcl::VK_RETURN);
  };
  EXPECT_FALSE(c.CanUndo());
  choose(6);  // "RAB"
  ASSERT_EQ(pivot->FilterSelections().count(0), 1u);
  EXPECT_EQ(pivot->FilterSelections().at(0), (TTextArray{u"RAB"}));
  ASSERT_TRUE(c.CanUndo());
  const IUndoCommand* step = c.Workbook()->UndoManager().NextUndo();
  choose(6);  // the same item again: nothing changes, no step
  EXPECT_EQ(c.Workbook()->UndoManager().NextUndo(), step);
  c.Undo();
  EXPECT_EQ(pivot->FilterSelections().count(0), 0u);

  // The menu of a read-only control opens, but its choices change nothing.
  c.SetReadOnly(true);
  choose(6);
  EXPECT_EQ(pivot->FilterSelections().count(0), 0u);
  // Nothing where no pivot filter lies.
  c.PivotFilterPopup()->CloseUp();
  c.ShowPivotFilterMenu(9, 9);
  EXPECT_FALSE(c.PivotFilterPopup()->Visible());
}

TYPED_TEST(VclPivotFilterMenu, AtMostFortyOneItemsAreOffered) {
  TypeParam& c = *this->Control;
  this->MakePivot(c, 60);
  c.ShowPivotFilterMenu(2, 2);
  const std::vector<std::u16string> captions = this->Captions(c);
  ASSERT_EQ(captions.size(), 5u + 41u);
  EXPECT_EQ(captions[5], u"(Blanks)");
  EXPECT_EQ(captions.back(), u"RBN");  // the 40th region in order, after the blank
}

}  // namespace VclPivotFilterMenuTestFile
