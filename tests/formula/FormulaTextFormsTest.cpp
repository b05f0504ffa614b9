// Formulas as files hold them: line breaks and tabs between the parts, the union and intersection
// operators, and references that functions build (ROW and COLUMN of them, OFFSET of every size).
// Values worked out by hand from the data below and each function's definition.

#include <string>
#include <vector>

#include "EvaluatorTestSupport.hpp"
#include "Quadrivon.Formula.Builtins.Internal.hpp"
#include "Quadrivon.Formula.Compat.hpp"

namespace FormulaTextFormsTestFile {

using namespace Quadrivon;
using namespace QdvTest;

// A1:C3: 1 10 100 / 2 20 200 / 5 50 500.
const std::vector<std::vector<const char*>> Grid = {{"1", "10", "100"}, {"2", "20", "200"}, {"5", "50", "500"}};

TEST(FormulaTextFormsTest, LineBreaksAndTabsAreWhiteSpace) {
  RunSpills(Grid, {
                      {"=SUM(\n1,2)", "3"},
                      {"=\r\nSUM(1,\t2)\r\n", "3"},
                      {"=1\t+\n2", "3"},
                      {"=SUM(A1:A3\n)", "8"},
                      {"=IF(A1=1,\r\n\"yes\",\r\n\"no\")", "yes"},
                      {"=\"a\nb\"=\"a b\"", "FALSE"},  // inside a text a line break stays itself
                  });
}

TEST(FormulaTextFormsTest, UnionAndIntersectionOperators) {
  RunSpills(Grid, {
                      {"=SUM((A1,A3))", "6"},
                      {"=AREAS((A1:B2,C3))", "2"},
                      {"=AREAS((A1:B2,C3,A1))", "3"},
                      {"=SUM(A1:B3 B2:C4)", "70"},        // B2:B3
                      {"=A1:A3 A2:C2", "2"},              // A2
                      {"=A1 B2", "#NULL!"},               // nothing in common
                      {"=ROWS(A1:C3 B2:C4)", "2"},        // B2:C3
                      {"=SUM((A1:B2 B1:C2,C3))", "530"},  // B1:B2 and C3
                      {"=INDEX((A1:A3,B1:B3),2,1,2)", "20"},
                      {"=INDEX((A1:A3,B1:B3),3,1)", "5"},
                      {"=INDEX((A1:A3,B1:B3),1,1,3)", "#REF!"},
                      {"=INDEX(A1:A3,2,1,1)", "2"},
                      {"=INDEX(A1:A3,2,1,2)", "#REF!"},
                      {"=COUNT((A1:A3,B1),C1)", "5"},
                      {"=MAX((A1:A3,C1:C3))", "500"},
                      {"=(A1,A2)", "#VALUE!"},  // several areas are no value
                  });
}

TEST(FormulaTextFormsTest, RowAndColumnOfBuiltReferences) {
  RunSpills(Grid, {
                      {"=ROW(INDIRECT(\"C7\"))", "7"},
                      {"=COLUMN(INDIRECT(\"Sheet1!D2\"))", "4"},
                      {"=COLUMN(OFFSET(A1,2,3))", "4"},
                      {"=ROW(OFFSET(A1,4,0,2,2))", "5;6"},  // two rows: the number of each
                      {"=COLUMN(INDEX(A1:C3,2,3))", "3"},
                      {"=ROW(INDIRECT(\"nowhere\"))", "#REF!"},
                  });
}

// ROW of a reference of several rows gives a column of their numbers, COLUMN a row of the
// column numbers; one row or column gives the single number.
TEST(FormulaTextFormsTest, RowAndColumnOfSeveralCells) {
  RunSpills(Grid, {
                      {"=ROW(A2:A3)", "2;3"},
                      {"=COLUMN(B1:C1)", "2|3"},
                      {"=ROW(B2:C3)", "2;3"},
                      {"=COLUMN(B2:C3)", "2|3"},
                      {"=ROW(A1:C1)", "1"},
                      {"=COLUMN(A1:A3)", "1"},
                      {"=SUM(ROW(A1:A3))", "6"},
                      {"=SUMPRODUCT((A1:A3>1)*ROW(A1:A3))", "5"},  // rows 2 and 3 hold 2 and 5
                      {"=ROWS(ROW(A:A))", "1048576"},
                      {"=COLUMN(OFFSET(A1,0,1,1,2))", "2|3"},
                      {"=ROW(INDIRECT(\"A5:A6\"))", "5;6"},
                      {"=ROW(INDIRECT(\"nowhere:A2\"))", "#REF!"},
                  });
}

// INDIRECT of R1C1 texts (relative parts count from the formula's cell, J1) and of defined names.
TEST(FormulaTextFormsTest, IndirectOfR1C1TextsAndNames) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"=INDIRECT(\"R2C3\",FALSE)", "200"},     {"=SUM(INDIRECT(\"R1C1:R3C1\",FALSE))", "8"},
      {"=INDIRECT(\"R[1]C[-8]\",FALSE)", "20"},  // J1 moved one down, eight left: B2
      {"=SUM(INDIRECT(\"C2\",FALSE))", "80"},    // the whole column B
      {"=SUM(INDIRECT(\"R3\",FALSE))", "555"},   // the whole row 3
      {"=INDIRECT(\"R0C1\",FALSE)", "#REF!"},   {"=INDIRECT(\"R1C1x\",FALSE)", "#REF!"},
      {"=INDIRECT(\"A1\",FALSE)", "#REF!"},     {"=SUM(INDIRECT(\"Middle\"))", "222"},
      {"=ROW(INDIRECT(\"Middle\"))", "2"},      {"=INDIRECT(\"NoSuchName\")", "#REF!"},
  };
  for (const auto& [formula, shows] : cases) {
    TEvalBook book;
    for (std::size_t r = 0; r < Grid.size(); ++r)
      for (std::size_t c = 0; c < Grid[r].size(); ++c)
        book.Put(A1(static_cast<int32_t>(c) + 1, static_cast<int32_t>(r) + 1), Grid[r][c]);
    book.Book.SetNamedFormula(u"Middle", u"=Sheet1!$A$2:$C$2");
    book.Put("J1", formula);
    book.Eval.RecalculateAll();
    EXPECT_EQ(book.Get("J1"), shows) << formula;
  }
}

// CELL's info types that look at the reference alone read no value: a formula asking about its
// own whole column is no cycle. "contents" does read it.
TEST(FormulaTextFormsTest, CellAboutItsOwnColumnIsNoCycle) {
  for (const char* info :
       {"width", "row", "col", "address", "format", "protect", "parentheses", "color", "prefix", "filename"}) {
    TEvalBook book;
    book.Put("A1", "4");
    book.Put("A5", std::string("=CELL(\"") + info + "\",A:A)");
    book.Eval.RecalculateAll();
    EXPECT_NE(book.Get("A5").rfind('#', 0), 0u) << info << " gives " << book.Get("A5");
  }
  TEvalBook book;
  book.Put("A1", "4");
  book.Put("B5", "=CELL(\"contents\",A:A)");
  book.Put("A5", "=CELL(\"row\",A:A)+CELL(\"col\",A3)");
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("A5"), "2");
  EXPECT_EQ(book.Get("B5"), "4");
}

TEST(FormulaTextFormsTest, OffsetOfEverySize) {
  RunSpills(Grid, {
                      {"=SUM(OFFSET(A1,0,0,2.9,1))", "3"},    // A1:A2: the height is cut to 2
                      {"=SUM(OFFSET(A3,0,0,-2,1))", "7"},     // A2:A3: upwards from A3
                      {"=SUM(OFFSET(C1,0,0,1,-2))", "110"},   // B1:C1: to the left of C1
                      {"=SUM(OFFSET(C3,0,0,-2,-2))", "770"},  // B2:C3
                      {"=OFFSET(A1,0,0,0,1)", "#REF!"},
                      {"=SUM(OFFSET(A1:B2,1,1,,))", "770"},  // left out: the reference's own size
                      {"=OFFSET(A1,0,0,-2,1)", "#REF!"},     // above the first row
                      {"=OFFSET(A1,0,0,\"x\")", "#VALUE!"},
                  });
}

// Table and column names as files write them: a table name beginning with a backslash, column
// names with "#", brackets, quotes and trailing blanks reached through the "'" escapes, and a
// column in brackets after "@". Each column holds 10 times its number plus the row: columns
// 1 to 7 sum to 25, 45, 65, 85, 105, 125 and 145 over rows 2 and 3.
TEST(FormulaTextFormsTest, StructuredReferenceEscapes) {
  TEvalBook book;
  const char* heads[] = {"#Qty", "[x]", "a'b", "Total ", "c]d", "e#f", "Unit Price"};
  for (int32_t c = 0; c < 7; ++c) {
    book.Put(A1(c + 1, 1), heads[c]);
    for (int32_t r = 2; r <= 3; ++r) book.Put(A1(c + 1, r), std::to_string((c + 1) * 10 + r));
  }
  book.Sheet()->Tables().Add(std::make_unique<TSheetTable>(u"\\Tb", TCellRange::Create(1, 1, 7, 3)));
  book.Sheet()->RefreshTableColumnNames();
  book.Put("H2", "=\\Tb[@[Unit Price]]");
  book.Put("I2", "=\\Tb[@['#Qty]]");
  book.Put("J3", "=\\Tb[[#This Row],[a''b]]");
  book.Put("K3", "=\\Tb[@c']d]");
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("H2"), "72");
  EXPECT_EQ(book.Get("I2"), "12");
  EXPECT_EQ(book.Get("J3"), "33");
  EXPECT_EQ(book.Get("K3"), "53");
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"=SUM(\\Tb['#Qty])", "25"},
      {"=SUM(\\Tb[['#Qty]])", "25"},
      {"=SUM(\\Tb['[x']])", "45"},
      {"=SUM(\\Tb[a''b])", "65"},
      {"=SUM(\\Tb[[Total ]])", "85"},
      {"=SUM(\\Tb[Total])", "85"},  // the blank at the name's end may be left out
      {"=SUM(\\Tb[c']d])", "105"},
      {"=SUM(\\Tb[e'#f])", "125"},
      {"=SUM(\\Tb[[#Data],['#Qty]])", "25"},
      {"=SUM(\\Tb[['#Qty]:['[x']]])", "70"},
      {"=SUM(\\Tb[[#Data],[a''b]:[Total ]])", "150"},
      {"=SUM(\\Tb[#Data])", "595"},
      {"=SUM(\\Tb['Unit Price'])", "145"},
      {"=SUM(\\Tb[#Qty])", "#REF!"},  // unescaped, "#Qty" is no specifier
      {"=SUM(\\Tb[a'b])", "#REF!"},   // "'b" is b itself: no column "ab"
  };
  for (const auto& [formula, value] : cases) EXPECT_EQ(book.Eval1(formula), value) << formula;
}

// A line break or tab anywhere gives what a blank there gives; broken structured references give
// an error value. Nothing crashes.
TEST(FormulaTextFormsTest, BadInputGivesValuesOrErrors) {
  TEvalBook book;
  for (std::size_t r = 0; r < Grid.size(); ++r)
    for (std::size_t c = 0; c < Grid[r].size(); ++c)
      book.Put(A1(static_cast<int32_t>(c) + 1, static_cast<int32_t>(r) + 1), Grid[r][c]);
  for (const std::string base : {"=SUM(A1:A3,B1)*2", "=IF(A1>0,MAX(A1,B2),-1)", "=SUM((A1,A3))",
                                 "=INDEX((A1:A3,B1:B3),2,1,2)", "=SUM(A1:B3 B2:C4)", "=-A1%+Sheet1!B2^2"}) {
    for (std::size_t at = 1; at <= base.size(); ++at) {
      const std::string blank = base.substr(0, at) + " " + base.substr(at);
      const std::string expected = book.Eval1(blank);
      for (const char* space : {"\n", "\r", "\t", "\r\n"})
        EXPECT_EQ(book.Eval1(base.substr(0, at) + space + base.substr(at)), expected) << blank;
    }
  }
  for (const char* broken : {"=Table1[",
                             "=Table1[[#Headers],[Qty]",
                             "=Table1['#x]",
                             "=T[a'[b']]",
                             "=T[[",
                             "=T]]",
                             "=T[''']",
                             "=[",
                             "=]",
                             "=T[[a]:[b]",
                             "=T['",
                             "=T[#All",
                             "=T[[#This Row],[",
                             "=SUM(T[Qty]",
                             "=T[Q'ty]]]",
                             "=T[@[",
                             "=T[@['",
                             "=T['']",
                             "=T[''[']",
                             "=\\T[[']]",
                             "=\\",
                             "=\\[a]",
                             "=T[[a''b]:['#]"}) {
    const std::string value = book.Eval1(broken);
    EXPECT_TRUE(!value.empty() && value[0] == '#') << broken << " gives " << value;
  }
}

}  // namespace FormulaTextFormsTestFile

namespace FormulaTextFormsTestFile {

// The "_xlfn." prefixes a file gets come from the function table: every function the file
// format's list names keeps its prefix, newer functions beyond it get theirs, and names the
// library does not know keep the format's own.
TEST(FormulaTextFormsTest, FilePrefixesComeFromTheFunctionTable) {
  using namespace Quadrivon;
  for (auto table : Builtins::AllFunctionTables())
    for (const Builtins::TFunctionSpec& f : table) {
      if (!FileFunctionPrefix(f.Name).empty()) {
        EXPECT_EQ(FileFunctionPrefixOf(f.Name), FileFunctionPrefix(f.Name)) << U8(f.Name);
      }
    }
  EXPECT_EQ(AddFileFormulaPrefixes(u"=STOCKHISTORY(\"X\",1)+LEN(TRANSLATE(\"a\"))+SUM(1)", &IsBuiltinFunctionName,
                                   &FileFunctionPrefixOf),
            u"=_xlfn.STOCKHISTORY(\"X\",1)+LEN(_xlfn.TRANSLATE(\"a\"))+SUM(1)");
  EXPECT_EQ(AddFileFormulaPrefixes(u"=FORECAST.ETS(1,A1:A9,B1:B9)+LET(x,1,x)+FILTER(A1:A2,B1:B2)",
                                   &IsBuiltinFunctionName, &FileFunctionPrefixOf),
            u"=_xlfn.FORECAST.ETS(1,A1:A9,B1:B9)+_xlfn.LET(_xlpm.x,1,_xlpm.x)+_xlfn._xlws.FILTER(A1:A2,B1:B2)");
}

// A name LET or LAMBDA binds is one only inside the call that binds it: a name of the same
// spelling outside (a defined name, as in the shared corpus's LET workbook) is written bare.
TEST(FormulaTextFormsTest, BoundNamesArePrefixedOnlyWhereTheyAreBound) {
  using namespace Quadrivon;
  const struct {
    const char16_t* Formula;
    const char16_t* Written;
  } cases[] = {
      {u"=x+LET(x,1,x)", u"=x+_xlfn.LET(_xlpm.x,1,_xlpm.x)"},
      {u"=LET(x,1,x)+x", u"=_xlfn.LET(_xlpm.x,1,_xlpm.x)+x"},
      {u"=SUM(y,LET(y,2,y*y),y)", u"=SUM(y,_xlfn.LET(_xlpm.y,2,_xlpm.y*_xlpm.y),y)"},
      {u"=LET(f,LAMBDA(a,a+1),f(2))+a", u"=_xlfn.LET(_xlpm.f,_xlfn.LAMBDA(_xlpm.a,_xlpm.a+1),_xlpm.f(2))+a"},
      {u"=LET(x,1,LET(y,x,x+y))", u"=_xlfn.LET(_xlpm.x,1,_xlfn.LET(_xlpm.y,_xlpm.x,_xlpm.x+_xlpm.y))"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AddFileFormulaPrefixes(c.Formula, &IsBuiltinFunctionName, &FileFunctionPrefixOf), c.Written)
        << U8(c.Formula);
}

}  // namespace FormulaTextFormsTestFile
