#pragma once
// Conditional formats of the kinds beyond value and text comparisons, between their ODS form
// (calcext:condition with formula-is, top and bottom, averages, duplicates and errors;
// calcext:date-is; calcext:color-scale, calcext:data-bar and calcext:icon-set) and the model,
// which keeps such a rule as the spreadsheet file names it: a type ("expression", "top10",
// "colorScale", ...), its attributes and its child elements.

#include <string>
#include <string_view>

#include "Quadrivon.ConditionalFormat.hpp"
#include "Quadrivon.IO.Xml.hpp"

namespace Quadrivon {

// ---- reading ----
// A condition value of another kind ("formula-is(...)", "top-elements(10)", "duplicate", ...)
// into ARule, whose Ranges are set. False when the value is none of them.
bool OdsReadOtherConditionValue(std::u16string_view AValue, TConditionalFormatRule& ARule);
// calcext:date-is, calcext:color-scale, calcext:data-bar or calcext:icon-set into ARule, whose
// Ranges are set. False for any other element or one without the entries its kind needs.
bool OdsReadConditionElement(TXmlNode AElement, TConditionalFormatRule& ARule);

// ---- writing ----
enum TOdsConditionForm : uint8_t {
  ocfNone,       // no ODS form: left out
  ocfCondition,  // calcext:condition applying a cell style
  ocfDate,       // calcext:date-is applying a cell style
  ocfScale       // colour scale, data bar or icon set: no style
};
TOdsConditionForm OdsOtherConditionForm(const TConditionalFormatRule& ARule);
// The element of a rule of another kind: AStyle names the cell style applied (forms
// ocfCondition and ocfDate), ABaseCell is the ODS address of the top-left cell of its ranges.
// Empty when the rule has no ODS form.
std::string OdsOtherConditionXml(const TConditionalFormatRule& ARule, std::string_view AStyle,
                                 std::u16string_view ABaseCell);

}  // namespace Quadrivon
