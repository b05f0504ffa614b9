#include "Quadrivon.IO.Xlsx.SheetParts.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <utility>

#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.IO.Xlsx.ConditionalFormats.hpp"
#include "Quadrivon.IO.Xlsx.Xml.Internal.hpp"

namespace Quadrivon {

namespace {

std::u16string LowerAttr(TXmlNode ANode, std::u16string_view AName) {
  return AsciiLowerCase(TrimBlanks(XlsxAttr(ANode, AName, u"")));
}

// ---- data validations ----

TDataValidationType ValidationType(std::u16string_view AName) {
  static constexpr std::pair<std::u16string_view, TDataValidationType> Types[] = {
      {u"list", dvtList}, {u"whole", dvtWhole},           {u"decimal", dvtDecimal},
      {u"date", dvtDate}, {u"textlength", dvtTextLength}, {u"custom", dvtCustom},
      {u"time", dvtTime}};
  for (const auto& [name, type] : Types)
    if (AName == name) return type;
  return dvtNone;
}

TDataValidationOperator ValidationOperator(std::u16string_view AName) {
  static constexpr std::pair<std::u16string_view, TDataValidationOperator> Ops[] = {
      {u"notbetween", dvoNotBetween},    {u"equal", dvoEqual},       {u"notequal", dvoNotEqual},
      {u"greaterthan", dvoGreaterThan},  {u"lessthan", dvoLessThan}, {u"greaterthanorequal", dvoGreaterEqual},
      {u"lessthanorequal", dvoLessEqual}};
  for (const auto& [name, op] : Ops)
    if (AName == name) return op;
  return dvoBetween;
}

TDataValidationRule ReadValidationRule(TXmlNode ANode, int32_t ANumber) {
  TDataValidationRule rule;
  rule.ValidationType = ValidationType(LowerAttr(ANode, u"type"));
  rule.Operator_ = ValidationOperator(LowerAttr(ANode, u"operator"));
  const std::u16string style = LowerAttr(ANode, u"errorStyle");
  rule.ErrorStyle = style == u"warning" ? dvesWarning : style == u"information" ? dvesInformation : dvesStop;
  rule.Name = u"xlsx" + IntToText(ANumber);
  rule.Prompt = XlsxAttr(ANode, u"prompt", u"");
  rule.PromptTitle = XlsxAttr(ANode, u"promptTitle", u"");
  rule.ShowInputMessage = XlsxAttr(ANode, u"showInputMessage", u"") != u"0" && !rule.Prompt.empty();
  rule.Formula1 = TrimBlanks(XlsxNodeText(XlsxFindChild(ANode, u"formula1")));
  rule.Formula2 = TrimBlanks(XlsxNodeText(XlsxFindChild(ANode, u"formula2")));
  // Absent, the flag is off: such a rule refuses a cell left blank.
  const std::u16string allowBlank = AsciiLowerCase(TrimBlanks(XlsxAttr(ANode, u"allowBlank", u"0")));
  rule.AllowBlank = allowBlank == u"1" || allowBlank == u"true";
  rule.ShowErrorMessage = XlsxAttr(ANode, u"showErrorMessage", u"") != u"0";
  rule.ErrorTitle = XlsxAttr(ANode, u"errorTitle", u"");
  rule.Error = XlsxAttr(ANode, u"error", u"");
  // The attribute's name says the opposite of what it does: set, the cell shows no drop-down.
  const std::u16string hide = AsciiLowerCase(TrimBlanks(XlsxAttr(ANode, u"showDropDown", u"0")));
  rule.HideDropDown = hide == u"1" || hide == u"true";
  return rule;
}

// ---- page setup ----

void ReadMargins(TXmlNode ANode, TPageSetup& APage) {
  if (!ANode) return;
  APage.SetMarginLeft(XlsxAttrFloat(ANode, u"left", APage.MarginLeft()));
  APage.SetMarginRight(XlsxAttrFloat(ANode, u"right", APage.MarginRight()));
  APage.SetMarginTop(XlsxAttrFloat(ANode, u"top", APage.MarginTop()));
  APage.SetMarginBottom(XlsxAttrFloat(ANode, u"bottom", APage.MarginBottom()));
  APage.SetMarginHeader(XlsxAttrFloat(ANode, u"header", APage.MarginHeader()));
  APage.SetMarginFooter(XlsxAttrFloat(ANode, u"footer", APage.MarginFooter()));
}

// A paper dimension in inches: a measure with its unit ("210mm", "8.5in", also cm, pt, pc and pi),
// or a plain number in twentieths of a point. False for anything else, or a size not above 0.
bool PaperInches(std::u16string_view AText, double& AInches) {
  static constexpr std::pair<std::u16string_view, double> Units[] = {
      {u"mm", 1 / 25.4}, {u"cm", 1 / 2.54}, {u"in", 1.0}, {u"pt", 1 / 72.0}, {u"pc", 1 / 6.0}, {u"pi", 1 / 6.0}};
  AText = TrimBlanks(AText);
  double factor = 1 / 1440.0;
  for (const auto& [unit, inches] : Units)
    if (AText.size() > unit.size() && SameTextAscii(AText.substr(AText.size() - unit.size()), unit)) {
      AText.remove_suffix(unit.size());
      factor = inches;
      break;
    }
  double value = 0;
  if (!TryParseDouble(AText, value) || !std::isfinite(value) || value <= 0) return false;
  AInches = value * factor;
  return true;
}

void ReadPaper(TXmlNode ANode, TPageSetup& APage) {
  // A sheet that names no paper prints on the reader's default one, and a save names none.
  if (!HasAttr(ANode, "paperSize") && !HasAttr(ANode, "paperWidth") && !HasAttr(ANode, "paperHeight")) return;
  const int32_t code = XlsxAttrInt(ANode, u"paperSize", 0);
  // Code 0 names no paper: the sheet prints on the printer's own, as one naming none, and a save
  // names code 0 again. Only a size given beside it makes it a paper of its own.
  const bool zero = HasAttr(ANode, "paperSize") && code <= 0;
  if (zero) APage.SetFileGave(TPageSetup::fgPaperCodeZero);
  if (zero && !HasAttr(ANode, "paperWidth") && !HasAttr(ANode, "paperHeight")) return;
  APage.SetPaperSize(code > 0 ? PaperSizeFromOOXML(code) : psCustom);
  APage.SetPaperCode(code);  // a printer's own code is kept as it is
  if (APage.PaperSize() != psCustom) return;
  double inches = 0;
  if (PaperInches(XlsxAttr(ANode, u"paperWidth", u""), inches)) APage.SetPaperWidthInches(inches);
  if (PaperInches(XlsxAttr(ANode, u"paperHeight", u""), inches)) APage.SetPaperHeightInches(inches);
}

void ReadPageSetupElement(TXmlNode ANode, TPageSetup& APage) {
  if (!ANode) return;
  ReadPaper(ANode, APage);
  const std::u16string orientation = AsciiLowerCase(XlsxAttr(ANode, u"orientation", u""));
  if (orientation == u"landscape") APage.SetOrientation(poLandscape);
  else if (orientation == u"portrait") APage.SetOrientation(poPortrait);
  if (orientation == u"landscape" || orientation == u"portrait") APage.SetFileGave(TPageSetup::fgOrientation);
  if (HasAttr(ANode, "scale")) APage.SetScalePercent(XlsxAttrInt(ANode, u"scale", 100));
  // The fit sizes are kept whether or not the page is fitted: only the sheet's properties turn
  // fitting on (ReadPageSetup), and until then the scale prints.
  if (HasAttr(ANode, "fitToWidth")) {
    APage.SetFitToWidth(XlsxAttrInt(ANode, u"fitToWidth", 1));
    APage.SetFileGave(TPageSetup::fgFitToWidth);
  }
  if (HasAttr(ANode, "fitToHeight")) {
    APage.SetFitToHeight(XlsxAttrInt(ANode, u"fitToHeight", 1));
    APage.SetFileGave(TPageSetup::fgFitToHeight);
  }
  // The first page's number counts only where the page setup says to use it; else the pages are
  // numbered on from the sheets before.
  if (HasAttr(ANode, "firstPageNumber") && AttrIsTrue(ANode, u"useFirstPageNumber"))
    APage.SetFirstPageNumber(XlsxAttrInt(ANode, u"firstPageNumber", 0));
  APage.SetPageOrder(AsciiLowerCase(XlsxAttr(ANode, u"pageOrder", u"")) == u"overthendown" ? poOverThenDown
                                                                                           : poDownThenOver);
  if (HasAttr(ANode, "usePrinterDefaults")) APage.SetUsePrinterDefaults(AttrIsTrue(ANode, u"usePrinterDefaults"));
  if (HasAttr(ANode, "blackAndWhite")) APage.SetBlackAndWhite(AttrIsTrue(ANode, u"blackAndWhite"));
  if (HasAttr(ANode, "draft")) APage.SetDraftQuality(AttrIsTrue(ANode, u"draft"));
  const std::u16string comments = AsciiLowerCase(XlsxAttr(ANode, u"cellComments", u""));
  APage.SetCommentsMode(comments == u"atend" ? pcmAtEnd : comments == u"asdisplayed" ? pcmAsDisplayed : pcmNone);
  const std::u16string errors = AsciiLowerCase(XlsxAttr(ANode, u"errors", u""));
  APage.SetErrorsMode(errors == u"blank"  ? pemBlank
                      : errors == u"dash" ? pemDash
                      : errors == u"na"   ? pemNA
                                          : pemDisplayed);
}

void ReadPrintOptions(TXmlNode ANode, TPageSetup& APage) {
  if (!ANode) return;
  if (HasAttr(ANode, "gridLines")) APage.SetPrintGridlines(AttrIsTrue(ANode, u"gridLines"));
  if (HasAttr(ANode, "headings")) APage.SetPrintHeadings(AttrIsTrue(ANode, u"headings"));
  if (HasAttr(ANode, "horizontalCentered")) APage.SetCenterHorizontally(AttrIsTrue(ANode, u"horizontalCentered"));
  if (HasAttr(ANode, "verticalCentered")) APage.SetCenterVertically(AttrIsTrue(ANode, u"verticalCentered"));
}

void ReadBreaks(TXmlNode ANode, TPageSetup& APage, bool ARows) {
  ForEachChildNamed(ANode, "brk", [&](TXmlNode ABreak) {
    const int64_t at = int64_t(XlsxAttrInt(ABreak, u"id", 0)) + 1;
    if (at > (ARows ? MaxRows : MaxColumns)) return;
    if (ARows) APage.AddRowBreak(static_cast<int32_t>(at));
    else APage.AddColBreak(static_cast<int32_t>(at));
  });
}

// ---- hyperlinks ----

// A place in the workbook as "#" and the place, as the model keeps such links; a link out of the
// workbook as its address, with "#" and the place inside the other file or page after it.
std::u16string HyperlinkTarget(TXmlNode ANode, const TXlsxRelationshipMap& ARelationships) {
  std::u16string location(TrimBlanks(XlsxAttr(ANode, u"location", u"")));
  if (!location.empty() && location.front() == u'#') location.erase(0, 1);
  std::u16string id = XlsxAttr(ANode, u"id", u"");
  if (id.empty()) id = XlsxAttr(ANode, u"r:id", u"");
  const auto it = id.empty() ? ARelationships.end() : ARelationships.find(id);
  const std::u16string address = it == ARelationships.end() ? std::u16string() : std::u16string(TrimBlanks(it->second));
  if (address.empty()) return location.empty() ? location : u"#" + location;
  return location.empty() ? address : address + u"#" + location;
}

// ---- tables ----

// An element of a criterion the filter keeps: its local name and its attributes as read.
TKeptFilterElement KeptFilterElement(TXmlNode ANode) {
  TKeptFilterElement e;
  e.Name = Utf8ToUtf16(XmlLocalName(ANode.name()));
  for (TXmlAttribute a : ANode.attributes()) e.Attributes.emplace_back(Utf8ToUtf16(a.name()), Utf8ToUtf16(a.value()));
  return e;
}

// The criterion element with its child elements, kept as read.
TKeptFilterCriterion KeptFilterCriterion(TXmlNode ACriterion) {
  TKeptFilterCriterion c;
  c.Element = KeptFilterElement(ACriterion);
  for (TXmlNode child : ACriterion.children())
    if (child.type() == pugi::node_element) c.Items.push_back(KeptFilterElement(child));
  return c;
}

// ---- kept criteria the format allows ----

// A kept criterion is written back as read, so one the format does not allow (a made-up operator,
// more than two comparisons, a month 13) would make the saved file one other programs refuse. Each
// attribute is checked against its type; an attribute the element does not have fails too.
enum TAttrType { atBool, atDouble, atUnsigned, atText, atDateTime, atEnum };

struct TAttrRule {
  std::u16string_view Name;
  TAttrType Type;
  int64_t Min = 0, Max = 0;                                // atUnsigned: the range
  std::initializer_list<std::u16string_view> Values = {};  // atEnum: the values allowed
  bool Required = false;
};

constexpr std::initializer_list<std::u16string_view> FilterOperators = {
    u"equal", u"lessThan", u"lessThanOrEqual", u"notEqual", u"greaterThanOrEqual", u"greaterThan"};
constexpr std::initializer_list<std::u16string_view> DynamicFilterTypes = {
    u"null",        u"aboveAverage", u"belowAverage", u"tomorrow",  u"today",      u"yesterday",   u"nextWeek",
    u"thisWeek",    u"lastWeek",     u"nextMonth",    u"thisMonth", u"lastMonth",  u"nextQuarter", u"thisQuarter",
    u"lastQuarter", u"nextYear",     u"thisYear",     u"lastYear",  u"yearToDate", u"Q1",          u"Q2",
    u"Q3",          u"Q4",           u"M1",           u"M2",        u"M3",         u"M4",          u"M5",
    u"M6",          u"M7",           u"M8",           u"M9",        u"M10",        u"M11",         u"M12"};
constexpr std::initializer_list<std::u16string_view> IconSets = {
    u"3Arrows",        u"3ArrowsGray", u"3Flags",      u"3TrafficLights1", u"3TrafficLights2", u"3Signs",
    u"3Symbols",       u"3Symbols2",   u"4Arrows",     u"4ArrowsGray",     u"4RedToBlack",     u"4Rating",
    u"4TrafficLights", u"5Arrows",     u"5ArrowsGray", u"5Rating",         u"5Quarters"};
constexpr std::initializer_list<std::u16string_view> CalendarTypes = {u"none",
                                                                      u"gregorian",
                                                                      u"gregorianUs",
                                                                      u"japan",
                                                                      u"taiwan",
                                                                      u"korea",
                                                                      u"hijri",
                                                                      u"thai",
                                                                      u"hebrew",
                                                                      u"gregorianMeFrench",
                                                                      u"gregorianArabic",
                                                                      u"gregorianXlitEnglish",
                                                                      u"gregorianXlitFrench"};
constexpr std::initializer_list<std::u16string_view> DateGroupings = {u"year", u"month",  u"day",
                                                                      u"hour", u"minute", u"second"};
constexpr int64_t MaxUnsigned = 4294967295;

bool ValueFits(const TAttrRule& ARule, std::u16string_view AValue) {
  switch (ARule.Type) {
    case atBool: return AValue == u"1" || AValue == u"0" || AValue == u"true" || AValue == u"false";
    case atDouble: {
      double d = 0;
      return TryParseDouble(AValue, d) && std::isfinite(d);
    }
    case atUnsigned: {
      int64_t n = 0;
      return TryParseInt64(AValue, n) && n >= ARule.Min && n <= ARule.Max;
    }
    case atDateTime: return !AValue.empty() && AValue.size() <= 64;
    case atEnum: return std::find(ARule.Values.begin(), ARule.Values.end(), AValue) != ARule.Values.end();
    case atText: return true;
  }
  return false;
}

// Whether the element carries only the attributes of ARules, each of its type, and every
// required one. Namespace declarations and attributes of other namespaces are left to the writer.
bool AttributesFit(const TKeptFilterElement& AElement, std::initializer_list<TAttrRule> ARules) {
  for (const auto& attribute : AElement.Attributes) {
    const auto& name = attribute.first;
    if (name.starts_with(u"xmlns") || name.find(u':') != std::u16string::npos) continue;
    const auto rule = std::find_if(ARules.begin(), ARules.end(), [&](const TAttrRule& R) { return R.Name == name; });
    if (rule == ARules.end() || !ValueFits(*rule, attribute.second)) return false;
  }
  for (const TAttrRule& rule : ARules)
    if (rule.Required && std::none_of(AElement.Attributes.begin(), AElement.Attributes.end(),
                                      [&](const auto& A) { return A.first == rule.Name; }))
      return false;
  return true;
}

// A date group names the parts its grouping needs: a day group its year, month and day.
bool DateGroupItemFits(const TKeptFilterElement& AItem) {
  if (!AttributesFit(AItem, {{u"year", atUnsigned, 0, 65535, {}, true},
                             {u"month", atUnsigned, 1, 12},
                             {u"day", atUnsigned, 1, 31},
                             {u"hour", atUnsigned, 0, 23},
                             {u"minute", atUnsigned, 0, 59},
                             {u"second", atUnsigned, 0, 59},
                             {u"dateTimeGrouping", atEnum, 0, 0, DateGroupings, true}}))
    return false;
  const std::u16string grouping = AItem.Attr(u"dateTimeGrouping");
  const auto at = std::find(DateGroupings.begin(), DateGroupings.end(), grouping);
  for (auto part = DateGroupings.begin() + 1; part <= at; ++part)
    if (AItem.Attr(*part).empty()) return false;
  return true;
}

bool KeptCriterionFits(const TKeptFilterCriterion& ACriterion) {
  const TKeptFilterElement& e = ACriterion.Element;
  if (e.Name == u"customFilters") {
    if (ACriterion.Items.empty() || ACriterion.Items.size() > 2 || !AttributesFit(e, {{u"and", atBool}})) return false;
    return std::all_of(ACriterion.Items.begin(), ACriterion.Items.end(), [](const TKeptFilterElement& AItem) {
      return AItem.Name == u"customFilter" &&
             AttributesFit(AItem, {{u"operator", atEnum, 0, 0, FilterOperators}, {u"val", atText}});
    });
  }
  if (e.Name == u"filters") {
    if (!AttributesFit(e, {{u"blank", atBool}, {u"calendarType", atEnum, 0, 0, CalendarTypes}})) return false;
    return std::all_of(ACriterion.Items.begin(), ACriterion.Items.end(), [](const TKeptFilterElement& AItem) {
      if (AItem.Name == u"filter") return AttributesFit(AItem, {{u"val", atText}});
      return AItem.Name == u"dateGroupItem" && DateGroupItemFits(AItem);
    });
  }
  if (!ACriterion.Items.empty()) return false;
  if (e.Name == u"top10")
    return AttributesFit(
        e, {{u"top", atBool}, {u"percent", atBool}, {u"val", atDouble, 0, 0, {}, true}, {u"filterVal", atDouble}});
  if (e.Name == u"dynamicFilter")
    return AttributesFit(e, {{u"type", atEnum, 0, 0, DynamicFilterTypes, true},
                             {u"val", atDouble},
                             {u"valIso", atDateTime},
                             {u"maxVal", atDouble},
                             {u"maxValIso", atDateTime}});
  if (e.Name == u"colorFilter")
    return AttributesFit(e, {{u"dxfId", atUnsigned, 0, MaxUnsigned}, {u"cellColor", atBool}});
  if (e.Name == u"iconFilter")
    return AttributesFit(e, {{u"iconSet", atEnum, 0, 0, IconSets, true}, {u"iconId", atUnsigned, 0, MaxUnsigned}});
  return false;
}

// A column criterion the filter keeps without computing it: top-N, dynamic, colour or icon.
TXmlNode KeptCriterionElement(TXmlNode AColumn) {
  for (const char16_t* n : {u"top10", u"dynamicFilter", u"colorFilter", u"iconFilter"})
    if (TXmlNode e = XlsxFindChild(AColumn, n)) return e;
  return {};
}

// The text a "contains" filter looks for, from its pattern "*text*" with "~" escaping "*", "?" and
// "~"; empty when the pattern is any other (a comparison, a wildcard inside the text).
std::u16string ContainedText(std::u16string_view APattern) {
  if (APattern.size() < 3 || APattern.front() != u'*' || APattern.back() != u'*') return {};
  std::u16string text;
  for (std::size_t i = 1; i + 1 < APattern.size(); ++i) {
    char16_t c = APattern[i];
    if (c == u'~' && i + 2 < APattern.size()) c = APattern[++i];
    else if (c == u'*' || c == u'?') return {};
    text += c;
  }
  return text;
}

enum TColumnRead { crRead, crForeign, crNotAllowed };

// The criterion kept as read when the format allows it.
TColumnRead KeepCriterion(TSheetAutoFilter& AFilter, int32_t ACol, TKeptFilterCriterion ACriterion) {
  if (!KeptCriterionFits(ACriterion)) return crNotAllowed;
  AFilter.SetColumnKept(ACol, std::move(ACriterion));
  return crRead;
}

// One column's filter: the values it keeps (a blank cell shows the empty text) or the text the
// cells contain. Comparisons, top-N, dynamic, colour and icon filters and values chosen by date
// groups are kept as read when the format allows them. crForeign for a criterion of another kind,
// crNotAllowed for one the format does not allow (the rows either hid stay hidden).
TColumnRead ReadFilterColumn(TXmlNode AColumn, int32_t ACol, TSheetAutoFilter& AFilter,
                             const std::vector<TXlsxDxf>* ADxfs) {
  if (TXmlNode filters = XlsxFindChild(AColumn, u"filters")) {
    if (XlsxFindChild(filters, u"dateGroupItem")) return KeepCriterion(AFilter, ACol, KeptFilterCriterion(filters));
    std::vector<std::u16string> values;
    ForEachChildNamed(filters, "filter", [&](TXmlNode AValue) { values.push_back(XlsxAttr(AValue, u"val", u"")); });
    if (AttrIsTrue(filters, u"blank") && std::find(values.begin(), values.end(), std::u16string()) == values.end())
      values.emplace_back();
    if (!values.empty()) AFilter.SetColumnValues(ACol, values, false);
    return crRead;
  }
  if (TXmlNode kept = KeptCriterionElement(AColumn)) {
    TKeptFilterCriterion criterion = KeptFilterCriterion(kept);
    // A colour criterion names its colour by a differential format, which a save numbers anew.
    if (const int32_t dxf = XlsxAttrInt(kept, u"dxfId", -1); ADxfs && XmlLocalNameIs(kept, "colorFilter") && dxf >= 0 &&
                                                              static_cast<std::size_t>(dxf) < ADxfs->size())
      criterion.DxfXml = (*ADxfs)[static_cast<std::size_t>(dxf)].Xml;
    return KeepCriterion(AFilter, ACol, std::move(criterion));
  }
  const TXmlNode custom = XlsxFindChild(AColumn, u"customFilters");
  std::vector<TXmlNode> conditions;
  ForEachChildNamed(custom, "customFilter", [&](TXmlNode ACondition) { conditions.push_back(ACondition); });
  if (conditions.empty()) return crRead;
  const std::u16string op = XlsxAttr(conditions[0], u"operator", u"equal");
  const std::u16string val = XlsxAttr(conditions[0], u"val", u"");
  // "contains" is what earlier versions of this writer put for the same filter.
  const std::u16string text = SameTextAscii(op, u"contains") ? val
                              : SameTextAscii(op, u"equal")  ? ContainedText(val)
                                                             : std::u16string();
  if (conditions.size() != 1 || text.empty()) return KeepCriterion(AFilter, ACol, KeptFilterCriterion(custom));
  AFilter.SetColumnContains(ACol, text, false);
  return crRead;
}

std::unique_ptr<TSheetTable> ReadTablePart(TXmlNode ARoot, std::vector<std::string>* AMessages,
                                           const std::vector<TXlsxDxf>* ADxfs) {
  const std::u16string name = XlsxAttr(ARoot, u"name", u"");
  const std::u16string ref = XlsxAttr(ARoot, u"ref", u"");
  if (name.empty() || ref.empty()) return nullptr;
  auto table = std::make_unique<TSheetTable>(name, TCellRange::FromA1(ref));
  table->SetDisplayName(XlsxAttr(ARoot, u"displayName", name));
  table->SetHasHeaderRow(XlsxAttrInt(ARoot, u"headerRowCount", 1) > 0);
  table->SetHasTotalsRow(XlsxAttrInt(ARoot, u"totalsRowCount", 0) > 0);
  const TXmlNode filter = XlsxFindChild(ARoot, u"autoFilter");
  table->SetShowAutoFilter(static_cast<bool>(filter));
  if (TXmlNode style = XlsxFindChild(ARoot, u"tableStyleInfo")) {
    table->SetStyleName(XlsxAttr(style, u"name", u""));
    table->SetShowRowStripes(AttrIsTrue(style, u"showRowStripes"));
    table->SetShowColumnStripes(AttrIsTrue(style, u"showColumnStripes"));
  }
  // A table the file gives no style stays without one when saved.
  table->SetUnstyled(TrimBlanks(table->StyleName()).empty());
  TSheetTableKept& kept = table->Kept();
  kept.TableType = XlsxAttr(ARoot, u"tableType", u"");
  if (TXmlNode columns = XlsxFindChild(ARoot, u"tableColumns")) {
    std::vector<std::u16string> names;
    ForEachChildNamed(columns, "tableColumn", [&](TXmlNode AColumn) {
      kept.ColumnIds.push_back(XlsxAttrInt(AColumn, u"id", static_cast<int32_t>(kept.ColumnIds.size()) + 1));
      kept.QueryFieldIds.push_back(std::max(0, XlsxAttrInt(AColumn, u"queryTableFieldId", 0)));
      kept.UniqueNames.push_back(XlsxAttr(AColumn, u"uniqueName", u""));
      std::u16string n = XlsxAttr(AColumn, u"name", u"");
      names.push_back(n.empty() ? u"Column" + IntToText(static_cast<int64_t>(names.size()) + 1) : std::move(n));
    });
    table->SetColumnNames(names);
  }
  // The table's own filter, over the table less its totals row (some writers give the filter the
  // totals row too, which would hide the totals): with no criteria its hidden rows were hidden by
  // hand. Column ids count from the table's first column.
  if (table->Filter().IsEnabled())
    ReadFilterColumns(filter, table->FilterRange(), table->Filter(), AMessages,
                      "Table \"" + Utf16ToUtf8(table->Name()) + '"', ADxfs);
  return table;
}

}  // namespace

void ReadFilterColumns(TXmlNode AFilter, const TCellRange& ARange, TSheetAutoFilter& AAutoFilter,
                       std::vector<std::string>* AMessages, const std::string& AWhose,
                       const std::vector<TXlsxDxf>* ADxfs) {
  bool foreign = false;
  int32_t notAllowed = 0;
  ForEachChildNamed(AFilter, "filterColumn", [&](TXmlNode AColumn) {
    const int64_t at = XlsxAttrInt(AColumn, u"colId", -1);
    if (at < 0 || at > ARange.EndCol - ARange.StartCol) return;
    const int32_t col = ARange.StartCol + static_cast<int32_t>(at);
    const TColumnRead read = ReadFilterColumn(AColumn, col, AAutoFilter, ADxfs);
    if (read != crRead) foreign = true;
    if (read == crNotAllowed) ++notAllowed;
    if (AttrIsTrue(AColumn, u"hiddenButton")) AAutoFilter.SetButtonHidden(col, true);
  });
  if (foreign) AAutoFilter.MarkForeignCriteria();
  if (notAllowed > 0 && AMessages)
    AMessages->push_back(
        AWhose + ": " +
        (notAllowed == 1 ? std::string("a filter criterion") : std::to_string(notAllowed) + " filter criteria") +
        " that an XLSX file does not allow (an unknown operator or type, more than two "
        "comparisons, a date part out of range) " +
        (notAllowed == 1 ? "is" : "are") + " left out; the rows the filter hid stay hidden");
}

// The codes "&L", "&C" and "&R" open the left, centre and right sections; text before the first
// of them is the centre's. "&&" is an ampersand and a font code ("&\"Arial,Bold\"") is read whole,
// so that neither is taken for a section code. A section opened twice takes both texts.
THeaderFooterSection SplitHeaderFooter(std::u16string_view AText) {
  THeaderFooterSection s = THeaderFooterSection::Empty();
  std::u16string* section = &s.Center;
  std::size_t from = 0, i = 0;
  while (i < AText.size()) {
    if (AText[i] != u'&' || i + 1 >= AText.size()) {
      ++i;
      continue;
    }
    const char16_t code = AText[i + 1];
    if (code == u'"') {
      const std::size_t close = AText.find(u'"', i + 2);
      i = close == std::u16string_view::npos ? AText.size() : close + 1;
      continue;
    }
    std::u16string* next = code == u'L' ? &s.Left : code == u'C' ? &s.Center : code == u'R' ? &s.Right : nullptr;
    if (!next) {
      i += 2;  // "&&", "&P", "&12"...: kept in the text
      continue;
    }
    section->append(AText.substr(from, i - from));
    section = next;
    i += 2;
    from = i;
  }
  section->append(AText.substr(from));
  return s;
}

// The text of a formula element: its own text, or that of the "f" inside it (the extension form).
std::u16string FormulaText(TXmlNode AFormula) {
  if (const TXmlNode f = XlsxFindChild(AFormula, u"f")) return std::u16string(TrimBlanks(XlsxNodeText(f)));
  return std::u16string(TrimBlanks(XlsxNodeText(AFormula)));
}

void AddValidation(TXmlNode ANode, std::u16string_view ASqref, int32_t ANumber, TWorksheet& ASheet) {
  if (TrimBlanks(ASqref).empty()) return;
  TDataValidationRule rule = ReadValidationRule(ANode, ANumber);
  if (rule.ValidationType == dvtNone) return;
  rule.Formula1 = FormulaText(XlsxFindChild(ANode, u"formula1"));
  rule.Formula2 = FormulaText(XlsxFindChild(ANode, u"formula2"));
  ASheet.Validations().AddRule(rule);
  std::size_t start = 0;
  while (start < ASqref.size()) {
    std::size_t end = ASqref.find(u' ', start);
    if (end == std::u16string::npos) end = ASqref.size();
    const std::u16string_view piece = TrimBlanks(ASqref.substr(start, end - start));
    if (!piece.empty()) ASheet.Validations().BindNameToRange(rule.Name, TCellRange::FromA1(piece));
    start = end + 1;
  }
}

// The rules of the part's own list, then those of the extension list (rules whose formulas
// reach other sheets), which carry their ranges and formulas in child elements.
void ReadDataValidations(TXmlNode ARoot, TWorksheet& ASheet) {
  const TXmlNode list = XlsxFindChild(ARoot, u"dataValidations");
  int32_t number = 0;
  for (TXmlNode child = list.first_child(); child; child = child.next_sibling(), ++number) {
    if (child.type() != pugi::node_element || !XmlLocalNameIs(child, "dataValidation")) continue;
    AddValidation(child, XlsxAttr(child, u"sqref", u""), number, ASheet);
  }
  ForEachChildNamed(XlsxFindChild(ARoot, u"extLst"), "ext", [&](TXmlNode AExt) {
    ForEachChildNamed(AExt, "dataValidations", [&](TXmlNode AList) {
      ForEachChildNamed(AList, "dataValidation", [&](TXmlNode ARule) {
        std::u16string sqref(TrimBlanks(XlsxNodeText(XlsxFindChild(ARule, u"sqref"))));
        if (sqref.empty()) sqref = XlsxAttr(ARule, u"sqref", u"");
        AddValidation(ARule, sqref, number++, ASheet);
      });
    });
  });
}

void ReadPageSetup(TXmlNode ARoot, TWorksheet& ASheet) {
  if (!ARoot) return;
  TPageSetup& page = ASheet.PageSetup();
  for (const auto& [name, gave] : {std::pair{u"pageMargins", TPageSetup::fgMargins},
                                   std::pair{u"pageSetup", TPageSetup::fgPageSetup},
                                   std::pair{u"printOptions", TPageSetup::fgPrintOptions},
                                   std::pair{u"headerFooter", TPageSetup::fgHeaderFooter}})
    if (XlsxFindChild(ARoot, name)) page.SetFileGave(gave);
  ReadMargins(XlsxFindChild(ARoot, u"pageMargins"), page);
  ReadPageSetupElement(XlsxFindChild(ARoot, u"pageSetup"), page);
  // Only the sheet's properties say whether the page is fitted, whatever fit sizes the page setup
  // keeps.
  if (const TXmlNode fit = XlsxFindChild(XlsxFindChild(ARoot, u"sheetPr"), u"pageSetUpPr");
      fit && HasAttr(fit, "fitToPage"))
    page.SetFitToPage(AttrIsTrue(fit, u"fitToPage"));
  ReadPrintOptions(XlsxFindChild(ARoot, u"printOptions"), page);
  if (TXmlNode hf = XlsxFindChild(ARoot, u"headerFooter")) {
    if (TXmlNode header = XlsxFindChild(hf, u"oddHeader")) page.SetHeader(SplitHeaderFooter(XlsxNodeText(header)));
    if (TXmlNode footer = XlsxFindChild(hf, u"oddFooter")) page.SetFooter(SplitHeaderFooter(XlsxNodeText(footer)));
    if (TXmlNode n = XlsxFindChild(hf, u"evenHeader")) page.SetEvenHeader(SplitHeaderFooter(XlsxNodeText(n)));
    if (TXmlNode n = XlsxFindChild(hf, u"evenFooter")) page.SetEvenFooter(SplitHeaderFooter(XlsxNodeText(n)));
    if (TXmlNode n = XlsxFindChild(hf, u"firstHeader")) page.SetFirstHeader(SplitHeaderFooter(XlsxNodeText(n)));
    if (TXmlNode n = XlsxFindChild(hf, u"firstFooter")) page.SetFirstFooter(SplitHeaderFooter(XlsxNodeText(n)));
    page.SetDifferentOddEven(AttrIsTrue(hf, u"differentOddEven"));
    page.SetDifferentFirst(AttrIsTrue(hf, u"differentFirst"));
    if (HasAttr(hf, "alignWithMargins")) page.SetAlignHeaderFooterWithMargins(AttrIsTrue(hf, u"alignWithMargins"));
    if (HasAttr(hf, "scaleWithDoc")) page.SetScaleHeaderFooterWithSheet(AttrIsTrue(hf, u"scaleWithDoc"));
  }
  ReadBreaks(XlsxFindChild(ARoot, u"rowBreaks"), page, true);
  ReadBreaks(XlsxFindChild(ARoot, u"colBreaks"), page, false);
}

void ReadHyperlinks(TXmlNode ARoot, TWorksheet& ASheet, const TXlsxRelationshipMap& ARelationships) {
  // How many cells links may reach beyond their first cells: a few hundred bytes of links over
  // whole sheets must not turn into billions of entries.
  int64_t budget = 4'000'000;
  const TXmlNode list = XlsxFindChild(ARoot, u"hyperlinks");
  ForEachChildNamed(list, "hyperlink", [&](TXmlNode ALink) {
    const std::u16string ref(TrimBlanks(XlsxAttr(ALink, u"ref", u"")));
    if (ref.empty()) return;
    std::u16string target = HyperlinkTarget(ALink, ARelationships);
    const std::u16string tip = XlsxAttr(ALink, u"tooltip", u"");
    // A link that only shows its tip leads nowhere: an empty place in the workbook.
    if (target.empty() && !tip.empty()) target = u"#";
    const TCellRange range = TCellRange::FromA1(ref);
    if (target.empty() || range.StartCol < 1 || range.StartRow < 1) return;
    ASheet.SetHyperlink(range.StartCol, range.StartRow, target);
    ASheet.SetHyperlinkTip(range.StartCol, range.StartRow, tip);
    const int64_t cells = int64_t(range.EndCol - range.StartCol + 1) * (range.EndRow - range.StartRow + 1);
    if (cells <= 65536 && cells <= budget) {
      budget -= cells;
      for (int32_t col = range.StartCol; col <= range.EndCol; ++col)
        for (int32_t row = range.StartRow; row <= range.EndRow; ++row) {
          ASheet.SetHyperlink(col, row, target);
          if (!tip.empty()) ASheet.SetHyperlinkTip(col, row, tip);
        }
    } else if (budget > 0) {
      ASheet.ForEachCellInRange(range, [&](const TCellAddress& AAddress, const TCell&) {
        if (budget-- <= 0) return;
        ASheet.SetHyperlink(AAddress.Col, AAddress.Row, target);
        if (!tip.empty()) ASheet.SetHyperlinkTip(AAddress.Col, AAddress.Row, tip);
      });
    }
  });
}

void ReadSheetTables(TXlsxArchive& AArchive, std::string_view ASheetPartPath, TWorksheet& ASheet,
                     const TXlsxContentTypes* ATypes, TXlsxKeptBudget* ABudget, std::vector<std::string>* AMessages,
                     const std::vector<TXlsxDxf>* ADxfs) {
  const std::vector<uint8_t> rels = AArchive.ReadPart(XlsxRelationshipPartOf(ASheetPartPath));
  if (rels.empty()) return;
  const TXmlDocument doc = LoadXmlDocument(rels);
  for (TXmlNode rel : doc->document_element().children()) {
    if (rel.type() != pugi::node_element) continue;
    const std::u16string target = XlsxAttr(rel, u"Target", u"");
    if (target.empty() || AsciiLowerCase(XlsxAttr(rel, u"Type", u"")).find(u"/table") == std::u16string::npos) continue;
    const std::string path = ResolveXlsxPartPath(ASheetPartPath, target);
    const std::vector<uint8_t> bytes = AArchive.ReadPart(path);
    if (bytes.empty()) continue;
    const TXmlDocument table = LoadXmlDocument(bytes);
    std::unique_ptr<TSheetTable> t = ReadTablePart(table->document_element(), AMessages, ADxfs);
    if (!t) continue;
    if (ATypes && ABudget) {
      ReadXlsxKeptParts(AArchive, *ATypes, path, false, t->Kept().Parts, *ABudget, AMessages);
      // Only the relationships of a table part name anything; its own XML is written anew.
      if (t->Kept().Parts.Relationships.empty()) t->Kept().Parts.clear();
    }
    ASheet.Tables().Add(std::move(t));
  }
  if (ASheet.Tables().Count() > 0) ASheet.RefreshTableColumnNames();
  ASheet.HandSheetFilterToTable();
}

}  // namespace Quadrivon
