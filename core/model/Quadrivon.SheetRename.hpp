#pragma once
// Renaming a sheet so that everything naming it follows: the formulas of every sheet's cells,
// workbook and sheet names, conditional formats, validations, chart series and kept chart parts,
// kept rules and extension entries (sparkline ranges), the cell links of kept form controls,
// links to a place in the workbook and pivot cache sources. References into other workbooks,
// texts in quotes and INDIRECT's text stay as written.
//
// A rename keeps each text it changed, before and after, so that it can be taken back exactly:
// reversing the rename by name would also rewrite a formula that named a missing sheet of the
// new name. Cells keep their cached results (a rewritten formula reads the same cells); whoever
// computes the workbook recomputes it afterwards, since a formula naming the new name that did
// not exist before now reads that sheet.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

class TSheetRenameRecord {
 public:
  // Renames the sheet at AIndex to ANewName (not checked against the naming rule) and rewrites
  // every reference to its old name across the workbook. Null when there is no such sheet.
  static std::unique_ptr<TSheetRenameRecord> Rename(TWorkbook& AWorkbook, int32_t AIndex, std::u16string_view ANewName);
  ~TSheetRenameRecord();

  // The workbook as the rename left it (AForward) or as it was before. A formula or text edited
  // since to something else stays as it is.
  void Apply(TWorkbook& AWorkbook, bool AForward) const;

  const std::u16string& OldName() const noexcept { return FOldName; }
  const std::u16string& NewName() const noexcept { return FNewName; }
  // How many cell formulas the rename rewrote.
  std::size_t FormulaCount() const noexcept { return FFormulas.size(); }

 private:
  struct TFormulaEdit {
    uint64_t Sheet;  // serial
    TCellAddress Address;
    std::u16string Before, After;
  };
  struct TNameEdit {
    std::u16string Key;
    std::u16string Before, After;
  };
  struct TSheetParts;
  struct TPartsEdit;
  struct TPivotSource;
  struct TPivotEdit;

  TSheetRenameRecord();
  void RenameFormulas(TWorkbook& AWorkbook);
  void RenameNames(TWorkbook& AWorkbook);
  void RenameParts(TWorkbook& AWorkbook);
  void RenamePivotSources(TWorkbook& AWorkbook);

  uint64_t FSerial = 0;
  std::u16string FOldName, FNewName;
  std::vector<TFormulaEdit> FFormulas;
  std::vector<TNameEdit> FNames;
  std::vector<TPartsEdit> FParts;
  std::vector<TPivotEdit> FPivots;
};

}  // namespace Quadrivon
