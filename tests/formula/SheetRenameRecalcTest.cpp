// A sheet renamed through the history, as the controls and the assistant rename one: the
// rewritten formulas compute what they computed before, a formula that named the new name
// before it existed now reads the renamed sheet, and the old name reads nothing.

#include <gtest/gtest.h>

#include "EvaluatorTestSupport.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.UndoCommands.Sheets.hpp"

using namespace Quadrivon;
using QdvTest::TEvalBook;

namespace SheetRenameRecalcTestFile {

// Sheet1 reads sheet "Data" in every way a formula can; each history change recalculates from
// the cells it reports, as a control does.
void Fill(TEvalBook& B) {
  B.Book.AddSheet(u"Data");
  B.Book.AddSheet(u"Other");
  B.Put("A1", "10", 1);
  B.Put("A2", "20", 1);
  B.Put("B1", "=A1+Data!A2", 1);
  B.Put("A1", "5", 2);
  B.Book.SetNamedFormula(u"Total", u"=SUM(Data!$A$1:$A$2)");
  B.Put("A1", "=Data!A1*2");
  B.Put("A2", "=SUM('Data'!A1:A2)");
  B.Put("A3", "=SUM(Data:Other!A1)");
  B.Put("A4", "=Sales!A1");
  B.Put("A5", "=Total");
  B.Put("A6", "=INDIRECT(\"Data!A1\")");
  B.Eval.RecalculateAll();
  B.Book.UndoManager().Clear();
  B.Book.UndoManager().SetOnChanged([&B](TObject*) {
    TChangedCells change;
    B.Book.UndoManager().CollectLastChange(change);
    B.Eval.RecalculateChanged(change);
  });
}

// Writes the cell and recalculates from it, as a control does after an edit.
void Edit(TEvalBook& B, const std::string& ARef, const std::string& AInput, int32_t ASheet = 0) {
  B.Put(ARef, AInput, ASheet);
  TChangedCells change;
  change.Add(ASheet, TCellAddress::FromA1(QdvTest::U16(ARef)));
  B.Eval.RecalculateChanged(change);
}

std::string Shown(TEvalBook& B) {
  std::string s;
  for (const char* cell : {"A1", "A2", "A3", "A4", "A5", "A6"}) s += B.Get(cell) + "|";
  return s + B.Get("B1", 1);
}

}  // namespace SheetRenameRecalcTestFile

TEST(SheetRenameRecalc, RenamedReferencesKeepTheirValuesAndTheNamesFollow) {
  namespace F = SheetRenameRecalcTestFile;
  TEvalBook b;
  F::Fill(b);
  EXPECT_EQ(F::Shown(b), "20|30|15|#REF!|30|10|30");
  ASSERT_EQ(ExecuteRenameSheet(&b.Book, 1, u"Sales"), slrNone);
  // "=Sales!A1" named no sheet before and names the renamed one now; INDIRECT's text stays "Data".
  EXPECT_EQ(F::Shown(b), "20|30|15|10|30|#REF!|30");
  // The dependencies follow the new names: a change of the renamed sheet reaches every reader.
  F::Edit(b, "A1", "100", 1);
  EXPECT_EQ(F::Shown(b), "200|120|105|100|120|#REF!|120");
  F::Edit(b, "B2", "=Data!A1");
  EXPECT_EQ(b.Get("B2"), "#REF!");
  F::Edit(b, "B3", "=sales!A2");
  EXPECT_EQ(b.Get("B3"), "20");

  b.Book.UndoManager().Undo();
  EXPECT_EQ(b.Book.GetSheet(1)->Name(), u"Data");
  EXPECT_EQ(F::Shown(b), "200|120|105|#REF!|120|100|120");
  EXPECT_EQ(b.Get("B2"), "100");
  b.Book.UndoManager().Redo();
  EXPECT_EQ(F::Shown(b), "200|120|105|100|120|#REF!|120");
}
