// Sheet names are told apart ignoring the case of every letter, by Unicode simple case folding:
// the one rule for comparing two names, for the workbook's lookup and for a rename.
#include <gtest/gtest.h>

#include <string>

#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UndoCommands.Sheets.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

TEST(SheetNameCase, NamesDifferingOnlyInTheCaseOfAnyLetterAreOne) {
  struct TCase {
    const char16_t* A;
    const char16_t* B;
    bool Same;
  } const cases[] = {
      {u"Data", u"DATA", true},
      {u"\u00C43", u"\u00E43", true},                        // Ä3, ä3
      {u"\u03A3\u03C3", u"\u03C3\u03C2", true},              // Σσ, σς: final sigma folds to sigma
      {u"\u0416\u0443\u0440", u"\u0436\u0423\u0420", true},  // Cyrillic
      {u"\u01C4", u"\u01C6", true},                          // Ǆ, ǆ
      {u"\U00010400x", u"\U00010428X", true},                // Deseret, outside the first plane
      {u"Stra\u00DFe", u"STRASSE", false},                   // simple folding keeps ß one letter
      {u"\u00C43", u"A3", false},
      {u"ab", u"abc", false},
      {u"", u"", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.A) + " / " + Utf16ToUtf8(c.B));
    EXPECT_EQ(SameSheetName(c.A, c.B), c.Same);
    EXPECT_EQ(SheetNameKey(c.A) == SheetNameKey(c.B), c.Same);
    if (c.Same) {
      EXPECT_EQ(SheetNameHash(c.A), SheetNameHash(c.B));
    }
  }
}

TEST(SheetNameCase, LookupAndRenameIgnoreTheCaseOfEveryLetter) {
  TWorkbook book;
  book.AddSheet(u"\u00C43");
  book.AddSheet(u"\u03A3\u03C3");
  ASSERT_EQ(book.SheetCount(), 3);
  EXPECT_EQ(book.IndexOfSheetName(u"\u00E43"), 1);
  EXPECT_EQ(book.FindSheet(u"\u03C3\u03C2"), book.GetSheet(2));
  EXPECT_EQ(book.FindSheet(u"\u03C3"), nullptr);
  TSheetListRefusal refusal = slrNone;
  EXPECT_EQ(ExecuteAddSheet(&book, u"\u00E43", refusal), -1);
  EXPECT_EQ(refusal, slrNameTaken);
  // Another sheet may not take the name in other case; the sheet itself may.
  EXPECT_EQ(ExecuteRenameSheet(&book, 0, u"\u00E43"), slrNameTaken);
  EXPECT_EQ(ExecuteRenameSheet(&book, 0, u"\u03C3\u03A3"), slrNameTaken);
  EXPECT_EQ(ExecuteRenameSheet(&book, 1, u"\u00E43"), slrNone);
  EXPECT_EQ(book.GetSheet(1)->Name(), u"\u00E43");
  EXPECT_EQ(book.IndexOfSheetName(u"\u00C43"), 1);
  // Renamed away, the old name finds nothing.
  EXPECT_EQ(ExecuteRenameSheet(&book, 2, u"Sums"), slrNone);
  EXPECT_EQ(book.FindSheet(u"\u03C3\u03C2"), nullptr);
  EXPECT_EQ(book.IndexOfSheetName(u"SUMS"), 2);
}
