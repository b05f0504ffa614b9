// References written as text (INDIRECT of whole rows and columns, and of R1C1 text) and the
// approximate and empty-cell forms of XLOOKUP, each checked in a cell (J1).

#include <vector>

#include "EvaluatorTestSupport.hpp"

namespace ReferenceFormsTestFile {

using namespace QdvTest;

// A: fruit in ascending order, B: 1..5, C: the fruit descending, D: numbers with an empty D3,
// E: letters, F: empty.
const std::vector<std::vector<const char*>> Fruit = {{"apple", "1", "melon", "1", "a"},
                                                     {"banana", "2", "grape", "2", "b"},
                                                     {"cherry", "3", "cherry", "", "c"},
                                                     {"grape", "4", "banana", "4", "d"},
                                                     {"melon", "5", "apple", "5", "e"}};

// INDIRECT reads whole rows and columns in both notations; ROW and COLUMN of what it gives are
// those of its first row and column (or one per row and column).
TEST(ReferenceForms, IndirectOfWholeRowsColumnsAndR1C1) {
  RunSpills(Fruit, {
                       {"=SUM(INDIRECT(\"5:5\"))", "10"},
                       {"=SUM(INDIRECT(\"$B:$B\"))", "15"},
                       {"=SUM(INDIRECT(\"B:D\"))", "27"},
                       {"=SUM(INDIRECT(\"R5\",FALSE))", "10"},
                       {"=SUM(INDIRECT(\"C4\",FALSE))", "12"},
                       {"=SUM(INDIRECT(\"R4:R5\",FALSE))", "18"},
                       {"=SUM(INDIRECT(\"C[-8]\",FALSE))", "15"},  // column B, counted from J
                       {"=ROW(INDIRECT(\"5:5\"))", "5"},
                       {"=ROW(INDIRECT(\"R5\",FALSE))", "5"},
                       {"=COLUMN(INDIRECT(\"$C:$C\"))", "3"},
                       {"=COLUMN(INDIRECT(\"C4\",FALSE))", "4"},
                       {"=ROW(INDIRECT(\"2:3\"))", "2;3"},
                       {"=COLUMN(INDIRECT(\"B:C\"))", "2|3"},
                       {"=ROWS(INDIRECT(\"C:C\"))", "1048576"},
                       {"=COLUMNS(INDIRECT(\"Sheet1!4:4\"))", "16384"},
                       {"=INDEX(INDIRECT(\"$A:$A\"),3)", "cherry"},
                       {"=INDIRECT(\"5\")", "#REF!"},
                       {"=INDIRECT(\"B:3\")", "#REF!"},
                   });
}

// Next smaller (-1) and next larger (1) with text, by a scan and by binary search (2 ascending,
// -2 descending), in columns and in rows; an empty lookup value finds the first empty cell (in
// XMATCH too) and an empty result reads as 0; wildcards do not go with a binary search.
TEST(ReferenceForms, XLookupApproximateTextAndEmptyCells) {
  RunSpills(Fruit, {
                       {"=XLOOKUP(\"coconut\",A1:A5,B1:B5,,-1)", "3"},
                       {"=XLOOKUP(\"coconut\",A1:A5,B1:B5,,1)", "4"},
                       {"=XLOOKUP(\"COCONUT\",A1:A5,B1:B5,,1,2)", "4"},
                       {"=XLOOKUP(\"coconut\",A1:A5,B1:B5,,-1,2)", "3"},
                       {"=XLOOKUP(\"cherry\",A1:A5,B1:B5,,-1,2)", "3"},
                       {"=XLOOKUP(\"coconut\",C1:C5,B1:B5,,-1,-2)", "3"},
                       {"=XLOOKUP(\"coconut\",C1:C5,B1:B5,,1,-2)", "2"},
                       {"=XLOOKUP(\"coconut\",C1:C5,B1:B5,,1)", "2"},
                       {"=XLOOKUP(\"coconut\",C1:C9,B1:B9,,-1,-2)", "3"},  // empty cells after the list
                       {"=XLOOKUP(\"aa\",C1:C9,B1:B9,\"nf\",-1,-2)", "nf"},
                       {"=XLOOKUP(\"coconut\",A1:A9,B1:B9,,1,2)", "4"},
                       {"=XLOOKUP(\"zz\",A1:A5,B1:B5,\"nf\",1,2)", "nf"},
                       {"=XLOOKUP(\"aa\",A1:A5,B1:B5,\"nf\",-1)", "nf"},
                       {"=XLOOKUP(\"zz\",A1:A5,B1:B5,,-1,2)", "5"},
                       {"=XLOOKUP(\"coconut\",{\"apple\",\"banana\",\"cherry\",\"grape\"},{1,2,3,4},,1,2)", "4"},
                       {"=XLOOKUP(\"coconut\",{\"grape\",\"cherry\",\"banana\"},{1,2,3},,-1,-2)", "2"},
                       {"=XLOOKUP(\"d\",{\"a\",\"c\",\"e\"},{1,2,3},,-1)", "2"},
                       {"=XLOOKUP(,D1:D5,E1:E5,\"nf\")", "c"},
                       {"=XLOOKUP(F1,D1:D5,E1:E5,\"nf\")", "c"},
                       {"=XLOOKUP(,D1:D5,F1:F5,\"nf\")", "0"},
                       {"=XLOOKUP(\"zz\",A1:A5,B1:B5,F1)", "0"},
                       {"=XLOOKUP(\"b*\",A1:A5,B1:B5,,2)", "2"},
                       {"=XLOOKUP(\"b*\",A1:A5,B1:B5,,2,2)", "#VALUE!"},
                       {"=XLOOKUP(\"b*\",A1:A5,B1:B5,,2,-2)", "#VALUE!"},
                       {"=XMATCH(,D1:D5)", "3"},
                       {"=XMATCH(F1,D1:D5)", "3"},
                       {"=XMATCH(F1,D1:D5,0,-1)", "3"},
                       {"=XMATCH(,F1:F5)", "1"},
                       {"=XMATCH(0,D1:D5)", "#N/A"},
                       {"=XMATCH(\"b*\",A1:A5,2)", "2"},
                       {"=XMATCH(\"b*\",A1:A5,2,2)", "#VALUE!"},
                       {"=XMATCH(\"b*\",A1:A5,2,-2)", "#VALUE!"},
                       {"=XMATCH(\"banana\",A1:A5,0,2)", "2"},
                   });
}

// A quoted sheet name keeps what it holds: "$" and doubled apostrophes are part of the name,
// and ADDRESS writes such a sheet so that INDIRECT reads it back (LibreOffice agrees on every
// case).
TEST(ReferenceForms, IndirectOfQuotedSheetNames) {
  const std::vector<TShowsCase> cases = {
      {"=INDIRECT(\"'Cost $ 2025'!A1\")", "42"},
      {"=INDIRECT(\"'Cost $ 2025'!$B$2\")", "7"},
      {"=SUM(INDIRECT(\"'Cost $ 2025'!A1:B2\"))", "49"},
      {"=ADDRESS(1,1,1,1,\"Cost $ 2025\")", "'Cost $ 2025'!$A$1"},
      {"=INDIRECT(ADDRESS(2,2,1,1,\"Cost $ 2025\"))", "7"},
      {"=INDIRECT(\"'It''s'!A1\")", "5"},
      {"=ADDRESS(1,1,1,1,\"It's\")", "'It''s'!$A$1"},
      {"=INDIRECT(ADDRESS(1,1,4,1,\"It's\"))", "5"},
      {"=INDIRECT(\"'a!b'!A1\")", "9"},
      {"=INDIRECT(\"Cost $ 2025!A1\")", "#REF!"},  // unquoted, the blanks end the name
      {"=INDIRECT(\"$Sheet1!$C$1\")", "3"},
  };
  for (const TShowsCase& c : cases) {
    TEvalBook book;
    book.Book.AddSheet(u"Cost $ 2025");
    book.Book.AddSheet(u"It's");
    book.Book.AddSheet(u"a!b");
    book.Put("C1", "3");
    book.Put("A1", "42", 1);
    book.Put("B2", "7", 1);
    book.Put("A1", "5", 2);
    book.Put("A1", "9", 3);
    book.Put("J1", c.Formula);
    book.Eval.RecalculateAll();
    EXPECT_EQ(book.Get("J1"), c.Shows) << c.Formula;
  }
}

// Next smaller and next larger cross the types in the order numbers, texts, logicals: the next
// smaller than FALSE among numbers and texts is the largest text. By a scan and by binary
// search. (LibreOffice here has no XLOOKUP or XMATCH; the mainstream order is the one MATCH
// and sorting use.)
TEST(ReferenceForms, XLookupNextAcrossTypes) {
  RunSpills(Fruit, {
                       {"=XMATCH(FALSE,{1,5,\"a\",\"c\"},-1)", "4"},
                       {"=XLOOKUP(FALSE,{1,5,\"a\",\"c\"},{10,20,30,40},,-1)", "40"},
                       {"=XMATCH(\"a\",{1,5,\"c\"},-1)", "2"},
                       {"=XMATCH(10,{1,5,\"a\",TRUE},1)", "3"},
                       {"=XMATCH(\"z\",{1,\"a\",TRUE,FALSE},1)", "4"},
                       {"=XMATCH(TRUE,{1,\"a\",FALSE},1)", "#N/A"},
                       {"=XMATCH(0,{1,\"a\",FALSE},-1)", "#N/A"},
                       {"=XMATCH(FALSE,{1,#N/A},-1)", "1"},
                       {"=XMATCH(TRUE,A1:A5,-1)", "5"},         // melon, the largest text
                       {"=XMATCH(0,A1:A5,1)", "1"},             // apple, the smallest text
                       {"=XMATCH(TRUE,D1:D5,-1)", "5"},         // the empty D3 is no value
                       {"=XMATCH(FALSE,{1,5,\"a\",\"c\"},-1,2)", "4"},
                       {"=XMATCH(\"a\",{1,5,\"c\"},-1,2)", "2"},
                       {"=XMATCH(6,{1,5,\"c\"},1,2)", "3"},
                   });
}

}  // namespace ReferenceFormsTestFile
