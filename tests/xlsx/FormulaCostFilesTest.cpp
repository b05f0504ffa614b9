// Small XLSX files whose formulas once took minutes: each is built here, then loaded,
// recalculated and saved in a child process under a memory limit (BoundedRun.hpp), and must give
// its results or its one message.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BoundedRun.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "XlsxTestPackage.hpp"

using namespace Quadrivon;
using namespace XlsxTest;

namespace FormulaCostFilesTestFile {

using TBytes = std::vector<uint8_t>;

std::string Shown(const TWorkbook& ABook, int32_t ASheet, const char* AA1) {
  return Utf16ToUtf8(
      ABook.GetSheet(ASheet)->GetEffectiveValue(TCellAddress::FromA1(Utf8ToUtf16(AA1))).ToDisplayString());
}

// The book saved (and let go), read back and recalculated.
void SavedAndReadBack(std::unique_ptr<TWorkbook>& ABook, TWorkbook& AAgain) {
  std::ostringstream out;
  TXlsxWriter::SaveToStream(*ABook, out);
  ABook.reset();
  const std::string saved = out.str();
  TXlsxReader::LoadFromBytes(AAgain, TBytes(saved.begin(), saved.end()));
  TFormulaEvaluator(&AAgain).RecalculateAll();
}

// 5,000 rows of numbers in A; B1 a formula of 256 "@" operators as files write them
// (_xlfn.SINGLE(A1:A3) each), shared down to B5000: each row reads its own A 256 times.
constexpr int32_t SharedRows = 5'000;

TBytes SharedSingleCalls() {
  std::string formula;
  for (int i = 0; i < 256; ++i) formula += std::string(i ? "+" : "") + "_xlfn.SINGLE(A1:A3)";
  std::string rows;
  for (int32_t r = 1; r <= SharedRows; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n + "\">" +
            (r == 1 ? "<f t=\"shared\" ref=\"B1:B" + std::to_string(SharedRows) + "\" si=\"0\">" + formula + "</f>"
                    : std::string("<f t=\"shared\" si=\"0\"/>")) +
            "</c></row>";
  }
  return MakeZip(OneSheet(rows));
}

std::string CheckSharedSingleCalls(const TBytes& ABytes) {
  auto book = std::make_unique<TWorkbook>();
  TXlsxReader::LoadFromBytes(*book, ABytes);
  TFormulaEvaluator(book.get()).RecalculateAll();
  for (const char* cell : {"B1", "B5000"}) {
    const std::string expected = std::to_string(256 * std::stoi(std::string(cell + 1)));
    if (Shown(*book, 0, cell) != expected) return std::string(cell) + " shows " + Shown(*book, 0, cell);
  }
  TWorkbook again;
  SavedAndReadBack(book, again);
  return Shown(again, 0, "B5000") == "1280000" ? std::string() : "read back, B5000 shows " + Shown(again, 0, "B5000");
}

// Sheet1: a block of ones over every cell but the last row's, and a SUBTOTAL in the last cell;
// Sheet2: SUBTOTAL and AGGREGATE over the whole sheet, which leave that cell out without copying
// the 17 billion values (AGGREGATE's option 6 counts it), and an AGGREGATE that keeps its numbers
// (refused at once: far too many).
TBytes WholeSheetBlockWithSubtotal() {
  const std::string open = WorksheetOpen;
  return MakeZip(Book(
      {{"Sheet1", open + "<sheetData><row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:XFD1048575\">1</f><v>1</v></c>"
                         "</row><row r=\"1048576\"><c r=\"XFD1048576\"><f>SUBTOTAL(9,A1)</f></c></row></sheetData>"
                         "</worksheet>"},
       {"Sheet2", open +
                      "<sheetData><row r=\"1\"><c r=\"A1\"><f>SUBTOTAL(9,Sheet1!A:XFD)</f></c>"
                      "<c r=\"B1\"><f>_xlfn.AGGREGATE(9,0,Sheet1!A:XFD)</f></c>"
                      "<c r=\"C1\"><f>_xlfn.AGGREGATE(3,6,Sheet1!A:XFD)</f></c>"
                      "<c r=\"D1\"><f>SUBTOTAL(104,Sheet1!A:XFD)</f></c>"
                      "<c r=\"E1\"><f>_xlfn.AGGREGATE(14,0,Sheet1!A:XFD,1)</f></c></row></sheetData></worksheet>"}}));
}

std::string CheckWholeSheetBlockWithSubtotal(const TBytes& ABytes) {
  auto book = std::make_unique<TWorkbook>();
  TXlsxReader::LoadFromBytes(*book, ABytes);
  TFormulaEvaluator(book.get()).RecalculateAll();
  const struct {
    const char* Cell;
    const char* Shows;
  } expected[] = {{"A1", "17179852800"}, {"B1", "17179852800"}, {"C1", "17179852801"}, {"D1", "1"}, {"E1", "#NUM!"}};
  for (const auto& e : expected)
    if (Shown(*book, 1, e.Cell) != e.Shows) return std::string(e.Cell) + " shows " + Shown(*book, 1, e.Cell);
  // An XLSX part cannot hold the value of each cell of the block: the save says so at once.
  std::ostringstream out;
  try {
    TXlsxWriter::SaveToStream(*book, out);
  } catch (const EXlsxWriteError& e) {
    const std::string why = e.what();
    return why.find("would hold the values of 17,179,852,797 cells of array blocks") != std::string::npos
               ? std::string()
               : "refused as: " + why;
  }
  return "saved";
}

// 7,000 names, each defined on the one before, down to A1; B1 reads the last, B2 the hundredth.
TBytes DeepNameChain() {
  TWorkbook book;
  TWorksheet* sheet = book.GetSheet(0);
  book.SetNamedFormula(u"nm_1", u"=Sheet1!$A$1+1");
  for (int i = 2; i <= 7000; ++i)
    book.SetNamedFormula(Utf8ToUtf16("nm_" + std::to_string(i)), Utf8ToUtf16("=nm_" + std::to_string(i - 1) + "+1"));
  auto put = [&](const char* AA1, TCellValue AValue) {
    TCell cell;
    cell.Value = std::move(AValue);
    sheet->SetCell(TCellAddress::FromA1(Utf8ToUtf16(AA1)), cell);
  };
  put("A1", TCellValue::FromNumber(0));
  put("B1", TCellValue::FromFormula(u"=nm_7000"));
  put("B2", TCellValue::FromFormula(u"=nm_100"));
  std::ostringstream out;
  TXlsxWriter::SaveToStream(book, out);
  const std::string saved = out.str();
  return TBytes(saved.begin(), saved.end());
}

std::string CheckDeepNameChain(const TBytes& ABytes) {
  auto book = std::make_unique<TWorkbook>();
  TXlsxReader::LoadFromBytes(*book, ABytes);
  TFormulaEvaluator eval(book.get());
  eval.RecalculateAll();
  if (Shown(*book, 0, "B1") != "#NUM!") return "B1 shows " + Shown(*book, 0, "B1");
  if (Shown(*book, 0, "B2") != "100") return "B2 shows " + Shown(*book, 0, "B2");
  return BoundedRun::Said(eval.Messages(),
                          "Sheet \"Sheet1\", formula at B1: it reads a defined name nested more than 500 names deep");
}

struct TCase {
  const char* Name;
  std::function<TBytes()> Build;
  std::function<std::string(const TBytes&)> Check;
};

TEST(FormulaCostFiles, CraftedFilesComputeWithinBounds) {
  const TCase cases[] = {
      {"256 @ operators shared over 5,000 rows", SharedSingleCalls, CheckSharedSingleCalls},
      {"SUBTOTAL and AGGREGATE over a whole-sheet block holding a SUBTOTAL", WholeSheetBlockWithSubtotal,
       CheckWholeSheetBlockWithSubtotal},
      {"a chain of 7,000 names, each defined on the one before", DeepNameChain, CheckDeepNameChain},
  };
  for (const TCase& c : cases) EXPECT_EQ(BoundedRun::RunBounded<TBytes>(c.Name, c.Build, c.Check), "") << c.Name;
}

}  // namespace FormulaCostFilesTestFile
