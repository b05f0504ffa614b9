// One order of texts for every comparison: the operators, the criteria of the *IF functions (and
// their sorted copy of a range), the lookups in sorted data, the database functions and SORT all
// put signs and punctuation before digits before letters, and accented letters beside their base
// letter, ignoring case; equality stays case-insensitive without folding accents.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EvaluatorTestSupport.hpp"
#include "QdvTest.hpp"

namespace TextOrderTestFile {

using QdvTest::TEvalBook;

struct TOrderCase {
  const char* Formula;
  const char* Shows;
};

// A1:A5 hold "~x", "{x", "_x", "[x", "émile"; D1:D3 "apple", "éclair", "fig" with 1, 2, 3 beside.
void FillTexts(TEvalBook& ABook) {
  const char* texts[] = {"~x", "{x", "_x", "[x", "\xC3\xA9mile"};
  for (int i = 0; i < 5; ++i) {
    ABook.Put("A" + std::to_string(i + 1), texts[i]);
    ABook.Put("B" + std::to_string(i + 1), std::to_string(i + 1));
  }
  const char* sorted[] = {"apple", ("\xC3\xA9" "clair"), "fig"};
  for (int i = 0; i < 3; ++i) {
    ABook.Put("D" + std::to_string(i + 1), sorted[i]);
    ABook.Put("E" + std::to_string(i + 1), std::to_string(i + 1));
  }
}

TEST(TextOrder, EveryComparisonOrdersTextsAlike) {
  const TOrderCase cases[] = {
      // criteria: COUNTIF answers from its sorted copy of the range, the others cell by cell
      {"=COUNTIF(A1:A5,\"<b\")", "4"},
      {"=COUNTIF(A1:A5,\"<f\")", "5"},
      {"=COUNTIFS(A1:A5,\"<b\",B1:B5,\">1\")", "3"},
      {"=SUMIF(A1:A5,\"<b\",B1:B5)", "10"},
      {"=AVERAGEIF(A1:A5,\">b\",B1:B5)", "5"},
      {"=MAXIFS(B1:B5,A1:A5,\"<b\")", "4"},
      {"=COUNTIF(A1:A5,\"<=\xC3\x89MILE\")", "5"},  // case ignored: "émile" is at most "ÉMILE"
      {"=COUNTIF(A1:A5,\"\xC3\x89MILE\")", "1"},
      {"=COUNTIF(A1:A5,\"emile\")", "0"},  // equality folds case, not accents
      // operators
      {"=\"~x\"<\"b\"", "TRUE"},
      {"=\"_x\"<\"b\"", "TRUE"},
      {"=\"\xC3\xA9mile\"<\"f\"", "TRUE"},
      {"=\"\xC3\xA9mile\">\"e\"", "TRUE"},
      {"=\"a1\"<\"aa\"", "TRUE"},  // digits before letters
      {"=\"-\"<\"1\"", "TRUE"},
      {"=\"a\"<=\"A\"", "TRUE"},
      {"=\"a\"<\"A\"", "FALSE"},
      {"=\"a\"=\"A\"", "TRUE"},
      {"=\"\xC3\xA9\"=\"e\"", "FALSE"},
      {"=\"B\">\"a\"", "TRUE"},
      // lookups in sorted data
      {"=MATCH(\"f\",{\"apple\";\"\xC3\xA9" "clair\";\"fig\"},1)", "2"},
      {"=XLOOKUP(\"f\",{\"apple\";\"\xC3\xA9" "clair\";\"fig\"},{1;2;3},,-1,2)", "2"},
      {"=XMATCH(\"f\",D1:D3,-1)", "2"},
      {"=XMATCH(\"f\",D1:D3,1,2)", "3"},
      {"=VLOOKUP(\"f\",D1:E3,2)", "2"},
      {"=HLOOKUP(\"f\",TRANSPOSE(D1:E3),2)", "2"},
      {"=LOOKUP(\"f\",D1:D3,E1:E3)", "2"},
      {"=MATCH(\"F\",D1:D3)", "2"},
      // database criteria: a header and "<b" below it
      {"=DCOUNTA(A1:A5,1,G1:G2)", "3"},
  };
  TEvalBook book;
  FillTexts(book);
  book.Put("G1", "~x");  // the database A1:A5 has its first text as header
  book.Put("G2", "<b");
  book.Eval.RecalculateAll();
  for (const TOrderCase& c : cases) EXPECT_EQ(book.Eval1(c.Formula), c.Shows) << c.Formula;
}

// SORT's order is the one the criteria, the operators and MATCH see: each text of the sorted list
// has as many texts below it as stand before it, is below the next, and is found where it stands.
TEST(TextOrder, SortCriteriaOperatorsAndMatchAgree) {
  const std::vector<std::string> texts = {"zoo", "a10", "~x", "\xC3\xA9mile", "a9", "{x", "a-b", "_x",
                                          "ab",  "[x",  "Fig", "!x", "\xC3\xA9" "clair", "'q", "b"};
  TEvalBook book;
  const std::string last = std::to_string(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) book.Put("H" + std::to_string(i + 1), texts[i]);
  book.Put("J1", "=SORT(H1:H" + last + ")");
  book.Eval.RecalculateAll();
  for (std::size_t i = 1; i <= texts.size(); ++i) {
    const std::string at = "J" + std::to_string(i);
    SCOPED_TRACE(at + " " + book.Get(at));
    EXPECT_EQ(book.Eval1("=COUNTIF(H1:H" + last + ",\"<\"&" + at + ")"), std::to_string(i - 1));
    EXPECT_EQ(book.Eval1("=COUNTIFS(H1:H" + last + ",\"<=\"&" + at + ")"), std::to_string(i));
    EXPECT_EQ(book.Eval1("=MATCH(" + at + ",J1:J" + last + ",1)"), std::to_string(i));
    if (i < texts.size()) {
      EXPECT_EQ(book.Eval1("=" + at + "<J" + std::to_string(i + 1)), "TRUE");
    }
  }
}

}  // namespace TextOrderTestFile
