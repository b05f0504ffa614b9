// What a workbook from another program holds comes back from a load and a save as it was, and a
// save adds nothing the file did not have: calculation settings, legacy array blocks, header and
// footer sections, a palette of the file's own, default sizes and paper, accounting underlines,
// links that only show a tip, and kept query-table parts.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "XlsxSavedPackage.hpp"
#include "XlsxTestPackage.hpp"

namespace XlsxAsTheFileHadTestFile {

using namespace Quadrivon;
using namespace XlsxTest;
using QdvTest::U8;

// Copies the characters one for one, NUL bytes included, so a zipped package held in a string
// keeps its length and content when it is handed to SavedPart.
std::vector<uint8_t> Bytes(const std::string& AText) { return {AText.begin(), AText.end()}; }

// Zips the parts in memory and loads them with default options. Without AMessages the reader gets
// a null pointer, so only tests that look at the load messages pass a vector.
void Load(TWorkbook& ABook, const TParts& AParts, std::vector<std::string>* AMessages = nullptr) {
  TXlsxReader::LoadFromBytes(ABook, MakeZip(AParts), {}, AMessages);
}

// Takes a package that is already zipped, such as the result of SavedXlsx, and so skips the
// MakeZip step of Load.
void LoadSaved(TWorkbook& ABook, const std::vector<uint8_t>& ASaved) { TXlsxReader::LoadFromBytes(ABook, ASaved); }

// Reads the effective value on the first sheet, so a formula cell gives its result and not its
// formula text, and a cell inside an array block gives its own element.
std::string Shown(const TWorkbook& ABook, const char16_t* ACell) {
  return U8(ABook.GetSheet(0)->GetEffectiveValue(TCellAddress::FromA1(ACell)).ToDisplayString());
}

// Writes and reads through one stream: nothing has been read from it before, so the load starts at
// the first byte written. The result goes into AAgain, which callers pass as a new workbook.
void NativeRoundTrip(TWorkbook& ABook, TWorkbook& AAgain) {
  std::stringstream native;
  TQdvIO::SaveToStream(ABook, native);
  TQdvIO::LoadFromStream(AAgain, native);
}

const std::string EmptySheet = std::string(WorksheetOpen) + "<sheetData/></worksheet>";

// ---- calculation settings ----

TEST(XlsxAsTheFileHad, CalculationSettingsComeBackThroughBothFormats) {
  // Each text in Written must occur in the saved workbook part. An empty list is a check of its
  // own: the save must then write no calcPr element at all.
  struct TCase {
    const char* CalcPr;
    TCalcSettings Expected;
    std::vector<std::string> Written;  // in the saved calcPr; none at all when empty
  };
  // Starts from default settings and applies one change, so a case lists only what differs. As the
  // whole struct is compared later, a setting that the load changed by mistake fails the case too.
  const auto settings = [](auto AChange) {
    TCalcSettings c;
    AChange(c);
    return c;
  };
  // The last three cases pin down what counts as a default. calcOnSave='1' is the default, so
  // beside a calcId it is dropped and alone it leaves no element; a calcId of -5 is not taken
  // over, which leaves the defaults and again no element. A 'true' in the file is written back as
  // "1".
  const TCase cases[] = {
      {"<calcPr calcId='191029' calcMode='manual' calcOnSave='0'/>",
       settings([](TCalcSettings& c) { c.Mode = cmManual, c.CalcOnSave = false, c.CalcId = 191029; }),
       {"calcId=\"191029\"", "calcMode=\"manual\"", "calcOnSave=\"0\""}},
      {"<calcPr iterate='1' iterateCount='50' iterateDelta='0.0001'/>",
       settings([](TCalcSettings& c) { c.Iterate = true, c.IterateCount = 50, c.IterateDelta = 0.0001; }),
       {"iterate=\"1\"", "iterateCount=\"50\"", "iterateDelta=\""}},
      {"<calcPr refMode='R1C1' fullCalcOnLoad='true' calcMode='autoNoTable'/>",
       settings([](TCalcSettings& c) { c.R1C1 = true, c.FullCalcOnLoad = true, c.Mode = cmAutomaticNoTables; }),
       {"refMode=\"R1C1\"", "fullCalcOnLoad=\"1\"", "calcMode=\"autoNoTable\""}},
      {"<calcPr calcId='191029' calcOnSave='1'/>",
       settings([](TCalcSettings& c) { c.CalcId = 191029; }),
       {"<calcPr calcId=\"191029\"/>"}},
      {"<calcPr calcOnSave='1'/>", TCalcSettings{}, {}},
      {"<calcPr calcId='-5'/>", TCalcSettings{}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.CalcPr);
    TWorkbook book;
    Load(book, Book({{"S", EmptySheet}}, {}, {}, c.CalcPr));
    EXPECT_EQ(book.CalcSettings(), c.Expected);
    EXPECT_EQ(book.GetSheet(0)->R1C1(), c.Expected.R1C1);  // the sheets show references so
    const std::string workbook = SavedPart(SavedXlsx(book), "xl/workbook.xml");
    // Compares two truths, so it fails both when an expected calcPr is absent and when one appears
    // for a workbook that holds only defaults.
    EXPECT_EQ(workbook.find("<calcPr") != std::string::npos, !c.Written.empty()) << workbook;
    for (const std::string& attribute : c.Written) EXPECT_NE(workbook.find(attribute), std::string::npos) << workbook;
    TWorkbook again, native;
    LoadSaved(again, SavedXlsx(book));
    EXPECT_EQ(again.CalcSettings(), c.Expected);
    // Starts from the first workbook and not from the one read back from XLSX, so a setting lost
    // by one format is not blamed on the other.
    NativeRoundTrip(book, native);
    EXPECT_EQ(native.CalcSettings(), c.Expected);
  }
}

// E5 and E6 read each other; the file stored what its program's iterations gave. Without
// iterations of its own the engine keeps those values where the workbook asks for iterations,
// and says so once; a workbook that does not ask shows the cycle (and saves its first value, 0).
TEST(XlsxAsTheFileHad, CycleOfAnIteratingWorkbookKeepsItsStoredValues) {
  // The stored numbers stop just short of the true solution, where E5 is 6/4.5 = 1.33333333.
  // Computing E5 once more from the stored E6 would give 7.33333326/5.5 = 1.33333332, so even a
  // single extra pass over the cycle changes the text that the test compares.
  const std::string rows =
      "<row r='1'><c r='A1'><v>6</v></c></row>"
      "<row r='5'><c r='E5'><f>E6/5.5</f><v>1.33333326</v></c></row>"
      "<row r='6'><c r='E6'><f>E5+A1</f><v>7.33333326</v></c></row>";
  for (const bool iterate : {true, false}) {
    SCOPED_TRACE(iterate ? "iterating" : "not iterating");
    TWorkbook book;
    std::vector<std::string> messages;
    Load(book,
         Book({{"S", std::string(WorksheetOpen) + "<sheetData>" + rows + "</sheetData></worksheet>"}}, {}, {},
              iterate ? "<calcPr iterate='1'/>" : ""),
         &messages);
    // Two cells are on the cycle, yet exactly one message is expected; a workbook that does not
    // ask for iterations gets none.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.find("iterative calculation") != std::string::npos; }),
              iterate ? 1 : 0);
    TFormulaEvaluator evaluator(&book);
    evaluator.RecalculateAll();
    book.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"B1"), TCellValue::FromNumber(1));  // an edit elsewhere
    // The arguments are sheet 0, column 2, row 1, which is B1. Neither E5 nor E6 reads it, so this
    // recalculation must leave the cycle as it stands.
    evaluator.NotifyCellChanged(0, 2, 1);
    EXPECT_EQ(Shown(book, u"E5"), iterate ? "1.33333326" : "#CIRC!");
    EXPECT_EQ(Shown(book, u"E6"), iterate ? "7.33333326" : "#CIRC!");
    const std::string sheet = SavedPart(SavedXlsx(book), "xl/worksheets/sheet1.xml");
    // Each stored value may appear once, which gives 1 + 1 = 2 when iterating. Without iterations
    // neither may be left in the sheet, so the sum is 0.
    EXPECT_EQ(CountIn(sheet, "<v>1.33333326</v>") + CountIn(sheet, "<v>7.33333326</v>"), iterate ? 2u : 0u) << sheet;
  }
}

// Cycles the order does not see beforehand keep their stored values too: a cell that reads itself
// (the time stamp =IF(A1="",NOW(),B1), the counter =C1+1), a pair read through INDIRECT, beside a
// pair of plain references. Each save (XLSX, ODS, native) writes the kept values, and the file read
// back holds them; a formula that reads a kept cell computes from its value. Once the cycle is
// broken the cell computes.
TEST(XlsxAsTheFileHad, EveryCycleOfAnIteratingWorkbookKeepsItsValueThroughEverySave) {
  // The stored values are chosen so that computing a cell would show. C1 would step from 7 to 8,
  // and F1 would become 6 + 1 = 7 instead of 3. G1 is on no cycle and is stored as 0 on purpose:
  // it must come out as 7 * 2 = 14, computed from the kept value of C1.
  const std::string rows =
      "<row r='1'><c r='A1'><f>IF(A1=\"\",NOW(),B1)</f><v>45000.5</v></c><c r='C1'><f>C1+1</f><v>7</v></c>"
      "<c r='F1'><f>INDIRECT(\"F2\")+1</f><v>3</v></c><c r='G1'><f>C1*2</f><v>0</v></c></row>"
      "<row r='2'><c r='A2'><v>6</v></c><c r='F2'><f>F1*2</f><v>6</v></c></row>"
      "<row r='5'><c r='E5'><f>E6/5.5</f><v>1.33333326</v></c></row>"
      "<row r='6'><c r='E6'><f>E5+A2</f><v>7.33333326</v></c></row>";
  // G1 is the one entry that is computed; the other six cells are on cycles and must show exactly
  // what the file stored.
  struct TKept {
    const char16_t* Cell;
    const char* Shows;
  } const kept[] = {{u"A1", "45000.5"}, {u"C1", "7"},          {u"F1", "3"},         {u"F2", "6"},
                    {u"E5", "1.33333326"}, {u"E6", "7.33333326"}, {u"G1", "14"}};
  // Run after every step on the same list. AWhen goes into the failure text, since the cell name
  // alone would not tell which step lost the value.
  auto expectKept = [&](const TWorkbook& ABook, const std::string& AWhen) {
    for (const TKept& k : kept) EXPECT_EQ(Shown(ABook, k.Cell), k.Shows) << U8(k.Cell) << ", " << AWhen;
  };
  TWorkbook book;
  std::vector<std::string> messages;
  Load(book, Book({{"S", std::string(WorksheetOpen) + "<sheetData>" + rows + "</sheetData></worksheet>"}}, {}, {},
                  "<calcPr iterate='1'/>"),
       &messages);
  // Four separate cycles are loaded here, two of single cells and two of pairs, and they share one
  // message.
  ASSERT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) {
                            return m.find("cells on a cycle keep the values") != std::string::npos;
                          }),
            1);
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  expectKept(book, "recalculated");
  book.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"B1"), TCellValue::FromNumber(1));  // an edit elsewhere
  // B1 is the last argument of A1's formula, the branch taken once A1 is not empty. If the
  // notification made A1 compute, it would show 1 instead of 45000.5.
  evaluator.NotifyCellChanged(0, 2, 1);
  evaluator.RecalculateAll();
  expectKept(book, "after an edit");
  // The text after the check is evaluated only when the check fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(evaluator.Messages().empty()) << evaluator.Messages().front();

  const std::string sheet = SavedPart(SavedXlsx(book), "xl/worksheets/sheet1.xml");
  // The 14 is the computed value of G1, which the source file held as 0; a save that copied the
  // old stored value would not contain it.
  for (const char* value : {"<v>45000.5</v>", "<v>7</v>", "<v>3</v>", "<v>6</v>", "<v>14</v>"})
    EXPECT_NE(sheet.find(value), std::string::npos) << value << "\n" << sheet;
  // Both streams are filled once, before C1 is edited at the end of the test, and are opened as
  // binary so that the package bytes pass unchanged.
  std::ostringstream ods(std::ios::binary), native(std::ios::binary);
  TOdsWriter::SaveToStream(book, ods);
  TQdvIO::SaveToStream(book, native);
  const std::string content = SavedPart(Bytes(ods.str()), "content.xml");
  EXPECT_NE(content.find("office:value=\"45000.5\""), std::string::npos) << content;
  EXPECT_NE(content.find("office:value=\"7\""), std::string::npos) << content;

  // Wraps the three readers in one signature so that a single loop can check them. The lambdas
  // hold references to the workbook and the streams of this test. XLSX is saved anew when its
  // lambda runs, which still comes before the last edit.
  struct TSaved {
    const char* Format;
    std::function<void(TWorkbook&)> Read;
  } const saved[] = {
      {"XLSX", [&](TWorkbook& AAgain) { LoadSaved(AAgain, SavedXlsx(book)); }},
      {"ODS",
       [&](TWorkbook& AAgain) {
         // A new input stream over the saved bytes starts at their beginning, whatever has been
         // written to or read from the output stream.
         std::istringstream in(ods.str(), std::ios::binary);
         TOdsReader::LoadFromStream(AAgain, in);
       }},
      {"native",
       [&](TWorkbook& AAgain) {
         std::istringstream in(native.str(), std::ios::binary);
         TQdvIO::LoadFromStream(AAgain, in);
       }},
  };
  for (const TSaved& s : saved) {
    SCOPED_TRACE(s.Format);
    TWorkbook again;
    s.Read(again);
    // No evaluator has touched this workbook yet, so the values shown here are those the file
    // itself carried.
    expectKept(again, "read back");
    // The setting itself comes back through XLSX and the native format; where it does, a
    // recalculation keeps the values again.
    if (std::string(s.Format) != "ODS") {
      EXPECT_TRUE(again.CalcSettings().Iterate);
    }
    // Without the iteration setting a recalculation would turn the cycles into "#CIRC!", as the
    // test before this one shows, so there is nothing to keep and the case ends here.
    if (!again.CalcSettings().Iterate) continue;
    TFormulaEvaluator recalculated(&again);
    recalculated.RecalculateAll();
    expectKept(again, "read back and recalculated");
  }

  // The counter no longer reads itself: it computes, and so does its reader.
  book.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"C1"), TCellValue::FromFormula(u"=B1+1"));
  // Only C1 is reported as changed. B1 holds 1 from the earlier edit, so C1 becomes 1 + 1 = 2, and
  // G1 must follow through its dependency on C1 to 2 * 2 = 4.
  evaluator.NotifyCellChanged(0, 3, 1);
  EXPECT_EQ(Shown(book, u"C1"), "2");
  EXPECT_EQ(Shown(book, u"G1"), "4");
}

// ---- legacy array blocks ----

// A block whose formula calls a function that could spill is still a legacy block without the
// dynamic-array mark: saved over its whole range, with every cell's value, and no mark.
TEST(XlsxAsTheFileHad, LegacyBlockOfASpillingFunctionStaysLegacy) {
  TWorkbook book;
  // TRANSPOSE of the single cell B46 gives a single value, which the block repeats in all nine
  // cells. The formula element carries no cm attribute, and that is what makes the block a legacy
  // one.
  Load(book, OneSheet("<row r='46'><c r='B46'><v>4</v></c>"
                      "<c r='H46'><f t='array' ref='H46:J48'>TRANSPOSE(B46)</f><v>4</v></c>"
                      "<c r='I46'><v>4</v></c><c r='J46'><v>4</v></c></row>"
                      "<row r='47'><c r='H47'><v>4</v></c><c r='I47'><v>4</v></c><c r='J47'><v>4</v></c></row>"
                      "<row r='48'><c r='H48'><v>4</v></c><c r='I48'><v>4</v></c><c r='J48'><v>4</v></c></row>"));
  // The column comes first: H is column 8. The area is kept on the block's first cell, and H46:J48
  // is 3 by 3.
  EXPECT_EQ(book.GetSheet(0)->GetCellAt(8, 46).ArrayArea, (TArrayFormulaArea{3, 3}));
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  EXPECT_EQ(Shown(book, u"J48"), "4");
  const std::vector<uint8_t> saved = SavedXlsx(book);
  const std::string sheet = SavedPart(saved, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<f t=\"array\" ref=\"H46:J48\">TRANSPOSE(B46)</f>"), std::string::npos) << sheet;
  // The cm attribute is the dynamic-array mark. Written here, it would make the formula read back
  // as one that spills to the size of its result instead of filling its fixed range.
  EXPECT_EQ(sheet.find("cm=\""), std::string::npos) << sheet;
  EXPECT_EQ(CountIn(sheet, "<v>4</v>"), 10u) << sheet;  // B46 and the nine cells of the block
  TWorkbook again;
  LoadSaved(again, saved);
  EXPECT_EQ(again.GetSheet(0)->GetCellAt(8, 46).ArrayArea, (TArrayFormulaArea{3, 3}));
}

// ---- headers and footers ----

// A header whose text before the first section code is its centre's keeps it through a save.
TEST(XlsxAsTheFileHad, HeaderTextBeforeTheFirstSectionCodeIsTheCentre) {
  TWorkbook book;
  // The header in the file is "&A&RPage &P", with "&A" standing before any section code. The save
  // names the section outright and writes "&C&A&RPage &P", so only the code for the centre is
  // added.
  Load(book, OneSheet("", {}, {}, "<headerFooter><oddHeader>&amp;A&amp;RPage &amp;P</oddHeader></headerFooter>"));
  const std::string sheet = SavedPart(SavedXlsx(book), "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<oddHeader>&amp;C&amp;A&amp;RPage &amp;P</oddHeader>"), std::string::npos) << sheet;
}

// ---- the file's own palette ----

const std::string PaletteStyles =
    "<styleSheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'>"
    "<fonts count='2'><font><sz val='11'/><name val='Calibri'/></font>"
    "<font><color indexed='10'/><sz val='11'/><name val='Calibri'/></font></fonts>"
    "<fills count='3'><fill><patternFill patternType='none'/></fill><fill><patternFill patternType='gray125'/></fill>"
    "<fill><patternFill patternType='solid'><fgColor indexed='25'/><bgColor indexed='64'/></patternFill></fill></fills>"
    "<borders count='1'><border/></borders>"
    "<cellXfs count='2'><xf numFmtId='0' fontId='0' fillId='0' borderId='0'/>"
    "<xf numFmtId='0' fontId='1' fillId='2' borderId='0' applyFill='1' applyFont='1'/></cellXfs>"
    "<colors><indexedColors>" +
    [] {
      // Builds all 64 entries, since a colour's index is its position in the list. Only the two
      // that the styles refer to differ from black: 10 for the font and 25 for the fill, so a
      // colour taken from a wrong position does not match.
      std::string entries;
      for (int i = 0; i < 64; ++i)
        entries += i == 25   ? "<rgbColor rgb='00E8E8E8'/>"
                   : i == 10 ? "<rgbColor rgb='FF123456'/>"
                             : "<rgbColor rgb='FF000000'/>";
      return entries;
    }() +
    "</indexedColors></colors></styleSheet>";

TEST(XlsxAsTheFileHad, ColoursByIndexFollowTheFilesPalette) {
  for (const bool own : {true, false}) {
    SCOPED_TRACE(own ? "the file's palette" : "the standard palette");
    std::string styles = PaletteStyles;
    // Cuts the whole colors element out, from its opening tag through its closing tag; the 9 is
    // the length of "</colors>". The two colour references stay, and now fall back on the standard
    // palette.
    if (!own) styles.erase(styles.find("<colors>"), styles.find("</colors>") + 9 - styles.find("<colors>"));
    TWorkbook book;
    Load(book, OneSheet("<row r='1'><c r='A1' s='1'><v>1</v></c></row>", {}, styles));
    // Checks cell format 1, the one A1 uses, and is run on the loaded workbook and again on the
    // saved one. Both runs must resolve to the same colours, however the save chooses to write
    // them.
    const auto expect = [&](const TWorkbook& ABook) {
      const TCellFormat format = ABook.StyleSheet().GetCellXf(1);
      // The file gives entry 25 as 00E8E8E8, with an alpha of 00, but the colour is expected as
      // opaque, FFE8E8E8.
      EXPECT_EQ(format.Fill.ForegroundColor.ARGB, own ? 0xFFE8E8E8u : 0xFF993366u);  // 25 of the standard: plum
      EXPECT_EQ(format.Font.Color.ARGB, own ? 0xFF123456u : 0xFFFF0000u);
    };
    expect(book);
    const std::vector<uint8_t> saved = SavedXlsx(book);
    const std::string part = SavedPart(saved, "xl/styles.xml");
    // The palette is written whole or not at all: 64 entries if the file had its own, and none if
    // it used the standard one.
    EXPECT_EQ(CountIn(part, "<rgbColor "), own ? 64u : 0u) << part;
    TWorkbook again, native;
    LoadSaved(again, saved);
    expect(again);
    EXPECT_EQ(again.StyleSheet().IndexedColors(), book.StyleSheet().IndexedColors());
    NativeRoundTrip(book, native);
    EXPECT_EQ(native.StyleSheet().IndexedColors(), book.StyleSheet().IndexedColors());
  }
}

// ---- defaults the file did not have ----

TEST(XlsxAsTheFileHad, DefaultWidthAndPaperAreWrittenOnlyWhereGiven) {
  // Format is placed before sheetData and Sheet after it, the order the worksheet schema asks for.
  // Where NotWritten names an attribute without a value, finding it with any value fails the case.
  struct TCase {
    const char* Sheet;  // after sheetData
    const char* Format;
    bool ByUser;
    std::vector<std::string> Written;
    std::vector<std::string> NotWritten;
  } const cases[] = {
      {"<pageSetup orientation='portrait'/>", "", false, {}, {"defaultColWidth", "paperSize"}},
      {"<pageSetup paperSize='9'/>",
       "<sheetFormatPr defaultRowHeight='15' defaultColWidth='10'/>",
       false,
       {"defaultColWidth=\"10\"", "paperSize=\"9\""},
       {}},
      {"<pageSetup paperSize='256' orientation='landscape'/>", "", false, {"paperSize=\"256\""}, {"defaultColWidth"}},
      {"", "", true, {"defaultColWidth=\"12\"", "paperSize=\"9\""}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Sheet) + c.Format + (c.ByUser ? " set by a user" : ""));
    TWorkbook book;
    Load(book, Book({{"S", std::string(WorksheetOpen) + c.Format + "<sheetData/>" + c.Sheet + "</worksheet>"}}));
    // The file gives neither value in this case, so what the save writes comes from these two
    // calls alone: a width of 12, and A4, whose paper code is 9.
    if (c.ByUser) {
      book.GetSheet(0)->Sizing().SetDefaultColWidth(12);
      book.GetSheet(0)->PageSetup().SetPaperSize(psA4);
    }
    TWorkbook native;
    NativeRoundTrip(book, native);  // the native format keeps what was given, and only that
    // The copy that went through the native format must pass the same checks. A default that the
    // native file had stored as though it were given would turn up here as an extra attribute.
    for (TWorkbook* b : {&book, &native}) {
      const std::vector<uint8_t> saved = SavedXlsx(*b);
      const std::string sheet = SavedPart(saved, "xl/worksheets/sheet1.xml");
      for (const std::string& text : c.Written) EXPECT_NE(sheet.find(text), std::string::npos) << sheet;
      for (const std::string& text : c.NotWritten) EXPECT_EQ(sheet.find(text), std::string::npos) << sheet;
      TWorkbook again;
      LoadSaved(again, saved);
      // Compares the numeric paper code, so a code such as 256 has to come back as the same
      // number.
      EXPECT_EQ(again.GetSheet(0)->PageSetup().PaperCode(), b->GetSheet(0)->PageSetup().PaperCode());
    }
  }
}

// ---- small ones ----

TEST(XlsxAsTheFileHad, AccountingUnderlinesAndTipOnlyLinks) {
  // Puts plain, singleAccounting and doubleAccounting fonts at 0, 1 and 2, with cell formats in
  // the same order, so that format 1 and format 2 can be checked by number.
  std::string styles =
      "<styleSheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'><fonts count='3'>"
      "<font><sz val='11'/><name val='Calibri'/></font>"
      "<font><u val='singleAccounting'/><sz val='11'/><name val='Calibri'/></font>"
      "<font><u val='doubleAccounting'/><sz val='11'/><name val='Calibri'/></font></fonts>"
      "<fills count='1'><fill><patternFill patternType='none'/></fill></fills><borders count='1'><border/></borders>"
      "<cellXfs count='3'><xf fontId='0'/><xf fontId='1' applyFont='1'/><xf fontId='2' applyFont='1'/></cellXfs>"
      "</styleSheet>";
  // The link on C3 has neither a relationship id nor a location, only its tip, so there is no
  // target that a save could write.
  const TParts parts = OneSheet("<row r='1'><c r='A1' s='1'><v>1</v></c><c r='B1' s='2'><v>2</v></c></row>", {}, styles,
                                "<hyperlinks><hyperlink ref='C3' tooltip='Look here'/></hyperlinks>");
  TWorkbook book;
  Load(book, parts);
  EXPECT_EQ(book.StyleSheet().GetCellXf(1).Font.Underline, usSingleAccounting);
  EXPECT_EQ(book.StyleSheet().GetCellXf(2).Font.Underline, usDoubleAccounting);
  EXPECT_EQ(U8(book.GetSheet(0)->HyperlinkTip(3, 3)), "Look here");
  const std::vector<uint8_t> saved = SavedXlsx(book);
  const std::string styleXml = SavedPart(saved, "xl/styles.xml");
  EXPECT_NE(styleXml.find("<u val=\"singleAccounting\"/>"), std::string::npos) << styleXml;
  EXPECT_NE(styleXml.find("<u val=\"doubleAccounting\"/>"), std::string::npos) << styleXml;
  const std::string sheet = SavedPart(saved, "xl/worksheets/sheet1.xml");
  // Matches the complete element, so the check also fails if the save adds a target or any other
  // attribute to the link.
  EXPECT_NE(sheet.find("<hyperlink ref=\"C3\" tooltip=\"Look here\"/>"), std::string::npos) << sheet;
  TWorkbook again;
  LoadSaved(again, saved);
  EXPECT_EQ(again.StyleSheet().GetCellXf(2).Font.Underline, usDoubleAccounting);
  EXPECT_EQ(U8(again.GetSheet(0)->HyperlinkTip(3, 3)), "Look here");
}

// ---- kept query-table parts ----

const std::string RelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";

// Builds the chain sheet1, table1, queryTable1, where each part names the next through its own
// relationships part and targets are relative to the folder of the part that names them. The
// arguments are the query table's XML and its relationships; an empty AQueryTableRels leaves that
// relationships part out of the package.
TParts TableWithQueryTable(const std::string& AQueryTable, const std::string& AQueryTableRels) {
  // The text in A1 equals the name of the table's only column, as a table's header cell must.
  const std::string sheet = std::string(WorksheetOpen) +
                            "<sheetData><row r='1'><c r='A1' t='inlineStr'><is><t>H</t></is></c></row></sheetData>"
                            "<tableParts count='1'><tablePart r:id='r1'/></tableParts></worksheet>";
  TParts parts = Book({{"S", sheet}});
  parts.push_back(
      {"xl/worksheets/_rels/sheet1.xml.rels", "<Relationships xmlns='" + RelsNs + "'><Relationship Id='r1' Type='" +
                                                  RelNs + "table' Target='../tables/table1.xml'/></Relationships>"});
  parts.push_back({"xl/tables/table1.xml",
                   "<table xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main' id='1' name='T' "
                   "displayName='T' ref='A1:A3' tableType='queryTable'><tableColumns count='1'>"
                   "<tableColumn id='1' name='H' queryTableFieldId='1'/></tableColumns></table>"});
  parts.push_back({"xl/tables/_rels/table1.xml.rels", "<Relationships xmlns='" + RelsNs +
                                                          "'><Relationship Id='q1' Type='" + RelNs +
                                                          "queryTable' Target='../queryTables/queryTable1.xml'/>"
                                                          "</Relationships>"});
  parts.push_back({"xl/queryTables/queryTable1.xml", AQueryTable});
  if (!AQueryTableRels.empty()) parts.push_back({"xl/queryTables/_rels/queryTable1.xml.rels", AQueryTableRels});
  parts.push_back({"[Content_Types].xml",
                   "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
                   "<Override PartName='/xl/queryTables/queryTable1.xml' "
                   "ContentType='application/vnd.openxmlformats-officedocument.spreadsheetml.queryTable+xml'/>"
                   "</Types>"});
  return parts;
}

// Three of the four cases use this same query table, so that only the relationships beside it
// decide what the load reports.
const std::string GoodQueryTable =
    "<queryTable xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main' name='Q' connectionId='1' "
    "autoFormatId='16' applyNumberFormats='0'><queryTableRefresh nextId='2'/></queryTable>";

TEST(XlsxAsTheFileHad, KeptQueryTablePartsAreCheckedAsKeptXmlIs) {
  // In the ill-formed case the tags balance, but the prefix x is bound to no namespace, which is
  // enough for the part to be dropped. The two cases with relationships keep the query table and
  // lose only the relationship that cannot be kept.
  struct TCase {
    const char* Name;
    std::string QueryTable, Rels;
    bool Kept;            // the query table is written back
    const char* Message;  // the load says so, naming the part
  } const cases[] = {
      {"well-formed", GoodQueryTable, "", true, nullptr},
      {"ill-formed",
       "<queryTable xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'><x:y/>"
       "</queryTable>",
       "", false, "\"xl/queryTables/queryTable1.xml\" is not well-formed XML"},
      {"relating outside the package", GoodQueryTable,
       "<Relationships xmlns='" + RelsNs + "'><Relationship Id='o1' Type='" + RelNs +
           "customXml' Target='file:///etc/outside.xml'/></Relationships>",
       true, "outside.xml\" has a name no package entry may have"},
      {"relating back to its table", GoodQueryTable,
       "<Relationships xmlns='" + RelsNs + "'><Relationship Id='b1' Type='" + RelNs +
           "table' Target='../tables/table1.xml'/></Relationships>",
       true, "which is written anew"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook book;
    std::vector<std::string> messages;
    Load(book, TableWithQueryTable(c.QueryTable, c.Rels), &messages);
    // A null Message means that the case does not look at the messages. Otherwise exactly one must
    // contain the text, so a report given twice fails as well.
    if (c.Message) {
      EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                              [&](const std::string& m) { return m.find(c.Message) != std::string::npos; }),
                1);
    }
    const std::vector<uint8_t> saved = SavedXlsx(book);
    const std::vector<std::string> names =
        EntryNames(std::string_view(reinterpret_cast<const char*>(saved.data()), saved.size()));
    // Each comparison adds 0 or 1. Relationship parts are left out of both counts because they lie
    // under the same folders as the parts they belong to.
    std::size_t tables = 0, queryTables = 0;
    for (const std::string& name : names) {
      tables += name.find("tables/") != std::string::npos && name.find("query") == std::string::npos &&
                !name.ends_with(".rels");
      queryTables += name.find("queryTables/") != std::string::npos && !name.ends_with(".rels");
    }
    // Matters most for the query table that relates back to its table: following that relationship
    // as kept content would put a second copy of the table beside the one written anew.
    EXPECT_EQ(tables, 1u);
    EXPECT_EQ(queryTables, c.Kept ? 1u : 0u);
    const std::string tableRels = SavedPart(saved, "xl/tables/_rels/table1.xml.rels");
    // The table may point at the query table only when that part was written; a relationship left
    // behind after the part is dropped would name an entry that does not exist.
    EXPECT_EQ(tableRels.find("queryTable1.xml") != std::string::npos, c.Kept) << tableRels;
    // Searches the entry names instead of reading a fixed one, because the query table may have no
    // relationships part left once its relationships are dropped. If there is one, it may name
    // neither the outside target nor the table.
    for (const std::string& name : names)
      if (name.find("queryTables/_rels/") != std::string::npos) {
        const std::string rels = SavedPart(saved, name);
        EXPECT_EQ(rels.find("outside.xml"), std::string::npos) << rels;
        EXPECT_EQ(rels.find("table1.xml"), std::string::npos) << rels;
      }
    TWorkbook again;
    // The saved package must load again in every case, including those where a part or a
    // relationship was dropped.
    EXPECT_NO_THROW(LoadSaved(again, saved));
  }
}

}  // namespace XlsxAsTheFileHadTestFile
