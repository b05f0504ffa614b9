// Conditional formats, validations, named ranges and database ranges of an ODS content part.
#include "Quadrivon.IO.Ods.Reader.Internal.hpp"
#include "Quadrivon.IO.Ods.Filters.hpp"
#include "Quadrivon.NameOffset.hpp"
#include "Quadrivon.NameRules.hpp"

namespace Quadrivon::OdsReaderDetail {

namespace {

// ---- conditional formats ----

bool TakeCall(std::u16string_view& AText, std::u16string_view AName, std::vector<std::u16string>& AArgs);

// "between(1,10)", ">=5", "begins-with(\"ab\")": the comparison of a condition value.
bool ParseConditionValue(std::u16string_view AValue, TConditionalFormatRule& ARule) {
  // Returning false hands the value on: ReadConditions then tries OdsReadOtherConditionValue on
  // the same rule and drops the condition if that fails too. Call forms such as between(1,10) are
  // tested before the bare operators.
  const std::u16string_view v = TrimBlanks(AValue);
  // A text literal ("ab""c") as its text; false for anything else ("a"&"b").
  auto literal = [](std::u16string_view A, std::u16string& AText) {
    A = TrimBlanks(A);
    if (A.size() < 2 || A.front() != u'"' || A.back() != u'"') return false;
    AText.clear();
    for (size_t i = 1; i + 1 < A.size(); ++i) {
      // A quote inside the literal must be the first of a doubled pair that ends before the
      // closing quote. In "a"&"b" the quote after a is followed by &, so the text is refused and
      // bound treats it as a formula instead.
      if (A[i] == u'"' && !(i + 2 < A.size() && A[i + 1] == u'"')) return false;
      AText += A[i];
      // Skips the second quote of the pair, so "ab""c" becomes ab"c with one quote kept.
      if (A[i] == u'"') ++i;
    }
    return true;
  };
  // A bound as the model keeps it: a number as written, a text literal as its text, anything
  // else (a reference, a calculation) as a formula with its "=".
  auto bound = [&](std::u16string_view A) {
    const std::u16string_view b = TrimBlanks(A);
    double number = 0;
    // The parsed number serves only as a test; the text itself is kept, so 1.50 stays 1.50 and is
    // not reformatted.
    if (TryParseDouble(b, number)) return std::u16string(b);
    std::u16string text;
    if (literal(b, text)) return text;
    std::u16string f = FormulaFromOds(b);
    // An empty result stays empty: a lone "=" would look like a formula.
    if (!f.empty() && f.front() != u'=') f.insert(f.begin(), u'=');
    return f;
  };
  // The text operators take text, not a formula, so an argument that is no plain literal is kept
  // as its trimmed source: begins-with(ab) gives ab, the same as begins-with("ab").
  auto textArg = [&](std::u16string_view A) {
    std::u16string text;
    return literal(A, text) ? text : std::u16string(TrimBlanks(A));
  };
  static const std::pair<const char16_t*, TCfOperator> calls[] = {
      {u"not-between", cfoNotBetween},     {u"between", cfoBetween},        {u"not-contains-text", cfoNotContainsText},
      {u"contains-text", cfoContainsText}, {u"begins-with", cfoBeginsWith}, {u"ends-with", cfoEndsWith}};
  for (const auto& [name, op] : calls) {
    // A fresh view for each name, because a successful TakeCall moves the view past the call. What
    // follows the closing parenthesis is not looked at here.
    std::u16string_view t = v;
    std::vector<std::u16string> args;
    if (!TakeCall(t, name, args)) continue;
    ARule.Operator_ = op;
    if (op == cfoBetween || op == cfoNotBetween) {
      if (args.size() != 2) return false;
      ARule.Formula1 = bound(args[0]);
      ARule.Formula2 = bound(args[1]);
    } else {
      if (args.size() != 1) return false;
      ARule.Formula1 = textArg(args[0]);
    }
    return true;
  }
  // The two-character operators must stay ahead of the one-character ones. Were ">" tried first,
  // ">=5" would match it and leave "=5" as the bound.
  static const std::pair<const char16_t*, TCfOperator> ops[] = {
      {u">=", cfoGreaterEqual}, {u"<=", cfoLessEqual}, {u"!=", cfoNotEqual}, {u"<>", cfoNotEqual},
      {u">", cfoGreaterThan},   {u"<", cfoLessThan},   {u"=", cfoEqual}};
  for (const auto& [text, op] : ops) {
    const std::u16string_view symbol = text;
    if (v.substr(0, symbol.size()) != symbol || v.size() == symbol.size()) continue;
    ARule.Operator_ = op;
    ARule.Formula1 = bound(v.substr(symbol.size()));
    return true;
  }
  return false;
}

}  // namespace

void TOdsLoad::ReadConditions(TXmlNode AContainer, TWorksheet& ASheet) {
  // Format 0 serves as the baseline for all the styles below; a rule records only where its style
  // departs from it.
  const TCellFormat base = FBook.StyleSheet().GetCellXf(0);
  for (TXmlNode format : AContainer.children()) {
    if (!ElementIs(format, "conditional-format")) continue;
    // The ranges: a blank-separated list of cell-range addresses.
    std::vector<TCellRange> ranges;
    const std::u16string target = Utf8ToUtf16(Attr(format, "target-range-address"));
    for (const std::u16string_view address : SplitAddressList(target, 1024)) {
      std::u16string sheetName;
      TCellRange range;
      if (OdsParseSheetRangeAddress(address, sheetName, range)) ranges.push_back(range.Normalize());
    }
    // A rule needs at least one range. Addresses that fail to parse are dropped singly, so one bad
    // address does not cost the format its other ranges.
    if (ranges.empty()) continue;
    for (TXmlNode condition : format.children()) {
      if (condition.type() != pugi::node_element) continue;
      // Each condition becomes a rule of its own, with its own copy of the ranges, and rules are
      // added in document order.
      TConditionalFormatRule rule;
      rule.Ranges = ranges;
      std::string_view styleName;
      if (ElementIs(condition, "condition")) {
        const std::u16string value = Utf8ToUtf16(Attr(condition, "value"));
        if (!ParseConditionValue(value, rule) && !OdsReadOtherConditionValue(value, rule)) continue;
        styleName = Attr(condition, "apply-style-name");
      } else if (OdsReadConditionElement(condition, rule)) {
        styleName = Attr(condition, "style");  // a date test's style; scales, bars and icons have none
      } else {
        continue;
      }
      // A style name that is not found still leaves a rule: it is added with its condition and
      // ranges but with no formatting taken from a style.
      const TCellFormat* style = styleName.empty() ? nullptr : FStyles.FindNamedCellFormat(styleName);
      if (style) {
        // What the style changes from the document's base format.
        rule.HasFill = !(style->Fill == base.Fill);
        if (rule.HasFill) rule.Fill = style->Fill;
        rule.HasFontColor = !(style->Font.Color == base.Font.Color);
        if (rule.HasFontColor) rule.FontColor = style->Font.Color;
        rule.HasBold = style->Font.Bold != base.Font.Bold;
        rule.Bold = style->Font.Bold;
        rule.HasItalic = style->Font.Italic != base.Font.Italic;
        rule.Italic = style->Font.Italic;
        // The value is cleared where it equals the base. If base and style are both bold, HasBold
        // is false and Bold ends false too, so Bold means something only together with HasBold.
        if (!rule.HasBold) rule.Bold = false;
        if (!rule.HasItalic) rule.Italic = false;
      }
      ASheet.ConditionalFormats().AddRule(std::move(rule));
    }
  }
}
namespace {

// ---- validations ----

std::u16string StripNamespace(std::u16string_view A) {
  A = TrimBlanks(A);
  if (StartsWithAscii(A, u"of:")) A.remove_prefix(3);
  else if (StartsWithAscii(A, u"oooc:")) A.remove_prefix(5);
  return std::u16string(A);
}

// The arguments of "name(a;b)" at the start of the text; the rest after ")".
bool TakeCall(std::u16string_view& AText, std::u16string_view AName, std::vector<std::u16string>& AArgs) {
  // The name must be followed directly by "(", so "between" does not match "between-x(1)". On
  // failure neither AText nor AArgs has been touched, which lets callers try one name after
  // another on the same view.
  if (!StartsWithAscii(AText, AName) || AText.size() <= AName.size() || AText[AName.size()] != u'(') return false;
  size_t i = AName.size() + 1;
  int depth = 0;
  bool quoted = false;
  std::u16string current;
  AArgs.clear();
  for (; i < AText.size(); ++i) {
    const char16_t c = AText[i];
    // A doubled quote inside a literal flips the flag twice and so leaves it as it was. Separators
    // and brackets within quotes are plain text, and the quotes themselves stay in the argument
    // for the caller to remove.
    if (c == u'"') quoted = !quoted;
    if (!quoted) {
      // Round and square brackets share one counter, so separators inside nested calls or
      // references do not split: f(g(1;2);[.A1]) gives the two arguments g(1;2) and [.A1].
      if (c == u'(' || c == u'[') ++depth;
      else if ((c == u')' || c == u']') && depth > 0) --depth;
      else if (c == u')' && depth == 0) break;
      else if ((c == u';' || c == u',') && depth == 0) {
        AArgs.push_back(std::u16string(TrimBlanks(current)));
        current.clear();
        continue;
      }
    }
    current += c;
  }
  // "name()" gives no arguments, while "name(1;)" gives two, the second empty: once a separator
  // has been seen, the last argument counts even when blank.
  if (!TrimBlanks(current).empty() || !AArgs.empty()) AArgs.push_back(std::u16string(TrimBlanks(current)));
  // Without a closing parenthesis the loop ends at the end of the text and i + 1 would lie beyond
  // it; the clamp then leaves an empty rest, and the call still counts as taken.
  AText.remove_prefix(std::min(i + 1, AText.size()));
  return true;
}

// Validation bounds are kept without the leading "=", unlike the bounds of conditional formats,
// where ParseConditionValue makes sure of one.
std::u16string BoundFormula(std::u16string_view A) {
  std::u16string f = FormulaFromOds(A);
  if (!f.empty() && f.front() == u'=') f.erase(0, 1);
  return f;
}

// "cell-content()>=5", "cell-content-is-between(1;10)" and their text-length forms.
bool ReadComparison(std::u16string_view AText, std::u16string_view APrefix, TDataValidationRule& ARule) {
  std::vector<std::u16string> args;
  std::u16string_view t = AText;
  // Both range forms are tried before the "()" form. With the prefix cell-content, the text
  // cell-content-is-between(1;10) gives Formula1 "1" and Formula2 "10".
  const std::u16string between = std::u16string(APrefix) + u"-is-between";
  const std::u16string notBetween = std::u16string(APrefix) + u"-is-not-between";
  if (TakeCall(t, between, args) && args.size() == 2) {
    ARule.Operator_ = dvoBetween;
    ARule.Formula1 = BoundFormula(args[0]);
    ARule.Formula2 = BoundFormula(args[1]);
    return true;
  }
  // Started again from the full text, since the first TakeCall moves the view when the name
  // matches but the argument count does not.
  t = AText;
  if (TakeCall(t, notBetween, args) && args.size() == 2) {
    ARule.Operator_ = dvoNotBetween;
    ARule.Formula1 = BoundFormula(args[0]);
    ARule.Formula2 = BoundFormula(args[1]);
    return true;
  }
  const std::u16string call = std::u16string(APrefix) + u"()";
  if (!StartsWithAscii(AText, call)) return false;
  // For cell-content()>=5 the rest is ">=5", which gives dvoGreaterEqual and Formula1 "5". As with
  // conditional formats, the longer operators have to be tried first.
  std::u16string_view rest = TrimBlanks(AText.substr(call.size()));
  static const std::pair<const char16_t*, TDataValidationOperator> ops[] = {
      {u">=", dvoGreaterEqual}, {u"<=", dvoLessEqual}, {u"!=", dvoNotEqual}, {u"<>", dvoNotEqual},
      {u">", dvoGreaterThan},   {u"<", dvoLessThan},   {u"=", dvoEqual}};
  for (const auto& [text, op] : ops) {
    const std::u16string_view symbol = text;
    if (rest.substr(0, symbol.size()) == symbol) {
      ARule.Operator_ = op;
      ARule.Formula1 = BoundFormula(rest.substr(symbol.size()));
      return true;
    }
  }
  return false;
}

void ParseCondition(std::u16string_view ACondition, TDataValidationRule& ARule) {
  // Must outlive t, which is only a view into it. The order of the tests below matters as well:
  // several forms begin with cell-content, so the bare prefix comes last as the fallback.
  const std::u16string text = StripNamespace(ACondition);
  std::u16string_view t = text;
  std::vector<std::u16string> args;
  if (TakeCall(t, u"cell-content-is-in-list", args)) {
    ARule.ValidationType = dvtList;
    // The list is stored as one quoted text only if each argument is quoted; a single reference or
    // calculation among them sends the whole list down the formula branch.
    bool literals = !args.empty();
    for (const std::u16string& a : args)
      if (a.size() < 2 || a.front() != u'"' || a.back() != u'"') literals = false;
    if (literals) {
      // The items "a" and "b" lose their own quotes and share one outer pair, giving "a,b". A
      // doubled quote within an item is reduced to a single one on the way.
      std::u16string list = u"\"";
      for (size_t i = 0; i < args.size(); ++i) {
        if (i) list += u',';
        const std::u16string item = args[i].substr(1, args[i].size() - 2);
        for (size_t k = 0; k < item.size(); ++k) {
          list += item[k];
          if (item[k] == u'"' && k + 1 < item.size() && item[k + 1] == u'"') ++k;
        }
      }
      ARule.Formula1 = list + u"\"";
    } else {
      std::u16string joined;
      // TakeCall has split the arguments apart, so they are put together again with ";" and
      // converted as one formula. A single range reference passes through unchanged by the
      // joining.
      for (size_t i = 0; i < args.size(); ++i) joined += (i ? u";" : u"") + args[i];
      ARule.Formula1 = BoundFormula(joined);
    }
    return;
  }
  const std::pair<const char16_t*, TDataValidationType> kinds[] = {{u"cell-content-is-whole-number()", dvtWhole},
                                                                   {u"cell-content-is-decimal-number()", dvtDecimal},
                                                                   {u"cell-content-is-date()", dvtDate},
                                                                   {u"cell-content-is-time()", dvtTime}};
  for (const auto& [prefix, kind] : kinds) {
    const std::u16string_view p = prefix;
    if (!StartsWithAscii(t, p)) continue;
    ARule.ValidationType = kind;
    std::u16string_view rest = TrimBlanks(t.substr(p.size()));
    // The kind test may stand alone or be followed by a comparison, as in cell-content-is-date()
    // and cell-content()>5.
    if (StartsWithAscii(rest, u"and ")) rest = TrimBlanks(rest.substr(4));
    // The result is not needed: if no comparison follows, the rule keeps its type, and its
    // operator and formulas stay as they were.
    ReadComparison(rest, u"cell-content", ARule);
    return;
  }
  if (StartsWithAscii(t, u"cell-content-text-length")) {
    ARule.ValidationType = dvtTextLength;
    ReadComparison(t, u"cell-content-text-length", ARule);
    return;
  }
  if (TakeCall(t, u"is-true-formula", args) && args.size() == 1) {
    ARule.ValidationType = dvtCustom;
    ARule.Formula1 = BoundFormula(args[0]);
    return;
  }
  if (StartsWithAscii(t, u"cell-content")) {
    // A comparison with no kind test before it, such as cell-content()>=5, is read as a decimal
    // rule.
    ARule.ValidationType = dvtDecimal;
    ReadComparison(t, u"cell-content", ARule);
  }
}

}  // namespace

void TOdsLoad::ReadValidations(TXmlNode ASpreadsheet) {
  // The nodes are gathered before any is read. The walk enters only content-validations elements,
  // so it never descends into the tables with all their rows and cells.
  std::vector<TXmlNode> found;
  XmlWalkDescendants(ASpreadsheet, [&](TXmlNode n) {
    if (n.type() != pugi::node_element) return xwsSkipChildren;
    if (ElementIs(n, "content-validation")) {
      found.push_back(n);
      return xwsSkipChildren;
    }
    return ElementIs(n, "content-validations") ? xwsEnterChildren : xwsSkipChildren;
  });
  for (TXmlNode v : found) {
    const std::string name(Attr(v, "name"));
    if (name.empty()) continue;
    TDataValidationRule rule;
    rule.Name = Utf8ToUtf16(name);
    ParseCondition(Utf8ToUtf16(Attr(v, "condition")), rule);
    // Blank cells are allowed unless the attribute says "false", so a missing attribute allows
    // them.
    rule.AllowBlank = !OdsSameText(Attr(v, "allow-empty-cell"), "false");
    rule.HideDropDown = OdsSameText(Attr(v, "display-list"), "none");
    if (const TXmlNode help = ChildElement(v, "help-message")) {
      const std::string_view display = Attr(help, "display");
      // An empty display attribute counts as true: the message is shown unless the file says
      // otherwise. With no help-message element at all, the rule keeps its own defaults.
      rule.ShowInputMessage = display.empty() || OdsSameText(display, "true");
      rule.PromptTitle = Utf8ToUtf16(Attr(help, "title"));
      rule.Prompt = CellText(help).Text;
    }
    if (const TXmlNode error = ChildElement(v, "error-message")) {
      const std::string_view display = Attr(error, "display");
      rule.ShowErrorMessage = display.empty() || OdsSameText(display, "true");
      rule.ErrorTitle = Utf8ToUtf16(Attr(error, "title"));
      rule.Error = CellText(error).Text;
      const std::string_view kind = Attr(error, "message-type");
      rule.ErrorStyle = OdsSameText(kind, "warning")       ? dvesWarning
                        : OdsSameText(kind, "information") ? dvesInformation
                                                           : dvesStop;
    }
    // FValidationCells is keyed by the name as UTF-8, hence the separate copy beside rule.Name. It
    // has to be filled from the cells before this runs; a validation that no cell uses yields no
    // rule.
    const auto bound = FValidationCells.find(name);
    if (bound == FValidationCells.end()) continue;
    // One rule per sheet that uses it, its cells joined into runs along rows.
    std::map<int32_t, std::vector<TCellRange>> bySheet;
    for (const TValidationBinding& b : bound->second) {
      std::vector<TCellRange>& ranges = bySheet[b.Sheet];
      if (!ranges.empty()) {
        TCellRange& lastRange = ranges.back();
        // Only the last run is compared, so joining relies on cells arriving left to right: A1,
        // B1, C1 become A1:C1. Cells in another order are still covered, just by more ranges.
        if (lastRange.StartRow == b.Range.StartRow && lastRange.EndRow == b.Range.EndRow &&
            lastRange.EndCol + 1 == b.Range.StartCol) {
          lastRange.EndCol = b.Range.EndCol;
          continue;
        }
      }
      ranges.push_back(b.Range);
    }
    for (auto& [sheetIndex, ranges] : bySheet) {
      // Runs of equal columns in consecutive rows become one block.
      std::vector<TCellRange> merged;
      for (const TCellRange& r : ranges) {
        bool joined = false;
        for (TCellRange& m : merged)
          if (m.StartCol == r.StartCol && m.EndCol == r.EndCol && m.EndRow + 1 == r.StartRow) {
            m.EndRow = r.EndRow;
            joined = true;
            break;
          }
        if (!joined) merged.push_back(r);
      }
      TWorksheet* sheet = FBook.GetSheet(sheetIndex);
      if (!sheet) continue;
      // The rule is copied because the same validation may serve several sheets, each with its own
      // ranges.
      TDataValidationRule copy = rule;
      copy.Ranges = std::move(merged);
      sheet->Validations().AddRule(copy);
    }
  }
}

// ---- names and database ranges ----

namespace {

// The part a link to another workbook is kept in (as XLSX keeps it), with the sheets named.
std::vector<uint8_t> ExternalLinkXml(const std::vector<std::u16string>& ASheets) {
  // The rId1 named here has to match the relationship Id that ExternalBook writes into RelsXml;
  // the two texts belong together.
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<externalLink xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><externalBook "
      "r:id=\"rId1\">";
  if (!ASheets.empty()) {
    x += "<sheetNames>";
    for (const std::u16string& sheet : ASheets) x += "<sheetName val=\"" + Utf16ToUtf8(OdsEscapeXml(sheet)) + "\"/>";
    x += "</sheetNames>";
  }
  x += "</externalBook></externalLink>";
  return {x.begin(), x.end()};
}

}  // namespace

int32_t TOdsLoad::ExternalBook(std::u16string_view AIri, std::u16string_view ASheet) {
  // Zero means no external book; real numbers start at 1.
  if (AIri.empty()) return 0;
  // One link is kept per address: a repeated address finds its entry and gets the same number
  // back, with no second part added.
  auto [it, added] = FExternalBooks.try_emplace(std::u16string(AIri));
  auto& [number, sheets] = it->second;
  std::vector<TExternalLinkPart>& links = FBook.ExternalLinks();
  if (added) {
    TExternalLinkPart link;
    const std::string rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLinkPath\" "
        "Target=\"" +
        Utf16ToUtf8(OdsEscapeXml(AIri)) + "\" TargetMode=\"External\"/></Relationships>";
    link.RelsXml.assign(rels.begin(), rels.end());
    links.push_back(std::move(link));
    // The number is the link's position counted from 1, including links that were already in the
    // workbook. Links must therefore not be removed or reordered while numbers are being handed
    // out.
    number = static_cast<int32_t>(links.size());
  }
  // A name of the file ("'iri'#Rate") names no sheet.
  if (!ASheet.empty() && std::find(sheets.begin(), sheets.end(), ASheet) == sheets.end()) sheets.emplace_back(ASheet);
  // The part is rebuilt from the full sheet list, since a later formula may name another sheet of
  // the same file. A new link is always written, even when no sheet is named.
  if (added || !ASheet.empty()) links[static_cast<size_t>(number - 1)].Xml = ExternalLinkXml(sheets);
  return number;
}

namespace {

// One corner of a named range ("$Sheet1.$B1") as the name keeps it: a coordinate the address fixes
// with "$", the others counted from A1 instead of the base cell, wrapping at the sheet's edges.
std::u16string NamedRangeCorner(std::u16string_view APiece, int32_t ACol, int32_t ARow, int32_t ABaseCol,
                                int32_t ABaseRow) {
  // The piece may still carry its sheet name or a closing bracket; only what follows the last dot
  // is examined for "$". The coordinates themselves come from the caller, already parsed.
  std::u16string_view part = TrimBlanks(APiece);
  if (!part.empty() && part.back() == u']') part.remove_suffix(1);
  if (const std::size_t dot = part.rfind(u'.'); dot != std::u16string_view::npos) part = part.substr(dot + 1);
  const bool colFixed = !part.empty() && part.front() == u'$';
  const std::size_t digit = part.find_first_of(u"0123456789");
  // The row is fixed when "$" stands right before the first digit: so in $B$1, but not in $B1,
  // where only the column is.
  const bool rowFixed = digit != std::u16string_view::npos && digit > 0 && part[digit - 1] == u'$';
  // Keeps the result within 1 to AEnd even when the difference is negative. With base column B, a
  // relative column A gives 1 - 2 + 1 = 0, which wraps to the last column.
  auto wrap = [](int32_t AValue, int32_t AEnd) { return ((AValue - 1) % AEnd + AEnd) % AEnd + 1; };
  const int32_t col = colFixed ? ACol : wrap(ACol - ABaseCol + 1, MaxColumns);
  // With base cell C5, $Sheet1.$B7 keeps its column B, and its row becomes 7 - 5 + 1 = 3, giving
  // $B3.
  const int32_t row = rowFixed ? ARow : wrap(ARow - ABaseRow + 1, MaxRows);
  return (colFixed ? u"$" : u"") + ColToLetters(col) + (rowFixed ? u"$" : u"") + IntToText(row);
}

}  // namespace

void TOdsLoad::ReadNames(TXmlNode AContainer, int ADepth, int32_t ASheet) {
  // Bounds the recursion, as named-expressions and table elements in the file could be nested to
  // any depth.
  if (ADepth > 4) return;
  const auto define = [&](const std::u16string& AName, const std::u16string& AFormula) {
    // An ASheet of 0 or more makes the name local to that sheet; a negative one defines it for the
    // whole workbook.
    if (ASheet >= 0) FBook.SetLocalName(ASheet, AName, AFormula);
    else FBook.SetNamedFormula(AName, AFormula);
  };
  for (TXmlNode c : AContainer.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view local = XmlLocalName(c.name());
    if (OdsSameText(local, "named-expressions")) {
      ReadNames(c, ADepth + 1, ASheet);
      continue;
    }
    if (local == "qdv-sheet-names") {
      const int64_t sheet = OdsParseInt(Attr(c, "sheet"), -1);
      // The index comes from the file, so it is checked against the sheet count before it is used
      // as a scope. A missing or unreadable one becomes -1 and the names are skipped.
      if (sheet >= 0 && sheet < FBook.SheetCount()) ReadNames(c, ADepth + 1, static_cast<int32_t>(sheet));
      continue;
    }
    if (OdsSameText(local, "table")) {
      TWorksheet* sheet = nullptr;
      // Names inside a table belong to that sheet. The sheets must already be registered in
      // FSheetsByName, otherwise their local names are passed over.
      if (const auto it = FSheetsByName.find(SheetNameKey(Utf8ToUtf16(Attr(c, "name")))); it != FSheetsByName.end())
        sheet = it->second;
      const int32_t index = sheet ? FBook.IndexOfSheet(sheet) : -1;
      if (index >= 0) ReadNames(c, ADepth + 1, index);
      continue;
    }
    const std::u16string name = Utf8ToUtf16(Attr(c, "name"));
    if (name.empty()) continue;
    const TOdsExternalBookIndex external = [this](std::u16string_view AIri, std::u16string_view ASheet) {
      return ExternalBook(AIri, ASheet);
    };
    // Relative references count from the base cell; names keep them counted from A1.
    int32_t baseCol = 1, baseRow = 1;
    {
      std::u16string baseSheet;
      TCellRange baseCell;
      if (OdsParseSheetRangeAddress(Utf8ToUtf16(Attr(c, "base-cell-address")), baseSheet, baseCell)) {
        baseCol = baseCell.StartCol;
        baseRow = baseCell.StartRow;
      }
    }
    if (OdsSameText(local, "named-expression")) {
      const std::string_view expression = Attr(c, "expression");
      // A base cell of C5 gives a shift of -2 columns and -4 rows, the same correction
      // NamedRangeCorner makes for a plain range.
      if (!expression.empty())
        define(name, OffsetNameFormula(FormulaFromOds(Utf8ToUtf16(expression), external), 1 - baseCol, 1 - baseRow));
    } else if (OdsSameText(local, "named-range")) {
      std::u16string sheet;
      TCellRange range;
      // A range in another file: "'file:///d/Book.xlsx'#$Sheet1.$A$1".
      if (const std::u16string address = Utf8ToUtf16(Attr(c, "cell-range-address"));
          address.starts_with(u"'") && address.find(u"'#") != std::u16string::npos) {
        // A result that still begins with "=['" is the address left in its brackets, so no name is
        // defined from it. Either way the entry ends here, because the parser below is for ranges
        // in this workbook.
        if (std::u16string f = FormulaFromOds(u"of:=[" + address + u"]", external); !f.starts_with(u"=[\'"))
          define(name, f);
        continue;
      }
      const std::u16string address = Utf8ToUtf16(Attr(c, "cell-range-address"));
      if (!OdsParseSheetRangeAddress(address, sheet, range)) continue;
      const TCellRange r = range.Normalize();
      const std::size_t colon = address.find(u':');
      const std::u16string_view first = std::u16string_view(address).substr(0, colon);
      // Without a colon both corners are the same text, and the name is written as a single cell.
      const std::u16string_view second =
          colon == std::u16string::npos ? first : std::u16string_view(address).substr(colon + 1);
      std::u16string a1 = NamedRangeCorner(first, r.StartCol, r.StartRow, baseCol, baseRow);
      // The texts are compared as well as the coordinates: $Sheet1.$A$1:.$A$1 covers one cell but
      // is written with two corners and stays a range, $A$1:$A$1.
      if (r.EndCol != r.StartCol || r.EndRow != r.StartRow || first != second)
        a1 += u":" + NamedRangeCorner(second, r.EndCol, r.EndRow, baseCol, baseRow);
      define(name, sheet.empty() ? u"=" + a1 : u"=" + OdsExcelQuoteSheetName(sheet) + u"!" + a1);
    }
  }
}

void TOdsLoad::ReadDatabaseRanges(TXmlNode ASpreadsheet) {
  std::vector<TXmlNode> ranges;
  for (TXmlNode c : ASpreadsheet.children()) {
    // Ranges are accepted both directly under the spreadsheet element and inside a database-ranges
    // element.
    if (ElementIs(c, "database-range")) ranges.push_back(c);
    else if (ElementIs(c, "database-ranges"))
      for (TXmlNode d : c.children())
        if (ElementIs(d, "database-range")) ranges.push_back(d);
  }
  // The tables' names so far, so that each range costs one lookup however many came before.
  std::unordered_set<std::u16string> tableNames;
  for (int32_t i = 0; i < FBook.SheetCount(); ++i)
    for (int32_t t = 0; t < FBook.GetSheet(i)->Tables().Count(); ++t)
      tableNames.insert(AsciiLowerCase(FBook.GetSheet(i)->Tables().GetItem(t)->Name()));
  for (TXmlNode d : ranges) {
    std::u16string sheetName;
    TCellRange range;
    // Must come before anything is created: a range whose target cannot be parsed is left out
    // entirely, and its name stays free for a later one.
    if (!OdsParseSheetRangeAddress(Utf8ToUtf16(Attr(d, "target-range-address")), sheetName, range)) continue;
    range = range.Normalize();
    TWorksheet* sheet = nullptr;
    if (!sheetName.empty())
      if (const auto it = FSheetsByName.find(SheetNameKey(sheetName)); it != FSheetsByName.end()) sheet = it->second;
    // A target with no sheet name, or with one that is not known, falls to the active sheet.
    if (!sheet) sheet = FBook.ActiveSheet();
    if (!sheet) continue;
    const bool buttons = OdsSameText(Attr(d, "display-filter-buttons"), "true");
    std::u16string name = Utf8ToUtf16(Attr(d, "name"));
    // The unnamed range of a sheet's filter is no table.
    if (name.empty() || StartsWithAscii(name, u"__Anonymous_Sheet_DB__")) {
      if (buttons) {
        sheet->AutoFilter().Enable(range);
        ReadFilterConditions(d, range, sheet->AutoFilter());
      }
      continue;
    }
    // Names are compared without regard to ASCII case across all sheets, and the first one wins:
    // after "Sales", a range called "SALES" is skipped.
    if (!tableNames.insert(AsciiLowerCase(name)).second) continue;
    auto table = std::make_unique<TSheetTable>(name, range);
    table->SetHasHeaderRow(!OdsSameText(Attr(d, "contains-header"), "false"));
    // A totals row at the range's foot (ODF 1.3).
    table->SetHasTotalsRow(OdsSameText(Attr(d, "contains-footer"), "true"));
    table->SetShowAutoFilter(buttons);
    // The table's own filter: its criteria stay apart from the sheet's and every other table's.
    if (table->Filter().IsEnabled()) ReadFilterConditions(d, table->FilterRange(), table->Filter());
    sheet->Tables().Add(std::move(table));
  }
  // Files written before tables kept their own filters hold a table's as the sheet's.
  for (int32_t i = 0; i < FBook.SheetCount(); ++i) FBook.GetSheet(i)->HandSheetFilterToTable();
  // Rows a filter hides under a filter the file gives no criterion (one the format has no form
  // for) stay hidden by that filter.
  for (const auto& entry : FFilterHiddenRows) {
    const auto& runs = entry.second;
    entry.first->ForEachFilter([&](TSheetAutoFilter& AFilter) {
      if (AFilter.HasCriteria()) return;
      const TCellRange range = AFilter.Range().Normalize();
      for (const auto& [first, last] : runs)
        if (last > range.StartRow && first <= range.EndRow) {
          AFilter.MarkForeignCriteria();
          return;
        }
    });
  }
}

// The conditions of a filter (the sheet's or a table's). Rows the file hides stay as they are;
// the filter is not applied again, and a condition it cannot hold still marks them hidden by the
// filter.
void TOdsLoad::ReadFilterConditions(TXmlNode ARange, const TCellRange& ATarget, TSheetAutoFilter& AFilter) {
  // Returns quietly when the conditions were read, or when there is no list to report to. The
  // message below is thus added only for a filter that could not be taken over.
  if (OdsReadFilter(ChildElement(ARange, "filter"), ATarget, AFilter) || !FMessages) return;
  const std::string_view name = Attr(ARange, "name");
  FMessages->push_back("The filter of " +
                       (name.empty() || name.starts_with("__Anonymous_Sheet_DB__")
                            ? std::string("a sheet")
                            : "the database range \"" + std::string(name) + '"') +
                       " combines its conditions into more than 64 alternatives (or nests them deeper, or joins "
                       "more of them, than a filter is read with); its conditions are left out and the rows it "
                       "hides stay hidden");
}

}  // namespace Quadrivon::OdsReaderDetail
