// An HTML table as LibreOffice writes it, pasted through the VCL clipboard service: its values
// arrive in the cells.

#include <gtest/gtest.h>

#include <fstream>

#include "OutsideTools.hpp"
#include "Quadrivon.Clipboard.hpp"
#include "Quadrivon.HtmlRichText.Paste.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.Strings.hpp"

namespace ClipboardLibreOfficeOutsideTestFile {

using namespace OutsideTest;
using namespace Quadrivon;

TEST(ClipboardLibreOffice, HtmlTableWrittenByLibreOfficePastesToItsValues) {
  if (!HaveProgram(Soffice)) GTEST_SKIP() << "LibreOffice is not installed";
  TTempFolder folder;
  const std::string csv = folder / "cells.csv";
  {
    // The inner scope closes the stream, so the whole file is on disk before LibreOffice opens it.
    std::ofstream out(csv, std::ios::binary);
    out << "Name,Amount\nApples,12.5\nPears,7\n";
  }
  ASSERT_TRUE(ConvertWithLibreOffice(folder, csv, folder.Path().string(), "html"));
  const std::string html = ReadText(folder / "cells.html");
  ASSERT_NE(html.find("<table"), std::string::npos);
  CopyTextAndHtmlToClipboard(u"", Utf8ToUtf16(html));
  // Clears the service's internal content after the copy, so that the paste has to work from the
  // HTML.
  Quadrivon::Vcl::TQuadrivonClipboard::ClearInternal();

  TWorkbook book;
  TWorksheet* sheet = book.AddSheet(u"Sheet1");
  TGridSelection target;
  // Column 2, row 3 is B3, so the table's three rows of two columns fill B3:C5.
  target.SetActive(2, 3);
  ASSERT_TRUE(Quadrivon::Vcl::TQuadrivonClipboard::PasteToSelection(&book, sheet, &target, pmAll));
  EXPECT_EQ(sheet->GetCellAt(2, 3).Value, TCellValue::FromText(u"Name"));
  EXPECT_EQ(sheet->GetCellAt(3, 3).Value, TCellValue::FromText(u"Amount"));
  EXPECT_EQ(sheet->GetCellAt(2, 4).Value, TCellValue::FromText(u"Apples"));
  // Amounts must arrive as numbers; the text "12.5" would not equal this value.
  EXPECT_EQ(sheet->GetCellAt(3, 4).Value, TCellValue::FromNumber(12.5));
  EXPECT_EQ(sheet->GetCellAt(3, 5).Value, TCellValue::FromNumber(7));
  book.UndoManager().Undo();  // one step
  // The first pasted cell is empty again after a single undo.
  EXPECT_TRUE(sheet->GetCellAt(2, 3).IsEmpty());
  // Leaves no table on the shared clipboard for tests that run later in this process.
  Platform::Clipboard().Clear();
}

}  // namespace ClipboardLibreOfficeOutsideTestFile
