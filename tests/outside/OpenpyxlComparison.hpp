#pragma once
// Holds a workbook we read against what openpyxl reports for the same package (the JSON that
// scripts/xlsx_features.py dumps): sheets and their states, defined names, cell values, number
// formats, the results formulas keep, fonts, fills, borders, alignment, merges, validations,
// hyperlinks, column widths, row heights, tables, print areas and titles, frozen panes. Every
// compared field counts; each disagreement is kept as one line naming the sheet, the cell or
// part, and the field.
//
// Only what the model can hold is compared: a border or fill style the model has no value
// for, a colour openpyxl does not report, or an alignment without a model equivalent is left
// out rather than counted.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Quadrivon.Workbook.hpp"

namespace OutsideTest {

class TOpenpyxlComparison {
 public:
  explicit TOpenpyxlComparison(const Quadrivon::TWorkbook& ABook) : FBook(ABook) {}

  void CompareWorkbook(const nlohmann::json& ADump);

  int32_t Compared() const noexcept { return FCompared; }
  int32_t Agreeing() const noexcept { return FCompared - static_cast<int32_t>(FMismatches.size()); }
  const std::vector<std::string>& Mismatches() const noexcept { return FMismatches; }
  // All mismatches, one a line.
  std::string Report() const;

 private:
  void Same(const std::string& AWhere, const std::string& AExpected, const std::string& AActual);
  void Same(const std::string& AWhere, int64_t AExpected, int64_t AActual);
  void Near(const std::string& AWhere, double AExpected, double AActual, double ATolerance);

  void CompareNames(const nlohmann::json& ANames);
  void CompareSheet(const nlohmann::json& ASheet, const Quadrivon::TWorksheet& AOurs);
  void CompareCell(const std::string& AWhere, const nlohmann::json& ACell, const Quadrivon::TWorksheet& AOurs);
  // AKind is openpyxl's kind letter: n, s, b, e, or f (a formula, compared as its text).
  void CompareValue(const std::string& AWhere, const nlohmann::json& AKind, const nlohmann::json& AValue,
                    const Quadrivon::TCellValue& AOurs);
  void CompareFont(const std::string& AWhere, const nlohmann::json& AFont, const Quadrivon::TCellFontInfo& AOurs);
  void CompareFill(const std::string& AWhere, const nlohmann::json& AFill, const Quadrivon::TCellFillInfo& AOurs);
  void CompareBorder(const std::string& AWhere, const nlohmann::json& ABorder, const Quadrivon::TCellBorderInfo& AOurs);
  void CompareAlignment(const std::string& AWhere, const nlohmann::json& AAlign,
                        const Quadrivon::TCellAlignmentInfo& AOurs);
  void CompareColor(const std::string& AWhere, const nlohmann::json& AColor, const Quadrivon::TColorRef& AOurs);
  void CompareValidations(const std::string& ASheet, const nlohmann::json& AItems, const Quadrivon::TWorksheet& AOurs);
  void CompareHyperlinks(const std::string& ASheet, const nlohmann::json& ALinks, const Quadrivon::TWorksheet& AOurs);
  void CompareSizes(const std::string& ASheet, const nlohmann::json& ASheetDump, const Quadrivon::TWorksheet& AOurs);
  void CompareTables(const std::string& ASheet, const nlohmann::json& ATables, const Quadrivon::TWorksheet& AOurs);
  void ComparePage(const std::string& ASheet, const nlohmann::json& ASheetDump, const Quadrivon::TWorksheet& AOurs);

  const Quadrivon::TWorkbook& FBook;
  int32_t FCompared = 0;
  std::vector<std::string> FMismatches;
};

}  // namespace OutsideTest
