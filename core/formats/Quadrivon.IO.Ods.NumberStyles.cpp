// Number-format codes written as ODF data styles: every section becomes one style (number,
// percentage, currency, scientific, fraction, date, time or text); a code of two or three
// sections becomes one style per section, the main one choosing among them by conditions on
// the value, as other spreadsheet programs write them.

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "Quadrivon.IO.Ods.Internal.hpp"
#include "Quadrivon.IO.Ods.Styles.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

// ikPlaceholder covers the number signs 0 # ? . , and /, and three codes of ParseSection's own
// that NumberElement reads: "G" for General, "E" for an exponent with its sign, and "D" with
// digits for a fixed denominator, so "?/16" ends in "D16".
enum TItemKind { ikLiteral, ikPlaceholder, ikDate, ikText, ikCurrency, ikPercent, ikFill };

struct TItem {
  TItem(TItemKind AKind, std::u16string AText, std::u16string ALcid = {})
      : Kind(AKind), Text(std::move(AText)), Lcid(std::move(ALcid)) {}
  TItemKind Kind = ikLiteral;
  std::u16string Text;  // literal text, placeholder char(s), date token, currency symbol
  std::u16string Lcid;  // a currency symbol's locale number, hexadecimal ("407")
};

// One section as ParseSection leaves it, items in the order of the code. SectionXml takes the kind
// of style from the flags, and the first that is set decides: IsDate, then HasText, HasCurrency
// and HasPercent; with none set it is a number style.
struct TSection {
  std::vector<TItem> Items;
  std::string Color;
  std::string Condition;  // "value()>100" for a section that starts "[>100]"
  std::u16string Lcid;    // "[$-409]": the locale of the section's names, hexadecimal
  bool Elapsed = false;
  bool IsDate = false;
  bool HasText = false;
  bool HasCurrency = false;
  bool HasPercent = false;
};

// Quotes, backslashes and brackets are tracked only to find the dividing semicolons, and stay in
// the pieces for ParseSection to read. The result has at least one entry: an empty code gives one
// empty section, and "0;" gives "0" and an empty one.
std::vector<std::u16string> SplitSections(std::u16string_view ACode) {
  std::vector<std::u16string> out(1);
  bool quoted = false;
  int bracket = 0;
  for (size_t i = 0; i < ACode.size(); ++i) {
    const char16_t c = ACode[i];
    // The escaped character is copied together with its backslash, so "\;" does not divide
    // sections and an escaped quote does not open a quotation.
    if (c == u'\\' && !quoted && i + 1 < ACode.size()) {
      out.back() += c;
      out.back() += ACode[++i];
      continue;
    }
    if (c == u'"') quoted = !quoted;
    else if (!quoted && c == u'[') ++bracket;
    else if (!quoted && c == u']' && bracket > 0) --bracket;
    if (c == u';' && !quoted && bracket == 0) {
      out.emplace_back();
      continue;
    }
    out.back() += c;
  }
  return out;
}

// Neighbouring literals join into one item, so "\k\g" is stored as "kg". SectionXml therefore sees
// a whole run of text when it tests for a single blank.
void AddLiteral(TSection& S, std::u16string_view AText) {
  if (AText.empty()) return;
  if (!S.Items.empty() && S.Items.back().Kind == ikLiteral) S.Items.back().Text += AText;
  else S.Items.push_back({ikLiteral, std::u16string(AText)});
}

std::string ColorOfName(std::u16string_view AName) {
  const std::u16string n = AsciiLowerCase(AName);
  if (n == u"red") return "#FF0000";
  if (n == u"blue") return "#0000FF";
  if (n == u"green") return "#00FF00";
  if (n == u"yellow") return "#FFFF00";
  if (n == u"magenta") return "#FF00FF";
  if (n == u"cyan") return "#00FFFF";
  if (n == u"white") return "#FFFFFF";
  if (n == u"black") return "#000000";
  return {};
}

// Reads the section once from left to right, each branch taking at least one character so the loop
// ends. The order of the branches matters: quoted, escaped and bracketed text must be taken before
// the signs and letters in it could be read as placeholders or date tokens.
TSection ParseSection(std::u16string_view A) {
  TSection s;
  size_t i = 0;
  auto lower = [](char16_t c) { return AsciiLower(c); };
  while (i < A.size()) {
    const char16_t c = A[i];
    const char16_t lc = lower(c);
    if (c == u'"') {
      const size_t end = A.find(u'"', i + 1);
      AddLiteral(s, A.substr(i + 1, (end == std::u16string_view::npos ? A.size() : end) - i - 1));
      i = end == std::u16string_view::npos ? A.size() : end + 1;
    } else if (c == u'\\' && i + 1 < A.size()) {
      AddLiteral(s, A.substr(i + 1, 1));
      i += 2;
    } else if (c == u'_' && i + 1 < A.size()) {
      // "_)" asks for a gap as wide as the next character; a plain blank takes its place, and the
      // character itself is passed over.
      AddLiteral(s, u" ");
      i += 2;
    } else if (c == u'*' && i + 1 < A.size()) {
      s.Items.push_back({ikFill, std::u16string(1, A[i + 1])});
      i += 2;
    } else if (c == u'[') {
      const size_t end = A.find(u']', i);
      const std::u16string_view inner = A.substr(i + 1, (end == std::u16string_view::npos ? A.size() : end) - i - 1);
      i = end == std::u16string_view::npos ? A.size() : end + 1;
      if (!inner.empty() && inner[0] == u'$') {
        // The first dash parts symbol from locale: "$€-407" gives the symbol "€" with "407", "$€"
        // a symbol without a locale, and "$-409" no symbol, so its number becomes the locale of
        // the section.
        const size_t dash = inner.find(u'-');
        const std::u16string_view symbol =
            inner.substr(1, dash == std::u16string_view::npos ? inner.size() - 1 : dash - 1);
        if (symbol.empty() && dash != std::u16string_view::npos) s.Lcid = std::u16string(inner.substr(dash + 1));
        if (!symbol.empty()) {
          s.Items.push_back(
              {ikCurrency, std::u16string(symbol),
               dash == std::u16string_view::npos ? std::u16string() : std::u16string(inner.substr(dash + 1))});
          s.HasCurrency = true;
        }
      } else if (!inner.empty() && (lower(inner[0]) == u'h' || lower(inner[0]) == u'm' || lower(inner[0]) == u's')) {
        s.Elapsed = true;
        s.IsDate = true;
        s.Items.push_back({ikDate, AsciiLowerCase(inner)});
      } else if (!inner.empty() && (inner[0] == u'<' || inner[0] == u'>' || inner[0] == u'=')) {
        // "[>100]", "[<=0]", "[<>5]": the value test that picks this section.
        size_t opEnd = 1;
        if (opEnd < inner.size() && (inner[opEnd] == u'=' || inner[opEnd] == u'>')) ++opEnd;
        std::string op = Utf16ToUtf8(inner.substr(0, opEnd));
        if (op == "<>") op = "!=";
        const std::string number = Utf16ToUtf8(TrimBlanks(inner.substr(opEnd)));
        double limit = 0;
        // "<>5" becomes "value()!=5", as ODF writes inequality. When the number cannot be read, no
        // test is stored and the section is chosen by its position.
        if (OdsParseNumber(number, limit)) s.Condition = "value()" + op + number;
      } else {
        const std::string color = ColorOfName(inner);
        if (!color.empty()) s.Color = color;
      }
    } else if ((c == u'G' || c == u'g') && StartsWithAscii(A.substr(i), u"General")) {
      // The General number among literals ("-General", "General \"kg\"").
      s.Items.push_back({ikPlaceholder, u"G"});
      i += 7;
    } else if (c == u'@') {
      s.Items.push_back({ikText, u"@"});
      s.HasText = true;
      ++i;
    } else if (c == u'%') {
      s.Items.push_back({ikPercent, u"%"});
      s.HasPercent = true;
      ++i;
    } else if (c == u'0' || c == u'#' || c == u'?' || c == u'.' || c == u',' ||
               ((c == u'E' || c == u'e') && i + 1 < A.size() && (A[i + 1] == u'+' || A[i + 1] == u'-'))) {
      if (c == u'E' || c == u'e') {
        // The sign is dropped with the letter, so what follows E in the placeholders is the
        // exponent's digits alone: "0.00E+00" is gathered as "0.00E00".
        s.Items.push_back({ikPlaceholder, u"E"});
        i += 2;
      } else {
        s.Items.push_back({ikPlaceholder, std::u16string(1, c)});
        ++i;
      }
    } else if (c == u'/' && !s.IsDate) {
      s.Items.push_back({ikPlaceholder, u"/"});
      ++i;
    } else if (c >= u'1' && c <= u'9' && !s.Items.empty() && s.Items.back().Kind == ikPlaceholder &&
               s.Items.back().Text == u"/") {
      size_t j = i;
      while (j < A.size() && A[j] >= u'0' && A[j] <= u'9') ++j;
      s.Items.push_back({ikPlaceholder, u"D" + std::u16string(A.substr(i, j - i))});
      i = j;
    } else if (lc == u'y' || lc == u'm' || lc == u'd' || lc == u'h' || lc == u's') {
      // A run of one letter is one token, in lower case: "MMM" becomes "mmm", and its length later
      // picks number, short name or full name.
      size_t j = i;
      while (j < A.size() && lower(A[j]) == lc) ++j;
      std::u16string token(j - i, lc);
      i = j;
      // Zeros after the seconds' decimal point join the token, as "ss.00", before the point and
      // zeros can be read as number placeholders.
      if (lc == u's' && i + 1 < A.size() && A[i] == u'.' && A[i + 1] == u'0') {
        size_t k = i + 1;
        while (k < A.size() && A[k] == u'0') ++k;
        token += u"." + std::u16string(k - i - 1, u'0');
        i = k;
      }
      s.Items.push_back({ikDate, token});
      s.IsDate = true;
    } else if ((lc == u'a') && (StartsWithAscii(A.substr(i), u"AM/PM") || StartsWithAscii(A.substr(i), u"A/P"))) {
      // Both spellings are taken whole, so the M of "AM/PM" is not read as a month or minutes.
      const size_t len = StartsWithAscii(A.substr(i), u"AM/PM") ? 5 : 3;
      s.Items.push_back({ikDate, u"ampm"});
      s.IsDate = true;
      i += len;
    } else {
      AddLiteral(s, A.substr(i, 1));
      ++i;
    }
  }
  // This can only run once the section is read, because a date token may come late. It turns the
  // other placeholders into text too: the dots of "dd.mm.yyyy" were read as decimal points.
  if (s.IsDate) {
    // A "/" read as a fraction bar before the first date token is a date separator.
    for (TItem& item : s.Items)
      if (item.Kind == ikPlaceholder) item.Kind = ikLiteral;
  }
  return s;
}

void AppendText(std::string& AOut, std::u16string_view AText) {
  if (AText.empty()) return;
  AOut += "<number:text>";
  OdsAppendEscaped(AOut, AText);
  AOut += "</number:text>";
}

// The number element of the placeholders (0 # ? , . E /); "G" stands for a General section,
// a number element without a count of decimals.
std::string NumberElement(const std::u16string& P) {
  if (P == u"G") return "<number:number number:min-integer-digits=\"1\"/>";
  std::string x;
  // "# ?/?" splits into whole part "#", numerator "?" and denominator "?". Without a blank the
  // text before the bar is numerator, and no whole part is written.
  const size_t slash = P.find(u'/');
  if (slash != std::u16string::npos) {
    // "# ?/?" or "?/8": an optional whole part, then numerator and denominator.
    std::u16string whole, numerator = P.substr(0, slash), denominator = P.substr(slash + 1);
    const size_t space = numerator.find(u' ');
    if (space != std::u16string::npos) {
      whole = numerator.substr(0, space);
      numerator = numerator.substr(space + 1);
    }
    x = "<number:fraction";
    if (!whole.empty())
      x += " number:min-integer-digits=\"" + std::to_string(std::count(whole.begin(), whole.end(), u'0')) + "\"";
    x += " number:min-numerator-digits=\"" + std::to_string(std::max<size_t>(numerator.size(), 1)) + "\"";
    // "D16" writes the value 16 and a width of two digits; the "D" itself is not counted.
    if (!denominator.empty() && denominator[0] == u'D')
      x += " number:denominator-value=\"" + Utf16ToUtf8(denominator.substr(1)) + "\" number:min-denominator-digits=\"" +
           std::to_string(denominator.size() - 1) + "\"";
    else x += " number:min-denominator-digits=\"" + std::to_string(std::max<size_t>(denominator.size(), 1)) + "\"";
    return x + "/>";
  }
  const size_t e = P.find(u'E');
  const std::u16string mantissa = e == std::u16string::npos ? P : P.substr(0, e);
  const size_t dot = mantissa.find(u'.');
  std::u16string intPart = dot == std::u16string::npos ? mantissa : mantissa.substr(0, dot);
  const std::u16string decPart = dot == std::u16string::npos ? std::u16string() : mantissa.substr(dot + 1);
  // Commas after the last digit (or just before the decimal point) scale by thousands each;
  // between digits they group.
  int thousands = 0;
  std::u16string decimalsPart = decPart;
  while (!decimalsPart.empty() && decimalsPart.back() == u',') decimalsPart.pop_back(), ++thousands;
  while (!intPart.empty() && intPart.back() == u',') intPart.pop_back(), ++thousands;
  // Grouping is tested after the trailing commas are gone: "#,##0,," leaves "#,##0" with two
  // thousands steps, so it groups and is shown divided by 1000000, while "0," does not group.
  const bool grouping = intPart.find(u',') != std::u16string::npos;
  const auto minInt = std::count(intPart.begin(), intPart.end(), u'0');
  size_t decimals = 0, minDecimals = 0;
  bool blankDecimals = false;  // "0.0??": decimals not shown stand as blanks
  // "0" demands a decimal, "#" and "?" allow one: "0.0#?" gives three decimals, of which at least
  // one is shown.
  for (char16_t c : decimalsPart) {
    if (c == u'0') ++minDecimals, ++decimals;
    else if (c == u'#' || c == u'?') ++decimals;
    blankDecimals = blankDecimals || c == u'?';
  }
  x = e == std::u16string::npos ? "<number:number" : "<number:scientific-number";
  x += " number:decimal-places=\"" + std::to_string(decimals) + "\"";
  x += " number:min-decimal-places=\"" + std::to_string(minDecimals) + "\"";
  x += " number:min-integer-digits=\"" + std::to_string(minInt) + "\"";
  if (grouping) x += " number:grouping=\"true\"";
  if (blankDecimals && e == std::u16string::npos && decimals > minDecimals) x += " number:decimal-replacement=\" \"";
  // "??0.0": integer digits not shown stand as blanks.
  const auto blankIntegers = std::count(intPart.begin(), intPart.end(), u'?');
  if (blankIntegers > 0 && e == std::u16string::npos && !grouping)
    x += " loext:max-blank-integer-digits=\"" + std::to_string(blankIntegers) + "\"";
  if (thousands > 0 && e == std::u16string::npos) {
    x += " number:display-factor=\"1";
    // Three zeros for each thousands step, four steps at most: one comma gives 1000, and the
    // factor ends at 1000000000000.
    x.append(static_cast<size_t>(std::min(thousands, 4)) * 3, '0');
    x += '"';
  }
  if (e != std::u16string::npos) {
    x += " number:min-exponent-digits=\"" + std::to_string(std::max<size_t>(P.size() - e - 1, 1)) + "\"";
    // "##0.0E+0": the exponent moves in steps of as many digits as the integer part holds.
    const auto digits = std::count(intPart.begin(), intPart.end(), u'#') + minInt;
    // "##0.0E+0" has three integer digits, so the interval is 3. Without a "#", as in "00E+0", no
    // interval is written.
    if (digits > 1 && intPart.find(u'#') != std::u16string::npos)
      x += " number:exponent-interval=\"" + std::to_string(digits) + "\"";
  }
  return x + "/>";
}

// A section's style; an empty one (nothing to show) is no style at all unless AKeepEmpty, for a
// section another style maps to.
std::string SectionXml(const std::string& AName, const TSection& S, const std::string& AMaps, bool AKeepEmpty = false) {
  std::string element;
  std::string body;
  if (S.IsDate) {
    bool onlyTime = true;
    for (size_t k = 0; k < S.Items.size(); ++k) {
      const TItem& item = S.Items[k];
      if (item.Kind == ikLiteral || item.Kind == ikCurrency) {
        AppendText(body, item.Text);
        continue;
      }
      if (item.Kind != ikDate) continue;
      const std::u16string& t = item.Text;
      const char16_t kind = t[0] == u'[' ? t[1] : t[0];
      const std::u16string core = t[0] == u'[' ? t.substr(1, t.size() - 2) : t;
      // True for two equal letters at the start, as in "hh" or "dd". Years and seconds measure
      // their tokens themselves.
      const bool isLong = core.size() >= 2 && core[0] == core[1];
      const char* style = isLong ? " number:style=\"long\"" : "";
      if (kind == u'y') {
        onlyTime = false;
        body += std::string("<number:year") + (core.size() >= 3 ? " number:style=\"long\"" : "") + "/>";
      } else if (kind == u'd') {
        onlyTime = false;
        if (core.size() >= 4) body += "<number:day-of-week number:style=\"long\"/>";
        else if (core.size() == 3) body += "<number:day-of-week/>";
        else body += std::string("<number:day") + style + "/>";
      } else if (kind == u'h') {
        body += std::string("<number:hours") + style + "/>";
      } else if (kind == u's') {
        // The length is taken up to the point: "ss.00" has it at index 2, so the style is long
        // with 5 - 2 - 1 = 2 decimals.
        const size_t dot = core.find(u'.');
        body += std::string("<number:seconds") +
                ((dot == std::u16string::npos ? core.size() : dot) >= 2 ? " number:style=\"long\"" : "");
        if (dot != std::u16string::npos)
          body += " number:decimal-places=\"" + std::to_string(core.size() - dot - 1) + "\"";
        body += "/>";
      } else if (t == u"ampm") {
        body += "<number:am-pm/>";
      } else if (kind == u'm') {
        // Minutes after hours or before seconds; otherwise the month.
        bool minutes = t[0] == u'[';
        // Only the nearest date token on each side counts, whatever text stands between. In
        // "yyyy-mm-dd hh:mm" the first "mm" has "yyyy" and "dd" beside it and is a month; the
        // second follows "hh" and is minutes.
        for (size_t b = k; b-- > 0;)
          if (S.Items[b].Kind == ikDate) {
            minutes = minutes || S.Items[b].Text.find(u'h') != std::u16string::npos;
            break;
          }
        for (size_t a = k + 1; a < S.Items.size(); ++a)
          if (S.Items[a].Kind == ikDate) {
            minutes = minutes || S.Items[a].Text.find(u's') != std::u16string::npos;
            break;
          }
        if (minutes) {
          body += std::string("<number:minutes") + style + "/>";
        } else {
          onlyTime = false;
          if (core.size() >= 4) body += "<number:month number:style=\"long\" number:textual=\"true\"/>";
          else if (core.size() == 3) body += "<number:month number:textual=\"true\"/>";
          else body += std::string("<number:month") + style + "/>";
        }
      }
    }
    // One year, month or day token is enough to make it a date style.
    element = onlyTime ? "number:time-style" : "number:date-style";
  } else if (S.HasText) {
    element = "number:text-style";
    for (const TItem& item : S.Items) {
      if (item.Kind == ikText) body += "<number:text-content/>";
      else AppendText(body, item.Text);
    }
  } else {
    // Currency wins when a section has both a symbol and "%"; a percent sign outside the digits is
    // still written as text below.
    element = S.HasCurrency  ? "number:currency-style"
              : S.HasPercent ? "number:percentage-style"
                             : "number:number-style";
    // Placeholders from the first to the last, literals between them included (the blank of "# ?/?").
    size_t first = S.Items.size(), last = 0;
    for (size_t k = 0; k < S.Items.size(); ++k)
      if (S.Items[k].Kind == ikPlaceholder) {
        first = std::min(first, k);
        last = k;
      }
    std::u16string placeholders;
    for (size_t k = 0; k < S.Items.size(); ++k) {
      const TItem& item = S.Items[k];
      if (first < S.Items.size() && k >= first && k <= last) {
        // The number element depends on placeholders not yet seen, so one mark holds its place and
        // is replaced after the loop.
        if (k == first) body += "\x01";  // where the number element goes
        // Placeholders and a single blank gather into one string: the items of "# ?/?" give back
        // "# ?/?", where NumberElement needs the blank to part whole number and numerator.
        if (item.Kind == ikPlaceholder) placeholders += item.Text;
        else if (item.Kind == ikLiteral && item.Text == u" ") placeholders += u' ';
        continue;
      }
      std::string language, country;
      if (item.Kind == ikCurrency && OdsLocaleOfLcid(item.Lcid, language, country)) {
        body += "<number:currency-symbol number:language=\"" + language + "\"";
        if (!country.empty()) body += " number:country=\"" + country + "\"";
        body += ">";
        OdsAppendEscaped(body, item.Text);
        body += "</number:currency-symbol>";
      } else if (item.Kind == ikCurrency) {
        body += "<number:currency-symbol>";
        OdsAppendEscaped(body, item.Text);
        body += "</number:currency-symbol>";
      } else if (item.Kind == ikFill) {
        body += "<number:fill-character>";
        OdsAppendEscaped(body, item.Text);
        body += "</number:fill-character>";
      } else {
        AppendText(body, item.Text);
      }
    }
    const size_t at = body.find('\x01');
    if (at != std::string::npos) body.replace(at, 1, NumberElement(placeholders));
    // An empty section gives no style by itself, and BuildOdsDataStyleXml passes that empty string
    // on. Where a map names the style it must exist, so it is kept.
    if (first == S.Items.size() && !S.HasPercent && !S.HasCurrency && body.empty()) {
      if (!AKeepEmpty) return {};
      body = "<number:text/>";  // shows nothing: a style without elements would show General
    }
  }
  // Adjacent texts merge, as ODF allows one text between two other elements.
  for (size_t pos; (pos = body.find("</number:text><number:text>")) != std::string::npos;) body.erase(pos, 27);
  std::string x = "<" + element + " style:name=\"" + AName + "\"";
  // Only date and time styles carry the section's locale; it picks the language of month and day
  // names.
  if (std::string language, country; S.IsDate && OdsLocaleOfLcid(S.Lcid, language, country)) {
    x += " number:language=\"" + language + "\"";
    if (!country.empty()) x += " number:country=\"" + country + "\"";
  }
  // Lets a duration run past its usual limit: 30 hours show as 30 instead of 6.
  if (S.Elapsed) x += " number:truncate-on-overflow=\"false\"";
  x += ">";
  if (!S.Color.empty()) x += "<style:text-properties fo:color=\"" + S.Color + "\"/>";
  x += body + AMaps + "</" + element + ">";
  return x;
}

}  // namespace

// Returns the helper styles first, named AName with "P0" to "P2", then the main style under AName
// itself, which shows the last section. An empty result means that there is no style to write, as
// for General alone.
std::string BuildOdsDataStyleXml(const std::string& AName, std::u16string_view ACode) {
  std::vector<std::u16string> sections = SplitSections(ACode);
  if (sections.size() > 4) sections.resize(4);
  while (sections.size() > 1 && sections.back().empty()) sections.pop_back();
  std::vector<TSection> parsed;
  for (const std::u16string& s : sections) {
    if (SameTextAscii(TrimBlanks(s), u"General")) {
      TSection general;
      general.Items.push_back({ikPlaceholder, u"G"});
      parsed.push_back(general);
    } else {
      parsed.push_back(ParseSection(s));
    }
  }
  if (parsed.size() == 1) {
    if (SameTextAscii(TrimBlanks(sections[0]), u"General")) return {};
    return SectionXml(AName, parsed[0], {});
  }
  // The condition holds "<" or ">" in the usual cases, so it is escaped before it goes into the
  // attribute.
  auto map = [](const std::string& ACondition, const std::string& AStyle) {
    std::string x = "<style:map style:condition=\"";
    OdsAppendEscaped(x, std::string_view(ACondition));
    return x + "\" style:apply-style-name=\"" + AStyle + "\"/>";
  };
  std::string x;
  const size_t last = parsed.size() - 1;
  if (parsed[0].Condition.size() || (parsed.size() > 2 && parsed[1].Condition.size())) {
    // Sections picked by tests of their own ("[>100]0.0;[<0]-0.0;0.00"): the first two map by
    // their tests (one without a test below another takes the negatives), the last takes the rest.
    std::string maps;
    for (size_t k = 0; k < last && k < 2; ++k) {
      const std::string name = AName + "P" + std::to_string(k);
      // A section with a test uses it; without one the first takes zero and above, the second the
      // negatives. "[>100]0.0;[<0]-0.0;0.00" maps P0 to value()>100 and P1 to value()<0, and 0.00
      // takes the rest.
      const std::string condition = !parsed[k].Condition.empty() ? parsed[k].Condition
                                    : k == 0                     ? std::string("value()>=0")
                                                                 : std::string("value()<0");
      x += SectionXml(name, parsed[k], {}, true);
      maps += map(condition, name);
    }
    return x + SectionXml(AName, parsed[last], maps, true);
  }
  // From here the order of the sections decides. "0.00;-0.00" maps zero and above to P0 and leaves
  // negatives to the main style. If the second section is for text, the bound is the largest
  // double, which each finite number meets.
  const std::string p0 = AName + "P0";
  x += SectionXml(p0, parsed[0], {}, true);
  // A second section for text leaves every number to the first.
  if (parsed.size() == 2)
    return x + SectionXml(AName, parsed[1],
                          map(parsed[1].HasText ? "value()<=1.7976931348623157E+308" : "value()>=0", p0), true);
  // With three sections P0 takes positives, P1 negatives, and the main style is left with zero.
  const std::string p1 = AName + "P1";
  x += SectionXml(p1, parsed[1], {}, true);
  if (parsed.size() == 3) return x + SectionXml(AName, parsed[2], map("value()>0", p0) + map("value()<0", p1), true);
  // Four sections: positive, negative, zero, then text, which the main style shows.
  const std::string p2 = AName + "P2";
  // Zero needs a map of its own here, because the main style is now the fourth section.
  x += SectionXml(p2, parsed[2], {}, true);
  return x + SectionXml(AName, parsed[3], map("value()>0", p0) + map("value()<0", p1) + map("value()=0", p2), true);
}

}  // namespace Quadrivon
