#pragma once
// The external-data providers a host application may give a workbook: stock history, real-time
// data, finance tables, translation and ranges of other spreadsheets. The workbook only holds
// them; the formula engine calls them on the thread that evaluates formulas.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Quadrivon.Types.hpp"

namespace Quadrivon {

struct TStockHistoryBar {
  double Date = 0.0;  // day number, days since 30 December 1899
  double Open = 0.0;
  double High = 0.0;
  double Low = 0.0;
  double Close = 0.0;
  double Volume = 0.0;
};

class IQuadrivonStockHistoryProvider {
 public:
  static constexpr const char* IID = "A3C8E1F2-4B5D-4E6A-9C1D-2F3A4B5C6D7E";
  virtual ~IQuadrivonStockHistoryProvider() = default;
  // AInterval: 0 daily, 1 weekly, 2 monthly. ABars oldest first.
  virtual bool GetHistory(const std::u16string& ASymbol, double AStart, double AEnd, int32_t AInterval,
                          std::vector<TStockHistoryBar>& ABars) = 0;
};

class IQuadrivonRtdProvider {
 public:
  static constexpr const char* IID = "B4D9F2A3-5C6E-4F7B-8D2E-3A4B5C6D7E8F";
  virtual ~IQuadrivonRtdProvider() = default;
  virtual bool TryGetValue(const std::u16string& AProgId, const std::u16string& AServer,
                           const std::vector<std::u16string>& ATopics, TCellValue& AValue) = 0;
  // Announced once per distinct topic, before its first TryGetValue.
  virtual void ConnectTopic(const std::u16string& AProgId, const std::u16string& AServer,
                            const std::vector<std::u16string>& ATopics) = 0;
  // The topic is no longer needed. The system itself never calls it.
  virtual void DisconnectTopic(const std::u16string& AProgId, const std::u16string& AServer,
                               const std::vector<std::u16string>& ATopics) = 0;
};

class IQuadrivonGoogleFinanceProvider {
 public:
  static constexpr const char* IID = "C5E0A3B4-6D7F-408C-9E3F-4B5C6D7E8F90";
  virtual ~IQuadrivonGoogleFinanceProvider() = default;
  // AValues holds ARowCount x AColCount values, row by row.
  virtual bool GetFinanceData(const std::u16string& ATicker, const std::u16string& AAttribute, bool AHasStart,
                              bool AHasEnd, double AStartDate, double AEndDate, int32_t AInterval, int32_t& ARowCount,
                              int32_t& AColCount, std::vector<TCellValue>& AValues) = 0;
};

class IQuadrivonTranslateProvider {
 public:
  static constexpr const char* IID = "D6F1B4C5-7E8A-419D-AF40-5C6D7E8F9012";
  virtual ~IQuadrivonTranslateProvider() = default;
  virtual bool TranslateText(const std::u16string& AText, const std::u16string& ASourceLanguage,
                             const std::u16string& ATargetLanguage, std::u16string& ATranslated) = 0;
  virtual bool DetectLanguage(const std::u16string& AText, std::u16string& ALanguage) = 0;
};

class IQuadrivonImportRangeProvider {
 public:
  static constexpr const char* IID = "E7A2C5D6-8F9B-42AE-B051-6D7E8F901234";
  virtual ~IQuadrivonImportRangeProvider() = default;
  // AValues holds ARowCount x AColCount values, row by row.
  virtual bool ImportRange(const std::u16string& ASpreadsheetUrl, const std::u16string& ARangeString,
                           int32_t& ARowCount, int32_t& AColCount, std::vector<TCellValue>& AValues) = 0;
};

using IQuadrivonStockHistoryProviderPtr = std::shared_ptr<IQuadrivonStockHistoryProvider>;
using IQuadrivonRtdProviderPtr = std::shared_ptr<IQuadrivonRtdProvider>;
using IQuadrivonGoogleFinanceProviderPtr = std::shared_ptr<IQuadrivonGoogleFinanceProvider>;
using IQuadrivonTranslateProviderPtr = std::shared_ptr<IQuadrivonTranslateProvider>;
using IQuadrivonImportRangeProviderPtr = std::shared_ptr<IQuadrivonImportRangeProvider>;

}  // namespace Quadrivon
