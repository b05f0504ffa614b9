#include "Quadrivon.Frontend.DropDowns.hpp"

#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.AutoFilter.hpp"
#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.StyleSheet.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Frontend {

std::vector<std::u16string> ValidationDropItems(const TWorksheet& ASheet, int32_t ACol, int32_t ARow) {
  TDataValidationRule rule;
  if (!ASheet.Validations().FindRuleAt(ACol, ARow, rule) || rule.ValidationType != dvtList) return {};
  return ASheet.ResolveValidationListItems(rule.Formula1);
}

bool PickValidationItem(TWorkbook& AWorkbook, int32_t ASheetIndex, const TCellAddress& AAddress,
                        std::u16string_view AValue, const TEditPermissions& APermissions) {
  TWorksheet* sheet = AWorkbook.GetSheet(ASheetIndex);
  if (!sheet || !EditCommandAllowed(ecValidationPick, APermissions)) return false;
  if (sheet->Protected() && sheet->ResolveFormat(AAddress, &AWorkbook.StyleSheet()).Locked) return false;
  const TCell before = sheet->GetCell(AAddress);
  TCell after = before;
  after.Value = TCellValue::FromText(AValue);
  after.RichText.clear();
  after.ClearCachedResult();
  AWorkbook.UndoManager().ExecuteCommand(
      std::make_shared<TCellEditCommand>(&AWorkbook, ASheetIndex, AAddress, before, after));
  return true;
}

std::vector<TDropItem> AutoFilterDropItems(const TWorkbook& AWorkbook, const TWorksheet& ASheet, int32_t ACol) {
  if (!ASheet.AutoFilter().IsEnabled()) return {};
  std::vector<TDropItem> items = {{u"Sort A to Z", DropSortAscending},
                                  {u"Sort Z to A", DropSortDescending},
                                  {u"-", 0},
                                  {u"Clear Filter", DropClearFilter},
                                  {u"-", 0}};
  std::vector<std::u16string> values;
  ASheet.AutoFilter().CollectUniqueValues(&ASheet, &AWorkbook.StyleSheet(), ACol, values);
  for (std::size_t i = 0; i < values.size() && i < static_cast<std::size_t>(MaxDropValues); ++i)
    items.push_back({values[i].empty() ? u"(Blanks)" : values[i], static_cast<int32_t>(i)});
  return items;
}

bool ChooseAutoFilterItem(TWorkbook& AWorkbook, int32_t ASheetIndex, int32_t ACol, int32_t ATag,
                          const TEditPermissions& APermissions) {
  TWorksheet* sheet = AWorkbook.GetSheet(ASheetIndex);
  if (!sheet || !APermissions.Content || !sheet->AutoFilter().IsEnabled()) return false;
  TSheetAutoFilter& filter = sheet->AutoFilter();
  const TQuadrivonStyleSheet* styles = &AWorkbook.StyleSheet();
  if (ATag == DropSortAscending || ATag == DropSortDescending) {
    const TCellRange range = filter.DataSortRange(&sheet->Tables());
    QuadrivonAISortRange(&AWorkbook, ASheetIndex, sheet, styles, range.ToA1(), ACol, ATag == DropSortAscending, true);
  } else if (ATag == DropClearFilter) {
    filter.ClearColumn(ACol);
    filter.Apply(sheet, styles);
  } else {
    std::vector<std::u16string> values;
    filter.CollectUniqueValues(sheet, styles, ACol, values);
    if (ATag >= 0 && static_cast<std::size_t>(ATag) < values.size())
      filter.SetColumnValues(ACol, {values[ATag]}, false);
    filter.Apply(sheet, styles);
  }
  AWorkbook.MarkModified();
  return true;
}

}  // namespace Quadrivon::Frontend
