#pragma once
// A filter's criteria between their ODS form (table:filter with its table:filter-and,
// table:filter-or and table:filter-condition elements) and the model. Criteria the filter keeps
// without computing them are held in the spreadsheet file's form; those with an ODS form
// (comparisons, "contains", "begins" and "ends", top and bottom values and percent) are written
// as conditions, and such conditions read back into that form. The others (dynamic, colour and
// icon criteria, values chosen by date groups, other wildcard patterns) have no ODS form.

#include <cstdint>
#include <string>

#include "Quadrivon.AutoFilter.hpp"
#include "Quadrivon.IO.Xml.hpp"

namespace Quadrivon {

// The table:filter element of the filter's criteria; empty when it has none to write.
std::string OdsFilterXml(const TSheetAutoFilter& AFilter);
// How many of the filter's column criteria have no ODS form (left out of OdsFilterXml).
int64_t OdsFilterCriteriaLeftOut(const TSheetAutoFilter& AFilter);
// The conditions of a database range's table:filter into AFilter, whose columns count from
// ATarget's first. A condition that fits no criterion marks the filter's hidden rows as hidden by
// a criterion it cannot show. False, with nothing read and the rows marked so, when the
// conditions combine into more alternatives (or an alternative into more conditions, or groups
// nest deeper) than a filter is read with: the caller tells the user.
bool OdsReadFilter(TXmlNode AFilterElement, const TCellRange& ATarget, TSheetAutoFilter& AFilter);

}  // namespace Quadrivon
