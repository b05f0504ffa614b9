// What a font says besides how its text looks survives a load and a save: the family, character
// set and theme scheme of the fonts of the style sheet and of the runs of rich texts, and the
// outline, shadow, condense and extend effects. A font given another name leaves the theme.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.HtmlRichText.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.RichText.Document.hpp"
#include "Quadrivon.SheetAPI.hpp"
#include "XlsxSavedPackage.hpp"
#include "XlsxTestPackage.hpp"

namespace XlsxFontDetailsTestFile {

using namespace Quadrivon;
using namespace XlsxTest;
using QdvTest::U8;

namespace {

constexpr const char* StylesOpen = "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
constexpr const char* StylesClose =
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border/></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";

// A font's children with its name given as NAME, which becomes "name" in the style sheet and
// "rFont" in a run; the saved head (what stands before sz) and tail (what follows the name).
struct TFontCase {
  const char* What;
  std::string Children;
  int16_t Family;
  int16_t Charset;
  TFontScheme Scheme;
  bool Effects;  // outline, shadow, condense and extend
  std::string SavedHead;
  std::string SavedTail;
};

std::string Named(std::string AChildren, const std::string& AElement) {
  const std::size_t at = AChildren.find("NAME");
  return AChildren.replace(at, 4, AElement);
}

void ExpectDetails(const TFontCase& ACase, const TCellFontInfo& AFont, const std::string& AWhere) {
  EXPECT_EQ(AFont.Family, ACase.Family) << AWhere;
  EXPECT_EQ(AFont.Charset, ACase.Charset) << AWhere;
  EXPECT_EQ(AFont.Scheme, ACase.Scheme) << AWhere;
  EXPECT_EQ(AFont.Outline && AFont.Shadow && AFont.Condense && AFont.Extend, ACase.Effects) << AWhere;
  EXPECT_EQ(AFont.Outline || AFont.Shadow || AFont.Condense || AFont.Extend, ACase.Effects) << AWhere;
}

TCellFontInfo RunFont(const TWorkbook& ABook, int AIndex) {
  return ABook.GetSheet(0)->GetCell(TCellAddress::FromA1(u"B1")).RichText.at(static_cast<std::size_t>(AIndex)).Font;
}

std::string Joined(const std::vector<std::string>& ALines) {
  std::string all;
  for (const std::string& line : ALines) all += line + '\n';
  return all;
}

// The Normal font in Calibri of the theme's body font, family swiss.
constexpr const char* ThemeBodyFont =
    "<font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/>"
    "<scheme val=\"minor\"/></font>";

}  // namespace

// Each font stands in the style sheet as the font of cell A1 and as the first run of the rich text
// in B1; both keep what it says through a save and a second load.
TEST(XlsxFontDetails, FamilyCharsetSchemeAndEffectsSurviveASaveInStylesAndRuns) {
  const std::vector<TFontCase> cases = {
      {"theme body font",
       "<sz val=\"9\"/><color theme=\"1\"/><NAME val=\"Century Gothic\"/><family val=\"2\"/>"
       "<charset val=\"0\"/><scheme val=\"minor\"/>",
       2, 0, fschMinor, false, "", "<family val=\"2\"/><charset val=\"0\"/><scheme val=\"minor\"/>"},
      {"heading font with a character set",
       "<b/><sz val=\"14\"/><NAME val=\"MS PGothic\"/><family val=\"3\"/>"
       "<charset val=\"128\"/><scheme val=\"major\"/>",
       3, 128, fschMajor, false, "<b/>", "<family val=\"3\"/><charset val=\"128\"/><scheme val=\"major\"/>"},
      {"effects", "<i/><shadow/><outline/><extend/><condense/><sz val=\"10\"/><NAME val=\"Arial\"/>", -1, -1, fschNone,
       true, "<i/><condense/><extend/><outline/><shadow/>", ""},
      {"details before the name", "<scheme val=\"major\"/><family val=\"1\"/><NAME val=\"Cambria\"/><sz val=\"12\"/>",
       1, -1, fschMajor, false, "", "<family val=\"1\"/><scheme val=\"major\"/>"},
      {"values no file may hold",
       "<sz val=\"10\"/><NAME val=\"Tahoma\"/><family val=\"20\"/><charset val=\"300\"/>"
       "<scheme val=\"none\"/><outline val=\"0\"/>",
       -1, -1, fschNone, false, "", ""},
  };
  for (const TFontCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string styles = std::string(StylesOpen) + "<fonts count=\"2\">" + ThemeBodyFont + "<font>" +
                               Named(c.Children, "name") + "</font></fonts>" + StylesClose;
    const std::string strings =
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><r><rPr>" +
        Named(c.Children, "rFont") + "</rPr><t>styled</t></r><r><t> plain</t></r></si></sst>";
    TWorkbook book;
    TXlsxReader::LoadFromBytes(
        book, MakeZip(OneSheet("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c><c r=\"B1\" t=\"s\"><v>0</v></c></row>",
                               strings, styles)));
    const TCellFontInfo cellFont = book.StyleSheet().CellXfs().at(1).Font;
    ExpectDetails(c, cellFont, "cell font");
    ExpectDetails(c, RunFont(book, 0), "run");
    // The run without properties has the cell's font, the theme body font.
    EXPECT_EQ(RunFont(book, 1).Scheme, fschMinor);
    EXPECT_EQ(book.StyleSheet().NormalFont().Scheme, fschMinor);

    const std::vector<uint8_t> saved = SavedXlsx(book);
    const std::string savedStyles = SavedPart(saved, "xl/styles.xml");
    const std::string savedStrings = SavedPart(saved, "xl/sharedStrings.xml");
    const std::string name = U8(cellFont.Name);
    EXPECT_NE(savedStyles.find("<name val=\"" + name + "\"/>" + c.SavedTail + "</font>"), std::string::npos)
        << savedStyles;
    EXPECT_NE(savedStrings.find("<rFont val=\"" + name + "\"/>" + c.SavedTail + "</rPr>"), std::string::npos)
        << savedStrings;
    EXPECT_NE(savedStyles.find("<font>" + c.SavedHead + "<sz"), std::string::npos) << savedStyles;
    EXPECT_NE(savedStrings.find("<rPr>" + c.SavedHead + "<sz"), std::string::npos) << savedStrings;
    EXPECT_NE(savedStyles.find(std::string("<font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/>") +
                               "<family val=\"2\"/><scheme val=\"minor\"/></font>"),
              std::string::npos)
        << savedStyles;

    TWorkbook again;
    TXlsxReader::LoadFromBytes(again, saved);
    EXPECT_EQ(again.StyleSheet().Fonts(), book.StyleSheet().Fonts());
    EXPECT_EQ(again.StyleSheet().CellXfs().at(1).Font, cellFont);
    EXPECT_EQ(RunFont(again, 0), RunFont(book, 0));
    EXPECT_EQ(RunFont(again, 1), RunFont(book, 1));
  }
}

// Fonts that were never given the details are written as before, and fonts that differ only in
// them stay apart.
TEST(XlsxFontDetails, FontsWithoutDetailsAreWrittenAsBeforeAndDetailsKeepFontsApart) {
  TWorkbook book;
  TWorksheet& sheet = *book.GetSheet(0);
  sheet.SetCellValue({1, 1}, TCellValue::FromNumber(1));
  TCell minor;
  minor.Value = TCellValue::FromNumber(2);
  minor.HasFormatOverride = true;
  minor.FormatOverride.Font.Scheme = fschMinor;
  sheet.SetCell({1, 2}, minor);
  const std::string styles = SavedPart(SavedXlsx(book), "xl/styles.xml");
  EXPECT_NE(styles.find("<fonts count=\"2\"><font><sz val=\"11\"/><color rgb=\"FF000000\"/><name val=\"Calibri\"/>"
                        "</font><font><sz val=\"11\"/><color rgb=\"FF000000\"/><name val=\"Calibri\"/>"
                        "<scheme val=\"minor\"/></font></fonts>"),
            std::string::npos)
      << styles;
}

// A font given another name is no longer the theme's: the sheet interface, the rich-text editor,
// a run's own name in a file, and pasted HTML all drop the scheme, family and character set of the
// font they rename; a name that differs only in case keeps them.
TEST(XlsxFontDetails, ANewFontNameDropsTheSchemeFamilyAndCharacterSet) {
  const std::string styles =
      std::string(StylesOpen) + "<fonts count=\"2\">" + ThemeBodyFont + ThemeBodyFont + "</fonts>" + StylesClose;
  const std::string strings =
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si>"
      "<r><rPr><rFont val=\"Arial\"/></rPr><t>renamed</t></r><r><rPr><rFont val=\"calibri\"/></rPr><t> same</t></r>"
      "</si></sst>";
  TWorkbook book;
  TXlsxReader::LoadFromBytes(
      book, MakeZip(OneSheet("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c><c r=\"B1\" s=\"1\" t=\"s\"><v>0</v></c>"
                             "<c r=\"C1\" s=\"1\"><v>3</v></c></row>",
                             strings, styles)));
  TWorksheet* sheet = book.GetSheet(0);
  auto fontAt = [&](const char16_t* AA1) {
    return sheet->ResolveFormat(TCellAddress::FromA1(AA1), &book.StyleSheet()).Font;
  };
  const TCellFontInfo theme = fontAt(u"A1");
  ASSERT_EQ(theme.Scheme, fschMinor);

  struct TRenameCase {
    const char* What;
    TCellFontInfo Font;
    const char16_t* Name;
    bool KeepsTheme;
  };
  SheetAPI::TSheetCellRef::Create(sheet, u"A1", &book.StyleSheet()).SetFontName(u"Arial");
  SheetAPI::TSheetCellRef::Create(sheet, u"C1", &book.StyleSheet()).SetFontName(u"CALIBRI");
  TRichTextDocument doc;
  doc.LoadFromRuns({{u"abc", theme}}, theme);
  doc.SelectAll();
  TCellFontInfo arial = TCellFontInfo::Default();
  arial.Name = u"Arial";
  doc.ApplyFont(arial, rfmName);
  const std::vector<TRenameCase> cases = {
      {"sheet interface", fontAt(u"A1"), u"Arial", false},
      {"sheet interface, the same name in another case", fontAt(u"C1"), u"CALIBRI", true},
      {"a run's own name in the file", RunFont(book, 0), u"Arial", false},
      {"a run's own name in the file, in another case", RunFont(book, 1), u"calibri", true},
      {"rich-text editor", doc.Runs().at(0).Font, u"Arial", false},
      {"pasted HTML", HtmlToRichText(u"<span style=\"font-family:Georgia\">x</span>", theme).at(0).Font, u"Georgia",
       false},
  };
  for (const TRenameCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(c.Font.Name, c.Name);
    EXPECT_EQ(c.Font.Scheme, c.KeepsTheme ? fschMinor : fschNone);
    EXPECT_EQ(c.Font.Family, c.KeepsTheme ? 2 : -1);
  }
  // Saved, the renamed font carries no scheme: another reader would show it as the theme's font.
  const std::string saved = SavedPart(SavedXlsx(book), "xl/sharedStrings.xml");
  EXPECT_NE(saved.find("<rFont val=\"Arial\"/></rPr>"), std::string::npos) << saved;
}

// A cell whose style index is past the cell formats takes the default format, and the load says
// so once for the sheet, however many cells do it; parsed in parallel blocks too.
TEST(XlsxFontDetails, CellsWithAStylePastTheTableAreSaidOncePerSheet) {
  const std::string styles =
      std::string(StylesOpen) + "<fonts count=\"2\">" + ThemeBodyFont + ThemeBodyFont + "</fonts>" + StylesClose;
  std::string rows;
  for (int r = 1; r <= 60000; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" s=\"" + (r % 3 == 0 ? "7" : "1") +
            "\"><v>" + std::to_string(r) + "</v></c></row>";
  TParts parts = Book({{"Big", std::string(WorksheetOpen) + "<sheetData>" + rows + "</sheetData></worksheet>"},
                       {"Small", std::string(WorksheetOpen) + "<sheetData><row r=\"1\"><c r=\"A1\" s=\"-2\"><v>1</v>"
                                                              "</c><c r=\"B1\" s=\"1\"><v>2</v></c></row></sheetData>"
                                                              "</worksheet>"},
                       {"Sound", std::string(WorksheetOpen) + "<sheetData><row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v>"
                                                              "</c></row></sheetData></worksheet>"}},
                      {}, styles);
  std::vector<std::string> messages;
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(parts), {}, &messages);
  const std::string said = Joined(messages);
  EXPECT_NE(said.find("Sheet \"Big\": 20000 cells name a style the workbook does not have; they take the default "
                      "format"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("Sheet \"Small\": 1 cells name a style"), std::string::npos) << said;
  EXPECT_EQ(said.find("Sheet \"Sound\""), std::string::npos) << said;
  EXPECT_EQ(messages.size(), 2u) << said;
  EXPECT_EQ(book.GetSheet(0)->GetCell(TCellAddress::FromA1(u"A3")).StyleIndex, 0);
  EXPECT_EQ(book.GetSheet(0)->GetCell(TCellAddress::FromA1(u"A4")).StyleIndex, 1);
  EXPECT_EQ(book.GetSheet(1)->GetCell(TCellAddress::FromA1(u"A1")).StyleIndex, 0);
}

}  // namespace XlsxFontDetailsTestFile
