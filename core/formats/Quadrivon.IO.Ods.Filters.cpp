#include "Quadrivon.IO.Ods.Filters.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Quadrivon.Strings.hpp"
#include "Quadrivon.IO.Ods.Internal.hpp"

namespace Quadrivon {

namespace {

// Filters are written as "any of these terms, each a list of conditions that all hold"; more
// terms than this (columns each with an "or") are not written.
constexpr std::size_t MaxFilterTerms = 64;

struct TOdsFilterCondition {
  std::string Operator;
  std::u16string Value;
  bool Number = false;
};

using TFilterTerm = std::vector<std::string>;   // condition elements that all hold
using TFilterTerms = std::vector<TFilterTerm>;  // terms of which one holds

// The terms of "A and B": each term of A joined with each term of B.
template <class TTerm>
std::vector<TTerm> AndTerms(const std::vector<TTerm>& A, const std::vector<TTerm>& B) {
  std::vector<TTerm> out;
  out.reserve(A.size() * B.size());
  for (const TTerm& a : A)
    for (const TTerm& b : B) {
      TTerm t = a;
      t.insert(t.end(), b.begin(), b.end());
      out.push_back(std::move(t));
    }
  return out;
}

bool IsTrueText(std::u16string_view AText) { return AText == u"1" || SameTextAscii(AText, u"true"); }

bool IsNumberText(std::u16string_view AText) {
  double value = 0;
  return !AText.empty() && OdsParseNumber(Utf16ToUtf8(AText), value);
}

void AppendFilterAttr(std::string& AOut, const char* AName, std::u16string_view AValue) {
  AOut += ' ';
  AOut += AName;
  AOut += "=\"";
  OdsAppendEscaped(AOut, AValue);
  AOut += '"';
}

std::string ConditionXml(int32_t AField, const TOdsFilterCondition& ACondition, bool AMatchCase,
                         const std::vector<std::u16string>* ASet = nullptr) {
  std::string x = "<table:filter-condition table:field-number=\"" + std::to_string(AField) + "\"";
  if (AMatchCase) x += " table:case-sensitive=\"true\"";
  if (ACondition.Number) x += " table:data-type=\"number\"";
  x += " table:operator=\"";
  OdsAppendEscaped(x, std::string_view(ACondition.Operator));  // "<" needs escaping
  x += '"';
  AppendFilterAttr(x, "table:value", ACondition.Value);
  if (!ASet) return x + "/>";
  x += ">";
  for (const std::u16string& value : *ASet) {
    x += "<table:filter-set-item";
    AppendFilterAttr(x, "table:value", value);
    x += "/>";
  }
  return x + "</table:filter-condition>";
}

// A wildcard pattern of an equality as an ODS condition: "*x*" contains x, "x*" begins with it,
// "*x" ends with it, a pattern without wildcards is the text itself ("~" escapes "*", "?" and
// "~"). False for other patterns ("?" or a star inside the text).
bool PatternCondition(std::u16string_view APattern, bool ANegate, TOdsFilterCondition& AOut) {
  std::u16string text;
  bool leading = false, trailing = false;
  for (std::size_t i = 0; i < APattern.size(); ++i) {
    char16_t c = APattern[i];
    if (c == u'~' && i + 1 < APattern.size()) {
      text += APattern[++i];
      continue;
    }
    if (c == u'?') return false;
    if (c == u'*') {
      if (i == 0 && APattern.size() > 1) leading = true;
      else if (i + 1 == APattern.size() && i > 0) trailing = true;
      else return false;
      continue;
    }
    text += c;
  }
  if (text.empty() && (leading || trailing)) return false;
  const char* op = leading && trailing ? "contains" : trailing ? "begins" : leading ? "ends" : "=";
  AOut.Operator = ANegate ? (op[0] == '=' ? "!=" : std::string("!") + op) : op;
  AOut.Value = text;
  return true;
}

// One comparison of a "customFilters" criterion as an ODS condition; false when it has none.
bool CustomCondition(const TKeptFilterElement& AItem, TOdsFilterCondition& AOut) {
  const std::u16string op = AItem.Attr(u"operator", u"equal");
  const std::u16string val = AItem.Attr(u"val");
  static const std::pair<const char16_t*, const char*> Comparisons[] = {
      {u"greaterThan", ">"}, {u"greaterThanOrEqual", ">="}, {u"lessThan", "<"}, {u"lessThanOrEqual", "<="}};
  for (const auto& [name, ods] : Comparisons)
    if (SameTextAscii(op, name)) {
      AOut = {ods, val, IsNumberText(val)};
      return true;
    }
  const bool negate = SameTextAscii(op, u"notEqual");
  if (!negate && !SameTextAscii(op, u"equal")) return false;
  // The blanks; with "not" (or "not a blank", as some files have it) the cells that are not blank.
  if (val.empty() || (negate && val == u" ")) {
    AOut = {negate ? "!empty" : "empty", {}, false};
    return true;
  }
  if (IsNumberText(val)) {
    AOut = {negate ? "!=" : "=", val, true};
    return true;
  }
  return PatternCondition(val, negate, AOut);
}

// The terms of one column's criterion; false when it has no ODS form.
bool ColumnTerms(int32_t AField, const TAutoFilterColumn& AColumn, TFilterTerms& ATerms) {
  ATerms.clear();
  if (AColumn.Kept.empty()) {
    if (!AColumn.Contains.empty()) {
      ATerms.push_back({ConditionXml(AField, {"contains", AColumn.Contains, false}, AColumn.MatchCase)});
      return true;
    }
    if (AColumn.Values.empty()) return true;
    ATerms.push_back({ConditionXml(AField, {"=", AColumn.Values.front(), false}, AColumn.MatchCase, &AColumn.Values)});
    return true;
  }
  const TKeptFilterCriterion& k = AColumn.Kept;
  if (SameTextAscii(k.Element.Name, u"top10")) {
    const bool top = !(k.Element.Attr(u"top", u"1") == u"0" || SameTextAscii(k.Element.Attr(u"top"), u"false"));
    const bool percent = IsTrueText(k.Element.Attr(u"percent"));
    const std::string op = std::string(top ? "top" : "bottom") + (percent ? " percent" : " values");
    ATerms.push_back({ConditionXml(AField, {op, k.Element.Attr(u"val", u"10"), true}, false)});
    return true;
  }
  if (!SameTextAscii(k.Element.Name, u"customFilters")) return false;
  std::vector<std::string> conditions;
  for (const TKeptFilterElement& item : k.Items) {
    if (!SameTextAscii(item.Name, u"customFilter")) continue;
    TOdsFilterCondition c;
    if (!CustomCondition(item, c)) return false;
    conditions.push_back(ConditionXml(AField, c, false));
  }
  if (conditions.empty()) return false;
  if (IsTrueText(k.Element.Attr(u"and"))) ATerms.push_back(conditions);
  else
    for (std::string& c : conditions) ATerms.push_back({std::move(c)});
  return true;
}

// Every column's terms combined into terms of which one holds; AColumnsLeftOut counts the
// columns without a form.
TFilterTerms FilterTerms(const TSheetAutoFilter& AFilter, int64_t& AColumnsLeftOut) {
  const TCellRange range = AFilter.Range().Normalize();
  TFilterTerms all(1);
  AColumnsLeftOut = 0;
  for (const auto& [col, column] : AFilter.Columns()) {
    if (col < range.StartCol || col > range.EndCol || !column.Active) continue;
    TFilterTerms own;
    if (!ColumnTerms(col - range.StartCol, column, own) ||
        all.size() * std::max<std::size_t>(own.size(), 1) > MaxFilterTerms) {
      ++AColumnsLeftOut;
      continue;
    }
    if (!own.empty()) all = AndTerms(all, own);
  }
  return all;
}

// ---- reading ----

using TNodeTerm = std::vector<TXmlNode>;
using TNodeTerms = std::vector<TNodeTerm>;

// Past these a filter's conditions are not read: its terms (MaxFilterTerms), the conditions of
// one term (two comparisons for each column, the most a filter written here holds) and the depth
// of its nested "and" and "or" groups. Each is checked before the terms are built.
constexpr std::size_t MaxTermConditions = 2 * static_cast<std::size_t>(MaxColumns);
constexpr int MaxFilterDepth = 32;

std::size_t LongestTerm(const TNodeTerms& ATerms) {
  std::size_t longest = 0;
  for (const TNodeTerm& t : ATerms) longest = std::max(longest, t.size());
  return longest;
}

// AOut becomes "AOut and AInner"; false, with AOut left as it was, when that passes the bounds.
bool AndInto(TNodeTerms& AOut, const TNodeTerms& AInner) {
  if (AOut.size() * AInner.size() > MaxFilterTerms || LongestTerm(AOut) + LongestTerm(AInner) > MaxTermConditions)
    return false;
  if (AInner.size() == 1) {  // the common case, one condition after another: no term is copied
    for (TNodeTerm& t : AOut) t.insert(t.end(), AInner.front().begin(), AInner.front().end());
    return true;
  }
  AOut = AndTerms(AOut, AInner);
  return true;
}

// The conditions under ANode as terms of which one holds, each a list of conditions that all
// hold. False when they pass the bounds above.
bool NodeTerms(TXmlNode ANode, TNodeTerms& AOut, int ADepth = 0) {
  AOut.clear();
  if (ElementIs(ANode, "filter-condition")) {
    AOut.push_back({ANode});
    return true;
  }
  const bool isOr = ElementIs(ANode, "filter-or");
  if (!isOr && !ElementIs(ANode, "filter-and") && !ElementIs(ANode, "filter")) return true;
  if (ADepth >= MaxFilterDepth) return false;
  if (!isOr) AOut.emplace_back();
  TNodeTerms inner;
  for (TXmlNode child : ANode.children()) {
    if (child.type() != pugi::node_element) continue;
    if (!NodeTerms(child, inner, ADepth + 1)) return false;
    if (inner.empty()) continue;
    if (!isOr) {
      if (!AndInto(AOut, inner)) return false;
      continue;
    }
    if (AOut.size() + inner.size() > MaxFilterTerms) return false;
    for (TNodeTerm& t : inner) AOut.push_back(std::move(t));
  }
  return true;
}

std::u16string EscapeWildcards(std::u16string_view AText) {
  std::u16string out;
  for (char16_t c : AText) {
    if (c == u'*' || c == u'?' || c == u'~') out += u'~';
    out += c;
  }
  return out;
}

// An ODS condition as one comparison of a "customFilters" criterion; none when it has no such form.
std::optional<TKeptFilterElement> CustomFilterOf(TXmlNode ACondition) {
  const std::string op(Attr(ACondition, "operator"));
  const std::u16string value = Utf8ToUtf16(Attr(ACondition, "value"));
  const bool number = OdsSameText(Attr(ACondition, "data-type"), "number");
  const std::u16string text = number ? value : EscapeWildcards(value);
  static const std::pair<const char*, const char16_t*> Comparisons[] = {
      {">", u"greaterThan"}, {">=", u"greaterThanOrEqual"}, {"<", u"lessThan"}, {"<=", u"lessThanOrEqual"}};
  TKeptFilterElement e{u"customFilter", {}};
  for (const auto& [ods, name] : Comparisons)
    if (op == ods) {
      e.Attributes = {{u"operator", name}, {u"val", value}};
      return e;
    }
  const bool negate = op.starts_with('!');
  const std::string plain = negate ? op.substr(1) : op;
  std::u16string pattern;
  if (plain == "=") pattern = text;
  else if (OdsSameText(plain, "contains")) pattern = u"*" + text + u"*";
  else if (OdsSameText(plain, "begins")) pattern = text + u"*";
  else if (OdsSameText(plain, "ends")) pattern = u"*" + text;
  else if (OdsSameText(plain, "empty")) pattern = negate ? u" " : u"";
  else return std::nullopt;
  if (negate) e.Attributes.emplace_back(u"operator", u"notEqual");
  e.Attributes.emplace_back(u"val", pattern);
  return e;
}

// One column's only condition into the filter; false when it fits no criterion.
bool ReadColumnCondition(TXmlNode ACondition, int32_t ACol, bool AFilterCase, TSheetAutoFilter& AFilter) {
  const bool matchCase = AFilterCase || OdsSameText(Attr(ACondition, "case-sensitive"), "true");
  const std::string_view op = Attr(ACondition, "operator");
  const std::u16string value = Utf8ToUtf16(Attr(ACondition, "value"));
  const bool number = OdsSameText(Attr(ACondition, "data-type"), "number");
  if (op == "=" && !number) {
    std::vector<std::u16string> values;
    for (TXmlNode item : ACondition.children())
      if (ElementIs(item, "filter-set-item")) values.push_back(Utf8ToUtf16(Attr(item, "value")));
    if (values.empty()) values.push_back(value);
    AFilter.SetColumnValues(ACol, values, matchCase);
    return true;
  }
  if (OdsSameText(op, "contains") && !value.empty()) {
    AFilter.SetColumnContains(ACol, value, matchCase);
    return true;
  }
  if (OdsSameText(op, "empty")) {
    AFilter.SetColumnValues(ACol, {std::u16string()}, false);
    return true;
  }
  const bool top = OdsSameText(op, "top values") || OdsSameText(op, "top percent");
  if (top || OdsSameText(op, "bottom values") || OdsSameText(op, "bottom percent")) {
    TKeptFilterCriterion k;
    k.Element.Name = u"top10";
    if (!top) k.Element.Attributes.emplace_back(u"top", u"0");
    if (op.ends_with("percent")) k.Element.Attributes.emplace_back(u"percent", u"1");
    k.Element.Attributes.emplace_back(u"val", value);
    AFilter.SetColumnKept(ACol, k);
    return true;
  }
  std::optional<TKeptFilterElement> custom = CustomFilterOf(ACondition);
  if (!custom) return false;
  AFilter.SetColumnKept(ACol, {{u"customFilters", {}}, {*custom}});
  return true;
}

// Two comparisons on one column, both or either holding; false when either has no form.
bool ReadColumnPair(TXmlNode AFirst, TXmlNode ASecond, bool AAnd, int32_t ACol, TSheetAutoFilter& AFilter) {
  std::optional<TKeptFilterElement> a = CustomFilterOf(AFirst), b = CustomFilterOf(ASecond);
  if (!a || !b) return false;
  TKeptFilterCriterion k{{u"customFilters", {}}, {*a, *b}};
  if (AAnd) k.Element.Attributes.emplace_back(u"and", u"1");
  AFilter.SetColumnKept(ACol, k);
  return true;
}

int64_t FieldOf(TXmlNode ACondition) { return OdsParseInt(Attr(ACondition, "field-number"), -1); }

// A condition's identity, to find the conditions every term shares.
std::string ConditionKey(TXmlNode ACondition) {
  std::string key;
  for (TXmlAttribute a : ACondition.attributes()) key += std::string(a.name()) + '=' + a.value() + '\n';
  for (TXmlNode item : ACondition.children())
    if (ElementIs(item, "filter-set-item")) key += std::string("+") + std::string(Attr(item, "value")) + '\n';
  return key;
}

}  // namespace

std::string OdsFilterXml(const TSheetAutoFilter& AFilter) {
  int64_t leftOut = 0;
  const TFilterTerms terms = FilterTerms(AFilter, leftOut);
  if (terms.size() == 1) {
    if (terms.front().empty()) return {};
    std::string x = "<table:filter><table:filter-and>";
    for (const std::string& c : terms.front()) x += c;
    return x + "</table:filter-and></table:filter>";
  }
  std::string x = "<table:filter><table:filter-or>";
  for (const TFilterTerm& t : terms) {
    if (t.size() != 1) x += "<table:filter-and>";
    for (const std::string& c : t) x += c;
    if (t.size() != 1) x += "</table:filter-and>";
  }
  return x + "</table:filter-or></table:filter>";
}

int64_t OdsFilterCriteriaLeftOut(const TSheetAutoFilter& AFilter) {
  int64_t leftOut = 0;
  if (AFilter.IsEnabled()) (void)FilterTerms(AFilter, leftOut);
  return leftOut;
}

bool OdsReadFilter(TXmlNode AFilterElement, const TCellRange& ATarget, TSheetAutoFilter& AFilter) {
  if (!AFilterElement) return true;
  TNodeTerms terms;
  if (!NodeTerms(AFilterElement, terms)) {
    AFilter.MarkForeignCriteria();
    return false;
  }
  if (terms.empty()) return true;
  const bool filterCase = OdsSameText(Attr(AFilterElement, "case-sensitive"), "true");
  const int64_t width = ATarget.EndCol - ATarget.StartCol;
  // Conditions every term holds stand as they are; what is left must be one comparison per term
  // on one column, two terms at most: that column's "or". The terms repeat the same elements, so
  // each element's identity is made once.
  std::unordered_map<const void*, std::size_t> idOfNode;
  std::unordered_map<std::string, std::size_t> idOfKey;
  const auto idOf = [&](TXmlNode c) {
    const auto [node, added] = idOfNode.try_emplace(c.internal_object(), 0);
    if (added) node->second = idOfKey.try_emplace(ConditionKey(c), idOfKey.size()).first->second;
    return node->second;
  };
  std::vector<int32_t> shared;  // per identity: the terms holding it
  std::vector<std::size_t> ids;
  for (const TNodeTerm& t : terms) {
    ids.clear();
    for (TXmlNode c : t) ids.push_back(idOf(c));
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (!ids.empty() && ids.back() >= shared.size()) shared.resize(ids.back() + 1, 0);
    for (const std::size_t id : ids) ++shared[id];
  }
  const auto everywhere = [&](TXmlNode c) { return shared[idOf(c)] == static_cast<int32_t>(terms.size()); };
  std::map<int64_t, std::vector<TXmlNode>> byField;
  for (TXmlNode c : terms.front())
    if (terms.size() == 1 || everywhere(c)) byField[FieldOf(c)].push_back(c);
  std::vector<TXmlNode> either;
  bool understood = true;
  if (terms.size() > 1) {
    for (const TNodeTerm& t : terms) {
      std::vector<TXmlNode> rest;
      for (TXmlNode c : t)
        if (!everywhere(c)) rest.push_back(c);
      if (rest.size() != 1) understood = false;
      else either.push_back(rest.front());
    }
    if (either.size() != 2 || FieldOf(either[0]) != FieldOf(either[1]) || byField.count(FieldOf(either[0])))
      understood = false;
  }
  for (const auto& [field, conditions] : byField) {
    if (field < 0 || field > width) continue;
    const int32_t col = ATarget.StartCol + static_cast<int32_t>(field);
    const bool read = conditions.size() == 1   ? ReadColumnCondition(conditions[0], col, filterCase, AFilter)
                      : conditions.size() == 2 ? ReadColumnPair(conditions[0], conditions[1], true, col, AFilter)
                                               : false;
    if (!read) understood = false;
  }
  if (terms.size() > 1 && understood) {
    const int64_t field = FieldOf(either[0]);
    understood = field >= 0 && field <= width &&
                 ReadColumnPair(either[0], either[1], false, ATarget.StartCol + static_cast<int32_t>(field), AFilter);
  }
  if (!understood) AFilter.MarkForeignCriteria();
  return true;
}

}  // namespace Quadrivon
