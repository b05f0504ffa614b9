// The number-format engine against tables of what a mainstream spreadsheet program shows
// (tests/data/corpus). Rows the collectors left unchecked are skipped; rows
// where this engine shows another text on purpose are listed below with the reason. With the
// environment variable QDV_SHOW_EXPECTED_DIFFERENCES set, the listed rows are printed too.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.NumberFormat.hpp"

namespace NumberFormatCorpusTestFile {

using namespace Quadrivon;
using QdvTest::U16;
using QdvTest::U8;
using Json = nlohmann::json;

namespace {

struct TCorpusRow {
  std::string Code;
  Json Value;  // a number, or a string shown through the text section
  std::string Expected;
};

struct TExpectedDifference {
  const char* File;
  const char* Code;
  const char* Value;  // the value as JSON text; "*" for every value of the code
  const char* Reason;
};

// Each reason names what the code alone cannot tell, or what is left open.
const char* const kRegionalShortDate =
    "built-in 14 and 22 follow the regional short date (m/d/yyyy here); the table was made with m/d/yy (its "
    "dates outside 0..2958465 differ as below)";
const char* const kOutOfRangeDate =
    "a date outside 0..2958465 fills the cell's width with # (TEXT gives #VALUE!); the table shows nothing";
const char* const kLongDenominator =
    "nine denominator placeholders: the fraction agrees, the blanks around it do not (not yet understood)";

const TExpectedDifference kExpectedDifferences[] = {
    {"implied.json", "m/d/yyyy", "*", kRegionalShortDate},
    {"implied.json", "m/d/yyyy h:mm", "*", kRegionalShortDate},
    {"implied.json", "d-mmm-yy", "*", kOutOfRangeDate},
    {"implied.json", "d-mmm", "*", kOutOfRangeDate},
    {"implied.json", "mmm-yy", "*", kOutOfRangeDate},
    {"implied.json", "h:mm AM/PM", "*", kOutOfRangeDate},
    {"implied.json", "h:mm:ss AM/PM", "*", kOutOfRangeDate},
    {"implied.json", "h:mm", "*", kOutOfRangeDate},
    {"implied.json", "h:mm:ss", "*", kOutOfRangeDate},
    {"implied.json", "mm:ss", "*", kOutOfRangeDate},
    {"implied.json", "[h]:mm:ss", "*", kOutOfRangeDate},
    {"implied.json", "mmss.0", "*", kOutOfRangeDate},
    {"fraction.json", "# ?\?/?????????", "*", kLongDenominator},
    {"fraction.json", "# ?? / ?????????", "*", kLongDenominator},
};

std::string ReadFile(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  if (!in) ADD_FAILURE() << "corpus file not found: " << APath;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string CorpusPath(const std::string& AFile) { return QdvTest::CorpusDir() + "/number-formats/" + AFile; }

Json ReadJson(const std::string& AFile) { return Json::parse(ReadFile(CorpusPath(AFile))); }

std::string CodeOf(const Json& ACode) {
  if (ACode.is_number()) return U8(BuiltInExcelNumberFormat(ACode.get<int32_t>()));
  return ACode.get<std::string>();
}

std::string Shown(const std::string& ACode, const Json& AValue) {
  if (AValue.is_string()) return U8(FormatCellValue(TCellValue::FromText(U16(AValue.get<std::string>())), U16(ACode)));
  if (AValue.is_boolean()) return U8(FormatCellValue(TCellValue::FromBoolean(AValue.get<bool>()), U16(ACode)));
  return U8(FormatNumber(AValue.get<double>(), U16(ACode)));
}

std::vector<std::string> SplitTabs(const std::string& ALine) {
  std::vector<std::string> cells;
  std::stringstream ss(ALine);
  std::string cell;
  while (std::getline(ss, cell, '\t')) cells.push_back(cell);
  return cells;
}

// ---- Readers of the corpus files: checked rows into ARows, the count of unchecked rows back.

int ReadValueCodeText(const std::string& AFile, std::vector<TCorpusRow>& ARows) {
  for (const Json& row : ReadJson(AFile)) ARows.push_back({CodeOf(row[1]), row[0], row[2].get<std::string>()});
  return 0;
}

int ReadImplied(std::vector<TCorpusRow>& ARows) {
  for (const Json& row : ReadJson("implied.json")) {
    if (row.size() == 3) {
      ARows.push_back({CodeOf(row[1]), row[0], row[2].get<std::string>()});
      continue;
    }
    for (const Json& pair : row[1]) ARows.push_back({CodeOf(pair[0]), row[0], pair[1].get<std::string>()});
  }
  return 0;
}

int ReadOddities(std::vector<TCorpusRow>& ARows) {
  int unchecked = 0;
  for (const Json& row : ReadJson("oddities.json")) {
    const std::string code = CodeOf(row[0]);
    for (std::size_t i = 1; i < row.size(); ++i) {
      // A pair without a text, or with a third element, was left unchecked by the collectors.
      if (row[i].size() != 2) {
        ++unchecked;
        continue;
      }
      ARows.push_back({code, row[i][0], row[i][1].get<std::string>()});
    }
  }
  return unchecked;
}

int ReadTsv(const std::string& AFile, std::vector<TCorpusRow>& ARows) {
  std::stringstream in(ReadFile(CorpusPath(AFile)));
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> codes = SplitTabs(line);
  int unchecked = 0;
  while (std::getline(in, line)) {
    const std::vector<std::string> cells = SplitTabs(line);
    if (cells.empty()) continue;
    const Json value = std::stod(cells[0]);
    for (std::size_t c = 1; c < cells.size() && c < codes.size(); ++c) {
      // A leading "|" marks a text the collectors doubted.
      if (!cells[c].empty() && cells[c][0] == '|') {
        ++unchecked;
        continue;
      }
      ARows.push_back({codes[c], value, cells[c]});
    }
  }
  return unchecked;
}

const TExpectedDifference* FindExpectedDifference(const std::string& AFile, const TCorpusRow& ARow) {
  for (const TExpectedDifference& d : kExpectedDifferences)
    if (AFile == d.File && ARow.Code == d.Code && (std::string(d.Value) == "*" || ARow.Value.dump() == d.Value))
      return &d;
  return nullptr;
}

void RunRows(const std::string& AFile, const std::vector<TCorpusRow>& ARows, int AUnchecked) {
  // A table that yields no rows is a broken corpus, never a pass.
  if (ARows.empty()) ADD_FAILURE() << AFile << ": no rows read from " << CorpusPath(AFile);
  int passed = 0, expected = 0;
  std::map<const TExpectedDifference*, int> used;
  for (const TCorpusRow& row : ARows) {
    const std::string shown = Shown(row.Code, row.Value);
    if (shown == row.Expected) {
      ++passed;
      continue;
    }
    if (const TExpectedDifference* d = FindExpectedDifference(AFile, row)) {
      if (std::getenv("QDV_SHOW_EXPECTED_DIFFERENCES"))
        std::cout << AFile << ": " << row.Value.dump() << " with code \"" << row.Code << "\" shows \"" << shown
                  << "\", expected \"" << row.Expected << "\" (listed)\n";
      ++used[d];
      ++expected;
      continue;
    }
    ADD_FAILURE() << AFile << ": " << row.Value.dump() << " with code \"" << row.Code << "\" shows \"" << shown
                  << "\", expected \"" << row.Expected << "\"";
  }
  // Every listed difference of the file must still be one.
  for (const TExpectedDifference& d : kExpectedDifferences)
    if (AFile == d.File && used[&d] == 0) ADD_FAILURE() << AFile << " \"" << d.Code << "\" no longer differs";
  std::cout << "number-formats " << AFile << ": " << passed << " of " << ARows.size() << " passed (" << expected
            << " expected differences, " << AUnchecked << " unchecked rows skipped)\n";
}

}  // namespace

TEST(NumberFormatCorpus, General) {
  std::vector<TCorpusRow> rows;
  RunRows("general.json", rows, ReadValueCodeText("general.json", rows));
}

TEST(NumberFormatCorpus, Implied) {
  std::vector<TCorpusRow> rows;
  RunRows("implied.json", rows, ReadImplied(rows));
}

TEST(NumberFormatCorpus, Fraction) {
  std::vector<TCorpusRow> rows;
  RunRows("fraction.json", rows, ReadValueCodeText("fraction.json", rows));
}

TEST(NumberFormatCorpus, Oddities) {
  std::vector<TCorpusRow> rows;
  RunRows("oddities.json", rows, ReadOddities(rows));
}

TEST(NumberFormatCorpus, ExponentAndComma) {
  for (const char* file : {"exp.tsv", "comma.tsv"}) {
    std::vector<TCorpusRow> rows;
    RunRows(file, rows, ReadTsv(file, rows));
  }
}

TEST(NumberFormatCorpus, IsDate) {
  int passed = 0, total = 0;
  for (const Json& row : ReadJson("is_date.json")) {
    ++total;
    const bool isDate = IsDateTimeNumberFormat(U16(row[0].get<std::string>()));
    if (isDate == row[1].get<bool>()) ++passed;
    else ADD_FAILURE() << "is_date.json: \"" << row[0].get<std::string>() << "\" gives " << isDate;
  }
  std::cout << "number-formats is_date.json: " << passed << " of " << total << " passed\n";
  EXPECT_GT(total, 0) << "no rows read from " << CorpusPath("is_date.json");
}

// Codes a mainstream program accepts: each gives a text for numbers and texts alike.
TEST(NumberFormatCorpus, ValidCodesFormat) {
  std::stringstream in(ReadFile(CorpusPath("valid.tsv")));
  std::string line;
  int total = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // One code a line, as it stands.
    const std::u16string code = U16(line);
    bool anyText = false;
    for (double v : {1234.5678, -0.5, 0.0, 45000.75}) anyText = anyText || !FormatNumber(v, code).empty();
    EXPECT_TRUE(anyText) << line;
    FormatCellValue(TCellValue::FromText(u"text"), code);
    ++total;
  }
  std::cout << "number-formats valid.tsv: " << total << " codes formatted\n";
  EXPECT_GT(total, 400);
}

}  // namespace NumberFormatCorpusTestFile
