/*
 * Fetches stock price bars over HTTP and turns the JSON reply into dated records. GetHistory
 * checks the symbol and the day range, converts day serials to Unix seconds, builds the address
 * and passes the reply body to ParseStockChartReply. The parser walks parallel arrays by index,
 * one entry per timestamp, and drops entries that lack a price. ABars is cleared at the start of
 * both methods, so a failed call leaves no old bars behind.
 */
#include "Quadrivon.Formula.Stock.Yahoo.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

namespace {

using TJson = nlohmann::json;

constexpr double UnixEpochSerial = 25569.0;  // 1 January 1970
constexpr double SecondsPerDay = 86400.0;
// Day serials from year 1900 to 9999; anything else gives no request.
constexpr double MaxDaySerial = 2958465.0;

// Takes a JSON number or a number written as text. An index past the end, a null or a value that
// is not finite gives false, and AValue then has no meaning.
bool ReadNumber(const TJson& AArray, std::size_t AIndex, double& AValue) {
  if (!AArray.is_array() || AIndex >= AArray.size()) return false;
  const TJson& v = AArray[AIndex];
  if (v.is_number()) {
    AValue = v.get<double>();
    return std::isfinite(AValue);
  }
  if (v.is_string())
    return TryParseDouble(std::string_view(v.get_ref<const std::string&>()), AValue) && std::isfinite(AValue);
  return false;
}

bool ReadTimestamp(const TJson& AValue, int64_t& ASeconds) {
  if (AValue.is_number_integer()) {
    ASeconds = AValue.get<int64_t>();
    return true;
  }
  return false;
}

// Any interval other than 1 or 2 falls back to daily.
const char* IntervalText(int32_t AInterval) { return AInterval == 1 ? "1wk" : AInterval == 2 ? "1mo" : "1d"; }

}  // namespace

std::shared_ptr<TYahooStockHistoryProvider> TYahooStockHistoryProvider::ForWorkbook(const TWorkbook* AWorkbook) {
  return std::make_shared<TYahooStockHistoryProvider>(
      AWorkbook ? AWorkbook->WebAccess().StockChartServiceUrl : TWebAccessOptions().StockChartServiceUrl,
      TWebFetchPolicy::Of(AWorkbook));
}

std::u16string NormalizeStockSymbol(std::u16string_view ASymbol) {
  std::u16string_view symbol = TrimBlanks(ASymbol);
  const std::size_t colon = symbol.find(u':');
  // Cuts at the first colon and trims again: "XABC: QRS" gives "QRS", and "A:B:C" gives "B:C". A
  // symbol that ends at its colon becomes empty, which GetHistory refuses.
  if (colon != std::u16string_view::npos) symbol = TrimBlanks(symbol.substr(colon + 1));
  return std::u16string(symbol);
}

bool ParseStockChartReply(std::string_view AJson, std::vector<TStockHistoryBar>& ABars) {
  ABars.clear();
  // Exceptions are switched off for the parse: malformed text gives a discarded value, which fails
  // the object test below. Each later step checks the type before it looks inside, as the reply's
  // shape is not assured.
  const TJson root = TJson::parse(AJson, nullptr, false);
  if (!root.is_object()) return false;
  const auto chart = root.find("chart");
  if (chart == root.end() || !chart->is_object()) return false;
  const auto result = chart->find("result");
  if (result == chart->end() || !result->is_array() || result->empty() || !(*result)[0].is_object()) return false;
  const TJson& first = (*result)[0];
  const auto timestamps = first.find("timestamp");
  const auto indicators = first.find("indicators");
  if (timestamps == first.end() || !timestamps->is_array() || indicators == first.end() || !indicators->is_object())
    return false;
  const auto quotes = indicators->find("quote");
  if (quotes == indicators->end() || !quotes->is_array() || quotes->empty() || !(*quotes)[0].is_object()) return false;
  const TJson& quote = (*quotes)[0];
  // Static, so the reference the lambda returns outlives the call. A missing array acts as an
  // empty one, and ReadNumber then fails at every index.
  static const TJson none = TJson::array();
  auto arrayOf = [&](const char* AName) -> const TJson& {
    const auto it = quote.find(AName);
    return it != quote.end() && it->is_array() ? *it : none;
  };
  const TJson &open = arrayOf("open"), &high = arrayOf("high"), &low = arrayOf("low"), &close = arrayOf("close"),
              &volume = arrayOf("volume");
  // Timestamps are instants; the exchange's offset from UTC gives the trading day.
  int64_t offset = 0;
  if (const auto meta = first.find("meta"); meta != first.end() && meta->is_object())
    if (const auto gmt = meta->find("gmtoffset"); gmt != meta->end() && gmt->is_number_integer()) {
      offset = gmt->get<int64_t>();
      // An offset of more than a day either way is ignored and the day is taken in UTC.
      if (offset < -86400 || offset > 86400) offset = 0;
    }
  for (std::size_t i = 0; i < timestamps->size(); ++i) {
    int64_t seconds = 0;
    // The bound keeps the sum with the offset far from integer overflow and exact as a double.
    if (!ReadTimestamp((*timestamps)[i], seconds) || seconds < -(int64_t{1} << 40) || seconds > (int64_t{1} << 40))
      continue;
    TStockHistoryBar bar;
    // Example: 82800 seconds with an offset of 7200 make 90000, which is day 1 and serial 25570,
    // although the UTC day is still 25569. The floor also puts instants before 1970 on the right
    // day: -1 second gives 25568.
    bar.Date = std::floor(static_cast<double>(seconds + offset) / SecondsPerDay) + UnixEpochSerial;
    if (!ReadNumber(open, i, bar.Open) || !ReadNumber(high, i, bar.High) || !ReadNumber(low, i, bar.Low) ||
        !ReadNumber(close, i, bar.Close))
      continue;
    // A bar needs all four prices, but a missing volume counts as zero.
    if (!ReadNumber(volume, i, bar.Volume)) bar.Volume = 0.0;
    ABars.push_back(bar);
  }
  return !ABars.empty();
}

bool TYahooStockHistoryProvider::GetHistory(const std::u16string& ASymbol, double AStart, double AEnd,
                                            int32_t AInterval, std::vector<TStockHistoryBar>& ABars) {
  ABars.clear();
  const std::u16string symbol = NormalizeStockSymbol(ASymbol);
  // Written as a negated comparison so that a NaN at either end is refused too.
  if (symbol.empty() || !(AStart <= AEnd) || AStart < 0.0 || AEnd > MaxDaySerial) return false;
  const int64_t period1 = static_cast<int64_t>(std::floor((AStart - UnixEpochSerial) * SecondsPerDay));
  // The end day is included, so the period runs to the start of the day after. For the single day
  // 45293 it goes from 1704153600 to 1704240000.
  int64_t period2 = static_cast<int64_t>(std::floor((AEnd + 1.0 - UnixEpochSerial) * SecondsPerDay));
  if (period2 <= period1) period2 = period1 + 86400;
  // Trailing slashes go, because the path added below begins with one.
  std::u16string base(TrimBlanks(FServiceUrl));
  while (!base.empty() && base.back() == u'/') base.pop_back();
  const std::u16string url = base + u"/v8/finance/chart/" + EncodeUrlComponent(symbol) + u"?period1=" +
                             Widen(std::to_string(period1)) + u"&period2=" + Widen(std::to_string(period2)) +
                             u"&interval=" + Widen(IntervalText(AInterval));
  std::u16string body;
  int32_t status = 0;
  if (!TQuadrivonHttp::GetText(url, TimeoutMs, body, status, FPolicy)) return false;
  return ParseStockChartReply(Utf16ToUtf8(body), ABars);
}

}  // namespace Quadrivon
