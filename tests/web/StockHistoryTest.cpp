// STOCKHISTORY and GOOGLEFINANCE against a fake chart service on loopback.

#include <gtest/gtest.h>

#include "Quadrivon.Formula.Stock.Yahoo.hpp"
#include "WebTestSupport.hpp"

using namespace Quadrivon;
using namespace QdvTest;

namespace {

// Three trading days of 2 to 4 June 2025 (New York, UTC-4), the second without a close and the
// third without a volume.
const char* const ChartReply = R"({"chart":{"result":[{"meta":{"gmtoffset":-14400},
  "timestamp":[1748871000,1748957400,1749043800],
  "indicators":{"quote":[{"open":[10.5,11,12],"high":[11,12,13],"low":[10,10.5,11.5],
  "close":[10.75,null,12.5],"volume":[1000,2000,null]}]}}],"error":null}})";

// Points the book's stock functions at a server on this machine. Loopback has to be allowed in the
// options, since that server is reached through 127.0.0.1.
class TStockHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    TWebAccessOptions options;
    options.AllowLoopback = true;
    options.StockChartServiceUrl = U16("http://127.0.0.1:" + std::to_string(Server.Port()) + "/");
    Book.Book.SetWebAccess(options);
  }
  // Members are destroyed in reverse order, so the book goes before the server it sends requests
  // to.
  TLoopbackHttpServer Server;
  TWebBook Book;
};

}  // namespace

TEST_F(TStockHistory, ReadsBarsFromTheChartService) {
  // The unencoded path gets its own failing reply, so a symbol sent without percent-encoding shows
  // up in the results and in the request count at the end.
  Server.Serve("/v8/finance/chart/BRK B", {500, "text/plain", "never asked: the symbol is encoded"});
  Server.Serve("/v8/finance/chart/BRK%20B", {200, "application/json", ChartReply});
  // 45810 is 2 June 2025, 45812 is 4 June 2025.
  Book.Put("A1", "=STOCKHISTORY(\" NYSE:BRK B \",45810,45812)");
  // Header mode 2 puts a row with the symbol above the column titles, so the data starts in row 3.
  // Columns 0 and 5 are the date and the volume, and F4 therefore belongs to the second bar kept,
  // 4 June.
  Book.Put("E1", "=STOCKHISTORY(\"BRK B\",45810,45812,0,2,0,5)");
  Book.Put("H1", "=STOCKHISTORY(\"BRK B\",45810,45812,0,0)");
  Book.Eval.RecalculateAll();
  // The dates become Unix seconds: (45810 - 25569) * 86400 = 1748822400. The end is the midnight
  // after the last day, (45813 - 25569) * 86400 = 1749081600, so that 4 June itself is included.
  EXPECT_EQ(Server.LastTarget(), "/v8/finance/chart/BRK%20B?period1=1748822400&period2=1749081600&interval=1d");
  EXPECT_EQ(Book.Get("A1"), "Date");
  EXPECT_EQ(Book.Get("B1"), "Close");
  // The bar's time is moved by gmtoffset before the day is taken: 13:30 UTC less 14400 seconds is
  // 09:30 on 2 June, which gives the whole number 45810.
  EXPECT_EQ(Book.Value("A2").Number, 45810.0);
  EXPECT_EQ(Book.Value("B2").Number, 10.75);
  EXPECT_EQ(Book.Value("A3").Number, 45812.0) << "a day without a close is left out";
  EXPECT_EQ(Book.Value("B3").Number, 12.5);
  EXPECT_EQ(Book.Get("A4"), "");
  EXPECT_EQ(Book.Get("E1"), "BRK B");
  EXPECT_EQ(Book.Get("F1"), "");
  EXPECT_EQ(Book.Get("E2"), "Date");
  EXPECT_EQ(Book.Get("F2"), "Volume");
  EXPECT_EQ(Book.Value("F4").Number, 0.0) << "a missing volume is 0";
  EXPECT_EQ(Book.Value("H1").Number, 45810.0) << "no header row";
  EXPECT_EQ(Server.Requests("/v8/finance/chart/BRK B"), 0);
}

TEST_F(TStockHistory, ArgumentRules) {
  Server.Serve("/v8/finance/chart/X", {200, "application/json", ChartReply});
  // Header modes, intervals and columns out of range, a blank symbol and an unreadable date give
  // #VALUE!. A range that is reversed or far out of bounds, an unserved symbol and an unknown
  // attribute give #N/A. Without a date, GOOGLEFINANCE answers from the last bar: close 12.5, open
  // 12.
  struct {
    const char* Formula;
    const char* Result;
  } const cases[] = {
      {"=STOCKHISTORY(\"X\",45810,45812,0,3)", "#VALUE!"},
      {"=STOCKHISTORY(\"X\",45810,45812,-1)", "#VALUE!"},
      {"=STOCKHISTORY(\"X\",45810,45812,0,1,6)", "#VALUE!"},
      {"=STOCKHISTORY(\"X\",45810,45812,0,0,,1)", "45810"},
      {"=STOCKHISTORY(\"X\",45810,45812,0,1,2)", "Open"},
      {"=STOCKHISTORY(\" \",45810)", "#VALUE!"},
      {"=STOCKHISTORY(\"X\",\"soon\")", "#VALUE!"},
      {"=STOCKHISTORY(\"X\",1E+300)", "#N/A"},
      {"=STOCKHISTORY(\"X\",45812,45810)", "#N/A"},
      {"=STOCKHISTORY(\"X\")", "#VALUE!"},
      {"=STOCKHISTORY(1/0,45810)", "#DIV/0!"},
      {"=STOCKHISTORY(\"NOPE\",45810)", "#N/A"},
      {"=GOOGLEFINANCE(\"X\",\"PriceOpen\",45810,45812)", "Date"},
      {"=GOOGLEFINANCE(\"X\",\"volume\",45810)", "Date"},
      {"=GOOGLEFINANCE(\"X\",\"beta\",45810)", "#N/A"},
      {"=GOOGLEFINANCE(\"\")", "#VALUE!"},
      {"=GOOGLEFINANCE(\"NASDAQ:X\")", "12.5"},
      {"=GOOGLEFINANCE(\"X\",\"PriceOpen\")", "12"},
  };
  // The count is taken first so that the later comparison proves that the cases reached the
  // service.
  const int asked = Server.Requests("/v8/finance/chart/X");
  for (const auto& c : cases) EXPECT_EQ(Book.Eval1(c.Formula), c.Result) << c.Formula;
  EXPECT_GT(Server.Requests("/v8/finance/chart/X"), asked);
  Book.Put("A1", "=GOOGLEFINANCE(\"X\",\"PriceOpen\",45810,45812)");
  Book.Eval.RecalculateAll();
  // The heading is the attribute in lower case, whatever case the formula used.
  EXPECT_EQ(Book.Get("B1"), "priceopen");
  EXPECT_EQ(Book.Value("B2").Number, 10.5);
  // The open of 11 on 3 June is skipped too: a bar without a close is dropped as a whole, even
  // when only opens are asked for.
  EXPECT_EQ(Book.Value("B3").Number, 12.0);
}

TEST_F(TStockHistory, AHostsProviderTakesPrecedenceAndMayFail) {
  struct TProvider : IQuadrivonStockHistoryProvider {
    bool GetHistory(const std::u16string& ASymbol, double AStart, double, int32_t,
                    std::vector<TStockHistoryBar>& ABars) override {
      if (ASymbol == u"THROW") throw std::runtime_error("down");
      // The fields after the date are open, high, low, close and volume, so column 4 of the
      // formula below, the low, gives 0.5.
      ABars.push_back({AStart, 1, 2, 0.5, 1.5, 7});
      return true;
    }
  };
  Book.Book.SetStockHistoryProvider(std::make_shared<TProvider>());
  EXPECT_EQ(Book.Eval1("=STOCKHISTORY(\"ANY\",45000,45000,0,0,4)"), "0.5");
  EXPECT_EQ(Book.Eval1("=STOCKHISTORY(\"THROW\",45000)"), "#N/A");
  // The chart service is not asked even after the provider threw, so a failing provider does not
  // fall back to it.
  EXPECT_EQ(Server.TotalRequests(), 0);
}

TEST(StockChartReply, MissingMembersGiveNoBars) {
  std::vector<TStockHistoryBar> bars;
  // Each reply breaks off one step further in: no text, a root that is no object, no result, an
  // empty result, no indicators and an empty quote list. None may be read as a success.
  for (const char* reply :
       {"", "[]", "{\"chart\":{}}", "{\"chart\":{\"result\":[]}}", "{\"chart\":{\"result\":[{\"timestamp\":[1]}]}}",
        "{\"chart\":{\"result\":[{\"timestamp\":[1],\"indicators\":{\"quote\":[]}}]}}"})
    EXPECT_FALSE(ParseStockChartReply(reply, bars)) << reply;
  EXPECT_TRUE(ParseStockChartReply(ChartReply, bars));
  // Three timestamps give two bars because the second has a null close.
  EXPECT_EQ(bars.size(), 2u);
  // The spaces around the symbol and the exchange prefix up to the colon are both removed.
  EXPECT_EQ(NormalizeStockSymbol(u" XNAS:MSFT "), u"MSFT");
}
