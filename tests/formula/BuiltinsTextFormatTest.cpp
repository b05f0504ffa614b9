// TEXT: a number through a number-format code as mainstream programs show it, a text through
// the code's text section, and the codes and dates they refuse.

#include "FormulaArgs.hpp"

using namespace Quadrivon;
using namespace QdvTest;

TEST(BuiltinsTextFormatTest, NumbersTextsAndRefusals) {
  const TCellValue VALUE = Err(ceValue);
  const struct {
    TFormulaArg Value;
    const char* Code;
    TCellValue Expected;
  } cases[] = {
      {Num(2.5), "0", V("3")},
      {Num(1.0 / 3), "General", V("0.333333333")},
      {Num(123456789012), "General", V("1.23457E+11")},
      {Num(-1.0 / 3), "0.00", V("-0.33")},
      {Num(-1e-8), "0.00", V("0.00")},
      {Num(12), "[Red]#.#", V("12.")},
      {Str("12"), "0.00", V("12.00")},  // a text that reads as a number is one
      {Str("abc"), "0.00", V("abc")},
      {Str("abc"), "0;-0;0;\"<\"@\">\"", V("<abc>")},
      {Str("abc"), "0;-0;0;\"text\"", V("text")},
      {Bool(true), "0.00", V("TRUE")},
      {Num(41181), "dddd/mmmmm/yyyyy", V("Saturday/S/2012")},
      {Num(41181), "mm###", VALUE},
      {Num(2958466), "m/d/y", VALUE},
      {Num(-1), "dd/mm--yy", VALUE},
      {Num(5), "", V("")},
      {ErrArg(ceDiv0), "0", Err(ceDiv0)},
  };
  for (const auto& c : cases) EXPECT_EQ(Call("TEXT", {c.Value, Str(c.Code)}), c.Expected) << c.Code;
}
