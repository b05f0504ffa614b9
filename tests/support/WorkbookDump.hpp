#pragma once
// A full text dump of a workbook for tests that compare two workbook states: names, and per
// sheet its view settings, every cell with every member, and every part (merges, spills, sizes,
// tables, pivot tables, slicers, drawings with their series, validations, conditional formats,
// comments, the auto-filter, hyperlinks, page setup, protection, local names), the workbook's
// protection and its links to other workbooks. One line per item, so that a failing
// EXPECT_EQ on two dumps shows the differing lines.
//
// Left out on purpose: the used bounds (a cache that only grows with writes, so an undone edit
// may leave it larger), automatic row heights (no reader) and the modified flag.

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Workbook.hpp"

namespace QdvTest {

namespace DumpDetail {

using namespace Quadrivon;

std::string Txt(std::u16string_view AText);
std::string Rng(const TCellRange& R);
std::string Addr(const TCellAddress& A);
std::string Num(double AValue);
std::string Texts(const std::vector<std::u16string>& AItems);
std::string Ranges(const std::vector<TCellRange>& AItems);
std::string Value(const TCellValue& V);
std::string Color(const TColorRef& C);
std::string Font(const TCellFontInfo& F);
std::string Border(const TBorderSide& B);
std::string Format(const TCellFormat& F);
std::string Cell(const TCell& C);
void Sheet(std::ostringstream& S, const TWorksheet& W);

}  // namespace DumpDetail

// The whole workbook as text; equal dumps mean equal workbooks for every member listed above.
std::string DumpWorkbook(const Quadrivon::TWorkbook& ABook);

// For dumps too large to compare as whole strings (a failing EXPECT_EQ would diff megabytes): the
// first line where A and B differ, with its number, or empty when they are equal.
std::string FirstDifference(std::string_view A, std::string_view B);

}  // namespace QdvTest
