#pragma once
// The demo's text dump of a workbook: one line per non-empty cell, six tab-separated columns
// (sheet, address, kind, value, formula, display text).

#include <cstdio>
#include <string>

#include "Quadrivon.Workbook.hpp"

namespace Demo {

// The longest text a cell can hold; a dump shows no more of any text.
inline constexpr std::size_t MaxDumpTextLength = 32767;

// Tab, line feed, carriage return and backslash inside a text become \t, \n, \r and \\; only
// the first MaxDumpTextLength code units are shown.
std::string EscapeDumpText(std::u16string_view AText);
void DumpWorkbook(const Quadrivon::TWorkbook& AWorkbook, std::FILE* AOut);

struct TWorkbookCounts {
  int Sheets = 0;
  long long Cells = 0;
  long long Formulas = 0;
};
TWorkbookCounts CountWorkbook(const Quadrivon::TWorkbook& AWorkbook);

}  // namespace Demo
