// The ODS reader and writer: our own round trips (ODS to ODS, ODS to XLSX to ODS) compared by a
// full dump, the package layout, number formats through data styles, documents written by hand
// for the reader's rules (groups, repeats, spans, value types, styles), and bad input.

#include <gtest/gtest.h>
#include <zip.h>

#include <sstream>

#include "OdsTestPackage.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Ods.Package.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "WorkbookDump.hpp"

using namespace Quadrivon;
using OdsTest::LoadOds;
using OdsTest::SaveOds;
using namespace QdvTest;

namespace {



// Sets HasFormatOverride along with FormatOverride. The tests read a cell's format back through
// ResolveFormat, so the flag has to go with the format or the override would not be marked as
// present.
TCell Formatted(TCellValue AValue, const TCellFormat& AFormat) {
  TCell c;
  c.Value = std::move(AValue);
  c.FormatOverride = AFormat;
  c.HasFormatOverride = true;
  return c;
}

// Starts from the default format and changes nothing but the number format, so a cell built with
// this differs from a plain one in its code alone. That way a mismatch after a round trip points
// at the number format.
TCellFormat WithCode(const char16_t* ACode) {
  TCellFormat f = TCellFormat::Default();
  f.NumberFormat = ACode;
  return f;
}

// Takes the address as A1 text to keep the builders readable. Loops that count rows use
// TCellAddress::Create(column, row) instead, with the column first and both counted from 1.
void Put(TWorksheet& ASheet, const char16_t* AAddress, const TCell& ACell) {
  ASheet.SetCell(TCellAddress::FromA1(AAddress), ACell);
}

// The cached result is taken as given and not calculated. Nothing here checks that it fits the
// formula; the round trips check that the formula text and the cached value are both carried, each
// as its own thing.
TCell FormulaCell(const char16_t* AFormula, TCellValue ACached) {
  TCell c;
  c.Value = TCellValue::FromFormula(AFormula);
  c.SetCachedResult(ACached);
  return c;
}

// A workbook with every kind of content the format carries.
void BuildRichBook(TWorkbook& ABook) {
  // Works on the sheet that a new workbook already has, so the sheets added further down become
  // numbers 1 and 2, and the tests can rely on three sheets in that order.
  ABook.NewWorkbook();
  TWorksheet& s = *ABook.GetSheet(0);
  s.SetName(u"Data Sheet");
  Put(s, u"A1", TextCell(u"Item"));
  Put(s, u"B1", NumberCell(1234.5));
  Put(s, u"C1", Formatted(TCellValue::FromNumber(0.256), WithCode(u"0.0%")));
  // Dates are day serials with the time as the fraction: 45352.5 is noon on 1 March 2024, and
  // 45292 in H1 is sixty days before that date, 1 January 2024. I1 holds 1.5 days, which [h] shows
  // as 36 hours, so a reader that dropped whole days would be caught.
  Put(s, u"D1", Formatted(TCellValue::FromNumber(45352.5), WithCode(u"m/d/yyyy h:mm")));
  Put(s, u"E1", Formatted(TCellValue::FromNumber(-99.125), WithCode(u"#,##0.00;[Red](#,##0.00)")));
  Put(s, u"F1", Formatted(TCellValue::FromNumber(0.75), WithCode(u"# ?/?")));
  Put(s, u"G1", Formatted(TCellValue::FromNumber(12345.678), WithCode(u"0.00E+00")));
  Put(s, u"H1", Formatted(TCellValue::FromNumber(45292), WithCode(u"dddd, mmmm d, yyyy")));
  Put(s, u"I1", Formatted(TCellValue::FromNumber(1.5), WithCode(u"[h]:mm:ss")));
  Put(s, u"J1", Formatted(TCellValue::FromText(u"x"), WithCode(u"@")));
  // ODF collapses runs of white space in a paragraph and drops it at the start, so this text
  // survives only if blanks and tabs are written as elements of their own and the line break
  // starts a second paragraph.
  Put(s, u"A2", TextCell(u"  two  spaces\tand a tab\nsecond line"));
  TCell boolean;
  boolean.Value = TCellValue::FromBoolean(true);
  Put(s, u"B2", boolean);
  TCell error;
  error.Value = TCellValue::FromError(ceNA);
  Put(s, u"C2", error);
  // OpenFormula separates arguments with semicolons, so the comma here has to be translated on
  // saving and translated back on loading. The cell ranges change their spelling too, to the
  // bracketed form.
  Put(s, u"D2", FormulaCell(u"=SUM(B1,C1:C3)*2", TCellValue::FromNumber(2470.512)));
  // The semicolon inside the string looks like an OpenFormula separator. Translation must leave
  // quoted text alone, or "a;b" would come back as "a,b".
  Put(s, u"E2", FormulaCell(u"=IF(B1>0,\"a;b\",\"neg\")", TCellValue::FromText(u"a;b")));
  Put(s, u"F2", FormulaCell(u"=1/0", TCellValue::FromError(ceDiv0)));
  // Refers to sheets that are added further down, one name needing quotes for its blank and one
  // not, with a relative and an absolute reference. The names must stay the same as those given to
  // AddSheet.
  Put(s, u"G2", FormulaCell(u"='Other Sheet'!A1+Other2!$B$2", TCellValue::FromNumber(3)));
  Put(s, u"H2", FormulaCell(u"=B1>0", TCellValue::FromBoolean(true)));
  // Commas and semicolons swap their roles in inline arrays: in OpenFormula the semicolon parts
  // columns and the bar parts rows. A translation that treated this comma as an argument separator
  // and left the semicolon alone would turn a 2 by 2 array into something else.
  Put(s, u"I2", FormulaCell(u"=SUM({1,2;3,4})", TCellValue::FromNumber(10)));
  // One format that departs from the default in font, fill, alignment, borders and protection at
  // once. The four border sides have different line styles, and three colours among them, so sides
  // that were mixed up would show.
  TCellFormat styled = TCellFormat::Default();
  styled.Font.Name = u"Arial";
  styled.Font.Size = 14;
  styled.Font.Bold = true;
  styled.Font.Italic = true;
  styled.Font.Underline = usSingle;
  styled.Font.Strikethrough = true;
  styled.Font.Color = TColorRef::FromARGB(0xFFFF0000u);
  styled.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFFFFFF00u));
  styled.Alignment.Horizontal = haCenter;
  styled.Alignment.Vertical = vaTop;
  styled.Alignment.WrapText = true;
  styled.Alignment.TextRotation = 45;
  styled.Border.Left = {blsThin, TColorRef::FromARGB(0xFF000000u)};
  styled.Border.Top = {blsMedium, TColorRef::FromARGB(0xFF0000FFu)};
  styled.Border.Right = {blsThick, TColorRef::FromARGB(0xFF00FF00u)};
  styled.Border.Bottom = {blsDouble, TColorRef::FromARGB(0xFF000000u)};
  styled.Locked = false;
  Put(s, u"A3", Formatted(TCellValue::FromText(u"styled"), styled));
  Put(s, u"B3", Formatted(TCellValue::FromText(u"same"), styled));  // shares the style
  Put(s, u"C3", Formatted(TCellValue::Empty(), styled));            // formatting only
  // The texts of the runs, put together, must give the cell's own text: "bold", " plain\n" and
  // "red" make "bold plain\nred". The break falls at the end of the middle run, so the runs are
  // spread over two paragraphs in the file.
  TCell rich = TextCell(u"bold plain\nred");
  TCellFontInfo bold = TCellFontInfo::Default();
  bold.Bold = true;
  TCellFontInfo red = TCellFontInfo::Default();
  red.Color = TColorRef::FromARGB(0xFFFF0000u);
  rich.RichText = {{u"bold", bold}, {u" plain\n", TCellFontInfo::Default()}, {u"red", red}};
  Put(s, u"D3", rich);
  Put(s, u"A5", TextCell(u"merged"));
  // The first merge has a value in its top left cell and spans rows and columns; the second covers
  // cells that hold nothing, so a merge must be written even where there is no cell to carry it.
  s.MergeRange(TCellRange::FromA1(u"A5:C6"));
  s.MergeRange(TCellRange::FromA1(u"E5:F5"));
  // Columns and rows are counted from 1, so these are columns A, C and D and rows 3 and 7. Row 7
  // has no cells of its own, which makes the writer state a hidden row inside a gap.
  s.Sizing().SetColWidthChars(1, 20);
  s.Sizing().SetColWidthChars(3, 4.5);
  s.Sizing().SetColHidden(4, true);
  s.Sizing().SetRowHeightPt(3, 30);
  s.Sizing().SetRowHidden(7, true);
  Put(s, u"A9", NumberCell(1));
  // Leaves nearly a thousand rows without cells after the table, a gap to be written as a repeat
  // and counted again on loading. A slip of one in the repeat would move this cell.
  Put(s, u"A1000", NumberCell(2));
  TDataValidationRule list;
  list.Ranges = {TCellRange::FromA1(u"H5:H7")};
  list.ValidationType = dvtList;
  // The list is a quoted literal, so the inner quotes are part of the formula. The messages, the
  // warning style and the hidden drop-down are set too, as the rules are later compared whole
  // apart from their names.
  list.Formula1 = u"\"a,b,c\"";
  list.AllowBlank = true;
  list.ShowInputMessage = true;
  list.PromptTitle = u"Title";
  list.Prompt = u"Pick one";
  list.ShowErrorMessage = true;
  list.ErrorStyle = dvesWarning;
  list.Error = u"Not in list";
  list.HideDropDown = true;
  s.Validations().AddRule(list);
  TDataValidationRule whole;
  whole.Ranges = {TCellRange::FromA1(u"I5")};
  whole.ValidationType = dvtWhole;
  // Needs both formulas as its two ends. The text length rule below compares with one limit, so
  // its Formula2 stays empty and must come back empty.
  whole.Operator_ = dvoBetween;
  whole.Formula1 = u"1";
  whole.Formula2 = u"10";
  s.Validations().AddRule(whole);
  TDataValidationRule length;
  length.Ranges = {TCellRange::FromA1(u"J5")};
  length.ValidationType = dvtTextLength;
  length.Operator_ = dvoLessEqual;
  length.Formula1 = u"5";
  s.Validations().AddRule(length);
  // The table is given its range, A10:B12, before the header texts are put in row 10. Rows 11 and
  // 12 stay without cells, so the range cannot be worked out from the contents and has to be
  // stored.
  auto table = std::make_unique<TSheetTable>(u"Sales", TCellRange::FromA1(u"A10:B12"));
  s.Tables().Add(std::move(table));
  Put(s, u"A10", TextCell(u"Name"));
  Put(s, u"B10", TextCell(u"Qty"));

  TWorksheet& o = *ABook.AddSheet(u"Other Sheet");
  Put(o, u"A1", NumberCell(1));
  TWorksheet& o2 = *ABook.AddSheet(u"Other2");
  Put(o2, u"B2", NumberCell(2));
  o2.SetVisibility(svHidden);
  // One name stands for a range and the other for a calculation. ODF has separate elements for the
  // two, named-range and named-expression, so both ways of writing a name are used.
  ABook.SetNamedFormula(u"MyRange", u"='Data Sheet'!$B$1:$C$3");
  ABook.SetNamedFormula(u"Rate", u"=0.05*2");
}

// ODF asks for the mimetype entry to come first, uncompressed and without an extra field, so that
// the type of the file can be told from fixed offsets without unpacking anything. Raw bytes are
// checked here for that reason, as a ZIP library would hide the layout.
TEST(OdsFormat, PackageLayoutMimetypeFirstAndStored) {
  TWorkbook book;
  BuildRichBook(book);
  const std::string bytes = SaveOds(book);
  // The first local header names "mimetype", stored, its bytes readable at offset 38.
  ASSERT_GT(bytes.size(), 100u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
  // The method is a two-byte field at offset 8 of the local header; its low byte would be 8 if the
  // entry were deflated.
  EXPECT_EQ(bytes[8], 0);  // method: stored
  EXPECT_EQ(bytes.substr(30, 8), "mimetype");
  // The fixed part of a local header takes 30 bytes and the name 8, so the data starts at 38 only
  // when there is no extra field. The type itself is 46 characters long.
  EXPECT_EQ(bytes.substr(38, 46), "application/vnd.oasis.opendocument.spreadsheet");
  zip_error_t error;
  // The zero leaves ownership of the buffer with the string, so the string has to outlive the
  // archive opened on it. Opening with ZIP_CHECKCONS adds consistency checks between the directory
  // and the local headers, which a plain open would let pass.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* z = zip_open_from_source(src, ZIP_CHECKCONS, &error);
  ASSERT_NE(z, nullptr);
  // The rich book has no drawings, so there are no picture or chart parts and the count is fixed.
  // The order checked below is that of the archive's directory.
  ASSERT_EQ(zip_get_num_entries(z, 0), 6);
  const char* expected[] = {"mimetype",     "meta.xml",    "styles.xml",
                            "settings.xml", "content.xml", "META-INF/manifest.xml"};
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(zip_get_name(z, static_cast<zip_uint64_t>(i), 0), expected[i]);
  // Every part is well-formed XML.
  for (int i = 1; i < 6; ++i) {
    // Starts from entry 1, as the mimetype at 0 is bare text. The size from the directory sets the
    // length of the buffer, and the read must fill it, so a part cut short is reported before the
    // XML parser sees it.
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    std::string part(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    ASSERT_EQ(zip_fread(f, part.data(), st.size), static_cast<zip_int64_t>(st.size));
    zip_fclose(f);
    EXPECT_NO_THROW(LoadXmlDocument(std::string_view(part))) << expected[i];
  }
  zip_close(z);
  // After a save the workbook counts as unmodified.
  EXPECT_FALSE(book.Modified());
}

// Compares the first trip piece by piece, since some things may rightly differ from the built
// book, such as the names of validations and the numbering of styles. The second trip starts from
// a book that has already come from ODS and is held to an exact match.
TEST(OdsFormat, RoundTripKeepsWhatTheFormatCarries) {
  TWorkbook original;
  BuildRichBook(original);
  TWorkbook first;
  LoadOds(first, SaveOds(original));
  // Values, formulas and resolved formats come back as built.
  ASSERT_EQ(first.SheetCount(), 3);
  const TWorksheet& s = *first.GetSheet(0);
  const TWorksheet& src = *original.GetSheet(0);
  EXPECT_EQ(s.Name(), u"Data Sheet");
  // Walks the cells of the source, so a lost cell shows as a wrong value at its address. Cells
  // that were added by mistake are not met here; the comparison of the counts after the loop
  // catches those.
  src.ForEachCell([&](const TCellAddress& a, const TCell& c) {
    const TCell got = s.GetCell(a);
    const std::string where = U8(a.ToA1());
    EXPECT_EQ(got.Value, c.Value) << where;
    EXPECT_EQ(got.HasCachedValue, c.HasCachedValue) << where;
    // Compared only where the source has a cached value, the flags having been matched just above.
    if (c.HasCachedValue) {
      EXPECT_EQ(got.CachedValue, c.CachedValue) << where;
    }
    // Each side resolves its formats through its own style sheet. The style indexes are not
    // compared, as two books may number equal styles differently.
    EXPECT_EQ(DumpDetail::Format(s.ResolveFormat(a, &first.StyleSheet())),
              DumpDetail::Format(src.ResolveFormat(a, &original.StyleSheet())))
        << where;
    EXPECT_EQ(got.RichText, c.RichText) << where;
  });
  EXPECT_EQ(s.CellCount(), src.CellCount());
  EXPECT_EQ(s.Merges().Items(), src.Merges().Items());
  EXPECT_NEAR(s.Sizing().GetColWidthChars(1), 20, 1e-6);
  // Widths go in digits of the default font, as they are.
  EXPECT_NEAR(s.Sizing().GetColWidthChars(3), 4.5, 1e-4);
  EXPECT_TRUE(s.Sizing().IsColHidden(4));
  EXPECT_NEAR(s.Sizing().GetRowHeightPt(3), 30, 1e-6);
  EXPECT_TRUE(s.Sizing().IsRowHidden(7));
  ASSERT_EQ(s.Validations().Count(), 3);
  for (int i = 0; i < 3; ++i) {
    // Copies are taken so that the names can be cleared. ODS cells refer to a validation by its
    // name, while the built rules were given none, so the name is left out and the rest must
    // match.
    TDataValidationRule a = s.Validations().GetRule(i), b = src.Validations().GetRule(i);
    a.Name.clear();
    b.Name.clear();
    EXPECT_EQ(a, b) << i;
  }
  ASSERT_EQ(s.Tables().Count(), 1);
  EXPECT_EQ(s.Tables().GetItem(0)->Name(), u"Sales");
  EXPECT_EQ(s.Tables().GetItem(0)->Ref(), TCellRange::FromA1(u"A10:B12"));
  EXPECT_EQ(first.GetSheet(2)->Visibility(), svHidden);
  std::u16string formula;
  ASSERT_TRUE(first.FindNamedFormula(u"MyRange", formula));
  EXPECT_EQ(formula, u"='Data Sheet'!$B$1:$C$3");
  ASSERT_TRUE(first.FindNamedFormula(u"Rate", formula));
  EXPECT_EQ(formula, u"=0.05*2");
  // A second trip changes nothing at all.
  TWorkbook second;
  // Uses the full dump, which takes in what the checks above do not ask about. If loading settles
  // the contents into a stable form, saving and loading once more must give the same dump.
  LoadOds(second, SaveOds(first));
  EXPECT_EQ(DumpWorkbook(second), DumpWorkbook(first));
}

// A large sheet of plain cells has its rows written on helpers: the package comes out byte for
// byte as one thread writes it, whatever the cells hold, with gaps between rows and cells and rows
// sized or hidden before, among and after the cells.
TEST(OdsFormat, LargeSheetWrittenOnHelpersIsTheSameAsOnOneThread) {
  TWorkbook book;
  book.NewWorkbook();
  TWorksheet& s = *book.GetSheet(0);
  TCellFormat bold = TCellFormat::Default();
  bold.Font.Bold = true;
  for (int32_t r = 1; r <= 24000; ++r) {
    // Leaves three kinds of gaps: single rows at multiples of 13, a band from 5001 to 5399, and
    // the even rows after 16000. Gaps have to be counted right wherever the rows are divided among
    // the helpers.
    if (r % 13 == 0 || (r > 5000 && r < 5400) || (r > 16000 && r % 2 == 0)) continue;
    auto at = [&](int32_t c) { return TCellAddress::Create(c, r); };
    s.SetCell(at(1), NumberCell(r * 0.5));
    // Rows at multiples of 5 get text with characters that XML must escape, the others plain text,
    // so both ways of writing text are met throughout the sheet.
    s.SetCell(at(2), TextCell(u"t" + IntToText(r) + (r % 5 ? u"" : u" <&> \"q\"")));
    if (r % 7) s.SetCell(at(3), Formatted(TCellValue::FromNumber(40000 + r), WithCode(u"yyyy-mm-dd")));
    s.SetCell(at(4), Formatted(TCellValue::FromNumber(r / 1000.0), WithCode(u"0.0%")));
    TCell boolean;
    boolean.Value = TCellValue::FromBoolean(r % 2 == 0);
    s.SetCell(at(5), boolean);
    // Column 6 stays empty all the way down, so a gap comes before the error cells here and before
    // the formulas in column 8.
    if (r % 11 == 0) {
      TCell error;
      error.Value = TCellValue::FromError(ceDiv0);
      s.SetCell(at(7), error);
    }
    // The formula text is the same all along while the cached number is the row's own, so a result
    // written in the wrong row would change the bytes.
    s.SetCell(at(8), FormulaCell(u"=A1*2", TCellValue::FromNumber(r)));
    if (r % 3 == 0) s.SetCell(at(9), Formatted(TCellValue(), bold));
    // Puts a cell after at least thirty empty columns, with two paragraphs of text, in rows at
    // multiples of 17 that were not skipped above.
    if (r % 17 == 0) s.SetCell(at(40), TextCell(u"far\nsecond line"));
  }
  // Rows 1 and 777 hold cells. Row 5200 lies in the empty band, 20000 is an even row that was
  // skipped, and 30000 comes after the last cell, so sized and hidden rows are met among cells,
  // inside gaps and past the end.
  s.Sizing().SetRowHeightPt(1, 30);
  s.Sizing().SetRowHeightPt(5200, 24);
  s.Sizing().SetRowHidden(777, true);
  s.Sizing().SetRowHidden(20000, true);
  s.Sizing().SetRowHidden(30000, true);
  // Keeps the sheet large if the pattern above is edited. Kept rows have at least the five cells
  // in columns 1, 2, 4, 5 and 8, and the optional columns take the total past the limit.
  ASSERT_GT(s.CellCount(), 100'000u);
  // The number of helpers is the one thing that differs between the saves. Zero gives the output
  // of one thread, which the others are measured against.
  auto save = [&](unsigned AHelpers) {
    std::ostringstream out(std::ios::binary);
    TOdsWriter::SaveToStream(book, out, AHelpers);
    return out.str();
  };
  const std::string one = save(0);
  // Compared as a bool, because EXPECT_EQ would print both packages in full on a mismatch.
  for (unsigned helpers : {1u, 3u}) EXPECT_TRUE(save(helpers) == one) << helpers << " helpers";
  // Equal bytes could still be equally wrong, so the package is loaded too. The two hidden rows
  // checked here have no cells, and are kept only if the writer states them for their own sake.
  TWorkbook back;
  LoadOds(back, one);
  EXPECT_EQ(back.GetSheet(0)->CellCount(), s.CellCount());
  EXPECT_TRUE(back.GetSheet(0)->Sizing().IsRowHidden(20000));
  EXPECT_TRUE(back.GetSheet(0)->Sizing().IsRowHidden(30000));
}

// One drawing of each kind. They are added as chart, picture and shape but come back sorted by
// their rows 2, 3 and 10, as chart, shape and picture, so the indexes in the checks do not follow
// the order of adding.
TEST(OdsFormat, ChartsAndPicturesRoundTrip) {
  TWorkbook book;
  TWorksheet& s = *book.GetSheet(0);
  s.SetName(u"Data");
  Put(s, u"A1", TextCell(u"Apple"));
  Put(s, u"A2", TextCell(u"Pear"));
  Put(s, u"B1", NumberCell(3));
  Put(s, u"B2", NumberCell(5));
  auto chart = std::make_unique<TSheetDrawing>();
  chart->Kind = sdkChart;
  chart->Name = u"Sales chart";
  chart->ChartType = sctBar;
  chart->Title = u"Sales";
  // An anchor of this kind gives one corner cell and a size, with no second corner. The size
  // therefore has to come back from the file itself and not from the widths of the columns it
  // covers.
  chart->Anchor.Kind = dakOneCell;
  chart->Anchor.FromCol = 4;
  chart->Anchor.FromRow = 2;
  chart->Anchor.ExtCxEmu = 4 * EmuPerInch;
  chart->Anchor.ExtCyEmu = 3 * EmuPerInch;
  TSheetChartSeries series;
  // The series is given formulas and no values. The numbers and names checked after loading must
  // therefore have been taken from B1:B2 and A1:A2 on the way through the file.
  series.ValuesFormula = u"Data!$B$1:$B$2";
  series.CategoriesFormula = u"Data!$A$1:$A$2";
  series.PlotKind = sctBar;
  chart->SetSeries({series});
  s.Drawings().Add(std::move(chart));
  auto picture = std::make_unique<TSheetDrawing>();
  picture->Kind = sdkPicture;
  // The bytes begin like a PNG but are not a whole picture. They need to be carried unchanged, so
  // nothing on the way may depend on decoding them.
  picture->SetImage({0x89, 'P', 'N', 'G', 1, 2, 3}, u"image/png");
  picture->Anchor.Kind = dakOneCell;
  picture->Anchor.FromCol = 2;
  picture->Anchor.FromRow = 10;
  picture->Anchor.ExtCxEmu = EmuPerInch;
  picture->Anchor.ExtCyEmu = EmuPerInch / 2;
  s.Drawings().Add(std::move(picture));
  auto shape = std::make_unique<TSheetDrawing>();
  shape->Kind = sdkShape;
  shape->Name = u"Box";
  shape->PresetGeom = u"triangle";
  // These colours have red in the low byte, as the notes beside them show, unlike the ARGB values
  // given to TColorRef elsewhere. A swap of the bytes in the file would turn red into blue.
  shape->FillColor = 0x0000FF;  // red
  shape->LineColor = 0xFF0000;  // blue
  shape->Rotation = 90;
  shape->Text = u"note";
  shape->Anchor.Kind = dakOneCell;
  shape->Anchor.FromCol = 6;
  shape->Anchor.FromRow = 3;
  // Starts the shape a tenth of an inch inside its column, so the offset is tested as well as the
  // cell.
  shape->Anchor.FromColOffEmu = EmuPerInch / 10;
  shape->Anchor.ExtCxEmu = 2 * EmuPerInch;
  shape->Anchor.ExtCyEmu = EmuPerInch;
  s.Drawings().Add(std::move(shape));
  TWorkbook back;
  LoadOds(back, SaveOds(book));
  const TSheetDrawingList& drawings = back.GetSheet(0)->Drawings();
  ASSERT_EQ(drawings.Count(), 3);
  const TSheetDrawing& sh = *drawings.GetItem(1);  // document order: row by row
  EXPECT_EQ(sh.Kind, sdkShape);
  EXPECT_EQ(sh.Name, u"Box");
  EXPECT_EQ(sh.PresetGeom, u"triangle");
  EXPECT_EQ(sh.FillColor, 0x0000FFu);
  EXPECT_EQ(sh.LineColor, 0xFF0000u);
  EXPECT_TRUE(sh.HasLine);
  EXPECT_EQ(sh.Rotation, 90);
  EXPECT_EQ(sh.Text, u"note");
  EXPECT_EQ(sh.Anchor.FromCol, 6);
  EXPECT_EQ(sh.Anchor.FromColOffEmu, EmuPerInch / 10);
  // A quarter turn makes the shape stand upright on the sheet, but the extent must still be the
  // one from before the turn, two inches wide.
  EXPECT_EQ(sh.Anchor.ExtCxEmu, 2 * EmuPerInch);
  const TSheetDrawing& c = *drawings.GetItem(0);
  EXPECT_EQ(c.Kind, sdkChart);
  EXPECT_EQ(c.ChartType, sctBar);
  EXPECT_EQ(c.Title, u"Sales");
  EXPECT_EQ(c.Name, u"Sales chart");
  EXPECT_EQ(c.Anchor.FromCol, 4);
  EXPECT_EQ(c.Anchor.FromRow, 2);
  EXPECT_EQ(c.Anchor.ExtCxEmu, 4 * EmuPerInch);
  ASSERT_EQ(c.Series().size(), 1u);
  // The values come back as numbers and the categories as text, in the order of the cells they
  // refer to.
  EXPECT_EQ(c.Series()[0].Values, (std::vector<double>{3, 5}));
  EXPECT_EQ(c.Series()[0].Categories, (std::vector<std::u16string>{u"Apple", u"Pear"}));
  const TSheetDrawing& p = *drawings.GetItem(2);
  EXPECT_EQ(p.Kind, sdkPicture);
  EXPECT_EQ(p.ImageBytes(), (TBytes{0x89, 'P', 'N', 'G', 1, 2, 3}));
  EXPECT_EQ(p.ContentType(), u"image/png");
  EXPECT_EQ(p.Anchor.FromRow, 10);
  EXPECT_EQ(p.Anchor.ExtCyEmu, EmuPerInch / 2);
}

// A chart's legend keeps its side; its axes keep their titles, gridlines and fixed scales.
TEST(OdsFormat, ChartLegendsAndAxesRoundTrip) {
  // The sides are listed in the order in which the charts are placed down the sheet, so chart i
  // after loading is checked against sides[i].
  const TSheetChartLegendPos sides[] = {clpBottom, clpTop, clpLeft, clpRight, clpTopRight};
  TWorkbook book;
  TWorksheet& s = *book.GetSheet(0);
  s.SetName(u"Data");
  Put(s, u"A1", TextCell(u"Apple"));
  Put(s, u"B1", NumberCell(3));
  int32_t row = 1;
  for (const TSheetChartLegendPos side : sides) {
    auto chart = std::make_unique<TSheetDrawing>();
    chart->Kind = sdkChart;
    chart->ChartType = sctLine;
    chart->LegendPos = side;
    chart->ChartCatAxis.Title = u"Month";
    chart->ChartValueAxis.Title = u"Sales";
    chart->ChartValueAxis.MajorGridlines = true;
    // Only the chart with its legend on top gets these lines, so the flag is tested both set and
    // unset, and a reader that switched it on for all would fail.
    chart->ChartCatAxis.MinorGridlines = side == clpTop;
    // The values below count as fixed only with these flags set. The category axis is left without
    // them, and its HasMin is checked after loading so that the scale of one axis cannot slip over
    // to the other.
    chart->ChartValueAxis.HasMin = chart->ChartValueAxis.HasMax = chart->ChartValueAxis.HasMajorUnit = true;
    chart->ChartValueAxis.MinVal = -5;
    chart->ChartValueAxis.MaxVal = 250;
    chart->ChartValueAxis.MajorUnitVal = 25;
    chart->Anchor.Kind = dakOneCell;
    chart->Anchor.FromCol = 4;
    chart->Anchor.FromRow = row;
    chart->Anchor.ExtCxEmu = 4 * EmuPerInch;
    chart->Anchor.ExtCyEmu = 3 * EmuPerInch;
    // Puts the charts at rows 1, 21, 41, 61 and 81. Drawings are loaded row by row, so distinct
    // rising rows are what keeps them in the order of the sides.
    row += 20;
    TSheetChartSeries series;
    series.ValuesFormula = u"Data!$B$1:$B$1";
    series.CategoriesFormula = u"Data!$A$1:$A$1";
    chart->SetSeries({series});
    s.Drawings().Add(std::move(chart));
  }
  TWorkbook back;
  LoadOds(back, SaveOds(book));
  const TSheetDrawingList& drawings = back.GetSheet(0)->Drawings();
  ASSERT_EQ(drawings.Count(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    const TSheetDrawing& c = *drawings.GetItem(i);
    EXPECT_TRUE(c.ShowLegend);
    EXPECT_EQ(c.LegendPos, sides[i]) << i;
    EXPECT_EQ(U8(c.ChartCatAxis.Title), "Month");
    EXPECT_EQ(U8(c.ChartValueAxis.Title), "Sales");
    EXPECT_TRUE(c.ChartValueAxis.MajorGridlines);
    EXPECT_FALSE(c.ChartCatAxis.MajorGridlines);
    EXPECT_EQ(c.ChartCatAxis.MinorGridlines, sides[i] == clpTop);
    EXPECT_TRUE(c.ChartValueAxis.HasMin && c.ChartValueAxis.HasMax && c.ChartValueAxis.HasMajorUnit);
    EXPECT_EQ(c.ChartValueAxis.MinVal, -5);
    EXPECT_EQ(c.ChartValueAxis.MaxVal, 250);
    EXPECT_EQ(c.ChartValueAxis.MajorUnitVal, 25);
    EXPECT_FALSE(c.ChartCatAxis.HasMin);
  }
}

// Frames that show one picture or the same chart at one size, on any sheet, refer to one part of
// the package; a chart at another size has its own.
TEST(OdsFormat, PicturesAndChartsSharedByFramesAreWrittenOnce) {
  TWorkbook book;
  TWorksheet& s = *book.GetSheet(0);
  s.SetName(u"Data");
  Put(s, u"B1", NumberCell(3));
  Put(s, u"B2", NumberCell(5));
  TWorksheet& other = *book.AddSheet(u"Other");
  // The chart and the picture serve as patterns that the loop copies. The copies share their
  // content and differ in their anchors, which is what sharing a part has to recognise.
  TSheetDrawing chart;
  chart.Kind = sdkChart;
  chart.ChartType = sctBar;
  chart.Title = u"Sales";
  chart.Anchor.Kind = dakOneCell;
  chart.Anchor.ExtCxEmu = 4 * EmuPerInch;
  chart.Anchor.ExtCyEmu = 3 * EmuPerInch;
  TSheetChartSeries series;
  series.ValuesFormula = u"Data!$B$1:$B$2";
  series.PlotKind = sctBar;
  chart.SetSeries({series});
  TSheetDrawing picture;
  picture.Kind = sdkPicture;
  picture.SetImage({0x89, 'P', 'N', 'G', 7, 8, 9}, u"image/png");
  picture.Anchor.Kind = dakOneCell;
  picture.Anchor.ExtCxEmu = EmuPerInch;
  picture.Anchor.ExtCyEmu = EmuPerInch;
  for (int32_t i = 0; i < 6; ++i) {
    // Even numbers copy the picture and odd ones the chart. Frames 0 to 3 go on the first sheet
    // and 4 and 5 on the second, so both a picture and a chart are also met across sheets.
    auto frame = std::make_unique<TSheetDrawing>(i % 2 ? chart : picture);
    frame->Anchor.FromCol = 2 + 6 * i;
    frame->Anchor.FromRow = 4;
    // Makes the last chart an inch wider than the others. Charts 1 and 3 can share one object,
    // while this one needs a second.
    if (i == 5) frame->Anchor.ExtCxEmu = 5 * EmuPerInch;
    (i < 4 ? s : other).Drawings().Add(std::move(frame));
  }
  const std::string saved = SaveOds(book);
  // The archive class is named for XLSX but is used here as a plain ZIP reader, to look for parts
  // by name.
  TXlsxArchive archive(std::vector<uint8_t>(saved.begin(), saved.end()));
  // Three pictures leave one image file, and three charts of two sizes leave two objects. The lack
  // of a next number shows that nothing was written twice.
  EXPECT_TRUE(archive.HasPart("Pictures/image1.png"));
  EXPECT_FALSE(archive.HasPart("Pictures/image2.png"));
  EXPECT_TRUE(archive.HasPart("Object 2/content.xml"));  // the wider chart
  EXPECT_FALSE(archive.HasPart("Object 3/content.xml"));
  TWorkbook back;
  LoadOds(back, saved);
  // Sharing parts must not lose frames: all six come back, and the loop below checks that each
  // still finds its own picture or chart.
  ASSERT_EQ(back.GetSheet(0)->Drawings().Count() + back.GetSheet(1)->Drawings().Count(), 6);
  for (int32_t sheet = 0; sheet < 2; ++sheet)
    for (int32_t i = 0; i < back.GetSheet(sheet)->Drawings().Count(); ++i) {
      const TSheetDrawing& d = *back.GetSheet(sheet)->Drawings().GetItem(i);
      // The macros of googletest are made so that they can stand in an if and else without braces,
      // and the else still belongs to this if.
      if (d.Kind == sdkPicture) EXPECT_EQ(d.ImageBytes(), picture.ImageBytes());
      else EXPECT_EQ(d.Title, u"Sales");
    }
}

// Cells compared by value, cached result and resolved format (style indexes differ per format).
std::string CellsDump(const TWorkbook& ABook) {
  // Builds text so that a mismatch shows the cell concerned. Rich text, sizes, validations, tables
  // and drawings are not part of it, so a comparison through this says nothing about them.
  std::string out;
  for (const auto& sheet : ABook.Sheets()) {
    out += "sheet " + U8(sheet->Name()) + "\n";
    // Formats are written out as resolved through the book's own style sheet, which lets books
    // with differently numbered styles give the same text.
    sheet->ForEachCell([&](const TCellAddress& a, const TCell& c) {
      out += U8(a.ToA1()) + ' ' + DumpDetail::Value(c.Value) +
             (c.HasCachedValue ? " cached " + DumpDetail::Value(c.CachedValue) : std::string()) + ' ' +
             DumpDetail::Format(sheet->ResolveFormat(a, &ABook.StyleSheet())) + '\n';
    });
    for (const TMergedRange& m : sheet->Merges().Items()) out += "merge " + U8(m.AsRange().ToA1()) + '\n';
  }
  for (const auto& [name, formula] : ABook.NamedFormulas()) out += "name " + U8(name) + ' ' + U8(formula) + '\n';
  return out;
}

// Goes from ODS to XLSX and back to ODS. The result is compared with the book after its first ODS
// trip and not with the one built by hand, so what is measured is the detour through XLSX.
TEST(OdsFormat, RoundTripThroughXlsx) {
  TWorkbook original;
  BuildRichBook(original);
  TWorkbook first;
  LoadOds(first, SaveOds(original));
  std::ostringstream xlsx(std::ios::binary);
  TXlsxWriter::SaveToStream(first, xlsx);
  TWorkbook viaXlsx;
  std::istringstream in(xlsx.str(), std::ios::binary);
  TXlsxReader::LoadFromStream(viaXlsx, in);
  TWorkbook back;
  LoadOds(back, SaveOds(viaXlsx));
  EXPECT_EQ(CellsDump(back), CellsDump(first));
}

TEST(OdsFormat, NumberFormatsSurviveAsDataStyles) {
  const char16_t* codes[] = {
      u"0",
      u"0.00",
      u"#,##0",
      u"#,##0.00",
      u"0%",
      u"0.00%",
      u"0.00E+00",
      u"# ?/?",
      u"# ?\?/?\?",
      u"m/d/yyyy",
      u"d-mmm-yy",
      u"dddd, mmmm d, yyyy",
      u"h:mm AM/PM",
      u"h:mm:ss",
      u"[h]:mm:ss",
      u"mm:ss.0",
      u"yyyy-mm-dd hh:mm",
      u"@",
      u"0.00;[Red]-0.00",
      u"0;(0);\"zero\"",
      u"\"kg \"0.0",
      u"#,##0.00 [$€]",
      u"$#,##0.00",
      // Four sections (the last for text), sections picked by tests of their own,
      // thousands shown by trailing commas, fills.
      u"0;-0;\"zero\";\"txt: \"@",
      u"0.00;-0.00;;@",
      u"[>100][Green]0.0;[<0][Red]-0.0;0.00",
      u"[<=50]0;[<>75]0.0;0.00",
      u"[>=1000]#,##0,\"k\";0",
      u"#,##0.0,",
      u"0.0,,",
      u"$* #,##0.00",
      // Currency symbols with their locales.
      u"#,##0.00 [$€-407]",
      u"[$£-809]#,##0.00",
      u"[$¥-411]#,##0",
      // Blanks that line numbers up with bracketed negative ones, as accounting formats have them.
      u" $* #,##0.00 ; $* (#,##0.00); $* -# ; @ ",
      // An exponent in steps of three digits; General among other parts of a section.
      u"##0.0E+0",
      u"General;[Red]-General",
      u"General\" kg\"",
      // Dates whose day and month names keep their locale.
      u"[$-409]dddd",
      u"[$-407]mmmm yyyy",
  };
  // Places the codes down column A in the order of the array. The value is the same in all of
  // them, as the codes are what is compared and not the displayed text.
  TWorkbook book;
  TWorksheet& s = *book.GetSheet(0);
  int row = 1;
  for (const char16_t* code : codes)
    s.SetCell(TCellAddress::Create(1, row++), Formatted(TCellValue::FromNumber(1.25), WithCode(code)));
  TWorkbook back;
  LoadOds(back, SaveOds(book));
  row = 1;
  for (const char16_t* code : codes) {
    // Counts the rows again from 1, so code and row stay paired only while both loops run through
    // the array in the same order.
    const TCellFormat f = back.GetSheet(0)->ResolveFormat(TCellAddress::Create(1, row++), &back.StyleSheet());
    // Bare blanks at the ends of a whole code show nothing and are not written.
    EXPECT_EQ(U8(f.NumberFormat), U8(TrimBlanks(code)));
  }
}

// Times of day are written as times: a date on 31 December 1899 reads as a day late elsewhere.
// ODS cannot centre across cells; such a cell is written centred in itself rather than losing
// its alignment.
TEST(OdsFormat, CentreAcrossSelectionIsWrittenCentred) {
  TWorkbook book;
  TCellFormat across = TCellFormat::Default();
  // Asks for centring over a selection, which is expected back as plain centring, and not as the
  // general alignment of a cell without any setting.
  across.Alignment.Horizontal = haCenterContinuous;
  book.GetSheet(0)->SetCell(TCellAddress::Create(1, 1), Formatted(TCellValue::FromText(u"title"), across));
  TWorkbook back;
  LoadOds(back, SaveOds(book));
  const TCell& cell = back.GetSheet(0)->GetCellAt(1, 1);
  // Reads the alignment straight from the style record that the loaded cell points to, instead of
  // going through ResolveFormat.
  EXPECT_EQ(back.StyleSheet().CellXfs()[cell.StyleIndex].Alignment.Horizontal, haCenter);
}

TEST(OdsFormat, TimesOfDayAreWrittenAsTimes) {
  // A format of hours, minutes and seconds alone writes its number as a span of time, of any
  // length and sign, as other programs do: a date before March 1900 would read a day off there.
  struct TCase {
    // Value is the number in the cell, Code its format, and Written a piece of XML that
    // content.xml must contain for it.
    double Value;
    const char16_t* Code;
    const char* Written;
  };
  // Hours are the number times 24: 0.375 gives 9, 1.75 gives 42 and 45352.5 gives 1088460, never
  // wrapped at a day. The sign goes before the P, and a fraction of a second is written with three
  // digits. In mm:ss the letter m means minutes, while mmm on its own is a month, so that case
  // stays a date.
  const TCase cases[] = {
      {0.375, u"h:mm:ss", "office:value-type=\"time\" office:time-value=\"PT09H00M00S\""},
      {0.0, u"h:mm:ss", "office:time-value=\"PT00H00M00S\""},
      {0.5 + 1.0 / 86400000.0 * 250, u"h:mm:ss", "office:time-value=\"PT12H00M00.250S\""},
      {45352.5, u"h:mm:ss", "office:time-value=\"PT1088460H00M00S\""},
      {1.75, u"[h]:mm:ss", "office:time-value=\"PT42H00M00S\""},
      {-0.25, u"[h]:mm", "office:time-value=\"-PT06H00M00S\""},
      {1.75, u"mm:ss", "office:time-value=\"PT42H00M00S\""},
      {0.75, u"hh:mm AM/PM", "office:time-value=\"PT18H00M00S\""},
      // Formats with a date part stay dates.
      {45352.75, u"d/m/yyyy h:mm", "office:date-value=\"2024-03-01T18:00:00\""},
      {45352.5, u"mmm", "office:date-value=\"2024-03-01T12:00:00\""},
  };
  TWorkbook book;
  TWorksheet& s = *book.GetSheet(0);
  int row = 1;
  for (const TCase& c : cases)
    s.SetCell(TCellAddress::Create(1, row++), Formatted(TCellValue::FromNumber(c.Value), WithCode(c.Code)));
  const std::string saved = SaveOds(book);
  // Looks at the text of the XML itself, because a reader that undid a wrong spelling would hide
  // it from a round trip.
  TXlsxArchive archive(std::vector<uint8_t>(saved.begin(), saved.end()));
  const std::vector<uint8_t> bytes = archive.ReadPart("content.xml");
  const std::string content(bytes.begin(), bytes.end());
  // Finds the text anywhere in the part, so it does not tie a spelling to its cell. Two cases
  // share the 42 hours; the check of the values below goes row by row.
  for (const TCase& c : cases) EXPECT_NE(content.find(c.Written), std::string::npos) << c.Written;
  TWorkbook back;
  LoadOds(back, saved);
  row = 1;
  // The tolerance is in days and comes to less than a tenth of a millisecond, so the quarter of a
  // second in the third case has to survive.
  for (const TCase& c : cases)
    EXPECT_NEAR(back.GetSheet(0)->GetCellAt(1, row++).Value.Number, c.Value, 1e-9) << U8(c.Code);
}

// ---- documents written by hand ----

std::string Package(const std::string& AContentBody, const std::string& AStyles = "",
                    const std::string& AAutoStyles = "", bool AWithContent = true) {
  // Only these prefixes are declared. Bodies further down also use draw, svg, xlink and loext, so
  // the tests that expect them to load rely on the reader going by the prefix and not needing its
  // declaration.
  const std::string ns =
      " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
      " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
      " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
      " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
      " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
      " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\"";
  std::ostringstream out(std::ios::binary);
  TOdsZipWriter zip(out);
  // Added first and stored, as the format asks. The package holds no manifest or settings, so the
  // reader is also shown to manage without them.
  zip.AddStored("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
  // Styles given in AStyles become the common styles in styles.xml; those in AAutoStyles go into
  // content.xml beside the table. Cells can name styles from either place.
  zip.AddDeflated("styles.xml", "<office:document-styles" + ns + "><office:styles>" + AStyles +
                                    "</office:styles></office:document-styles>");
  // Without this part the package is still ODS by its mimetype, which the test of bad input uses
  // for an empty workbook.
  if (AWithContent)
    zip.AddDeflated("content.xml", "<office:document-content" + ns + "><office:automatic-styles>" + AAutoStyles +
                                       "</office:automatic-styles><office:body><office:spreadsheet>" + AContentBody +
                                       "</office:spreadsheet></office:body></office:document-content>");
  // Must come before the bytes are taken, as a ZIP ends with its directory and is not readable
  // without it.
  zip.Close();
  return out.str();
}

std::string Show(const TWorkbook& ABook, int ASheet, const char16_t* AAddress) {
  // Gives the text a user would see, after the number format is applied, so checks through this
  // cover the value and its format together.
  const TWorksheet& s = *ABook.GetSheet(ASheet);
  return U8(s.GetDisplayText(TCellAddress::FromA1(AAddress), &ABook.StyleSheet()));
}

// Rows are counted through all their containers. The header is row 1, the group holds row 2 and a
// thousand empty rows up to 1002, and the three repeated rows are 1003 to 1005. In those, two
// sevens and 16000 empty cells put "far" in column 16003.
TEST(OdsReader, RowsInGroupsAndRepeatsKeepTheirPlaces) {
  TWorkbook book;
  LoadOds(book, Package("<table:table table:name=\"S\">"
                        "<table:table-header-columns><table:table-column/></table:table-header-columns>"
                        "<table:table-column table:number-columns-repeated=\"2\"/>"
                        "<table:table-header-rows><table:table-row><table:table-cell "
                        "office:value-type=\"string\"><text:p>head</text:p></table:table-cell></table:table-row></"
                        "table:table-header-rows>"
                        "<table:table-row-group><table:table-row><table:table-cell office:value-type=\"float\" "
                        "office:value=\"1\"/></table:table-row>"
                        "<table:table-rows><table:table-row "
                        "table:number-rows-repeated=\"1000\"><table:table-cell/></table:table-row></table:table-rows>"
                        "</table:table-row-group>"
                        "<table:table-row table:number-rows-repeated=\"3\"><table:table-cell "
                        "table:number-columns-repeated=\"2\" office:value-type=\"float\" office:value=\"7\"/>"
                        "<table:table-cell table:number-columns-repeated=\"16000\"/><table:table-cell "
                        "office:value-type=\"string\"><text:p>far</text:p></table:table-cell></table:table-row>"
                        "<table:unknown-element><table:table-row/></table:unknown-element>"
                        "<table:table-row table:number-rows-repeated=\"1000000000\"><table:table-cell "
                        "table:number-columns-repeated=\"1000000000\"/></table:table-row>"
                        "</table:table>"));
  const TWorksheet& s = *book.GetSheet(0);
  EXPECT_EQ(Show(book, 0, u"A1"), "head");
  EXPECT_EQ(Show(book, 0, u"A2"), "1");
  // Checks corners of the repeated block: both columns of its first row, then a cell in each of
  // the other two.
  for (const char16_t* a : {u"A1003", u"B1003", u"A1004", u"B1005"}) EXPECT_EQ(Show(book, 0, a), "7") << U8(a);
  EXPECT_EQ(s.GetCell(TCellAddress::Create(16003, 1003)).Value.Text, u"far");
  EXPECT_EQ(s.GetCell(TCellAddress::Create(16003, 1005)).Value.Text, u"far");
  // Two single cells, then three rows with three cells each. The empty repeats, even those of a
  // thousand million rows and columns, must not create cells.
  EXPECT_EQ(s.CellCount(), 2 + 9);
  // Row 2 lies inside a row group and gets outline level 1. The header container around row 1 is
  // not a group and gives no level.
  EXPECT_EQ(s.Sizing().GetRowOutlineLevel(2), 1);
  EXPECT_EQ(s.Sizing().GetRowOutlineLevel(1), 0);
  // Filling the book from a file does not count as a change by the user.
  EXPECT_FALSE(book.Modified());
}

TEST(OdsReader, ValueTypesAndDefaultFormats) {
  TWorkbook book;
  // The cells have no styles, so their display comes from a default chosen by the value type. They
  // also cover a boolean given as office:value, a number that cannot be read, a formula, and a
  // cell with paragraphs but no type.
  LoadOds(
      book,
      Package(
          "<table:table table:name=\"S\"><table:table-row>"
          "<table:table-cell office:value-type=\"percentage\" office:value=\"0.25\"/>"
          "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-03-01\"/>"
          "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-03-01T12:00:00\"/>"
          "<table:table-cell office:value-type=\"time\" office:time-value=\"PT12H30M00S\"/>"
          "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/>"
          "<table:table-cell office:value-type=\"boolean\" office:value=\"1\"/>"
          "<table:table-cell office:value-type=\"currency\" office:currency=\"EUR\" office:value=\"3.5\"/>"
          "<table:table-cell office:value-type=\"float\" office:value=\"oops\"><text:p>oops</text:p></table:table-cell>"
          "<table:table-cell table:formula=\"of:=[.A1]*2\" office:value-type=\"float\" office:value=\"0.5\"/>"
          "<table:table-cell><text:p>one</text:p><text:p/><text:p>th<text:s "
          "text:c=\"2\"/>ree<text:tab/>x</text:p></table:table-cell>"
          "</table:table-row></table:table>"));
  const TWorksheet& s = *book.GetSheet(0);
  // Without a style, the type alone must bring a percent format; a general one would show 0.25.
  EXPECT_EQ(Show(book, 0, u"A1"), "25%");
  EXPECT_EQ(s.GetCell(TCellAddress::FromA1(u"B1")).Value.Number, 45352);
  EXPECT_EQ(Show(book, 0, u"B1"), "3/1/2024");
  EXPECT_EQ(s.GetCell(TCellAddress::FromA1(u"C1")).Value.Number, 45352.5);
  // A duration becomes a fraction of a day: 12 hours 30 minutes is 12.5 / 24.
  EXPECT_DOUBLE_EQ(s.GetCell(TCellAddress::FromA1(u"D1")).Value.Number, 12.5 / 24);
  EXPECT_EQ(s.GetCell(TCellAddress::FromA1(u"E1")).Value, TCellValue::FromBoolean(true));
  EXPECT_EQ(s.GetCell(TCellAddress::FromA1(u"F1")).Value, TCellValue::FromBoolean(true));
  EXPECT_EQ(s.GetCell(TCellAddress::FromA1(u"G1")).Value.Number, 3.5);
  // The value "oops" is not a number, so the cell falls back to the text of its paragraph instead
  // of becoming zero.
  EXPECT_EQ(s.GetCell(TCellAddress::FromA1(u"H1")).Value.Text, u"oops");
  const TCell formula = s.GetCell(TCellAddress::FromA1(u"I1"));
  // The prefix and the brackets of OpenFormula are gone from the formula, and the stored 0.5 is
  // kept beside it as the cached result.
  EXPECT_EQ(formula.Value.Formula, u"=A1*2");
  EXPECT_EQ(formula.CachedValue.Number, 0.5);
  // Paragraphs are joined by line breaks, the empty one leaving an empty line. The text:s element
  // stands for two blanks and text:tab for a tab.
  EXPECT_EQ(s.GetCell(TCellAddress::FromA1(u"J1")).Value.Text, u"one\n\nth  ree\tx");
}

// Data styles as LibreOffice writes them: a text style choosing among three others by the sign,
// sections with tests of their own, an empty section, a display factor, a fill.
TEST(OdsReader, LibreOfficeDataStylesReadAsFormatCodes) {
  // Pieces used in several of the styles below: a whole number, and then one with a fixed decimal.
  const std::string n0 = "<number:number number:decimal-places=\"0\" number:min-integer-digits=\"1\"/>";
  const std::string n1 =
      "<number:number number:decimal-places=\"1\" number:min-decimal-places=\"1\" "
      "number:min-integer-digits=\"1\"/>";
  // Style A is a text style whose maps send positive, negative and zero values to A0, A1 and A2,
  // so its own content becomes the fourth section. In B and C the style's own content is what
  // remains when no map applies. The styles that a map names come before the style that uses them.
  const std::string styles =
      "<number:number-style style:name=\"A0\">" + n0 +
      "</number:number-style>"
      "<number:number-style style:name=\"A1\"><number:text>-</number:text>" +
      n0 +
      "</number:number-style>"
      "<number:number-style style:name=\"A2\"><number:text>zero</number:text></number:number-style>"
      "<number:text-style style:name=\"A\"><number:text>txt: </number:text><number:text-content/>"
      "<style:map style:condition=\"value()&gt;0\" style:apply-style-name=\"A0\"/>"
      "<style:map style:condition=\"value()&lt;0\" style:apply-style-name=\"A1\"/>"
      "<style:map style:condition=\"value()=0\" style:apply-style-name=\"A2\"/></number:text-style>"
      "<number:number-style style:name=\"B0\"><style:text-properties fo:color=\"#00ff00\"/>" +
      n1 +
      "</number:number-style>"
      "<number:number-style style:name=\"B1\"><style:text-properties fo:color=\"#ff0000\"/>"
      "<number:text>-</number:text>" +
      n1 +
      "</number:number-style>"
      "<number:number-style style:name=\"B\">" +
      n0 +
      "<style:map style:condition=\"value()&gt;100\" style:apply-style-name=\"B0\"/>"
      "<style:map style:condition=\"value()&lt;0\" style:apply-style-name=\"B1\"/></number:number-style>"
      "<number:number-style style:name=\"C0\">" +
      n1 +
      "</number:number-style>"
      "<number:number-style style:name=\"C1\"><number:text/></number:number-style>"
      "<number:number-style style:name=\"C\"><number:text/>"
      "<style:map style:condition=\"value()&gt;0\" style:apply-style-name=\"C0\"/>"
      "<style:map style:condition=\"value()&lt;0\" style:apply-style-name=\"C1\"/></number:number-style>"
      "<number:number-style style:name=\"D\"><number:number number:decimal-places=\"1\" "
      "number:min-decimal-places=\"1\" number:min-integer-digits=\"1\" number:grouping=\"true\" "
      "number:display-factor=\"1000\"/></number:number-style>"
      "<number:number-style style:name=\"E\"><number:text>$</number:text>"
      "<number:fill-character> </number:fill-character><number:number number:decimal-places=\"2\" "
      "number:min-decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/>"
      "</number:number-style>"
      "<number:currency-style style:name=\"F\"><number:number number:decimal-places=\"2\" "
      "number:min-decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/>"
      "<number:text> </number:text><number:currency-symbol number:language=\"de\" "
      "number:country=\"DE\">€</number:currency-symbol></number:currency-style>";
  struct TCase {
    const char* DataStyle;
    const char16_t* Code;
  };
  // In B the test against 100 is not the usual split by sign, so the conditions are spelled out;
  // in A and C they follow from the order of sections. A display factor of 1000 becomes one
  // trailing comma, a fill character an asterisk before it, and German in Germany the locale 407.
  const TCase cases[] = {{"A", u"0;-0;\"zero\";\"txt: \"@"},
                         {"B", u"[>100][Green]0.0;[<0][Red]-0.0;0"},
                         {"C", u"0.0;;"},
                         {"D", u"#,##0.0,"},
                         {"E", u"$* #,##0.00"},
                         {"F", u"#,##0.00 [$€-407]"}};
  std::string cellStyles, row;
  for (const TCase& c : cases) {
    // A cell cannot name a data style directly, so each gets a cell style of its own around it,
    // such as ceA for A. The cells follow in the same order, one for each column.
    cellStyles += std::string("<style:style style:name=\"ce") + c.DataStyle +
                  "\" style:family=\"table-cell\" style:data-style-name=\"" + c.DataStyle + "\"/>";
    row += std::string("<table:table-cell table:style-name=\"ce") + c.DataStyle +
           "\" office:value-type=\"float\" office:value=\"1\"/>";
  }
  TWorkbook book;
  LoadOds(book, Package("<table:table table:name=\"S\"><table:table-row>" + row + "</table:table-row></table:table>",
                        styles + cellStyles));
  int32_t col = 1;
  for (const TCase& c : cases) {
    const TCellFormat f = book.GetSheet(0)->ResolveFormat(TCellAddress::Create(col++, 1), &book.StyleSheet());
    EXPECT_EQ(U8(f.NumberFormat), U8(c.Code)) << c.DataStyle;
  }
}

// Border lines as LibreOffice spells them (and as it reads the widths we write: a medium or a
// double line under 1.75pt is a thin one there).
// A currency element without a symbol stands for the currency of its own locale, else the
// document's (its default cell style's language).
TEST(OdsReader, CurrencyWithoutASymbolIsTheDocumentsCurrency) {
  // Shared by both styles. The order of the elements decides the side of the symbol: Doc has it
  // after the number and a blank, Own before it.
  const std::string number =
      "<number:number number:decimal-places=\"2\" number:min-decimal-places=\"2\" "
      "number:min-integer-digits=\"1\" number:grouping=\"true\"/>";
  const std::string styles =
      "<style:default-style style:family=\"table-cell\"><style:text-properties fo:language=\"de\" "
      "fo:country=\"DE\"/></style:default-style>"
      "<number:currency-style style:name=\"Doc\">" +
      number +
      "<number:text> </number:text><number:currency-symbol/></number:currency-style>"
      "<number:currency-style style:name=\"Own\"><number:currency-symbol number:language=\"en\" "
      "number:country=\"GB\"/>" +
      number +
      "</number:currency-style>"
      "<style:style style:name=\"cDoc\" style:family=\"table-cell\" style:data-style-name=\"Doc\"/>"
      "<style:style style:name=\"cOwn\" style:family=\"table-cell\" style:data-style-name=\"Own\"/>";
  TWorkbook book;
  LoadOds(book,
          Package("<table:table table:name=\"S\"><table:table-row>"
                  "<table:table-cell table:style-name=\"cDoc\" office:value-type=\"currency\" office:value=\"1\"/>"
                  "<table:table-cell table:style-name=\"cOwn\" office:value-type=\"currency\" office:value=\"1\"/>"
                  "</table:table-row></table:table>",
                  styles));
  const TWorksheet& s = *book.GetSheet(0);
  // The euro comes from the German default cell style and is written without a locale, since the
  // element itself names none. The element in B1 names Britain, so it gives the pound along with
  // that locale, 809.
  EXPECT_EQ(U8(s.ResolveFormat(TCellAddress::FromA1(u"A1"), &book.StyleSheet()).NumberFormat), "#,##0.00 [$€]");
  EXPECT_EQ(U8(s.ResolveFormat(TCellAddress::FromA1(u"B1"), &book.StyleSheet()).NumberFormat), "[$£-809]#,##0.00");
}

TEST(OdsReader, BorderLinesInLibreOfficeSpellings) {
  struct TCase {
    const char* Border;
    TBorderLineStyle Style;
  };
  // Width and word decide together. A solid line goes from hair through thin and medium to thick
  // as the width grows, while dash-dot-dot at 1.76pt becomes the medium kind. Centimetres are
  // converted first: 0.013cm is about 0.37pt and still a hair line.
  const TCase cases[] = {{"0.06pt solid #000000", blsHair},          {"0.74pt solid #000000", blsThin},
                         {"1.76pt solid #000000", blsMedium},        {"2.49pt solid #000000", blsThick},
                         {"0.74pt fine-dashed #000000", blsDashed},  {"0.74pt dash-dot #000000", blsDashDot},
                         {"1.76pt dash-dot-dot #000000", blsMediumDashDotDot}, {"0.74pt dotted #000000", blsDotted},
                         {"1.76pt double-thin #000000", blsDouble},  {"1.76pt double #000000", blsDouble},
                         {"0.002cm solid #000000", blsHair},         {"0.013cm solid #000000", blsHair}};
  std::string styles, row;
  int n = 0;
  for (const TCase& c : cases) {
    // The names b0, b1 and so on tie each cell to its style, and the column to its case. After the
    // loop n is the number of cases, which the last check uses as its bound.
    const std::string name = "b" + std::to_string(n++);
    styles += "<style:style style:name=\"" + name +
              "\" style:family=\"table-cell\"><style:table-cell-properties "
              "fo:border-bottom=\"" +
              c.Border + "\"/></style:style>";
    row += "<table:table-cell table:style-name=\"" + name + "\" office:value-type=\"float\" office:value=\"1\"/>";
  }
  TWorkbook book;
  LoadOds(book, Package("<table:table table:name=\"S\"><table:table-row>" + row + "</table:table-row></table:table>",
                        "", styles));
  int32_t col = 1;
  for (const TCase& c : cases) {
    const TCellFormat f = book.GetSheet(0)->ResolveFormat(TCellAddress::Create(col++, 1), &book.StyleSheet());
    EXPECT_EQ(f.Border.Bottom.Style, c.Style) << c.Border;
  }
  // What we write for each line reads back as that line.
  TWorkbook back;
  // The lines read by hand are now written by our own writer, so the widths and words it picks
  // must lie on the right side of the limits that the reader applies.
  LoadOds(back, SaveOds(book));
  for (col = 1; col <= n; ++col)
    EXPECT_EQ(back.GetSheet(0)->ResolveFormat(TCellAddress::Create(col, 1), &back.StyleSheet()).Border.Bottom.Style,
              cases[col - 1].Style)
        << cases[col - 1].Border;
}

// Turned, stacked and indented text as LibreOffice writes it, and back through our own writer.
TEST(OdsReader, TurnedStackedAndIndentedText) {
  // CellProps and ParagraphProps are attributes pasted into the style; Rotation and Indent are
  // what the loaded format must hold.
  struct TCase {
    const char* CellProps;
    const char* ParagraphProps;
    int32_t Rotation;
    int32_t Indent;
  };
  // ODF counts angles up to 360, while the cell format has 0 to 90 for upward turns and 90 plus
  // the angle for downward ones: 315 is 45 down, so 135, and 270 is 90 down, so 180. Stacked
  // letters have the special value 255. The margins are 15pt and 75pt, giving indents 2 and 10 at
  // 7.5pt a step.
  const TCase cases[] = {
      {"style:rotation-angle=\"45\"", "", 45, 0},
      {"style:rotation-angle=\"90\"", "", 90, 0},
      {"style:rotation-angle=\"315\"", "", 135, 0},  // 45 degrees down
      {"style:rotation-angle=\"270\"", "", 180, 0},
      {"style:direction=\"ttb\" style:rotation-angle=\"0\"", "", 255, 0},  // letters stacked
      {"style:direction=\"ltr\"", "fo:text-align=\"start\" fo:margin-left=\"0.2083in\"", 0, 2},
      {"style:direction=\"ltr\"", "fo:text-align=\"start\" fo:margin-left=\"1.0417in\"", 0, 10},
  };
  std::string styles, row;
  int n = 0;
  for (const TCase& c : cases) {
    const std::string name = "t" + std::to_string(n++);
    styles += "<style:style style:name=\"" + name + "\" style:family=\"table-cell\"><style:table-cell-properties " +
              c.CellProps + "/><style:paragraph-properties " + c.ParagraphProps + "/></style:style>";
    row += "<table:table-cell table:style-name=\"" + name +
           "\" office:value-type=\"string\"><text:p>x</text:p>"
           "</table:table-cell>";
  }
  TWorkbook book;
  LoadOds(book, Package("<table:table table:name=\"S\"><table:table-row>" + row + "</table:table-row></table:table>",
                        "", styles));
  TWorkbook back;
  LoadOds(back, SaveOds(book));
  // Holds both books to the same numbers: the one read from the handwritten styles, and the one
  // that has been through our own writer after that.
  for (const TWorkbook* b : {&book, &back})
    for (int32_t col = 1; col <= n; ++col) {
      const TCellFormat f = b->GetSheet(0)->ResolveFormat(TCellAddress::Create(col, 1), &b->StyleSheet());
      EXPECT_EQ(f.Alignment.TextRotation, cases[col - 1].Rotation) << cases[col - 1].CellProps;
      EXPECT_EQ(f.Alignment.Indent, cases[col - 1].Indent) << cases[col - 1].ParagraphProps;
    }
}

TEST(OdsReader, StylesFollowParentsInAnyOrderAndLoopsEnd) {
  // Child comes before the Parent it names, so parents can only be found once all styles are
  // known. LoopA and LoopB name each other and Self names itself; following those must come to an
  // end.
  const std::string styles =
      "<number:number-style style:name=\"Npos\"><number:number number:decimal-places=\"2\" "
      "number:min-integer-digits=\"1\"/></number:number-style>"
      "<number:number-style style:name=\"N\"><number:text>-</number:text><number:number number:decimal-places=\"2\" "
      "number:min-integer-digits=\"1\"/>"
      "<style:map style:condition=\"value()&gt;=0\" style:apply-style-name=\"Npos\"/></number:number-style>"
      "<style:style style:name=\"Child\" style:family=\"table-cell\" "
      "style:parent-style-name=\"Parent\"><style:text-properties fo:font-style=\"italic\"/></style:style>"
      "<style:style style:name=\"Parent\" style:family=\"table-cell\" "
      "style:data-style-name=\"N\"><style:text-properties fo:font-weight=\"bold\" "
      "fo:font-size=\"10.5pt\"/></style:style>"
      "<style:style style:name=\"LoopA\" style:family=\"table-cell\" "
      "style:parent-style-name=\"LoopB\"><style:table-cell-properties fo:border=\"0.74pt solid "
      "#000000\"/></style:style>"
      "<style:style style:name=\"LoopB\" style:family=\"table-cell\" "
      "style:parent-style-name=\"LoopA\"><style:table-cell-properties fo:background-color=\"#00ff00\"/></style:style>"
      "<style:style style:name=\"Self\" style:family=\"table-cell\" style:parent-style-name=\"Self\"/>";
  // The cell's own style sits in content.xml and its ancestors in styles.xml, so the chain from
  // ce1 to Child to Parent crosses from one part to the other.
  const std::string automatic =
      "<style:style style:name=\"ce1\" style:family=\"table-cell\" "
      "style:parent-style-name=\"Child\"><style:table-cell-properties fo:wrap-option=\"wrap\"/></style:style>";
  TWorkbook book;
  LoadOds(book, Package("<table:table table:name=\"S\"><table:table-row>"
                        "<table:table-cell table:style-name=\"ce1\" office:value-type=\"float\" office:value=\"-3\"/>"
                        "<table:table-cell table:style-name=\"LoopA\" office:value-type=\"float\" office:value=\"1\"/>"
                        "<table:table-cell table:style-name=\"Self\" office:value-type=\"float\" office:value=\"1\"/>"
                        "</table:table-row></table:table>",
                        styles, automatic));
  // Each level adds something: wrapping from ce1, italics from Child, and bold, the size and the
  // number format from Parent.
  const TCellFormat f = book.GetSheet(0)->ResolveFormat(TCellAddress::FromA1(u"A1"), &book.StyleSheet());
  EXPECT_TRUE(f.Font.Bold);
  EXPECT_TRUE(f.Font.Italic);
  EXPECT_FLOAT_EQ(f.Font.Size, 10.5f);
  EXPECT_TRUE(f.Alignment.WrapText);
  // The style's own content serves negative values and the map sends the rest to Npos, so the
  // mapped part comes first in the code. The minus is a literal in the second section, and -3 must
  // show it once.
  EXPECT_EQ(U8(f.NumberFormat), "0.00;-0.00");
  EXPECT_EQ(Show(book, 0, u"A1"), "-3.00");
  // The style inside the loop keeps what it sets itself. What it might take from the other one is
  // left open here.
  const TCellFormat loop = book.GetSheet(0)->ResolveFormat(TCellAddress::FromA1(u"B1"), &book.StyleSheet());
  EXPECT_EQ(loop.Border.Left.Style, blsThin);
}

TEST(OdsReader, MergesValidationsNamesAndDatabaseRanges) {
  TWorkbook book;
  // In row 1 the merge starts at A1 and B1 is a covered cell, which still takes up a column. The
  // validated cell is therefore C1, repeated into D1, and the wide span starts at E1. The document
  // has one row, yet the merge is three rows high.
  LoadOds(
      book,
      Package("<table:content-validations><table:content-validation table:name=\"v1\" "
              "table:condition=\"of:cell-content-is-decimal-number() and cell-content()&gt;=5\" "
              "table:allow-empty-cell=\"false\">"
              "<table:help-message table:title=\"T\" table:display=\"true\"><text:p>help</text:p></table:help-message>"
              "</table:content-validation></table:content-validations>"
              "<table:table table:name=\"My Sheet\"><table:table-row>"
              "<table:table-cell table:number-columns-spanned=\"2\" table:number-rows-spanned=\"3\" "
              "office:value-type=\"string\"><text:p>m</text:p></table:table-cell>"
              "<table:covered-table-cell/><table:table-cell table:content-validation-name=\"v1\" "
              "table:number-columns-repeated=\"2\"/>"
              "<table:table-cell table:number-columns-spanned=\"1000000000\"/></table:table-row></table:table>"
              "<table:named-expressions><table:named-range table:name=\"Block\" table:cell-range-address=\"$'My "
              "Sheet'.$A$1:.$B$3\"/>"
              "<table:named-expression table:name=\"Twice\" table:expression=\"of:=[$'My "
              "Sheet'.A1]*2\"/></table:named-expressions>"
              "<table:database-ranges><table:database-range table:target-range-address=\"'My Sheet'.A1:'My Sheet'.B3\" "
              "table:name=\"Tab\" table:display-filter-buttons=\"true\"/>"
              "</table:database-ranges>"));
  const TWorksheet& s = *book.GetSheet(0);
  ASSERT_EQ(s.Merges().Items().size(), 2u);
  EXPECT_EQ(s.Merges().Items()[0].AsRange(), TCellRange::FromA1(u"A1:B3"));
  // The span of a thousand million columns is cut at the edge of the sheet, so it runs from column
  // 5 to the last one.
  EXPECT_EQ(s.Merges().Items()[1].AsRange(), TCellRange::Create(5, 1, MaxColumns, 1));
  ASSERT_EQ(s.Validations().Count(), 1);
  const TDataValidationRule rule = s.Validations().GetRule(0);
  // The condition joins a type test and a comparison with "and". The first half gives the decimal
  // type, the second the operator and the limit 5.
  EXPECT_EQ(rule.ValidationType, dvtDecimal);
  EXPECT_EQ(rule.Operator_, dvoGreaterEqual);
  EXPECT_EQ(rule.Formula1, u"5");
  EXPECT_EQ(rule.Prompt, u"help");
  ASSERT_EQ(rule.Ranges.size(), 1u);
  // Two repeated cells with the same validation are gathered into one range.
  EXPECT_EQ(rule.Ranges[0], TCellRange::FromA1(u"C1:D1"));
  std::u16string formula;
  ASSERT_TRUE(book.FindNamedFormula(u"Block", formula));
  // The second half of the address, after the colon, has no sheet name and takes the sheet of the
  // first half. The dot before a cell becomes an exclamation mark, and the quotes around the name
  // stay.
  EXPECT_EQ(formula, u"='My Sheet'!$A$1:$B$3");
  ASSERT_TRUE(book.FindNamedFormula(u"Twice", formula));
  EXPECT_EQ(formula, u"='My Sheet'!A1*2");
  ASSERT_EQ(s.Tables().Count(), 1);
  // A database range is read as a table on the sheet that its address names, with its filter
  // buttons.
  EXPECT_EQ(s.Tables().GetItem(0)->Name(), u"Tab");
  EXPECT_TRUE(s.Tables().GetItem(0)->ShowAutoFilter());
}

TEST(OdsReader, BadInputGivesClearErrorsOrBoundedResults) {
  TWorkbook book;
  // A load that fails must leave a usable workbook, so the count of sheets is checked after the
  // error as well.
  EXPECT_THROW(LoadOds(book, "this is not a zip file"), EOdsFormatError);
  EXPECT_EQ(book.SheetCount(), 1);
  {  // a ZIP without content.xml or ODS mimetype
    std::ostringstream out(std::ios::binary);
    TOdsZipWriter zip(out);
    // A readable ZIP is not enough: with neither a mimetype nor content.xml it is refused with the
    // same error as a file that is no ZIP.
    zip.AddDeflated("readme.txt", "hello");
    zip.Close();
    EXPECT_THROW(LoadOds(book, out.str()), EOdsFormatError);
    EXPECT_EQ(book.SheetCount(), 1);
  }
  // An ODS package without content.xml is an empty workbook.
  LoadOds(book, Package("", "", "", false));
  EXPECT_EQ(book.SheetCount(), 1);
  EXPECT_EQ(book.GetSheet(0)->CellCount(), 0);
  // Damaged XML names the problem.
  EXPECT_THROW(LoadOds(book, Package("<table:table><table:table-row>")), EXmlParseError);
  // How much was loaded before the damage is left open, but a workbook must not be left without a
  // sheet.
  EXPECT_GE(book.SheetCount(), 1);
  // A DOCTYPE with entities is not expanded.
  {
    std::ostringstream out(std::ios::binary);
    TOdsZipWriter zip(out);
    zip.AddStored("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
    // Every entity repeats the one before it ten times or more, so expanding d in full would give
    // tens of thousands of characters. A text under 100 shows that this did not happen.
    std::string lol =
        "<!DOCTYPE d [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"><!ENTITY b "
        "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>";
    zip.AddDeflated("content.xml", lol +
                                       "<office:document-content xmlns:office=\"o\" xmlns:table=\"t\" "
                                       "xmlns:text=\"x\"><office:body><office:spreadsheet>"
                                       "<table:table table:name=\"S\"><table:table-row><table:table-cell "
                                       "office:value-type=\"string\"><text:p>&d;</text:p>"
                                       "</table:table-cell></table:table-row></table:table></office:spreadsheet></"
                                       "office:body></office:document-content>");
    zip.Close();
    LoadOds(book, out.str());
    EXPECT_LT(book.GetSheet(0)->GetCell(TCellAddress::FromA1(u"A1")).Value.Text.size(), 100u);
  }
  // Huge repeats of values are replicated only within an overall budget.
  LoadOds(book, Package("<table:table table:name=\"S\"><table:table-row table:number-rows-repeated=\"2147483647\">"
                        "<table:table-cell table:number-columns-repeated=\"2147483647\" office:value-type=\"float\" "
                        "office:value=\"1\"/>"
                        "</table:table-row></table:table>"));
  // Allows somewhat more than two million cells, however large the repeat counts are. The check
  // below asks that the first row is still filled up to its last column.
  EXPECT_LE(book.GetSheet(0)->CellCount(), 2'100'000);
  EXPECT_EQ(book.GetSheet(0)->GetCell(TCellAddress::Create(MaxColumns, 1)).Value.Number, 1);
}

}  // namespace

namespace {

// Well-formed content nested thousands deep (spans in a cell, groups of shapes, an annotation)
// loads or is refused with a clear error, and never exhausts the stack.
TEST(OdsReader, DeeplyNestedContentLoadsOrFailsCleanly) {
  // Builds the text with loops, so that the depth tried on the reader puts no strain on the stack
  // of the test itself.
  const auto nest = [](const std::string& AOpen, const std::string& AInner, const std::string& AClose, int ADepth) {
    std::string out;
    for (int i = 0; i < ADepth; ++i) out += AOpen;
    out += AInner;
    for (int i = 0; i < ADepth; ++i) out += AClose;
    return out;
  };
  for (const int depth : {1000, 4000, 5000}) {
    SCOPED_TRACE(depth);
    // Three nested structures are read in different ways: spans inside a cell's text, groups
    // around a shape, and spans in an annotation. One value of depth serves them all, so none can
    // hide behind a shallower one.
    const std::string cells =
        "<table:table-cell office:value-type=\"string\"><text:p>" + nest("<text:span>", "deep", "</text:span>", depth) +
        "</text:p></table:table-cell><table:table-cell>" +
        nest("<draw:g>", "<draw:rect svg:width=\"1in\" svg:height=\"1in\"/>", "</draw:g>", depth) +
        "<office:annotation><text:p>" + nest("<text:span>", "note", "</text:span>", depth) +
        "</text:p></office:annotation></table:table-cell>";
    TWorkbook book;
    try {
      LoadOds(book,
              Package("<table:table table:name=\"S\"><table:table-row>" + cells + "</table:table-row></table:table>"));
      // When the load succeeds, the innermost content must have been reached. The groups count for
      // nothing themselves, so a single rectangle is one drawing.
      EXPECT_EQ(Show(book, 0, u"A1"), "deep");
      EXPECT_EQ(book.GetSheet(0)->Drawings().Count(), 1);
    } catch (const EXmlParseError& e) {
      // A refusal is accepted at 5000 only: at 1000 and 4000 the document has to load. The error
      // must name the nesting, so that another parse error does not pass for it.
      EXPECT_GT(depth, 4000);
      EXPECT_NE(std::string(e.what()).find("nested deeper than"), std::string::npos) << e.what();
    }
  }
}

TEST(OdsReader, DamagedContentFailsCleanly) {
  // Each attribute is wrong in its own way: negative repeats and spans, numbers out of range or
  // not numbers, an impossible date, a broken reference, names of styles that do not exist, and
  // links to objects and pictures that the package lacks. None of it breaks the XML, so the
  // document must load.
  const std::string body =
      "<table:table table:name=\"S\"><table:table-column table:number-columns-repeated=\"-5\"/>"
      "<table:table-row table:number-rows-repeated=\"-3\"><table:table-cell table:number-columns-spanned=\"-2\" "
      "table:number-rows-spanned=\"abc\" office:value-type=\"float\" "
      "office:value=\"1e999\"><text:p>x</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"date\" office:date-value=\"99999-99-99\"/>"
      "<table:table-cell office:value-type=\"time\" office:time-value=\"PT999999999999999999H\"/>"
      "<table:table-cell table:formula=\"of:=[.A1:.]\" office:value-type=\"percentage\" office:value=\"nan\"/>"
      "<table:table-cell table:style-name=\"missing\"><text:p><text:span text:style-name=\"nope\">a<text:s "
      "text:c=\"-4\"/></text:span></text:p>"
      "<draw:frame><draw:object xlink:href=\"./Object 9\"/></draw:frame><draw:frame><draw:image "
      "xlink:href=\"../../etc/passwd\"/></draw:frame>"
      "</table:table-cell></table:table-row></table:table>";
  TWorkbook book;
  LoadOds(book, Package(body));
  EXPECT_EQ(book.SheetCount(), 1);
  // The value 1e999 does not fit a double, so the cell shows its paragraph instead. That it is
  // found in A1 also shows that a negative repeat count still leaves the row in place once.
  EXPECT_EQ(Show(book, 0, u"A1"), "x");
  // Every cut of a valid document either loads or names the damage.
  const std::string whole = Package(body);
  TWorkbook full;
  LoadOds(full, whole);
  // Written out again without the other parts, so that the XML can be cut at any byte. The
  // prefixes are bound to dummy names, which serves as the reader goes by the prefix.
  const std::string content =
      "<office:document-content xmlns:office=\"o\" xmlns:table=\"t\" xmlns:text=\"x\"><office:body>"
      "<office:spreadsheet>" +
      body + "</office:spreadsheet></office:body></office:document-content>";
  // Steps of 7 put the cuts inside tags, attributes, texts and entities without a load for each
  // byte. The first cut is at 0 and gives an empty part.
  for (size_t cut = 0; cut < content.size(); cut += 7) {
    std::ostringstream out(std::ios::binary);
    TOdsZipWriter zip(out);
    zip.AddStored("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
    zip.AddDeflated("content.xml", content.substr(0, cut));
    zip.Close();
    try {
      // Loads into the same book each time, so one failed load is followed by the next on what it
      // left behind. Any error other than the one caught below fails the test.
      LoadOds(book, out.str());
    } catch (const EXmlParseError&) {
    }
    EXPECT_GE(book.SheetCount(), 1) << cut;
  }
  // A package cut short is not a package.
  for (size_t cut : {size_t(10), whole.size() / 2, whole.size() - 10}) {
    try {
      LoadOds(book, whole.substr(0, cut));
    } catch (const EOdsFormatError&) {
    }
    EXPECT_GE(book.SheetCount(), 1) << cut;
  }
}

}  // namespace

namespace OdsFormatTestFile {

// Sheet protection: the key LibreOffice keeps for a legacy password hash ("abc") is read as that
// hash, which an XLSX save writes and an ODS save writes back as the same key; a key of another
// kind stays for ODS alone; a newer XLSX hash leaves the sheet protected without a password.
TEST(OdsReader, ProtectedSheetsKeepTheirPasswords) {
  const std::string legacyKey = "4JNY3MAx69V+qfkjRipnoRWyILo=";
  TWorkbook book;
  // Three sheets: one whose key is marked as the legacy hash, one with a key of another digest,
  // and one without protection, so that neither the state nor a key can spread from one sheet to
  // the next.
  LoadOds(book,
          Package("<table:table table:name=\"Locked\" table:protected=\"true\" table:protection-key=\"" + legacyKey +
                  "\" table:protection-key-digest-algorithm=\"http://docs.oasis-open.org/office/ns/table/"
                  "legacy-hash-excel\" loext:protection-key-digest-algorithm-2=\"http://www.w3.org/2000/09/"
                  "xmldsig#sha1\"><table:table-row><table:table-cell/></table:table-row></table:table>"
                  "<table:table table:name=\"Other\" table:protected=\"true\" table:protection-key=\"c2hhMjU2\" "
                  "table:protection-key-digest-algorithm=\"http://www.w3.org/2000/09/xmldsig#sha256\">"
                  "<table:table-row><table:table-cell/></table:table-row></table:table>"
                  "<table:table table:name=\"Open\"><table:table-row><table:table-cell/></table:table-row>"
                  "</table:table>"));
  ASSERT_EQ(book.SheetCount(), 3);
  const TWorksheet& locked = *book.GetSheet(0);
  EXPECT_TRUE(locked.Protected());
  // The key is turned into the four hexadecimal digits under "password", the same entry that an
  // XLSX sheet gives when loaded below.
  EXPECT_EQ(locked.ProtectionOptions(), (TProtectionOptions{{u"password", u"CC1A"}}));
  EXPECT_TRUE(book.GetSheet(1)->Protected());
  EXPECT_FALSE(book.GetSheet(2)->Protected());
  // Through XLSX: the legacy hash as its password, the other key left out.
  std::ostringstream xlsx(std::ios::binary);
  TXlsxWriter::SaveToStream(book, xlsx);
  std::istringstream xlsxIn(xlsx.str(), std::ios::binary);
  TWorkbook viaXlsx;
  TXlsxReader::LoadFromStream(viaXlsx, xlsxIn);
  EXPECT_TRUE(viaXlsx.GetSheet(0)->Protected());
  EXPECT_EQ(viaXlsx.GetSheet(0)->ProtectionOptions(), (TProtectionOptions{{u"password", u"CC1A"}}));
  EXPECT_TRUE(viaXlsx.GetSheet(1)->Protected());
  // Protection stays on while the options are empty, so the sheet can be unprotected without a
  // password in XLSX.
  EXPECT_TRUE(viaXlsx.GetSheet(1)->ProtectionOptions().empty());
  // Through ODS: both keys as they were.
  const std::string saved = SaveOds(book);
  TXlsxArchive archive(std::vector<uint8_t>(saved.begin(), saved.end()));
  const std::vector<uint8_t> bytes = archive.ReadPart("content.xml");
  const std::string content(bytes.begin(), bytes.end());
  // Looks for the keys in the XML as written, character for character. The comparison of the
  // loaded options below would not tell whether the first key was rebuilt in the same form.
  EXPECT_NE(content.find("table:protection-key=\"" + legacyKey + "\""), std::string::npos);
  EXPECT_NE(content.find("table:protection-key=\"c2hhMjU2\""), std::string::npos);
  TWorkbook back;
  LoadOds(back, saved);
  EXPECT_EQ(back.GetSheet(0)->ProtectionOptions(), locked.ProtectionOptions());
  EXPECT_EQ(back.GetSheet(1)->ProtectionOptions(), book.GetSheet(1)->ProtectionOptions());
  EXPECT_FALSE(back.GetSheet(2)->Protected());
  // A newer hash of a spreadsheet file has no ODS form: protected, without a key.
  TWorkbook modern;
  modern.NewWorkbook();
  modern.GetSheet(0)->SetProtected(true);
  // The entries have the names that XLSX uses for newer hashes. They are not expected back: an ODS
  // trip leaves the protection and drops these.
  modern.GetSheet(0)->SetProtectionOptions({{u"algorithmName", u"SHA-512"}, {u"hashValue", u"abc="}});
  TWorkbook modernBack;
  LoadOds(modernBack, SaveOds(modern));
  EXPECT_TRUE(modernBack.GetSheet(0)->Protected());
  EXPECT_TRUE(modernBack.GetSheet(0)->ProtectionOptions().empty());
}

// A sheet's tab colour goes through every format: as LibreOffice keeps it in ODS, a theme
// colour as the colour it stands for.
TEST(OdsFormat, TabColoursThroughEveryFormat) {
  TWorkbook book;
  book.NewWorkbook();
  // The three sheets have a fixed colour, none, and a theme colour, so a missing colour is tested
  // between two that are there.
  book.GetSheet(0)->SetTabColor(TColorRef::FromARGB(0xFF0070C0u));
  book.AddSheet(u"Plain");
  book.AddSheet(u"Themed")->SetTabColor(TColorRef::FromTheme(4, 0));
  const std::string saved = SaveOds(book);
  TXlsxArchive archive(std::vector<uint8_t>(saved.begin(), saved.end()));
  const std::vector<uint8_t> bytes = archive.ReadPart("content.xml");
  // The opaque alpha byte is left out of the written form, so 0xFF0070C0 becomes #0070C0.
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("table:tab-color=\"#0070C0\""), std::string::npos);
  TWorkbook viaOds;
  LoadOds(viaOds, saved);
  ASSERT_EQ(viaOds.SheetCount(), 3);
  EXPECT_TRUE(viaOds.GetSheet(0)->HasTabColor());
  EXPECT_EQ(viaOds.GetSheet(0)->TabColor(), TColorRef::FromARGB(0xFF0070C0u));
  EXPECT_FALSE(viaOds.GetSheet(1)->HasTabColor());
  // ODS holds a plain colour, so the theme reference comes back as what it resolves to in the
  // theme of the original book. The alpha is put in by hand, as the resolved value is compared
  // with an opaque colour.
  EXPECT_EQ(viaOds.GetSheet(2)->TabColor(),
            TColorRef::FromARGB(0xFF000000u | ResolveColor(TColorRef::FromTheme(4, 0), &book.Theme())));
  std::ostringstream xlsx(std::ios::binary);
  TXlsxWriter::SaveToStream(book, xlsx);
  std::istringstream xlsxIn(xlsx.str(), std::ios::binary);
  TWorkbook viaXlsx;
  TXlsxReader::LoadFromStream(viaXlsx, xlsxIn);
  EXPECT_EQ(viaXlsx.GetSheet(0)->TabColor(), TColorRef::FromARGB(0xFF0070C0u));
  EXPECT_FALSE(viaXlsx.GetSheet(1)->HasTabColor());
  // XLSX can hold the reference itself, so the theme colour must not be flattened there. The same
  // is asked of our native format below.
  EXPECT_EQ(viaXlsx.GetSheet(2)->TabColor(), TColorRef::FromTheme(4, 0));
  // One stream serves for writing and then reading: its read position is still at the start after
  // the save.
  std::stringstream native;
  TQdvIO::SaveToStream(book, native);
  TWorkbook viaNative;
  TQdvIO::LoadFromStream(viaNative, native);
  EXPECT_EQ(viaNative.GetSheet(0)->TabColor(), TColorRef::FromARGB(0xFF0070C0u));
  EXPECT_FALSE(viaNative.GetSheet(1)->HasTabColor());
  EXPECT_EQ(viaNative.GetSheet(2)->TabColor(), TColorRef::FromTheme(4, 0));
}

}  // namespace OdsFormatTestFile

// The fuzz targets lower the budget of repeated copies; the loads after them copy that many at
// most and say so, until the default is put back.
TEST(OdsReader, LoweredRepeatBudgetsBoundTheCopiesAndAreSaid) {
  // Each row has three cells: a formula in A and the value 2 in B and C. Repeated a million times,
  // it exceeds both the budget for cells and the one for formulas.
  const std::string content = Package(
      "<table:table table:name=\"S\"><table:table-row table:number-rows-repeated=\"1000000\">"
      "<table:table-cell table:formula=\"of:=[.C1]+1\" office:value-type=\"float\" office:value=\"1\"/>"
      "<table:table-cell office:value-type=\"float\" office:value=\"2\" "
      "table:number-columns-repeated=\"2\"/></table:table-row></table:table>");
  // Uses the reader directly and not the helper, because the messages are wanted. A fresh book
  // each time keeps the counts of the two loads apart.
  const auto load = [&](std::vector<std::string>& AMessages) {
    TWorkbook book;
    std::istringstream in(content, std::ios::binary);
    TOdsReader::LoadFromStream(book, in, &AMessages);
    return book.GetSheet(0)->CellCount();
  };
  TOdsReader::SetRepeatBudgetsForTesting(3'000, 100);
  std::vector<std::string> lowered;
  const int32_t few = load(lowered);
  // Zeros bring back the default budgets. This is done before any of the checks, as the setting
  // belongs to the class and not to one load, and would otherwise lower the loads of later tests.
  TOdsReader::SetRepeatBudgetsForTesting(0, 0);
  // The first row is no copy, so its three cells are allowed on top of the 3000. The lower bound
  // of 101 is the first formula and its hundred copies.
  EXPECT_LE(few, 3'000 + 3);
  EXPECT_GE(few, 101);
  bool said = false;
  // Looks for the limit in the wording of the message, so the user is told about the number of
  // copies and not just that something was left out.
  for (const std::string& m : lowered) said = said || m.find("are loaded up to 100 copies") != std::string::npos;
  EXPECT_TRUE(said);
  std::vector<std::string> usual;
  // Far more cells than under the lowered budget show that the default is in force again.
  EXPECT_GT(load(usual), 100'000);
}
