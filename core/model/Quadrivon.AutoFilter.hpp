#pragma once
// The auto-filter of one worksheet: a range whose first row carries the filter buttons and whose
// other rows are data rows, and per column a filter that keeps rows showing one of a list of
// values or containing a text. Applying it hides the failing data rows through the row sizing.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TQuadrivonStyleSheet;
class TSheetTableList;

// What the filter needs of its worksheet; the worksheet implements it.
class IAutoFilterSheet {
 public:
  virtual ~IAutoFilterSheet() = default;
  // The text the cell shows with the given style sheet.
  virtual std::u16string GetDisplayText(int32_t ACol, int32_t ARow, const TQuadrivonStyleSheet* AStyleSheet) const = 0;
  virtual TRowColSizing& Sizing() = 0;
};

struct TAutoFilterColumn {
  int32_t Col = 0;
  bool Active = false;
  std::vector<std::u16string> Values;  // display texts that pass
  std::u16string Contains;             // when not empty it takes precedence over Values
  bool MatchCase = false;
  bool ExcludeBlanks = false;  // kept and saved; the filter test does not read it
  bool HiddenButton = false;   // the header cell shows no button for this column
  friend bool operator==(const TAutoFilterColumn&, const TAutoFilterColumn&) = default;
};

class TSheetAutoFilter : public TObject {
 public:
  void Clear();
  void Enable(const TCellRange& ARange);
  // Shows every data row (also rows hidden before the filter was on), then clears.
  void Disable(IAutoFilterSheet* ASheet);
  bool IsEnabled() const noexcept { return FActive; }
  bool Active() const noexcept { return FActive; }
  const TCellRange& Range() const noexcept { return FRange; }
  int32_t HeaderRow() const noexcept { return FRange.StartRow; }
  bool IsFilterHeaderCell(int32_t ACol, int32_t ARow) const noexcept;
  bool ColumnHasFilter(int32_t ACol) const noexcept;
  // True when some column of the range carries a criterion (or a file gave it one this filter
  // cannot show): only then are its hidden data rows hidden by the filter rather than by hand.
  bool HasCriteria() const noexcept;
  // A file's criterion that has no column filter here (a comparison, top-N, colour) still hides
  // the rows the file left hidden.
  void MarkForeignCriteria() noexcept { FForeignCriteria = FActive; }
  bool HasForeignCriteria() const noexcept { return FForeignCriteria; }
  const std::map<int32_t, TAutoFilterColumn>& Columns() const noexcept { return FColumns; }
  // The header cell carries a button: a header cell whose column does not hide it.
  bool HasButton(int32_t ACol, int32_t ARow) const noexcept;
  bool IsButtonHidden(int32_t ACol) const noexcept;
  void SetButtonHidden(int32_t ACol, bool AHidden);
  // Puts the filter over ARange, keeping its column filters (a table's filter following its table).
  void Follow(const TCellRange& ARange) noexcept { FRange = ARange.Normalize(); }
  // Shows every data row and drops every criterion; the filter stays on with its hidden buttons.
  void ClearCriteria(IAutoFilterSheet* ASheet);

  void SetColumnValues(int32_t ACol, const std::vector<std::u16string>& AValues, bool AMatchCase);
  void SetColumnContains(int32_t ACol, std::u16string_view AContains, bool AMatchCase);
  // Drops the column's criterion; a hidden button stays hidden.
  void ClearColumn(int32_t ACol);

  bool RowPasses(const IAutoFilterSheet* ASheet, const TQuadrivonStyleSheet* AStyleSheet, int32_t ARow) const;
  void Apply(IAutoFilterSheet* ASheet, const TQuadrivonStyleSheet* AStyleSheet) const;
  // Distinct display texts of the column's data rows (first spelling kept), in locale order
  // ignoring case.
  void CollectUniqueValues(const IAutoFilterSheet* ASheet, const TQuadrivonStyleSheet* AStyleSheet, int32_t ACol,
                           std::vector<std::u16string>& AValues) const;
  // The range to sort: a table's totals row below the header stays out.
  TCellRange DataSortRange(const TSheetTableList* ATables) const;
  void SyncToTables(const TSheetTableList* ATables);

  void CopyState(bool& AActive, TCellRange& ARange, std::vector<TAutoFilterColumn>& AColumns) const;
  void RestoreState(bool AActive, const TCellRange& ARange, const std::vector<TAutoFilterColumn>& AColumns);

  // Range rule on the range (a deleted range clears the filter); index rule on column filters.
  void ShiftRows(int32_t AStartRow, int32_t ADelta);
  void ShiftColumns(int32_t AStartCol, int32_t ADelta);
  void MoveRows(int32_t AStartRow, int32_t ACount, int32_t AFinalStart);
  void MoveColumns(int32_t AStartCol, int32_t ACount, int32_t AFinalStart);

  friend bool operator==(const TSheetAutoFilter& A, const TSheetAutoFilter& B) {
    return A.FActive == B.FActive && A.FForeignCriteria == B.FForeignCriteria && A.FRange == B.FRange &&
           A.FColumns == B.FColumns;
  }

 private:
  struct TPreparedFilter;
  std::vector<TPreparedFilter> PrepareFilters() const;
  bool PassesPrepared(const std::vector<TPreparedFilter>& AFilters, const IAutoFilterSheet& ASheet,
                      const TQuadrivonStyleSheet* AStyleSheet, int32_t ARow) const;
  int32_t LastDataRow() const noexcept;
  template <class TMapIndex>
  void RekeyColumns(TMapIndex AMapIndex);

  bool FActive = false;
  bool FForeignCriteria = false;
  TCellRange FRange{1, 1, 1, 1};
  std::map<int32_t, TAutoFilterColumn> FColumns;
};

}  // namespace Quadrivon
