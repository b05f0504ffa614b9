// Moving sheets within the workbook and taking one out and back for undo commands; finding a sheet
// by its name through all of that.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace WorkbookSheetOrderTestFile {

using namespace Quadrivon;

namespace {

std::u16string Names(const TWorkbook& ABook) {
  std::u16string names;
  for (int32_t i = 0; i < ABook.SheetCount(); ++i) names += ABook.GetSheet(i)->Name() + u" ";
  return names;
}

}  // namespace

TEST(WorkbookSheetOrder, MoveKeepsTheActiveSheet) {
  TWorkbook book;
  book.GetSheet(0)->SetName(u"A");
  book.AddSheet(u"B");
  book.AddSheet(u"C");
  book.SetActiveSheetIndex(0);
  EXPECT_TRUE(book.MoveSheet(0, 2));
  EXPECT_EQ(Names(book), u"B C A ");
  EXPECT_EQ(book.ActiveSheet()->Name(), u"A");
  EXPECT_TRUE(book.MoveSheet(2, 0));
  EXPECT_EQ(Names(book), u"A B C ");
  EXPECT_FALSE(book.MoveSheet(0, 3));
  EXPECT_FALSE(book.MoveSheet(-1, 0));
  EXPECT_EQ(Names(book), u"A B C ");
}

TEST(WorkbookSheetOrder, DetachAndAttachLeaveTheHistoryAlone) {
  TWorkbook book;
  book.GetSheet(0)->SetName(u"A");
  book.AddSheet(u"B");
  book.SetActiveSheetIndex(1);
  std::unique_ptr<TWorksheet> b = book.DetachSheet(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Names(book), u"A ");
  EXPECT_EQ(book.ActiveSheetIndex(), 0);
  EXPECT_EQ(book.DetachSheet(0), nullptr);  // never the only sheet
  book.AttachSheet(7, std::move(b));
  EXPECT_EQ(Names(book), u"A B ");
  // Cell writes of the sheet put back still reach its workbook.
  book.ClearModified();
  book.GetSheet(1)->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromNumber(1));
  EXPECT_TRUE(book.Modified());
}

// Random adds, removals, moves, renames (names alike but for their case included), detaching and
// attaching, swaps with another workbook: the sheet found by each name is the first the list holds
// of that name ignoring case, as a walk over the list finds it, and each sheet is found at its place.
TEST(WorkbookSheetOrder, SheetsAreFoundByNameThroughEveryChange) {
  const std::vector<std::u16string> names = {u"Data", u"DATA", u"data2", u"Sales",        u"sales",
                                             u"Élan", u"élan", u"X",     u"\u03A3\u03C3", u"\u03C3\u03C2"};
  auto walked = [](const TWorkbook& ABook, std::u16string_view AName) {
    for (int32_t i = 0; i < ABook.SheetCount(); ++i)
      if (SameSheetName(ABook.GetSheet(i)->Name(), AName)) return i;
    return -1;
  };
  std::mt19937 rng(7);
  TWorkbook book, other;
  other.GetSheet(0)->SetName(u"Sales");
  std::vector<std::unique_ptr<TWorksheet>> detached;
  for (int step = 0; step < 400; ++step) {
    auto pick = [&](int32_t ACount) { return std::uniform_int_distribution<int32_t>(0, ACount - 1)(rng); };
    const std::u16string& name = names[static_cast<std::size_t>(pick(static_cast<int32_t>(names.size())))];
    switch (pick(7)) {
      case 0: book.AddSheet(name); break;
      case 1: book.RemoveSheet(pick(book.SheetCount())); break;
      case 2: book.MoveSheet(pick(book.SheetCount()), pick(book.SheetCount())); break;
      case 3: book.GetSheet(pick(book.SheetCount()))->SetName(name); break;
      case 4:
        if (auto sheet = book.DetachSheet(pick(book.SheetCount()))) {
          sheet->SetName(name);  // renamed while out: none of the workbook's business
          detached.push_back(std::move(sheet));
        }
        break;
      case 5:
        if (!detached.empty()) {
          book.AttachSheet(pick(book.SheetCount() + 1), std::move(detached.back()));
          detached.pop_back();
        }
        break;
      default: book.SwapContents(other); break;
    }
    for (const TWorkbook* b : {&book, &other})
      for (const std::u16string& n : names) {
        ASSERT_EQ(b->IndexOfSheetName(n), walked(*b, n)) << "step " << step;
        ASSERT_EQ(b->FindSheet(n), b->GetSheet(walked(*b, n)));
      }
    // Each sheet is found at its place, and a detached one nowhere.
    for (const TWorkbook* b : {&book, &other})
      for (int32_t i = 0; i < b->SheetCount(); ++i) ASSERT_EQ(b->IndexOfSheet(b->GetSheet(i)), i) << "step " << step;
    for (const auto& sheet : detached) ASSERT_EQ(book.IndexOfSheet(sheet.get()), -1) << "step " << step;
  }
}

}  // namespace WorkbookSheetOrderTestFile
