// The native workbook file: round trips through a full dump, the golden file, the readers'
// defaults, bad input and the byte-level conventions (byte-order mark, UTF-16, non-finite numbers).

#include <unistd.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "NativeSamples.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.IO.Files.hpp"
#include "Quadrivon.IO.Json.hpp"

using namespace Quadrivon;
using namespace QdvNativeSamples;

namespace {

// The golden test, which can rewrite this file, and the Python test, which parses it, both take
// the path from here, so they look at the same file.
std::string GoldenPath() { return std::string(QDV_TEST_DATA_DIR) + "/native/golden.qdv"; }

// Binary mode keeps the bytes as they are on disk, which the byte-order-mark and golden
// comparisons need. A file that cannot be opened raises nothing here: the result is an empty
// string, so a caller has to check for that itself.
std::string ReadFile(const std::string& AName) {
  std::ifstream in(AName, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process id keeps test processes running at the same time from sharing a file, and AName
// keeps tests of one process apart. Nothing is created here; the caller writes the file and
// removes it.
std::string TempFile(const char* AName) {
  return (std::filesystem::temp_directory_path() /
          (std::string("qdv_native_") + std::to_string(::getpid()) + "_" + AName))
      .string();
}

TEST(NativeFormat, LoadOfSaveEqualsTheWorkbookWithEveryFeature) {
  TWorkbook original;
  BuildFullWorkbook(original);
  const std::string text = SaveToString(original);
  TWorkbook loaded;
  LoadFromString(loaded, text);
  // The dump compares the two books in memory, while the second save below compares their text. A
  // member that the writer drops shows up in the first check, and unstable output shows up in the
  // second.
  EXPECT_EQ(FullDump(loaded), FullDump(original));
  EXPECT_TRUE(SameDrawings(loaded, original));
  EXPECT_EQ(SaveToString(loaded), text);
  // Loading fills the book through many changes, yet it must end as an unmodified document with
  // nothing to undo.
  EXPECT_FALSE(loaded.Modified());
  EXPECT_FALSE(loaded.UndoManager().CanUndo());
}

// The golden file touches every section; regenerate it with QDV_WRITE_GOLDEN=1 after a
// deliberate change of the format.
TEST(NativeFormat, GoldenFileIsByteIdenticalAfterLoadAndSave) {
  // This book has two uses: it is the source when the golden file is regenerated, and the
  // reference for the final dump comparison.
  TWorkbook built;
  BuildFullWorkbook(built);
  // The variable just has to exist, so even QDV_WRITE_GOLDEN=0 rewrites the file. The temporary
  // stream is destroyed at the end of its statement, which flushes and closes the file before
  // ReadFile opens it below.
  if (std::getenv("QDV_WRITE_GOLDEN")) {
    std::ofstream(GoldenPath(), std::ios::binary) << SaveToString(built);
  }
  const std::string golden = ReadFile(GoldenPath());
  // ReadFile answers a missing file with an empty string, so this stops the test with the path in
  // the message instead of letting the load fail later.
  ASSERT_FALSE(golden.empty()) << GoldenPath();
  TWorkbook loaded;
  TQdvIO::LoadFromFile(loaded, GoldenPath());
  // Comparing bytes rather than values also pins down member order, spacing and the way numbers
  // are printed.
  EXPECT_EQ(SaveToString(loaded), golden);
  EXPECT_EQ(FullDump(loaded), FullDump(built));
  // The comparisons above would still pass if a section were missing from both the sample book and
  // the golden file. This list makes sure the sections are really there; a new section of the
  // format needs an entry here and content in the sample book.
  for (const char* section : {"\"theme\"",         "\"styles\"",
                              "\"namedFormulas\"", "\"pivotCaches\"",
                              "\"connections\"",   "\"sizing\"",
                              "\"view\"",          "\"cells\"",
                              "\"cached\"",        "\"format\"",
                              "\"richText\"",      "\"merges\"",
                              "\"drawings\"",      "\"drawingBag\"",
                              "\"hyperlinks\"",    "\"comments\"",
                              "\"autoFilter\"",    "\"tables\"",
                              "\"pivotTables\"",   "\"slicers\"",
                              "\"validations\"",   "\"conditionalFormats\"",
                              "\"pageSetup\"",     "\"subplots\"",
                              "\"valueAxis2\"",    "\"imageBase64\"",
                              "\"inkMlBase64\"",   "\"chartSpaceXmlBase64\"",
                              "\"printArea\""})
    EXPECT_NE(golden.find(section), std::string::npos) << section;
}

TEST(NativeFormat, SavedFilesParseWithPythonsJsonModule) {
  // The probe runs a trivial import with its output discarded. A non-zero status means that the
  // interpreter cannot be used, and the test is then skipped rather than failed.
  if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not available";
  TWorkbook book;
  BuildFullWorkbook(book);
  TCell odd;
  // JSON has no spelling for NaN, and Python's parser rejects the bare word "nan" that C++ number
  // printing would give, so this cell checks that the writer puts something valid in its place.
  odd.Value = TCellValue::FromNumber(std::numeric_limits<double>::quiet_NaN());
  book.GetSheet(1)->SetCell(TCellAddress::Create(2, 2), odd);
  const std::string file = TempFile("python.qdv");
  TQdvIO::SaveToFile(book, file);
  for (const std::string& name : {file, GoldenPath()}) {
    // The file is opened in binary because json.load detects the encoding from bytes and accepts a
    // leading UTF-8 byte-order mark, whereas text that starts with the mark is refused. The path
    // travels as an argument in single quotes, so spaces in it do no harm.
    const std::string command = "python3 -c 'import json,sys; json.load(open(sys.argv[1], \"rb\"))' '" + name + "'";
    // A parse error raises in Python and ends it with a non-zero status, which is all that the
    // test looks at.
    EXPECT_EQ(std::system(command.c_str()), 0) << name;
  }
  std::remove(file.c_str());
}

TEST(NativeFormat, FileSaveWritesByteOrderMarkAndClearsModified) {
  TWorkbook book;
  book.GetSheet(0)->SetCell(TCellAddress::Create(1, 1), ValueCell(TCellValue::FromNumber(5)));
  // Without this the check after the save would prove nothing, as the flag might never have been
  // set.
  ASSERT_TRUE(book.Modified());
  const std::string file = TempFile("bom.qdv");
  TQdvIO::SaveToFile(book, file);
  EXPECT_FALSE(book.Modified());
  const std::string bytes = ReadFile(file);
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  // The three bytes of the mark are skipped. The 16 characters after them fix that the version is
  // the first member and that no white space is written around it.
  EXPECT_EQ(bytes.substr(3, 16), "{\"version\":\"1.4\"");
  std::remove(file.c_str());

  std::ostringstream afterText;
  // These six characters move the write position to 6, so index 6 below is the first byte that the
  // writer adds.
  afterText << "prefix";
  TQdvIO::SaveToStream(book, afterText);
  EXPECT_EQ(afterText.str().substr(6, 1), "{");  // no mark in the middle of a stream
}

TEST(NativeFormat, ReaderAcceptsUtf16WithItsByteOrderMark) {
  const std::u16string doc = u"{\"sheets\":[{\"name\":\"\u00dcbersicht\"}]}";
  for (bool bigEndian : {false, true}) {
    // The byte-order mark is the character U+FEFF, stored as FE FF in big-endian order and as FF
    // FE in little-endian order.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : doc) {
      const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
      // The unit 0x00DC becomes 00 DC or DC 00. The braces build a two-character string from the
      // values, so zero bytes, which appear for every ASCII character, are kept; a C string would
      // end at them.
      bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    TWorkbook book;
    LoadFromString(book, bytes);
    EXPECT_EQ(book.GetSheet(0)->Name(), u"\u00dcbersicht");
  }
}

TEST(NativeFormat, NonFiniteNumbersAreWrittenAsTheNumError) {
  TWorkbook book;
  TWorksheet& sheet = *book.GetSheet(0);
  sheet.SetCell(TCellAddress::Create(1, 1), ValueCell(TCellValue::FromNumber(std::numeric_limits<double>::infinity())));
  TCell formula = ValueCell(TCellValue::FromFormula(u"=A1*0"));
  // A formula's cached result is stored apart from its value, so it needs a check of its own.
  formula.SetCachedResult(TCellValue::FromNumber(std::nan("")));
  sheet.SetCell(TCellAddress::Create(1, 2), formula);
  sheet.Sizing().SetColWidthChars(2, std::nan(""));
  const std::string text = SaveToString(book);
  // These searches cover the whole text, not just the numbers. Anything added to this book whose
  // name or text contains "null", "nan" or "inf" would make them fail.
  EXPECT_EQ(text.find("null"), std::string::npos);
  EXPECT_EQ(text.find("nan"), std::string::npos);
  EXPECT_EQ(text.find("inf"), std::string::npos);
  TWorkbook loaded;
  LoadFromString(loaded, text);
  const TWorksheet& s = *loaded.GetSheet(0);
  // The infinite number comes back as an error value, so this round trip changes the kind of the
  // cell. For the formula cell just the cached result turns into the error, and the formula text
  // stays.
  EXPECT_EQ(s.GetCellAt(1, 1).Value, TCellValue::FromError(ceNum));
  EXPECT_EQ(s.GetCellAt(1, 2).CachedValue, TCellValue::FromError(ceNum));
  EXPECT_EQ(s.GetCellAt(1, 2).Value.Formula, u"=A1*0");
  EXPECT_EQ(s.Sizing().GetColWidthChars(2), s.Sizing().DefaultColWidth());  // "#NUM!" is no width
}

// Documents larger than the reader's chunk put every kind of token across a chunk boundary.
TEST(NativeFormat, LargeDocumentsRoundTripThroughTheChunkedReader) {
  TWorkbook book;
  TWorksheet& sheet = *book.GetSheet(0);
  // Each of these characters takes two bytes in UTF-8, so the single string is far longer than the
  // numbers and short texts that follow.
  sheet.SetCell(TCellAddress::Create(1, 1), ValueCell(TCellValue::FromText(std::u16string(1500000, u'\u00e9'))));
  for (int32_t r = 2; r <= 20000; ++r) {
    // The factor gives the numbers a long fraction, and so makes longer number tokens that can be
    // cut in two.
    sheet.SetCell(TCellAddress::Create(1, r), ValueCell(TCellValue::FromNumber(r * 1.0000001)));
    // The euro sign takes three bytes in UTF-8, and the emoji takes four bytes there and a
    // surrogate pair in UTF-16, so a chunk may end in the middle of a character. The row number
    // makes the texts differ, so a mix-up between rows shows in the dump.
    sheet.SetCell(TCellAddress::Create(2, r), ValueCell(TCellValue::FromText(u"\u20ac\U0001F600 " + IntToText(r))));
    sheet.SetCell(TCellAddress::Create(3, r), ValueCell(TCellValue::FromBoolean(r % 2 == 0)));
  }
  const std::string text = SaveToString(book);
  // Guards the purpose of the test: if the output became much smaller, the load might no longer
  // cross chunk boundaries and would pass without testing them.
  ASSERT_GT(text.size(), 5000000u);
  TWorkbook loaded;
  LoadFromString(loaded, text);
  EXPECT_EQ(QdvTest::DumpWorkbook(loaded), QdvTest::DumpWorkbook(book));
}

// ---------------- reader defaults ----------------

struct TDefaultCase {
  // Printed when a case fails, since the documents are hard to tell apart in the output.
  const char* Name;
  const char* Document;
  // Turns the loaded values into one string. Keeping the probe const means that it can read the
  // book but cannot fill in a default itself.
  std::function<std::string(const TWorkbook&)> Probe;
  // The values are mostly joined without separators, so this has to be read in the order of the
  // probe: "2011" may be four values, while "100" inside a longer string may be one.
  const char* Expected;
};

// Booleans and enum values also end up here through conversion, so true reads as "1". The 64-bit
// parameter keeps unsigned colours positive: 0xFF000000 prints as 4278190080.
std::string S(int64_t AValue) { return std::to_string(AValue); }
std::string S(const std::u16string& AText) { return QdvTest::U8(AText); }
const TWorksheet& Sheet0(const TWorkbook& B) { return *B.GetSheet(0); }
TCell Cell(const TWorkbook& B, const char16_t* AKey) { return Sheet0(B).GetCell(TCellAddress::FromA1(AKey)); }
// Gives colour, theme index and tint. A colour object without members reads "4278190080/-1/0":
// opaque black, no theme index, no tint.
std::string ColorText(const TColorRef& C) {
  return S(C.ARGB) + "/" + S(C.ThemeIndex) + "/" + QdvTest::DumpDetail::Num(C.Tint);
}
const TSheetDrawing& Drawing(const TWorkbook& B, int32_t AIndex) { return *Sheet0(B).Drawings().GetItem(AIndex); }

TEST(NativeFormat, ReaderDefaultsFollowTheTables) {
  using QdvTest::DumpDetail::Format;
  // Each case gives a small document, a probe and the string expected from it. Most documents
  // leave members out or hold elements of the wrong type, and the expected string shows whether
  // the reader fills in, corrects or drops them.
  const TDefaultCase cases[] = {
      {"empty document", "{}",
       [](const TWorkbook& B) {
         // Reads as one sheet, "Sheet1", 12 theme colours, "Calibri Light", one cell format, no
         // names, active sheet 0 and not modified.
         return S(B.SheetCount()) + S(Sheet0(B).Name()) + S(B.Theme().Colors().size()) + S(B.Theme().MajorFont()) +
                S(B.StyleSheet().CellXfs().size()) + S(B.NamedFormulas().size()) + S(B.ActiveSheetIndex()) +
                S(B.Modified());
       },
       "1Sheet112Calibri Light1000"},
      {"sheet names by position, a second of one name numbered",
       R"({"sheets":[{"name":"A"},{},3,{"name":"A"}]})",
       [](const TWorkbook& B) {
         // The number 3 makes no sheet, so the second "A" lands at index 2 and becomes "A (2)".
         // The nameless sheet gets the number of its position, 2.
         return S(B.GetSheet(0)->Name()) + S(B.GetSheet(1)->Name()) + S(B.GetSheet(2)->Name());
       },
       "ASheet2A (2)"},
      {"sheet scalars", R"({"sheets":[{}]})",
       [](const TWorkbook& B) {
         const TWorksheet& s = Sheet0(B);
         // The expected digits split into 1, 1, 0, 1, then four zeros, then zoom 100, then three
         // zeros. Grid lines, headers and zeros are thus shown by default, and formulas are not.
         return S(s.ShowGridLines()) + S(s.ShowHeaders()) + S(s.ShowFormulas()) + S(s.ShowZeros()) + S(s.R1C1()) +
                S(s.Protected()) + S(s.FrozenRows()) + S(s.FrozenCols()) + S(s.Zoom()) + S(s.RightToLeft()) +
                S(s.Visibility()) + S(s.SavedView().HasView());
       },
       "11010000100000"},
      {"visibility names",
       R"({"sheets":[{"visibility":"VeryHIDDEN"},{"visibility":"hidden "},{"visibility":"Hidden"}]})",
       [](const TWorkbook& B) {
         // Letter case is ignored but white space is not: "hidden " with its trailing space counts
         // as visible. The book has sheets of visibility 2, 0 and 1, and the active index moves to
         // 1, the one sheet that can be seen.
         return S(B.GetSheet(0)->Visibility()) + S(B.GetSheet(1)->Visibility()) + S(B.GetSheet(2)->Visibility()) +
                S(B.ActiveSheetIndex());
       },
       "2011"},
      {"only sheet hidden stays hidden and active", R"({"sheets":[{"visibility":"hidden"}],"activeSheet":4})",
       [](const TWorkbook& B) { return S(B.GetSheet(0)->Visibility()) + S(B.ActiveSheetIndex()); }, "10"},
      {"cell keys in any case and with dollars",
       R"({"styles":{"cellXfs":[{},{},{},{}]},"sheets":[{"cells":{"b7":{"styleIndex":3},"$C$3":{"value":{"kind":1,"text":"x"}},"D1":{}}}]})",
       [](const TWorkbook& B) {
         // Two cells remain: b7, found as B7 with style 3, and $C$3, found as C3. The empty object
         // at D1 stores no cell. The four cellXfs entries give style index 3 something to refer
         // to.
         return S(Sheet0(B).CellCount()) + S(Cell(B, u"B7").StyleIndex) + S(Cell(B, u"C3").Value.Text.Str());
       },
       "23x"},
      {"cached null", R"({"sheets":[{"cells":{"A1":{"value":{"kind":5,"formula":"=1"},"cached":null}}}]})",
       [](const TWorkbook& B) { return S(Cell(B, u"A1").HasCachedValue) + S(Cell(B, u"A1").CachedValue.Kind); }, "10"},
      {"value kind out of range gives empty",
       R"({"sheets":[{"cells":{"A1":{"value":{"kind":9,"error":77},"styleIndex":1}}}]})",
       [](const TWorkbook& B) { return S(Cell(B, u"A1").Value.Kind) + S(Cell(B, u"A1").Value.ErrorCode); }, "00"},
      {"colour object defaults", R"({"sheets":[{"cells":{"A1":{"format":{"font":{"color":{}}}}}}]})",
       [](const TWorkbook& B) { return ColorText(Cell(B, u"A1").FormatOverride.Font.Color); }, "4278190080/-1/0"},
      {"argb as text, wrapped and zero",
       R"({"styles":{"cellXfs":[{"font":{"color":{"argb":"255"}}},{"font":{"color":{"argb":4294967301}}},{"font":{"color":{"argb":0}}}]}})",
       [](const TWorkbook& B) {
         // The text "255" is read as a number, and 4294967301, which is 2^32 + 5, wraps to 5. An
         // explicit 0 stays 0 and is not replaced by the opaque black of a missing member.
         const auto& x = B.StyleSheet().CellXfs();
         return S(x[0].Font.Color.ARGB) + "," + S(x[1].Font.Color.ARGB) + "," + S(x[2].Font.Color.ARGB);
       },
       "255,5,0"},
      {"present fill without colours", R"({"styles":{"cellXfs":[{"font":{},"fill":{}}]}})",
       [](const TWorkbook& B) {
         // An empty fill object still counts as present: pattern 0, both colours opaque black and
         // a gradient angle of 90.
         const TCellFillInfo& f = B.StyleSheet().CellXfs()[0].Fill;
         return S(f.PatternType) + " " + ColorText(f.ForegroundColor) + " " + ColorText(f.BackgroundColor) + " " +
                S(f.GradientAngle);
       },
       "0 4278190080/-1/0 4278190080/-1/0 90"},
      {"flat layout without font key",
       R"({"styles":{"cellXfs":[{},{"fontName":"Arial","fontSize":9,"hAlign":2,"locked":false}]}})",
       [](const TWorkbook& B) {
         TCellFormat expected = TCellFormat::Default();
         // An entry without a font key is read as the flat layout, and there an empty entry
         // differs from the default format in one point, an opaque black fill foreground.
         expected.Fill.ForegroundColor = TColorRef::FromARGB(0xFF000000u);
         const auto& x = B.StyleSheet().CellXfs();
         return S(x[0] == expected) + S(x[1].Font.Name) + S(static_cast<int>(x[1].Font.Size)) +
                S(x[1].Alignment.Horizontal) + S(x[1].Locked);
       },
       "1Arial921"},
      {"written layout with null font", R"({"styles":{"cellXfs":[{"font":null},{"font":null},{"font":null}]}})",
       [](const TWorkbook& B) {
         const auto& x = B.StyleSheet().CellXfs();
         // The key "font" selects the written layout even when its value is null, so these entries
         // equal the plain default, without the black foreground of the flat layout above.
         return S(x.size()) + S(x[0] == TCellFormat::Default() && x[1] == x[0]);
       },
       "31"},
      {"empty cellXfs keeps the default entry", R"({"styles":{"cellXfs":[]}})",
       [](const TWorkbook& B) { return S(B.StyleSheet().CellXfs().size()); }, "1"},
      {"theme colours", R"({"theme":{"colors":[],"majorFont":"X"}})",
       [](const TWorkbook& B) {
         // An empty colour array is taken at its word and leaves no colours, while a missing array
         // gives 12. The missing minor font falls back to Calibri.
         return S(B.Theme().Colors().size()) + S(B.Theme().MajorFont()) + S(B.Theme().MinorFont());
       },
       "0XCalibri"},
      {"rich text elements",
       R"({"sheets":[{"cells":{"A1":{"value":{"kind":1,"text":"b"},"richText":[1,{"text":"b"}]}}}]})",
       [](const TWorkbook& B) {
         const TRichTextRuns r = Cell(B, u"A1").RichText;
         // The element 1 is no object but still becomes a run, with empty text. The second run has
         // no font member and gets the default font.
         return S(r.size()) + S(r[0].Text) + "|" + S(r[1].Text) + S(r[1].Font == TCellFontInfo::Default());
       },
       "2|b1"},
      {"array-formula blocks: kept beside a formula inside the sheet, else dropped",
       R"({"sheets":[{"cells":{"A1":{"value":{"kind":5,"formula":"=B1:C2"},"arrayArea":{"rows":2,"cols":3}},"A5":{"value":{"kind":5,"formula":"=1"}},"A6":{"value":{"kind":1,"text":"t"},"arrayArea":{"rows":2,"cols":2}},"A7":{"value":{"kind":5,"formula":"=1"},"arrayArea":{"rows":0,"cols":2}},"XFD9":{"value":{"kind":5,"formula":"=1"},"arrayArea":{"rows":1,"cols":2}},"A10":{"value":{"kind":5,"formula":"=1"},"arrayArea":5}}}]})",
       [](const TWorkbook& B) {
         std::string out;
         // A1 keeps its 2 by 3 block. The others read 0x0: A5 names no block, A6 holds text, A7
         // has zero rows, XFD9 would reach one column past the last, and the block of A10 is no
         // object.
         for (const char16_t* key : {u"A1", u"A5", u"A6", u"A7", u"XFD9", u"A10"}) {
           const TArrayFormulaArea a = Cell(B, key).ArrayArea;
           out += S(a.Rows) + "x" + S(a.Cols) + ",";
         }
         return out;
       },
       "2x3,0x0,0x0,0x0,0x0,0x0,"},
      {"sizing members",
       R"({"sheets":[{"sizing":{"defaultColWidth":10,"colWidths":{"0":1,"3":12.5,"x":2,"4":"abc"},"hiddenCols":{"1":false,"2":1,"3":"true","5":true},"rowOutlineLevels":{"2":9,"3":0},"outlineSummaryBelow":false}}]})",
       [](const TWorkbook& B) {
         const TRowColSizing& z = Sheet0(B).Sizing();
         std::string out;
         // Column 0 and the key "x" are dropped. Column 4 has a width that is no number, so it
         // takes the document's own default of 10, not the built-in one.
         for (const auto& [k, v] : z.ColWidths()) out += S(k) + "=" + QdvTest::DumpDetail::Num(v) + ",";
         // Just the JSON value true hides a column: false, 1 and the text "true" leave no entry,
         // so column 5 is the one left.
         for (const auto& [k, v] : z.HiddenCols()) out += "h" + S(k) + ",";
         // Level 9 is limited to 7, and level 0 means no outline, so row 3 has no entry.
         for (const auto& [k, v] : z.RowOutlineLevels()) out += "l" + S(k) + "=" + S(v) + ",";
         return out + S(z.OutlineSummaryBelow()) + S(z.OutlineSummaryRight());
       },
       "3=12.5,4=10,h5,l2=7,01"},
      {"view object", R"({"sheets":[{"view":{"selection":["B2:A1","nonsense",5]}}]})",
       [](const TWorkbook& B) {
         const TSheetSavedView& v = Sheet0(B).SavedView();
         // The range "B2:A1" is put in order as 1,1 to 2,2, and the two unusable elements are
         // dropped. The active cell defaults to column 1 and row 1, but the left column of the
         // view defaults to 0.
         return S(v.HasView()) + S(v.ActiveCol()) + S(v.ActiveRow()) + S(v.TopLeftCol()) + S(v.TabSelected()) +
                QdvTest::DumpDetail::Ranges(v.SelectionRanges());
       },
       "11100[1,1:2,2]"},
      {"page setup object",
       R"({"sheets":[{"pageSetup":{"paperSize":8,"orientation":7,"hasPrintArea":false,"printArea":{"sc":2},"hasTitleRows":true,"rowBreaks":[5,5,1,"x"]}}]})",
       [](const TWorkbook& B) {
         const TPageSetup& p = Sheet0(B).PageSetup();
         std::string breaks;
         // Of 5, 5, 1 and "x" a single 5 is left: the repeat is merged, a break at row 1 is
         // dropped and so is the text.
         for (int32_t b : p.RowBreaks()) breaks += S(b) + ",";
         // Orientation 7 is out of range and becomes 0, while paper size 8 is kept. "1001" is a
         // scale of 100 followed by a fit width of 1. Title rows that are switched on without a
         // range cover row 1 over all 16384 columns.
         return S(p.Orientation()) + S(p.PaperSize()) + " " + QdvTest::DumpDetail::Num(p.GetPaperWidthInches()) + " " +
                S(p.ScalePercent()) + S(p.FitToWidth()) + " " + QdvTest::DumpDetail::Num(p.MarginTop()) + " " +
                S(p.HasPrintArea()) + S(p.HasTitleRows()) + QdvTest::DumpDetail::Rng(p.TitleRows()) + " " + breaks;
       },
       "08 8.2699999999999996 1001 0.75 01[1,1:16384,1] 5,"},
      {"hyperlinks and comments",
       R"({"sheets":[{"hyperlinks":{"AAAA1":"x","B2":"","C3":5,"D4":"t"},"comments":{"A1":{"text":""},"B1":{"text":"t"},"ZZZZ9":{"text":"u"}}}]})",
       [](const TWorkbook& B) {
         const TWorksheet& s = Sheet0(B);
         TCellComment c;
         s.Comments().TryGet(2, 1, c);
         // One link and one comment survive. AAAA1 and ZZZZ9 lie beyond the last column, B2 and
         // the comment at A1 are empty, and the link at C3 is no string.
         return S(s.HyperlinkCount()) + S(s.Comments().Count()) + "[" + S(c.Author) + "]" + S(c.Text);
       },
       "11[]t"},
      {"auto filter column without col",
       R"({"sheets":[{"autoFilter":{"active":true,"range":{"sc":1,"sr":1,"ec":3,"er":9},"columns":[{"active":true},2]}}]})",
       [](const TWorkbook& B) {
         const TSheetAutoFilter& f = Sheet0(B).AutoFilter();
         std::string cols;
         // The column object has no "col" and goes under key 1; the plain number 2 adds no column.
         for (const auto& [k, c] : f.Columns()) cols += S(k);
         return S(f.Active()) + QdvTest::DumpDetail::Rng(f.Range()) + cols;
       },
       "1[1,1:3,9]1"},
      {"tables count every element", R"({"sheets":[{"tables":[1,{}]}]})",
       [](const TWorkbook& B) {
         const TSheetTable& t = *Sheet0(B).Tables().GetItem(0);
         // The element 1 makes no table but uses up a number, so the first real table is called
         // Table2 and refers to the single cell A1.
         return S(Sheet0(B).Tables().Count()) + S(t.Name()) + S(t.DisplayName()) + QdvTest::DumpDetail::Rng(t.Ref()) +
                S(t.HasHeaderRow()) + S(t.ShowAutoFilter()) + S(t.ShowRowStripes()) + S(t.HasTotalsRow());
       },
       "1Table2Table2[1,1:1,1]1110"},
      {"pivot table defaults", R"({"sheets":[{"pivotTables":[{"fields":[{"role":2,"numberFormat":""},7]}]}]})",
       [](const TWorkbook& B) {
         const TPivotTable& p = *Sheet0(B).PivotTables().GetItem(0);
         // Splits into "Pivot1", cache 1, destination (1,1), "PivotStyleMedium2", one header row,
         // one field and role 2. The field element 7 is dropped.
         return S(p.Name()) + S(p.CacheId()) + QdvTest::DumpDetail::Addr(p.Dest()) + S(p.StyleName()) +
                S(p.HeaderRowCount()) + S(p.Fields().size()) + S(p.Fields()[0].Role);
       },
       "Pivot11(1,1)PivotStyleMedium2112"},
      {"slicer defaults", R"({"sheets":[{"slicers":[{}]}]})",
       [](const TWorkbook& B) {
         const TSheetSlicer& s = *Sheet0(B).Slicers().GetItem(0);
         // Splits into "Slicer", cache 1, field 0, anchor (1,1), 3 columns wide, 8 rows high and
         // timeline level 3. The default name has no number, unlike that of a pivot table.
         return S(s.Name()) + S(s.CacheId()) + S(s.FieldIndex()) + QdvTest::DumpDetail::Addr(s.Anchor()) +
                S(s.WidthCols()) + S(s.HeightRows()) + S(s.TimelineLevel());
       },
       "Slicer10(1,1)383"},
      {"validation and conditional format elements",
       R"({"sheets":[{"validations":[1,{}],"conditionalFormats":[{"hasFill":true,"hasFontColor":true},"x"]}]})",
       [](const TWorkbook& B) {
         const TWorksheet& s = Sheet0(B);
         const TConditionalFormatRule r = s.ConditionalFormats().GetRule(0);
         // Elements that are no objects still count as rules here, so both lists have two. The
         // number 1 gives a rule that does not allow blanks, whereas the empty object gets the
         // default that does.
         return S(s.Validations().Count()) + S(s.Validations().GetRule(0).AllowBlank) +
                S(s.Validations().GetRule(1).AllowBlank) + S(s.ConditionalFormats().Count()) +
                S(r.Fill == TCellFillInfo::None()) + ColorText(r.FontColor);
       },
       "20121"
       "4278190080/-1/0"},
      {"pivot caches and connections", R"({"pivotCaches":[{},5,{}],"connections":[{}]})",
       [](const TWorkbook& B) {
         const TPivotCacheList& c = B.PivotCaches();
         // The caches get ids 1 and 3, because the skipped element 5 uses up id 2, and the next
         // free id is therefore 4.
         return S(c.Count()) + S(c.GetItem(0)->Id()) + S(c.GetItem(1)->Id()) + S(c.NextId()) +
                S(B.Connections().GetItem(0)->Id()) + S(B.Connections().GetItem(0)->Provider());
       },
       "2134Conn1mock"},
      {"drawings of any element", R"({"sheets":[{"drawings":[1,{},{"kind":1,"chartType":200,"legendPos":-1}]}]})",
       [](const TWorkbook& B) {
         // Three elements give three drawings, even the plain number. Then follow kinds 3 and 3,
         // opacity 255, legend on and gap width 150. In the last drawing the chart type 200 and
         // the legend position -1 are out of range and both become 0.
         return S(Sheet0(B).Drawings().Count()) + S(Drawing(B, 0).Kind) + S(Drawing(B, 1).Kind) +
                S(Drawing(B, 1).ImageOpacity) + S(Drawing(B, 1).ShowLegend) + S(Drawing(B, 1).GapWidth) +
                S(Drawing(B, 2).ChartType) + S(Drawing(B, 2).LegendPos) +
                QdvTest::DumpDetail::Addr({Drawing(B, 1).Anchor.ToCol, Drawing(B, 1).Anchor.ToRow});
       },
       "3332551150"
       "00(2,2)"},
      {"pictures need bytes",
       R"({"sheets":[{"drawings":[{"imageBase64":"","contentType":"x"},{"imageBase64":"AAEC"}]}]})",
       [](const TWorkbook& B) {
         // Without image bytes the given content type is dropped as well. "AAEC" decodes to three
         // bytes, and their missing type becomes image/png.
         return S(Drawing(B, 0).ImageBytes().size()) + S(Drawing(B, 0).ContentType()) + "|" +
                S(Drawing(B, 1).ImageBytes().size()) + S(Drawing(B, 1).ContentType());
       },
       "0|3image/png"},
      {"axes, EMU truncation and subplots",
       R"({"sheets":[{"drawings":[{"valueAxis":{},"lineWidthEmu":12700.9,"anchor":{"fromColOffEmu":-1.5},"subplots":[1,{}],"chartAreaFill":{"mode":2}}]}]})",
       [](const TWorkbook& B) {
         const TSheetDrawing& d = Drawing(B, 0);
         // Fractions are cut towards zero, so 12700.9 gives 12700 and -1.5 gives -1, not -2. A
         // subplot from the element 1 has gap width 0, while one from an empty object gets 150.
         return S(d.ChartValueAxis.MajorTickMark) + S(d.ChartCatAxis.MajorTickMark) + S(d.LineWidthEmu) + " " +
                S(d.Anchor.FromColOffEmu) + " " + S(d.Subplots()[0].GapWidth) + S(d.Subplots()[1].GapWidth) +
                S(d.Subplots()[1].RadarStyle) + " " + S(d.ChartAreaFill.Alpha) + S(d.ChartAreaFill.Mode);
       },
       "2212700 -1 01501 02"},
      {"bag members",
       R"({"sheets":[{"drawingBag":{"drawingPartPath":"xl/d.xml","drawingXmlBase64":"","parts":{"a/b.bin":5,"a/c.bin":""}}}]})",
       [](const TWorkbook& B) {
         const TSheetDrawingBag& b = Sheet0(B).Drawings().Bag();
         // The part path is dropped because its XML is empty. Of the parts, the number is dropped
         // and the empty string stays as a part of zero bytes, so begin() has an entry to point
         // to.
         return S(b.DrawingPartPath()) + "|" + S(b.Parts().size()) + S(b.Parts().begin()->second.size());
       },
       "|10"},
      {"defined names in member order", R"({"namedFormulas":{"rate":"0.1","Rate":" =0.2 ","x":5,"$b$":"=B"}})",
       [](const TWorkbook& B) {
         std::string out;
         // Names are stored in upper case without dollar signs, so "rate" and "Rate" are one name
         // and the later value wins, trimmed to "=0.2". The doubled sign in the result is the
         // separator followed by the formula's own sign.
         for (const auto& [k, v] : B.NamedFormulas()) out += S(k) + "=" + S(v) + ";";
         return out;
       },
       "B==B;RATE==0.2;"},
      {"active sheet and protection", R"({"sheets":[{},{}],"activeSheet":1,"structureProtected":true,"version":7})",
       [](const TWorkbook& B) { return S(B.ActiveSheetIndex()) + S(B.StructureProtected()); }, "11"},
  };
  for (const TDefaultCase& c : cases) {
    // A new book for each case, so that no value from an earlier document can pass for a default.
    TWorkbook book;
    LoadFromString(book, c.Document);
    EXPECT_EQ(c.Probe(book), c.Expected) << c.Name;
  }
}

// ---------------- bad input ----------------

TEST(NativeFormat, ArrayFormulaBlockSurvivesSaveAndLoad) {
  TWorkbook book;
  TWorksheet& sheet = *book.GetSheet(0);
  TCell block = TCell::CreateEmpty();
  block.Value = TCellValue::FromFormula(u"=B1:B3*2");
  block.ArrayArea = {3, 2};
  sheet.SetCell(TCellAddress::Create(4, 2), block);
  TCell plain = TCell::CreateEmpty();
  plain.Value = TCellValue::FromFormula(u"=1");
  sheet.SetCell(TCellAddress::Create(4, 8), plain);

  const std::string text = SaveToString(book);
  // The first and the last position are equal when the text occurs once, but also when it does not
  // occur at all. The check of the loaded block below rules out the second.
  EXPECT_EQ(text.find("\"arrayArea\""), text.rfind("\"arrayArea\"")) << "written for the block's own cell only";
  TWorkbook loaded;
  LoadFromString(loaded, text);
  const TWorksheet& s = *loaded.GetSheet(0);
  EXPECT_EQ(s.GetCell(TCellAddress::Create(4, 2)).ArrayArea, (TArrayFormulaArea{3, 2}));
  EXPECT_FALSE(s.GetCell(TCellAddress::Create(4, 8)).ArrayArea.IsSet());
  EXPECT_EQ(SaveToString(loaded), text);
}

TEST(NativeFormat, BadInputRaisesAndLeavesTheWorkbookAsItWas) {
  // The brackets match, so the nesting depth alone is wrong with this document, and a reader that
  // recursed without a limit could run out of stack on it.
  const std::string deep = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"truncated", R"({"sheets":[{"name":"a","cells":{"A1":{"value":{"kind":2,"number":1)"},
      {"truncated string", R"({"sheets":[{"name":"ab)"},
      {"top level array", "[]"},
      {"top level string", "\"x\""},
      {"text after the document", "{} {}"},
      {"not JSON", "hello"},
      {"boolean where a number goes", R"({"activeSheet":true})"},
      {"string where a number goes", R"({"sheets":[{"zoom":"big"}]})"},
      {"number where a string goes", R"({"sheets":[{"name":3}]})"},
      {"number where a boolean goes", R"({"structureProtected":1})"},
      {"wrong type inside a cell", R"({"sheets":[{"cells":{"A1":{"value":{"text":5}}}}]})"},
      {"wrong type inside a drawing", R"({"sheets":[{"drawings":[{"hidden":"yes"}]}]})"},
      {"number beyond double", R"({"activeSheet":1e400})"},
      {"integer beyond 32 bits", R"({"sheets":[{"cells":{"A1":{"styleIndex":99999999999}}}]})"},
      {"integer beyond 64 bits", R"({"sheets":[{"drawings":[{"lineWidthEmu":1e30}]}]})"},
      {"deep nesting", deep},
      {"deep nesting at the top", std::string(5000, '[')},
      {"invalid UTF-8", "{\"sheets\":[{\"name\":\"\xC3\x28\"}]}"},
      {"overlong UTF-8", "{\"sheets\":[{\"name\":\"\xC0\xAF\"}]}"},
      {"encoded surrogate", "{\"sheets\":[{\"name\":\"\xED\xA0\x80\"}]}"},
      {"lone surrogate escape", R"({"sheets":[{"name":"\ud800"}]})"},
      {"control character in a string", "{\"sheets\":[{\"name\":\"a\x01\"}]}"},
      {"bad escape", R"({"sheets":[{"name":"\q"}]})"},
      {"leading zero", R"({"activeSheet":01})"},
      {"duplicate root member", R"({"sheets":[],"sheets":[]})"},
      {"duplicate nested member", R"({"theme":{"majorFont":"a","majorFont":"b"}})"},
      {"merge without er", R"({"sheets":[{"name":"S"},{"merges":[{"sc":1,"sr":1,"ec":2}]}]})"},
      {"merge that is no object", R"({"sheets":[{"merges":[7]}]})"},
      {"bag path leaving the package", R"({"sheets":[{"drawingBag":{"parts":{"../x.xml":"AAAA"}}}]})"},
      {"absolute bag path", R"({"sheets":[{"drawingBag":{"parts":{"/etc/x":"AAAA"}}}]})"},
      {"drive in a bag path", R"({"sheets":[{"drawingBag":{"parts":{"C:/x":"AAAA"}}}]})"},
      {"back slash in a bag path", R"({"sheets":[{"drawingBag":{"parts":{"xl\\x":"AAAA"}}}]})"},
      {"unsafe drawing part path",
       R"({"sheets":[{"drawingBag":{"drawingPartPath":"xl/../../x","drawingXmlBase64":"AAAA"}}]})"},
      {"bag path twice ignoring case",
       R"({"sheets":[{"drawingBag":{"drawingPartPath":"xl/d.xml","drawingXmlBase64":"AAAA","parts":{"XL/D.xml":"AAAA"}}}]})"},
      {"invalid Base64", R"({"sheets":[{"drawings":[{"imageBase64":"AA*A"}]}]})"},
      {"UTF-16 of odd length", "\xFF\xFE{\x00}"},
  };
  // One full book serves all cases, so there is plenty of content that a failed load could damage,
  // and damage from one case would show at once.
  TWorkbook book;
  BuildFullWorkbook(book);
  book.GetSheet(0)->SetCell(TCellAddress::Create(3, 3), ValueCell(TCellValue::FromNumber(1)));  // modified
  const std::string before = FullDump(book);
  for (const auto& [name, text] : cases) {
    try {
      LoadFromString(book, text);
      // Records the failure and goes on with the next case. An exception of another type is not
      // caught here and ends the whole test.
      ADD_FAILURE() << name << ": no exception";
    } catch (const EQdvFormatError& e) {
      // The wording is left open, but a message of 20 characters or fewer is taken as too short to
      // say what is wrong.
      EXPECT_GT(std::string(e.what()).size(), 20u) << name;
    }
    // Some documents fail late, such as the merge error that follows a complete first sheet "S".
    // The book may therefore not be touched until the whole document has been read.
    EXPECT_EQ(FullDump(book), before) << name;
    // A failed load must not clear the flag either, or the user's unsaved change would look saved.
    EXPECT_TRUE(book.Modified()) << name;
  }
}

TEST(NativeFormat, HugeStringsAreRefusedBeforeTheyAreCopied) {
  const std::string doc = "{\"name\":\"" + std::string(5000, 'x') + "\"}";
  TJsonCursor cursor(doc);
  // The limit has to be set before parsing starts. The string of 5000 bytes is over 4096 and is
  // refused; the second cursor keeps its default limit and reads the same document.
  cursor.SetMaxStringBytes(4096);
  EXPECT_THROW(cursor.ParseValue(), EQdvFormatError);
  TJsonCursor wide(doc);
  EXPECT_EQ(wide.ParseValue()["name"].get_ref<const std::string&>().size(), 5000u);
}

TEST(NativeFormat, LoadingFromMissingFileRaisesFileNotFound) {
  TWorkbook book;
  try {
    TQdvIO::LoadFromFile(book, "/nonexistent/qdv/file.qdv");
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    // The full text is compared, so the message must name the path that was asked for.
    EXPECT_EQ(std::string(e.what()), "File not found: /nonexistent/qdv/file.qdv");
  }
}

TEST(NativeFormat, LoadedSheetsReportChangesToTheirNewWorkbook) {
  TWorkbook source;
  BuildFullWorkbook(source);
  TWorkbook target;
  int notified = 0;
  // The handler is attached before the load, so that notifications raised while loading would be
  // counted too.
  target.SetOnModified([&notified](TObject*) { ++notified; });
  LoadFromString(target, SaveToString(source));
  EXPECT_EQ(notified, 0);
  // This sheet was put in place by the load, so the edit reaches the handler only if the sheet has
  // been connected to its new workbook. One edit gives exactly one notification.
  target.GetSheet(1)->SetCell(TCellAddress::Create(9, 9), ValueCell(TCellValue::FromNumber(2)));
  EXPECT_TRUE(target.Modified());
  EXPECT_EQ(notified, 1);
}

}  // namespace

// Where data labels stand, their font and a chart part's title-deleted mark survive, and a chart
// without them writes none of them.
TEST(NativeFormat, ChartLabelPositionsAndTitleMarkRoundTrip) {
  TWorkbook book;
  book.NewWorkbook();
  auto chart = std::make_unique<TSheetDrawing>();
  chart->Kind = sdkChart;
  chart->ChartType = sctPie;
  TSheetChartSeries s;
  s.Values = {1, 2};
  s.Labels.Assigned = s.Labels.ShowPercent = true;
  s.Labels.Position = cdlpOutsideEnd;
  s.Labels.Font.Assigned = s.Labels.Font.Bold = true;
  s.Labels.Font.Name = u"Georgia";
  s.Labels.Font.SizePt = 9.5f;
  chart->SetSeries({s});
  chart->PlotLabels.Position = cdlpBestFit;
  chart->PlotLabels.Font.Assigned = true;
  chart->PlotLabels.Font.Color = 0x0000FF;
  // Two fields tell three states apart: no mark at all, a mark that says true and a mark that says
  // false. Present but false is used here because it is the state most easily lost as a mere
  // default.
  chart->HasAutoTitleDeleted = true;
  chart->AutoTitleDeleted = false;
  book.GetSheet(0)->Drawings().Add(std::move(chart));
  // An untouched drawing beside the chart shows that nothing is written for members that were not
  // set.
  book.GetSheet(0)->Drawings().Add(std::make_unique<TSheetDrawing>());
  const std::string text = SaveToString(book);
  // The inner search finds the first mark and the outer one starts a character later, so finding
  // nothing means that there is no second mark. That the first exists is shown by the loaded chart
  // below.
  EXPECT_EQ(text.find("\"autoTitleDeleted\"", text.find("\"autoTitleDeleted\"") + 1), std::string::npos);
  TWorkbook loaded;
  LoadFromString(loaded, text);
  const TSheetDrawing& back = *loaded.GetSheet(0)->Drawings().GetItem(0);
  // An assertion rather than an expectation, as the next line takes element 0.
  ASSERT_EQ(back.Series().size(), 1u);
  EXPECT_EQ(back.Series()[0].Labels, s.Labels);
  EXPECT_EQ(back.PlotLabels.Position, cdlpBestFit);
  EXPECT_TRUE(back.PlotLabels.Font.Assigned);
  EXPECT_EQ(back.PlotLabels.Font.Color, 0x0000FFu);
  EXPECT_TRUE(back.HasAutoTitleDeleted);
  EXPECT_FALSE(back.AutoTitleDeleted);
  const TSheetDrawing& plain = *loaded.GetSheet(0)->Drawings().GetItem(1);
  EXPECT_FALSE(plain.HasAutoTitleDeleted);
  EXPECT_EQ(plain.PlotLabels.Position, cdlpDefault);
  // Equality with a new object covers all compared label members at once, including the font.
  EXPECT_EQ(plain.PlotLabels, TSheetChartDataLabels());
  // Counts by searching again one character after each hit. The callers include the quotes in the
  // key, so a longer member name that merely contains it is not counted.
  auto count = [&](std::string_view AKey) {
    int n = 0;
    for (std::size_t at = text.find(AKey); at != std::string::npos; at = text.find(AKey, at + 1)) ++n;
    return n;
  };
  // One series and one plot have a label font, so each member appears once; a second would come
  // from the plain drawing.
  EXPECT_EQ(count("\"labelsFont\""), 1);
  EXPECT_EQ(count("\"plotLabelsFont\""), 1);
}

TEST(NativeFormat, TabColoursAndHiddenDropDownsRoundTrip) {
  TWorkbook book;
  book.NewWorkbook();
  book.GetSheet(0)->SetTabColor(TColorRef::FromTheme(5, 0.4));
  // A second sheet without a colour shows that the tab colour does not spread to sheets that have
  // none.
  book.AddSheet(u"Plain");
  TDataValidationRule rule;
  rule.ValidationType = dvtList;
  // The inner quotes are part of the formula: the list is given as literal text, not as a
  // reference to cells. They must also survive escaping in JSON.
  rule.Formula1 = u"\"a,b\"";
  rule.Ranges = {TCellRange::FromA1(u"A1")};
  rule.HideDropDown = true;
  book.GetSheet(0)->Validations().AddRule(rule);
  TWorkbook loaded;
  LoadFromString(loaded, SaveToString(book));
  EXPECT_EQ(loaded.GetSheet(0)->TabColor(), TColorRef::FromTheme(5, 0.4));
  EXPECT_FALSE(loaded.GetSheet(1)->HasTabColor());
  // Stops the test if the rule was lost, before rule 0 is read.
  ASSERT_EQ(loaded.GetSheet(0)->Validations().Count(), 1);
  EXPECT_TRUE(loaded.GetSheet(0)->Validations().GetRule(0).HideDropDown);
}

// A font's family, character set, theme scheme and effects are kept; fonts without them are written
// without the members, as the golden file shows.
TEST(NativeFormat, FontFamilyCharsetSchemeAndEffectsRoundTrip) {
  TWorkbook book;
  TCellFontInfo font = TCellFontInfo::Default();
  font.Family = 3;
  font.Charset = 128;
  font.Scheme = fschMajor;
  font.Outline = font.Condense = true;
  TCell cell = ValueCell(TCellValue::FromText(u"ab"));
  cell.HasFormatOverride = true;
  // The same font goes into the cell's format override and into a rich text run, since both carry
  // fonts that have to survive the file.
  cell.FormatOverride.Font = font;
  // The two runs together spell the cell's text "ab". The second has the default font, which shows
  // that the added members do not leak from one run into the next.
  cell.RichText = {{u"a", font}, {u"b", TCellFontInfo::Default()}};
  SetCell(*book.GetSheet(0), u"A1", cell);
  const std::string text = SaveToString(book);
  EXPECT_NE(text.find("\"family\":3"), std::string::npos) << text;
  TWorkbook loaded;
  LoadFromString(loaded, text);
  const TCell back = loaded.GetSheet(0)->GetCell(TCellAddress::FromA1(u"A1"));
  // Asks for the resolved format rather than the stored override, so the check covers the font
  // that the cell ends up with, using the style sheet of the loaded book.
  EXPECT_EQ(loaded.GetSheet(0)->ResolveFormat(TCellAddress::FromA1(u"A1"), &loaded.StyleSheet()).Font, font);
  ASSERT_EQ(back.RichText.size(), 2u);
  EXPECT_EQ(back.RichText[0].Font, font);
  EXPECT_EQ(back.RichText[1].Font, TCellFontInfo::Default());
}
