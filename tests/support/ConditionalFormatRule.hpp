#pragma once
// A value or text rule of a conditional format over one range, with no format of its own: the
// building block of tests of what rules keep through edits and files.

#include <string>
#include <string_view>

#include "Quadrivon.ConditionalFormat.hpp"

namespace QdvTest {

inline Quadrivon::TConditionalFormatRule CfRule(std::u16string_view ARange, Quadrivon::TCfOperator AOperator,
                                                std::u16string_view AFormula1, std::u16string_view AFormula2 = {}) {
  Quadrivon::TConditionalFormatRule rule;
  rule.Ranges = {Quadrivon::TCellRange::FromA1(ARange)};
  rule.Operator_ = AOperator;
  rule.Formula1 = AFormula1;
  rule.Formula2 = AFormula2;
  return rule;
}

}  // namespace QdvTest
