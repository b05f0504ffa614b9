// GROUPBY checked against SQLite's GROUP BY over the same records: every leaf row, every
// subtotal row and the grand total, for sums, counts, averages, minimums and maximums. The
// records mix upper- and lower-case keys (one group, as GROUPBY takes them: SQLite groups by
// lower()), blank keys, blank units and texts, which the functions leave out as SQLite leaves
// out NULL.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "OutsideTools.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Workbook.hpp"

namespace GroupBySqliteOracleTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

namespace {

const char* const Sqlite = "/usr/bin/sqlite3";
// The function GROUPBY is given and what SQLite computes for it; NULL answers are handled below.
const std::pair<const char*, const char*> Functions[] = {
    {"SUM", "total(u)"}, {"COUNT", "count(u)"}, {"AVERAGE", "avg(u)"}, {"MIN", "min(u)"}, {"MAX", "max(u)"}};

struct TRecord {
  std::string Region, Product;
  TCellValue Units;      // as the sheet holds it
  std::string SqlUnits;  // as SQLite stores it
};

std::vector<TRecord> MakeRecords(int ACount) {
  const char* regions[] = {"East", "east", "West", "North", "", "South", "SOUTH"};
  std::mt19937 rng(20261213);
  std::vector<TRecord> out;
  for (int i = 0; i < ACount; ++i) {
    TRecord r{regions[rng() % 7], "P" + std::to_string(rng() % 9), {}, "NULL"};
    const unsigned kind = rng() % 10;
    const double x = static_cast<double>(static_cast<int>(rng() % 8001) - 2000) / 8.0;
    if (kind < 8) {
      r.Units = TCellValue::FromNumber(x);
      r.SqlUnits = std::to_string(x);
    } else if (kind == 8) {
      r.Units = TCellValue::FromText(u"n/a");
    }
    out.push_back(r);
  }
  return out;
}

// (region in lower case or "*", product or "*", function) -> SQLite's answer ("" for NULL).
using TKey = std::tuple<std::string, std::string, int>;

std::string Sql(const std::vector<TRecord>& ARecords) {
  std::ostringstream s;
  s << "CREATE TABLE t(r TEXT, p TEXT, u REAL);\nBEGIN;\n";
  for (const TRecord& r : ARecords)
    s << "INSERT INTO t VALUES('" << r.Region << "','" << r.Product << "'," << r.SqlUnits << ");\n";
  s << "COMMIT;\n.mode list\n.separator |\n.nullvalue NULL\n";
  const char* groupings[][3] = {{"lower(r)", "p", " GROUP BY lower(r), p"},
                                {"lower(r)", "'*'", " GROUP BY lower(r)"},
                                {"'*'", "p", " GROUP BY p"},
                                {"'*'", "'*'", ""}};
  for (const auto& g : groupings) {
    s << "SELECT " << g[0] << "," << g[1];
    for (const auto& f : Functions) s << "," << f.second;
    s << " FROM t" << g[2] << ";\n";
  }
  return s.str();
}

std::map<TKey, std::string> RunSqlite(const TTempFolder& AFolder, const std::string& AScript) {
  const std::string script = AFolder / "groupby.sql", out = AFolder / "groupby.out";
  std::ofstream(script) << AScript;
  std::map<TKey, std::string> result;
  const std::string command = std::string(HangGuard) + Sqlite + " :memory: <" + Quoted(script) + " >" + Quoted(out);
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "sqlite3 failed";
    return result;
  }
  std::istringstream lines(ReadText(out));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string x; std::getline(fields, x, '|');) f.push_back(x);
    if (line.back() == '|') f.push_back("");
    if (f.size() != 2 + std::size(Functions)) continue;
    for (std::size_t a = 0; a < std::size(Functions); ++a) result[{f[0], f[1], static_cast<int>(a)}] = f[2 + a];
  }
  return result;
}

std::string Lower(std::string AText) {
  for (char& c : AText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return AText;
}

TEST(GroupBySqliteOracle, SumsCountsAndAveragesMatchGroupBy) {
  if (!HaveProgram(Sqlite)) GTEST_SKIP() << "sqlite3 is not installed";
  const std::vector<TRecord> records = MakeRecords(4000);
  TWorkbook book;
  TWorksheet& sheet = *book.GetSheet(0);
  auto put = [&](int32_t C, int32_t R, const TCellValue& V) {
    TCell cell;
    cell.Value = V;
    sheet.SetCell({C, R}, cell);
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    const int32_t row = static_cast<int32_t>(i) + 1;
    if (!records[i].Region.empty()) put(1, row, TCellValue::FromText(Utf8ToUtf16(records[i].Region)));
    put(2, row, TCellValue::FromText(Utf8ToUtf16(records[i].Product)));
    put(3, row, records[i].Units);
  }
  const std::string last = std::to_string(records.size());
  // One GROUPBY per function, side by side, each three columns wide with a free column between.
  for (std::size_t f = 0; f < std::size(Functions); ++f)
    put(static_cast<int32_t>(5 + 4 * f), 1,
        TCellValue::FromFormula(
            Utf8ToUtf16(std::string("=GROUPBY(A1:B") + last + ",C1:C" + last + "," + Functions[f].first + ",0,2)")));
  TFormulaEvaluator eval(&book);
  eval.RecalculateAll();

  TTempFolder folder;
  const std::map<TKey, std::string> expected = RunSqlite(folder, Sql(records));
  ASSERT_GT(expected.size(), 200u);
  std::map<TKey, bool> seen;
  for (std::size_t f = 0; f < std::size(Functions); ++f) {
    const int32_t col = static_cast<int32_t>(5 + 4 * f);
    int32_t rows = 0;
    for (int32_t row = 1; sheet.GetEffectiveValue(col + 2, row).Kind != cvkEmpty; ++row, ++rows) {
      const std::string region = QdvTest::U8(sheet.GetEffectiveValue(col, row).ToDisplayString());
      const std::string product = QdvTest::U8(sheet.GetEffectiveValue(col + 1, row).ToDisplayString());
      const TCellValue value = sheet.GetEffectiveValue(col + 2, row);
      const bool grand = region == "Total" && product.empty();
      const TKey key{grand ? "*" : Lower(region), product.empty() ? "*" : product, static_cast<int>(f)};
      const auto it = expected.find(key);
      ASSERT_NE(it, expected.end()) << Functions[f].first << ": " << region << " | " << product;
      seen[key] = true;
      const std::string& sql = it->second;
      if (sql == "NULL") {  // no number in the group
        EXPECT_EQ(QdvTest::U8(value.ToDisplayString()), f == 2 ? "#DIV/0!" : "0") << Functions[f].first;
        continue;
      }
      ASSERT_EQ(value.Kind, cvkNumber) << Functions[f].first << ": " << region << " | " << product;
      const double x = std::stod(sql);
      EXPECT_NEAR(value.Number, x, 1e-9 * std::max(1.0, std::fabs(x)))
          << Functions[f].first << ": " << region << " | " << product;
    }
    EXPECT_GT(rows, 40);
  }
  // Every group SQLite found is a row of its GROUPBY (totals per product are PIVOTBY's).
  std::size_t groups = 0;
  for (const auto& [key, value] : expected) groups += std::get<0>(key) != "*" || std::get<1>(key) == "*";
  EXPECT_EQ(seen.size(), groups);
}

// PIVOTBY over the same records: regions down, products across, with both totals.
TEST(GroupBySqliteOracle, PivotByCellsAndTotalsMatchGroupBy) {
  if (!HaveProgram(Sqlite)) GTEST_SKIP() << "sqlite3 is not installed";
  const std::vector<TRecord> records = MakeRecords(3000);
  TWorkbook book;
  TWorksheet& sheet = *book.GetSheet(0);
  auto put = [&](int32_t C, int32_t R, const TCellValue& V) {
    TCell cell;
    cell.Value = V;
    sheet.SetCell({C, R}, cell);
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    const int32_t row = static_cast<int32_t>(i) + 1;
    if (!records[i].Region.empty()) put(1, row, TCellValue::FromText(Utf8ToUtf16(records[i].Region)));
    put(2, row, TCellValue::FromText(Utf8ToUtf16(records[i].Product)));
    put(3, row, records[i].Units);
  }
  const std::string last = std::to_string(records.size());
  // SUM at E1, AVERAGE at E20: each 6 regions + header + total down, 9 products + label + total across.
  const int32_t tops[] = {1, 20};
  const int funcs[] = {0, 2};
  for (int k = 0; k < 2; ++k)
    put(5, tops[k],
        TCellValue::FromFormula(Utf8ToUtf16(std::string("=PIVOTBY(A1:A") + last + ",B1:B" + last + ",C1:C" + last +
                                            "," + Functions[funcs[k]].first + ",0)")));
  TFormulaEvaluator eval(&book);
  eval.RecalculateAll();

  TTempFolder folder;
  const std::map<TKey, std::string> expected = RunSqlite(folder, Sql(records));
  for (int k = 0; k < 2; ++k) {
    const int32_t top = tops[k];
    int compared = 0;
    for (int32_t row = top + 1; sheet.GetEffectiveValue(5, row).Kind != cvkEmpty; ++row)
      for (int32_t col = 6; sheet.GetEffectiveValue(col, top).Kind != cvkEmpty; ++col) {
        const std::string region = QdvTest::U8(sheet.GetEffectiveValue(5, row).ToDisplayString());
        const std::string product = QdvTest::U8(sheet.GetEffectiveValue(col, top).ToDisplayString());
        const TCellValue value = sheet.GetEffectiveValue(col, row);
        const TKey key{region == "Total" ? "*" : Lower(region), product == "Total" ? "*" : product, funcs[k]};
        const auto it = expected.find(key);
        if (it == expected.end()) {  // no record of that pair: a blank
          EXPECT_EQ(QdvTest::U8(value.ToDisplayString()), "") << region << " | " << product;
          continue;
        }
        ASSERT_EQ(value.Kind, cvkNumber) << region << " | " << product;
        const double x = std::stod(it->second);
        EXPECT_NEAR(value.Number, x, 1e-9 * std::max(1.0, std::fabs(x))) << region << " | " << product;
        ++compared;
      }
    EXPECT_GT(compared, 40);
  }
}

}  // namespace

}  // namespace GroupBySqliteOracleTestFile
