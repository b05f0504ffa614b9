// Workbooks whose ODS save once cost cells times validations, a thread per part, or wrote a file
// our reader refused: each is built here and saved (and read back) in a child process under a
// memory limit of 500 MB, and must give its result or its one message. What a save leaves out is
// named in one line.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "../xlsx/BoundedRun.hpp"
#include "OdsTestPackage.hpp"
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

TBook TextShownBy(int32_t ACells, bool ABlock) {
  auto book = std::make_shared<TWorkbook>();
  TWorksheet& sheet = *book->GetSheet(0);
  const std::u16string text(32767, u'x');
  sheet.StoreValueQuietly(TCellAddress::Create(1, 1), TCellValue::FromText(text), 0);
  for (int32_t r = 2; r <= ACells + 1; ++r) {
    TCell cell = TCell::CreateEmpty();
    cell.Value = TCellValue::FromFormula(u"=A$1");
    cell.SetCachedResult(TCellValue::FromText(text));
    if (ABlock && r == 2) cell.ArrayArea = {ACells, 1};
    if (!ABlock || r == 2) sheet.SetCell(TCellAddress::Create(2, r), cell);
  }
  return book;
}

const std::string Refused = "past what an ODS file is opened with; the file was not saved";

const TCase Cases[] = {
    {"30,000 one-cell validations",
     [] {
       auto book = std::make_shared<TWorkbook>();
       TWorksheet& sheet = *book->GetSheet(0);
       for (int32_t r = 1; r <= 30000; ++r) {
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
       if (back.GetSheet(0)->CellCount() != 30000) return "cells lost";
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
    {"a legacy block of 40,000 cells of a 32,767-character text", [] { return TextShownBy(40000, true); },
     [](const TBook& ABook) -> std::string {
       TWorkbook back;
       const std::string m = SaveAndRead(*ABook, back);
       if (!m.empty()) return m.find(Refused) != std::string::npos ? "" : "another message: " + m.substr(0, 200);
       return back.GetSheet(0)->CellCount() >= 2 ? "" : "cells lost";
     }},
};

TEST(OdsGrowingSaves, GiveTheirResultOrOneMessage) {
  for (const TCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(BoundedRun::RunBounded<TBook>(c.Name, c.Build, c.Check), "");
  }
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
