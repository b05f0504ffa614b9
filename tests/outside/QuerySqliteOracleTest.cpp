// QUERY checked against SQLite over the same 3,000 records: filters with AND and OR, grouping
// with every aggregate, ordering on several keys in both directions, LIMIT and OFFSET. The
// records mix upper- and lower-case texts and empty cells (which QUERY reads as 0, so the SQL
// says coalesce(u, 0)). SQLite's order of equal rows is fixed by rowid, which is the order a
// stable sort keeps.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "FormulaArgs.hpp"
#include "OutsideTools.hpp"
#include "Quadrivon.Formula.Query.hpp"

namespace QuerySqliteOracleTestFile {

using namespace Quadrivon;
using namespace QdvTest;
using namespace OutsideTest;

namespace {

// The path is absolute, so the shell's search path has no say in which sqlite3 runs; when it is
// absent the test skips instead of failing.
const char* const Sqlite = "/usr/bin/sqlite3";

// Units is -1 or 0 to 199 as MakeRecords draws it, so the marker can't be mistaken for a real
// count. Each side translates it separately: 0 in the SQL table, a blank cell for QUERY.
struct TRecord {
  std::string Region, Product;
  int Units = -1;  // -1: an empty cell
};

std::vector<TRecord> MakeRecords(int ACount) {
  const char* regions[] = {"East", "east", "West", "North", "South", "Zed"};
  // The seed is fixed and the draws use plain remainders, not the library's distributions, whose
  // results may differ between implementations. The same records therefore come out on each
  // platform, and a failure can be repeated.
  std::mt19937 rng(20261213);
  std::vector<TRecord> out;
  // Braces evaluate their items from left to right, so the draws run region, product, units. The
  // units take one draw when the cell is empty and two otherwise; reordering the fields would
  // change all the data.
  for (int i = 0; i < ACount; ++i)
    out.push_back(
        {regions[rng() % 6], "P" + std::to_string(rng() % 9), rng() % 10 == 0 ? -1 : static_cast<int>(rng() % 200)});
  return out;
}

// Both texts must ask for the same columns in the same order, because the results are compared by
// position and the headings are not compared.
struct TOracleQuery {
  const char* Query;  // QUERY's language
  const char* Sql;    // the same over table t(r, p, u), u already coalesced
};

// A grouped query orders by all its group keys, so no two rows tie; the others add rowid to the
// SQL to settle ties. AND binds tighter than OR on both sides, so the third filter means East, or
// else east with units below 50. A new query must return more than three rows to pass the size
// check.
const TOracleQuery Queries[] = {
    {"SELECT Region, sum(Units), count(Units), min(Units), max(Units), avg(Units) WHERE Units > 10 GROUP BY Region "
     "ORDER BY Region",
     "SELECT r, total(u), count(*), min(u), max(u), avg(u) FROM t WHERE u > 10 GROUP BY r ORDER BY r"},
    {"SELECT Region, Product, sum(Units), count(Product) GROUP BY Region, Product ORDER BY Region DESC, Product",
     "SELECT r, p, total(u), count(*) FROM t GROUP BY r, p ORDER BY r DESC, p"},
    {"SELECT Product, avg(Units), min(Units) WHERE Region = 'East' OR Region = 'east' AND Units < 50 GROUP BY Product "
     "ORDER BY Product DESC",
     "SELECT p, avg(u), min(u) FROM t WHERE r = 'East' OR r = 'east' AND u < 50 GROUP BY p ORDER BY p DESC"},
    {"SELECT Region, Product, Units WHERE Units >= 5 AND Region != 'West' OR Product = 'P3' ORDER BY Units DESC, "
     "Product LIMIT 50 OFFSET 10",
     "SELECT r, p, u FROM t WHERE u >= 5 AND r != 'West' OR p = 'P3' ORDER BY u DESC, p, rowid LIMIT 50 OFFSET 10"},
    {"SELECT Product, Region WHERE Units <= 3 ORDER BY Region, Product DESC",
     "SELECT p, r FROM t WHERE u <= 3 ORDER BY r, p DESC, rowid"},
    {"SELECT Units, Region WHERE Product <> 'P1' AND Units > 150 AND Units < 160 ORDER BY Units",
     "SELECT u, r FROM t WHERE p <> 'P1' AND u > 150 AND u < 160 ORDER BY u, rowid"},
};

using TRows = std::vector<std::vector<std::string>>;

// Writes one script that builds the table and runs the query, then splits the printed rows at the
// separator. Each call overwrites the files of the call before. On failure it returns no rows,
// which the caller's size check then stops on.
TRows RunSqlite(const TTempFolder& AFolder, const std::vector<TRecord>& ARecords, const char* AQuery) {
  const std::string script = AFolder / "query.sql", out = AFolder / "query.out";
  {
    // The inner block closes the stream, so the whole script is on disk before sqlite3 reads it.
    std::ofstream s(script);
    s << "CREATE TABLE t(r TEXT, p TEXT, u INTEGER);\nBEGIN;\n";
    // Insertion order gives the rowids, so record 0 gets rowid 1, and ties in SQL fall in the
    // order of the rows handed to QUERY. The texts hold no quotes and need no escaping.
    for (const TRecord& r : ARecords)
      s << "INSERT INTO t VALUES('" << r.Region << "','" << r.Product << "'," << (r.Units < 0 ? 0 : r.Units) << ");\n";
    s << "COMMIT;\n.mode list\n.separator |\n" << AQuery << ";\n";
  }
  TRows rows;
  const std::string command = std::string(HangGuard) + Sqlite + " :memory: <" + Quoted(script) + " >" + Quoted(out);
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "sqlite3 failed: " << ReadText(out);
    return rows;
  }
  std::istringstream lines(ReadText(out));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string>& row = rows.emplace_back();
    std::stringstream fields(line);
    // An empty field between separators is kept, but one at the end of a line is lost: "a||b"
    // gives three fields, "a|" only one. The column count check in the test would catch that.
    for (std::string x; std::getline(fields, x, '|');) row.push_back(x);
  }
  return rows;
}

// Numbers compare as numbers (an empty cell is 0), texts as they stand.
bool SameField(const TCellValue& AOurs, const std::string& ATheirs) {
  if (AOurs.Kind == cvkText) return U8(AOurs.ToDisplayString()) == ATheirs;
  double theirs = 0.0;
  if (!TryParseDouble(std::string_view(ATheirs), theirs)) return false;
  const double ours = AOurs.Kind == cvkNumber ? AOurs.Number : 0.0;
  // SQLite's averages come back as decimal text, so the last digits may differ. The allowance is
  // relative for large values, 5e-6 at 5000, and never falls below 1e-9, so values near zero can
  // still match.
  return std::fabs(ours - theirs) <= 1e-9 * std::max(1.0, std::fabs(theirs));
}

}  // namespace

TEST(QuerySqliteOracle, ResultsMatchSqlOverTheSameRecords) {
  if (!HaveProgram(Sqlite)) GTEST_SKIP() << "sqlite3 is not installed";
  const std::vector<TRecord> records = MakeRecords(3000);
  std::vector<TCellValue> cells = {V("Region"), V("Product"), V("Units")};
  for (const TRecord& r : records) {
    cells.push_back(V(r.Region.c_str()));
    cells.push_back(V(r.Product.c_str()));
    cells.push_back(r.Units < 0 ? Blank() : V(r.Units));
  }
  // The cells lie row by row, three to a record after the heading row: 3001 rows by 3 columns,
  // 9003 cells in all.
  const TFormulaArg data = TFormulaArg::FromRange(cells, static_cast<int32_t>(records.size()) + 1, 3);
  TTempFolder folder;
  for (const TOracleQuery& q : Queries) {
    const TRows expected = RunSqlite(folder, records, q.Sql);
    ASSERT_GT(expected.size(), 3u) << q.Sql;
    const TFormulaArg result = EvalQuery(std::vector<TFormulaArg>{data, Str(q.Query)}, ds1900);
    // A result that is not a range is a single value, such as an error, so its text goes into the
    // message.
    ASSERT_TRUE(result.IsRange) << q.Query << ": " << U8(result.Scalar.ToDisplayString());
    ASSERT_EQ(result.RowCount - 1, static_cast<int32_t>(expected.size())) << q.Query;
    // Row 0 of our result holds the headings, which SQLite does not print here, so our row r meets
    // expected row r - 1.
    for (int32_t r = 1; r < result.RowCount; ++r) {
      const std::vector<std::string>& want = expected[static_cast<std::size_t>(r - 1)];
      ASSERT_EQ(static_cast<int32_t>(want.size()), result.ColCount) << q.Query << " row " << r;
      for (int32_t c = 0; c < result.ColCount; ++c)
        EXPECT_TRUE(SameField(result.CellAt(r, c), want[static_cast<std::size_t>(c)]))
            << q.Query << " row " << r << " column " << c << ": ours " << U8(result.CellAt(r, c).ToDisplayString())
            << ", SQLite " << want[static_cast<std::size_t>(c)];
    }
  }
}

}  // namespace QuerySqliteOracleTestFile
