// Crafted inputs of a few kilobytes to a few megabytes whose work once grew with the square of
// their size (or past any memory): each is built here, then loaded, recalculated and saved in a
// child process under a memory limit of 500 MB (see BoundedRun.hpp), and must give its result or
// its one message.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "BoundedRun.hpp"
#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Styles.hpp"
#include "Quadrivon.IO.Xlsx.WorksheetWriter.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "XlsxSavedPackage.hpp"
#include "XlsxTestPackage.hpp"

using namespace Quadrivon;
using namespace XlsxTest;

namespace GrowingInputsTestFile {

using TBytes = std::vector<uint8_t>;

// Check gets the bytes Build made and returns an empty string when all is well, otherwise a
// sentence saying what differed; the test compares that string with "".
struct TCase {
  const char* Name;
  std::function<TBytes()> Build;
  std::function<std::string(const TBytes&)> Check;
};

TBytes Bytes(const std::string& AText) { return {AText.begin(), AText.end()}; }


// A styles part with the default format and AExtra more cell formats, bold ones.
std::string Styles(int32_t AExtra) {
  std::string xfs = "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>";
  // The number format cycles through 50 ids, so of many extra formats only 50 are distinct. With
  // AExtra 2, format 1 has id 0 and format 2 has id 1, which keeps them apart from each other and,
  // being bold, from the default.
  for (int32_t i = 0; i < AExtra; ++i) xfs += "<xf numFmtId=\"" + std::to_string(i % 50) + "\" fontId=\"1\"/>";
  return "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><fonts count=\"2\">"
         "<font><sz val=\"11\"/><name val=\"Calibri\"/></font><font><b/><sz val=\"11\"/><name val=\"Calibri\"/>"
         "</font></fonts><fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills><borders "
         "count=\"1\"><border/></borders><cellXfs>" +
         xfs + "</cellXfs></styleSheet>";
}

// Without AMessages the reader's messages are not collected; a check that expects one must pass a
// vector.
void LoadXlsx(TWorkbook& ABook, const TBytes& ABytes, std::vector<std::string>* AMessages = nullptr) {
  TXlsxReader::LoadFromBytes(ABook, ABytes, {}, AMessages);
}

std::string SavedXlsx(TWorkbook& ABook) {
  std::ostringstream out;
  TXlsxWriter::SaveToStream(ABook, out);
  return out.str();
}

std::string SavedOds(TWorkbook& ABook) {
  std::ostringstream out;
  TOdsWriter::SaveToStream(ABook, out);
  return out.str();
}

// The book saved as XLSX and read back.
void RoundTrip(TWorkbook& ABook, TWorkbook& AAgain) {
  // ABook stays alive while AAgain is filled, so both books and the saved bytes count toward the
  // memory limit together.
  const std::string saved = SavedXlsx(ABook);
  LoadXlsx(AAgain, Bytes(saved));
}

using BoundedRun::Said;

std::string Shown(const TWorkbook& ABook, int32_t ASheet, const char* AA1) {
  return Utf16ToUtf8(
      ABook.GetSheet(ASheet)->GetEffectiveValue(TCellAddress::FromA1(Utf8ToUtf16(AA1))).ToDisplayString());
}

// ---- columns ----

// The style the alternating spans leave on a column: the last span over it wins.
int32_t AlternatingStyle(int32_t ACol, int32_t ASpans) {
  // Span i covers column i % MaxColumns + 1 with style 1 + i % 2, so the spans over one column lie
  // MaxColumns apart. Column 578 starts at i = 577 and ends at 983,617, which is odd: style 2. A
  // column that no span reaches keeps last at -1 and gives 0, the default format.
  int32_t last = -1;
  for (int32_t i = ACol - 1; i < ASpans; i += MaxColumns) last = i;
  return 1 + last % 2;
}

// Both the XLSX and the native input use this count. It goes round the 16,384 columns 61 times and
// then covers the first 576 columns once more.
constexpr int32_t ColumnSpans = 1'000'000;

TBytes AlternatingColumnsXlsx() {
  std::string cols;
  cols.reserve(std::size_t(ColumnSpans) * 40);
  for (int32_t i = 0; i < ColumnSpans; ++i) {
    const std::string c = std::to_string(i % MaxColumns + 1);
    cols += "<col min=\"" + c + "\" max=\"" + c + "\" style=\"" + std::to_string(1 + i % 2) + "\"/>";
  }
  return MakeZip(Book({{"Sheet1", std::string(WorksheetOpen) + "<cols>" + cols + "</cols><sheetData/></worksheet>"}},
                      {}, Styles(2)));
}

// Shared by the XLSX load, its round trip and the native load, which must all leave the same
// styles. Returns the first column that differs.
std::string CheckColumns(const TWorkbook& ABook) {
  const TRowColSizing& sizing = ABook.GetSheet(0)->Sizing();
  // Column 577 is the first one that the last, partial round does not reach, so 577 to 579 look
  // just past where that round stops. 1 and 16384 are the ends of the sheet.
  for (const int32_t col : {1, 2, 3, 577, 578, 579, 9000, 16383, 16384})
    if (sizing.GetColStyle(col) != AlternatingStyle(col, ColumnSpans))
      return "column " + std::to_string(col) + " has style " + std::to_string(sizing.GetColStyle(col));
  return {};
}

std::string CheckAlternatingColumnsXlsx(const TBytes& ABytes) {
  TWorkbook book;
  std::vector<std::string> messages;
  LoadXlsx(book, ABytes, &messages);
  if (std::string fault = CheckColumns(book); !fault.empty()) return fault;
  // The first 16,384 spans meet free columns; the other 983,616 of the million fall on columns
  // already covered. They are reported in one message with the count, not one message each.
  if (std::string fault = Said(messages, "983616 column spans overlap earlier ones"); !fault.empty()) return fault;
  // The second load reads what the writer made of the settled columns, so the styles must survive
  // being merged or split into spans on the way out.
  TWorkbook again;
  RoundTrip(book, again);
  return CheckColumns(again);
}

// Rows of alternating formats written last row first: each row's format would cut the runs
// already there.
constexpr int32_t DescendingRows = 300'000;

TBytes DescendingRowFormats() {
  std::string rows;
  rows.reserve(std::size_t(DescendingRows) * 48);
  // Style 1 + r % 2 gives odd rows format 2 and even rows format 1, so no two neighbouring rows
  // can share a run.
  for (int32_t r = DescendingRows; r >= 1; --r)
    rows += "<row r=\"" + std::to_string(r) + "\" s=\"" + std::to_string(1 + r % 2) + "\" customFormat=\"1\"/>";
  return MakeZip(Book({{"Sheet1", std::string(WorksheetOpen) + "<sheetData>" + rows + "</sheetData></worksheet>"}}, {},
                      Styles(2)));
}

std::string CheckDescendingRowFormats(const TBytes& ABytes) {
  TWorkbook book;
  LoadXlsx(book, ABytes);
  const TRowColSizing& sizing = book.GetSheet(0)->Sizing();
  // Samples both ends and the middle; 150,001 is odd and so expects style 2.
  for (const int32_t row : {1, 2, 3, 150'001, DescendingRows})
    if (sizing.GetRowStyle(row) != 1 + row % 2)
      return "row " + std::to_string(row) + " has style " + std::to_string(sizing.GetRowStyle(row));
  // The row after the last formatted one must still have the default, which shows that the last
  // run does not reach too far.
  if (sizing.GetRowStyle(DescendingRows + 1) != 0) return "a row past the file's has a format";
  return {};
}

TBytes AlternatingColumnsNative() {
  std::string runs;
  for (int32_t i = 0; i < ColumnSpans; ++i) {
    const std::string c = std::to_string(i % MaxColumns + 1);
    runs += std::string(i ? "," : "") + "{\"first\":" + c + ",\"last\":" + c +
            ",\"style\":" + std::to_string(1 + i % 2) + "}";
  }
  // A further span past the million columns is left out, with its message.
  runs += ",{\"first\":1,\"last\":16384,\"style\":2}";
  // The three formats are the plain default, a bold and an italic one, so that styles 1 and 2 are
  // distinct, as in the XLSX input.
  return Bytes(R"({"styles":{"cellXfs":[{"font":{}},{"font":{"bold":true}},{"font":{"italic":true}}]},)"
               R"("sheets":[{"name":"S","sizing":{"columnFormats":[)" +
               runs + "]}}]}");
}

std::string CheckAlternatingColumnsNative(const TBytes& ABytes) {
  TWorkbook book;
  std::vector<std::string> messages;
  std::istringstream in(std::string(ABytes.begin(), ABytes.end()));
  TQdvIO::LoadFromStream(book, in, &messages);
  // This also shows that the further span was left out: it would have given every column style 2,
  // while the odd columns must show style 1.
  if (std::string fault = CheckColumns(book); !fault.empty()) return fault;
  // The overlap count is the same as for XLSX, so the span past the limit is not counted among the
  // overlaps.
  for (const char* message : {"983616 column formats overlap earlier ones",
                              "the column formats give more than a million columns; the rest are left out"})
    if (std::string fault = Said(messages, message); !fault.empty()) return fault;
  return {};
}

// ---- formulas ----

TBytes ManyExternalPrefixes() {
  // A million prefixes of four characters make the four million reserved here. They stand before
  // one A1 reference, so the formula means no more than 1+A1.
  std::string prefixes;
  prefixes.reserve(4'000'000);
  for (int i = 0; i < 1'000'000; ++i) prefixes += "[0]!";
  // B1 is stored with the value 0, so the 42 the check asks for can come only from the
  // recalculation. C1 holds the prefix twice: once inside a quoted text and once before a
  // reference.
  return MakeZip(OneSheet("<row r=\"1\"><c r=\"A1\"><v>41</v></c><c r=\"B1\"><f>1+" + prefixes +
                          "A1</f><v>0</v></c><c r=\"C1\"><f>\"[0]!\"&amp;[0]!A1</f></c></row>"));
}

std::string CheckManyExternalPrefixes(const TBytes& ABytes) {
  TWorkbook book;
  std::vector<std::string> messages;
  LoadXlsx(book, ABytes, &messages);
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  const std::u16string formula = book.GetSheet(0)->GetCell(TCellAddress::Create(2, 1)).Value.Formula.Str();
  // Without its prefixes the formula is a handful of characters. The limit of 64 leaves room for
  // spelling, yet fails if the prefixes are kept in the cell.
  if (formula.size() > 64) return "the formula kept " + std::to_string(formula.size()) + " characters";
  if (Shown(book, 0, "B1") != "42") return "B1 shows " + Shown(book, 0, "B1");
  // A prefix inside a text stays.
  if (Shown(book, 0, "C1") != "[0]!41") return "C1 shows " + Shown(book, 0, "C1");
  return {};
}

// More than 2^14 and less than 2^15, so the fifteen binary places used below are enough to spell
// each name differently.
constexpr int32_t RefusedNames = 17'000;

// Names the rule refuses, each of its own spelling, that all settle to "x" and fifteen "_".
TBytes RefusedDefinedNames() {
  std::string names;
  for (int32_t i = 0; i < RefusedNames; ++i) {
    std::string name = "x";
    // Writes i in binary with "-" for 1 and "%" for 0. For i = 5 the name is "x", twelve "%" and
    // then "-%-". Both signs become "_", so all the names collide once they are settled.
    for (int bit = 14; bit >= 0; --bit) name += (i >> bit) & 1 ? '-' : '%';
    names += "<definedName name=\"" + name + "\">Sheet1!$A$" + std::to_string(i % 1000 + 1) + "</definedName>";
  }
  TParts parts = OneSheet("<row r=\"1\"><c r=\"A1\"><v>5</v></c></row>");
  AddDefinedNames(parts, names);
  return MakeZip(parts);
}

std::string CheckRefusedDefinedNames(const TBytes& ABytes) {
  TWorkbook book;
  std::vector<std::string> messages;
  LoadXlsx(book, ABytes, &messages);
  const std::u16string base = u"x" + std::u16string(15, u'_');
  // The count shows that no name replaced another after they settled to the same spelling.
  if (book.NamedFormulas().size() != RefusedNames) return "names kept " + std::to_string(book.NamedFormulas().size());
  std::u16string formula;
  // Checks the two ends of the numbering: one name keeps the bare base, and the last ends in
  // "_17000". With the count checked above, a numbering that started again or left gaps at the end
  // would show here.
  if (!book.FindNamedFormula(TWorkbook::NormalizeName(base), formula) ||
      !book.FindNamedFormula(TWorkbook::NormalizeName(base + u"_" + IntToText(RefusedNames)), formula))
    return "the names are not numbered from the base on";
  if (std::string fault = Said(messages, "cannot be used"); !fault.empty()) return fault;
  // The settled names must be ones the reader accepts as distinct, or the second load would end
  // with a different count.
  TWorkbook again;
  RoundTrip(book, again);
  return again.NamedFormulas().size() == RefusedNames ? std::string() : "names saved and read back differ";
}

// Sheet1: a block of ones over ten whole columns and a SUBTOTAL beside it; Data: a block of ones
// over sixteen whole columns (2^24 cells).
// Sheet2: formulas that read the block without the subtotal, or fold a whole block with a lambda.
TBytes WideSubtotalsAndFolds() {
  const std::string open = WorksheetOpen;
  std::string folds;
  // 'B' + i puts the folds in C1 to J1. The check reads only C1 and J1, the two that exist in
  // either kind of build.
  for (int i = 1; i <= 8; ++i)
    // Under the sanitizers the first and the last fold show the same, at a quarter of the time.
    if (!BoundedRun::Sanitized || i == 1 || i == 8)
      folds += "<c r=\"" + std::string(1, char('B' + i)) +
             "1\"><f>_xlfn.REDUCE(0,Data!A1:P1048576,_xlfn.LAMBDA(_xlpm.a,"
             "_xlpm.b,_xlpm.a+1))</f></c>";
  // Names the same eleven columns eight times in one call, so the block is summed eight times over
  // while K1, itself a subtotal, has to be left out each time.
  std::string subtotals = "SUBTOTAL(9";
  for (int i = 0; i < 8; ++i) subtotals += ",Sheet1!A:K";
  subtotals += ")";
  // The order of the sheets matters to the check: Sheet2 is read by index 2, and Data, being
  // second, is looked up as sheet2.xml in the saved package.
  return MakeZip(
      Book({{"Sheet1", open + "<sheetData><row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:J1048576\">1</f><v>1</v></c>"
                              "<c r=\"K1\"><f>SUBTOTAL(9,L1)</f></c></row></sheetData></worksheet>"},
            {"Data", open + "<sheetData><row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:P1048576\">1</f><v>1</v></c>"
                            "</row></sheetData></worksheet>"},
            {"Sheet2", open + "<sheetData><row r=\"1\"><c r=\"A1\"><f>" + subtotals +
                           "</f></c><c r=\"B1\"><f>"
                           "SUBTOTAL(9,Sheet1!A1:K2)+_xlfn.AGGREGATE(9,0,Sheet1!A1:K3)</f></c>" +
                           folds + "</row></sheetData></worksheet>"}}));
}

std::string CheckWideSubtotalsAndFolds(const TBytes& ABytes) {
  TWorkbook book;
  LoadXlsx(book, ABytes);
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  // The subtotals leave K1 out in place: eight times the block's 10,485,760 ones.
  if (Shown(book, 2, "A1") != "83886080") return "A1 shows " + Shown(book, 2, "A1");
  // The first part sums ten columns by two rows, 20, and the second ten columns by three rows, 30.
  if (Shown(book, 2, "B1") != "50") return "B1 shows " + Shown(book, 2, "B1");
  // A fold calls its lambda for each of the 2^24 cells: past a formula's budget, refused at once.
  for (const char* cell : {"C1", "J1"})
    if (Shown(book, 2, cell) != "#NUM!") return std::string(cell) + " shows " + Shown(book, 2, cell);
  // The limit in the message is taken from the constant the evaluator uses, with its digits
  // grouped, so this check follows a change of the budget.
  const std::string budget = GroupedDigits(static_cast<uint64_t>(TFormulaBudget::MinWork));
  for (const char* cell : {"C1", "J1"})
    if (std::string fault = Said(evaluator.Messages(), "Sheet \"Sheet2\", formula at " + std::string(cell) +
                                                           ": it reads more cells than a formula may (" + budget);
        !fault.empty())
      return fault;
  // The blocks' shown values are saved with their cells, every one of them: the Data sheet's part
  // holds at least the smallest value cell for each of the block's 16,777,215 result cells.
  const std::string saved = SavedXlsx(book);
  // The source reads straight from saved, because the 0 tells libzip not to free the buffer; saved
  // must therefore live until the archive is discarded. Once the archive opens, it owns the
  // source.
  zip_error_t error;
  zip_source_t* source = zip_source_buffer_create(saved.data(), saved.size(), 0, &error);
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!zip) return "the saved package does not open";
  zip_stat_t stat;
  const bool found = zip_stat(zip, "xl/worksheets/sheet2.xml", 0, &stat) == 0;
  // Discarding closes the archive without writing and releases the source. The size was copied
  // into stat, so it can still be used below.
  zip_discard(zip);
  // 16 columns by 1,048,576 rows, less the one cell that carries the formula, is 16,777,215 cells.
  // zip_stat's size is the uncompressed length, so good compression cannot make the part look too
  // short.
  const uint64_t least = (uint64_t(16) * MaxRows - 1) * XlsxMinValueCellBytes;
  // stat is read only when the part was found; otherwise its size was never set.
  return found && stat.size >= least ? std::string()
                                     : "the Data sheet's part holds " + std::to_string(found ? stat.size : 0) +
                                           " bytes, fewer than " + std::to_string(least);
}

// ---- parts kept as they were ----

TBytes ExtensionOfManyPrefixes() {
  // All 20,000 prefixes are declared on the one ext element, and each child uses its own prefix
  // both for its name and for its attribute. Losing a single declaration would leave a child that
  // cannot be read.
  std::string declarations, children;
  for (int i = 0; i < 20'000; ++i) {
    const std::string n = std::to_string(i);
    declarations += " xmlns:p" + n + "=\"urn:p" + n + "\"";
    children += "<p" + n + ":v p" + n + ":k=\"" + n + "\"/>";
  }
  return MakeZip(OneSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", {}, {},
                          "<extLst><ext uri=\"{00000000-0000-0000-0000-000000000001}\"" + declarations + ">" +
                              children + "</ext></extLst>"));
}

std::string CheckExtensionOfManyPrefixes(const TBytes& ABytes) {
  TWorkbook book;
  LoadXlsx(book, ABytes);
  // The messages are taken from the second load only and are not checked; the test is whether the
  // kept XML still has its children.
  const std::string saved = SavedXlsx(book);
  TWorkbook again;
  std::vector<std::string> messages;
  LoadXlsx(again, Bytes(saved), &messages);
  const std::string& ext = again.GetSheet(0)->KeptParts().SheetExtXml;
  // The first and the last child must come back letter for letter, so neither end of the extension
  // was cut and no prefix was renamed.
  for (const char* child : {"<p0:v p0:k=\"0\"/>", "<p19999:v p19999:k=\"19999\"/>"})
    if (ext.find(child) == std::string::npos) return std::string("the extension lost ") + child;
  return {};
}

// 20,000 namespaces declared on the sheet part's root, and 50 blocks of form controls that each
// must stand alone: each takes the declarations it uses, not all of them.
TBytes ControlsUnderManyPrefixes() {
  std::string declarations, blocks;
  for (int i = 0; i < 20'000; ++i)
    declarations += " xmlns:p" + std::to_string(i) + "=\"urn:p" + std::to_string(i) + "\"";
  // The blocks use only the r prefix, never one of the 20,000. Each has its own shape id and name,
  // while all refer to the same relationship.
  for (int i = 0; i < 50; ++i)
    blocks += "<controls><control shapeId=\"" + std::to_string(1025 + i) + "\" r:id=\"rId1\" name=\"C" +
              std::to_string(i) + "\"/></controls>";
  // WorksheetOpen ends with ">"; taking off that last character lets the declarations go inside
  // the root's start tag, and the ">" is added back after them.
  const std::string root = std::string(WorksheetOpen);
  TParts parts = Book({{"Sheet1", root.substr(0, root.size() - 1) + declarations +
                                      "><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>" + blocks +
                                      "</worksheet>"}});
  // The controls name rId1, so the package needs this relationship and the part it points to.
  parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                   "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                   "<Relationship Id=\"rId1\" Type=\"" +
                       RelNs +
                       "ctrlProp\" Target=\"../ctrlProps/ctrlProp1.xml\"/>"
                       "</Relationships>"});
  parts.push_back({"xl/ctrlProps/ctrlProp1.xml",
                   "<formControlPr xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" "
                   "objectType=\"CheckBox\"/>"});
  return MakeZip(parts);
}

std::string CheckControlsUnderManyPrefixes(const TBytes& ABytes) {
  TWorkbook book, again;
  LoadXlsx(book, ABytes);
  RoundTrip(book, again);
  const std::string& controls = again.GetSheet(0)->KeptParts().SheetXml;
  for (const char* control : {"name=\"C0\"", "name=\"C49\""})
    if (controls.find(control) == std::string::npos) return std::string("the controls lost ") + control;
  // One full copy of the declarations would take at least 18 bytes for each of the 20,000, some
  // 360,000 bytes, so a total below 20,000 shows that not even one block carried them all.
  return controls.size() < 20'000 ? std::string() : "the controls take " + std::to_string(controls.size()) + " bytes";
}

// 30,000 extension entries under a root that declares 30,000 namespaces, each entry using one.
TBytes ManyEntriesUnderManyPrefixes() {
  std::string declarations, entries;
  for (int i = 0; i < 30'000; ++i) {
    const std::string n = std::to_string(i);
    declarations += " xmlns:p" + n + "=\"urn:p" + n + "\"";
    // Entry n uses only prefix pn, which is declared on the root and not on the entry. Once kept
    // apart from that root, the entry has to bring this one declaration along.
    entries += "<ext uri=\"{" + n + "}\"><p" + n + ":v/></ext>";
  }
  const std::string root = std::string(WorksheetOpen);
  return MakeZip(Book({{"Sheet1", root.substr(0, root.size() - 1) + declarations + "><sheetData/><extLst>" + entries +
                                      "</extLst></worksheet>"}}));
}

std::string CheckManyEntriesUnderManyPrefixes(const TBytes& ABytes) {
  TWorkbook book, again;
  LoadXlsx(book, ABytes);
  RoundTrip(book, again);
  const std::string& ext = again.GetSheet(0)->KeptParts().SheetExtXml;
  // The expected text shows the declaration moved onto the entry itself, after its uri.
  for (const char* entry : {"<ext uri=\"{0}\" xmlns:p0=\"urn:p0\"><p0:v/></ext>",
                            "<ext uri=\"{29999}\" xmlns:p29999=\"urn:p29999\"><p29999:v/></ext>"})
    if (ext.find(entry) == std::string::npos) return std::string("the entries lost ") + entry;
  // With 30,000 entries, exactly 30,000 declarations means one for each on average; together with
  // the two entries checked above, this rules out copying the root's whole list.
  return CountIn(ext, "xmlns:") == 30'000 ? std::string()
                                          : "the entries declare " + std::to_string(CountIn(ext, "xmlns:"));
}

// 12,000 distinct texts of 8,192 characters that differ only in four characters past the first
// 256 and between the points a sampling hash would look at. The rest is one text of random
// letters, so that the package is not one that inflates a hundredfold.
constexpr int DistinctLongTexts = 12'000;

TBytes TextsDifferingInTheMiddle() {
  std::string base(8'192, ' ');
  // A fixed seed makes the same text in each run. The unsigned arithmetic wraps by rule, so no
  // overflow check is needed.
  uint32_t seed = 12345;
  for (char& c : base) {
    seed = seed * 1103515245u + 12345u;
    // The range of 58 runs from 'A' to 'z' and takes in six signs between 'Z' and 'a', which
    // become "-". The text thus holds no character that XML would need escaped.
    c = char('A' + (seed >> 16) % 58);
    if (c > 'Z' && c < 'a') c = '-';
  }
  std::string rows;
  rows.reserve(std::size_t(DistinctLongTexts) * 8'300);
  for (int i = 0; i < DistinctLongTexts; ++i) {
    std::string text = base;
    // Writes i in base 26, lowest digit first, into positions 257 to 260. Text 27 gets "bbaa".
    // Four digits tell 456,976 texts apart, far more than the 12,000 needed, so no two are equal.
    for (int d = 0, v = i; d < 4; ++d, v /= 26) text[257 + d] = char('a' + v % 26);
    const std::string r = std::to_string(i + 1);
    rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c></row>";
  }
  return MakeZip(OneSheet(rows));
}

std::string CheckTextsDifferingInTheMiddle(const TBytes& ABytes) {
  // Declared outside the block so that the workbook is gone before the archive is opened; only the
  // saved bytes are carried over.
  std::string saved;
  {
    TWorkbook book;
    LoadXlsx(book, ABytes);
    saved = SavedXlsx(book);
  }
  TXlsxArchive archive(Bytes(saved));
  std::string head(300, ' ');
  // Only the start of the part is read, as the count stands in its root element and the texts
  // alone come to about 98 million characters. The resize trims the buffer to what was really
  // read.
  head.resize(archive.OpenPart("xl/sharedStrings.xml")->Read(head.data(), head.size()));
  const std::string count = std::to_string(DistinctLongTexts);
  // If two texts were taken for the same because their samples agree, the unique count would be
  // below 12,000.
  return head.find("uniqueCount=\"" + count + "\"") != std::string::npos ? std::string() : "shared strings: " + head;
}

// A text of 32,767 characters that 40,000 formulas show, and a legacy block of 40,000 cells
// showing it: the sheet part would hold 1.3 GB, more than a reader takes. The save is refused.
std::string CheckTextShownTooOften(bool ALegacyBlock) {
  // Builds its own workbook instead of taking bytes, since the two shapes differ only in how
  // B1:B40000 is filled: by one array formula in the file or by 40,000 formulas set afterwards.
  TWorkbook book;
  std::string text(32'767, 'x');
  for (std::size_t i = 0; i < text.size(); i += 101) text[i] = char('a' + i % 26);
  const std::string cells = ALegacyBlock ? "<c r=\"B1\"><f t=\"array\" ref=\"B1:B40000\">A1</f></c>" : "";
  LoadXlsx(book, MakeZip(OneSheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>" + cells +
                                  "</row>")));
  TWorksheet& sheet = *book.GetSheet(0);
  if (!ALegacyBlock)
    for (int32_t row = 1; row <= 40'000; ++row)
      sheet.SetCellValue(TCellAddress::Create(2, row), TCellValue::FromFormula(u"=A$1"));
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  // Makes sure that the last cell really shows the whole text before the save is tried; otherwise
  // a refusal or a success would say nothing about the size. The fault quotes only 20 characters.
  if (Shown(book, 0, "B40000").size() != text.size()) return "B40000 shows " + Shown(book, 0, "B40000").substr(0, 20);
  std::ostringstream out;
  try {
    TXlsxWriter::SaveToStream(book, out);
  } catch (const EXlsxWriteError& e) {
    const std::string message = e.what();
    // The size is 40,000 times 32,767 characters, about 1.31 billion. The refusal must name both
    // the part and the sheet; another write error counts as a failure.
    return message.find("cannot be saved as XLSX: the part \"xl/worksheets/sheet1.xml\" (sheet \"Sheet1\")") !=
                   std::string::npos
               ? std::string()
               : "refused otherwise: " + message;
  }
  return "saved " + std::to_string(out.str().size()) + " bytes";
}

// One text of a million characters in 12,000 cells, all naming its one shared-strings entry: XLSX
// keeps it once, ODS refuses.
TBytes OneLongTextInManyCells() {
  // The text has 2^20, or 1,048,576, characters. Rows below name it by index 0 instead of
  // repeating it, so the input itself stays small.
  std::string text(1 << 20, 'a');
  for (std::size_t i = 0; i < text.size(); i += 97) text[i] = char('b' + i % 20);
  std::string rows;
  for (int r = 1; r <= 12'000; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"s\"><v>0</v></c></row>";
  return MakeZip(OneSheet(rows, "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>" +
                                    text + "</t></si></sst>"));
}

std::string CheckOneLongTextInManyCells(const TBytes& ABytes) {
  TWorkbook book;
  LoadXlsx(book, ABytes);
  const std::string xlsx = SavedXlsx(book);
  // Room for the text once and 12,000 short cells; the limit is far from the twelve billion
  // characters that the cells show together.
  if (xlsx.size() > (4u << 20)) return "XLSX of " + std::to_string(xlsx.size()) + " bytes";
  TWorkbook again;
  LoadXlsx(again, Bytes(xlsx));
  const TWorksheet& sheet = *again.GetSheet(0);
  const TCellValue first = sheet.GetEffectiveValue(TCellAddress::Create(1, 1));
  const TCellValue last = sheet.GetEffectiveValue(TCellAddress::Create(1, 12'000));
  // Compares the first and the last cell after the round trip: the length must be whole and both
  // must hold the same text.
  if (first.Text.size() != (1u << 20) || !(last.Text == first.Text)) return "the text did not come back";
  // An ODS file would hold the text in every cell: twelve gigabytes.
  try {
    // The same book that XLSX could save is used here, so the refusal comes from how ODS holds the
    // text and not from a damaged book.
    SavedOds(book);
  } catch (const EOdsWriteError& e) {
    // Comparing with 0 asks that the message begins with these words, not merely that it contains
    // them.
    return std::string(e.what()).find("The cells' texts come to more than 1,073,741,824 characters") == 0
               ? std::string()
               : std::string("ODS refused otherwise: ") + e.what();
  }
  return "saved as ODS";
}

// ---- styles and links ----

TBytes MillionCellFormats() {
  std::string rows;
  for (int r = 1; r <= 3; ++r) {
    // Row 1 uses a low format, row 2 the last index that is kept (63,999) and row 3 one far past
    // the limit, so the check sees both sides of the border.
    const int style = r == 1 ? 5 : r == 2 ? 63'999 : 900'000;
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" s=\"" + std::to_string(style) +
            "\"><v>1</v></c></row>";
  }
  // 999,999 extra formats and the default make a million, so each style index used above does
  // exist in the file.
  return MakeZip(OneSheet(rows, {}, Styles(999'999)));
}

std::string CheckMillionCellFormats(const TBytes& ABytes) {
  TWorkbook book;
  std::vector<std::string> messages;
  LoadXlsx(book, ABytes, &messages);
  if (book.StyleSheet().CellXfs().size() != std::size_t(TXlsxStylesReader::MaxCellFormats))
    return "cell formats kept " + std::to_string(book.StyleSheet().CellXfs().size());
  // A million less the 64,000 kept gives 936,000. Only A3 names a dropped format, hence the count
  // of one cell.
  for (const char* message : {"Styles: 936000 cell formats past the first 64000 are left out",
                              "1 cells name a style the workbook does not have; they take the default format"})
    if (std::string fault = Said(messages, message); !fault.empty()) return fault;
  const TWorksheet& sheet = *book.GetSheet(0);
  // A2 must keep its exact index, and A3 must fall back to 0 rather than keep an index with no
  // format behind it.
  if (sheet.GetCell(TCellAddress::Create(1, 2)).StyleIndex != 63'999 ||
      sheet.GetCell(TCellAddress::Create(1, 3)).StyleIndex != 0)
    return "the cells' formats were not kept or dropped as said";
  TWorkbook again;
  RoundTrip(book, again);
  // An upper bound, so a save that writes fewer formats than the book holds passes too.
  return again.StyleSheet().CellXfs().size() <= std::size_t(TXlsxStylesReader::MaxCellFormats) ? std::string()
                                                                                               : "saved more formats";
}

// Used for the rows, the links and their relationships alike, so each link has a cell and a target
// of its own id.
constexpr int32_t Links = 100'000;

TBytes ManyHyperlinks() {
  std::string rows, links, rels;
  for (int32_t r = 1; r <= Links; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c></row>";
    links += "<hyperlink ref=\"A" + n + "\" r:id=\"rId" + n + "\"/>";
    // Every tenth row links where the one before it does.
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + RelNs + "hyperlink\" Target=\"https://example.com/item/" +
            std::to_string(r - (r % 10 == 0)) + "\" TargetMode=\"External\"/>";
  }
  TParts parts = OneSheet(rows, {}, {}, "<hyperlinks>" + links + "</hyperlinks>");
  parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                   "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels +
                       "</Relationships>"});
  return MakeZip(parts);
}

std::string CheckManyHyperlinks(const TBytes& ABytes) {
  TWorkbook book;
  LoadXlsx(book, ABytes);
  // Counts links and not targets: rows that share an address must still each have a link.
  if (book.GetSheet(0)->HyperlinkCount() != Links) return "links " + std::to_string(book.GetSheet(0)->HyperlinkCount());
  const std::string saved = SavedXlsx(book);
  TWorkbook again;
  LoadXlsx(again, Bytes(saved));
  std::u16string target;
  // Row 20 is a tenth row, so it shares its target with row 19. This would fail if joining equal
  // targets on saving mixed up the relationship ids.
  if (!again.GetSheet(0)->FindHyperlink(1, 20, target) || target != u"https://example.com/item/19")
    return "A20 links to " + Utf16ToUtf8(target);
  // Row 99,999 is not a tenth row and has its own address, which checks that the ids stay matched
  // up to the end of the list.
  if (!again.GetSheet(0)->FindHyperlink(1, Links - 1, target) ||
      target != u"https://example.com/item/" + IntToText(Links - 1))
    return "the last links lost their targets";
  return again.GetSheet(0)->HyperlinkCount() == Links ? std::string() : "links saved and read back differ";
}

// The two cases of a long text shown too often have a Build that returns no bytes, as their check
// makes the book itself; the flag chooses formulas or the legacy block.
std::vector<TCase> Cases() {
  return {
      {"a million alternating one-column spans (XLSX)", AlternatingColumnsXlsx, CheckAlternatingColumnsXlsx},
      {"a million alternating column formats (native)", AlternatingColumnsNative, CheckAlternatingColumnsNative},
      {"300,000 row formats written last row first", DescendingRowFormats, CheckDescendingRowFormats},
      {"a formula of a million [0] prefixes", ManyExternalPrefixes, CheckManyExternalPrefixes},
      {"17,000 refused names of one base", RefusedDefinedNames, CheckRefusedDefinedNames},
      {"subtotals over a whole-column block, and eight folds of whole blocks", WideSubtotalsAndFolds,
       CheckWideSubtotalsAndFolds},
      {"a kept extension of 20,000 prefixes", ExtensionOfManyPrefixes, CheckExtensionOfManyPrefixes},
      {"one long text in 12,000 cells", OneLongTextInManyCells, CheckOneLongTextInManyCells},
      {"a million cell formats", MillionCellFormats, CheckMillionCellFormats},
      {"100,000 hyperlinks", ManyHyperlinks, CheckManyHyperlinks},
      {"50 control blocks under 20,000 namespaces", ControlsUnderManyPrefixes, CheckControlsUnderManyPrefixes},
      {"30,000 extension entries under 30,000 namespaces", ManyEntriesUnderManyPrefixes,
       CheckManyEntriesUnderManyPrefixes},
      {"12,000 long texts differing in the middle", TextsDifferingInTheMiddle, CheckTextsDifferingInTheMiddle},
      {"a long text shown by 40,000 formulas", [] { return TBytes(); },
       [](const TBytes&) { return CheckTextShownTooOften(false); }},
      {"a legacy block of 40,000 cells showing a long text", [] { return TBytes(); },
       [](const TBytes&) { return CheckTextShownTooOften(true); }},
  };
}

TEST(GrowingInputs, EachCraftedFileEndsWithItsResultOrItsMessageWithinBoundedMemory) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    // EXPECT lets the remaining cases run after one fails, and the trace names the case in the
    // output. A new input needs only its Build and Check pair added to the list.
    EXPECT_EQ(BoundedRun::RunBounded<TBytes>(c.Name, c.Build, c.Check), "");
  }
}

}  // namespace GrowingInputsTestFile
