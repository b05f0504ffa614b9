#include "Quadrivon.IO.Ods.Writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>

#include "Quadrivon.Chart.Data.hpp"
#include "Quadrivon.DateSerial.hpp"
#include "Quadrivon.Formula.Intersection.hpp"
#include "Quadrivon.Formula.TableRefs.hpp"
#include "Quadrivon.Formula.Tokenizer.hpp"
#include "Quadrivon.IO.Files.hpp"
#include "Quadrivon.IO.Ods.Common.hpp"
#include "Quadrivon.IO.Ods.Conditions.hpp"
#include "Quadrivon.IO.Ods.Filters.hpp"
#include "Quadrivon.IO.Ods.Formulas.hpp"
#include "Quadrivon.IO.Ods.Internal.hpp"
#include "Quadrivon.IO.Ods.PageLayout.hpp"
#include "Quadrivon.IO.Ods.Reader.Internal.hpp"
#include "Quadrivon.IO.Ods.Styles.hpp"
#include "Quadrivon.LoadedBook.hpp"
#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.NumberFormat.hpp"
#include "Quadrivon.OrderedWork.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

// Results of spilling formulas written in the cells they fill, per sheet; past these the cells
// stay empty until the reading program computes the formulas.
constexpr std::size_t MaxSpilledCellsWritten = 4'000'000;
constexpr int64_t MaxBlockCellsWritten = 65536;
constexpr std::size_t FlushBytes = std::size_t(1) << 20;
// Sheets of this many cells and more have their rows written on helpers, in ranges of about
// RowRangeCells cells.
constexpr std::size_t ParallelRowsMinCells = 100'000;
constexpr std::size_t RowRangeCells = 4096;
// Cells that a validation covers beyond the stored ones, per sheet.
constexpr int64_t ValidationCellBudget = 1'000'000;

const char* const ContentHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
    "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" "
    "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" "
    "xmlns:loext=\"urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0\" "
    "office:version=\"1.2\">";

// ---- values as ODF writes them ----

// The text of a date (and its time of day, AMsec below a day) through printf, for any year.
std::string DateValueTextSlow(int64_t AYear, unsigned AMonth, unsigned ADay, int64_t AMsec) {
  char buffer[64];
  if (AMsec == 0) {
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u", static_cast<long long>(AYear), AMonth, ADay);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(AYear), AMonth,
                  ADay, static_cast<long long>(AMsec / 3600000), static_cast<long long>(AMsec / 60000 % 60),
                  static_cast<long long>(AMsec / 1000 % 60));
    std::string s = buffer;
    if (AMsec % 1000) {
      std::snprintf(buffer, sizeof buffer, ".%03lld", static_cast<long long>(AMsec % 1000));
      s += buffer;
    }
    return s;
  }
  return buffer;
}

// ADate ("yyyy-mm-ddThh:mm:ss[.fff]", the time to the millisecond, of the serial ASerial whose day
// is ADays) with as many more decimals of its seconds as it takes to read back the same serial,
// up to nine (what readers take); as it was when none does.
std::string WithExactSeconds(std::string ADate, double ASerial, double ADays) {
  const double seconds = (ASerial - ADays) * 86400.0;
  const size_t t = ADate.find('T');
  int64_t scale = 1000;
  for (int decimals = 3; decimals <= 9; ++decimals, scale *= 10) {
    const int64_t units = static_cast<int64_t>(std::llround(seconds * static_cast<double>(scale)));
    if (units < 0 || units >= int64_t{86400} * scale) break;
    const int64_t whole = units / scale, rest = units % scale;
    // Read back as readers do: hours, minutes and seconds added up, the decimals after them.
    const double back =
        ADays + (static_cast<double>(whole / 3600) * 3600.0 + static_cast<double>(whole / 60 % 60) * 60.0 +
                 static_cast<double>(whole % 60) + static_cast<double>(rest) / static_cast<double>(scale)) /
                    86400.0;
    if (back != ASerial) continue;
    if (decimals == 3 && t != std::string::npos) return ADate;  // the millisecond text already
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "T%02lld:%02lld:%02lld.%0*lld", static_cast<long long>(whole / 3600),
                  static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60), decimals,
                  static_cast<long long>(rest));
    std::string time = buffer;
    while (time.size() > 13 && time.back() == '0') time.pop_back();  // at least three decimals
    if (rest == 0) time.resize(9);                                   // whole seconds
    return ADate.substr(0, t == std::string::npos ? ADate.size() : t) + time;
  }
  return ADate;
}

// A date serial of the workbook's date system as "yyyy-mm-ddThh:mm:ss[.fff...]".
std::string DateValueText(double ASerial, TDateSystem ASystem) {
  if (!std::isfinite(ASerial) || std::fabs(ASerial) > 3e6) ASerial = 0;
  double days = std::floor(ASerial);
  double ms = std::round((ASerial - days) * 86400000.0);
  if (ms >= 86400000.0) {
    days += 1;
    ms -= 86400000.0;
  }
  // The workbook's serials through the one date helper; serial 0 (a time of day alone), the
  // phantom 29 February 1900 and earlier days have no date of their own and count from
  // 31 December 1899, which reads back as 0.
  const int64_t serial = static_cast<int64_t>(days);
  // In the 1904 system serial 0 is 1 January 1904 and days before it count back from there.
  const TCivilDate date =
      ASystem == ds1904
          ? (serial >= 0 ? DateFromSerial(serial, ds1904) : CivilFromDays(DaysFromCivil(1904, 1, 1) + serial))
      : serial >= 1 && serial != 60 ? DateFromSerial(serial)
                                    : CivilFromDays(DaysFromCivil(1899, 12, 31) + std::min<int64_t>(serial, 59));
  const int64_t y = date.Year;
  const unsigned m = static_cast<unsigned>(date.Month), d = static_cast<unsigned>(date.Day);
  const int64_t msec = static_cast<int64_t>(ms);
  char buffer[64];
  if (y >= 0 && y <= 9999) {
    // The usual years, digit by digit: a sheet of dates writes millions of them.
    auto two = [](char* AAt, int64_t AValue) {
      AAt[0] = static_cast<char>('0' + AValue / 10 % 10);
      AAt[1] = static_cast<char>('0' + AValue % 10);
    };
    char* p = buffer;
    two(p, y / 100);
    two(p + 2, y % 100);
    p[4] = '-';
    two(p + 5, m);
    p[7] = '-';
    two(p + 8, d);
    p += 10;
    if (msec != 0) {
      *p++ = 'T';
      two(p, msec / 3600000);
      p[2] = ':';
      two(p + 3, msec / 60000 % 60);
      p[5] = ':';
      two(p + 6, msec / 1000 % 60);
      p += 8;
      if (const int64_t rest = msec % 1000) {
        *p++ = '.';
        *p++ = static_cast<char>('0' + rest / 100);
        two(p, rest % 100);
        p += 2;
      }
    }
    std::string text(buffer, static_cast<size_t>(p - buffer));
    // A time finer than the millisecond keeps its digits, where the day has a date of its own.
    const bool ownDate = ASystem == ds1904 ? serial >= 0 : serial >= 1 && serial != 60;
    if (ownDate && ASerial != days) text = WithExactSeconds(std::move(text), ASerial, days);
    return text;
  }
  return DateValueTextSlow(y, m, d, msec);
}

// The text of a paragraph: runs of blanks as text:s, tabs as text:tab (the format collapses
// white space otherwise).
void AppendParagraphText(std::string& AOut, std::u16string_view AText) {
  size_t i = 0;
  while (i < AText.size()) {
    const char16_t c = AText[i];
    if (c == u' ') {
      size_t j = i;
      while (j < AText.size() && AText[j] == u' ') ++j;
      size_t n = j - i;
      if (i != 0) {
        AOut += ' ';
        --n;
      }
      if (n == 1) AOut += "<text:s/>";
      else if (n > 1) AOut += "<text:s text:c=\"" + std::to_string(n) + "\"/>";
      i = j;
    } else if (c == u'\t') {
      AOut += "<text:tab/>";
      ++i;
    } else if (c == u'\r') {
      ++i;
    } else {
      size_t j = i;
      while (j < AText.size() && AText[j] != u' ' && AText[j] != u'\t' && AText[j] != u'\r' && AText[j] != u'\n') ++j;
      OdsAppendEscaped(AOut, AText.substr(i, j - i));
      i = j;
      if (i < AText.size() && AText[i] == u'\n') {
        AOut += "</text:p><text:p>";
        ++i;
      }
    }
  }
}

void AppendParagraphs(std::string& AOut, std::u16string_view AText) {
  AOut += "<text:p>";
  AppendParagraphText(AOut, AText);
  AOut += "</text:p>";
}

void AppendAttr(std::string& AOut, const char* AName, std::u16string_view AValue) {
  AOut += ' ';
  AOut += AName;
  AOut += "=\"";
  OdsAppendEscaped(AOut, AValue);
  AOut += '"';
}

// A row a filter hid says so, so that a reader leaves it out of SUBTOTAL 1 to 11 too.
const char* HiddenRowVisibility(const TWorksheet& ASheet, int32_t ARow) {
  return ASheet.IsRowFiltered(ARow) ? " table:visibility=\"filter\"" : " table:visibility=\"collapse\"";
}

std::u16string OpenFormulaBody(std::u16string_view AFormula) {
  std::u16string f = OdsFormulaToOpenFormula(AFormula);
  return f.substr(4);  // without "of:="
}

// The file a link to another workbook names, as an IRI ("file:///C:/d/Book.xlsx", or relative to
// the workbook as the link gives it); empty when the link names none.
std::u16string ExternalBookIri(const TExternalLinkPart& ALink) {
  if (ALink.RelsXml.empty()) return {};
  std::u16string target;
  try {
    const auto doc = LoadXmlDocument(ALink.RelsXml);
    for (TXmlNode r : doc->document_element().children())
      if (r.type() == pugi::node_element && std::string_view(Attr(r, "Type")).ends_with("/externalLinkPath"))
        target = Utf8ToUtf16(Attr(r, "Target"));
  } catch (const EXmlParseError&) {
    return {};
  }
  std::replace(target.begin(), target.end(), u'\\', u'/');
  if (target.size() >= 2 && target[1] == u':' && IsAsciiLetter(target[0])) target.insert(0, u"file:///");
  else if (target.starts_with(u"//")) target.insert(0, u"file:");
  else if (target.starts_with(u"/")) target.insert(0, u"file://");
  std::u16string iri;
  for (const char16_t c : target) iri += c == u' ' ? std::u16string(u"%20") : std::u16string(1, c);
  return iri;
}

// The IRIs of the workbook's links, by the number its formulas give them ("[1]").
TOdsExternalBookIri ExternalBookIris(const TWorkbook& ABook) {
  if (ABook.ExternalLinks().empty()) return {};
  std::vector<std::u16string> iris;
  for (const TExternalLinkPart& link : ABook.ExternalLinks()) iris.push_back(ExternalBookIri(link));
  return [iris = std::move(iris)](int32_t AIndex) {
    return AIndex >= 1 && static_cast<size_t>(AIndex) <= iris.size() ? iris[static_cast<size_t>(AIndex - 1)]
                                                                     : std::u16string();
  };
}

// ---- drawings ----

struct TOdsExtraPart {
  std::string Name;
  std::string Bytes;
  std::string MediaType;
};

std::string InchText(int64_t AEmu) { return OdsLengthText(static_cast<double>(AEmu) / EmuPerInch, "in"); }

const char* ChartClassOf(TSheetChartType AType) {
  switch (AType) {
    case sctLine: return "chart:line";
    case sctPie: return "chart:circle";
    case sctDoughnut: return "chart:ring";
    case sctArea: return "chart:area";
    case sctScatter: return "chart:scatter";
    case sctBubble: return "chart:bubble";
    case sctRadar: return "chart:radar";
    case sctStock: return "chart:stock";
    default: return "chart:bar";
  }
}

// The data labels a series shows: its own, else the chart's, else its values when it shows labels
// without saying which.
TSheetChartDataLabels ShownLabels(const TSheetDrawing& AChart, const TSheetChartSeries& ASeries) {
  auto shows = [](const TSheetChartDataLabels& L) {
    return L.Assigned && (L.ShowVal || L.ShowCatName || L.ShowSerName || L.ShowPercent || L.ShowBubbleSize);
  };
  if (ASeries.Labels.Assigned) return ASeries.Labels;
  if (shows(AChart.PlotLabels)) return AChart.PlotLabels;
  TSheetChartDataLabels labels;
  labels.Assigned = labels.ShowVal = ASeries.ShowDataLabels;
  return labels;
}

// The chart properties of data labels; empty for none.
std::string DataLabelProperties(const TSheetChartDataLabels& ALabels) {
  if (!ALabels.Assigned) return {};
  std::string p;
  const bool value = ALabels.ShowVal || ALabels.ShowBubbleSize;
  if (value || ALabels.ShowPercent)
    p += std::string(" chart:data-label-number=\"") +
         (value && ALabels.ShowPercent ? "value-and-percentage"
          : value                      ? "value"
                                       : "percentage") +
         "\"";
  if (ALabels.ShowCatName) p += " chart:data-label-text=\"true\"";
  if (ALabels.ShowSerName) p += " loext:data-label-series=\"true\"";
  if (p.empty()) return {};
  if (ALabels.ShowLegendKey) p += " chart:data-label-symbol=\"true\"";
  for (const auto& [position, word] : OdsLabelPlacements)
    if (ALabels.Position == position) p += std::string(" chart:label-position=\"") + word + "\"";
  return p;
}

// The content of a chart object: its type, title, legend and series over the sheet's cells.
std::string ChartObjectContent(const TSheetDrawing& AChart, int64_t ACx, int64_t ACy) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "xmlns:chart=\"urn:oasis:names:tc:opendocument:xmlns:chart:1.0\" "
      "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
      "xmlns:loext=\"urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0\" office:version=\"1.2\">"
      "<office:automatic-styles><style:style style:name=\"pa\" style:family=\"chart\"><style:chart-properties";
  if (AChart.ChartType == sctBar) x += " chart:vertical=\"true\"";
  if (AChart.Stacked) x += " chart:stacked=\"true\"";
  // Other programs show 3-D what the format lets them: pies, bars, columns, lines and areas.
  const bool threeD =
      AChart.ChartIs3D && (AChart.ChartType == sctPie || AChart.ChartType == sctBar || AChart.ChartType == sctColumn ||
                           AChart.ChartType == sctLine || AChart.ChartType == sctArea);
  if (threeD) x += " chart:three-dimensional=\"true\"";
  x += "/></style:style>";
  // The series' data labels, a style for each kind shown.
  std::vector<std::string> labelStyles;
  for (const TSheetChartSeries& s : AChart.Series()) {
    const std::string props = DataLabelProperties(ShownLabels(AChart, s));
    if (props.empty() || std::find(labelStyles.begin(), labelStyles.end(), props) != labelStyles.end()) continue;
    labelStyles.push_back(props);
    x += "<style:style style:name=\"dl" + std::to_string(labelStyles.size()) +
         "\" style:family=\"chart\"><style:chart-properties" + props + "/></style:style>";
  }
  // The axes' fixed bounds and steps.
  const std::pair<const char*, const TSheetChartAxisInfo*> axes[] = {{"x", &AChart.ChartCatAxis},
                                                                     {"y", &AChart.ChartValueAxis}};
  for (const auto& [dimension, info] : axes) {
    x += std::string("<style:style style:name=\"ax") + dimension + "\" style:family=\"chart\"><style:chart-properties";
    if (info->HasMin) x += " chart:minimum=\"" + OdsNumberText(info->MinVal) + "\"";
    if (info->HasMax) x += " chart:maximum=\"" + OdsNumberText(info->MaxVal) + "\"";
    if (info->HasMajorUnit) x += " chart:interval-major=\"" + OdsNumberText(info->MajorUnitVal) + "\"";
    x += "/></style:style>";
  }
  x += "</office:automatic-styles><office:body><office:chart><chart:chart chart:class=\"";
  x += ChartClassOf(AChart.ChartType);
  x += "\" svg:width=\"" + InchText(ACx) + "\" svg:height=\"" + InchText(ACy) + "\">";
  if (!AChart.Title.empty()) {
    x += "<chart:title><text:p>";
    OdsAppendEscaped(x, AChart.Title);
    x += "</text:p></chart:title>";
  }
  if (AChart.ShowLegend) {
    const char* at = AChart.LegendPos == clpLeft       ? "start"
                     : AChart.LegendPos == clpTop      ? "top"
                     : AChart.LegendPos == clpBottom   ? "bottom"
                     : AChart.LegendPos == clpTopRight ? "top-end"
                                                       : "end";
    x += std::string("<chart:legend chart:legend-position=\"") + at + "\"/>";
  }
  x += "<chart:plot-area chart:style-name=\"pa\" chart:data-source-has-labels=\"none\">";
  std::u16string categories;
  for (const TSheetChartSeries& s : AChart.Series())
    if (categories.empty() && !s.CategoriesFormula.empty())
      categories = ChartRangeOdsAddressFromFormula(s.CategoriesFormula);
  // An axis: its title, its categories (the x axis), its gridlines.
  auto axis = [&](const char* ADimension, const TSheetChartAxisInfo& AInfo, const std::u16string& ACategories) {
    x += std::string("<chart:axis chart:dimension=\"") + ADimension + "\" chart:name=\"primary-" + ADimension +
         "\" chart:style-name=\"ax" + ADimension + "\">";
    if (!AInfo.Title.empty()) {
      x += "<chart:title><text:p>";
      OdsAppendEscaped(x, AInfo.Title);
      x += "</text:p></chart:title>";
    }
    if (!ACategories.empty()) {
      x += "<chart:categories table:cell-range-address=\"";
      OdsAppendEscaped(x, ACategories);
      x += "\"/>";
    }
    if (AInfo.MajorGridlines) x += "<chart:grid chart:class=\"major\"/>";
    if (AInfo.MinorGridlines) x += "<chart:grid chart:class=\"minor\"/>";
    x += "</chart:axis>";
  };
  axis("x", AChart.ChartCatAxis, categories);
  axis("y", AChart.ChartValueAxis, {});
  for (const TSheetChartSeries& s : AChart.Series()) {
    const TSheetChartType kind = s.PlotKind == sctUnknown ? AChart.ChartType : s.PlotKind;
    // A bubble series gives its sizes as its values, its Y values as its first domain.
    const bool bubble = kind == sctBubble && !ChartRangeOdsAddressFromFormula(s.SizesFormula).empty();
    const std::u16string values = ChartRangeOdsAddressFromFormula(bubble ? s.SizesFormula : s.ValuesFormula);
    if (values.empty()) continue;
    x += "<chart:series chart:values-cell-range-address=\"";
    OdsAppendEscaped(x, values);
    x += "\" chart:class=\"";
    x += ChartClassOf(kind);
    x += "\"";
    if (const std::string props = DataLabelProperties(ShownLabels(AChart, s)); !props.empty())
      x += " chart:style-name=\"dl" +
           std::to_string(std::find(labelStyles.begin(), labelStyles.end(), props) - labelStyles.begin() + 1) + "\"";
    // The series' name: the cell it comes from, else the text literal LibreOffice reads.
    const std::u16string labelCell = ChartRangeOdsAddressFromFormula(s.TitleFormula);
    if (!labelCell.empty()) {
      x += " chart:label-cell-address=\"";
      OdsAppendEscaped(x, labelCell);
      x += "\"";
    } else if (!s.Title.empty()) {
      std::u16string literal = u"\"";
      for (const char16_t c : s.Title) {
        literal += c;
        if (c == u'"') literal += c;
      }
      x += " loext:label-string=\"";
      OdsAppendEscaped(x, literal + u"\"");
      x += "\"";
    }
    // The domains: a scatter series' X values; a bubble series' Y values, then its X values.
    std::vector<std::u16string> domains;
    if (bubble) domains.push_back(ChartRangeOdsAddressFromFormula(s.ValuesFormula));
    if (kind == sctScatter || bubble) domains.push_back(ChartRangeOdsAddressFromFormula(s.XValuesFormula));
    while (!domains.empty() && domains.back().empty()) domains.pop_back();
    if (domains.empty()) {
      x += "/>";
      continue;
    }
    x += ">";
    for (const std::u16string& domain : domains) {
      x += "<chart:domain table:cell-range-address=\"";
      OdsAppendEscaped(x, domain);
      x += "\"/>";
    }
    x += "</chart:series>";
  }
  x += "</chart:plot-area></chart:chart></office:chart></office:body></office:document-content>";
  return x;
}

const char* const ChartObjectStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "office:version=\"1.2\"><office:styles/></office:document-styles>";

// ---- formats per stored format id ----

// vsTime: a format of hours, minutes and seconds alone, whose number counts as a span of time.
enum TValueStyle : uint8_t { vsFloat, vsPercent, vsDate, vsTime };

// True when every section of a date-time code shows parts of a time alone (hours, minutes,
// seconds, AM/PM): no year, day or month. An "m" counts as minutes in a section with hours or
// seconds.
bool IsTimeOnlyNumberFormat(std::u16string_view ACode) {
  bool any = false, quoted = false, timeMark = false, bareM = false;
  auto endSection = [&] {
    if (bareM && !timeMark) return false;
    any = any || timeMark;
    timeMark = bareM = false;
    return true;
  };
  for (size_t i = 0; i < ACode.size(); ++i) {
    const char16_t c = AsciiLower(ACode[i]);
    if (quoted) {
      quoted = c != u'"';
    } else if (c == u'"') {
      quoted = true;
    } else if (c == u'\\' || c == u'_' || c == u'*') {
      ++i;
    } else if (c == u'[') {
      const size_t end = ACode.find(u']', i);
      if (end == std::u16string_view::npos) break;
      const char16_t first = end > i + 1 ? AsciiLower(ACode[i + 1]) : 0;
      if (first == u'h' || first == u'm' || first == u's') timeMark = true;
      i = end;
    } else if (c == u';') {
      if (!endSection()) return false;
    } else if (c == u'y' || c == u'd' || c == u'e' || c == u'g' || c == u'b') {
      return false;
    } else if (c == u'a' && (StartsWithAscii(ACode.substr(i), u"AM/PM") || StartsWithAscii(ACode.substr(i), u"A/P"))) {
      timeMark = true;
      i += StartsWithAscii(ACode.substr(i), u"AM/PM") ? 4 : 2;
    } else if (c == u'h' || c == u's') {
      timeMark = true;
    } else if (c == u'm') {
      bareM = true;
    }
  }
  return endSection() && any;
}

struct TFormatInfo {
  bool Known = false;
  std::string StyleName;  // empty: the document's default
  std::u16string Code;
  bool General = true;
  TValueStyle Kind = vsFloat;
};

// The conditional-format rules written for a sheet, with the named cell style each condition
// applies (formats shared among equal ones: "QdvCond1", ...): comparisons, between and text tests,
// and the other kinds that have an ODS form (formulas, top and bottom, averages, duplicates,
// errors, dates, colour scales, data bars, icon sets). Rules of other kinds are left out.
struct TConditionStyles {
  std::vector<std::pair<std::string, TCellFormat>> Styles;    // name, format
  std::map<std::pair<int32_t, int32_t>, std::string> ByRule;  // (sheet, rule) -> style name
};

bool ConditionWritable(const TConditionalFormatRule& ARule) {
  if (ARule.Ranges.empty() || !std::all_of(ARule.Ranges.begin(), ARule.Ranges.end(), RangeNamesCells)) return false;
  if (!ARule.OtherType.empty()) return OdsOtherConditionForm(ARule) != ocfNone;
  return ARule.Operator_ != cfoCellValue;
}

TConditionStyles CollectConditionStyles(const TWorkbook& ABook) {
  TConditionStyles out;
  const TCellFormat base = ABook.StyleSheet().GetCellXf(0);
  for (int32_t s = 0; s < ABook.SheetCount(); ++s) {
    const TConditionalFormatList& list = ABook.GetSheet(s)->ConditionalFormats();
    for (int32_t i = 0; i < list.Count(); ++i) {
      const TConditionalFormatRule rule = list.GetRule(i);
      if (!ConditionWritable(rule)) continue;
      if (!rule.OtherType.empty() && OdsOtherConditionForm(rule) == ocfScale) {
        out.ByRule[{s, i}] = "";  // scales, bars and icons apply no style
        continue;
      }
      TCellFormat format = base;
      if (rule.HasFill) format.Fill = rule.Fill;
      if (rule.HasFontColor) format.Font.Color = rule.FontColor;
      if (rule.HasBold) format.Font.Bold = rule.Bold;
      if (rule.HasItalic) format.Font.Italic = rule.Italic;
      std::string name;
      for (const auto& [n, f] : out.Styles)
        if (f == format) name = n;
      if (name.empty()) {
        name = "QdvCond" + std::to_string(out.Styles.size() + 1);
        out.Styles.emplace_back(name, format);
      }
      out.ByRule[{s, i}] = name;
    }
  }
  return out;
}

// A rule as a condition value: ">5", "between(1,10)", "begins-with(\"ab\")".
std::u16string ConditionValue(const TConditionalFormatRule& ARule) {
  auto quote = [](std::u16string_view A) {
    std::u16string quoted = u"\"";
    for (const char16_t c : A) {
      quoted += c;
      if (c == u'"') quoted += c;
    }
    return quoted + u"\"";
  };
  // A bound is a formula after "=", else a number, else a text (blanks too: " " is a text).
  auto bound = [&](const std::u16string& A) {
    const std::u16string_view b = TrimBlanks(A);
    double number = 0;
    if (A.empty()) return std::u16string(u"0");
    if (b.empty()) return quote(A);
    if (b.front() == u'=' || TryParseDouble(b, number)) return OpenFormulaBody(b);
    return quote(b);
  };
  auto text = [&](const std::u16string& A) {
    if (A.size() >= 2 && A.front() == u'"' && A.back() == u'"') return A;  // already a literal
    return quote(A);
  };
  switch (ARule.Operator_) {
    case cfoEqual: return u"=" + bound(ARule.Formula1);
    case cfoNotEqual: return u"!=" + bound(ARule.Formula1);
    case cfoGreaterThan: return u">" + bound(ARule.Formula1);
    case cfoLessThan: return u"<" + bound(ARule.Formula1);
    case cfoGreaterEqual: return u">=" + bound(ARule.Formula1);
    case cfoLessEqual: return u"<=" + bound(ARule.Formula1);
    case cfoBetween: return u"between(" + bound(ARule.Formula1) + u"," + bound(ARule.Formula2) + u")";
    case cfoNotBetween: return u"not-between(" + bound(ARule.Formula1) + u"," + bound(ARule.Formula2) + u")";
    case cfoContainsText: return u"contains-text(" + text(ARule.Formula1) + u")";
    case cfoNotContainsText: return u"not-contains-text(" + text(ARule.Formula1) + u")";
    case cfoBeginsWith: return u"begins-with(" + text(ARule.Formula1) + u")";
    case cfoEndsWith: return u"ends-with(" + text(ARule.Formula1) + u")";
    default: return u"";
  }
}

// settings.xml: the active sheet and, per sheet, the cursor, frozen panes, zoom and grid lines.
std::string SettingsXml(const TWorkbook& ABook) {
  auto item = [](const char* AName, const char* AType, const std::string& AValue) {
    return std::string("<config:config-item config:name=\"") + AName + "\" config:type=\"" + AType + "\">" + AValue +
           "</config:config-item>";
  };
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<office:document-settings xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\" office:version=\"1.2\">"
      "<office:settings><config:config-item-set config:name=\"ooo:view-settings\">"
      "<config:config-item-map-indexed config:name=\"Views\"><config:config-item-map-entry>" +
      item("ViewId", "string", "view1") + "<config:config-item-map-named config:name=\"Tables\">";
  for (int32_t i = 0; i < ABook.SheetCount(); ++i) {
    const TWorksheet& sheet = *ABook.GetSheet(i);
    x += "<config:config-item-map-entry config:name=\"";
    OdsAppendEscaped(x, sheet.Name());
    x += "\">";
    const TSheetSavedView& view = sheet.SavedView();
    if (view.HasView()) {
      const int32_t cursorCol = std::clamp(view.ActiveCol(), 1, MaxColumns) - 1;
      const int32_t cursorRow = std::clamp(view.ActiveRow(), 1, MaxRows) - 1;
      x += item("CursorPositionX", "int", std::to_string(cursorCol)) +
           item("CursorPositionY", "int", std::to_string(cursorRow));
    }
    // The scroll position: the first column and row of the pane that scrolls.
    const int32_t scrollCol = view.HasView() ? std::clamp(view.TopLeftCol(), 1, MaxColumns) - 1 : 0;
    const int32_t scrollRow = view.HasView() ? std::clamp(view.TopLeftRow(), 1, MaxRows) - 1 : 0;
    const int32_t cols = std::clamp(sheet.FrozenCols(), 0, MaxColumns - 1);
    const int32_t rows = std::clamp(sheet.FrozenRows(), 0, MaxRows - 1);
    const TSheetSplit& split = view.Split();
    if (cols == 0 && rows == 0 && split.Active()) {
      // A split that is not frozen: its positions in pixels (at 96 per inch, 15 twentieths of a
      // point each), the first column and row of the right and bottom panes, the pane of the cursor.
      const auto pixels = [](double ATwips) { return std::to_string(std::clamp<int64_t>(std::llround(ATwips / 15), 0, 1 << 20)); };
      const int32_t right = split.TopLeftCol > 0 ? std::clamp(split.TopLeftCol, 1, MaxColumns) - 1 : scrollCol;
      const int32_t bottom = split.TopLeftRow > 0 ? std::clamp(split.TopLeftRow, 1, MaxRows) - 1 : scrollRow;
      const char* pane = split.ActivePane == u"topLeft"      ? "0"
                         : split.ActivePane == u"topRight"   ? "1"
                         : split.ActivePane == u"bottomLeft" ? "2"
                                                             : "3";
      x += item("HorizontalSplitMode", "short", split.X > 0 ? "1" : "0") +
           item("VerticalSplitMode", "short", split.Y > 0 ? "1" : "0") +
           item("HorizontalSplitPosition", "int", split.X > 0 ? pixels(split.X) : "0") +
           item("VerticalSplitPosition", "int", split.Y > 0 ? pixels(split.Y) : "0") +
           item("ActiveSplitRange", "short", pane) + item("PositionLeft", "int", "0") +
           item("PositionRight", "int", std::to_string(split.X > 0 ? right : scrollCol)) +
           item("PositionTop", "int", "0") +
           item("PositionBottom", "int", std::to_string(split.Y > 0 ? bottom : scrollRow));
    } else {
    x += item("HorizontalSplitMode", "short", cols > 0 ? "2" : "0") +
         item("VerticalSplitMode", "short", rows > 0 ? "2" : "0") +
         item("HorizontalSplitPosition", "int", std::to_string(cols)) +
         item("VerticalSplitPosition", "int", std::to_string(rows)) + item("ActiveSplitRange", "short", "2") +
         item("PositionLeft", "int", std::to_string(cols > 0 ? 0 : scrollCol)) +
         item("PositionRight", "int", std::to_string(std::max(cols, scrollCol))) + item("PositionTop", "int", "0") +
         item("PositionBottom", "int", std::to_string(std::max(rows, scrollRow)));
    }
    const int32_t zoom = std::clamp(sheet.Zoom(), 10, 400);
    x += item("ZoomType", "short", "0") + item("ZoomValue", "int", std::to_string(zoom)) +
         item("PageViewZoomValue", "int", "60") + item("ShowGrid", "boolean", sheet.ShowGridLines() ? "true" : "false");
    x += "</config:config-item-map-entry>";
  }
  x += "</config:config-item-map-named>";
  const TWorksheet* active = ABook.ActiveSheet();
  if (active) {
    x += "<config:config-item config:name=\"ActiveTable\" config:type=\"string\">";
    OdsAppendEscaped(x, active->Name());
    x += "</config:config-item>";
  }
  x += "</config:config-item-map-entry></config:config-item-map-indexed></config:config-item-set>"
       "</office:settings></office:document-settings>";
  return x;
}

// The start tag of a row of AStyle, hidden as AVisibility says (null when shown), whose empty cells
// show ACellStyle (none when empty), without its closing ">".
void AppendRowStart(std::string& AOut, std::string_view AStyle, const char* AVisibility, std::string_view ACellStyle) {
  AOut += "<table:table-row table:style-name=\"";
  AOut += AStyle;
  AOut += '"';
  if (AVisibility) AOut += AVisibility;
  if (!ACellStyle.empty()) {
    AOut += " table:default-cell-style-name=\"";
    AOut += ACellStyle;
    AOut += '"';
  }
}

// Writes AGap empty rows of AStyle, each of the cells ACells.
void AppendEmptyRows(std::string& AOut, std::string_view AStyle, int32_t AGap, std::string_view ACellStyle,
                     std::string_view ACells) {
  AppendRowStart(AOut, AStyle, nullptr, ACellStyle);
  if (AGap > 1) AOut += " table:number-rows-repeated=\"" + std::to_string(AGap) + "\"";
  AOut += '>';
  AOut += ACells;
  AOut += "</table:table-row>";
}

// Equal neighbouring elements (cells of a row, rows of a sheet) written as one with a repeat
// count, as far as the reader stores such copies: within its budget of copies for the whole load,
// and runs that carry formats alone no longer than it keeps them. The caller flushes before
// anything that is not the next element.
class TRepeatRun {
 public:
  TRepeatRun(const char* AAttribute, int64_t& ABudget) : FAttribute(AAttribute), FBudget(ABudget) {}
  // AXml is one whole element (taken); ACost the cells one more copy of it stores.
  void Add(std::string& AOut, std::string& AXml, bool ARepeatable, bool AFormatOnly, int64_t ACost) {
    if (FCount > 0 && ARepeatable && AXml == FXml && FBudget >= ACost &&
        (!AFormatOnly || FCount < OdsReaderDetail::FormatRunLimit)) {
      ++FCount;
      FBudget -= ACost;
      return;
    }
    Flush(AOut);
    if (!ARepeatable) {
      AOut += AXml;
      return;
    }
    FXml.swap(AXml);
    FCount = 1;
  }
  void Flush(std::string& AOut) {
    if (FCount == 0) return;
    if (FCount > 1) {
      const size_t at = std::min(FXml.find_first_of(" />", 1), FXml.size());
      FXml.insert(at, FAttribute + std::to_string(FCount) + "\"");
    }
    AOut += FXml;
    FCount = 0;
  }

 private:
  const std::string FAttribute;
  int64_t& FBudget;
  std::string FXml;
  int64_t FCount = 0;
};

// What a row's cells were: whether any was written, whether all may be repeated, whether any holds
// a value, and how many cells the reader stores of it.
struct TRowWritten {
  int32_t Last = 0;  // the last column written
  bool Any = false;
  bool Repeatable = true;
  bool HasValue = false;
  int64_t Stored = 0;
};

// ---- one cell ----

// The comment and hyperlink of a cell, written inside it (the link around its paragraphs' text).
struct TCellExtras {
  TCellComment Comment;
  bool HasComment = false;
  std::u16string Link;
  bool HasLink = false;
};

TCellExtras CellExtrasOf(const TWorksheet& ASheet, int32_t ACol, int32_t ARow) {
  TCellExtras extras;
  extras.HasComment = ASheet.Comments().Count() > 0 && ASheet.Comments().TryGet(ACol, ARow, extras.Comment);
  extras.HasLink = ASheet.HyperlinkCount() > 0 && ASheet.FindHyperlink(ACol, ARow, extras.Link) && !extras.Link.empty();
  return extras;
}

void AppendComment(std::string& AOut, const TCellComment& AComment) {
  AOut += AComment.Visible ? "<office:annotation office:display=\"true\">" : "<office:annotation>";
  if (!AComment.Author.empty()) {
    AOut += "<dc:creator>";
    OdsAppendEscaped(AOut, AComment.Author);
    AOut += "</dc:creator>";
  }
  AppendParagraphs(AOut, AComment.Text);
  AOut += "</office:annotation>";
}

void OpenParagraph(std::string& AOut, const TCellExtras& AExtras) {
  AOut += "<text:p>";
  if (!AExtras.HasLink) return;
  AOut += "<text:a xlink:type=\"simple\"";
  AppendAttr(AOut, "xlink:href", AExtras.Link);
  AOut += '>';
}

std::string_view CellClose(bool ACovered) {
  return ACovered ? std::string_view("</table:covered-table-cell>") : std::string_view("</table:table-cell>");
}

// A time of day (a serial from 0 up to 1 in the 1900 system) as a duration "PThhHmmMss[.f...]S": as
// a date it would fall on 31 December 1899, which other programs count as day 1 (their day 0 is
// the 30th). In the 1904 system serial 0 is a real date, written with its null date.
// With ASpan the number is a span of time of any length, "-PT42H00M00S" for -1.75: what a
// format of hours, minutes and seconds alone shows, the same number in every date system.
std::string TimeValueText(double AFraction, bool ASpan = false) {
  if (!std::isfinite(AFraction) || std::fabs(AFraction) > 3e6) AFraction = 0;
  const bool negative = ASpan && AFraction < 0;
  const double days = negative ? -AFraction : AFraction;
  const double total = days * 86400.0;
  int64_t whole = static_cast<int64_t>(std::floor(total));
  double fraction = total - static_cast<double>(whole);                         // exact below 2^52 seconds
  if (static_cast<double>(whole % 60) + fraction >= 60) ++whole, fraction = 0;  // a hair short of a minute
  if (!ASpan && whole >= 86400) whole = 86399, fraction = 0.999;
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%sPT%02lldH%02lldM", negative ? "-" : "", static_cast<long long>(whole / 3600),
                static_cast<long long>(whole / 60 % 60));
  const std::string head = buffer;
  const double hoursAndMinutes = static_cast<double>(whole / 3600) * 3600 + static_cast<double>(whole / 60 % 60) * 60;
  // The seconds with as many decimals as it takes to read back the same number (none for whole
  // seconds, else at least milliseconds): a span kept to the millisecond would change its value.
  std::string best;
  for (int decimals = fraction == 0 ? 0 : 3; decimals <= 17; ++decimals) {
    std::snprintf(buffer, sizeof buffer, "%0*.*f", decimals > 0 ? decimals + 3 : 2, decimals,
                  static_cast<double>(whole % 60) + fraction);
    std::string seconds = buffer;
    double read = 0;
    if (seconds.rfind("60", 0) == 0 && decimals < 17) continue;  // rounded up to a minute: more decimals
    if (!TryParseDouble(seconds, read)) continue;
    best = head + seconds + 'S';
    // Read back as readers do: hours, minutes and seconds added up, then divided into days.
    if ((hoursAndMinutes + read) / 86400.0 == days) break;
  }
  return best;
}

void AppendNumberAttrs(std::string& AOut, TValueStyle AKind, double ANumber, TDateSystem ASystem) {
  if (AKind == vsTime) {
    AOut += " office:value-type=\"time\" office:time-value=\"";
    AOut += TimeValueText(ANumber, true);
    AOut += "\" calcext:value-type=\"time\"";
  } else if (AKind == vsDate && ASystem != ds1904 && ANumber >= 0 && ANumber < 1) {
    AOut += " office:value-type=\"time\" office:time-value=\"";
    AOut += TimeValueText(ANumber);
    AOut += "\" calcext:value-type=\"time\"";
  } else if (AKind == vsDate) {
    AOut += " office:value-type=\"date\" office:date-value=\"";
    AOut += DateValueText(ANumber, ASystem);
    AOut += "\" calcext:value-type=\"date\"";
  } else if (AKind == vsPercent) {
    AOut += " office:value-type=\"percentage\" office:value=\"";
    AOut += OdsNumberText(ANumber);
    AOut += "\" calcext:value-type=\"percentage\"";
  } else {
    AOut += " office:value-type=\"float\" office:value=\"";
    AOut += OdsNumberText(ANumber);
    AOut += "\" calcext:value-type=\"float\"";
  }
}

void AppendBooleanAttrs(std::string& AOut, bool AValue) {
  AOut += AValue ? " office:value-type=\"boolean\" office:boolean-value=\"true\" calcext:value-type=\"boolean\""
                 : " office:value-type=\"boolean\" office:boolean-value=\"false\" calcext:value-type=\"boolean\"";
}

void AppendErrorAttrs(std::string& AOut, TCellErrorCode ACode) {
  AOut += " office:value-type=\"string\"";
  AppendAttr(AOut, "office:string-value", ErrorCodeToString(ACode));
  AOut += " calcext:value-type=\"error\"";
}

// The text a value shows in its number format.
std::u16string ShownText(const TFormatInfo& AInfo, const TCellValue& AValue) {
  if (AValue.Kind == cvkNumber) {
    if (AInfo.General) return GeneralNumberText(AValue.Number);
    std::u16string text;
    if (TryFormatNumber(AValue.Number, AInfo.Code, text)) return text;
    return GeneralNumberText(AValue.Number);
  }
  if (AValue.Kind == cvkBoolean) return AValue.BooleanValue ? u"TRUE" : u"FALSE";
  if (AValue.Kind == cvkError) return ErrorCodeToString(AValue.ErrorCode);
  return AValue.Text.Str();
}

// The value attributes of a formula's cached result; false when it shows nothing.
bool AppendCachedAttrs(std::string& AOut, const TCellValue& ACached, const TFormatInfo& AInfo, TDateSystem ASystem,
                       std::u16string& AParagraph) {
  if (ACached.Kind == cvkNumber) {
    AppendNumberAttrs(AOut, AInfo.Kind, ACached.Number, ASystem);
  } else if (ACached.Kind == cvkBoolean) {
    AppendBooleanAttrs(AOut, ACached.BooleanValue);
  } else if (ACached.Kind == cvkError) {
    AppendErrorAttrs(AOut, ACached.ErrorCode);
  } else if (ACached.Kind == cvkText) {
    // The paragraphs say the text as it is unless it holds line breaks, which they join anew: the
    // text is written once (a long text that many formulas show would fill the file).
    const std::u16string_view text = ACached.Text.View();
    AOut += " office:value-type=\"string\"";
    if (text.empty() || text.find_first_of(u"\r\n") != std::u16string_view::npos)
      AppendAttr(AOut, "office:string-value", text);
    AOut += " calcext:value-type=\"string\"";
  }
  AParagraph = ShownText(AInfo, ACached);
  return ACached.Kind != cvkEmpty;
}

// The value attributes of a stored cell, and the text of its paragraph; false when it has none.
bool AppendValueAttrs(std::string& AOut, const TCellValue& AValue, const TCellStore::TSideRecord* ASide,
                      const TFormatInfo& AInfo, TDateSystem ASystem, std::u16string& AParagraph,
                      const TOdsExternalBookIri& AExternal) {
  switch (AValue.Kind) {
    case cvkNumber: AppendNumberAttrs(AOut, AInfo.Kind, AValue.Number, ASystem); break;
    case cvkBoolean: AppendBooleanAttrs(AOut, AValue.BooleanValue); break;
    case cvkError:
      // As the formula of the error alone: other programs read an error value no other way.
      AppendAttr(AOut, "table:formula", u"of:=" + ErrorCodeToString(AValue.ErrorCode));
      AppendErrorAttrs(AOut, AValue.ErrorCode);
      break;
    case cvkFormula:
      AppendAttr(AOut, "table:formula", OdsFormulaToOpenFormula(AValue.Formula.View(), AExternal));
      return ASide && ASide->HasCachedValue && AppendCachedAttrs(AOut, ASide->CachedValue, AInfo, ASystem, AParagraph);
    case cvkText:
      // An empty text says so: without a value a cell reads as empty.
      AOut += AValue.Text.View().empty()
                  ? " office:value-type=\"string\" office:string-value=\"\" calcext:value-type=\"string\""
                  : " office:value-type=\"string\" calcext:value-type=\"string\"";
      AParagraph = AValue.Text.Str();
      return true;
    default: return false;
  }
  AParagraph = ShownText(AInfo, AValue);
  return true;
}

// Rich text in spans of its fonts: a line break inside a run ends the paragraph, and the run
// goes on in a span of the next one.
void AppendRichParagraphs(std::string& AOut, TOdsStyleRegistry& AStyles, const TRichTextRuns& ARuns,
                          const TCellExtras& AExtras, std::string_view AParagraphClose) {
  OpenParagraph(AOut, AExtras);
  for (const TRichTextRun& run : ARuns) {
    const std::string style = AStyles.RegisterTextFont(run.Font);
    std::u16string_view rest = run.Text;
    while (true) {
      const size_t lf = rest.find(u'\n');
      const std::u16string_view piece = rest.substr(0, lf);
      if (!piece.empty()) {
        AOut += "<text:span text:style-name=\"" + style + "\">";
        AppendParagraphText(AOut, piece);
        AOut += "</text:span>";
      }
      if (lf == std::u16string_view::npos) break;
      AOut += AParagraphClose;
      OpenParagraph(AOut, AExtras);
      rest.remove_prefix(lf + 1);
    }
  }
  AOut += AParagraphClose;
}

// The paragraphs of a cell; a link encloses the text of each.
void AppendCellParagraphs(std::string& AOut, TOdsStyleRegistry& AStyles, const TCellStore::TSideRecord* ARich,
                          std::u16string_view AParagraph, const TCellExtras& AExtras) {
  const std::string_view paragraphClose =
      AExtras.HasLink ? std::string_view("</text:a></text:p>") : std::string_view("</text:p>");
  if (ARich) {
    AppendRichParagraphs(AOut, AStyles, ARich->RichText(), AExtras, paragraphClose);
  } else if (AExtras.HasLink) {
    std::u16string_view rest = AParagraph;
    while (true) {
      const size_t lf = rest.find(u'\n');
      OpenParagraph(AOut, AExtras);
      AppendParagraphText(AOut, rest.substr(0, lf));
      AOut += paragraphClose;
      if (lf == std::u16string_view::npos) break;
      rest.remove_prefix(lf + 1);
    }
  } else {
    AppendParagraphs(AOut, AParagraph);
  }
}

// A shape's colour (0x00BBGGRR) as "#rrggbb".
std::string ShapeColorText(TChartColor AColor) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", AColor & 0xFF, (AColor >> 8) & 0xFF, (AColor >> 16) & 0xFF);
  return std::string(buffer);
}

// ---- one sheet ----

// Whether the group of level ALevel opened at row (column) AAt is written folded: the row
// (column) after it is marked collapsed.
bool RowGroupFolded(const TRowColSizing& ASizing, int32_t AAt, int32_t ALevel) {
  int32_t last = AAt;
  while (last < MaxRows && ASizing.GetRowOutlineLevel(last + 1) >= ALevel) ++last;
  return last < MaxRows && ASizing.IsRowCollapsed(last + 1);
}

bool ColGroupFolded(const TRowColSizing& ASizing, int32_t AAt, int32_t ALevel) {
  int32_t last = AAt;
  while (last < MaxColumns && ASizing.GetColOutlineLevel(last + 1) >= ALevel) ++last;
  return last < MaxColumns && ASizing.IsColCollapsed(last + 1);
}

// Outline groups as nested group elements, opened and closed to reach each level.
class TGroupNesting {
 public:
  TGroupNesting(std::string& AOut, const TRowColSizing& ASizing) : FOut(AOut), FSizing(ASizing) {}
  // AAt: the row or column the groups opened start at, for their folding; 0: none is folded.
  void To(int32_t ALevel, const char* AElement, int32_t AAt = 0, bool AColumns = false) {
    while (FDepth > ALevel) {
      FOut += std::string("</") + AElement + ">";
      --FDepth;
    }
    while (FDepth < ALevel) {
      ++FDepth;
      const bool folded =
          AAt > 0 && (AColumns ? ColGroupFolded(FSizing, AAt, FDepth) : RowGroupFolded(FSizing, AAt, FDepth));
      FOut += std::string("<") + AElement + (folded ? " table:display=\"false\">" : ">");
    }
  }

 private:
  std::string& FOut;
  const TRowColSizing& FSizing;
  int32_t FDepth = 0;
};

// The merges covering the row being written, for the covered cells of the gaps between cells.
class TRowMerges {
 public:
  template <class TMerges>
  explicit TRowMerges(const TMerges& AMerges) : FMerges(AMerges.begin(), AMerges.end()) {
    std::sort(FMerges.begin(), FMerges.end(),
              [](const TMergedRange& A, const TMergedRange& B) { return A.StartRow < B.StartRow; });
  }
  // Those begun at or above ARow that have not ended.
  void MoveTo(int32_t ARow) {
    FRow = ARow;
    while (FNext < FMerges.size() && FMerges[FNext].StartRow <= ARow) FActive.push_back(&FMerges[FNext++]);
    FActive.erase(
        std::remove_if(FActive.begin(), FActive.end(), [&](const TMergedRange* m) { return m->EndRow < ARow; }),
        FActive.end());
  }
  // Whether a merge reaches into the row.
  bool Any() const { return !FActive.empty(); }
  // Whether the cell of column ACol lies under a merge without being its anchor.
  bool Covered(int32_t ACol) const {
    for (const TMergedRange* m : FActive)
      if (ACol >= m->StartCol && ACol <= m->EndCol && !(ACol == m->StartCol && FRow == m->StartRow)) return true;
    return false;
  }

 private:
  std::vector<TMergedRange> FMerges;
  size_t FNext = 0;
  std::vector<const TMergedRange*> FActive;
  int32_t FRow = 0;
};

// Empty cells of the columns AFrom to ATo - 1, in runs of covered and plain ones.
void AppendGapCells(std::string& AOut, const TRowMerges& AMerges, int32_t AFrom, int32_t ATo,
                    std::string_view AStyle = {}) {
  int32_t c = AFrom;
  while (c < ATo) {
    const bool covered = AMerges.Covered(c);
    int32_t n = 1;
    while (c + n < ATo && AMerges.Covered(c + n) == covered) ++n;
    AOut += covered ? "<table:covered-table-cell" : "<table:table-cell";
    if (!AStyle.empty()) {
      AOut += " table:style-name=\"";
      AOut += AStyle;
      AOut += '"';
    }
    if (n > 1) AOut += " table:number-columns-repeated=\"" + std::to_string(n) + "\"";
    AOut += "/>";
    c += n;
  }
}

class TOdsContentWriter {
 public:
  // AHelpers: threads that write the rows of a large sheet (none: all on the calling thread).
  TOdsContentWriter(TWorkbook& AWorkbook, TOdsZipWriter& AZip, const TConditionStyles& AConditions, unsigned AHelpers)
      : FBook(AWorkbook), FZip(AZip), FConditions(AConditions), FHelpers(AHelpers) {
    FStyles.SetTheme(&AWorkbook.Theme());
    FStyles.SetParentFormat(AWorkbook.StyleSheet().GetCellXf(0));
  }
  void Write();

 private:
  const TFormatInfo& InfoOf(const TWorksheet& ASheet, const TCellStore::TEntry& AEntry);
  void Flush(bool AForce = false) {
    if (FOut.size() >= FlushBytes || (AForce && !FOut.empty())) {
      FZip.Write(FOut);
      FOut.clear();
    }
  }
  void PrepareSheet(int32_t AIndex);
  struct TSheetPrep;
  // What writing a sheet needs to know ahead: the styles of its cells, columns, rows and shapes,
  // where its drawings, validations, comments and links stand, and how far its columns reach.
  void PrepareCells(const TWorksheet& ASheet, TSheetPrep& APrep);
  void PrepareDrawings(const TWorksheet& ASheet, TSheetPrep& APrep);
  void PrepareValidations(const TWorksheet& ASheet, int32_t AIndex, TSheetPrep& APrep);
  static void PrepareNotes(const TWorksheet& ASheet, TSheetPrep& APrep);
  void PrepareColumns(const TRowColSizing& ASizing, const std::vector<int32_t>& APageBreaks, TSheetPrep& APrep);
  void PrepareRows(const TRowColSizing& ASizing, const std::vector<int32_t>& APageBreaks, TSheetPrep& APrep);
  void RegisterShapeStyle(const TSheetDrawing& AShape);
  // The names of the styles of a column width and of a row height, registered once.
  const std::string& ColumnStyle(double AChars, bool ABreak = false);
  // The cell style of a row's or column's empty cells: "Default" for the workbook's default.
  std::string EmptyCellStyle(int32_t AStyleIndex);
  const std::string& RowStyle(double APoints, bool AOptimal, bool ABreak = false);
  void WriteSheet(int32_t AIndex);
  void WriteTableStart(const TWorksheet& ASheet);
  void WriteTableProtection(const TWorksheet& ASheet);
  void WriteColumns(const TWorksheet& ASheet, const TSheetPrep& APrep, TGroupNesting& AGroups);
  // The cells of ARow from the stored ones at ACell and the positions at AExtra (both move on);
  // false when it has none.
  TRowWritten WriteRowCells(std::string& AOut, const TWorksheet& ASheet, const TSheetPrep& APrep, int32_t ARow,
                            TCellStore::const_iterator& ACell, TCellStore::const_iterator AEnd, size_t& AExtra,
                            const TRowMerges& AMerges, int64_t& ABudget);
  // Row ARow with its cells, joined to the run of equal rows before it where it may be.
  void WriteRow(std::string& AOut, TRepeatRun& ARows, const TWorksheet& ASheet, const TSheetPrep& APrep, int32_t ARow,
                std::pair<std::string_view, bool> AStyle, TCellStore::const_iterator& ACell,
                TCellStore::const_iterator AEnd, size_t& AExtra, const TRowMerges& AMerges, int64_t& ABudget);
  // The empty rows AFirst to ALast, cut where the rows' own formats change.
  void WriteEmptyRows(std::string& AOut, const TSheetPrep& APrep, int32_t AFirst, int32_t ALast,
                      std::string_view AStyle) const;
  // The cell style of ARow's empty cells; empty when it has no format of its own.
  static std::string_view RowCellStyle(const TSheetPrep& APrep, int32_t ARow);
  // Other programs give a row's or a column's format only to the cells a row holds: the cells
  // after ALast, of ACellStyle to the sheet's last column in a formatted row, else to the last
  // formatted column.
  static void AppendRowTail(std::string& AOut, const TSheetPrep& APrep, const TRowMerges& AMerges, int32_t ALast,
                            std::string_view ACellStyle);
  // The cells of an empty row so.
  static std::string EmptyRowCells(const TSheetPrep& APrep, std::string_view ACellStyle);
  // Whether the cell may be repeated (no formula, span, drawing, comment or link), and whether it
  // holds a value.
  std::pair<bool, bool> WriteCell(std::string& AOut, const TWorksheet& ASheet, int32_t ACol, int32_t ARow,
                                  TCellStore::TEntryPtr AEntry, bool ACovered);
  // The spans of a merge anchor and the validation of the cell at AKey.
  void AppendPlacement(std::string& AOut, uint64_t AKey, bool ACovered) const;
  const std::vector<const TSheetDrawing*>* DrawingsAt(uint64_t AKey) const;
  void WriteValidations();
  void WriteNames();
  // The names of the sheet, kept inside its table.
  void WriteSheetNames(const TWorksheet& ASheet);
  // Names (as spelt, formula) with ASheet the sheet of references without one.
  void WriteNameList(const std::vector<std::pair<std::u16string, std::u16string>>& ANames, const std::u16string& ASheet,
                     int32_t ASheetIndex);
  void WriteDatabaseRanges();
  void WriteDrawings(std::string& AOut, const TWorksheet& ASheet, const std::vector<const TSheetDrawing*>& ADrawings);
  void WriteConditions(int32_t AIndex);
  struct TRowRange;
  // The rows of a large sheet of plain cells (no merges, groups of rows, comments, links,
  // drawings, validations or rich text) written on helpers in ranges, and joined here in order;
  // false, with nothing written, for any other sheet.
  bool WriteRowsInParallel(const TWorksheet& ASheet, const TSheetPrep& APrep, const std::string& ADefaultRowStyle);
  void WriteRowRange(const TWorksheet& ASheet, const TSheetPrep& APrep, const std::string& ADefaultRowStyle,
                     TRowRange& ARange);

 public:
  std::vector<TOdsExtraPart> Extra;

 private:
  int32_t FPictureCount = 0;
  std::map<const TSheetDrawing*, std::string> FShapeStyles;
  int32_t FChartCount = 0;
  // Parts frames share, written once for the package: pictures by their bytes' identity and
  // extension, chart objects by their content.
  std::map<std::pair<const void*, std::string>, std::string> FPicturePaths;
  std::unordered_map<std::string, std::string> FChartFolders;

  struct TValidationRef {
    std::string Name;
    std::vector<TCellRange> Ranges;
  };
  struct TSheetPrep {
    std::vector<std::pair<int32_t, std::string>> ColumnRuns;    // repeat, style name (hidden marked by a "|h")
    std::vector<int32_t> ColumnLevels;                          // outline level of each run
    std::vector<uint64_t> Extra;                                // positions without a cell that need an element
    std::map<int32_t, std::pair<std::string, bool>> RowStyles;  // row -> style, hidden
    std::vector<TValidationRef> Validations;
    std::unordered_map<uint64_t, size_t> ValidationAt;  // cell -> the first validation covering it
    // Runs of rows with a format of their own, with the cell style their empty cells show.
    std::vector<std::pair<TRowFormatRun, std::string>> RowFormats;
    std::vector<std::string> ColumnCellStyles;  // per column run: the style of its empty cells
    int32_t FormattedTo = 0;                    // the last column with a format of its own; 0 for none
    std::unordered_map<uint64_t, std::pair<int32_t, int32_t>> Anchors;         // merge anchors -> spans
    std::unordered_map<uint64_t, std::string> AnchorStyles;                    // merge anchors framed all round
    std::unordered_map<uint64_t, std::pair<int32_t, int32_t>> Arrays;          // spilling formulas -> spans
    std::unordered_map<uint64_t, std::vector<const TSheetDrawing*>> Drawings;  // by anchor cell
    std::string DefaultRowStyle;                                               // rows of the sheet's default height
    int32_t MaxCol = 1;
    bool RichText = false;
    std::vector<TFormatInfo> Infos;  // of every format id the sheet's cells use
  };
  using TRowStyles = decltype(TSheetPrep::RowStyles);
  // The style and whether hidden of ARow, from its entry when AIt stands on it (AIt then moves on).
  static std::pair<std::string_view, bool> RowStyleOf(const TSheetPrep& APrep, TRowStyles::const_iterator& AIt,
                                                      int32_t ARow, std::string_view ADefault) {
    if (AIt == APrep.RowStyles.end() || AIt->first != ARow) return {ADefault, false};
    const std::pair<std::string_view, bool> style{AIt->second.first, AIt->second.second};
    ++AIt;
    return style;
  }
  struct TRowRange {
    explicit TRowRange(TCellStore::const_iterator AFrom) : From(AFrom), To(AFrom) {}
    TCellStore::const_iterator From, To;  // the cells of the rows
    int32_t FirstRow = 1, LastRow = 1;    // the rows
    std::string Xml;
    int32_t First = 0, Last = 0;  // the first and last row written; 0 when none
    int64_t Budget = 0;           // repeated copies the range may write
    int64_t Copies = 0;           // and those it wrote
  };

  TWorkbook& FBook;
  TOdsZipWriter& FZip;
  const TConditionStyles& FConditions;
  const unsigned FHelpers;
  TOdsStyleRegistry FStyles;
  std::string FOut;
  std::string FSheetStyles;                           // column, row and table styles
  std::map<std::string, std::string> FColStyleNames;  // width text -> name
  std::map<std::string, std::string> FRowStyleNames;
  std::vector<TSheetPrep> FPrep;
  const TSheetPrep* FCurrentPrep = nullptr;  // of the sheet being written
  std::vector<TFormatInfo> FInfos;
  const TCellStore* FInfoStore = nullptr;
  int32_t FValidationCount = 0;
  int32_t FSheetIndex = 0;                                            // of the sheet being written
  const TOdsExternalBookIri FExternalIris = ExternalBookIris(FBook);  // the files of the links, by number
  // Column widths count in the digits of the workbook's default font.
  const double FDigitAdvanceCm =
      OdsDigitAdvanceCm(FBook.StyleSheet().GetCellXf(0).Font.Name, FBook.StyleSheet().GetCellXf(0).Font.Size);
  // Which formulas a reader of the format takes with implicit intersection, by their shape.
  const TRangeNames FRangeNames = WorkbookRangeNames(FBook);
  TIntersectionForms FIntersections = [this] {
    TIntersectionForms forms;
    forms.SetRangeNames(&FRangeNames);
    return forms;
  }();
  std::string_view FRowCellStyle;  // of the row being written, when it has a format of its own
  // Copies that repeat counts add, as many as a load of the file stores.
  int64_t FRepeatBudget = OdsReaderDetail::RepeatCellBudgetNow();
  std::vector<std::tuple<int32_t, std::string, TDataValidationRule>> FAllValidations;  // sheet, name, rule
};

const TFormatInfo& TOdsContentWriter::InfoOf(const TWorksheet& ASheet, const TCellStore::TEntry& AEntry) {
  // While a sheet is written, what preparing it found (only read: helpers write rows at once).
  if (FCurrentPrep) {
    const uint32_t id = AEntry.FormatId();
    if (id < FCurrentPrep->Infos.size() && FCurrentPrep->Infos[id].Known) return FCurrentPrep->Infos[id];
  }
  if (FInfoStore != &ASheet.Cells()) {
    FInfoStore = &ASheet.Cells();
    FInfos.clear();
  }
  const uint32_t id = AEntry.FormatId();
  if (id >= FInfos.size()) FInfos.resize(id + 1);
  TFormatInfo& info = FInfos[id];
  if (info.Known) return info;
  info.Known = true;
  const TCellStore::TFormatKey& key = ASheet.Cells().FormatOf(AEntry);
  const TCellFormat format = key.HasOverride ? key.Override : FBook.StyleSheet().GetCellXf(key.StyleIndex);
  const TCellFormat base = FBook.StyleSheet().GetCellXf(0);
  const std::u16string_view code = TrimBlanks(format.NumberFormat);
  info.Code = std::u16string(code);
  info.General = code.empty() || SameTextAscii(code, u"General");
  if (!(format == base && info.General)) info.StyleName = FStyles.RegisterCellFormat(format);
  if (!info.General) {
    if (IsDateTimeNumberFormat(code)) info.Kind = IsTimeOnlyNumberFormat(code) ? vsTime : vsDate;
    else if (code.find(u'%') != std::u16string_view::npos && !IsTextNumberFormat(code)) info.Kind = vsPercent;
  }
  return info;
}

void TOdsContentWriter::PrepareSheet(int32_t AIndex) {
  const TWorksheet& sheet = *FBook.GetSheet(AIndex);
  TSheetPrep& prep = FPrep[static_cast<size_t>(AIndex)];
  PrepareCells(sheet, prep);
  PrepareDrawings(sheet, prep);
  PrepareValidations(sheet, AIndex, prep);
  PrepareNotes(sheet, prep);
  std::sort(prep.Extra.begin(), prep.Extra.end());
  prep.Extra.erase(std::unique(prep.Extra.begin(), prep.Extra.end()), prep.Extra.end());
  PrepareColumns(sheet.Sizing(), sheet.PageSetup().ColBreaks(), prep);
  PrepareRows(sheet.Sizing(), sheet.PageSetup().RowBreaks(), prep);
}

void TOdsContentWriter::PrepareCells(const TWorksheet& ASheet, TSheetPrep& APrep) {
  // Formats of every cell, and the fonts of rich text, so the styles stand before the body.
  std::vector<std::pair<uint64_t, TCellRange>> blocks;  // legacy array formulas
  std::vector<uint64_t> intersected;                    // formulas a reader would intersect
  std::u16string form;
  for (const TCellStore::TEntry& e : ASheet.Cells()) {
    InfoOf(ASheet, e);
    if (const TCellStore::TSideRecord* side = e.Side()) {
      if (side->ArrayArea().IsSet() && side->Value.Kind == cvkFormula)
        blocks.emplace_back(e.Address().Packed(), side->ArrayArea().At(e.Address().Col, e.Address().Row));
      else if (side->Value.Kind == cvkFormula && side->Value.Formula.size() > 1) {
        form.assign(side->Value.Formula.View().substr(1));
        const size_t before = form.size();
        FIntersections.Apply(form);
        if (form.size() != before) intersected.push_back(e.Address().Packed());
      }
      for (const TRichTextRun& run : side->RichText()) FStyles.RegisterTextFont(run.Font);
      APrep.RichText = APrep.RichText || !side->RichText().empty();
    }
    APrep.MaxCol = std::max(APrep.MaxCol, e.Address().Col);
  }
  APrep.Infos = FInfos;
  // A formula whose results spilled is written as an array formula over their area, the results
  // in its other cells.
  size_t spilled = 0;
  for (const auto& [key, spill] : ASheet.Spills().Items()) {
    if (spill.EndCol <= spill.AnchorCol && spill.EndRow <= spill.AnchorRow) continue;
    if (ASheet.GetStoredValue(spill.AnchorCol, spill.AnchorRow).Kind != cvkFormula) continue;
    APrep.Arrays[key] = {spill.ColCount(), spill.RowCount()};
    APrep.MaxCol = std::max(APrep.MaxCol, spill.EndCol);
    // A legacy block over a large area holds one result however many cells show it: its cells
    // are left for the reading program to compute, as they would fill the file.
    if (spill.Repeats && int64_t{spill.ColCount()} * spill.RowCount() > MaxBlockCellsWritten) continue;
    for (int32_t r = spill.AnchorRow; r <= spill.EndRow && spilled < MaxSpilledCellsWritten; ++r)
      for (int32_t c = spill.AnchorCol; c <= spill.EndCol && spilled < MaxSpilledCellsWritten; ++c) {
        if (r == spill.AnchorRow && c == spill.AnchorCol) continue;
        const uint64_t child = TCellAddress::Create(c, r).Packed();
        if (!ASheet.Cells().Contains(child)) APrep.Extra.push_back(child);
        ++spilled;
      }
  }
  // A legacy array formula spans its whole block, whatever its last result filled.
  for (const auto& [key, block] : blocks) {
    const int32_t endCol = std::min(block.EndCol, MaxColumns), endRow = std::min(block.EndRow, MaxRows);
    APrep.Arrays[key] = {endCol - block.StartCol + 1, endRow - block.StartRow + 1};
    APrep.MaxCol = std::max(APrep.MaxCol, endCol);
  }
  // A formula of one result that takes a block where a value is wanted ("=SUM(IFERROR(A1:A4,0))")
  // would be read as one that takes the block's cell in its row or column: an array formula of
  // one cell is evaluated as ours is.
  for (const uint64_t key : intersected) APrep.Arrays.try_emplace(key, 1, 1);
  // A merged cell shows the lines of its first cell all round: the right and bottom lines stand
  // on the cells at those edges in spreadsheet files, and join the first cell's style here.
  const auto formatAt = [&](int32_t ACol, int32_t ARow) {
    const TCellStore::TEntryPtr e = ASheet.Cells().Find(TCellAddress::Create(ACol, ARow).Packed());
    if (!e) return FBook.StyleSheet().GetCellXf(0);
    const TCellStore::TFormatKey& key = ASheet.Cells().FormatOf(*e);
    return key.HasOverride ? key.Override : FBook.StyleSheet().GetCellXf(key.StyleIndex);
  };
  for (const TMergedRange& m : ASheet.Merges().NonOverlapping()) {
    if (m.EndCol <= m.StartCol && m.EndRow <= m.StartRow) continue;
    const TCellAddress a = TCellAddress::Create(m.StartCol, m.StartRow);
    APrep.Anchors[a.Packed()] = {m.EndCol - m.StartCol + 1, m.EndRow - m.StartRow + 1};
    if (!ASheet.Cells().Contains(a.Packed())) APrep.Extra.push_back(a.Packed());
    APrep.MaxCol = std::max(APrep.MaxCol, m.EndCol);
    TCellFormat framed = formatAt(m.StartCol, m.StartRow);
    const TCellFormat first = framed;
    if (m.EndCol > m.StartCol && framed.Border.Right.Style == blsNone)
      framed.Border.Right = formatAt(m.EndCol, m.StartRow).Border.Right;
    if (m.EndRow > m.StartRow && framed.Border.Bottom.Style == blsNone)
      framed.Border.Bottom = formatAt(m.StartCol, m.EndRow).Border.Bottom;
    if (!(framed == first)) APrep.AnchorStyles[a.Packed()] = FStyles.RegisterCellFormat(framed);
  }
}

void TOdsContentWriter::RegisterShapeStyle(const TSheetDrawing& AShape) {
  const std::string name = "gr" + std::to_string(FShapeStyles.size() + 1);
  FShapeStyles[&AShape] = name;
  FSheetStyles += "<style:style style:name=\"" + name + "\" style:family=\"graphic\"><style:graphic-properties";
  FSheetStyles += AShape.HasFill ? " draw:fill=\"solid\" draw:fill-color=\"" + ShapeColorText(AShape.FillColor) + "\""
                                 : std::string(" draw:fill=\"none\"");
  FSheetStyles += AShape.HasLine
                      ? " draw:stroke=\"solid\" svg:stroke-color=\"" + ShapeColorText(AShape.LineColor) + "\""
                      : std::string(" draw:stroke=\"none\"");
  FSheetStyles += "/></style:style>";
}

void TOdsContentWriter::PrepareDrawings(const TWorksheet& ASheet, TSheetPrep& APrep) {
  // Pictures and charts stand in the cell that anchors them.
  for (int32_t i = 0; i < ASheet.Drawings().Count(); ++i) {
    const TSheetDrawing* d = ASheet.Drawings().GetItem(i);
    if (!d || d->Hidden || d->Kind == sdkUnknown) continue;
    if (d->Kind == sdkShape && !FShapeStyles.count(d)) RegisterShapeStyle(*d);
    if (d->Kind == sdkPicture && d->ImageBytes().empty()) continue;
    const bool absolute = d->Anchor.Kind == dakAbsolute;
    const int32_t col = absolute ? 1 : std::clamp(d->Anchor.FromCol, 1, MaxColumns);
    const int32_t row = absolute ? 1 : std::clamp(d->Anchor.FromRow, 1, MaxRows);
    const uint64_t key = TCellAddress::Create(col, row).Packed();
    APrep.Drawings[key].push_back(d);
    if (!ASheet.Cells().Contains(key)) APrep.Extra.push_back(key);
    APrep.MaxCol = std::max(APrep.MaxCol, col);
  }
}

void TOdsContentWriter::PrepareValidations(const TWorksheet& ASheet, int32_t AIndex, TSheetPrep& APrep) {
  // The cells they cover, as far as the sheet is used.
  const int32_t usedRow = std::max(ASheet.UsedMaxRow(), 1);
  const int32_t usedCol = std::max(ASheet.UsedMaxCol(), 1);
  int64_t budget = ValidationCellBudget;
  for (int32_t i = 0; i < ASheet.Validations().Count(); ++i) {
    const TDataValidationRule rule = ASheet.Validations().GetRule(i);
    if (rule.Ranges.empty() || (rule.ValidationType == dvtNone && rule.Prompt.empty())) continue;
    TValidationRef ref;
    ref.Name = "val" + std::to_string(++FValidationCount);
    for (const TCellRange& r0 : rule.Ranges) {
      TCellRange r = r0.Normalize();
      if (!RangeNamesCells(r)) continue;
      r.EndRow = std::min(r.EndRow, std::max(usedRow, r.StartRow));
      r.EndCol = std::min(r.EndCol, std::max(usedCol, r.StartCol));
      const int64_t cells = int64_t(r.EndRow - r.StartRow + 1) * (r.EndCol - r.StartCol + 1);
      if (cells > budget) continue;
      budget -= cells;
      ref.Ranges.push_back(r);
      for (int32_t row = r.StartRow; row <= r.EndRow; ++row)
        for (int32_t col = r.StartCol; col <= r.EndCol; ++col) {
          const uint64_t key = TCellAddress::Create(col, row).Packed();
          if (!ASheet.Cells().Contains(key)) APrep.Extra.push_back(key);
          APrep.ValidationAt.emplace(key, APrep.Validations.size());
        }
      APrep.MaxCol = std::max(APrep.MaxCol, r.EndCol);
    }
    if (ref.Ranges.empty()) continue;
    FAllValidations.emplace_back(AIndex, ref.Name, rule);
    APrep.Validations.push_back(std::move(ref));
  }
}

void TOdsContentWriter::PrepareNotes(const TWorksheet& ASheet, TSheetPrep& APrep) {
  // Comments and hyperlinks stand in their cells, empty ones too.
  const auto place = [&](const std::u16string& AKey) {
    const TCellAddress a = TCellAddress::FromA1(AKey);
    if (!a.IsValid()) return;
    if (!ASheet.Cells().Contains(a.Packed())) APrep.Extra.push_back(a.Packed());
    APrep.MaxCol = std::max(APrep.MaxCol, a.Col);
  };
  for (const std::u16string& key : ASheet.Comments().GetKeys()) place(key);
  for (const auto& [key, target] : ASheet.Hyperlinks()) place(key);
}

const std::string& TOdsContentWriter::ColumnStyle(double AChars, bool ABreak) {
  const std::string width = OdsColumnWidthText(AChars, FDigitAdvanceCm);
  auto it = FColStyleNames.find(width + (ABreak ? "|" : ""));
  if (it == FColStyleNames.end()) {
    const std::string name = "co" + std::to_string(FColStyleNames.size() + 1);
    it = FColStyleNames.emplace(width + (ABreak ? "|" : ""), name).first;
    FSheetStyles += "<style:style style:name=\"" + name +
                    "\" style:family=\"table-column\">"
                    "<style:table-column-properties fo:break-before=\"" +
                    (ABreak ? "page" : "auto") + "\" style:column-width=\"" + width + "\"/></style:style>";
  }
  return it->second;
}

std::string TOdsContentWriter::EmptyCellStyle(int32_t AStyleIndex) {
  if (AStyleIndex <= 0) return "Default";
  return FStyles.RegisterCellFormat(FBook.StyleSheet().GetCellXf(AStyleIndex));
}

void TOdsContentWriter::PrepareColumns(const TRowColSizing& ASizing, const std::vector<int32_t>& APageBreaks,
                                       TSheetPrep& APrep) {
  // Runs of equal width and visibility, each width one style.
  int32_t lastCol = APrep.MaxCol;
  for (const auto& [col, width] : ASizing.ColWidths()) lastCol = std::max(lastCol, std::min(col, MaxColumns));
  for (const auto& [col, hidden] : ASizing.HiddenCols())
    if (hidden) lastCol = std::max(lastCol, std::min(col, MaxColumns));
  for (const auto& [col, level] : ASizing.ColOutlineLevels())
    if (level > 0) lastCol = std::max(lastCol, std::min(col, MaxColumns));
  if (!ASizing.ColumnFormats().empty())
    lastCol = std::max(lastCol, std::min(ASizing.ColumnFormats().back().Last, MaxColumns));
  // A manual page break before a column is a property of its style.
  const std::vector<int32_t>& breaks = APageBreaks;
  for (int32_t b : breaks) lastCol = std::max(lastCol, std::min(b, MaxColumns));
  APrep.MaxCol = std::max(APrep.MaxCol, lastCol);
  auto breakAt = [&](int32_t ACol) { return std::binary_search(breaks.begin(), breaks.end(), ACol); };
  for (int32_t c = 1; c <= lastCol;) {
    const double w = ASizing.GetColWidthChars(c);
    const bool hidden = ASizing.IsColHidden(c);
    const int32_t level = std::clamp(ASizing.GetColOutlineLevel(c), 0, 7);
    const bool pageBreak = breakAt(c);
    const int32_t cellStyle = ASizing.GetColStyle(c);
    int32_t n = 1;
    while (c + n <= lastCol && !pageBreak && !breakAt(c + n) && ASizing.GetColWidthChars(c + n) == w &&
           ASizing.IsColHidden(c + n) == hidden && std::clamp(ASizing.GetColOutlineLevel(c + n), 0, 7) == level &&
           ASizing.GetColStyle(c + n) == cellStyle)
      ++n;
    APrep.ColumnRuns.emplace_back(n, ColumnStyle(w, pageBreak) + (hidden ? "|h" : ""));
    APrep.ColumnLevels.push_back(level);
    APrep.ColumnCellStyles.push_back(EmptyCellStyle(cellStyle));
    c += n;
  }
  for (const TColumnFormatRun& run : ASizing.ColumnFormats())
    if (run.StyleIndex != 0) APrep.FormattedTo = std::max(APrep.FormattedTo, std::min(run.Last, MaxColumns));
  if (lastCol < 1024) {
    APrep.ColumnRuns.emplace_back(1024 - lastCol, ColumnStyle(ASizing.DefaultColWidth()));
    APrep.ColumnLevels.push_back(0);
    APrep.ColumnCellStyles.push_back("Default");
  }
}

const std::string& TOdsContentWriter::RowStyle(double APoints, bool AOptimal, bool ABreak) {
  const std::string height = OdsLengthText(APoints * 2.54 / 72, "cm") + (AOptimal ? "*" : "") + (ABreak ? "|" : "");
  auto it = FRowStyleNames.find(height);
  if (it == FRowStyleNames.end()) {
    const std::string name = "ro" + std::to_string(FRowStyleNames.size() + 1);
    it = FRowStyleNames.emplace(height, name).first;
    FSheetStyles += "<style:style style:name=\"" + name +
                    "\" style:family=\"table-row\">"
                    "<style:table-row-properties style:row-height=\"" +
                    OdsLengthText(APoints * 2.54 / 72, "cm") + "\" fo:break-before=\"" + (ABreak ? "page" : "auto") +
                    "\" style:use-optimal-row-height=\"" + (AOptimal ? "true" : "false") + "\"/></style:style>";
  }
  return it->second;
}

void TOdsContentWriter::PrepareRows(const TRowColSizing& ASizing, const std::vector<int32_t>& APageBreaks,
                                    TSheetPrep& APrep) {
  // Rows with a height of their own, hidden, or starting a page. Rows of the sheet's default
  // height are written at that height, not as "optimal" rows that other programs size anew.
  const double standard = ASizing.DefaultRowHeight();
  APrep.DefaultRowStyle = RowStyle(standard, false);
  const std::string& defaultRow = APrep.DefaultRowStyle;
  for (const auto& [row, height] : ASizing.RowHeights())
    if (row >= 1 && row <= MaxRows) APrep.RowStyles[row] = {RowStyle(height, false), ASizing.IsRowHidden(row)};
  // Heights the rows' contents gave them: kept, and marked as such so that other programs size
  // those rows anew for their own fonts.
  for (const auto& [row, height] : ASizing.AutoRowHeights())
    if (row >= 1 && row <= MaxRows && !APrep.RowStyles.count(row))
      APrep.RowStyles[row] = {RowStyle(height, true), ASizing.IsRowHidden(row)};
  for (const TRowFormatRun& run : ASizing.RowFormats())
    if (run.StyleIndex > 0 && run.First <= MaxRows && run.First <= run.Last)
      APrep.RowFormats.emplace_back(TRowFormatRun{std::max(run.First, 1), std::min(run.Last, MaxRows), run.StyleIndex},
                                    EmptyCellStyle(run.StyleIndex));
  for (const auto& [row, hidden] : ASizing.HiddenRows())
    if (hidden && row >= 1 && row <= MaxRows && !APrep.RowStyles.count(row)) APrep.RowStyles[row] = {defaultRow, true};
  for (int32_t row : APageBreaks) {
    if (row < 1 || row > MaxRows) continue;
    const auto it = APrep.RowStyles.find(row);
    const double height = ASizing.RowHeights().count(row) ? ASizing.GetRowHeightPt(row) : standard;
    APrep.RowStyles[row] = {RowStyle(height, false, true), it != APrep.RowStyles.end() && it->second.second};
  }
  // Rows of a group get an element of their own, so that the group can enclose them.
  for (const auto& [row, level] : ASizing.RowOutlineLevels())
    if (level > 0 && row >= 1 && row <= MaxRows && !APrep.RowStyles.count(row))
      APrep.RowStyles[row] = {defaultRow, false};
}

void TOdsContentWriter::AppendPlacement(std::string& AOut, uint64_t AKey, bool ACovered) const {
  const TSheetPrep& prep = *FCurrentPrep;
  if (!ACovered && !prep.Arrays.empty()) {
    const auto array = prep.Arrays.find(AKey);
    if (array != prep.Arrays.end())
      AOut += " table:number-matrix-columns-spanned=\"" + std::to_string(array->second.first) +
              "\" table:number-matrix-rows-spanned=\"" + std::to_string(array->second.second) + "\"";
  }
  if (!ACovered && !prep.Anchors.empty()) {
    const auto anchor = prep.Anchors.find(AKey);
    if (anchor != prep.Anchors.end()) {
      AOut += " table:number-columns-spanned=\"" + std::to_string(anchor->second.first) +
              "\" table:number-rows-spanned=\"" + std::to_string(anchor->second.second) + "\"";
    }
  }
  if (prep.ValidationAt.empty()) return;
  if (const auto v = prep.ValidationAt.find(AKey); v != prep.ValidationAt.end())
    AOut += " table:content-validation-name=\"" + prep.Validations[v->second].Name + "\"";
}

const std::vector<const TSheetDrawing*>* TOdsContentWriter::DrawingsAt(uint64_t AKey) const {
  const TSheetPrep& prep = *FCurrentPrep;
  if (prep.Drawings.empty()) return nullptr;
  const auto it = prep.Drawings.find(AKey);
  return it != prep.Drawings.end() ? &it->second : nullptr;
}

std::pair<bool, bool> TOdsContentWriter::WriteCell(std::string& AOut, const TWorksheet& ASheet, int32_t ACol,
                                                   int32_t ARow, TCellStore::TEntryPtr AEntry, bool ACovered) {
  AOut += ACovered ? std::string_view("<table:covered-table-cell") : std::string_view("<table:table-cell");
  const TFormatInfo* info = AEntry ? &InfoOf(ASheet, *AEntry) : nullptr;
  const uint64_t key = TCellAddress::Create(ACol, ARow).Packed();
  const std::string* style = info && !info->StyleName.empty() ? &info->StyleName : nullptr;
  if (!ACovered && !FCurrentPrep->AnchorStyles.empty())
    if (const auto framed = FCurrentPrep->AnchorStyles.find(key); framed != FCurrentPrep->AnchorStyles.end())
      style = &framed->second;
  // A cell of the default format says so where its row or column shows another one.
  static const std::string defaultStyle = "Default";
  if (!style && AEntry && !ACovered && (!FRowCellStyle.empty() || ASheet.Sizing().GetColStyle(ACol) != 0))
    style = &defaultStyle;
  if (style) {
    AOut += " table:style-name=\"";
    AOut += *style;
    AOut += '"';
  }
  const size_t placed = AOut.size();
  AppendPlacement(AOut, key, ACovered);
  bool repeatable = AOut.find("-spanned=", placed) == std::string::npos;
  const std::vector<const TSheetDrawing*>* drawings = DrawingsAt(key);
  const TCellExtras extras = CellExtrasOf(ASheet, ACol, ARow);
  std::u16string paragraph;
  const TCellStore::TSideRecord* rich = nullptr;
  bool hasParagraph = false;
  if (AEntry) {
    TCellValue value = AEntry->Value();
    // OpenFormula has no structured references: the ranges they name at the moment of saving.
    if (value.Kind == cvkFormula && value.Formula.View().find(u'[') != std::u16string_view::npos)
      value = TCellValue::FromFormula(FormulaWithTableRanges(FBook, FSheetIndex, ACol, ARow, value.Formula.View()));
    const TCellStore::TSideRecord* side = AEntry->Side();
    hasParagraph = AppendValueAttrs(AOut, value, side, *info, FBook.DateSystem(), paragraph, FExternalIris);
    if (value.Kind == cvkText && side && !side->RichText().empty()) rich = side;
    repeatable = repeatable && value.Kind != cvkFormula && value.Kind != cvkError;
  }
  // A result an array formula spilled here is the cell's value as other programs read it.
  if (!hasParagraph && !FCurrentPrep->Arrays.empty()) {
    TCellValue spilled;
    if (ASheet.Spills().TryGetValue(ACol, ARow, spilled))
      hasParagraph = AppendCachedAttrs(AOut, spilled, info ? *info : TFormatInfo(), FBook.DateSystem(), paragraph);
  }
  if (!hasParagraph && !drawings && !extras.HasComment && !extras.HasLink) {
    AOut += "/>";
    return {repeatable, false};
  }
  AOut += '>';
  if (drawings) WriteDrawings(AOut, ASheet, *drawings);
  if (extras.HasComment) AppendComment(AOut, extras.Comment);
  if (hasParagraph || extras.HasLink) AppendCellParagraphs(AOut, FStyles, rich, paragraph, extras);
  AOut += CellClose(ACovered);
  return {repeatable && !drawings && !extras.HasComment && !extras.HasLink, hasParagraph};
}

// Members of groups go inside nested draw:g elements, one for each run of the cell's drawings
// that share a group.
void TOdsContentWriter::WriteDrawings(std::string& AOut, const TWorksheet& ASheet,
                                      const std::vector<const TSheetDrawing*>& ADrawings) {
  const TRowColSizing& sizing = ASheet.Sizing();
  std::vector<int32_t> openGroups;  // outermost first
  for (const TSheetDrawing* d : ADrawings) {
    const std::size_t depth = std::min(d->Groups.size(), static_cast<std::size_t>(MaxDrawingGroupDepth));
    std::size_t shared = 0;
    while (shared < openGroups.size() && shared < depth && openGroups[shared] == d->Groups[shared].Id) ++shared;
    for (; openGroups.size() > shared; openGroups.pop_back()) AOut += "</draw:g>";
    for (std::size_t k = shared; k < depth; ++k) {
      AOut += "<draw:g";
      if (!d->Groups[k].Name.empty()) AppendAttr(AOut, "draw:name", d->Groups[k].Name);
      AOut += '>';
      openGroups.push_back(d->Groups[k].Id);
    }
    const TDrawingAnchor& a = d->Anchor;
    int64_t cx = a.ExtCxEmu, cy = a.ExtCyEmu;
    if (a.Kind == dakTwoCell && (cx <= 0 || cy <= 0)) {
      // The size of a two-cell anchor from the cells it spans.
      int64_t w = 0, h = 0;
      for (int32_t c = std::max(a.FromCol, 1); c < std::min(a.ToCol, MaxColumns) && c - a.FromCol < 1000; ++c)
        w += PixelsToEmu(static_cast<float>(sizing.GetColWidthPixels(c, 96)), 96);
      for (int32_t r = std::max(a.FromRow, 1); r < std::min(a.ToRow, MaxRows) && r - a.FromRow < 10000; ++r)
        h += PixelsToEmu(static_cast<float>(sizing.GetRowHeightPixels(r, 96)), 96);
      if (cx <= 0) cx = w + std::max<int64_t>(a.ToColOffEmu, 0) - std::max<int64_t>(a.FromColOffEmu, 0);
      if (cy <= 0) cy = h + std::max<int64_t>(a.ToRowOffEmu, 0) - std::max<int64_t>(a.FromRowOffEmu, 0);
    }
    const bool chart = d->Kind == sdkChart;
    const bool shape = d->Kind == sdkShape;
    if (cx <= 0) cx = chart ? 4 * EmuPerInch : shape ? EmuPerInch / 5 : EmuPerInch;
    if (cy <= 0) cy = chart ? 3 * EmuPerInch : shape ? EmuPerInch / 5 : EmuPerInch;
    const int64_t ox = a.Kind == dakAbsolute ? a.PosXEmu : std::max<int64_t>(a.FromColOffEmu, 0);
    const int64_t oy = a.Kind == dakAbsolute ? a.PosYEmu : std::max<int64_t>(a.FromRowOffEmu, 0);
    if (shape) {
      const std::u16string g = AsciiLowerCase(TrimBlanks(d->PresetGeom));
      const auto styleIt = FShapeStyles.find(d);
      const std::string style = styleIt == FShapeStyles.end() ? std::string() : styleIt->second;
      const std::string z = std::to_string(std::max(d->ZOrder, 0));
      if (g == u"line") {
        AOut += "<draw:line draw:z-index=\"" + z + "\"";
        AppendAttr(AOut, "draw:name", d->Name);
        AOut += " draw:style-name=\"" + style + "\" svg:x1=\"" + InchText(ox) + "\" svg:y1=\"" + InchText(oy) +
                "\" svg:x2=\"" + InchText(ox + cx) + "\" svg:y2=\"" + InchText(oy + cy) + "\"/>";
        continue;
      }
      const char* element = g == u"ellipse"             ? "draw:ellipse"
                            : g == u"rect" || g.empty() ? "draw:rect"
                                                        : "draw:custom-shape";
      AOut += std::string("<") + element + " draw:z-index=\"" + z + "\"";
      AppendAttr(AOut, "draw:name", d->Name);
      AOut += " draw:style-name=\"" + style + "\" svg:width=\"" + InchText(cx) + "\" svg:height=\"" + InchText(cy) +
              "\" svg:x=\"" + InchText(ox) + "\" svg:y=\"" + InchText(oy) + "\"";
      if (d->Rotation % 360 != 0) {
        char angle[64];
        std::snprintf(angle, sizeof angle, "%.6f", -(d->Rotation % 360) * 3.141592653589793 / 180);
        AOut += std::string(" draw:transform=\"rotate (") + angle + ") translate (" + InchText(ox) + " " +
                InchText(oy) + ")\"";
      }
      AOut += '>';
      if (!d->Text.empty()) AppendParagraphs(AOut, d->Text);
      if (std::string_view(element) == "draw:custom-shape") {
        const bool right = g == u"rttriangle" || g == u"right-triangle";
        const char* type = right ? "right-triangle" : g == u"triangle" ? "isosceles-triangle" : "rectangle";
        const char* path = right              ? "M 0 21600 L 21600 21600 0 0 Z N"
                           : g == u"triangle" ? "M 10800 0 L 21600 21600 0 21600 Z N"
                                              : "M 0 0 L 21600 0 21600 21600 0 21600 Z N";
        AOut += std::string("<draw:enhanced-geometry svg:viewBox=\"0 0 21600 21600\" draw:type=\"") + type +
                "\" draw:enhanced-path=\"" + path + "\" draw:mirror-horizontal=\"" + (d->FlipH ? "true" : "false") +
                "\" draw:mirror-vertical=\"" + (d->FlipV ? "true" : "false") + "\"/>";
      }
      AOut += std::string("</") + element + ">";
      continue;
    }
    AOut += "<draw:frame draw:z-index=\"" + std::to_string(std::max(d->ZOrder, 0)) + "\"";
    AppendAttr(AOut, "draw:name", d->Name.empty() ? (chart ? u"Chart" : u"Picture") : std::u16string_view(d->Name));
    AOut += " svg:width=\"" + InchText(cx) + "\" svg:height=\"" + InchText(cy) + "\" svg:x=\"" + InchText(ox) +
            "\" svg:y=\"" + InchText(oy) + "\"";
    if (a.Kind == dakTwoCell && a.ToCol >= 1 && a.ToRow >= 1) {
      AppendAttr(AOut, "table:end-cell-address",
                 OdsRangeAddress(ASheet.Name(),
                                 TCellRange::Create(std::min(a.ToCol, MaxColumns), std::min(a.ToRow, MaxRows),
                                                    std::min(a.ToCol, MaxColumns), std::min(a.ToRow, MaxRows)),
                                 false));
      AOut += " table:end-x=\"" + InchText(std::max<int64_t>(a.ToColOffEmu, 0)) + "\" table:end-y=\"" +
              InchText(std::max<int64_t>(a.ToRowOffEmu, 0)) + "\"";
    }
    AOut += '>';
    if (chart) {
      std::string content = ChartObjectContent(*d, cx, cy);
      auto [known, added] = FChartFolders.try_emplace(std::move(content), std::string());
      if (added) {
        known->second = "Object " + std::to_string(++FChartCount);
        Extra.push_back({known->second + "/", {}, "application/vnd.oasis.opendocument.chart"});
        Extra.push_back({known->second + "/content.xml", known->first, "text/xml"});
        Extra.push_back({known->second + "/styles.xml", ChartObjectStyles, "text/xml"});
      }
      const std::string& folder = known->second;
      AOut += "<draw:object xlink:href=\"./" + folder +
              "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/>";
    } else {
      std::u16string type = AsciiLowerCase(TrimBlanks(d->ContentType()));
      const char* ext = type == u"image/jpeg" || type == u"image/jpg"   ? ".jpg"
                        : type == u"image/gif"                          ? ".gif"
                        : type == u"image/bmp"                          ? ".bmp"
                        : type == u"image/svg+xml"                      ? ".svg"
                        : type == u"image/tiff" || type == u"image/tif" ? ".tif"
                                                                        : ".png";
      if (type.empty()) type = u"image/png";
      auto [known, added] = FPicturePaths.try_emplace({d->SharedImageBytes().Identity(), ext}, std::string());
      if (added) {
        known->second = "Pictures/image" + std::to_string(++FPictureCount) + ext;
        Extra.push_back(
            {known->second, std::string(d->ImageBytes().begin(), d->ImageBytes().end()), Utf16ToUtf8(type)});
      }
      const std::string& path = known->second;
      AOut += "<draw:image xlink:href=\"" + path +
              "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/>";
    }
    AOut += "</draw:frame>";
  }
  for (; !openGroups.empty(); openGroups.pop_back()) AOut += "</draw:g>";
}

void TOdsContentWriter::WriteTableStart(const TWorksheet& ASheet) {
  FOut += "<table:table";
  AppendAttr(FOut, "table:name", ASheet.Name());
  FOut += " table:style-name=\"ta" + std::to_string(FBook.IndexOfSheet(&ASheet) + 1) + "\"";
  if (const TPageSetup& page = ASheet.PageSetup(); page.HasPrintArea()) {
    std::u16string ranges;
    for (const TCellRange& r :
         page.PrintAreaParts().empty() ? std::vector<TCellRange>{page.PrintArea()} : page.PrintAreaParts()) {
      if (!ranges.empty()) ranges += u' ';
      ranges += OdsRangeAddress(ASheet.Name(), r, true);
    }
    AppendAttr(FOut, "table:print-ranges", ranges);
  }
  if (ASheet.Protected()) WriteTableProtection(ASheet);
  FOut += '>';
}

// The protection's key: one kept from an ODS file as it was; a legacy password hash of a
// spreadsheet file ("password") as the key of its two bytes. Newer hashes of spreadsheet files
// have no ODS form: the sheet is written protected without a password.
void TOdsContentWriter::WriteTableProtection(const TWorksheet& ASheet) {
  FOut += " table:protected=\"true\"";
  std::u16string legacy;
  bool kept = false;
  for (const auto& [name, value] : ASheet.ProtectionOptions()) {
    if (name == u"password") legacy = value;
    if (name == u"table:protection-key" || name == u"table:protection-key-digest-algorithm" ||
        name == u"loext:protection-key-digest-algorithm-2") {
      AppendAttr(FOut, Utf16ToUtf8(name).c_str(), value);
      kept = true;
    }
  }
  if (kept || legacy.size() != 4 || !std::all_of(legacy.begin(), legacy.end(), [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
      }))
    return;
  const uint16_t hash = static_cast<uint16_t>(std::stoul(Utf16ToUtf8(legacy), nullptr, 16));
  FOut += " table:protection-key=\"" + OdsLegacyProtectionKey(hash) + "\" table:protection-key-digest-algorithm=\"" +
          OdsLegacyHashAlgorithm + "\" loext:protection-key-digest-algorithm-2=\"" + OdsSha1Algorithm + "\"";
}

void TOdsContentWriter::WriteColumns(const TWorksheet& ASheet, const TSheetPrep& APrep, TGroupNesting& AGroups) {
  auto levelOf = [&](size_t ARun) { return ARun < APrep.ColumnLevels.size() ? APrep.ColumnLevels[ARun] : 0; };
  // The print title columns as header columns, when no outline group reaches into them.
  int32_t titleFirst = 0, titleLast = -1;
  if (const TPageSetup& page = ASheet.PageSetup(); page.HasTitleCols()) {
    titleFirst = page.TitleCols().StartCol;
    titleLast = page.TitleCols().EndCol;
    int32_t col = 1;
    for (size_t run = 0; run < APrep.ColumnRuns.size(); ++run) {
      const int32_t last = col + static_cast<int32_t>(APrep.ColumnRuns[run].first) - 1;
      if (last >= titleFirst && col <= titleLast && levelOf(run) != 0) titleFirst = 0, titleLast = -1;
      col = last + 1;
    }
  }
  bool headerOpen = false;
  int32_t runCol = 1;
  for (size_t run = 0; run < APrep.ColumnRuns.size(); ++run) {
    const auto& [count, style] = APrep.ColumnRuns[run];
    const int32_t runLast = runCol + static_cast<int32_t>(count) - 1;
    const bool hidden = style.size() > 2 && style.ends_with("|h");
    // The run in pieces: before, inside and after the title columns.
    for (int32_t from = runCol; from <= runLast;) {
      const bool inside = from >= titleFirst && from <= titleLast;
      const int32_t to = inside              ? std::min(runLast, titleLast)
                         : from < titleFirst ? std::min(runLast, titleFirst - 1)
                                             : runLast;
      if (inside != headerOpen) {
        AGroups.To(0, "table:table-column-group");
        FOut += inside ? "<table:table-header-columns>" : "</table:table-header-columns>";
        headerOpen = inside;
      }
      AGroups.To(levelOf(run), "table:table-column-group", from, true);
      FOut += "<table:table-column table:style-name=\"" + (hidden ? style.substr(0, style.size() - 2) : style) + "\"";
      if (to > from) FOut += " table:number-columns-repeated=\"" + std::to_string(to - from + 1) + "\"";
      if (hidden) FOut += " table:visibility=\"collapse\"";
      FOut += " table:default-cell-style-name=\"" + APrep.ColumnCellStyles[run] + "\"/>";
      from = to + 1;
    }
    runCol = runLast + 1;
  }
  AGroups.To(0, "table:table-column-group");
  if (headerOpen) FOut += "</table:table-header-columns>";
}

TRowWritten TOdsContentWriter::WriteRowCells(std::string& AOut, const TWorksheet& ASheet, const TSheetPrep& APrep,
                                             int32_t ARow, TCellStore::const_iterator& ACell,
                                             TCellStore::const_iterator AEnd, size_t& AExtra, const TRowMerges& AMerges,
                                             int64_t& ABudget) {
  TRowWritten row;
  TRepeatRun cells(" table:number-columns-repeated=\"", ABudget);
  thread_local std::string cell;
  int32_t last = 0;
  while (true) {
    const bool haveCell = ACell != AEnd && ACell->Address().Row == ARow;
    const bool haveExtra = AExtra < APrep.Extra.size() && TCellAddress::FromPacked(APrep.Extra[AExtra]).Row == ARow;
    if (!haveCell && !haveExtra) break;
    const int32_t cellCol = haveCell ? ACell->Address().Col : MaxColumns + 1;
    const int32_t extraCol = haveExtra ? TCellAddress::FromPacked(APrep.Extra[AExtra]).Col : MaxColumns + 1;
    const int32_t col = std::min(cellCol, extraCol);
    TCellStore::TEntryPtr entry = cellCol == col ? TCellStore::TEntryPtr(*ACell) : nullptr;
    if (col >= 1 && col > last) {
      if (col > last + 1) {
        cells.Flush(AOut);
        AppendGapCells(AOut, AMerges, last + 1, col);
      }
      cell.clear();
      const auto [repeatable, hasValue] = WriteCell(cell, ASheet, col, ARow, entry, AMerges.Covered(col));
      cells.Add(AOut, cell, repeatable, !hasValue, 1);
      row.Repeatable = row.Repeatable && repeatable;
      row.HasValue = row.HasValue || hasValue;
      ++row.Stored;
      last = col;
      row.Any = true;
    }
    if (cellCol == col) ++ACell;
    if (extraCol == col) ++AExtra;
  }
  cells.Flush(AOut);
  row.Last = last;
  return row;
}

void TOdsContentWriter::WriteRow(std::string& AOut, TRepeatRun& ARows, const TWorksheet& ASheet,
                                 const TSheetPrep& APrep, int32_t ARow, std::pair<std::string_view, bool> AStyle,
                                 TCellStore::const_iterator& ACell, TCellStore::const_iterator AEnd, size_t& AExtra,
                                 const TRowMerges& AMerges, int64_t& ABudget) {
  thread_local std::string xml;
  xml.clear();
  AppendRowStart(xml, AStyle.first, AStyle.second ? HiddenRowVisibility(ASheet, ARow) : nullptr, FRowCellStyle);
  xml += '>';
  const TRowWritten cells = WriteRowCells(xml, ASheet, APrep, ARow, ACell, AEnd, AExtra, AMerges, ABudget);
  const size_t before = xml.size();
  AppendRowTail(xml, APrep, AMerges, cells.Last, FRowCellStyle);
  if (!cells.Any && xml.size() == before) xml += "<table:table-cell/>";
  xml += "</table:table-row>";
  // Rows under a merge span it or are covered by it: each stands alone.
  ARows.Add(AOut, xml, cells.Repeatable && !AMerges.Any(), !cells.HasValue, cells.Stored);
}

void TOdsContentWriter::AppendRowTail(std::string& AOut, const TSheetPrep& APrep, const TRowMerges& AMerges,
                                      int32_t ALast, std::string_view ACellStyle) {
  const int32_t to = ACellStyle.empty() ? APrep.FormattedTo : MaxColumns;
  if (to > ALast) AppendGapCells(AOut, AMerges, ALast + 1, to + 1, ACellStyle);
}

std::string TOdsContentWriter::EmptyRowCells(const TSheetPrep& APrep, std::string_view ACellStyle) {
  static const TRowMerges none(std::vector<TMergedRange>{});
  std::string cells;
  AppendRowTail(cells, APrep, none, 0, ACellStyle);
  return cells.empty() ? "<table:table-cell/>" : cells;
}

std::string_view TOdsContentWriter::RowCellStyle(const TSheetPrep& APrep, int32_t ARow) {
  const auto& runs = APrep.RowFormats;
  const auto it = std::upper_bound(runs.begin(), runs.end(), ARow,
                                   [](int32_t ARowAt, const auto& ARun) { return ARowAt < ARun.first.First; });
  if (it == runs.begin()) return {};
  const auto& run = *std::prev(it);
  return ARow <= run.first.Last ? std::string_view(run.second) : std::string_view();
}

void TOdsContentWriter::WriteEmptyRows(std::string& AOut, const TSheetPrep& APrep, int32_t AFirst, int32_t ALast,
                                       std::string_view AStyle) const {
  for (int32_t row = AFirst; row <= ALast;) {
    // The rows up to the next change of format.
    int32_t to = ALast;
    const auto next = std::lower_bound(APrep.RowFormats.begin(), APrep.RowFormats.end(), row,
                                       [](const auto& ARun, int32_t ARowAt) { return ARun.first.Last < ARowAt; });
    if (next != APrep.RowFormats.end())
      to = std::min(to, next->first.First > row ? next->first.First - 1 : next->first.Last);
    const std::string_view cellStyle = RowCellStyle(APrep, row);
    AppendEmptyRows(AOut, AStyle, to - row + 1, cellStyle, EmptyRowCells(APrep, cellStyle));
    row = to + 1;
  }
}

void TOdsContentWriter::WriteSheet(int32_t AIndex) {
  const TWorksheet& sheet = *FBook.GetSheet(AIndex);
  const TSheetPrep& prep = FPrep[static_cast<size_t>(AIndex)];
  FCurrentPrep = &prep;
  FSheetIndex = AIndex;
  WriteTableStart(sheet);
  TGroupNesting groups(FOut, sheet.Sizing());
  WriteColumns(sheet, prep, groups);
  // The print title rows as header rows, when no outline group reaches into them.
  int32_t titleFirst = 0, titleLast = -1;
  if (const TPageSetup& page = sheet.PageSetup(); page.HasTitleRows() && page.TitleRows().StartRow >= 1) {
    titleFirst = page.TitleRows().StartRow;
    titleLast = std::min(page.TitleRows().EndRow, MaxRows);
    if (titleLast - titleFirst > 10000) titleFirst = 0, titleLast = -1;
    for (int32_t r = titleFirst; r <= titleLast; ++r)
      if (sheet.Sizing().GetRowOutlineLevel(r) != 0) {
        titleFirst = 0, titleLast = -1;
        break;
      }
  }
  const std::string& defaultRowStyle = prep.DefaultRowStyle;
  if (titleFirst == 0 && WriteRowsInParallel(sheet, prep, defaultRowStyle)) {
    WriteConditions(AIndex);
    WriteSheetNames(sheet);
    FOut += "</table:table>";
    return;
  }
  TRowMerges merges(sheet.Merges().NonOverlapping());
  auto cellIt = sheet.Cells().begin();
  const auto cellEnd = sheet.Cells().end();
  size_t extraIt = 0;
  auto rowStyleIt = prep.RowStyles.begin();
  int32_t previous = 0, previousLevel = 0;
  bool headerOpen = false, headerDone = titleFirst == 0;
  TRepeatRun rows(" table:number-rows-repeated=\"", FRepeatBudget);
  while (true) {
    int64_t next = int64_t(MaxRows) + 1;
    if (cellIt != cellEnd) next = std::min<int64_t>(next, cellIt->Address().Row);
    if (extraIt < prep.Extra.size()) next = std::min<int64_t>(next, TCellAddress::FromPacked(prep.Extra[extraIt]).Row);
    if (rowStyleIt != prep.RowStyles.end()) next = std::min<int64_t>(next, rowStyleIt->first);
    // Header rows: the empty rows up to them, then the container; it closes after the last one.
    if (!headerDone && next >= titleFirst && previous < titleFirst) {
      rows.Flush(FOut);
      groups.To(0, "table:table-row-group");
      WriteEmptyRows(FOut, prep, previous + 1, titleFirst - 1, defaultRowStyle);
      FOut += "<table:table-header-rows>";
      previous = titleFirst - 1;
      headerOpen = headerDone = true;
    }
    if (headerOpen && next > titleLast) {
      rows.Flush(FOut);
      groups.To(0, "table:table-row-group");
      WriteEmptyRows(FOut, prep, previous + 1, titleLast, defaultRowStyle);
      FOut += "</table:table-header-rows>";
      previous = titleLast;
      headerOpen = false;
    }
    if (next > MaxRows) break;
    const int32_t row = static_cast<int32_t>(next);
    if (row < 1) {  // no row to write: every walk standing there moves on
      if (cellIt != cellEnd && cellIt->Address().Row == row) ++cellIt;
      if (extraIt < prep.Extra.size() && TCellAddress::FromPacked(prep.Extra[extraIt]).Row == row) ++extraIt;
      if (rowStyleIt != prep.RowStyles.end() && rowStyleIt->first == row) ++rowStyleIt;
      continue;
    }
    const int32_t level = std::clamp(sheet.Sizing().GetRowOutlineLevel(row), 0, 7);
    if (row - previous > 1 || level != previousLevel) rows.Flush(FOut);
    if (row - previous > 1) {
      groups.To(0, "table:table-row-group");
      WriteEmptyRows(FOut, prep, previous + 1, row - 1, defaultRowStyle);
    }
    const std::pair<std::string_view, bool> style = RowStyleOf(prep, rowStyleIt, row, defaultRowStyle);
    groups.To(level, "table:table-row-group", row);
    previousLevel = level;
    merges.MoveTo(row);
    FRowCellStyle = RowCellStyle(prep, row);
    WriteRow(FOut, rows, sheet, prep, row, style, cellIt, cellEnd, extraIt, merges, FRepeatBudget);
    FRowCellStyle = {};
    previous = row;
    Flush();
  }
  rows.Flush(FOut);
  groups.To(0, "table:table-row-group");
  // The rows after the last one to the sheet's end, so that other programs take their height
  // for the sheet's default.
  if (previous < MaxRows) WriteEmptyRows(FOut, prep, previous + 1, MaxRows, defaultRowStyle);
  WriteConditions(AIndex);
  WriteSheetNames(sheet);
  FOut += "</table:table>";
}

bool TOdsContentWriter::WriteRowsInParallel(const TWorksheet& ASheet, const TSheetPrep& APrep,
                                            const std::string& ADefaultRowStyle) {
  const TCellStore& cells = ASheet.Cells();
  if (FHelpers == 0 || cells.Count() < ParallelRowsMinCells || ASheet.Merges().Count() > 0 || !APrep.Extra.empty() ||
      !APrep.Drawings.empty() || !APrep.Validations.empty() || APrep.RichText || ASheet.Comments().Count() > 0 ||
      ASheet.HyperlinkCount() > 0 || !APrep.RowFormats.empty())
    return false;
  for (const auto& [row, level] : ASheet.Sizing().RowOutlineLevels())
    if (level > 0) return false;
  const unsigned helpers = FHelpers;
  // The helpers only read: every cell's format was looked up while preparing the sheet. A system
  // out of threads has the rows written on this one.
  std::optional<TOrderedWork<TRowRange>> started;
  try {
    started.emplace(helpers, [&](TRowRange& ARange) { WriteRowRange(ASheet, APrep, ADefaultRowStyle, ARange); });
  } catch (const std::system_error&) {
    return false;
  }
  TOrderedWork<TRowRange>& work = *started;
  int32_t previous = 0;
  std::vector<std::unique_ptr<TRowRange>> spare;  // ranges taken, kept for their text's capacity
  auto take = [&] {
    std::unique_ptr<TRowRange> range = work.TakeNext();
    // Written with repeats the whole load's budget no longer allows: again, within what is left.
    if (range->Copies > FRepeatBudget) {
      range->Budget = FRepeatBudget;
      WriteRowRange(ASheet, APrep, ADefaultRowStyle, *range);
    }
    FRepeatBudget -= range->Copies;
    if (range->First > 0) {
      if (range->First - previous > 1)
        AppendEmptyRows(FOut, ADefaultRowStyle, range->First - previous - 1, {}, EmptyRowCells(APrep, {}));
      FOut += range->Xml;
      previous = range->Last;
      Flush();
    }
    spare.push_back(std::move(range));
  };
  auto it = cells.begin();
  const auto end = cells.end();
  int32_t nextRow = 1;
  while (nextRow <= MaxRows) {
    std::unique_ptr<TRowRange> range;
    if (spare.empty()) {
      range = std::make_unique<TRowRange>(it);
    } else {
      range = std::move(spare.back());
      spare.pop_back();
      range->From = it;
      range->First = range->Last = 0;
    }
    range->Budget = std::numeric_limits<int64_t>::max() / 2;
    range->FirstRow = nextRow;
    // About RowRangeCells cells, and the rest of the last one's row.
    int32_t row = 0;
    for (std::size_t n = 0; it != end && n < RowRangeCells; ++n, ++it) row = it->Address().Row;
    while (it != end && it->Address().Row == row) ++it;
    range->To = it;
    range->LastRow = it == end ? MaxRows : it->Address().Row - 1;
    nextRow = range->LastRow + 1;
    work.Submit(std::move(range));
    while (work.Pending() >= helpers + 2) take();
  }
  while (work.Pending() > 0) take();
  if (previous < MaxRows) AppendEmptyRows(FOut, ADefaultRowStyle, MaxRows - previous, {}, EmptyRowCells(APrep, {}));
  return true;
}

void TOdsContentWriter::WriteRowRange(const TWorksheet& ASheet, const TSheetPrep& APrep,
                                      const std::string& ADefaultRowStyle, TRowRange& ARange) {
  std::string& out = ARange.Xml;
  out.clear();
  ARange.First = ARange.Last = 0;
  int64_t budget = ARange.Budget;
  TRepeatRun rows(" table:number-rows-repeated=\"", budget);
  const TRowMerges noMerges(std::vector<TMergedRange>{});
  size_t noExtra = 0;
  auto rowStyleIt = APrep.RowStyles.lower_bound(ARange.FirstRow);
  auto cellIt = ARange.From;
  int32_t previous = 0;
  for (;;) {
    int64_t next = int64_t(ARange.LastRow) + 1;
    if (cellIt != ARange.To) next = std::min<int64_t>(next, cellIt->Address().Row);
    if (rowStyleIt != APrep.RowStyles.end()) next = std::min<int64_t>(next, rowStyleIt->first);
    if (next > ARange.LastRow) break;
    const int32_t row = static_cast<int32_t>(next);
    if (previous == 0) {
      ARange.First = row;
    } else if (row - previous > 1) {
      rows.Flush(out);
      AppendEmptyRows(out, ADefaultRowStyle, row - previous - 1, {}, EmptyRowCells(APrep, {}));
    }
    const std::pair<std::string_view, bool> style = RowStyleOf(APrep, rowStyleIt, row, ADefaultRowStyle);
    WriteRow(out, rows, ASheet, APrep, row, style, cellIt, ARange.To, noExtra, noMerges, budget);
    previous = row;
  }
  rows.Flush(out);
  ARange.Last = previous;
  ARange.Copies = ARange.Budget - budget;
}

void TOdsContentWriter::WriteConditions(int32_t AIndex) {
  const TWorksheet& sheet = *FBook.GetSheet(AIndex);
  const TConditionalFormatList& list = sheet.ConditionalFormats();
  std::string x;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const auto named = FConditions.ByRule.find({AIndex, i});
    if (named == FConditions.ByRule.end()) continue;
    const TConditionalFormatRule rule = list.GetRule(i);
    std::u16string target;
    for (const TCellRange& r : rule.Ranges) {
      if (!target.empty()) target += u' ';
      target += OdsRangeAddress(sheet.Name(), r, false);
    }
    const TCellRange first = rule.Ranges.front().Normalize();
    const std::u16string baseCell = OdsRangeAddress(
        sheet.Name(), TCellRange::Create(first.StartCol, first.StartRow, first.StartCol, first.StartRow), false);
    x += "<calcext:conditional-format";
    AppendAttr(x, "calcext:target-range-address", target);
    x += ">";
    if (!rule.OtherType.empty()) {
      x += OdsOtherConditionXml(rule, named->second, baseCell);
    } else {
      x += "<calcext:condition calcext:apply-style-name=\"" + named->second + "\"";
      AppendAttr(x, "calcext:value", ConditionValue(rule));
      AppendAttr(x, "calcext:base-cell-address", baseCell);
      x += "/>";
    }
    x += "</calcext:conditional-format>";
  }
  if (!x.empty()) FOut += "<calcext:conditional-formats>" + x + "</calcext:conditional-formats>";
}

std::u16string ValidationCondition(const TDataValidationRule& ARule) {
  auto bound = [](const std::u16string& A) { return OpenFormulaBody(A.empty() ? u"0" : A); };
  auto comparison = [&](const std::u16string& AFunction) -> std::u16string {
    switch (ARule.Operator_) {
      case dvoBetween: return AFunction + u"-is-between(" + bound(ARule.Formula1) + u"," + bound(ARule.Formula2) + u")";
      case dvoNotBetween:
        return AFunction + u"-is-not-between(" + bound(ARule.Formula1) + u"," + bound(ARule.Formula2) + u")";
      case dvoEqual: return AFunction + u"()=" + bound(ARule.Formula1);
      case dvoNotEqual: return AFunction + u"()!=" + bound(ARule.Formula1);
      case dvoGreaterThan: return AFunction + u"()>" + bound(ARule.Formula1);
      case dvoLessThan: return AFunction + u"()<" + bound(ARule.Formula1);
      case dvoGreaterEqual: return AFunction + u"()>=" + bound(ARule.Formula1);
      case dvoLessEqual: return AFunction + u"()<=" + bound(ARule.Formula1);
    }
    return {};
  };
  switch (ARule.ValidationType) {
    case dvtList: {
      const std::u16string_view f = TrimBlanks(ARule.Formula1);
      if (f.size() >= 2 && f.front() == u'"' && f.back() == u'"') {
        std::u16string out = u"of:cell-content-is-in-list(";
        const std::u16string_view items = f.substr(1, f.size() - 2);
        size_t start = 0;
        bool first = true;
        while (start <= items.size()) {
          size_t comma = items.find(u',', start);
          if (comma == std::u16string_view::npos) comma = items.size();
          if (!first) out += u';';
          first = false;
          out += u'"';
          for (char16_t c : items.substr(start, comma - start)) {
            if (c == u'"') out += u'"';
            out += c;
          }
          out += u'"';
          start = comma + 1;
        }
        return out + u")";
      }
      return u"of:cell-content-is-in-list(" + bound(ARule.Formula1) + u")";
    }
    case dvtWhole: return u"of:cell-content-is-whole-number() and " + comparison(u"cell-content");
    case dvtDecimal: return u"of:cell-content-is-decimal-number() and " + comparison(u"cell-content");
    case dvtDate: return u"of:cell-content-is-date() and " + comparison(u"cell-content");
    case dvtTime: return u"of:cell-content-is-time() and " + comparison(u"cell-content");
    case dvtTextLength: return u"of:" + comparison(u"cell-content-text-length");
    case dvtCustom: return u"of:is-true-formula(" + bound(ARule.Formula1) + u")";
    default: return {};
  }
}

void TOdsContentWriter::WriteValidations() {
  if (FAllValidations.empty()) return;
  FOut += "<table:content-validations>";
  for (const auto& [sheetIndex, name, rule] : FAllValidations) {
    const TWorksheet& sheet = *FBook.GetSheet(sheetIndex);
    const TCellRange first = rule.Ranges.front().Normalize();
    FOut += "<table:content-validation table:name=\"" + name + "\"";
    const std::u16string condition = ValidationCondition(rule);
    if (!condition.empty()) AppendAttr(FOut, "table:condition", condition);
    FOut += std::string(" table:allow-empty-cell=\"") + (rule.AllowBlank ? "true" : "false") + "\"";
    AppendAttr(
        FOut, "table:base-cell-address",
        OdsRangeAddress(sheet.Name(),
                        TCellRange::Create(first.StartCol, first.StartRow, first.StartCol, first.StartRow), false));
    if (rule.ValidationType == dvtList)
      FOut += rule.HideDropDown ? " table:display-list=\"none\"" : " table:display-list=\"unsorted\"";
    FOut += '>';
    FOut += "<table:help-message";
    AppendAttr(FOut, "table:title", rule.PromptTitle);
    FOut += std::string(" table:display=\"") + (rule.ShowInputMessage ? "true" : "false") + "\">";
    if (!rule.Prompt.empty()) AppendParagraphs(FOut, rule.Prompt);
    FOut += "</table:help-message><table:error-message";
    AppendAttr(FOut, "table:title", rule.ErrorTitle);
    FOut += std::string(" table:message-type=\"") +
            (rule.ErrorStyle == dvesWarning       ? "warning"
             : rule.ErrorStyle == dvesInformation ? "information"
                                                  : "stop") +
            "\" table:display=\"" + (rule.ShowErrorMessage ? "true" : "false") + "\">";
    if (!rule.Error.empty()) AppendParagraphs(FOut, rule.Error);
    FOut += "</table:error-message></table:content-validation>";
    Flush();
  }
  FOut += "</table:content-validations>";
}

namespace {

// A named range's address, its parts relative where the name's reference ("N!B1", "$G1:$H1") has
// them, and the base cell they count from: A1, or further right and down where the name keeps a
// cell to the left or above as files do, wrapped ("XFD1" from A1 is "A1" from B1), which other
// programs do not wrap.
struct TNamedRangeAddress {
  std::u16string Base;
  std::u16string Address;
};

TNamedRangeAddress NamedRangeAddress(std::u16string_view ABaseSheet, std::u16string_view ASheet, const TCellRange& ARange,
                                     std::u16string_view AText) {
  const std::size_t bang = AText.rfind(u'!');
  const std::u16string_view ref = bang == std::u16string_view::npos ? AText : AText.substr(bang + 1);
  const std::size_t colon = ref.find(u':');
  const std::u16string_view parts[2] = {ref.substr(0, colon),
                                        colon == std::u16string_view::npos ? ref.substr(0, colon)
                                                                           : ref.substr(colon + 1)};
  const int32_t cols[2] = {ARange.StartCol, ARange.EndCol}, rows[2] = {ARange.StartRow, ARange.EndRow};
  bool colFixed[2], rowFixed[2];
  int32_t baseCol = 1, baseRow = 1;
  for (int i = 0; i < 2; ++i) {
    colFixed[i] = !parts[i].empty() && parts[i].front() == u'$';
    const std::size_t digit = parts[i].find_first_of(u"0123456789");
    rowFixed[i] = digit != std::u16string_view::npos && digit > 0 && parts[i][digit - 1] == u'$';
    // A relative part in the far half of the sheet is one that wrapped: it lies left of or above its user.
    if (!colFixed[i] && cols[i] - 1 >= MaxColumns / 2) baseCol = std::max(baseCol, MaxColumns - cols[i] + 2);
    if (!rowFixed[i] && rows[i] - 1 >= MaxRows / 2) baseRow = std::max(baseRow, MaxRows - rows[i] + 2);
  }
  auto wrap = [](int32_t AValue, int32_t AEnd) { return ((AValue - 1) % AEnd + AEnd) % AEnd + 1; };
  auto corner = [&](int i) {
    const int32_t col = colFixed[i] ? cols[i] : wrap(cols[i] + baseCol - 1, MaxColumns);
    const int32_t row = rowFixed[i] ? rows[i] : wrap(rows[i] + baseRow - 1, MaxRows);
    std::u16string out = OdsRangeAddress(ASheet, TCellRange::Create(col, row, col, row), true);
    out.resize(out.rfind(u'.') + 1);
    out += (colFixed[i] ? u"$" : u"") + ColToLetters(col) + (rowFixed[i] ? u"$" : u"") + IntToText(row);
    return out;
  };
  TNamedRangeAddress result;
  result.Address = colon == std::u16string_view::npos ? corner(0) : corner(0) + u":" + corner(1);
  result.Base = OdsRangeAddress(ABaseSheet, TCellRange::Create(baseCol, baseRow, baseCol, baseRow), true);
  return result;
}

}  // namespace

void TOdsContentWriter::WriteNames() {
  std::vector<std::pair<std::u16string, std::u16string>> names;
  for (const auto& [key, formula] : FBook.NamedFormulas()) names.emplace_back(FBook.NameSpelling(key), formula);
  WriteNameList(names, FBook.SheetCount() > 0 ? FBook.GetSheet(0)->Name() : u"Sheet1", 0);
}

void TOdsContentWriter::WriteSheetNames(const TWorksheet& ASheet) {
  std::vector<std::pair<std::u16string, std::u16string>> names;
  for (const auto& [key, local] : ASheet.LocalNames())
    names.emplace_back(local.Name.empty() ? key : local.Name, local.Formula);
  WriteNameList(names, ASheet.Name(), FBook.IndexOfSheet(&ASheet));
}

void TOdsContentWriter::WriteNameList(const std::vector<std::pair<std::u16string, std::u16string>>& ANames,
                                      const std::u16string& ASheet, int32_t ASheetIndex) {
  if (ANames.empty()) return;
  const std::u16string& firstSheet = ASheet;
  const std::u16string base = OdsRangeAddress(firstSheet, TCellRange::Create(1, 1, 1, 1), true);
  FOut += "<table:named-expressions>";
  for (const auto& [name, formula] : ANames) {
    // A name that is one plain reference is a named range; anything else an expression.
    const std::vector<TFormulaToken> tokens = TokenizeFormula(formula);
    bool isRange = tokens.size() == 1 &&
                   (tokens[0].Kind == ftCellRef || tokens[0].Kind == ftRangeRef || tokens[0].Kind == ftSheetRef);
    TCellRange range;
    std::u16string sheet;
    if (isRange) {
      const TFormulaToken& t = tokens[0];
      sheet = t.SheetName;
      if (t.Col < 1 || t.Row < 1 || sheet.starts_with(u"[")) isRange = false;  // not one in another file
      range = TCellRange::Create(t.Col, t.Row, t.Kind == ftRangeRef ? t.Col2 : t.Col,
                                 t.Kind == ftRangeRef ? t.Row2 : t.Row);
      if (range.EndCol < 1 || range.EndRow < 1) isRange = false;
    }
    if (isRange) {
      const TNamedRangeAddress address =
          NamedRangeAddress(firstSheet, sheet.empty() ? firstSheet : sheet, range,
                            std::u16string_view(formula).substr(static_cast<std::size_t>(tokens[0].StartIndex),
                                                                static_cast<std::size_t>(tokens[0].Length)));
      FOut += "<table:named-range";
      AppendAttr(FOut, "table:name", name);
      AppendAttr(FOut, "table:base-cell-address", address.Base);
      AppendAttr(FOut, "table:cell-range-address", address.Address);
      FOut += "/>";
    } else {
      FOut += "<table:named-expression";
      AppendAttr(FOut, "table:name", name);
      AppendAttr(FOut, "table:base-cell-address", base);
      AppendAttr(FOut, "table:expression",
                 OdsFormulaToOpenFormula(FormulaWithTableRanges(FBook, ASheetIndex, 0, 0, formula), FExternalIris));
      FOut += "/>";
    }
  }
  FOut += "</table:named-expressions>";
}

namespace {

// Ends a database range's opening tag with the filter it carries.
void CloseDatabaseRange(std::string& ARanges, const TSheetAutoFilter& AFilter) {
  const std::string filter = AFilter.IsEnabled() ? OdsFilterXml(AFilter) : std::string();
  ARanges += filter.empty() ? "/>" : ">" + filter + "</table:database-range>";
}

}  // namespace

void TOdsContentWriter::WriteDatabaseRanges() {
  std::string ranges;
  int32_t anonymous = 0;
  for (int32_t i = 0; i < FBook.SheetCount(); ++i) {
    const TWorksheet& sheet = *FBook.GetSheet(i);
    for (int32_t t = 0; t < sheet.Tables().Count(); ++t) {
      const TSheetTable* table = sheet.Tables().GetItem(t);
      ranges += "<table:database-range";
      AppendAttr(ranges, "table:name", table->Name());
      AppendAttr(ranges, "table:target-range-address", OdsRangeAddress(sheet.Name(), table->Ref(), true));
      ranges += std::string(" table:contains-header=\"") + (table->HasHeaderRow() ? "true" : "false") + "\"";
      if (table->HasTotalsRow()) ranges += " table:contains-footer=\"true\"";
      ranges += std::string(" table:display-filter-buttons=\"") + (table->ShowAutoFilter() ? "true" : "false") + "\"";
      CloseDatabaseRange(ranges, table->Filter());
    }
    if (sheet.AutoFilter().IsEnabled()) {
      ranges += "<table:database-range table:name=\"__Anonymous_Sheet_DB__" + std::to_string(anonymous++) + "\"";
      AppendAttr(ranges, "table:target-range-address", OdsRangeAddress(sheet.Name(), sheet.AutoFilter().Range(), true));
      ranges += " table:display-filter-buttons=\"true\"";
      CloseDatabaseRange(ranges, sheet.AutoFilter());
    }
  }
  if (!ranges.empty()) FOut += "<table:database-ranges>" + ranges + "</table:database-ranges>";
}

void TOdsContentWriter::Write() {
  const int32_t sheets = FBook.SheetCount();
  FPrep.resize(static_cast<size_t>(sheets));
  for (int32_t i = 0; i < sheets; ++i) PrepareSheet(i);
  FInfoStore = nullptr;
  // A table style per sheet: whether it shows, its tab's colour, the master page it prints with.
  for (int32_t i = 0; i < sheets; ++i) {
    const TWorksheet& sheet = *FBook.GetSheet(i);
    FSheetStyles += "<style:style style:name=\"ta" + std::to_string(i + 1) +
                    "\" style:family=\"table\" style:master-page-name=\"" + OdsMasterPageName(i) +
                    "\"><style:table-properties table:display=\"" + (sheet.IsVisible() ? "true" : "false") + "\"";
    if (sheet.HasTabColor()) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "#%06X",
                    static_cast<unsigned>(ResolveColor(sheet.TabColor(), &FBook.Theme()) & 0xFFFFFFu));
      FSheetStyles += std::string(" table:tab-color=\"") + hex + "\"";
    }
    FSheetStyles += "/></style:style>";
  }
  FOut = ContentHead;
  // Fonts named by styles.
  FOut += "<office:font-face-decls>";
  std::set<std::u16string> fonts;
  fonts.insert(FBook.StyleSheet().GetCellXf(0).Font.Name);
  for (const TCellFormat& f : FBook.StyleSheet().CellXfs()) fonts.insert(f.Font.Name);
  for (const std::u16string& font : FStyles.FontNames()) fonts.insert(font);
  for (const std::u16string& font : fonts) {
    if (font.empty()) continue;
    FOut += "<style:font-face";
    AppendAttr(FOut, "style:name", font);
    AppendAttr(FOut, "svg:font-family", font);
    FOut += "/>";
  }
  FOut += "</office:font-face-decls><office:automatic-styles>" + FSheetStyles + FStyles.BuildAutomaticStylesXml() +
          "</office:automatic-styles><office:body><office:spreadsheet>";
  // Formulas compute as ours do: texts compared regardless of case, criteria with wildcards and
  // not regular expressions, no labels taken for names (the format's defaults differ).
  FOut +=
      "<table:calculation-settings table:case-sensitive=\"false\" table:automatic-find-labels=\"false\" "
      "table:use-regular-expressions=\"false\" table:use-wildcards=\"true\">";
  if (FBook.Date1904()) FOut += "<table:null-date table:date-value=\"1904-01-01\"/>";
  // Cycles computed by iteration, and how far; the element only where a setting is not the
  // format's default (off, 100 steps, 0.001).
  const TCalcSettings& calc = FBook.CalcSettings();
  if (calc.Iterate || calc.IterateCount != 100 || calc.IterateDelta != 0.001) {
    FOut += "<table:iteration";
    if (calc.Iterate) FOut += " table:status=\"enable\"";
    FOut += " table:steps=\"" + std::to_string(calc.IterateCount) + "\" table:maximum-difference=\"" +
            OdsNumberText(calc.IterateDelta) + "\"/>";
  }
  FOut += "</table:calculation-settings>";
  WriteValidations();
  for (int32_t i = 0; i < sheets; ++i) WriteSheet(i);
  WriteNames();
  WriteDatabaseRanges();
  FOut += "</office:spreadsheet></office:body></office:document-content>";
  Flush(true);
}

std::string Manifest(const std::vector<TOdsExtraPart>& AExtra) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
      "manifest:version=\"1.2\">"
      "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" "
      "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
      "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
      "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
      "<manifest:file-entry manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>"
      "<manifest:file-entry manifest:full-path=\"settings.xml\" manifest:media-type=\"text/xml\"/>";
  for (const TOdsExtraPart& part : AExtra) {
    x += "<manifest:file-entry manifest:full-path=\"";
    OdsAppendEscaped(x, part.Name);
    x += "\" manifest:media-type=\"";
    OdsAppendEscaped(x, part.MediaType);
    x += "\"/>";
  }
  return x + "</manifest:manifest>";
}

const char* const Meta =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" office:version=\"1.2\">"
    "<office:meta><meta:generator>Quadrivon</meta:generator></office:meta></office:document-meta>";

}  // namespace

void TOdsWriter::SaveToStream(TWorkbook& AWorkbook, std::ostream& AStream) {
  SaveToStream(AWorkbook, AStream, PartReadingHelpers());
}

void TOdsWriter::SaveToStream(TWorkbook& AWorkbook, std::ostream& AStream, unsigned AHelpers) {
  // The names every format can carry, checked before a byte is written.
  for (const auto& sheet : AWorkbook.Sheets())
    if (const std::u16string breach = SheetNameBreach(sheet->Name()); !breach.empty())
      throw EOdsWriteError("The sheet name \"" + Utf16ToUtf8(sheet->Name()) +
                           "\" cannot be saved in an ODS file: " + Utf16ToUtf8(breach));
  // ODS holds each cell's text in full: a text many cells share (one entry of an XLSX file's
  // shared strings, the result of a block of cells) is written once per cell. Texts past what the
  // content part may hold as it is opened again refuse the file before anything is written.
  const int64_t maxText = static_cast<int64_t>(OdsArchiveLimits().MaxPartBytes);
  int64_t texts = 0;
  auto add = [&](std::size_t AChars) {
    texts += static_cast<int64_t>(AChars);
    if (texts > maxText)
      throw EOdsWriteError("The cells' texts come to more than " + GroupedDigits(uint64_t(maxText)) +
                           " characters as an ODS file writes them, each cell's text in full, past what an ODS file "
                           "is opened with; the file was not saved. XLSX keeps a text that many cells share once.");
  };
  for (const auto& sheet : AWorkbook.Sheets()) {
    for (const TCellStore::TEntry& e : sheet->Cells()) {
      if (e.ValueKind() == cvkText) add(e.Value().Text.size());
      if (const TCellStore::TSideRecord* side = e.Side(); side && e.IsFormula())
        add(side->Value.Formula.size() + side->CachedValue.Text.size());
    }
    // The results of spilling formulas and blocks, in the cells they are written to.
    std::size_t spilled = 0;
    for (const auto& [key, spill] : sheet->Spills().Items()) {
      if (spill.Repeats && int64_t{spill.ColCount()} * spill.RowCount() > MaxBlockCellsWritten) continue;
      for (int32_t r = spill.AnchorRow; r <= spill.EndRow && spilled < MaxSpilledCellsWritten; ++r)
        for (int32_t c = spill.AnchorCol; c <= spill.EndCol && spilled < MaxSpilledCellsWritten; ++c, ++spilled)
          if (const TCellValue v = spill.ValueAt(c, r); v.Kind == cvkText) add(v.Text.size());
    }
  }
  TOdsZipWriter zip(AStream);
  zip.AddStored("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
  zip.AddDeflated("meta.xml", Meta);
  const TConditionStyles conditions = CollectConditionStyles(AWorkbook);
  const TOdsPageStylesXml pages = OdsPageStylesXml(AWorkbook);
  zip.AddDeflated("styles.xml",
                  TOdsStyleRegistry::BuildStylesXml(AWorkbook.StyleSheet().GetCellXf(0), conditions.Styles,
                                                    &AWorkbook.Theme(), pages.Layouts, pages.Masters));
  zip.AddDeflated("settings.xml", SettingsXml(AWorkbook));
  zip.BeginEntry("content.xml");
  TOdsContentWriter content(AWorkbook, zip, conditions, AHelpers);
  content.Write();
  zip.EndEntry();
  // Pictures and chart objects the content named; the manifest lists them, folders included.
  for (const TOdsExtraPart& part : content.Extra)
    if (!part.Name.empty() && part.Name.back() != '/') zip.AddDeflated(part.Name, part.Bytes);
  zip.AddDeflated("META-INF/manifest.xml", Manifest(content.Extra));
  zip.Close();
  AWorkbook.ClearModified();
}

void TOdsWriter::SaveToFile(TWorkbook& AWorkbook, const std::string& AFileName) {
  SaveToFile(AWorkbook, AFileName, nullptr);
}

void TOdsWriter::SaveToFile(TWorkbook& AWorkbook, const std::string& AFileName, std::vector<std::string>* AMessages) {
  SaveToFileViaTemp(AFileName, [&](std::ostream& AStream) { SaveToStream(AWorkbook, AStream); });
  AWorkbook.ClearModified();
  if (AMessages)
    if (std::string left = LeftOut(AWorkbook); !left.empty()) AMessages->push_back(std::move(left));
}

namespace {

// The cells whose font, or a run of whose text, has an accounting underline.
int64_t AccountingUnderlines(const TWorkbook& ABook) {
  const auto accounting = [](const TCellFontInfo& AFont) {
    return AFont.Underline == usSingleAccounting || AFont.Underline == usDoubleAccounting;
  };
  int64_t cells = 0;
  for (const auto& sheet : ABook.Sheets()) {
    std::vector<int8_t> byFormat;  // by format id: 0 not yet seen, 1 without, 2 with
    for (const TCellStore::TEntry& e : sheet->Cells()) {
      const uint32_t id = e.FormatId();
      if (id >= byFormat.size()) byFormat.resize(id + 1, 0);
      if (byFormat[id] == 0) {
        const TCellStore::TFormatKey& key = sheet->Cells().FormatOf(e);
        byFormat[id] =
            accounting(key.HasOverride ? key.Override.Font : ABook.StyleSheet().GetCellXf(key.StyleIndex).Font) ? 2 : 1;
      }
      bool runs = false;
      if (const TCellStore::TSideRecord* side = e.Side())
        runs = std::any_of(side->RichText().begin(), side->RichText().end(),
                           [&](const TRichTextRun& ARun) { return accounting(ARun.Font); });
      cells += byFormat[id] == 2 || runs ? 1 : 0;
    }
  }
  return cells;
}

// The embedded objects and the controls of a sheet's kept elements: each "oleObject" and
// "control" element, not those of a fallback (another form of one counted already).
void CountKeptObjects(const std::string& AXml, int64_t& AObjects, int64_t& AControls) {
  if (AXml.empty()) return;
  try {
    const auto doc = LoadXmlDocument("<kept>" + AXml + "</kept>");
    XmlWalkDescendants(doc->document_element(), [&](TXmlNode ANode) {
      if (ANode.type() != pugi::node_element || XmlLocalNameIs(ANode, "Fallback")) return xwsSkipChildren;
      if (XmlLocalNameIs(ANode, "oleObject")) ++AObjects;
      else if (XmlLocalNameIs(ANode, "control")) ++AControls;
      else return xwsEnterChildren;
      return xwsSkipChildren;
    });
  } catch (const EXmlParseError&) {
  }
}

// Whether the workbook keeps a macro project.
bool KeepsMacros(const TWorkbook& ABook) {
  return std::any_of(ABook.KeptParts().Parts.begin(), ABook.KeptParts().Parts.end(), [](const TKeptPart& APart) {
    return APart.ContentType.find(u"vbaProject") != std::u16string::npos ||
           AsciiLowerCase(APart.Path).ends_with(u"vbaproject.bin");
  });
}

}  // namespace

std::string TOdsWriter::LeftOut(const TWorkbook& AWorkbook) {
  int64_t pivots = 0, slicers = 0, conditions = 0, names = 0, objects = 0, controls = 0, criteria = 0;
  // Names whose reference into another workbook names no file the link gives keep their formula
  // as written, which other programs read as an error.
  const TOdsExternalBookIri iris = ExternalBookIris(AWorkbook);
  auto nameKept = [&](const std::u16string& AFormula) {
    bool unresolved = false;
    if (AFormula.find(u'[') != std::u16string::npos) (void)OdsFormulaToOpenFormula(AFormula, iris, &unresolved);
    names += unresolved ? 1 : 0;
  };
  for (const auto& [key, formula] : AWorkbook.NamedFormulas()) nameKept(formula);
  for (const auto& sheet : AWorkbook.Sheets()) {
    for (const auto& [key, local] : sheet->LocalNames()) nameKept(local.Formula);
    pivots += sheet->PivotTables().Count();
    slicers += sheet->Slicers().Count();
    CountKeptObjects(sheet->KeptParts().SheetXml, objects, controls);
    const TConditionalFormatList& list = sheet->ConditionalFormats();
    for (int32_t i = 0; i < list.Count(); ++i) conditions += ConditionWritable(list.GetRule(i)) ? 0 : 1;
    sheet->ForEachFilter([&](const TSheetAutoFilter& AFilter) { criteria += OdsFilterCriteriaLeftOut(AFilter); });
  }
  std::vector<std::string> kinds;
  auto count = [&](int64_t AHow, const char* AOne, const char* AMany, const char* AWhy) {
    if (AHow > 0) kinds.push_back((AHow == 1 ? std::string("1 ") + AOne : std::to_string(AHow) + " " + AMany) + AWhy);
  };
  count(pivots, "pivot table", "pivot tables", " (the cells keep their results as values)");
  count(slicers, "slicer", "slicers", "");
  if (KeepsMacros(AWorkbook)) kinds.push_back("the macro project");
  count(objects, "embedded document or OLE object", "embedded documents and OLE objects", "");
  count(controls, "form or ActiveX control", "form and ActiveX controls", "");
  count(conditions, "conditional format", "conditional formats", " of a kind the format has no form for");
  count(criteria, "filter criterion", "filter criteria",
        " of a kind the format has no form for (dynamic, colour, icon, date groups; the rows they hide stay hidden "
        "by the filter)");
  count(names, "name", "names", " referring to another workbook that names no file");
  count(AccountingUnderlines(AWorkbook), "cell's accounting underline", "cells' accounting underlines",
        " (the format has none: a plain single or double underline stands in its place)");
  if (!AWorkbook.ExternalLinks().empty())
    count(static_cast<int64_t>(AWorkbook.ExternalLinks().size()), "link to another workbook",
          "links to other workbooks", "");
  if (kinds.empty()) return {};
  std::string text = "An ODS file does not keep all of this workbook; not in the file: ";
  for (size_t i = 0; i < kinds.size(); ++i) text += (i == 0 ? "" : i + 1 == kinds.size() ? " and " : ", ") + kinds[i];
  return text;
}

}  // namespace Quadrivon
