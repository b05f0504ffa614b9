// Workbooks whose ODS save once cost cells times validations, a thread per part, or wrote a file
// our reader refused: each is built here and saved (and read back) in a child process under a
// memory limit of 500 MB, and must give its result or its one message. What a save leaves out is
// named in one line.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "../xlsx/BoundedRun.hpp"
#include "OdsTestPackage.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.HelperThread.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;
using namespace OdsTest;

namespace OdsGrowingSavesTestFile {

using TBook = std::shared_ptr<TWorkbook>;

struct TCase {
  const char* Name;
  std::function<TBook()> Build;
  std::function<std::string(const TBook&)> Check;
};

// The workbook saved and read back; the second workbook, or the save's message.
std::string SaveAndRead(TWorkbook& ABook, TWorkbook& ABack) {
  try {
    LoadOds(ABack, SaveOds(ABook));
  } catch (const EOdsWriteError& e) {
    return e.what();
  }
  return {};
}

const std::string Refused = "past what an ODS file is opened with; the file was not saved";

// A legacy array formula "=A$1" over ACells cells of column B, A1 a text of 32,767 characters.
TBook TextBlock(int32_t ACells) {
  auto book = std::make_shared<TWorkbook>();
  TWorksheet& sheet = *book->GetSheet(0);
  sheet.StoreValueQuietly(TCellAddress::Create(1, 1), TCellValue::FromText(std::u16string(32767, u'x')), 0);
  TCell cell = TCell::CreateEmpty();
  cell.Value = TCellValue::FromFormula(u"=A$1");
  cell.ArrayArea = {ACells, 1};
  sheet.SetCell(TCellAddress::Create(2, 2), cell);
  TFormulaEvaluator(book.get()).RecalculateAll();  // as a control opens it: the block holds its texts
  return book;
}

// The save refused with its one message, or the file reopened with the last cell's text.
std::string RefusedOrKept(const TBook& ABook, int32_t ALastRow) {
  TWorkbook back;
  const std::string m = SaveAndRead(*ABook, back);
  if (!m.empty()) return m.find(Refused) != std::string::npos ? "" : "another message: " + m.substr(0, 200);
  TFormulaEvaluator(&back).RecalculateAll();
  TCellValue last;
  if (!back.GetSheet(0)->Spills().TryGetValue(2, ALastRow, last))
    last = back.GetSheet(0)->GetCell(TCellAddress::Create(2, ALastRow)).CachedValue;
  return last.Kind == cvkText && last.Text.size() == 32767 ? "" : "the last cell lost its text";
}

const TCase Cases[] = {
    {"100,000 one-cell validations",
     [] {
       auto book = std::make_shared<TWorkbook>();
       TWorksheet& sheet = *book->GetSheet(0);
       for (int32_t r = 1; r <= 100000; ++r) {
         sheet.StoreValueQuietly(TCellAddress::Create(1, r), TCellValue::FromNumber(r), 0);
         TDataValidationRule rule;
         rule.Ranges = {TCellRange::Create(1, r, 1, r)};
         rule.ValidationType = dvtWhole;
         rule.Formula1 = u"1";
         rule.Formula2 = u"100";
         sheet.Validations().AddRule(rule);
       }
       return book;
     },
     [](const TBook& ABook) -> std::string {
       TWorkbook back;
       if (std::string m = SaveAndRead(*ABook, back); !m.empty()) return m;
       if (back.GetSheet(0)->CellCount() != 100000) return "cells lost";
       return back.GetSheet(0)->Validations().Count() > 0 ? "" : "validations lost";
     }},
    {"10,000 pictures",
     [] {
       auto book = std::make_shared<TWorkbook>();
       for (int32_t i = 0; i < 10000; ++i) {
         auto picture = std::make_unique<TSheetDrawing>();
         picture->Kind = sdkPicture;
         picture->Anchor.Kind = dakOneCell;
         picture->Anchor.FromCol = 1;
         picture->Anchor.FromRow = i + 1;
         picture->Anchor.ExtCxEmu = picture->Anchor.ExtCyEmu = 100000;
         picture->SetImage(TBytes{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 1, 2, 3}, u"image/png");
         book->GetSheet(0)->Drawings().Add(std::move(picture));
       }
       return book;
     },
     [](const TBook& ABook) -> std::string {
       TWorkbook back;
       if (std::string m = SaveAndRead(*ABook, back); !m.empty()) return m;
       return back.GetSheet(0)->Drawings().Count() == 10000 ? "" : "pictures lost";
     }},
    {"a legacy block of 40,000 cells of a 32,767-character text", [] { return TextBlock(40000); },
     [](const TBook& ABook) { return RefusedOrKept(ABook, 40001); }},
    {"a legacy block of 3,000 cells of a 32,767-character text", [] { return TextBlock(3000); },
     [](const TBook& ABook) { return RefusedOrKept(ABook, 3001); }},
};

TEST(OdsGrowingSaves, GiveTheirResultOrOneMessage) {
  for (const TCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(BoundedRun::RunBounded<TBook>(c.Name, c.Build, c.Check), "");
  }
}

// A system out of threads writes the rows and compresses the parts on the saving thread.
TEST(OdsGrowingSaves, SaveWithoutHelperThreads) {
  TWorkbook book;
  TWorksheet& sheet = *book.GetSheet(0);
  for (int32_t r = 1; r <= 25000; ++r)  // rows written on helpers, a content of several blocks
    for (int32_t c = 1; c <= 4; ++c)
      sheet.StoreValueQuietly(TCellAddress::Create(c, r), TCellValue::FromNumber(r * 4 + c + 0.5), 0);
  std::string package;
  {
    const TRefuseHelperThreads refuse;
    ASSERT_NO_THROW(package = SaveOds(book));
  }
  EXPECT_EQ(package, SaveOds(book));  // the same bytes as with helpers
  TWorkbook back;
  LoadOds(back, package);
  EXPECT_EQ(back.GetSheet(0)->CellCount(), 100000u);
  EXPECT_EQ(back.GetSheet(0)->GetStoredValue(4, 25000), TCellValue::FromNumber(100004.5));
}

// The writer counts the XML elements of a package as the reader does, a "<" at the end of one
// piece and a name at the start of the next included, and refuses one the reader would refuse.
TEST(OdsGrowingSaves, ElementsStayWithinWhatTheReaderCounts) {
  TXlsxArchiveLimits limits = OdsArchiveLimits();
  limits.MaxElements = 6;
  const std::string pieces[] = {"<office:document-content><a/><b><", "c/></b><!-- x --><?p?>",
                                "<d/></office:document-content>"};
  auto write = [&](const TXlsxArchiveLimits& ALimits, std::string_view AExtra) {
    std::ostringstream out(std::ios::binary);
    TOdsZipWriter zip(out, ALimits);
    zip.AddStored("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
    zip.AddDeflated("meta.xml", "<m/>");  // a part the reader may not read counts too
    zip.BeginEntry("content.xml");
    for (const std::string& piece : pieces) zip.Write(piece);
    zip.Write(AExtra);
    zip.EndEntry();
    zip.Close();
    return out.str();
  };
  // 6 start tags: meta.xml's, then 5, as the reader counts them.
  const std::string package = write(limits, "");
  TXlsxArchive archive(std::vector<uint8_t>(package.begin(), package.end()), limits);
  EXPECT_NO_THROW(archive.ReadPart("meta.xml"));
  EXPECT_NO_THROW(archive.ReadPart("content.xml"));
  try {
    write(limits, "<e/>");
    ADD_FAILURE() << "a seventh element was written";
  } catch (const EOdsWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("its XML parts would hold more than 6 elements"), std::string::npos)
        << e.what();
  }
  limits.MaxElements = 5;
  EXPECT_THROW(write(limits, ""), EOdsWriteError);
  TXlsxArchive tighter(std::vector<uint8_t>(package.begin(), package.end()), limits);
  EXPECT_NO_THROW(tighter.ReadPart("meta.xml"));
  EXPECT_THROW(tighter.ReadPart("content.xml"), EXlsxPackageError);
}

TEST(OdsGrowingSaves, SaysWhatTheFileLeavesOut) {
  TWorkbook book;
  EXPECT_EQ(TOdsWriter::LeftOut(book), "");
  TConditionalFormatRule rule;  // a comparison with the cell's value that has no operator
  rule.Ranges = {TCellRange::Create(1, 1, 1, 1)};
  book.GetSheet(0)->ConditionalFormats().AddRule(rule);
  book.ExternalLinks().push_back({});
  EXPECT_EQ(TOdsWriter::LeftOut(book),
            "An ODS file does not keep all of this workbook; not in the file: 1 conditional format of a kind the "
            "format has no form for and 1 link to another workbook");
}

}  // namespace OdsGrowingSavesTestFile
