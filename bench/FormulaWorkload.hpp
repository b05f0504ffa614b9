#pragma once
// The formula workload of bench/workloads/gen.py: generates it into a temporary folder, builds
// its sheet through the workbook API from formulas.json, and checks computed results against the
// per-column checksums of expected.json. Shared by the evaluator's benchmark and its test.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace QdvWorkload {

// Runs gen.py for the formula workload only; the folder holding formulas.json and expected.json,
// empty when generation failed.
inline std::string GenerateFormulaWorkload(const std::string& AGenerator, int AFormulaRows) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qdv-formulas-" + std::to_string(AFormulaRows));
  if (std::filesystem::exists(dir / "formulas.json") && std::filesystem::exists(dir / "expected.json"))
    return dir.string();
  const std::string command = "python3 '" + AGenerator + "' '" + dir.string() + "' --only formulas --formula-rows " +
                              std::to_string(AFormulaRows) + " > /dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return std::filesystem::exists(dir / "formulas.json") ? dir.string() : std::string();
}

// Adds the workload's sheet to the workbook: numbers as numbers, "=..." texts as formulas.
inline Quadrivon::TWorksheet* LoadFormulaWorkload(const std::string& ADir, Quadrivon::TWorkbook& AWorkbook) {
  using namespace Quadrivon;
  std::ifstream in(ADir + "/formulas.json");
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_discarded()) return nullptr;
  TWorksheet* sheet = AWorkbook.AddSheet(Utf8ToUtf16(doc.value("sheet", std::string("formulas"))));
  int32_t row = 0;
  for (const nlohmann::json& cells : doc["rows"]) {
    ++row;
    int32_t col = 0;
    for (const nlohmann::json& v : cells) {
      ++col;
      TCell cell;
      if (v.is_number()) cell.Value = TCellValue::FromNumber(v.get<double>());
      else if (v.is_string()) {
        const std::string s = v.get<std::string>();
        cell.Value = (!s.empty() && s[0] == '=') ? TCellValue::FromFormula(Utf8ToUtf16(s))
                                                 : TCellValue::FromText(Utf8ToUtf16(s));
      } else continue;
      sheet->SetCell(TCellAddress::Create(col, row), cell);
    }
  }
  return sheet;
}

// Compares the sheet's results (cached values of columns D to M) with expected.json; empty when
// every checksum matches, else what differs.
inline std::string CheckFormulaWorkload(const std::string& ADir, const Quadrivon::TWorksheet& ASheet) {
  using namespace Quadrivon;
  std::ifstream in(ADir + "/expected.json");
  const nlohmann::json expected = nlohmann::json::parse(in, nullptr, false);
  if (expected.is_discarded()) return "expected.json unreadable";
  const int32_t rows = expected.value("formula_rows", 0);
  std::string problems;
  for (auto it = expected["columns"].begin(); it != expected["columns"].end(); ++it) {
    const int32_t col = LettersToCol(Utf8ToUtf16(it.key()));
    int64_t numCount = 0, textCount = 0, textLen = 0, other = 0;
    double numSum = 0.0;
    for (int32_t r = 1; r <= rows; ++r) {
      const TCellValue v = ASheet.GetEffectiveValue(TCellAddress::Create(col, r));
      if (v.Kind == cvkNumber) {
        ++numCount;
        numSum += v.Number;
      } else if (v.Kind == cvkText) {
        ++textCount;
        textLen += static_cast<int64_t>(v.Text.View().size());
      } else {
        ++other;
      }
    }
    const nlohmann::json& e = it.value();
    const double wantSum = e.value("num_sum", 0.0);
    const bool sumOk = std::fabs(numSum - wantSum) <= 1e-9 * std::max(1.0, std::fabs(wantSum));
    if (numCount != e.value("num_count", 0) || !sumOk || textCount != e.value("text_count", 0) ||
        textLen != e.value("text_len", 0) || other != e.value("other", 0))
      problems += it.key() + ": got " + std::to_string(numCount) + " numbers summing " + std::to_string(numSum) + ", " +
                  std::to_string(textCount) + " texts, " + std::to_string(other) + " other; ";
  }
  return problems;
}

}  // namespace QdvWorkload
