// The workbook: its sheets and their visibility, defined names, the batched modified
// notification, and structural edits that rewrite formulas in every sheet, name, validation and
// chart series.

#include <memory>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Workbook.hpp"

using namespace Quadrivon;
using QdvTest::U8;

namespace {

// Gives any formula the cached result 1. The value does not matter; the tests look at whether the
// result is still there after an edit, which shows if the formula was rewritten.
TCell Formula(std::u16string_view AText) {
  TCell c;
  c.Value = TCellValue::FromFormula(AText);
  c.SetCachedResult(TCellValue::FromNumber(1));
  return c;
}

// Counts the workbook's modified notifications. The handler captures a pointer to this object, so
// the counter has to stay where it is for as long as the workbook may notify.
struct TModifiedCounter {
  int Count = 0;
  void Attach(TWorkbook& ABook) {
    ABook.SetOnModified([this](TObject*) { ++Count; });
  }
};

// Records nothing but that it ran; enough to see the history being kept or cleared.
class TNoteCommand : public IUndoCommand {
 public:
  void Execute() override {}
  void Undo() override {}
  std::u16string Description() const override { return u"note"; }
};

}  // namespace

TEST(Workbook, ANewWorkbook) {
  TWorkbook book;
  ASSERT_EQ(book.SheetCount(), 1);
  EXPECT_EQ(book.GetSheet(0)->Name(), u"Sheet1");
  EXPECT_EQ(book.ActiveSheetIndex(), 0);
  EXPECT_EQ(book.ActiveSheet(), book.GetSheet(0));
  EXPECT_FALSE(book.Modified());
  EXPECT_EQ(book.UndoManager().MaxLevels(), 100);
  EXPECT_EQ(book.StyleSheet().GetCellXf(0), TCellFormat::Default());
  EXPECT_EQ(book.GetSheet(1), nullptr);
  EXPECT_EQ(book.GetSheet(-1), nullptr);

  book.AddSheet(u"Two");
  book.SetNamedFormula(u"X", u"1");
  book.PutWebCache(u"u", u"b");
  book.SetStructureProtected(true);
  book.GetSheet(0)->SetCell({1, 1}, Formula(u"=1"));
  // Attached after the workbook has been filled, so the count starts at 0 and shows two things:
  // NewWorkbook itself sends no notification, and the handler is still in place afterwards to hear
  // the write to the new sheet.
  TModifiedCounter counter;
  counter.Attach(book);
  book.NewWorkbook();
  EXPECT_EQ(book.SheetCount(), 1);
  EXPECT_EQ(book.GetSheet(0)->CellCount(), 0);
  EXPECT_TRUE(book.NamedFormulas().empty());
  std::u16string body;
  EXPECT_FALSE(book.TryGetWebCache(u"u", body));
  EXPECT_FALSE(book.StructureProtected());
  EXPECT_FALSE(book.Modified());
  EXPECT_EQ(counter.Count, 0);
  book.GetSheet(0)->SetCell({1, 1}, Formula(u"=1"));
  EXPECT_EQ(counter.Count, 1) << "the new sheet is hooked up too";
}

TEST(Workbook, FindSheetIgnoresTheCaseOfEveryLetter) {
  TWorkbook book;
  TWorksheet* two = book.AddSheet(u"Données");
  // This name mixes both cases, capitals around a small é. Case is folded for accented letters
  // too, but the accent itself counts: plain DONNEES finds nothing.
  EXPECT_EQ(book.FindSheet(u"DONNéES"), two);
  EXPECT_EQ(book.FindSheet(u"DONNÉES"), two) << "É folds to é as A folds to a";
  EXPECT_EQ(book.FindSheet(u"DONNEES"), nullptr);
  EXPECT_EQ(book.FindSheet(u"sheet1"), book.GetSheet(0));
  EXPECT_EQ(book.FindSourceSheet(u"SHEET1"), book.GetSheet(0));
  EXPECT_EQ(book.IndexOfSheet(two), 1);
  EXPECT_FALSE(book.Modified()) << "adding a sheet does not mark the workbook";
}

TEST(Workbook, Visibility) {
  TWorkbook book;
  // Caught by hand rather than with EXPECT_THROW because the message is checked too. The refusal
  // has to come before any change, so the sheet is still visible and the workbook unmodified
  // afterwards.
  try {
    book.SetSheetVisibility(0, svHidden);
    FAIL() << "hiding the only visible sheet must raise";
  } catch (const EWorkbookError& e) {
    EXPECT_STREQ(e.what(), "Cannot hide the only visible worksheet");
  }
  EXPECT_TRUE(book.GetSheet(0)->IsVisible());
  EXPECT_FALSE(book.Modified());

  book.AddSheet(u"B");
  book.AddSheet(u"C");
  book.SetSheetVisibility(1, svVisible);
  EXPECT_FALSE(book.Modified()) << "the visibility a sheet already has";
  book.SetActiveSheetIndex(0);
  // The active sheet must be a visible one. Hiding sheet 0 while it is active moves the activation
  // to sheet 1, and once sheet 2 is hidden as well, sheet 1 is the last visible one and cannot be
  // hidden.
  book.SetSheetVisibility(0, svVeryHidden);
  EXPECT_EQ(book.ActiveSheetIndex(), 1) << "the first visible sheet becomes active";
  EXPECT_TRUE(book.Modified());
  book.SetSheetVisibility(2, svHidden);
  EXPECT_EQ(book.VisibleSheetCount(), 1);
  EXPECT_EQ(book.FirstVisibleSheetIndex(), 1);
  EXPECT_THROW(book.SetSheetVisibility(1, svHidden), EWorkbookError);
  book.SetSheetVisibility(7, svHidden);  // ignored
}

TEST(Workbook, RemovingSheets) {
  TWorkbook book;
  EXPECT_FALSE(book.RemoveSheet(0)) << "the only sheet stays";
  EXPECT_EQ(book.SheetCount(), 1);
  EXPECT_FALSE(book.Modified());

  TWorksheet* b = book.AddSheet(u"B");
  book.AddSheet(u"C");
  // The order is Sheet1, B, C with B active at index 1. Removing index 0 leaves B, C and the
  // active index at 1, which is now C. Removing that one leaves only B, so the index drops to 0.
  book.SetActiveSheetIndex(1);
  EXPECT_TRUE(book.RemoveSheet(0));
  EXPECT_EQ(book.ActiveSheetIndex(), 1) << "keeps its number, now the sheet after the old active one";
  EXPECT_EQ(book.ActiveSheet()->Name(), u"C");
  EXPECT_TRUE(book.Modified());
  EXPECT_TRUE(book.RemoveSheet(1));
  EXPECT_EQ(book.ActiveSheetIndex(), 0) << "removing the active last sheet activates the new last";
  EXPECT_EQ(book.ActiveSheet(), b);
  EXPECT_FALSE(book.RemoveSheet(3));

  // The limit concerns visible sheets, not the number of sheets: with B visible and this one
  // hidden, B cannot be removed although two sheets exist, while the hidden one can.
  book.AddSheet(u"Hidden")->SetVisibility(svHidden);
  EXPECT_FALSE(book.RemoveSheet(0)) << "the only visible sheet stays";
  EXPECT_TRUE(book.RemoveSheet(1));
}

TEST(Workbook, RemovingASheetClearsTheUndoHistory) {
  TWorkbook book;
  book.AddSheet(u"B");
  book.UndoManager().ExecuteCommand(std::make_shared<TNoteCommand>());
  ASSERT_TRUE(book.UndoManager().CanUndo());
  // There is no sheet 7, so the call does nothing and must leave the history alone; only a removal
  // that takes place clears it.
  book.RemoveSheet(7);
  EXPECT_TRUE(book.UndoManager().CanUndo()) << "nothing removed, history kept";
  book.RemoveSheet(0);
  EXPECT_FALSE(book.UndoManager().CanUndo()) << "recorded sheet indexes would name other sheets now";
}

TEST(Workbook, DefinedNames) {
  TWorkbook book;
  // Keys are trimmed, stripped of dollar signs and put in capitals, so this one is stored as
  // TAXRATE. A formula without a leading equals sign is given one.
  book.SetNamedFormula(u"  $Tax$Rate ", u"0.2");
  std::u16string formula;
  EXPECT_TRUE(book.FindNamedFormula(u"taxrate", formula));
  EXPECT_EQ(formula, u"=0.2");
  EXPECT_EQ(book.NamedFormulas().count(u"TAXRATE"), 1u);
  book.SetNamedFormula(u"$", u"=1");
  EXPECT_EQ(book.NamedFormulas().size(), 1u) << "an empty key is ignored";
  // A blank formula is still a defined name, kept with an empty text and no equals sign. Callers
  // tell a missing name by the return value, not by the text.
  book.SetNamedFormula(u"Empty", u"  ");
  EXPECT_TRUE(book.FindNamedFormula(u"EMPTY", formula));
  EXPECT_EQ(formula, u"");
  EXPECT_FALSE(book.FindNamedFormula(u"missing", formula));
  book.ClearNamedFormulas();
  EXPECT_TRUE(book.NamedFormulas().empty());
}

TEST(Workbook, OneModifiedNotificationPerUpdateBlock) {
  TWorkbook book;
  TModifiedCounter counter;
  counter.Attach(book);
  TWorksheet* sheet = book.GetSheet(0);
  book.BeginUpdate();
  for (int32_t i = 1; i <= 10; ++i) sheet->SetCell({1, i}, Formula(u"=1"));
  // Only the notification waits for the end of the block; the modified flag is set with the first
  // write.
  EXPECT_EQ(counter.Count, 0);
  EXPECT_TRUE(book.Modified());
  book.EndUpdate();
  EXPECT_EQ(counter.Count, 1);

  book.BeginUpdate();
  book.BeginUpdate();
  sheet->ClearCell({1, 1});
  book.EndUpdate();
  EXPECT_EQ(counter.Count, 1) << "only the outermost block notifies";
  EXPECT_TRUE(book.IsUpdating());
  book.EndUpdate();
  EXPECT_EQ(counter.Count, 2);

  book.BeginUpdate();
  book.EndUpdate();
  book.EndUpdate();  // at depth 0: nothing
  EXPECT_EQ(counter.Count, 2) << "a block without changes is silent";
  // Clearing a cell that is already empty still counts as a write, so these two calls take the
  // count from 2 to 4.
  sheet->ClearCell({2, 2});
  sheet->ClearCell({2, 2});
  EXPECT_EQ(counter.Count, 4) << "outside a block every write notifies";
  book.ClearModified();
  EXPECT_FALSE(book.Modified());
}

TEST(Workbook, InsertRewritesFormulasEverywhere) {
  TWorkbook book;
  TWorksheet* s1 = book.GetSheet(0);
  TWorksheet* s2 = book.AddSheet(u"Sheet2");
  s1->SetCell({1, 7}, Formula(u"=A1"));
  s1->SetCell({2, 1}, Formula(u"=A7+Sheet2!A7"));
  s2->SetCell({1, 1}, Formula(u"=sheet1!A7*2+A7"));
  s2->SetCell({1, 2}, Formula(u"=B1"));
  book.SetNamedFormula(u"Total", u"=A7");
  book.SetNamedFormula(u"Other", u"=Sheet2!A7");
  TDataValidationRule rule;
  rule.Ranges = {TCellRange::FromA1(u"C1")};
  rule.ValidationType = dvtList;
  rule.Formula1 = u"=Sheet1!$A$7:$A$9";
  s2->Validations().AddRule(rule);
  auto chart = std::make_unique<TSheetDrawing>();
  chart->Kind = sdkChart;
  TSheetChartSeries series;
  // A series formula may lack the equals sign; the reference is rewritten all the same and the
  // text stays without one.
  series.ValuesFormula = u"Sheet1!$A$7:$A$8";
  chart->SetSeries({series});
  s2->Drawings().Add(std::move(chart));
  // The setup marked the workbook modified; clearing the flag here makes the last check speak for
  // the insert alone.
  book.ClearModified();

  // Two rows go in before row 5 of Sheet1, so row 7 becomes row 9 there. A reference without a
  // sheet name means the sheet its formula is on, which is why A7 inside Sheet2 stays while
  // sheet1!A7 in the same formula turns into A9.
  book.InsertRows(0, 5, 2);
  EXPECT_EQ(s1->GetCellAt(1, 9).Value.Formula, u"=A1");
  EXPECT_EQ(s1->GetCellAt(2, 1).Value.Formula, u"=A9+Sheet2!A7");
  EXPECT_FALSE(s1->GetCellAt(2, 1).HasCachedValue);
  EXPECT_EQ(s2->GetCellAt(1, 1).Value.Formula, u"=sheet1!A9*2+A7");
  EXPECT_FALSE(s2->GetCellAt(1, 1).HasCachedValue);
  EXPECT_TRUE(s2->GetCellAt(1, 2).HasCachedValue) << "a formula that did not change keeps its result";
  std::u16string name;
  book.FindNamedFormula(u"total", name);
  EXPECT_EQ(name, u"=A9") << "an unqualified name refers to the shifted sheet";
  book.FindNamedFormula(u"other", name);
  EXPECT_EQ(name, u"=Sheet2!A7");
  EXPECT_EQ(s2->Validations().GetRule(0).Formula1, u"=Sheet1!$A$9:$A$11");
  EXPECT_EQ(s2->Drawings().GetItem(0)->Series().at(0).ValuesFormula, u"Sheet1!$A$9:$A$10");
  EXPECT_TRUE(book.Modified());
}

TEST(Workbook, DeletesAndMovesRewriteFormulas) {
  TWorkbook book;
  TWorksheet* s1 = book.GetSheet(0);
  TWorksheet* s2 = book.AddSheet(u"Two");
  s2->SetCell({1, 1}, Formula(u"=SUM(Sheet1!B1:D1)+Sheet1!C5"));
  // Column B goes. The range B1:D1 loses its first column and closes up to B1:C1, and C5 becomes
  // B5.
  book.DeleteColumns(0, 2, 1);
  EXPECT_EQ(s2->GetCellAt(1, 1).Value.Formula, u"=SUM(Sheet1!B1:C1)+Sheet1!B5");

  s1->SetCell({1, 2}, Formula(u"=A5"));
  s1->SetCell({1, 5}, Formula(u"=1"));
  // Row 5 is put before row 1, so old rows 1 to 4 move down by one. The formula in A2 lands in A3
  // and follows its target from A5 to A1, and on the other sheet B1:C1 becomes B2:C2 while B5
  // becomes B1.
  book.MoveRows(0, 5, 1, 1);
  EXPECT_EQ(s1->GetCellAt(1, 1).Value.Formula, u"=1");
  EXPECT_EQ(s1->GetCellAt(1, 3).Value.Formula, u"=A1");
  EXPECT_EQ(s2->GetCellAt(1, 1).Value.Formula, u"=SUM(Sheet1!B2:C2)+Sheet1!B1");
}

TEST(Workbook, RefusedEditsChangeNothing) {
  TWorkbook book;
  TWorksheet* s1 = book.GetSheet(0);
  s1->SetCell({1, 3}, Formula(u"=A5"));
  book.SetNamedFormula(u"N", u"=A5");
  book.ClearModified();
  TModifiedCounter counter;
  counter.Attach(book);
  // Each of these calls has to be turned down before it touches a sheet, a name or the modified
  // flag, since a half-done edit would leave references that no longer match their cells.
  book.MoveRows(0, 2, 3, 4);  // destination inside the block
  book.MoveRows(5, 2, 3, 9);  // no such sheet
  book.InsertRows(0, 0, 2);   // start before the first row
  book.InsertRows(0, 3, 0);   // nothing to insert
  book.DeleteColumns(0, MaxColumns + 1, 1);
  EXPECT_FALSE(book.Modified());
  EXPECT_EQ(counter.Count, 0);
  EXPECT_EQ(s1->GetCellAt(1, 3).Value.Formula, u"=A5");
  std::u16string name;
  book.FindNamedFormula(u"N", name);
  EXPECT_EQ(name, u"=A5");
}

TEST(Workbook, InsertFillsTableRowsThroughTheSheet) {
  TWorkbook book;
  TWorksheet* sheet = book.GetSheet(0);
  sheet->Tables().Add(std::make_unique<TSheetTable>(u"T", TCellRange::FromA1(u"A1:B4")));
  sheet->SetCell({2, 2}, Formula(u"=A2*2"));
  // The new row 3 lies inside the table, so besides moving cells the workbook's insert fills it
  // from the row above: =A2*2 in B2 gives =A3*2 in B3.
  book.InsertRows(0, 3, 1);
  EXPECT_EQ(sheet->GetCellAt(2, 3).Value.Formula, u"=A3*2");
  EXPECT_EQ(sheet->Tables().GetItem(0)->Ref(), TCellRange::FromA1(u"A1:B5"));
}

TEST(Workbook, WebCacheAndProviders) {
  TWorkbook book;
  book.PutWebCache(u"https://A", u"one");
  book.PutWebCache(u"https://A", u"two");
  std::u16string body;
  EXPECT_TRUE(book.TryGetWebCache(u"https://A", body));
  EXPECT_EQ(body, u"two");
  EXPECT_FALSE(book.TryGetWebCache(u"https://a", body)) << "keys are exact";
  // A miss empties the output, so the text found by the earlier lookup cannot be taken for an
  // answer.
  EXPECT_EQ(body, u"");

  class TTranslator : public IQuadrivonTranslateProvider {
   public:
    bool TranslateText(const std::u16string& AText, const std::u16string&, const std::u16string&,
                       std::u16string& AOut) override {
      AOut = AText + u"!";
      return true;
    }
    bool DetectLanguage(const std::u16string&, std::u16string& ALanguage) override {
      ALanguage = u"en";
      return true;
    }
  };
  auto translator = std::make_shared<TTranslator>();
  book.SetTranslateProvider(translator);
  // One reference is the local variable and the other the workbook's. Setting the provider to null
  // drops the second, which brings the count back to 1.
  EXPECT_EQ(translator.use_count(), 2) << "the workbook holds a reference";
  book.NewWorkbook();
  EXPECT_EQ(book.TranslateProvider(), translator) << "providers survive a new workbook";
  book.SetTranslateProvider(nullptr);
  EXPECT_EQ(translator.use_count(), 1);
  EXPECT_EQ(book.StockHistoryProvider(), nullptr);
}

// Every way a sheet's cells change marks the workbook modified, also while the host listens to
// the sheet's own change event, which then still gets the old and new cells.
TEST(Workbook, CellWritesMarkItModifiedBesideTheHostsListener) {
  TWorkbook book;
  TWorksheet* sheet = book.GetSheet(0);
  std::vector<TCellAddress> heard;
  sheet->SetOnChange([&](TObject*, const TCellAddress& A, const TCell&, const TCell&) { heard.push_back(A); });
  TModifiedCounter counter;
  counter.Attach(book);
  sheet->SetCell({1, 1}, Formula(u"=1"));
  sheet->SetCellValue({1, 2}, TCellValue::FromNumber(2));
  sheet->SetCellText({1, 3}, u"three");
  EXPECT_TRUE(sheet->SetCachedResult({1, 1}, TCellValue::FromNumber(1)));
  EXPECT_FALSE(sheet->SetCachedResult({1, 2}, TCellValue::FromNumber(9))) << "no formula there";
  // Three writes and one stored formula result make four; the refused result for A2 adds nothing.
  // No results listener is set here, so the stored result arrives through the change event as
  // well.
  EXPECT_EQ(counter.Count, 4);
  EXPECT_TRUE(book.Modified());
  EXPECT_EQ(heard.size(), 4u);
}
