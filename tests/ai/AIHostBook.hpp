#pragma once
// A one-sheet workbook with the headless AI host over it, for the tests of the AI actions and
// operations: the native dump to compare states, the depth of the undo stack, and short ways to
// put and read cells.

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "Quadrivon.AI.WorkbookHost.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace QdvTest {

struct TAIHostBook {
  Quadrivon::TWorkbook Book;
  Quadrivon::TWorksheet* Sheet;
  Quadrivon::TWorkbookAIHost Host;
  TAIHostBook() : Sheet(Book.GetSheet(0) ? Book.GetSheet(0) : Book.AddSheet(u"Sheet1")), Host(&Book) {}

  std::string Dump() const {
    std::ostringstream out;
    Quadrivon::TQdvIO::SaveToStream(Book, out);
    return out.str();
  }
  // The number of steps on the undo stack; the stacks are left as they were.
  int32_t UndoDepth() {
    int32_t n = 0;
    while (Book.UndoManager().CanUndo()) {
      Book.UndoManager().Undo();
      ++n;
    }
    for (int32_t i = 0; i < n; ++i) Book.UndoManager().Redo();
    return n;
  }
  void Put(std::u16string_view AA1, const Quadrivon::SheetAPI::TSheetVariant& AValue) {
    Quadrivon::SheetAPI::TSheetCellRef::Create(Sheet, AA1, &Book.StyleSheet()).SetValue(AValue);
  }
  Quadrivon::TCell Cell(std::u16string_view AA1) const { return Sheet->GetCell(Quadrivon::TCellAddress::FromA1(AA1)); }
  Quadrivon::TCellValue Value(std::u16string_view AA1) const { return Cell(AA1).Value; }
  Quadrivon::TCellFormat Format(std::u16string_view AA1) const {
    return Quadrivon::SheetAPI::TSheetCellRef::Create(Sheet, AA1, &Book.StyleSheet()).CurrentFormat();
  }
};

}  // namespace QdvTest
