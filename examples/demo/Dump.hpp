#pragma once
// The demo's text dump of a workbook: one line per non-empty cell, six tab-separated columns
// (sheet, address, kind, value, formula, display text).

#include <cstdio>
#include <string>

#include "Quadrivon.Workbook.hpp"

namespace Demo {

// The longest text a cell can hold; a dump shows no more of any text.
inline constexpr std::size_t MaxDumpTextLength = 32767;

// What a terminal must never be handed as it stands: control characters (C0 and C1, so no escape
// sequence), the marks that reorder bidirectional text, and halves of surrogate pairs.
bool IsTerminalUnsafe(char16_t AUnit) noexcept;
// AUnit as "\uXXXX" (four upper-case hexadecimal digits), appended to AOut.
void AppendUnitEscape(std::u16string& AOut, char16_t AUnit);

// Tab, line feed, carriage return and backslash inside a text become \t, \n, \r and \\, every
// other unit IsTerminalUnsafe names "\uXXXX"; only the first MaxDumpTextLength code units are shown.
std::string EscapeDumpText(std::u16string_view AText);
void DumpWorkbook(const Quadrivon::TWorkbook& AWorkbook, std::FILE* AOut);

struct TWorkbookCounts {
  int Sheets = 0;
  long long Cells = 0;
  long long Formulas = 0;
};
TWorkbookCounts CountWorkbook(const Quadrivon::TWorkbook& AWorkbook);

}  // namespace Demo
