// Filters through ODS: the sheet's own and each table's written as database ranges with their
// conditions, the rows they hide marked as filtered, and all of it read back apart.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../xlsx/BoundedRun.hpp"
#include "FilteredBook.hpp"
#include "OdsTestPackage.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace OdsFiltersTestFile {

using namespace Quadrivon;
using QdvTest::U16;
using QdvTest::U8;

std::string Eval(TWorkbook& ABook, const char* AFormula) {
  TFormulaEvaluator evaluator(&ABook);
  return U8(evaluator.Evaluate(U16(AFormula), 0).ToDisplayString());
}

TEST(OdsFilters, EachFilterIsWrittenAndReadApart) {
  TWorkbook book;
  QdvTest::FillFilteredBook(book);
  const std::string package = OdsTest::SaveOds(book);
  const std::string content = OdsTest::ZipPartOf(package, "content.xml");
  auto count = [&](const std::string& APiece) {
    std::size_t n = 0;
    for (std::size_t at = content.find(APiece); at != std::string::npos; at = content.find(APiece, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("table:visibility=\"filter\""), 3u) << content;    // rows 3, 10 and 12
  EXPECT_EQ(count("table:visibility=\"collapse\""), 1u) << content;  // row 16, hidden by hand
  const std::size_t picked = content.find("table:name=\"Picked\"");
  ASSERT_NE(picked, std::string::npos) << content;
  EXPECT_LT(content.find("<table:filter>", picked), content.find("table:name=\"Plain\"")) << content;

  TWorkbook back;
  OdsTest::LoadOds(back, package);
  const TWorksheet& s = *back.GetSheet(0);
  const TWorksheet& before = *book.GetSheet(0);
  EXPECT_EQ(s.AutoFilter(), before.AutoFilter());
  for (const char16_t* name : {u"Picked", u"Plain"})
    EXPECT_EQ(s.Tables().FindByName(name)->Filter(), before.Tables().FindByName(name)->Filter()) << U8(name);
  struct TCase {
    const char* Formula;
    const char* Shows;
  };
  const TCase cases[] = {
      {"=SUBTOTAL(9,B2:B6)", "170"},      {"=SUBTOTAL(109,B2:B6)", "170"}, {"=SUBTOTAL(9,Picked[V])", "2000"},
      {"=SUBTOTAL(102,Picked[V])", "2"},  {"=SUBTOTAL(9,Plain[V])", "48"}, {"=SUBTOTAL(109,Plain[V])", "32"},
      {"=AGGREGATE(9,5,B9:B12)", "2000"}, {"=SUBTOTAL(4,B2:B17)", "1100"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Eval(book, c.Formula), c.Shows) << c.Formula;
    EXPECT_EQ(Eval(back, c.Formula), c.Shows) << c.Formula << " read back";
  }
}

// Sheet S: K over 2, 3, 4, 5, rows 3 to 5 hidden by a filter over A1:A5 (the sheet's, or the
// database range ARange's) of the conditions AFilter.
std::string FilterContent(const std::string& AFilter, const std::string& ARange = "__Anonymous_Sheet_DB__0") {
  std::string rows =
      "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>K</text:p>"
      "</table:table-cell></table:table-row>";
  for (int r = 2; r <= 5; ++r)
    rows += std::string("<table:table-row") + (r >= 3 ? " table:visibility=\"filter\"" : "") +
            "><table:table-cell office:value-type=\"float\" office:value=\"" + std::to_string(r) +
            "\"/></table:table-row>";
  return "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
         "<table:table table:name=\"S\">" +
         rows +
         "</table:table><table:database-ranges><table:database-range table:name=\"" + ARange +
         "\" table:target-range-address=\"S.A1:S.A5\" table:display-filter-buttons=\"true\"><table:filter>" +
         AFilter +
         "</table:filter></table:database-range></table:database-ranges></office:spreadsheet></office:body>"
         "</office:document-content>";
}

std::string Condition(int AValue) {
  return "<table:filter-condition table:field-number=\"0\" table:operator=\"&lt;\" table:value=\"" +
         std::to_string(AValue) + "\" table:data-type=\"number\"/>";
}

std::string Conditions(int ACount, int AFrom) {
  std::string x;
  for (int i = 0; i < ACount; ++i) x += Condition(AFrom + i);
  return x;
}

std::string Repeated(const std::string& AText, int ATimes) {
  std::string x;
  for (int i = 0; i < ATimes; ++i) x += AText;
  return x;
}

// A condition the filter cannot hold (a comparison) still makes the rows the file hides the
// filter's, for a table's filter as for the sheet's.
TEST(OdsFilters, RowsHiddenByAConditionWithoutAModelStayFiltered) {
  const std::string content = FilterContent(
      "<table:filter-and><table:filter-condition table:field-number=\"0\" table:operator=\"&lt;\" "
      "table:value=\"3\" table:data-type=\"number\"/></table:filter-and>",
      "Nums");
  TWorkbook book;
  OdsTest::LoadOds(book, OdsTest::PackageOf(content));
  ASSERT_EQ(book.GetSheet(0)->Tables().Count(), 1);
  EXPECT_TRUE(book.GetSheet(0)->Tables().GetItem(0)->Filter().HasCriteria());
  EXPECT_EQ(Eval(book, "=SUBTOTAL(9,A2:A5)"), "2");
  EXPECT_EQ(Eval(book, "=SUM(A2:A5)"), "14");
}

// A filter whose groups multiply into thousands of alternatives, or nest thousands deep, is left
// out with one message before its terms are built; the rows the file hides stay hidden by it. A
// filter within the bounds is read as before. Each case runs under a memory limit.
TEST(OdsFilters, FiltersPastTheTermBoundsAreLeftOutWithAMessage) {
  const std::string orOf64 = "<table:filter-or>" + Conditions(64, 1) + "</table:filter-or>";
  const std::string shared = Conditions(20000, 100);
  struct TCase {
    const char* Name;
    std::string Filter;
    bool Read;  // within the bounds: read, no message
  };
  const TCase cases[] = {
      {"two or-groups of 64 and 20,000 shared conditions",
       "<table:filter-and>" + shared + orOf64 + orOf64 + "</table:filter-and>", false},
      {"the or-groups first", "<table:filter-and>" + orOf64 + shared + orOf64 + "</table:filter-and>", false},
      {"an or-group of 65", "<table:filter-or>" + Conditions(65, 1) + "</table:filter-or>", false},
      {"groups nested 1,000 deep",
       Repeated("<table:filter-and>", 1000) + Condition(3) + Repeated("</table:filter-and>", 1000), false},
      {"an or-group of 64 and 20,000 shared conditions", "<table:filter-and>" + shared + orOf64 + "</table:filter-and>",
       true},
      {"one condition", "<table:filter-and>" + Condition(3) + "</table:filter-and>", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string fault = BoundedRun::RunBounded<std::string>(
        c.Name, [&] { return OdsTest::PackageOf(FilterContent(c.Filter)); },
        [&](const std::string& APackage) -> std::string {
          TWorkbook book;
          std::vector<std::string> messages;
          OdsTest::LoadOds(book, APackage, &messages);
          const TSheetAutoFilter& filter = book.GetSheet(0)->AutoFilter();
          if (!filter.IsEnabled()) return "no filter";
          if (!book.GetSheet(0)->Sizing().IsRowHidden(3)) return "row 3 is shown";
          const std::string said = BoundedRun::Said(messages, "its conditions are left out");
          if (c.Read) return said.empty() ? "told it left the conditions out" : "";
          if (!said.empty()) return said;
          if (messages.size() != 1) return std::to_string(messages.size()) + " messages";
          if (!filter.Columns().empty()) return "criteria were read";
          return filter.HasForeignCriteria() ? "" : "the hidden rows are no longer the filter's";
        });
    EXPECT_EQ(fault, "");
  }
}

}  // namespace OdsFiltersTestFile
