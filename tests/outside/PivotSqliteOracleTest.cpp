// The body of a pivot table checked against SQLite's GROUP BY over the same records: every leaf
// cell, every parent row, the grand-total row and column, for sums, counts, averages, minimums
// and maximums. The records mix upper- and lower-case items, blanks, texts that read as numbers
// and texts that do not.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "OutsideTools.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Pivot.Engine.hpp"
#include "Quadrivon.Workbook.hpp"

namespace PivotSqliteOracleTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

namespace {

const char* const Sqlite = "/usr/bin/sqlite3";
// Aggs and SqlAggs run in parallel: position n in both is the same aggregate, and n is also the
// value field in TKey. A change to one needs the same change in the other.
const TPivotAgg Aggs[] = {paSum, paCount, paCountNums, paAverage, paMin, paMax};
// count(*) takes in records whose units are blank or text, count(u) only those with a number.
// total gives 0 where sum would give NULL, and coalesce does the same for the others, so a group
// without numbers compares as 0.
const char* const SqlAggs[] = {"total(u)",           "count(*)",           "count(u)",
                               "coalesce(avg(u),0)", "coalesce(min(u),0)", "coalesce(max(u),0)"};

// Units and SqlUnits are the same value written for the sheet and for the SQL script, and have to
// be set together.
struct TRecord {
  std::string Region, Product, Channel;
  TCellValue Units;  // as the sheet holds it
  std::string SqlUnits;
};

// The fixed seed makes the same records on every run, so a failure can be repeated.
std::vector<TRecord> MakeRecords(int ACount) {
  // "East" and "east" stay separate groups in SQLite, whose text comparison minds case by default,
  // so the pivot has to keep them apart too. The same holds for "Web" and "web".
  const char* regions[] = {"East", "east", "West", "North", "", "South"};
  const char* channels[] = {"Web", "Shop", "Phone", "web"};
  std::mt19937 rng(20241213);
  std::vector<TRecord> out;
  for (int i = 0; i < ACount; ++i) {
    TRecord r{regions[rng() % 6], "P" + std::to_string(rng() % 12), channels[rng() % 4], {}, "NULL"};
    // Of ten kinds, 0 to 6 are numbers, 7 is text that reads as a number, 8 is text that does not,
    // and 9 leaves the cell empty. The last two both keep "NULL".
    const unsigned kind = rng() % 10;
    // The cast to int comes before the subtraction, which would otherwise wrap around in unsigned
    // arithmetic. The result runs from -250 to 750 in quarters, which a double holds exactly and
    // to_string prints without loss.
    const double x = static_cast<double>(static_cast<int>(rng() % 4001) - 1000) / 4.0;
    if (kind < 7) {
      r.Units = TCellValue::FromNumber(x);
      r.SqlUnits = std::to_string(x);
    } else if (kind == 7) {
      r.Units = TCellValue::FromText(u" 7 ");  // reads as a number
      r.SqlUnits = "7";
    } else if (kind == 8) {
      r.Units = TCellValue::FromText(u"n/a");
    }
    out.push_back(r);
  }
  return out;
}

using TKey = std::tuple<std::string, std::string, int>;  // row path, channel ("*" for totals), value field

// Texts are quoted without escaping, which works because none of the generated names holds a
// quote. An empty region is stored as "(blank)", the label the pivot shows for it.
std::string Sql(const std::vector<TRecord>& ARecords) {
  std::ostringstream s;
  s << "CREATE TABLE t(r TEXT, p TEXT, c TEXT, u REAL);\nBEGIN;\n";
  for (const TRecord& r : ARecords)
    s << "INSERT INTO t VALUES('" << (r.Region.empty() ? "(blank)" : r.Region) << "','" << r.Product << "','"
      << r.Channel << "'," << r.SqlUnits << ");\n";
  s << "COMMIT;\n.mode list\n.separator |\n";
  // Six levels of grouping: leaf cells, parent rows, both kinds of row totals, column totals, and
  // the grand total. A literal '*' fills the place of each column summed over. The last one has no
  // GROUP BY and gives a single row.
  const char* groupings[][4] = {{"r", "p", "c", "r,p,c"}, {"r", "'*'", "c", "r,c"}, {"r", "p", "'*'", "r,p"},
                                {"r", "'*'", "'*'", "r"}, {"'*'", "'*'", "c", "c"}, {"'*'", "'*'", "'*'", ""}};
  for (const auto& g : groupings) {
    s << "SELECT " << g[0] << "," << g[1] << "," << g[2];
    for (const char* a : SqlAggs) s << "," << a;
    s << " FROM t" << (g[3][0] ? std::string(" GROUP BY ") + g[3] : std::string()) << ";\n";
  }
  return s.str();
}

std::map<TKey, double> RunSqlite(const TTempFolder& AFolder, const std::string& AScript) {
  const std::string script = AFolder / "pivot.sql", out = AFolder / "pivot.out";
  // The temporary stream closes at the end of this statement, so the script is fully on disk
  // before sqlite3 reads it.
  std::ofstream(script) << AScript;
  std::map<TKey, double> result;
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
    if (f.size() != 3 + std::size(Aggs)) continue;
    // Builds the same paths as ReadPivot: "East|P3|..." becomes "East/P3", "East|*|..." becomes
    // "East", and a leading "*" stays "*".
    const std::string path = f[0] == "*" ? "*" : (f[1] == "*" ? f[0] : f[0] + "/" + f[1]);
    for (std::size_t a = 0; a < std::size(Aggs); ++a) result[{path, f[2], int(a)}] = std::stod(f[3 + a]);
  }
  return result;
}

// Reads the compact-form body: parents at indent 0, their products at indent 1.
std::map<TKey, double> ReadPivot(const TWorksheet& ASheet, const TPivotTable& APivot) {
  // The body range is the one left by the last refresh, so Refresh has to run before this.
  const TCellRange body = APivot.LastBody();
  const int32_t nV = static_cast<int32_t>(std::size(Aggs)), header = APivot.HeaderRowCount();
  const int32_t valueCols = body.Width() - 1;
  std::map<TKey, double> result;
  // A product row shows only its own name, so the region above it is remembered here and the rows
  // must be read from top to bottom.
  std::string parent;
  for (int32_t row = body.StartRow + header; row <= body.EndRow; ++row) {
    const TCell label = ASheet.GetCellAt(body.StartCol, row);
    const std::string text = QdvTest::U8(label.Value.ToDisplayString());
    std::string path;
    if (text == "Grand Total") path = "*";
    else if (label.FormatOverride.Alignment.Indent == 0) path = parent = text;
    else path = parent + "/" + text;
    for (int32_t k = 0; k < valueCols; ++k) {
      // The columns come in groups of six, one group per channel, with the totals as the last
      // group. For k = 13, j is 2 and the value field 1: the third channel's count. The channel's
      // name stands over the first column of its group.
      const int32_t col = body.StartCol + 1 + k, j = k / nV;
      const std::string channel =
          k >= valueCols - nV
              ? "*"
              : QdvTest::U8(ASheet.GetCellAt(body.StartCol + 1 + j * nV, body.StartRow + 1).Value.ToDisplayString());
      result[{path, channel, k % nV}] = ASheet.GetCellAt(col, row).Value.Number;
    }
  }
  return result;
}

TEST(PivotSqliteOracle, BodyMatchesGroupByOverTheSameRecords) {
  if (!HaveProgram(Sqlite)) GTEST_SKIP() << "sqlite3 is not installed";
  const std::vector<TRecord> records = MakeRecords(3000);
  TWorkbook book;
  TWorksheet& data = *book.GetSheet(0);
  data.SetName(u"Data");
  const char16_t* headers[] = {u"Region", u"Product", u"Channel", u"Units"};
  auto put = [&](int32_t C, int32_t R, const TCellValue& V) {
    TCell cell;
    cell.Value = V;
    data.SetCell({C, R}, cell);
  };
  for (int32_t c = 0; c < 4; ++c) put(c + 1, 1, TCellValue::FromText(headers[c]));
  for (std::size_t i = 0; i < records.size(); ++i) {
    const int32_t row = static_cast<int32_t>(i) + 2;
    const TRecord& r = records[i];
    // A blank region leaves the cell unset instead of writing an empty text, so the cache meets a
    // truly empty source cell.
    if (!r.Region.empty()) put(1, row, TCellValue::FromText(Utf8ToUtf16(r.Region)));
    put(2, row, TCellValue::FromText(Utf8ToUtf16(r.Product)));
    put(3, row, TCellValue::FromText(Utf8ToUtf16(r.Channel)));
    put(4, row, r.Units);
  }
  TPivotCache* cache = book.PivotCaches().AddNew();
  cache->SetSourceSheet(u"Data");
  // One row more than the records, since the range starts with the headings.
  cache->SetSourceRange(TCellRange::Create(1, 1, 4, static_cast<int32_t>(records.size()) + 1));
  TWorksheet& report = *book.AddSheet(u"Report");
  auto pivot = std::make_unique<TPivotTable>(u"P", cache->Id(), TCellAddress::Create(2, 2));
  // Field numbers count source columns from 0. Region is added before Product, which makes it the
  // outer level and matches the "region/product" paths.
  pivot->AddField(TPivotFieldRef::Create(0, pfrRow, paSum));
  pivot->AddField(TPivotFieldRef::Create(1, pfrRow, paSum));
  pivot->AddField(TPivotFieldRef::Create(2, pfrColumn, paSum));
  // The units column is added six times in the order of Aggs, which is what lets ReadPivot take k
  // % nV as the aggregate.
  for (TPivotAgg agg : Aggs) pivot->AddField(TPivotFieldRef::Create(3, pfrValue, agg));
  // The address is taken before the move empties the pointer. Moving a unique_ptr does not move
  // the table itself.
  TPivotTable* p = pivot.get();
  report.PivotTables().Add(std::move(pivot));
  ASSERT_TRUE(TPivotEngine::Refresh(&book, &report, p));

  TTempFolder folder;
  const std::map<TKey, double> expected = RunSqlite(folder, Sql(records));
  const std::map<TKey, double> actual = ReadPivot(report, *p);
  // Keeps an empty or cut-off SQLite result from passing unnoticed. With all groups present there
  // are 288 + 24 + 72 + 6 + 4 + 1 = 395, times six aggregates 2370 values.
  ASSERT_GT(expected.size(), 500u);
  int compared = 0;
  for (const auto& [key, value] : expected) {
    const auto it = actual.find(key);
    ASSERT_NE(it, actual.end()) << std::get<0>(key) << " " << std::get<1>(key);
    // The tolerance is relative for values above 1 and absolute below, which leaves room for
    // rounding when sums and averages add the records in another order.
    EXPECT_NEAR(value, it->second, 1e-9 * std::max(1.0, std::fabs(value)))
        << std::get<0>(key) << " | " << std::get<1>(key) << " | agg " << std::get<2>(key);
    ++compared;
  }
  // Cells without records show 0, and SQLite has no group for them.
  for (const auto& [key, value] : actual)
    if (!expected.count(key)) {
      // The first loop finds values the pivot lacks; this one covers the other direction, so a
      // wrong number in a cell without records is caught as well.
      EXPECT_EQ(0.0, value) << std::get<0>(key) << " | " << std::get<1>(key);
    }
  EXPECT_EQ(compared, static_cast<int>(expected.size()));
}

}  // namespace

}  // namespace PivotSqliteOracleTestFile
