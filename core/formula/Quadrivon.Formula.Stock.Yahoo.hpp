#pragma once
// The built-in stock-history provider: daily, weekly or monthly bars read as JSON from a chart
// web service ("/v8/finance/chart/SYMBOL?period1=..&period2=..&interval=.."). The service
// address is the workbook's web option StockChartServiceUrl; requests follow the workbook's web
// rules (Quadrivon.Http), wait up to 15000 ms and bypass the web cache. The symbol is
// percent-encoded into the address.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.ExternalData.hpp"
#include "Quadrivon.Http.hpp"

namespace Quadrivon {

class TWorkbook;

class TYahooStockHistoryProvider final : public IQuadrivonStockHistoryProvider {
 public:
  static constexpr int32_t TimeoutMs = 15000;

  TYahooStockHistoryProvider(std::u16string AServiceUrl, TWebFetchPolicy APolicy)
      : FServiceUrl(std::move(AServiceUrl)), FPolicy(APolicy) {}
  // With the workbook's service address and web rules (the defaults without a workbook).
  static std::shared_ptr<TYahooStockHistoryProvider> ForWorkbook(const TWorkbook* AWorkbook);

  // Bars dated by the exchange's calendar day (whole day serials), oldest first; false when
  // the service gives none.
  bool GetHistory(const std::u16string& ASymbol, double AStart, double AEnd, int32_t AInterval,
                  std::vector<TStockHistoryBar>& ABars) override;

 private:
  std::u16string FServiceUrl;
  TWebFetchPolicy FPolicy;
};

// Blanks trimmed, an exchange prefix before the first ":" dropped.
std::u16string NormalizeStockSymbol(std::u16string_view ASymbol);
// The bars of a chart reply; false when a required member is missing or no bar is complete.
bool ParseStockChartReply(std::string_view AJson, std::vector<TStockHistoryBar>& ABars);

}  // namespace Quadrivon
