// The sheet source export: Pascal output against golden files, and the C++ output compiled with
// the project's compiler, loaded into this program and run on an empty sheet. Texts from the sheet
// (its name, the routine name, cell texts) must stay data: the compiled form defines exactly one
// routine and does nothing but rebuild the cells.

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Quadrivon.AI.CodeExport.hpp"
#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace SheetSourceExportTestFile {

using namespace Quadrivon;
using namespace Quadrivon::SheetAPI;
namespace fs = std::filesystem;

namespace {

// A sheet with the cases the literals and numbers must survive.
void BuildFixture(TWorkbook& ABook, TWorksheet* ASheet) {
  ASheet->SetName(u"Fixture");
  ASheet->SetRightToLeft(true);
  // The fixture sets one whole and one fractional column width, so the fraction in 5.5 has to
  // survive the number formatting.
  ASheet->Sizing().SetColWidthChars(2, 20);
  ASheet->Sizing().SetColWidthChars(3, 5.5);
  TAuthoringSheet S = TAuthoringSheet::Create(&ABook, ASheet);
  // A C++ literal must escape the double quotes and the backslash, while a Pascal literal must
  // double the apostrophes, so this one text exercises both forms.
  S.Cell(u"A1").Text = u"He said \"hi\" and 'yo' \\ back";
  S.Cell(u"A2").Text = u"tab\there\nline two\r\nthree";
  // The literal is cut after each escape because \x takes every hex digit that follows: "\x01A" in
  // one piece would be the single character 0x1A. The exporter faces the same problem with this
  // text, as A, g and f follow control characters.
  S.Cell(u"A3").Text =
      u"ctl\x01"
      u"A then \x1F"
      u"g and \x02"
      u"f";
  // The last character lies outside the basic plane and takes two UTF-16 units, so it shows
  // whether surrogate pairs survive.
  S.Cell(u"A4").Text = u"Gr\u00FC\u00DFe \u20AC \U0001F600";
  S.Cell(u"A5").Text = u"";
  // The values cover both exponent signs, negative zero, a 15-digit whole number, and fractions
  // such as 0.1 and 1/3 that have no exact binary form and need enough digits to read back as the
  // same double.
  const double numbers[] = {1e-7, 1e20, 0.1, -0.0, 3, 123456789012345.0, -1234.5, 1.0 / 3};
  for (int i = 0; i < 8; ++i) S.Cell(u"B" + IntToText(i + 1)).AsNumber = numbers[i];
  S.Cell(u"C1").AsBoolean = true;
  S.Cell(u"C2").AsBoolean = false;
  S.Cell(u"C3").Formula = u"=SUM(B1:B3)";
  S.Cell(u"C4").Formula = u"=\"a\"&\"b\"";

  TSheetCellRef D1 = S.Cell(u"D1");
  D1.Value = u"styled";
  D1.FontBold = true;
  D1.FontItalic = true;
  D1.FontUnderline = true;
  D1.FontName = u"Arial";
  D1.FontSize = 14;
  D1.FontColor = 0x336699;
  D1.FillColor = 0xFFCC00;
  D1.HorizontalAlignment = haCenter;
  D1.VerticalAlignment = vaTop;
  D1.WrapText = true;
  D1.NumberFormat = u"0.00%";
  D1.BorderAround(blsThin, 0x112233);
  TSheetCellRef D2 = S.Cell(u"D2");
  D2.AsNumber = 2;
  // These two colours are given as a theme index with a signed fraction, not as RGB values, so
  // they need their own form in the export.
  D2.FontColorTheme(4, -0.25);
  D2.FillThemeColor(5, 0.4);
  D2.SetBorder(bsBottom, blsDouble, clDefault);
  S.Cell(u"D3").FontBold = true;  // formatted, no value
  // D4 is built through the model instead of the cell facade: the format goes into the workbook's
  // style table first, and the cell then carries the index it got. Cell positions are column
  // first, so {4, 4} is D4 and {4, 5} is D5.
  TCellFormat styled;
  styled.NumberFormat = u"yyyy-mm-dd";
  styled.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFF00FF00u));
  TCell dated;
  dated.Value = TCellValue::FromNumber(45000);
  dated.StyleIndex = Styles(&ABook).Add(styled);
  ASheet->SetCell({4, 4}, dated);
  TCell error;
  error.Value = TCellValue::FromError(ceDiv0);
  ASheet->SetCell({4, 5}, error);
  S.Cell(u"B10").Value = u"merged";
  S.Range(u"B10:C11").Merge();
  // C10 lies inside B10:C11 but is not its anchor, and it is written after the merge, so the sheet
  // holds a covered cell for the export to deal with.
  S.Cell(u"C10").Value = u"hidden by the merge";
}

// Binary mode keeps CR and LF as they are on disk. A file that cannot be opened gives an empty
// string, so a missing golden file shows up as a text mismatch.
std::string ReadFile(const fs::path& APath) {
  std::ifstream in(APath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Applied to the exported text but not to the golden file read beside it, so the golden files must
// be stored with bare LF line ends.
std::string WithoutCarriageReturns(std::string AText) {
  std::string out;
  for (char c : AText)
    if (c != '\r') out.push_back(c);
  return out;
}

// Every line, the last included, ends with CR LF.
bool AllLinesEndWithCrLf(const std::string& AText) {
  for (std::size_t i = 0; i < AText.size(); ++i)
    if (AText[i] == '\n' && (i == 0 || AText[i - 1] != '\r')) return false;
  // The size test comes first so that the subtraction cannot wrap around; an empty text therefore
  // fails.
  return AText.size() >= 2 && AText.substr(AText.size() - 2) == "\r\n";
}

// ---- reading the Pascal form ----

// The words of Pascal source outside strings and comments, lower-cased; an empty result when a
// string or comment is left open (a string may not run past its line).
std::vector<std::string> PascalWords(const std::u16string& ASource) {
  std::vector<std::string> words;
  const std::string text = Utf16ToUtf8(ASource);
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'') {
      // Two apostrophes in a row stand for one inside the string, so the scan steps over both. In
      // 'it''s' the pair after t is skipped and the string ends at the apostrophe after s.
      for (++i;; ++i) {
        if (i >= text.size() || text[i] == '\n' || text[i] == '\r') return {};
        if (text[i] == '\'' && (i + 1 >= text.size() || text[i + 1] != '\'')) break;
        if (text[i] == '\'') ++i;
      }
      ++i;
    } else if (c == '{') {
      // Brace comments do not nest here: the first closing brace ends the comment, whatever was
      // opened inside it.
      const std::size_t end = text.find('}', i);
      if (end == std::string::npos) return {};
      i = end + 1;
    } else if (c == '(' && i + 1 < text.size() && text[i + 1] == '*') {
      // The search starts behind the opening pair, so the star in "(*)" cannot also serve as the
      // start of the closing pair.
      const std::size_t end = text.find("*)", i + 2);
      if (end == std::string::npos) return {};
      i = end + 2;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      i = text.find('\n', i);
      if (i == std::string::npos) i = text.size();
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::string word;
      // The casts matter because the text is UTF-8: a byte above 127 may be negative as a char,
      // which the character functions do not accept.
      while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
        word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++]))));
      words.push_back(word);
    } else {
      // Digits outside a word are passed over one at a time, so 1e20 leaves the word "e20". That
      // does not disturb the tests, which look for keywords.
      ++i;
    }
  }
  return words;
}

// ---- compiling the C++ form ----

using TRunExported = void (*)(TSourceSheet*);

// Turns exported C++ text into a callable function. The constructor writes the text and a small
// wrapper to a directory of its own, compiles them to a shared library and loads it. A failure
// does not throw: Ok() turns false, and the test can print the log. The object owns both the
// library handle and the directory until it is destroyed, so it must not be copied.
class TCompiledExport {
 public:
  TCompiledExport(const std::u16string& ASource, const std::u16string& AProcName, const std::string& ATag) {
    // The process id keeps test programs running at the same time apart, and the tag separates the
    // uses within one program. Leftovers from an earlier process with the same id are removed
    // first.
    FDir = fs::temp_directory_path() / ("qdv-sheet-export-" + std::to_string(getpid()) + "-" + ATag);
    fs::remove_all(FDir);
    fs::create_directories(FDir);
    // The stream is a temporary, so the file is closed and complete at the end of this statement,
    // before the compiler reads it.
    std::ofstream(FDir / "exported.inc", std::ios::binary) << Utf16ToUtf8(ASource);
    // The wrapper supplies the header and the using directive that the exported text relies on.
    // Its entry has C linkage, so dlsym finds it by its plain name whatever the routine is called.
    // It calls the routine by AProcName, so a text that defines another name does not compile.
    std::ofstream(FDir / "unit.cpp", std::ios::binary)
        << "#include \"Quadrivon.SheetAPI.hpp\"\n"
           "using namespace Quadrivon::SheetAPI::Source;\n"
           "#include \"exported.inc\"\n"
           "extern \"C\" void QdvRunExported(Quadrivon::SheetAPI::TSourceSheet* ASheet) { "
        << Utf16ToUtf8(AProcName) << "(ASheet); }\n";
    // With -Wall -Werror a mere warning in the exported text counts as a failed compile.
    std::string command = std::string(QDV_CXX_COMPILER) + " -std=c++20 -shared -fPIC -O0 -Wall -Werror";
    for (const char* dir : {"core/model", "core/grid", "core/formula", "core/xlsx", "core/formats", "core/ai",
                            "platform/text", "platform/clipboard"})
      command += " -I" + (fs::path(QDV_SOURCE_DIR) / dir).string();
    // Both output streams of the compiler go to a file, from which Log() takes the text for the
    // failure message.
    command += " -o " + (FDir / "exported.so").string() + " " + (FDir / "unit.cpp").string() + " > " +
               (FDir / "compile.log").string() + " 2>&1";
    FCompiled = std::system(command.c_str()) == 0;
    if (!FCompiled) return;
    // RTLD_NOW resolves all functions at once, so a missing one makes the load fail here and not
    // later in Run(). RTLD_LOCAL keeps the names private to this handle, as each library built
    // here exports the same entry name.
    FHandle = dlopen((FDir / "exported.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (FHandle) FRun = reinterpret_cast<TRunExported>(dlsym(FHandle, "QdvRunExported"));
  }
  ~TCompiledExport() {
    // The library is closed before its file goes, and FRun is invalid from here on. The removal
    // takes an error code so that a file system failure cannot throw out of the destructor.
    if (FHandle) dlclose(FHandle);
    std::error_code ignored;
    fs::remove_all(FDir, ignored);
  }
  // FRun stays null when the load or the lookup fails, so this covers every step of the
  // constructor.
  bool Ok() const { return FCompiled && FRun; }
  std::string Log() const { return ReadFile(FDir / "compile.log") + (FHandle ? "" : dlerror() ? dlerror() : ""); }
  // Requires Ok(), since the pointer is called without a check.
  void Run(TSourceSheet& ASheet) const { FRun(&ASheet); }
  // The functions the compiled text defines with external linkage, besides the loader's entry.
  std::vector<std::string> DefinedFunctions() const {
    const std::string list = (FDir / "symbols.txt").string();
    const std::string command = "nm --defined-only --extern-only " + (FDir / "exported.so").string() + " > " + list;
    std::vector<std::string> names;
    // The placeholder makes a failed nm run differ from any expected name, where an empty list
    // might be read as "nothing defined".
    if (std::system(command.c_str()) != 0) return {"(nm failed)"};
    std::istringstream lines(ReadFile(list));
    std::string address, kind, name;
    // With undefined symbols left out, each nm line has three fields: address, kind and name. Kind
    // T is a global function in the code section; inline functions from the headers come out as
    // weak symbols and are passed over. _init and _fini are added by the linker. The names stay
    // mangled.
    while (lines >> address >> kind >> name)
      if (kind == "T" && name != "QdvRunExported" && name != "_init" && name != "_fini") names.push_back(name);
    return names;
  }

 private:
  fs::path FDir;
  bool FCompiled = false;
  void* FHandle = nullptr;
  // Points into the library behind FHandle, so it is valid only while that handle is open.
  TRunExported FRun = nullptr;
};

}  // namespace

TEST(SheetSourceExport, PascalMatchesGoldenFiles) {
  // An empty range and routine name leave both choices to the exporter. The third case puts spaces
  // around the name and sets a limit of 3, well below the twelve or more filled cells of A1:B8, to
  // reach the truncated form.
  struct TCase {
    const char* File;
    const char16_t* Range;
    const char16_t* Proc;
    int32_t MaxCells;
  } cases[] = {
      {"ai/sheet_export_fixture.pas", u"", u"", 0},
      {"ai/sheet_export_range.pas", u"C2:D4", u"BuildPart", 0},
      {"ai/sheet_export_truncated.pas", u"A1:B8", u" MyProc ", 3},
  };
  TWorkbook book;
  TWorksheet* sheet = book.GetSheet(0);
  BuildFixture(book, sheet);
  for (const TCase& c : cases) {
    const std::string text = Utf16ToUtf8(ExportSheetSource(sslDelphi, &book, *sheet, c.Range, c.Proc, c.MaxCells));
    EXPECT_TRUE(AllLinesEndWithCrLf(text)) << c.File;
    const std::vector<std::string> words =
        PascalWords(ExportSheetSource(sslDelphi, &book, *sheet, c.Range, c.Proc, c.MaxCells));
    // PascalWords returns nothing for an unclosed string or comment, so that fault fails this
    // count too.
    EXPECT_EQ(std::count(words.begin(), words.end(), "procedure"), 1) << c.File;
    const fs::path golden = fs::path(QDV_TEST_DATA_DIR) / c.File;
    // With the variable set, the golden file is rewritten just before it is compared, so the
    // comparison then passes by itself and the changed file has to be read over by hand.
    if (std::getenv("QDV_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << WithoutCarriageReturns(text);
    EXPECT_EQ(WithoutCarriageReturns(text), ReadFile(golden)) << c.File;
  }
}

TEST(SheetSourceExport, NamesLiteralsAndNumbers) {
  // A given name is trimmed, and characters that do not fit an identifier become underscores: in
  // the Evil row "(); " gives four, and each bracket with its quote gives two. The function is not
  // told the language, so keywords of both are avoided, "End" in any case as Pascal demands. An
  // empty name is derived from the sheet's, and a leading digit gets Sheet_ in front.
  struct TCase {
    const char16_t* Proc;
    const char16_t* Sheet;
    const char16_t* Expected;
  } names[] = {
      {u"", u"Sales 2024", u"Build_Sales_2024"},
      {u"", u"2024", u"Build_Sheet_2024"},
      {u"", u"\u00C9t\u00E9", u"Build_t"},
      {u"", u"", u"Build_Sheet"},
      {u"  Rebuild  ", u"x", u"Rebuild"},
      {u"Evil(); system(\"rm\")", u"x", u"Evil____system__rm__"},
      {u"int", u"x", u"Build_int"},
      {u"End", u"x", u"Build_End"},
      {u"__x", u"x", u"Build___x"},
      {u"9lives", u"x", u"Sheet_9lives"},
  };
  for (const TCase& c : names) EXPECT_EQ(SheetSourceRoutineName(c.Proc, c.Sheet), c.Expected) << Utf16ToUtf8(c.Proc);

  TWorkbook book;
  TWorksheet* sheet = book.GetSheet(0);
  sheet->SetName(u"N");
  TSheetCellRef::Create(sheet, u"A1").Text =
      u"\x01"
      u"A\x01"
      u"z\"\\\n\t\r.";
  TSheetCellRef::Create(sheet, u"A2").AsNumber = 1e20;
  TSheetCellRef::Create(sheet, u"A3").AsNumber = 1e-7;
  const std::u16string cpp = ExportSheetSource(sslCppBuilder, &book, *sheet, u"", u"", 0);
  // The literal is split before A, which \x01 would otherwise swallow as a hex digit, but not
  // before z, which is no hex digit. The carriage return between the tab and the full stop is
  // gone.
  EXPECT_NE(cpp.find(u"C.Value = \"\\x01\" \"A\\x01z\\\"\\\\\\n\\t.\";"), std::u16string::npos) << Utf16ToUtf8(cpp);
  // The exponent form matters: written out as a whole number, 1e20 would not fit a 64-bit integer
  // literal.
  EXPECT_NE(cpp.find(u"C.Value = 1e+20;"), std::u16string::npos);
  EXPECT_NE(cpp.find(u"C.Value = 1e-07;"), std::u16string::npos);
  const std::u16string pas = ExportSheetSource(sslDelphi, &book, *sheet, u"", u"", 0);
  // Pascal writes control characters as #n between the quoted pieces, so nothing needs splitting
  // for hex digits, and the carriage return is kept as #13. The double quote and the backslash are
  // ordinary characters there.
  EXPECT_NE(pas.find(u"Value := #1'A'#1'z\"\\'#10#9#13'.';"), std::u16string::npos) << Utf16ToUtf8(pas);

  // Without a host both entry points answer with an error text instead of source.
  EXPECT_EQ(QuadrivonAIExportSheetDelphi(nullptr, u"", u"", 0), u"Error: no spreadsheet host");
  EXPECT_EQ(QuadrivonAIExportSheetCppBuilder(nullptr, u"", u"", 0), u"Error: no spreadsheet host");
}

TEST(SheetSourceExport, HugeRangesVisitOnlyStoredCells) {
  TWorkbook book;
  TWorksheet* sheet = book.GetSheet(0);
  for (int32_t row = 1; row <= 2100; ++row) sheet->SetCellValue({1, row}, TCellValue::FromNumber(row));
  // The range spans 16384 columns by 1048576 rows, over 17 billion positions, so a walk over each
  // position would not finish in reasonable time. The requested limit of 99999 is cut to 2000,
  // which leaves A2000 as the last cell exported out of 2100.
  const std::u16string text = ExportSheetSource(sslCppBuilder, &book, *sheet, u"A1:XFD1048576", u"", 99999);
  EXPECT_NE(text.find(u"// Truncated after 2000 cells"), std::u16string::npos);
  EXPECT_NE(text.find(u"\"A2000\""), std::u16string::npos);
  EXPECT_EQ(text.find(u"\"A2001\""), std::u16string::npos);
  // Exactly the limit: no truncation line.
  const std::u16string exact = ExportSheetSource(sslDelphi, &book, *sheet, u"A1:A5", u"", 5);
  EXPECT_EQ(exact.find(u"Truncated"), std::u16string::npos);
}

TEST(SheetSourceExport, CompiledCppRebuildsTheSheet) {
  TWorkbook book;
  TWorksheet* sheet = book.GetSheet(0);
  BuildFixture(book, sheet);
  const std::u16string source = ExportSheetSource(sslCppBuilder, &book, *sheet, u"", u"", 0);
  const TCompiledExport compiled(source, u"Build_Fixture", "fixture");
  ASSERT_TRUE(compiled.Ok()) << compiled.Log() << "\n" << Utf16ToUtf8(source);
  // This is the mangled form of Build_Fixture taking a Quadrivon::SheetAPI::TSourceSheet pointer.
  // Comparing the whole list also proves that the text defines no second external function.
  EXPECT_EQ(compiled.DefinedFunctions(),
            std::vector<std::string>{"_Z13Build_FixturePN9Quadrivon8SheetAPI12TSourceSheetE"});

  TWorkbook rebuilt;
  TWorksheet* target = rebuilt.GetSheet(0);
  // The facade gets the sheet and the style sheet of the same new workbook, so that the formats
  // land beside the cells that use them.
  TSourceSheet facade(target, &rebuilt.StyleSheet());
  compiled.Run(facade);
  EXPECT_EQ(target->Name(), u"Fixture");
  EXPECT_TRUE(target->RightToLeft());
  // Arguments are column, then row: (1, 1) is A1 and (3, 4) is C4.
  EXPECT_EQ(target->GetStoredValue(1, 1).Text, u"He said \"hi\" and 'yo' \\ back");
  EXPECT_EQ(target->GetStoredValue(1, 3).Text,
            u"ctl\x01"
            u"A then \x1F"
            u"g and \x02"
            u"f");
  EXPECT_EQ(target->GetStoredValue(1, 4).Text, u"Gr\u00FC\u00DFe \u20AC \U0001F600");
  // The comparison is exact on purpose: the digits in the source must read back as the same
  // double, not a near one.
  EXPECT_EQ(target->GetStoredValue(2, 1).Number, 1e-7);
  EXPECT_EQ(target->GetStoredValue(2, 2).Number, 1e20);
  EXPECT_EQ(target->GetStoredValue(2, 3).Number, 0.1);
  EXPECT_EQ(target->GetStoredValue(3, 4).Formula, u"=\"a\"&\"b\"");
  // The fixture gave D4 its format through the style table, while the rebuilt cell holds it as an
  // override; the second export below must still come out the same.
  EXPECT_EQ(target->GetCell({4, 4}).FormatOverride.NumberFormat, u"yyyy-mm-dd");
  EXPECT_TRUE(target->Merges().IsMergeAnchor(2, 10));
  EXPECT_DOUBLE_EQ(target->Sizing().GetColWidthChars(3), 5.5);
  // Exported again, the rebuilt sheet gives the same text: every exported attribute came back.
  // (The carriage return of A2 is the one thing the C++ literal drops.)
  EXPECT_EQ(ExportSheetSource(sslCppBuilder, &rebuilt, *target, u"", u"", 0), source);
}

TEST(SheetSourceExport, SheetAndRoutineNamesCannotAddCode) {
  // Each piece would end or open something if it were copied raw: the quote a string, the brace
  // and "*)" a Pascal comment, the line feed a line comment, while a backslash before a line end
  // would carry a line comment on to the next line.
  const std::u16string evil = u"x\" }*) \n} void Other() { std::system(\"touch /tmp/qdv-pwned\"); } /* \\\r\n{ (*";
  TWorkbook book;
  TWorksheet* sheet = book.GetSheet(0);
  sheet->SetName(evil);
  TSheetCellRef::Create(sheet, u"A1").Text = u"\"); std::system(\"touch /tmp/qdv-pwned\"); (\"";
  const std::u16string proc = u"Evil(TWorksheet*){} int main(){ return 1; } void X";
  // The name is computed apart from the export and then called by the wrapper, so the compile
  // succeeds only if the exporter chose the same one.
  const std::u16string name = SheetSourceRoutineName(proc, evil);
  const std::u16string source = ExportSheetSource(sslCppBuilder, &book, *sheet, u"", proc, 0);
  const TCompiledExport compiled(source, name, "injection");
  ASSERT_TRUE(compiled.Ok()) << compiled.Log() << "\n" << Utf16ToUtf8(source);
  const std::vector<std::string> functions = compiled.DefinedFunctions();
  ASSERT_EQ(functions.size(), 1u);
  // The mangled name contains the plain one, so this identifies the single function without
  // spelling out its parameters.
  EXPECT_NE(functions[0].find(Utf16ToUtf8(name)), std::string::npos);

  TWorkbook rebuilt;
  TWorksheet* target = rebuilt.GetSheet(0);
  TSourceSheet facade(target, &rebuilt.StyleSheet());
  compiled.Run(facade);
  std::u16string expectedName = evil;  // the text stayed data: every character but the dropped CR
  expectedName.erase(expectedName.find(u'\r'), 1);
  EXPECT_EQ(target->Name(), expectedName);
  EXPECT_EQ(target->GetStoredValue(1, 1).Text, u"\"); std::system(\"touch /tmp/qdv-pwned\"); (\"");
  // One cell in total: the texts produced no cell besides A1.
  EXPECT_EQ(target->CellCount(), 1);

  // The Pascal form: the head comment cannot be closed and the name stays one literal.
  const std::u16string pas = ExportSheetSource(sslDelphi, &book, *sheet, u"", proc, 0);
  const std::u16string head = pas.substr(0, pas.find(u"\r\n"));
  // The search finds the first closing brace, so its being the last character of the line proves
  // that none comes earlier.
  EXPECT_EQ(head.find(u'}'), head.size() - 1) << Utf16ToUtf8(head);
  EXPECT_EQ(head.find(u"*)"), std::u16string::npos);
  EXPECT_NE(pas.find(u"procedure " + name + u"(Sheet: TWorksheet);"), std::u16string::npos);
  // Outside strings and comments: one routine, one block, and nothing after its end.
  const std::vector<std::string> words = PascalWords(pas);
  // An empty list would mean an open string or comment, and the count of "function" below would
  // then pass for the wrong reason.
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(std::count(words.begin(), words.end(), "procedure"), 1);
  EXPECT_EQ(std::count(words.begin(), words.end(), "function"), 0);
  EXPECT_EQ(std::count(words.begin(), words.end(), "begin"), 1);
  EXPECT_EQ(std::count(words.begin(), words.end(), "end"), 1);
  EXPECT_EQ(words.back(), "end");
  // PascalWords drops punctuation, so the raw ending is checked as well: "end;" and CR LF make six
  // characters.
  EXPECT_EQ(pas.substr(pas.size() - 6), u"end;\r\n");
}

}  // namespace SheetSourceExportTestFile
