#pragma once
// The slicers and timelines of a worksheet: boxes anchored at a cell that show the items of one
// field of a pivot cache and let the user pick some of them.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Types.hpp"

namespace Quadrivon {

enum TSlicerKind : uint8_t { skSlicer = 0, skTimeline = 1 };
enum TSlicerTimelineLevel : uint8_t { stlNone = 0, stlYears = 1, stlQuarters = 2, stlMonths = 3, stlDays = 4 };

class TSheetSlicer : public TObject {
 public:
  TSheetSlicer(std::u16string_view AName, TSlicerKind AKind, int32_t ACacheId, int32_t AField,
               const TCellAddress& AAnchor)
      : FName(AName), FKind(AKind), FCacheId(ACacheId), FFieldIndex(AField), FAnchor(AAnchor) {}

  void SetSelected(const std::vector<std::u16string>& AItems) { FSelected = AItems; }
  void ClearSelection() { FSelected.clear(); }
  // An empty selection shows every item.
  bool IsItemSelected(std::u16string_view AItem) const;
  void ToggleItem(std::u16string_view AItem);

  const std::u16string& Name() const { return FName; }
  void SetName(std::u16string_view AValue) { FName = AValue; }
  TSlicerKind Kind() const { return FKind; }
  void SetKind(TSlicerKind AValue) { FKind = AValue; }
  int32_t CacheId() const { return FCacheId; }
  void SetCacheId(int32_t AValue) { FCacheId = AValue; }
  int32_t FieldIndex() const { return FFieldIndex; }
  void SetFieldIndex(int32_t AValue) { FFieldIndex = AValue; }
  const TCellAddress& Anchor() const { return FAnchor; }
  void SetAnchor(const TCellAddress& AValue) { FAnchor = AValue; }
  int32_t WidthCols() const { return FWidthCols; }
  void SetWidthCols(int32_t AValue) { FWidthCols = AValue; }
  int32_t HeightRows() const { return FHeightRows; }
  void SetHeightRows(int32_t AValue) { FHeightRows = AValue; }
  const std::vector<std::u16string>& Selected() const { return FSelected; }
  const std::vector<std::u16string>& PivotNames() const { return FPivotNames; }
  void SetPivotNames(const std::vector<std::u16string>& AValue) { FPivotNames = AValue; }
  TSlicerTimelineLevel TimelineLevel() const { return FTimelineLevel; }
  void SetTimelineLevel(TSlicerTimelineLevel AValue) { FTimelineLevel = AValue; }

 private:
  std::u16string FName;
  TSlicerKind FKind;
  int32_t FCacheId;
  int32_t FFieldIndex;
  TCellAddress FAnchor;
  int32_t FWidthCols = 3;
  int32_t FHeightRows = 8;
  std::vector<std::u16string> FSelected;
  std::vector<std::u16string> FPivotNames;
  TSlicerTimelineLevel FTimelineLevel = stlMonths;
};

class TSheetSlicerList : public TObject {
 public:
  void Clear() { FItems.clear(); }
  int32_t Add(std::unique_ptr<TSheetSlicer> ASlicer);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TSheetSlicer* GetItem(int32_t AIndex) const { return FItems[static_cast<std::size_t>(AIndex)].get(); }
  const std::vector<std::unique_ptr<TSheetSlicer>>& Items() const { return FItems; }
  TSheetSlicer* FindByName(std::u16string_view AName) const;

  // Anchors at or after the start move by the delta (boxes float over the cells, so a deletion
  // is not a reason to remove one); an anchor never leaves the sheet's first row or column.
  // Moves of rows or columns leave slicers where they are.
  void ShiftRows(int32_t AStartRow, int32_t ADelta);
  void ShiftColumns(int32_t AStartCol, int32_t ADelta);

 private:
  std::vector<std::unique_ptr<TSheetSlicer>> FItems;
};

}  // namespace Quadrivon
