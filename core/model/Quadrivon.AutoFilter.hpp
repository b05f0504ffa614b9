#pragma once
// The auto-filter of one worksheet: a range whose first row carries the filter buttons and whose
// other rows are data rows, and per column a filter that keeps rows showing one of a list of
// values or containing a text, or a criterion read from a file that it keeps without computing.
// Each filter knows the rows it hides; a row shows while no filter of its sheet hides it.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TQuadrivonStyleSheet;
class TSheetTableList;
class TSheetAutoFilter;

// What the filter needs of its worksheet; the worksheet implements it.
class IAutoFilterSheet {
 public:
  virtual ~IAutoFilterSheet() = default;
  // The text the cell shows with the given style sheet.
  virtual std::u16string GetDisplayText(int32_t ACol, int32_t ARow, const TQuadrivonStyleSheet* AStyleSheet) const = 0;
  virtual TRowColSizing& Sizing() = 0;
  // Some filter of the sheet other than AExcept hides the row.
  virtual bool RowHiddenByOtherFilter(int32_t ARow, const TSheetAutoFilter* AExcept) const {
    (void)ARow;
    (void)AExcept;
    return false;
  }
};

// An element of a kept criterion: its name and its attributes in the order read.
struct TKeptFilterElement {
  std::u16string Name;
  std::vector<std::pair<std::u16string, std::u16string>> Attributes;
  // The attribute's value; ADefault when it has none.
  std::u16string Attr(std::u16string_view AName, std::u16string_view ADefault = {}) const;
  friend bool operator==(const TKeptFilterElement&, const TKeptFilterElement&) = default;
};

// A column criterion read from a file that the filter does not compute: comparisons (with "and"
// or "or", wildcards), top or bottom N or percent, dynamic criteria (above average, this month...),
// values chosen by date groups, cell or font colours and icons. Kept in the spreadsheet file's
// form ("customFilters", "top10", "dynamicFilter", "filters", "colorFilter", "iconFilter") with its
// child elements ("customFilter", "filter", "dateGroupItem"), written back as read; the rows it hid
// when read stay hidden by the filter until the criterion is cleared.
struct TKeptFilterCriterion {
  TKeptFilterElement Element;
  std::vector<TKeptFilterElement> Items;
  // A colour criterion: the differential format its "dxfId" named when read (the file's "dxf"
  // element, namespaces declared on itself), which a save lists again under the number it then
  // has; empty when it named none that the file has.
  std::string DxfXml = {};
  bool empty() const noexcept { return Element.Name.empty(); }
  friend bool operator==(const TKeptFilterCriterion&, const TKeptFilterCriterion&) = default;
};

struct TAutoFilterColumn {
  int32_t Col = 0;
  bool Active = false;
  std::vector<std::u16string> Values;  // display texts that pass
  std::u16string Contains;             // when not empty it takes precedence over Values
  bool MatchCase = false;
  bool ExcludeBlanks = false;  // kept and saved; the filter test does not read it
  bool HiddenButton = false;   // the header cell shows no button for this column
  TKeptFilterCriterion Kept = {};  // when not empty the column's criterion (Values and Contains are empty)
  friend bool operator==(const TAutoFilterColumn&, const TAutoFilterColumn&) = default;
};

class TSheetAutoFilter : public TObject {
 public:
  void Clear();
  void Enable(const TCellRange& ARange);
  // Shows every data row that no other filter hides (also rows hidden before the filter was on),
  // then clears.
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
  // A file's criterion that this filter neither computes nor keeps still hides the rows the file
  // left hidden.
  void MarkForeignCriteria() noexcept { FForeignCriteria = FActive; }
  bool HasForeignCriteria() const noexcept { return FForeignCriteria; }
  // Some column keeps a criterion read from a file, or the file gave one not even kept: the rows
  // hidden when read stay hidden.
  bool HasKeptCriteria() const noexcept;
  // After a file is read, with its rows' hidden flags: of the hidden data rows, those failing a
  // criterion the filter computes are its own, and all of them when it keeps a criterion.
  void AdoptHiddenRows(const IAutoFilterSheet& ASheet, const TRowColSizing& ASizing,
                       const TQuadrivonStyleSheet* AStyleSheet);
  // The filter hides the row (as last applied, cleared or read).
  bool HidesRow(int32_t ARow) const noexcept { return FHidden.count(ARow) != 0; }
  // The rows the filter hides, ascending.
  std::vector<int32_t> HiddenRows() const;
  const std::map<int32_t, TAutoFilterColumn>& Columns() const noexcept { return FColumns; }
  // The header cell carries a button: a header cell whose column does not hide it.
  bool HasButton(int32_t ACol, int32_t ARow) const noexcept;
  bool IsButtonHidden(int32_t ACol) const noexcept;
  void SetButtonHidden(int32_t ACol, bool AHidden);
  // Puts the filter over ARange, keeping its column filters (a table's filter following its table).
  void Follow(const TCellRange& ARange) noexcept { FRange = ARange.Normalize(); }
  // Shows every data row no other filter hides and drops every criterion; the filter stays on
  // with its hidden buttons.
  void ClearCriteria(IAutoFilterSheet* ASheet);

  void SetColumnValues(int32_t ACol, const std::vector<std::u16string>& AValues, bool AMatchCase);
  void SetColumnContains(int32_t ACol, std::u16string_view AContains, bool AMatchCase);
  void SetColumnKept(int32_t ACol, const TKeptFilterCriterion& ACriterion);
  // Drops the column's criterion; a hidden button stays hidden.
  void ClearColumn(int32_t ACol);

  // The row passes the criteria this filter computes (kept criteria aside).
  bool RowPasses(const IAutoFilterSheet* ASheet, const TQuadrivonStyleSheet* AStyleSheet, int32_t ARow) const;
  // Works out the rows the filter hides (failing a computed criterion, or hidden by a kept one)
  // and hides the data rows that it or another filter of the sheet hides; shows the others.
  void Apply(IAutoFilterSheet* ASheet, const TQuadrivonStyleSheet* AStyleSheet);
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
           A.FColumns == B.FColumns && A.FHidden == B.FHidden;
  }

 private:
  struct TPreparedFilter;
  std::vector<TPreparedFilter> PrepareFilters() const;
  bool PassesPrepared(const std::vector<TPreparedFilter>& AFilters, const IAutoFilterSheet& ASheet,
                      const TQuadrivonStyleSheet* AStyleSheet, int32_t ARow) const;
  int32_t LastDataRow() const noexcept;
  template <class TMapIndex>
  void RekeyColumns(TMapIndex AMapIndex);
  // Shows the data rows no other filter hides; forgets the rows this one hid.
  void ShowOwnRows(IAutoFilterSheet* ASheet);

  // Per row the filter hides, why: HiddenComputed, HiddenKept or both.
  static constexpr uint8_t HiddenComputed = 1, HiddenKept = 2;
  bool FActive = false;
  bool FForeignCriteria = false;
  TCellRange FRange{1, 1, 1, 1};
  std::map<int32_t, TAutoFilterColumn> FColumns;
  std::map<int32_t, uint8_t> FHidden;
};

}  // namespace Quadrivon
