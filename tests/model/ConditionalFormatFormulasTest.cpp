// The formulas of a sheet's conditional formats follow inserted, deleted and moved rows and columns
// as cell formulas do: a value rule's formula bounds, an expression rule's formula and a colour
// scale's formula thresholds (kept as the file wrote them) are rewritten, other sheets' edits
// included; text bounds stay as typed; undo gives every text back exactly.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ConditionalFormatRule.hpp"
#include "Quadrivon.ConditionalFormat.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "StructuralEdit.hpp"

namespace ConditionalFormatFormulasTestFile {

using namespace Quadrivon;

using QdvTest::CfRule;

TConditionalFormatRule KeptRule(const char16_t* ARange, const char16_t* AType, const char16_t* AContent) {
  TConditionalFormatRule rule;
  rule.Ranges = {TCellRange::FromA1(ARange)};
  rule.OtherType = AType;
  rule.OtherContent = AContent;
  return rule;
}

// Sheet1: a "between" rule over A3:A10 bounded by $B$1*2 and Other!$A$2, an expression rule over
// C5:D6 reaching Other, a colour scale over E1:E4 whose top is the value of $F$2, and a
// "contains" rule whose text only looks like a reference. Other: a rule bounded by Sheet1!$B$2.
std::unique_ptr<TWorkbook> MakeBook() {
  auto book = std::make_unique<TWorkbook>();
  book->AddSheet(u"Other");
  TConditionalFormatList& own = book->GetSheet(0)->ConditionalFormats();
  own.AddRule(CfRule(u"A3:A10", cfoBetween, u"=$B$1*2", u"=Other!$A$2"));
  own.AddRule(KeptRule(u"C5:D6", u"expression", u"<formula>AND(C5&gt;Other!$B$3,C5&lt;&quot;z&quot;)</formula>"));
  own.AddRule(KeptRule(u"E1:E4", u"colorScale",
                       u"<colorScale><cfvo type=\"min\"/><cfvo type=\"num\" val=\"$F$2\"/>"
                       u"<color rgb=\"FFF8696B\"/><color rgb=\"FF63BE7B\"/></colorScale>"));
  own.AddRule(CfRule(u"A1:A2", cfoContainsText, u"B1"));
  book->GetSheet(1)->ConditionalFormats().AddRule(CfRule(u"A1:A5", cfoGreaterThan, u"=Sheet1!$B$2"));
  return book;
}

std::u16string Describe(const TConditionalFormatRule& ARule) {
  std::u16string out;
  for (const TCellRange& r : ARule.Ranges) out += (out.empty() ? u"" : u" ") + r.ToA1();
  if (!ARule.OtherType.empty()) return out + u" | " + ARule.OtherContent;
  out += u" | " + ARule.Formula1;
  if (!ARule.Formula2.empty()) out += u" | " + ARule.Formula2;
  return out;
}

std::vector<std::u16string> Describe(const TConditionalFormatList& AList) {
  std::vector<std::u16string> out;
  for (const TConditionalFormatRule& r : AList.Rules()) out.push_back(Describe(r));
  return out;
}

struct TEdit {
  const char* Name;
  QdvTest::TStructuralEdit Edit;
  // What the two sheets hold afterwards, one text per rule.
  std::vector<std::u16string> Sheet1;
  std::vector<std::u16string> Other;
};

// The colour scale's XML with its top threshold at ATop; the expression's XML with its cell and
// Other's cell.
std::u16string Scale(std::u16string_view ATop) {
  return u"<colorScale><cfvo type=\"min\"/><cfvo type=\"num\" val=\"" + std::u16string(ATop) +
         u"\"/><color rgb=\"FFF8696B\"/><color rgb=\"FF63BE7B\"/></colorScale>";
}
std::u16string Expression(std::u16string_view ACell, std::u16string_view AOther) {
  const std::u16string cell(ACell);
  return u"<formula>AND(" + cell + u"&gt;Other!" + std::u16string(AOther) + u"," + cell + u"&lt;&quot;z&quot;)</formula>";
}
const std::u16string Unchanged = Expression(u"C5", u"$B$3");

std::vector<TEdit> Edits() {
  return {
      {"insert rows above",
       {0, false, true, false, 1, 2, 0},
       {u"A5:A12 | =$B$3*2 | =Other!$A$2", u"C7:D8 | " + Expression(u"C7", u"$B$3"), u"E3:E6 | " + Scale(u"$F$4"),
        u"A3:A4 | B1"},
       {u"A1:A5 | =Sheet1!$B$4"}},
      {"insert rows below everything",
       {0, false, true, false, 20, 3, 0},
       {u"A3:A10 | =$B$1*2 | =Other!$A$2", u"C5:D6 | " + Unchanged, u"E1:E4 | " + Scale(u"$F$2"), u"A1:A2 | B1"},
       {u"A1:A5 | =Sheet1!$B$2"}},
      // The expression's first row goes: its relative references count from the row first now.
      {"delete the expression's first row",
       {0, false, true, true, 5, 1, 0},
       {u"A3:A9 | =$B$1*2 | =Other!$A$2", u"C5:D5 | " + Expression(u"C5", u"$B$3"), u"E1:E4 | " + Scale(u"$F$2"),
        u"A1:A2 | B1"},
       {u"A1:A5 | =Sheet1!$B$2"}},
      {"delete rows 1-2",
       {0, false, true, true, 1, 2, 0},
       {u"A1:A8 | =#REF!*2 | =Other!$A$2", u"C3:D4 | " + Expression(u"C3", u"$B$3"), u"E1:E2 | " + Scale(u"#REF!")},
       {u"A1:A5 | =#REF!"}},
      {"delete column A",
       {0, false, false, true, 1, 1, 0},
       {u"B5:C6 | " + Expression(u"B5", u"$B$3"), u"D1:D4 | " + Scale(u"$E$2")},
       {u"A1:A5 | =Sheet1!$A$2"}},
      {"move rows 1-2 below row 4",
       {0, true, true, false, 1, 2, 5},
       {u"A1:A10 | =$B$3*2 | =Other!$A$2", u"C5:D6 | " + Unchanged, u"E2:E3 | " + Scale(u"$F$4"), u"A3:A4 | B1"},
       {u"A1:A5 | =Sheet1!$B$4"}},
      {"insert a row on Other",
       {1, false, true, false, 1, 1, 0},
       {u"A3:A10 | =$B$1*2 | =Other!$A$3", u"C5:D6 | " + Expression(u"C5", u"$B$4"), u"E1:E4 | " + Scale(u"$F$2"),
        u"A1:A2 | B1"},
       {u"A2:A6 | =Sheet1!$B$2"}},
  };
}

TEST(ConditionalFormatFormulas, FollowStructuralEditsAndUndo) {
  for (const TEdit& e : Edits()) {
    SCOPED_TRACE(e.Name);
    auto book = MakeBook();
    const std::vector<std::u16string> before1 = Describe(book->GetSheet(0)->ConditionalFormats());
    const std::vector<std::u16string> before2 = Describe(book->GetSheet(1)->ConditionalFormats());
    QdvTest::RunStructuralEdit(*book, e.Edit);
    EXPECT_EQ(Describe(book->GetSheet(0)->ConditionalFormats()), e.Sheet1);
    EXPECT_EQ(Describe(book->GetSheet(1)->ConditionalFormats()), e.Other);
    book->UndoManager().Undo();
    EXPECT_EQ(Describe(book->GetSheet(0)->ConditionalFormats()), before1);
    EXPECT_EQ(Describe(book->GetSheet(1)->ConditionalFormats()), before2);
    book->UndoManager().Redo();
    EXPECT_EQ(Describe(book->GetSheet(0)->ConditionalFormats()), e.Sheet1);
    EXPECT_EQ(Describe(book->GetSheet(1)->ConditionalFormats()), e.Other);
  }
}

// XML the rewriter does not understand (markup inside a formula, an unknown reference) is left as
// it is; in a formula it rewrites, only the references are written anew.
TEST(ConditionalFormatFormulas, UnreadableTextStaysAndSpacingIsKept) {
  TWorkbook book;
  TConditionalFormatList& list = book.GetSheet(0)->ConditionalFormats();
  const std::u16string cdata = u"<formula><![CDATA[$A$9>1]]></formula>";
  const std::u16string entity = u"<formula>$A$9&unknown;</formula>";
  list.AddRule(KeptRule(u"B1:B3", u"expression", cdata.c_str()));
  list.AddRule(KeptRule(u"B1:B3", u"expression", entity.c_str()));
  list.AddRule(KeptRule(u"B1:B3", u"expression", u"<formula>sum( $c$1 , 1 )&gt;0</formula>"));
  list.AddRule(CfRule(u"B1:B3", cfoGreaterThan, u"=  $c$1 + 1"));
  book.InsertRows(0, 1, 1);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Rules()[0].OtherContent, cdata);
  EXPECT_EQ(list.Rules()[1].OtherContent, entity);
  EXPECT_EQ(list.Rules()[2].OtherContent, u"<formula>sum( $C$2 , 1 )&gt;0</formula>");
  EXPECT_EQ(list.Rules()[3].Formula1, u"=  $C$2 + 1");
}

}  // namespace ConditionalFormatFormulasTestFile
