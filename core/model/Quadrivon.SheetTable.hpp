#pragma once
// The structured tables of one worksheet: named ranges with an optional header and totals
// row, column names and display flags.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.AutoFilter.hpp"
#include "Quadrivon.KeptParts.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

// What a table read from a file carries for parts that no model here holds, such as the query
// that fills it: the table's type ("queryTable"), per column as read its id, its query field id
// (0: none) and unique name, and the parts related to the table part. Written back while the
// table has as many columns as it was read with; the query's fields name the columns by id.
struct TSheetTableKept {
  std::u16string TableType;
  std::vector<int32_t> ColumnIds;
  std::vector<int32_t> QueryFieldIds;
  std::vector<std::u16string> UniqueNames;
  TKeptParts Parts;
  bool empty() const noexcept { return TableType.empty() && Parts.empty(); }
  friend bool operator==(const TSheetTableKept&, const TSheetTableKept&) = default;
};

class TSheetTable : public TObject {
 public:
  TSheetTable(std::u16string_view AName, const TCellRange& ARef);

  const std::u16string& Name() const noexcept { return FName; }
  void SetName(std::u16string_view AValue) { FName = AValue; }
  const std::u16string& DisplayName() const noexcept { return FDisplayName; }
  void SetDisplayName(std::u16string_view AValue) { FDisplayName = AValue; }
  // Header and totals rows included; kept normalized. Assign a normalized range.
  const TCellRange& Ref() const noexcept { return FRef; }
  void SetRef(const TCellRange& AValue);
  bool HasHeaderRow() const noexcept { return FHasHeaderRow; }
  void SetHasHeaderRow(bool AValue);
  bool HasTotalsRow() const noexcept { return FHasTotalsRow; }
  void SetHasTotalsRow(bool AValue);
  bool ShowAutoFilter() const noexcept { return FShowAutoFilter; }
  void SetShowAutoFilter(bool AValue);
  // The table's own filter, apart from the sheet's and every other table's: on while the table
  // shows filter buttons on a header row, over its range less the totals row, with its criteria
  // and hidden buttons. It follows the table's range; turning the buttons off clears it.
  TSheetAutoFilter& Filter() noexcept { return FFilter; }
  const TSheetAutoFilter& Filter() const noexcept { return FFilter; }
  TCellRange FilterRange() const noexcept;
  bool ShowRowStripes() const noexcept { return FShowRowStripes; }
  void SetShowRowStripes(bool AValue) noexcept { FShowRowStripes = AValue; }
  bool ShowColumnStripes() const noexcept { return FShowColumnStripes; }
  void SetShowColumnStripes(bool AValue) noexcept { FShowColumnStripes = AValue; }
  const std::u16string& StyleName() const noexcept { return FStyleName; }
  void SetStyleName(std::u16string_view AValue) { FStyleName = AValue; }
  // A table read without a style of its own: saved without one (a new table without a style
  // name is saved with the default table style).
  bool Unstyled() const noexcept { return FUnstyled; }
  void SetUnstyled(bool AValue) noexcept { FUnstyled = AValue; }
  const TSheetTableKept& Kept() const noexcept { return FKept; }
  TSheetTableKept& Kept() noexcept { return FKept; }
  // Left to right; not checked against the width of the range.
  const std::vector<std::u16string>& ColumnNames() const noexcept { return FColumnNames; }
  void SetColumnNames(const std::vector<std::u16string>& ANames) { FColumnNames = ANames; }

  int32_t ColumnCount() const noexcept;
  int32_t ColumnIndex(std::u16string_view AName) const noexcept;  // 0-based; -1 when none
  // The rows between header and totals; always at least one row, even below the range
  // (a table of a header row alone).
  TCellRange DataRange() const noexcept;
  // The data rows of one named column; for an unknown name an empty range (end row above start).
  TCellRange ColumnDataRange(std::u16string_view AColumnName) const noexcept;
  bool Contains(int32_t ACol, int32_t ARow) const noexcept { return FRef.Contains(ACol, ARow); }
  int32_t HeaderRow() const noexcept;  // 0 without a header row
  bool IsHeaderRow(int32_t ARow) const noexcept;
  bool IsTotalsRow(int32_t ARow) const noexcept;
  int32_t DataBandIndex(int32_t ARow) const noexcept;  // 0-based within DataRange; -1 outside

 private:
  std::u16string FName;
  std::u16string FDisplayName;
  TCellRange FRef;
  bool FHasHeaderRow = true;
  bool FHasTotalsRow = false;
  bool FShowAutoFilter = true;
  bool FShowRowStripes = true;
  bool FShowColumnStripes = false;
  std::u16string FStyleName;
  bool FUnstyled = false;
  TSheetTableKept FKept;
  std::vector<std::u16string> FColumnNames;
  TSheetAutoFilter FFilter;

  void SyncFilter();
};

class TSheetTableList : public TObject {
 public:
  using TItems = std::vector<std::unique_ptr<TSheetTable>>;

  const TItems& Items() const noexcept { return FItems; }
  void Clear() { FItems.clear(); }
  int32_t Add(std::unique_ptr<TSheetTable> ATable);  // takes ownership; the new 0-based index
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  TSheetTable* GetItem(int32_t AIndex) const noexcept;  // null outside 0 .. Count-1
  void Delete(int32_t AIndex);                          // indexes outside 0 .. Count-1 are ignored
  // Name or display name, ignoring ASCII case; null when none. Searches in list order.
  TSheetTable* FindByName(std::u16string_view AName) const noexcept;
  TSheetTable* FindContaining(int32_t ACol, int32_t ARow) const noexcept;
  // The first table showing filter buttons whose header row is ARange's first row and whose
  // columns overlap ARange's: the table a filter over ARange belongs to. Null when none.
  TSheetTable* FindFilterTable(const TCellRange& ARange) const noexcept;

  // A table whose range is wholly deleted is removed; moves remove nothing.
  void ShiftRows(int32_t AStartRow, int32_t ADelta);
  void ShiftColumns(int32_t AStartCol, int32_t ADelta);
  void MoveRows(int32_t AStartRow, int32_t ACount, int32_t AFinalStart);
  void MoveColumns(int32_t AStartCol, int32_t ACount, int32_t AFinalStart);

 private:
  void Shift(TShiftAxis AAxis, int32_t AAt, int32_t ADelta);
  void Move(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart);
  TItems FItems;
};

}  // namespace Quadrivon
