// What a row element says of its row survives a load and a save: its format (s with customFormat)
// for the cells that are not stored and for values typed there later, and a height that the row's
// contents gave it (no customHeight); an empty cell of the default format under a formatted row
// or column keeps the default format.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "XlsxSavedPackage.hpp"
#include "XlsxTestPackage.hpp"

namespace XlsxRowFormatsTestFile {

using namespace Quadrivon;
using namespace XlsxTest;

namespace {

// Cell formats: 0 default, 1 yellow fill, 2 centred, 3 a percent format.
const char* Styles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill>"
    "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFF00\"/></patternFill></fill></fills>"
    "<borders count=\"1\"><border/></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFill=\"1\"/>"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"><alignment horizontal=\"center\"/></xf>"
    "<xf numFmtId=\"9\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "</cellXfs></styleSheet>";

// Column C has format 2. Row 2 has format 1 (and a cell of its own), row 4 format 3 with no
// cells, row 5 an s without customFormat (no format), row 6 a format index the styles do not
// have; row 7 is 30 points high from its contents, row 8 is 12 points by hand. C9 and B2 are
// empty cells of the default format inside formatted lines.
const char* Rows =
    "<row r=\"2\" s=\"1\" customFormat=\"1\"><c r=\"A2\" s=\"2\"><v>1</v></c><c r=\"B2\"/></row>"
    "<row r=\"4\" s=\"3\" customFormat=\"true\"/>"
    "<row r=\"5\" s=\"2\"><c r=\"A5\"><v>5</v></c></row>"
    "<row r=\"6\" s=\"40\" customFormat=\"1\"/>"
    "<row r=\"7\" ht=\"30\"/>"
    "<row r=\"8\" ht=\"12\" customHeight=\"1\"/>"
    "<row r=\"9\"><c r=\"C9\" s=\"0\"/><c r=\"D9\"/></row>";

std::string SheetXml() {
  return std::string(WorksheetOpen) +
         "<sheetFormatPr defaultRowHeight=\"15\"/><cols><col min=\"3\" max=\"3\" style=\"2\"/></cols>" + "<sheetData>" +
         Rows + "</sheetData></worksheet>";
}

void Load(TWorkbook& ABook, std::vector<std::string>* AMessages = nullptr) {
  TXlsxReader::LoadFromBytes(ABook, MakeZip(Book({{"S", SheetXml()}}, {}, Styles)), {}, AMessages);
}

int32_t ShownStyle(const TWorksheet& ASheet, const char16_t* AA1) {
  return ASheet.GetCell(TCellAddress::FromA1(AA1)).StyleIndex;
}

TCellFormat Shown(const TWorkbook& ABook, const char16_t* AA1) {
  return ABook.GetSheet(0)->ResolveFormat(TCellAddress::FromA1(AA1), &ABook.StyleSheet());
}

}  // namespace

// Each address: the style index a cell that is not stored takes, row before column.
TEST(XlsxRowFormats, CellsNotStoredTakeTheRowsFormatBeforeTheColumns) {
  TWorkbook book;
  std::vector<std::string> messages;
  Load(book, &messages);
  const TWorksheet& sheet = *book.GetSheet(0);
  EXPECT_EQ(sheet.Sizing().RowFormats(), (std::vector<TRowFormatRun>{{2, 2, 1}, {4, 4, 3}}));
  const struct {
    const char16_t* Address;
    int32_t Style;
  } cases[] = {
      {u"A2", 2},                                      // stored with its own format
      {u"C2", 1},                                      // the row's format comes before column C's
      {u"Z2", 1}, {u"A4", 3}, {u"C4", 3}, {u"A5", 0},  // s without customFormat is no row format
      {u"C5", 2}, {u"A6", 0},                          // a format the styles lack is none
      {u"C6", 2}, {u"A3", 0}, {u"C3", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownStyle(sheet, c.Address), c.Style) << QdvTest::U8(c.Address);
  // A value typed into a formatted row takes its format.
  TWorksheet& edited = *book.GetSheet(0);
  TCell typed = edited.GetCell(TCellAddress::FromA1(u"E4"));
  typed.Value = TCellValue::FromNumber(0.25);
  edited.SetCell(TCellAddress::FromA1(u"E4"), typed);
  EXPECT_EQ(edited.GetDisplayText(TCellAddress::FromA1(u"E4"), &book.StyleSheet()), u"25%");
  std::string all;
  for (const std::string& m : messages) all += m + '\n';
  EXPECT_NE(all.find("1 rows name a style the workbook does not have"), std::string::npos) << all;
}

TEST(XlsxRowFormats, EmptyCellsOfTheDefaultFormatKeepItInsideFormattedLines) {
  TWorkbook book;
  Load(book);
  // B2 lies in a formatted row, C9 in a formatted column: both keep the default look; D9 has no
  // row or column format, so there is nothing to keep.
  EXPECT_EQ(Shown(book, u"B2").Fill.PatternType, Shown(book, u"A3").Fill.PatternType);
  EXPECT_NE(Shown(book, u"C2").Fill.PatternType, Shown(book, u"A3").Fill.PatternType);
  EXPECT_EQ(Shown(book, u"C9").Alignment.Horizontal, haGeneral);
  EXPECT_EQ(Shown(book, u"C8").Alignment.Horizontal, haCenter);
  EXPECT_EQ(book.GetSheet(0)->Cells().Find(TCellAddress::FromA1(u"D9").Packed()), nullptr);

  // Saved and read back, they still show the default format.
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, SavedXlsx(book));
  EXPECT_EQ(Shown(again, u"B2").Fill.PatternType, Shown(again, u"A3").Fill.PatternType);
  EXPECT_EQ(Shown(again, u"C9").Alignment.Horizontal, haGeneral);
  EXPECT_EQ(Shown(again, u"C8").Alignment.Horizontal, haCenter);
}

TEST(XlsxRowFormats, RowFormatsAndHeightsReadAreWrittenBack) {
  TWorkbook book;
  Load(book);
  const std::string saved = SavedPart(SavedXlsx(book), "xl/worksheets/sheet1.xml");
  const struct {
    const char* Row;  // the row element's start as written
  } cases[] = {
      {"<row r=\"2\" s=\"1\" customFormat=\"1\">"},
      {"<row r=\"4\" s=\"3\" customFormat=\"1\">"},
      {"<row r=\"5\">"},
      // The height the row's contents gave it, without customHeight, and one set by hand.
      {"<row r=\"7\" ht=\"30\">"},
      {"<row r=\"8\" ht=\"12\" customHeight=\"1\">"},
  };
  for (const auto& c : cases) EXPECT_NE(saved.find(c.Row), std::string::npos) << c.Row << "\n" << saved;
  EXPECT_EQ(saved.find("<row r=\"6\""), std::string::npos) << saved;

  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, SavedXlsx(book));
  const TRowColSizing& z = again.GetSheet(0)->Sizing();
  EXPECT_EQ(z.RowFormats(), book.GetSheet(0)->Sizing().RowFormats());
  EXPECT_DOUBLE_EQ(z.GetRowHeightPt(7), 30);
  EXPECT_FALSE(z.HasCustomRowHeight(7));
  EXPECT_DOUBLE_EQ(z.GetRowHeightPt(8), 12);
}

// Inserted, deleted and moved rows carry their formats; undo gives the runs back.
TEST(XlsxRowFormats, RowFormatsFollowStructuralEditsAndUndo) {
  const struct {
    const char* What;
    bool Insert;
    bool Move;
    int32_t Start, Count, Dest;
    std::vector<TRowFormatRun> Expected;
  } cases[] = {
      {"insert above both", true, false, 1, 2, 0, {{4, 4, 1}, {6, 6, 3}}},
      {"insert between", true, false, 3, 1, 0, {{2, 2, 1}, {5, 5, 3}}},
      {"delete the first", false, false, 2, 1, 0, {{3, 3, 3}}},
      {"delete across both", false, false, 1, 4, 0, {}},
      {"move row 4 above row 2", false, true, 4, 1, 2, {{2, 2, 3}, {3, 3, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TWorkbook book;
    Load(book);
    const std::vector<TRowFormatRun> before = book.GetSheet(0)->Sizing().RowFormats();
    if (c.Move)
      book.UndoManager().ExecuteCommand(std::make_shared<TRowColMoveCommand>(&book, 0, true, c.Start, c.Count, c.Dest));
    else
      book.UndoManager().ExecuteCommand(
          std::make_shared<TRowColShiftCommand>(&book, 0, true, !c.Insert, c.Start, c.Count));
    EXPECT_EQ(book.GetSheet(0)->Sizing().RowFormats(), c.Expected);
    book.UndoManager().Undo();
    EXPECT_EQ(book.GetSheet(0)->Sizing().RowFormats(), before);
  }
}

TEST(XlsxRowFormats, RowFormatsSurviveTheNativeFormat) {
  TWorkbook book;
  Load(book);
  std::stringstream stream;
  TQdvIO::SaveToStream(book, stream);
  TWorkbook native;
  TQdvIO::LoadFromStream(native, stream);
  EXPECT_EQ(native.GetSheet(0)->Sizing().RowFormats(), book.GetSheet(0)->Sizing().RowFormats());
  EXPECT_EQ(ShownStyle(*native.GetSheet(0), u"C4"), 3);
}

}  // namespace XlsxRowFormatsTestFile
