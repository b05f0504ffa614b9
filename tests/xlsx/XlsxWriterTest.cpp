/*
 * Tests the XLSX writer from two sides: workbooks are saved to memory, loaded again and compared
 * as dumps, and single parts are taken out of the package and searched for exact XML fragments.
 * The second kind is needed because a mistake shared by writer and reader would cancel out in a
 * round trip. Other tests expect names the format cannot hold to be refused before any output,
 * save over an existing file, and call the escaping functions directly. Sheets are looked up by an
 * index from 0, while GetStoredValue and GetEffectiveValue take the column first and then the row,
 * both from 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <filesystem>
#include <fstream>

#include "Quadrivon.IO.Files.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.StylesWriter.hpp"
#include "Quadrivon.IO.XmlWriter.hpp"
#include "QdvTest.hpp"
#include "XlsxWriterSamples.hpp"

using namespace Quadrivon;
using namespace XlsxWriterTest;
using QdvTest::U16;

namespace {

// The bytes are copied into the returned string, so the result outlives the local archive.
std::string PartText(const std::vector<uint8_t>& APackage, std::string_view APart) {
  TXlsxArchive archive(APackage);
  const std::vector<uint8_t> bytes = archive.ReadPart(APart);
  return {bytes.begin(), bytes.end()};
}

void RoundTrip(TWorkbook& ABook, TWorkbook& ALoaded) { TXlsxReader::LoadFromBytes(ALoaded, SaveBytes(ABook)); }

}  // namespace

// Values, formulas with cached results, rich text, styles, merges, validations, links, tables,
// names, page setup and print titles on two sheets: all come back as they were.
TEST(XlsxWriterRoundTrip, FullWorkbookReadsBackTheSame) {
  TWorkbook book, loaded;
  BuildFullWorkbook(book);
  RoundTrip(book, loaded);
  EXPECT_EQ(DumpWithFormats(book), DumpWithFormats(loaded));
  // Each sheet keeps its own print area and titles.
  EXPECT_EQ(loaded.GetSheet(0)->PageSetup().PrintArea(), TCellRange::FromA1(u"A1:C8"));
  EXPECT_EQ(loaded.GetSheet(1)->PageSetup().PrintArea(), TCellRange::FromA1(u"A1:B3"));
  // The first sheet repeats rows and the second repeats columns, so titles that land on the wrong
  // sheet fail here.
  EXPECT_TRUE(loaded.GetSheet(0)->PageSetup().HasTitleRows());
  EXPECT_TRUE(loaded.GetSheet(1)->PageSetup().HasTitleCols());
}

TEST(XlsxWriterRoundTrip, SavingTwiceGivesTheSameWorkbook) {
  TWorkbook book, once, twice;
  BuildFullWorkbook(book);
  RoundTrip(book, once);
  RoundTrip(once, twice);
  // Compares the two loaded workbooks rather than the original: whatever the first trip settles
  // into must come out of a second trip unchanged, so losses that build up with each save are
  // caught.
  EXPECT_EQ(DumpWithFormats(once), DumpWithFormats(twice));
}

// Texts that XML cannot carry as they are, or that look like the format's own escapes.
TEST(XlsxWriterRoundTrip, TrickyTextsReadBackUnchanged) {
  // The first text already looks like the escape for "A". Its leading underscore has to be written
  // as _x005F_, or it would read back as "A stays literal". A hex escape in a literal takes every
  // hex digit that follows, which is why the control characters and surrogates here are followed
  // by a space, a backslash or the closing quote.
  const std::u16string texts[] = {
      u"_x0041_ stays literal",
      u"_X00e9_ and _x005F_ too",
      std::u16string(u"ctl\x0001\x0008\x000B\x001F end"),
      u"emoji \xD83D\xDE00 and clef \xD834\xDD1E",
      std::u16string(u"lone \xD800 high and \xDC00 low"),
      std::u16string(u"non-characters \xFFFE\xFFFF"),
      u"line\n\rbreaks\rand\ttabs\n",  // a CR before an LF reads as one line feed: see the reader tests
      u"  padded  ",
      u"&amp; is not an entity <b>",
  };
  TWorkbook book, loaded;
  TWorksheet& sheet = *book.GetSheet(0);
  int32_t row = 1;
  for (const std::u16string& text : texts) {
    // Each text takes three routes through the writer: as a plain cell text in column A, as a
    // formula's cached result in B and as a rich text run in C.
    Put(sheet, u"A" + IntToText(row), TextCell(text));
    Put(sheet, u"B" + IntToText(row), FormulaCell(u"=\"x\"", TCellValue::FromText(text)));
    // The added "!" forms a second run, so the text's own trailing spaces and breaks end at a run
    // boundary instead of at the end of the cell.
    TCell rich = TextCell(text + u"!");
    TCellFontInfo bold = TCellFontInfo::Default();
    bold.Bold = true;
    rich.RichText = {{text, bold}, {u"!", TCellFontInfo::Default()}};
    Put(sheet, u"C" + IntToText(row), rich);
    ++row;
  }
  // Header texts are stored with the page setup rather than in cells, so they need the same check
  // separately.
  sheet.PageSetup().SetHeader({u"_x0041_", std::u16string(u"a\x0001"), u""});
  RoundTrip(book, loaded);
  EXPECT_EQ(QdvTest::DumpWorkbook(book), QdvTest::DumpWorkbook(loaded));
}

TEST(XlsxWriterRoundTrip, NumbersKeepEveryBit) {
  // The list covers the smallest subnormal, the largest finite double and fractions that need up
  // to 17 digits. The last literal is 2^53 + 1, which a double cannot hold: it is already
  // 9007199254740992 before it reaches a cell, and the check below uses that same rounded value.
  const double numbers[] = {4111111111111111.0,     0.1 + 0.2, -0.0,          5e-324,
                            1.7976931348623157e308, 1.0 / 3,   123456789.125, -2.5e-17,
                            9007199254740993.0};
  TWorkbook book, loaded;
  int32_t row = 1;
  for (double n : numbers) Put(*book.GetSheet(0), u"A" + IntToText(row++), NumberCell(n));
  RoundTrip(book, loaded);
  row = 1;
  for (double n : numbers) {
    const TCellValue v = loaded.GetSheet(0)->GetStoredValue(1, row++);
    ASSERT_EQ(v.Kind, cvkNumber) << n;
    // Comparing bytes demands the identical double, not a close one. The second condition makes an
    // exception for zero, so -0.0 may come back as 0.0.
    EXPECT_EQ(std::memcmp(&v.Number, &n, sizeof n) == 0 || (n == 0 && v.Number == 0), true) << n;
  }
  const std::string sheet = PartText(SaveBytes(book), "xl/worksheets/sheet1.xml");
  // Pins the text as well: a whole number is written without an exponent, and 0.1 + 0.2 with all
  // 17 digits, since a shorter 0.3 would be a different double.
  EXPECT_NE(sheet.find("<v>4111111111111111</v>"), std::string::npos);
  EXPECT_NE(sheet.find("<v>0.30000000000000004</v>"), std::string::npos);
}

// Errors are error cells; a number XLSX cannot hold becomes #NUM! rather than an invalid text.
TEST(XlsxWriterParts, ErrorsAndNonFiniteNumbersAreErrorCells) {
  TWorkbook book, loaded;
  TWorksheet& s = *book.GetSheet(0);
  const TCellErrorCode codes[] = {ceDiv0,  ceNA,          ceName,    ceNull,    ceNum,     ceRef,   ceValue,
                                  ceSpill, ceGettingData, ceConnect, ceBlocked, ceUnknown, ceField, ceCalc};
  int32_t row = 1;
  for (TCellErrorCode code : codes) {
    TCell c;
    c.Value = TCellValue::FromError(code);
    Put(s, u"A" + IntToText(row), c);
    // Column B holds the same error as a formula's cached result, which is written apart from the
    // plain error cell in column A.
    Put(s, u"B" + IntToText(row), FormulaCell(u"=A" + IntToText(row), TCellValue::FromError(code)));
    ++row;
  }
  // These two do not come back as they were, so this test checks single cells instead of comparing
  // dumps.
  Put(s, u"C1", NumberCell(std::numeric_limits<double>::infinity()));
  Put(s, u"C2", NumberCell(std::nan("")));
  RoundTrip(book, loaded);
  row = 1;
  for (TCellErrorCode code : codes) {
    EXPECT_EQ(loaded.GetSheet(0)->GetStoredValue(1, row).ErrorCode, code);
    // The stored value in column B is the formula, so its error has to be read through the
    // effective value.
    EXPECT_EQ(loaded.GetSheet(0)->GetEffectiveValue(2, row).ErrorCode, code);
    ++row;
  }
  EXPECT_EQ(loaded.GetSheet(0)->GetStoredValue(3, 1).ErrorCode, ceNum);
  EXPECT_EQ(loaded.GetSheet(0)->GetStoredValue(3, 2).ErrorCode, ceNum);
  EXPECT_NE(PartText(SaveBytes(book), "xl/worksheets/sheet1.xml").find("<c r=\"A1\" t=\"e\"><v>#DIV/0!</v></c>"),
            std::string::npos);
}

// Only a height the user set is custom: a height the contents gave a row is written without
// customHeight and read back as automatic, and rows at the default carry no height at all.
TEST(XlsxWriterParts, OnlyUserRowHeightsAreCustom) {
  TWorkbook book, loaded;
  TWorksheet& s = *book.GetSheet(0);
  // Every row tested gets a cell, so that row 3, which has no height worth writing, still has a
  // row element to look for.
  for (const char16_t* key : {u"A1", u"A2", u"A3", u"A4"}) Put(s, key, NumberCell(1));
  s.Sizing().SetRowHeightPt(1, 24.75);   // the user's
  s.Sizing().SetAutoRowHeightPt(2, 30);  // the contents'
  s.Sizing().SetAutoRowHeightPt(3, 15);  // the contents', at the default
  s.Sizing().SetRowHeightPt(4, 15);      // the user's, at the default
  const std::string sheet = PartText(SaveBytes(book), "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<row r=\"1\" ht=\"24.75\" customHeight=\"1\">"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<row r=\"2\" ht=\"30\">"), std::string::npos) << sheet;
  // The closing bracket is part of the match and proves that no height attribute follows.
  EXPECT_NE(sheet.find("<row r=\"3\">"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<row r=\"4\" ht=\"15\" customHeight=\"1\">"), std::string::npos) << sheet;
  RoundTrip(book, loaded);
  const TRowColSizing& z = loaded.GetSheet(0)->Sizing();
  const struct {
    int32_t Row;
    double Height;
    bool Custom;
  } rows[] = {{1, 24.75, true}, {2, 30, false}, {3, 15, false}, {4, 15, true}, {5, 15, false}};
  for (const auto& r : rows) {
    EXPECT_DOUBLE_EQ(z.GetRowHeightPt(r.Row), r.Height) << r.Row;
    EXPECT_EQ(z.HasCustomRowHeight(r.Row), r.Custom) << r.Row;
  }
}

TEST(XlsxWriterParts, PackageListsItsPartsInOrder) {
  TWorkbook book;
  BuildFullWorkbook(book);
  const std::vector<uint8_t> bytes = SaveBytes(book);
  TXlsxArchive archive(bytes);
  // The hidden sheet gets a part like the others, hence sheet3. The relationships part of sheet1
  // is needed for its external links and its table.
  for (const char* part : {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                           "xl/theme/theme1.xml", "docProps/core.xml", "docProps/app.xml", "xl/styles.xml",
                           "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml",
                           "xl/worksheets/sheet3.xml", "xl/tables/table1.xml", "xl/worksheets/_rels/sheet1.xml.rels"})
    EXPECT_TRUE(archive.HasPart(part)) << part;
  const std::string workbook = PartText(bytes, "xl/workbook.xml");
  // localSheetId is the sheet's position counted from 0. The name Styled needs no quotes in the
  // reference, while 'Second sheet' in the next check needs them for its space.
  EXPECT_NE(workbook.find("<definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">Styled!$A$1:$C$8</definedName>"),
            std::string::npos)
      << workbook;
  EXPECT_NE(workbook.find("localSheetId=\"1\">'Second sheet'!$A$1:$B$3<"), std::string::npos) << workbook;
  EXPECT_NE(workbook.find("state=\"hidden\""), std::string::npos);
  // One relationship per distinct external target (letter case counts in a URL); internal links
  // have none.
  const std::string rels = PartText(bytes, "xl/worksheets/_rels/sheet1.xml.rels");
  // The ampersand in the target must appear as an entity, since a bare one would make the XML
  // invalid.
  EXPECT_NE(rels.find("Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                      "hyperlink\" Target=\"https://example.com/a?b=1&amp;c=2\" TargetMode=\"External\""),
            std::string::npos)
      << rels;
  EXPECT_NE(rels.find("Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                      "hyperlink\" Target=\"HTTPS://EXAMPLE.COM/A?B=1&amp;C=2\""),
            std::string::npos)
      << rels;
  // The table takes the number after the three external links, so this also shows that the
  // internal link used up no id.
  EXPECT_NE(rels.find("Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/table\""),
            std::string::npos)
      << rels;
}

TEST(XlsxWriterParts, WorkbookWithoutTextHasNoSharedStrings) {
  TWorkbook book;
  Put(*book.GetSheet(0), u"A1", NumberCell(1));
  const std::vector<uint8_t> bytes = SaveBytes(book);
  EXPECT_FALSE(TXlsxArchive(bytes).HasPart("xl/sharedStrings.xml"));
  // The part, its relationship and its content type have to go together: a relationship to a part
  // that is not there would leave the package broken.
  EXPECT_EQ(PartText(bytes, "xl/_rels/workbook.xml.rels").find("sharedStrings"), std::string::npos);
  EXPECT_EQ(PartText(bytes, "[Content_Types].xml").find("sharedStrings"), std::string::npos);
}

// All cases are written into one styles part, so a fragment that holds an id depends on the cases
// before it.
struct TStyleCase {
  const char* What;
  TCellFormat Format;
  const char* Expected;  // a fragment of the styles part
};

TEST(XlsxWriterParts, StylesPartTables) {
  TCellFormat percent = TCellFormat::Default();
  percent.NumberFormat = u"0.00%";
  TCellFormat custom = TCellFormat::Default();
  custom.NumberFormat = u"0.000";
  TCellFormat customUpper = custom;
  customUpper.NumberFormat = u"0.000;[RED]0";
  TCellFormat sup = TCellFormat::Default();
  sup.Font.Script = spSuperscript;
  TCellFormat unlocked = TCellFormat::Default();
  unlocked.Locked = false;
  unlocked.Hidden = true;
  TCellFormat themed = TCellFormat::Default();
  // A tint this close to zero is dropped: the expected element has a theme and no tint attribute.
  themed.Font.Color = TColorRef::FromTheme(1, 0.00005);
  TCellFormat gray = TCellFormat::Default();
  // Pattern type 2 is written as gray125, the same pattern as the reserved second fill, but this
  // one carries colours and must not be merged with it.
  gray.Fill.PatternType = 2;
  // Custom number formats are numbered from 164 in order of first use, so "0.000" gets 164 and the
  // next code 165, while "0.00%" uses its built-in 10. Reordering the cases changes the expected
  // ids.
  const TStyleCase cases[] = {
      {"built-in code", percent, "<xf numFmtId=\"10\" fontId=\"0\" fillId=\"0\" borderId=\"0\""},
      {"first custom code", custom, "<numFmt numFmtId=\"164\" formatCode=\"0.000\"/>"},
      {"second custom code", customUpper, "<numFmt numFmtId=\"165\" formatCode=\"0.000;[RED]0\"/>"},
      {"superscript", sup, "<font><vertAlign val=\"superscript\"/><sz val=\"11\"/>"},
      {"protection", unlocked, "applyProtection=\"1\"><protection locked=\"0\" hidden=\"1\"/></xf>"},
      {"tiny tint", themed, "<color theme=\"1\"/>"},
      {"gray125 as a fill of its own", gray, "<fill><patternFill patternType=\"gray125\"><fgColor"},
  };
  TQuadrivonStyleSheet styles;
  styles.EmptyTables();
  // The default format goes in first so that its font, fill and border take index 0, which the
  // built-in code case expects.
  styles.AddCellXf(TCellFormat::Default());
  for (const TStyleCase& c : cases) styles.AddCellXf(c.Format);
  std::ostringstream out;
  TXlsxStylesWriter(styles).SaveToStream(out);
  const std::string part = out.str();
  for (const TStyleCase& c : cases) EXPECT_NE(part.find(c.Expected), std::string::npos) << c.What << "\n" << part;
  // Three fills in all: the two the format reserves, none and plain gray125, and then the coloured
  // one from the gray case. The other formats share the first.
  EXPECT_NE(part.find("<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
                      "patternType=\"gray125\"/></fill>"),
            std::string::npos)
      << part;
}

TEST(XlsxWriterParts, FormatOverridesAreFoldedAndShared) {
  TWorkbook book;
  TWorksheet& s = *book.GetSheet(0);
  TCell own = NumberCell(1);
  own.HasFormatOverride = true;
  own.FormatOverride.Font.Bold = true;
  Put(s, u"A1", own);
  Put(s, u"A2", own);
  // Counted after the cells are placed and before the save, so the difference is only what saving
  // adds.
  const std::size_t before = book.StyleSheet().CellXfs().size();
  // Sets the flag on purpose, so that finding it clear at the end shows that the save cleared it.
  book.MarkModified();
  SaveBytes(book);
  // Two cells with equal overrides add one format between them, not two.
  EXPECT_EQ(book.StyleSheet().CellXfs().size(), before + 1);
  // The cells are fetched again because folding changes the ones in the sheet; the local copy
  // still has its override.
  const TCell a1 = s.GetCell(TCellAddress::FromA1(u"A1")), a2 = s.GetCell(TCellAddress::FromA1(u"A2"));
  EXPECT_FALSE(a1.HasFormatOverride);
  EXPECT_EQ(a1.StyleIndex, a2.StyleIndex);
  EXPECT_TRUE(book.StyleSheet().ResolveFormat(a1.StyleIndex).Font.Bold);
  EXPECT_FALSE(book.Modified());
}

// A dynamic-array formula is written in the array form, with its spill range when it has one, so
// that reading it back does not turn it into an implicit intersection.
TEST(XlsxWriterParts, SpillingFormulasUseTheArrayForm) {
  TWorkbook book, loaded;
  TWorksheet& s = *book.GetSheet(0);
  Put(s, u"B2", FormulaCell(u"=SEQUENCE(3)", TCellValue::FromNumber(1)));
  // The spill starts at column 2, row 2 and is three rows by one column, which gives the range
  // B2:B4 expected below.
  s.Spills().SetSpill(2, 2, 3, 1, {TCellValue::FromNumber(1), TCellValue::FromNumber(2), TCellValue::FromNumber(3)});
  Put(s, u"C2", FormulaCell(u"=@SEQUENCE(3)", TCellValue::FromNumber(1)));
  Put(s, u"D2", FormulaCell(u"=UNIQUE(A1:A3)", {}));
  const std::string part = PartText(SaveBytes(book), "xl/worksheets/sheet1.xml");
  // Newer functions carry the prefix files use; the plain form is the intersecting one, so "@" goes.
  EXPECT_NE(part.find("<f t=\"array\" ref=\"B2:B4\">_xlfn.SEQUENCE(3)</f>"), std::string::npos) << part;
  EXPECT_NE(part.find("<f>_xlfn.SEQUENCE(3)</f>"), std::string::npos) << part;
  // Without a recorded spill the array range is just the formula's own cell.
  EXPECT_NE(part.find("<f t=\"array\" ref=\"D2\">_xlfn.UNIQUE(A1:A3)</f>"), std::string::npos) << part;
  RoundTrip(book, loaded);
  // On reading, the file prefix is gone and no "@" has been added, so the formula still spills.
  EXPECT_EQ(loaded.GetSheet(0)->GetStoredValue(2, 2).Formula.View(), u"=SEQUENCE(3)");
  EXPECT_EQ(loaded.GetSheet(0)->GetStoredValue(4, 2).Formula.View(), u"=UNIQUE(A1:A3)");
}

struct TRefusalCase {
  const char* What;
  std::u16string SheetName;
  // Empty when the case is about the sheet name; no name is defined then.
  std::u16string DefinedName;
  const char* Message;
};

// Names the format cannot carry are refused before anything is written.
TEST(XlsxWriterBadInput, NamesTheFormatCannotCarryAreRefused) {
  // The sheet accepts these names without complaint, so the writer is where they are stopped. The
  // long one has 32 characters, one over the limit, and AB12 is refused because it is also the
  // cell in column AB, row 12.
  const TRefusalCase cases[] = {
      {"slash in a sheet name", u"a/b", u"", "The sheet name \"a/b\" cannot be saved in an XLSX file: it holds one of"},
      {"bracket", u"x[1]", u"", "holds one of the characters"},
      {"control character", Lit(u"tab\x0009"), u"", "it holds a control character"},
      {"lone surrogate", Lit(u"s\xD800"), u"", "it holds a control character"},
      {"too long", std::u16string(32, u'x'), u"", "longer than 31 characters"},
      {"apostrophe", u"'quoted", u"", "apostrophe"},
      {"empty", u"", u"", "it is empty"},
      {"space in a name", u"Sheet1", u"MY NAME", "The defined name \"MY NAME\" cannot be saved"},
      {"cell reference", u"Sheet1", u"AB12", "reads as a cell reference"},
      {"R1C1 reference", u"Sheet1", u"R2C3", "reads as a cell reference"},
      {"digit first", u"Sheet1", u"1ST", "must begin with"},
      {"control character in a name", u"Sheet1", Lit(u"N\x0001X"), "control character"},
  };
  for (const TRefusalCase& c : cases) {
    TWorkbook book;
    book.GetSheet(0)->SetName(c.SheetName);
    if (!c.DefinedName.empty()) book.SetNamedFormula(c.DefinedName, u"=1");
    std::ostringstream out;
    try {
      TXlsxWriter::SaveToStream(book, out);
      // Reached only if the save did not throw. It records a failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << c.What << ": not refused";
    } catch (const EXlsxWriteError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << c.What << ": " << e.what();
    }
    // The checks must come before the first byte of output, or a refused save would leave half a
    // package in the stream.
    EXPECT_TRUE(out.str().empty()) << c.What;
  }
  TWorkbook twins;
  // Sheet names that differ only in letter case count as duplicates, so this one clashes with the
  // new workbook's own first sheet.
  twins.AddSheet(u"SHEET1");
  EXPECT_THROW(SaveBytes(twins), EXlsxWriteError);
}

// Link targets with characters a part cannot hold still give a valid package.
TEST(XlsxWriterBadInput, LinkTargetsWithControlCharactersStayValid) {
  TWorkbook book, loaded;
  TWorksheet& s = *book.GetSheet(0);
  // The literal is split because "b" is a hex digit: written in one piece, the escape would run on
  // and become the single unit 0x001B.
  s.SetHyperlink(1, 1,
                 Lit(u"https://example.com/a\x0001"
                     u"b c"));
  s.SetHyperlink(1, 2, Lit(u"#Sheet1!A\x0002"));
  s.SetHyperlink(1, 3, Lit(u"https://example.com/\xD800"));
  RoundTrip(book, loaded);
  std::u16string target;
  ASSERT_TRUE(loaded.GetSheet(0)->FindHyperlink(1, 1, target));
  // The control character is percent-encoded as %01, while the space, which XML can carry, stays
  // as it was.
  EXPECT_EQ(target, u"https://example.com/a%01b c");
  ASSERT_TRUE(loaded.GetSheet(0)->FindHyperlink(1, 3, target));
  // A lone surrogate has no UTF-8 form, so the replacement character U+FFFD takes its place,
  // percent-encoded as its three bytes EF BF BD.
  EXPECT_EQ(target, u"https://example.com/%EF%BF%BD");
  EXPECT_TRUE(loaded.GetSheet(0)->FindHyperlink(1, 2, target));
}

TEST(XlsxWriterFiles, SaveToFileReplacesOnlyWhenComplete) {
  // The process id in the directory name keeps test runs that happen at the same time apart.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qdv-xlsx-writer-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string target = (dir / "book.xlsx").string();
  { std::ofstream(target) << "old contents"; }
  TWorkbook bad;
  bad.GetSheet(0)->SetName(u"a:b");
  // A colon is not allowed in a sheet name, so this save fails, and the file already there must
  // keep its contents.
  EXPECT_THROW(TXlsxWriter::SaveToFile(bad, target), EXlsxWriteError);
  EXPECT_EQ(QdvTest::U8(U16(std::string(std::istreambuf_iterator<char>(std::ifstream(target).rdbuf()), {}))),
            "old contents");
  // A failed save must not leave its temporary file next to the target either.
  EXPECT_TRUE(SaveTempFilesOf(target).empty());
  TWorkbook good, loaded;
  BuildFullWorkbook(good);
  // The target still exists at this point, so this covers replacing a file and not just creating
  // one.
  TXlsxWriter::SaveToFile(good, target);
  TXlsxReader::LoadFromFile(loaded, target);
  EXPECT_EQ(DumpWithFormats(good), DumpWithFormats(loaded));
  std::filesystem::remove_all(dir);
}

TEST(XlsxXmlWriter, EscapesForTextAttributesAndPlainXml) {
  struct TCase {
    std::u16string In;
    const char* Text;
    const char* Attribute;
    const char* Plain;  // what ODS parts and kept markup get
  };
  // Tabs and line feeds stay as they are in text but become references in attributes, where a
  // parser would turn them into spaces; a carriage return is a reference everywhere, since a
  // parser would read it as a line feed. An underscore is escaped only in text and only before a
  // real escape: G is no hex digit and _x12_ has too few digits. Plain XML has no such escape, so
  // characters it cannot hold are dropped.
  const TCase cases[] = {
      {u"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f", "a&amp;b&lt;c&gt;d&quot;e'f", "a&amp;b&lt;c&gt;d&quot;e'f"},
      {u"_x0041_", "_x005F_x0041_", "_x0041_", "_x0041_"},
      {u"_x00G1_ _x12_", "_x00G1_ _x12_", "_x00G1_ _x12_", "_x00G1_ _x12_"},
      {Lit(u"\x0000\x0001"), "_x0000__x0001_", "_x0000__x0001_", ""},
      {u"\t\n\r", "\t\n&#13;", "&#9;&#10;&#13;", "&#9;&#10;&#13;"},
      {u"\xD83D\xDE00", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {u"\xDE00\xD83D", "_xDE00__xD83D_", "_xDE00__xD83D_", ""},
      {u"\xFFFF\x00E9", "_xFFFF_\xC3\xA9", "_xFFFF_\xC3\xA9", "\xC3\xA9"},
  };
  for (const TCase& c : cases) {
    // The functions append to their target, so each case starts with empty strings.
    std::string text, attribute, plain;
    AppendXlsxEscaped(text, c.In, false);
    AppendXlsxEscaped(attribute, c.In, true);
    AppendXmlEscaped(plain, c.In, xemPlain);
    EXPECT_EQ(text, c.Text);
    EXPECT_EQ(attribute, c.Attribute);
    EXPECT_EQ(plain, c.Plain);
  }
  // UTF-8 text takes the same rules.
  std::string utf8;
  // The control byte is dropped, the two-byte character passes through whole and the tab becomes a
  // reference, as in the UTF-16 cases.
  AppendXmlEscaped(utf8, std::string_view("<\x01\xC3\xA9\t"), xemPlain);
  EXPECT_EQ(utf8, "&lt;\xC3\xA9&#9;");
}
