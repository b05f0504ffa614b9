// Conditional formats kept from a file's extension list follow inserted, deleted and moved rows and
// columns as the sheet's own formats do: their ranges shift, shrink or go, their formulas are
// rewritten like cell formulas (other sheets' edits included), and undo gives them back.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Quadrivon.KeptParts.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "StructuralEdit.hpp"

namespace KeptConditionalFormatsTestFile {

using namespace Quadrivon;

// Sheet1 keeps a data bar over A3:A10 whose bounds are $B$1 and Other!$A$2, and a formula rule
// over C5:D6 reaching Other; a second sheet "Other".
std::unique_ptr<TWorkbook> MakeBook() {
  auto book = std::make_unique<TWorkbook>();
  book->AddSheet(u"Other");
  TKeptConditionalFormat bar;
  bar.Ranges = {TCellRange::FromA1(u"A3:A10")};
  bar.Formulas = {u"$B$1", u"Other!$A$2"};
  bar.Xml = "<bar>\x01|\x01|\x02</bar>";
  TKeptConditionalFormat rule;
  rule.Ranges = {TCellRange::FromA1(u"C5:D6")};
  rule.Formulas = {u"C5>Other!$B$3"};
  rule.Xml = "<rule>\x01|\x02</rule>";
  book->GetSheet(0)->KeptParts().ConditionalFormats = {bar, rule};
  return book;
}

struct TEdit {
  const char* Name;
  QdvTest::TStructuralEdit Edit;
  // What Sheet1 keeps afterwards: each format's ranges and formulas ("" for a format gone).
  const char16_t* Bar;
  const char16_t* Rule;
};

std::u16string Describe(const TKeptConditionalFormat& AFormat) {
  std::u16string out;
  for (const TCellRange& r : AFormat.Ranges) out += (out.empty() ? u"" : u" ") + r.ToA1();
  for (const std::u16string& f : AFormat.Formulas) out += u" | " + f;
  return out;
}

const TEdit Edits[] = {
    {"insert rows above", {0, false, true, false, 1, 2, 0}, u"A5:A12 | $B$3 | Other!$A$2", u"C7:D8 | C7>Other!$B$3"},
    {"insert rows inside", {0, false, true, false, 5, 3, 0}, u"A3:A13 | $B$1 | Other!$A$2", u"C8:D9 | C8>Other!$B$3"},
    {"insert rows below", {0, false, true, false, 20, 3, 0}, u"A3:A10 | $B$1 | Other!$A$2", u"C5:D6 | C5>Other!$B$3"},
    {"delete rows across the start", {0, false, true, true, 1, 4, 0}, u"A1:A6 | #REF! | Other!$A$2",
     u"C1:D2 | C1>Other!$B$3"},
    {"delete the rule's rows", {0, false, true, true, 5, 2, 0}, u"A3:A8 | $B$1 | Other!$A$2", u""},
    // Its first cell gone, the rule's relative references count from the cell first now.
    {"delete the rule's first row", {0, false, true, true, 5, 1, 0}, u"A3:A9 | $B$1 | Other!$A$2",
     u"C5:D5 | C5>Other!$B$3"},
    {"delete the rule's first column", {0, false, false, true, 3, 1, 0}, u"A3:A10 | $B$1 | Other!$A$2",
     u"C5:C6 | C5>Other!$B$3"},
    {"insert a column in front", {0, false, false, false, 1, 1, 0}, u"B3:B10 | $C$1 | Other!$A$2",
     u"D5:E6 | D5>Other!$B$3"},
    {"delete column A", {0, false, false, true, 1, 1, 0}, u"", u"B5:C6 | B5>Other!$B$3"},
    {"delete column D", {0, false, false, true, 4, 1, 0}, u"A3:A10 | $B$1 | Other!$A$2", u"C5:C6 | C5>Other!$B$3"},
    {"move rows 1-2 below the bar", {0, true, true, false, 1, 2, 11}, u"A1:A8 | $B$9 | Other!$A$2",
     u"C3:D4 | C3>Other!$B$3"},
    {"insert rows on Other", {1, false, true, false, 1, 1, 0}, u"A3:A10 | $B$1 | Other!$A$3", u"C5:D6 | C5>Other!$B$4"},
    {"delete Other's row 2", {1, false, true, true, 2, 1, 0}, u"A3:A10 | $B$1 | #REF!", u"C5:D6 | C5>Other!$B$2"},
};

TEST(KeptConditionalFormats, FollowStructuralEditsAndUndo) {
  for (const TEdit& e : Edits) {
    SCOPED_TRACE(e.Name);
    auto book = MakeBook();
    const std::vector<TKeptConditionalFormat> before = book->GetSheet(0)->KeptParts().ConditionalFormats;
    QdvTest::RunStructuralEdit(*book, e.Edit);
    std::vector<std::u16string> got;
    for (const TKeptConditionalFormat& f : book->GetSheet(0)->KeptParts().ConditionalFormats)
      got.push_back(Describe(f));
    std::vector<std::u16string> want;
    for (const char16_t* w : {e.Bar, e.Rule})
      if (*w) want.push_back(w);
    EXPECT_EQ(got, want);
    const std::vector<TKeptConditionalFormat> after = book->GetSheet(0)->KeptParts().ConditionalFormats;
    book->UndoManager().Undo();
    EXPECT_EQ(book->GetSheet(0)->KeptParts().ConditionalFormats, before);
    book->UndoManager().Redo();
    EXPECT_EQ(book->GetSheet(0)->KeptParts().ConditionalFormats, after);
  }
}

// A format whose range list was not understood stays as written whatever the edit.
TEST(KeptConditionalFormats, UnreadRangeListStays) {
  TWorkbook book;
  TKeptConditionalFormat kept;
  kept.Formulas = {u"$A$1"};
  kept.Xml = "<f>\x01</f><sqref>whatever</sqref>";
  book.GetSheet(0)->KeptParts().ConditionalFormats = {kept};
  book.DeleteRows(0, 1, 5);
  ASSERT_EQ(book.GetSheet(0)->KeptParts().ConditionalFormats.size(), 1u);
  EXPECT_EQ(book.GetSheet(0)->KeptParts().ConditionalFormats[0].Formulas[0], u"#REF!");
}

}  // namespace KeptConditionalFormatsTestFile
