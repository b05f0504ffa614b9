// Extended reference and information functions.

#include "FormulaArgs.hpp"

namespace BuiltinsReferenceTestFile {

using namespace Quadrivon;
using namespace QdvTest;

namespace {

// Checks lookup, address and information functions. Those that need just values run as tables
// through ExpectCalls; those that ask about a cell, its formula or the workbook run on a TFnSheet,
// which supplies the context.
const TCellValue NA = Err(ceNA), VALUE = Err(ceValue), DIV0 = Err(ceDiv0);

// Builds a block of one row, the vector form that XMATCH and LOOKUP search.
TFormulaArg Row(std::initializer_list<TCellValue> AValues) { return Block({AValues}); }

}  // namespace

TEST(BuiltinsReferenceTest, Addresses) {
  // The third argument picks the fixed parts: 1 both, 2 the row, 3 the column, 4 neither. In R1C1
  // style a part that isn't fixed stands in brackets, as in R2C[3]. A sheet name with a space or
  // an apostrophe is quoted, with the apostrophe doubled.
  ExpectCalls({
      {"ADDRESS", {Num(2), Num(3)}, V("$C$2")},
      {"ADDRESS", {Num(2), Num(3), Num(2)}, V("C$2")},
      {"ADDRESS", {Num(2), Num(3), Num(3)}, V("$C2")},
      {"ADDRESS", {Num(2), Num(3), Num(4)}, V("C2")},
      {"ADDRESS", {Num(2), Num(3), Num(2), Bool(false)}, V("R2C[3]")},
      {"ADDRESS", {Num(2), Num(3), Num(1), Bool(false), Str("EXCEL SHEET")}, V("'EXCEL SHEET'!R2C3")},
      {"ADDRESS", {Num(2), Num(3), Num(1), Bool(true), Str("Data")}, V("Data!$C$2")},
      {"ADDRESS", {Num(2), Num(3), Num(1), Bool(true), Str("It's")}, V("'It''s'!$C$2")},
      {"ADDRESS", {Num(1), Num(16384)}, V("$XFD$1")},
      {"ADDRESS", {Num(0), Num(1)}, VALUE},
      {"ADDRESS", {Num(1), Num(16385)}, VALUE},
      {"ADDRESS", {Num(1), Num(1), Num(5)}, VALUE},
  });
}

TEST(BuiltinsReferenceTest, XMatchModes) {
  const TFormulaArg ascending = Row({V(1), V(3), V(5), V(7)});
  // The match mode comes before the search mode. With no equal key, -1 takes the next smaller and
  // 1 the next larger: 4 in 1, 3, 5, 7 gives position 2 or 3. Search mode -1 starts at the end, so
  // the last of two equal keys wins; 2 and -2 need keys sorted ascending and descending. Wildcards
  // work in match mode 2 but not by default.
  ExpectCalls({
      {"XMATCH", {Num(5), ascending}, V(3)},
      {"XMATCH", {Num(4), ascending}, NA},
      {"XMATCH", {Num(4), ascending, Num(-1)}, V(2)},
      {"XMATCH", {Num(4), ascending, Num(1)}, V(3)},
      {"XMATCH", {Num(8), ascending, Num(1)}, NA},
      {"XMATCH", {Num(5), ascending, Num(0), Num(2)}, V(3)},
      {"XMATCH", {Num(4), ascending, Num(1), Num(2)}, V(3)},
      {"XMATCH", {Num(4), ascending, Num(-1), Num(2)}, V(2)},
      {"XMATCH", {Num(3), Row({V(7), V(5), V(3), V(1)}), Num(0), Num(-2)}, V(3)},
      {"XMATCH", {Num(4), Row({V(7), V(5), V(3), V(1)}), Num(1), Num(-2)}, V(2)},
      {"XMATCH", {Num(1), Row({V(1), V(2), V(1)}), Num(0), Num(-1)}, V(3)},
      {"XMATCH", {Str("gra?e"), Row({V("Apple"), V("Grape"), V("Pear")}), Num(2)}, V(2)},
      {"XMATCH", {Str("gra?e"), Row({V("Apple"), V("Grape"), V("Pear")})}, NA},
      {"XMATCH", {Str("3"), ascending}, NA},           // a text never equals a number
      {"XMATCH", {Num(1), ascending, Num(4)}, VALUE},  // 3 is the regular expression mode
      {"XMATCH", {Num(1), ascending, Num(0), Num(0)}, VALUE},
      {"XMATCH", {Num(1), Block({{V(1), V(2)}, {V(3), V(4)}})}, VALUE},
      {"XMATCH", {ErrArg(ceDiv0), ascending}, DIV0},
  });
}

TEST(BuiltinsReferenceTest, LookupVectorAndArrayForms) {
  // The keys must ascend, because LOOKUP answers with the largest key not above the wanted one: 5
  // falls back to 4.19.
  const TFormulaArg keys = Row({V(4.14), V(4.19), V(5.17), V(5.77), V(6.39)});
  const TFormulaArg colors = Row({V("red"), V("orange"), V("yellow"), V("green"), V("blue")});
  // The shape of an array decides where to search: the 2 x 4 block is searched in its first row
  // and answers from its last, the 3 x 2 block in its first column and answers from its last.
  ExpectCalls({
      {"LOOKUP", {Num(4.19), keys, colors}, V("orange")},
      {"LOOKUP", {Num(5), keys, colors}, V("orange")},
      {"LOOKUP", {Num(7.66), keys, colors}, V("blue")},
      {"LOOKUP", {Num(0), keys, colors}, NA},
      {"LOOKUP", {Str("C"), Block({{V("a"), V("b"), V("c"), V("d")}, {V(1), V(2), V(3), V(4)}})}, V(3)},
      {"LOOKUP", {Str("bump"), Block({{V("a"), V(1)}, {V("b"), V(2)}, {V("c"), V(3)}})}, V(2)},
      {"LOOKUP", {Str("b"), Row({V(1), V("a"), V("c")})}, V("a")},  // only texts answer a text
      {"LOOKUP", {Num(5), Row({V(1), V(3), V(7), V(9)})}, V(3)},
  });
}

TEST(BuiltinsReferenceTest, FormulasAndSheets) {
  TFnSheet s;
  // The prefix stands once before a function and once inside a string, so FORMULATEXT can't simply
  // replace it throughout the text.
  s.SetFormula("A1", "=_xlfn.FORMULATEXT(B1)&\"_xlfn.\"", V("x"));
  s.Set("B1", V(1));
  EXPECT_EQ(s.Call("FORMULATEXT", {s.Range("A1")}), V("=FORMULATEXT(B1)&\"_xlfn.\""));
  EXPECT_EQ(s.Call("FORMULATEXT", {s.Range("B1")}), NA);
  EXPECT_EQ(s.Call("ISFORMULA", {s.Range("A1")}), V(true));
  EXPECT_EQ(s.Call("ISFORMULA", {s.Range("B1:B3")}), V(false));
  EXPECT_EQ(s.Call("ISREF", {s.Range("B1:B3")}), V(true));
  EXPECT_EQ(s.Call("ISREF", {Num(3)}), V(false));
  EXPECT_EQ(s.Call("AREAS", {s.Range("B1:B3")}), V(1));
  EXPECT_EQ(s.Call("SHEET", {}), V(1));
  // Sheet names match without regard to case.
  EXPECT_EQ(s.Call("SHEET", {Str("sheet1")}), V(1));
  EXPECT_EQ(s.Call("SHEET", {Str("Nope")}), NA);
  // The count is read from the workbook, so the check doesn't depend on how many sheets the
  // fixture creates.
  EXPECT_EQ(s.Call("SHEETS", {}), V(s.Context().Workbook->SheetCount()));
  EXPECT_EQ(s.Call("SHEETS", {s.Range("A1")}), V(1));
  // ERROR.TYPE takes an error as its input instead of passing it on; a value that is no error
  // gives NA. HYPERLINK shows its label, or the link itself when there is none.
  ExpectCalls({
      {"ERROR.TYPE", {ErrArg(ceDiv0)}, V(2)},
      {"ERROR.TYPE", {ErrArg(ceNA)}, V(7)},
      {"ERROR.TYPE", {ErrArg(ceSpill)}, V(9)},
      {"ERROR.TYPE", {Num(1)}, NA},
      {"HYPERLINK", {Str("http://x"), Str("site")}, V("site")},
      {"HYPERLINK", {Str("http://x")}, V("http://x")},
  });
}

}  // namespace BuiltinsReferenceTestFile
