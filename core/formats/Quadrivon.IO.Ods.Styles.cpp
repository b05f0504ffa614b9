/*
 * Turns the styles of an OpenDocument spreadsheet into the workbook's cell formats, fonts, sizes
 * and number-format codes, and turns such formats back into style XML. On reading,
 * LoadFromDocument fills the registry's tables by style name: font faces and data styles first,
 * then the named styles that refer to them, each starting from a copy of its parent. The Find, Get
 * and Apply methods then answer from those tables. On writing, formats and fonts are registered
 * first, equal ones sharing one name, and BuildAutomaticStylesXml puts the collected styles out
 * afterwards. The two halves share the class but keep separate tables, and the border widths,
 * rotations and indents one half writes are chosen to be read back by the other.
 */
#include "Quadrivon.IO.Ods.Styles.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "Quadrivon.IO.Ods.Common.hpp"
#include "Quadrivon.IO.Ods.Internal.hpp"
#include "Quadrivon.IO.Ods.PageLayout.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

// ---- small readers ----

bool HasAttr(TXmlNode ANode, std::string_view ALocal) { return static_cast<bool>(XmlFindAttribute(ANode, ALocal)); }

// Lowers ASCII letters only, whatever the locale, so UTF-8 bytes of other letters pass through
// unchanged.
std::string Lower(std::string_view A) {
  std::string s(A);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// Strips blanks and control characters such as tabs and line ends. The cast matters: where char is
// signed, UTF-8 bytes from 0x80 up would be negative and be cut off as blanks. The result is a
// view into the argument and must not outlive it.
std::string_view Trim(std::string_view A) {
  while (!A.empty() && static_cast<unsigned char>(A.front()) <= ' ') A.remove_prefix(1);
  while (!A.empty() && static_cast<unsigned char>(A.back()) <= ' ') A.remove_suffix(1);
  return A;
}

double LengthCm(std::string_view A) { return OdsParseLengthCm(Utf8ToUtf16(A)); }

// One step of a cell's indent as a left margin: the step other spreadsheet programs give one
// level when they write it (0.1042 in).
constexpr double IndentStepCm = 0.2646;
uint32_t Color(std::string_view A) { return OdsColorFromHex(Utf8ToUtf16(Trim(A))); }

// ---- number-format codes from data styles ----

// Literal text as it stands in a format code: characters that show as themselves stay bare,
// anything else is quoted.
std::u16string QuoteLiteral(std::u16string_view AText, bool ADateSection) {
  // " kg" comes back as "\" kg\"" because k is a letter a format code could read as its own, while
  // " - " stays bare. Point and comma are bare only in date sections; in a number they would
  // become the decimal point or a grouping mark. Characters from 0x80 up stay bare, except the
  // no-break space.
  if (AText.empty()) return {};
  const std::u16string_view bare = ADateSection ? u" -/.,:()+$'" : u" -/():+$'";
  bool plain = true;
  for (char16_t c : AText)
    if (bare.find(c) == std::u16string_view::npos && !(c >= 0x80 && c != 0xA0)) plain = false;
  // A lone percent sign has to stay bare, since a quoted one would be plain text and no longer
  // scale the number by 100.
  if (AText == u"%") plain = true;
  if (plain) return std::u16string(AText);
  // A quoted run in a format code ends at the next quote, so quotes inside the text are dropped
  // instead of ending it early.
  std::u16string out = u"\"";
  for (char16_t c : AText)
    if (c != u'"') out += c;
  return out + u'"';
}

// Blanks at either end of a whole code quoted: bare ones there count for nothing, and they are
// the padding "_)" and the like leave ("0.00_)" written as a number and a blank).
std::u16string QuoteEndBlanks(std::u16string ACode) {
  size_t lead = 0;
  while (lead < ACode.size() && ACode[lead] == u' ') ++lead;
  // A code of blanks alone goes back as it is; past this point there is at least one other
  // character between the two ends.
  if (lead == ACode.size()) return ACode;
  size_t trail = 0;
  while (trail < ACode.size() && ACode[ACode.size() - 1 - trail] == u' ') ++trail;
  if (trail > 0) {
    size_t end = ACode.size() - trail;
    size_t escapes = 0;
    while (escapes < end && ACode[end - 1 - escapes] == u'\\') ++escapes;
    if (escapes % 2 == 1) --end;  // "\ " is one of the blanks
    const size_t blanks = ACode.size() - end - (escapes % 2 == 1 ? 1 : 0);
    ACode.replace(end, ACode.size() - end, u"\"" + std::u16string(blanks, u' ') + u"\"");
  }
  if (lead > 0) ACode.replace(0, lead, u"\"" + std::u16string(lead, u' ') + u"\"");
  return ACode;
}

// The bracketed colour a section starts with. Only the eight colours a format code has a name for
// are taken, compared exactly and without alpha; another shade adds nothing. The test for a
// missing attribute keeps an unset colour from passing as one of the eight, whatever Color makes
// of the empty text.
std::u16string ColorPrefix(TXmlNode AStyle) {
  const TXmlNode props = Child(AStyle, "text-properties");
  if (!props) return {};
  const uint32_t c = Color(Attr(props, "color")) & 0xFFFFFFu;
  if (Attr(props, "color").empty()) return {};
  switch (c) {
    case 0xFF0000: return u"[Red]";
    case 0x0000FF: return u"[Blue]";
    case 0x00FF00: return u"[Green]";
    case 0xFFFF00: return u"[Yellow]";
    case 0xFF00FF: return u"[Magenta]";
    case 0x00FFFF: return u"[Cyan]";
    case 0xFFFFFF: return u"[White]";
    case 0x000000: return u"[Black]";
    default: return {};
  }
}

// Builds the digit part of a code from a number element. With one integer digit, two decimals and
// grouping it gives "#,##0.00"; with four decimals of which two are required, "0.00##". Digit
// counts are held to 30, so a huge count in the document cannot make a huge code.
std::u16string NumberPart(TXmlNode AChild) {
  const int64_t minInt = OdsParseInt(Attr(AChild, "min-integer-digits"), 1);
  const bool grouping = OdsSameText(Attr(AChild, "grouping"), "true");
  int64_t decimals = OdsParseInt(Attr(AChild, "decimal-places"), -1);
  int64_t minDecimals = OdsParseInt(Attr(AChild, "min-decimal-places"), -1);
  // Either count may stand in for the other. Without decimal-places the minimum is used, and
  // without a minimum all decimals are required ones, so decimal-places of 2 alone gives "00". The
  // minimum is never left above the total, which keeps the subtraction further down from going
  // negative.
  if (decimals < 0) decimals = std::max<int64_t>(minDecimals, 0);
  if (minDecimals < 0 || minDecimals > decimals) minDecimals = decimals;
  decimals = std::min<int64_t>(decimals, 30);
  minDecimals = std::min<int64_t>(minDecimals, decimals);
  std::u16string out;
  const int64_t zeros = std::clamp<int64_t>(minInt, 0, 30);
  if (grouping) {
    // At least four places are needed to show where the comma goes: one required digit gives
    // "###0" and then "#,##0", none gives "#,###". The minimum of four also keeps size() - 3
    // inside the string.
    const size_t digits = static_cast<size_t>(std::max<int64_t>(zeros, 4));
    out = std::u16string(digits - static_cast<size_t>(zeros), u'#') + std::u16string(static_cast<size_t>(zeros), u'0');
    out.insert(out.size() - 3, 1, u',');
  } else {
    const int64_t blanks = std::clamp<int64_t>(OdsParseInt(Attr(AChild, "max-blank-integer-digits"), 0), 0, 30);
    out = zeros == 0 && blanks == 0 ? u"#" : std::u16string(static_cast<size_t>(zeros), u'0');
    out.insert(0, static_cast<size_t>(blanks), u'?');
  }
  if (decimals > 0) {
    // Decimals replaced by blanks when not shown are the padded ones ("0.0??").
    const std::string_view replacement = Attr(AChild, "decimal-replacement");
    const bool blank = !replacement.empty() && Trim(replacement).empty();
    out += u'.';
    out.append(static_cast<size_t>(minDecimals), u'0');
    out.append(static_cast<size_t>(decimals - minDecimals), blank ? u'?' : u'#');
  }
  // A display factor of 1000 (or a power of it) shows thousands: one "," after the digits each.
  double factor = 0;
  // A factor of 1000000 adds two commas, 1000 one, and 1 or a missing factor none. The limit of
  // 999.5 instead of 1000 leaves room for rounding in the divisions, and four rounds are the most,
  // however large the factor.
  if (OdsParseNumber(Attr(AChild, "display-factor"), factor))
    for (int k = 0; k < 4 && factor >= 999.5; ++k, factor /= 1000) out += u',';
  return out;
}

// ADefaultCurrency: the symbol an element without one stands for (the document's currency).
std::u16string BuildNumberPattern(TXmlNode AStyle, const std::u16string& ADefaultCurrency) {
  // Joins the child elements in document order into one section of a format code, with the colour
  // in front. Conditions in map children are not handled here: ReadDataStyles collects them and
  // ResolveNumberStyleMaps joins the sections later.
  std::u16string out = ColorPrefix(AStyle);
  const size_t prefix = out.size();
  bool anyText = false;
  for (TXmlNode c : AStyle.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view n = XmlLocalName(c.name());
    if (OdsSameText(n, "text")) {
      anyText = true;
      out += QuoteLiteral(OdsCollectNodeText(c), false);
    } else if (OdsSameText(n, "number")) {
      // Without a count of decimals the number shows as many as it has: General.
      const bool general = !HasAttr(c, "decimal-places") && !HasAttr(c, "min-decimal-places") &&
                           !OdsSameText(Attr(c, "grouping"), "true");
      out += general ? std::u16string(u"General") : NumberPart(c);
    } else if (OdsSameText(n, "scientific-number")) {
      // An exponent moving in steps of several digits ("##0.0E+0") has as many integer places.
      std::u16string mantissa = NumberPart(c);
      // With an interval of 3 and a mantissa of "0.0" there is one integer place, so two "#" go in
      // front: "##0.0". Two exponent digits are written unless the element asks for another count,
      // which is held between 1 and 5. A mantissa without a point counts its whole length as
      // integer places.
      const int64_t interval = std::clamp<int64_t>(OdsParseInt(Attr(c, "exponent-interval"), 1), 1, 9);
      const size_t integers = std::min(mantissa.find(u'.'), mantissa.size());
      if (static_cast<size_t>(interval) > integers)
        mantissa.insert(0, std::u16string(static_cast<size_t>(interval) - integers, u'#'));
      out += mantissa;
      out += u"E+";
      out.append(static_cast<size_t>(std::clamp<int64_t>(OdsParseInt(Attr(c, "min-exponent-digits"), 2), 1, 5)), u'0');
    } else if (OdsSameText(n, "fraction")) {
      // The integer part is written only when the element names it: a count of 0 gives "# ?/?", a
      // missing attribute gives "?/?", where the whole value goes into the fraction. A fixed
      // denominator of 8 gives "?/8" in place of digit places.
      if (HasAttr(c, "min-integer-digits")) {
        const int64_t minInt = std::clamp<int64_t>(OdsParseInt(Attr(c, "min-integer-digits"), 0), 0, 30);
        out += minInt == 0 ? u"#" : std::u16string(static_cast<size_t>(minInt), u'0');
        out += u' ';
      }
      out.append(static_cast<size_t>(std::clamp<int64_t>(OdsParseInt(Attr(c, "min-numerator-digits"), 1), 1, 10)),
                 u'?');
      out += u'/';
      const int64_t denominator = OdsParseInt(Attr(c, "denominator-value"), 0);
      if (denominator > 0) out += IntToText(std::min<int64_t>(denominator, 1000000));
      else
        out.append(static_cast<size_t>(std::clamp<int64_t>(OdsParseInt(Attr(c, "min-denominator-digits"), 1), 1, 10)),
                   u'?');
    } else if (OdsSameText(n, "text-content")) {
      out += u'@';
    } else if (OdsSameText(n, "currency-symbol")) {
      // Without a symbol of its own: the currency of the element's locale, else the document's.
      std::u16string symbol = OdsCollectNodeText(c);
      if (symbol.empty()) symbol = OdsCurrencySymbol(Attr(c, "language"), Attr(c, "country"));
      if (symbol.empty()) symbol = ADefaultCurrency;
      // The symbol's locale as its Windows number: "[$€-407]" for German in Germany.
      const std::u16string lcid = OdsLcidOfLocale(Attr(c, "language"), Attr(c, "country"));
      // A plain "$" without a locale needs no brackets. Other symbols get them, so that letters in
      // a symbol such as "kr" are not read as format codes. A symbol still empty after both
      // fallbacks writes nothing.
      if (symbol == u"$" && lcid.empty()) out += symbol;
      else if (!symbol.empty()) out += u"[$" + symbol + (lcid.empty() ? u"" : u"-" + lcid) + u"]";
    } else if (OdsSameText(n, "fill-character")) {
      const std::u16string t = OdsCollectNodeText(c);
      // In a format code "*" repeats the one character after it to fill the column, so only the
      // first character of the text is used.
      if (!t.empty()) out += u"*" + t.substr(0, 1);
    }
  }
  // What follows the colour decides the result. An empty text element yields just the colour or
  // nothing at all, which later stands as a section showing nothing. A style with no content, or
  // only blanks, becomes General, so a red one without parts gives "[Red]General".
  std::u16string body = out.substr(prefix);
  const std::u16string_view trimmed = TrimBlanks(body);
  // Nothing but an empty text: a section that shows nothing ("0.00;-0.00;;@").
  if (body.empty() && anyText) return out.substr(0, prefix);
  if (trimmed.empty()) return prefix > 0 ? out.substr(0, prefix) + u"General" : u"General";
  // Blanks around the number stay: they line it up with the other sections ("_)" in a code).
  return out;
}

// Builds a date or time code from the child elements in document order. The colour and locale
// brackets go in front, and prefix remembers where they end, so the last test can tell whether
// anything came after them.
std::u16string BuildDatePattern(TXmlNode AStyle) {
  std::u16string out = ColorPrefix(AStyle);
  // The locale of its day and month names: "[$-409]" for English in the United States.
  if (const std::u16string lcid = OdsLcidOfLocale(Attr(AStyle, "language"), Attr(AStyle, "country")); !lcid.empty())
    out += u"[$-" + lcid + u"]";
  const size_t prefix = out.size();
  // A duration that does not wrap at the day's or hour's end has truncate-on-overflow set to
  // false. Only its first time part gets brackets, so 26 hours show as 26 with "[hh]:mm:ss"
  // instead of 02 with "hh:mm:ss".
  const bool elapsed = OdsSameText(Attr(AStyle, "truncate-on-overflow"), "false");
  bool firstTimePart = true;
  for (TXmlNode c : AStyle.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view n = XmlLocalName(c.name());
    const bool isLong = OdsSameText(Attr(c, "style"), "long");
    // Defined inside the loop because it takes the long or short form of the current element,
    // while firstTimePart lives outside and carries over from one part to the next.
    auto timePart = [&](const char16_t* AShort, const char16_t* ALong) {
      std::u16string part = isLong ? ALong : AShort;
      if (elapsed && firstTimePart) part = u"[" + part + u"]";
      firstTimePart = false;
      out += part;
    };
    if (OdsSameText(n, "text")) {
      out += QuoteLiteral(OdsCollectNodeText(c), true);
    } else if (OdsSameText(n, "day")) {
      out += isLong ? u"dd" : u"d";
    } else if (OdsSameText(n, "month")) {
      if (OdsSameText(Attr(c, "textual"), "true")) out += isLong ? u"mmmm" : u"mmm";
      else out += isLong ? u"mm" : u"m";
    } else if (OdsSameText(n, "year")) {
      out += isLong ? u"yyyy" : u"yy";
    } else if (OdsSameText(n, "day-of-week")) {
      out += isLong ? u"dddd" : u"ddd";
    } else if (OdsSameText(n, "hours")) {
      timePart(u"h", u"hh");
    } else if (OdsSameText(n, "minutes")) {
      // Minutes and months both write "m"; a reader of the code tells them apart by an hours part
      // before or a seconds part after. The order of the elements therefore has to be kept.
      timePart(u"m", u"mm");
    } else if (OdsSameText(n, "seconds")) {
      timePart(u"s", u"ss");
      const int64_t decimals = std::clamp<int64_t>(OdsParseInt(Attr(c, "decimal-places"), 0), 0, 9);
      if (decimals > 0) out += u"." + std::u16string(static_cast<size_t>(decimals), u'0');
    } else if (OdsSameText(n, "am-pm")) {
      out += u"AM/PM";
    }
  }
  // A style without any usable part gets this plain date code, and its colour and locale brackets
  // are dropped with it.
  if (out.size() == prefix) return u"m/d/yyyy";
  return out;
}

// A map condition no number fails ("value()<=1.7976931348623157E+308"): the style it applies
// takes every number, the mapping style keeps only text.
bool CoversAllNumbers(std::string_view ACondition) {
  // A limit from 1e300 up counts, so the largest double need not be matched digit for digit. A
  // condition such as "value()<=100" gives false and is handled as a condition of its own.
  const size_t at = ACondition.find("<=");
  if (at == std::string_view::npos) return false;
  double limit = 0;
  return OdsParseNumber(ACondition.substr(at + 2), limit) && limit >= 1e300;
}

// ---- borders ----

TBorderSide ParseBorderSide(std::string_view AText) {
  // Reads a border's words in whatever order they stand: a width, a line kind and a colour, as in
  // "0.026cm solid #ff0000". Words and widths are first gathered into grade, style, dashes and
  // isDouble, and only after the loop combined into one line style, because a dashed line's style
  // depends on its width too.
  TBorderSide side = TBorderSide::None();
  const std::string text = Lower(Trim(AText));
  if (text.empty() || text == "none" || text == "hidden") return side;
  // The line's weight: 0 not given, 1 thin, 2 medium, 3 thick. The heaviest word or width wins.
  int grade = 0;
  bool isDouble = false;
  TBorderLineStyle style = blsNone;
  std::string dashes;  // the kind of broken line
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    const std::string piece = text.substr(i, j - i);
    i = j;
    if (piece.empty()) continue;
    if (piece == "dashed" || piece == "fine-dashed" || piece == "dash-dot" || piece == "dash-dot-dot") {
      style = blsDashed;
      dashes = piece;
    } else if (piece == "dotted") {
      style = blsDotted;
    } else if (piece == "solid" || piece == "dash" || piece == "dot" || piece == "groove" || piece == "ridge" ||
               piece == "inset" || piece == "outset") {
      // Set only when no style has been read yet, so in "0.06pt solid" the hairline found from the
      // width is not turned back into a thin line.
      if (style == blsNone) style = blsThin;
    } else if (piece == "double" || piece == "double-thin" || piece == "thin-thick" || piece == "thick-thin") {
      isDouble = true;
    } else if (piece == "thin") {
      grade = std::max(grade, 1);
    } else if (piece == "medium") {
      grade = std::max(grade, 2);
    } else if (piece == "thick" || piece == "bold") {
      grade = std::max(grade, 3);
    } else if (piece[0] == '#') {
      side.Color = TColorRef::FromARGB(Color(piece));
    } else {
      // What is no known word is measured as a width. 1.76pt is about 0.062 cm and medium, 0.1cm
      // thick, 0.74pt about 0.026 cm and thin, 0.25pt about 0.009 cm and thin as well. The
      // hairline has two bands: above 0.01 up to 0.015 cm, which takes the 0.013cm of BorderText,
      // and up to 0.005 cm. Moving a limit means checking it against the widths BorderText writes.
      const double cm = LengthCm(piece);
      if (cm >= 0.07) grade = std::max(grade, 3);
      else if (cm >= 0.04) grade = std::max(grade, 2);
      else if (cm > 0.015) grade = std::max(grade, 1);
      else if (cm > 0.01) style = style == blsNone ? blsHair : style;  // the hairline we write
      else if (cm > 0.005) grade = std::max(grade, 1);
      else if (cm > 0) style = style == blsNone ? blsHair : style;  // LibreOffice's hairline, 0.06pt
    }
  }
  if (isDouble) {
    // A double line has one weight in the model, so its width is left out of account.
    side.Style = blsDouble;
  } else if (style == blsThin || style == blsNone) {
    // A border giving only a width or a colour still draws a line: "#ff0000" alone becomes a thin
    // red one.
    side.Style = grade >= 3 ? blsThick : grade == 2 ? blsMedium : style == blsNone && grade == 0 ? blsThin : blsThin;
  } else if (style == blsHair) {
    side.Style = grade >= 2 ? (grade >= 3 ? blsThick : blsMedium) : blsHair;
  } else if (style == blsDashed) {
    // Broken lines as other programs write the spreadsheet kinds: thin or medium dashes,
    // dash-dot and dash-dot-dot; medium fine dashes for slanted dash-dot.
    const bool medium = grade >= 2;
    // The writer's "1.76pt fine-dashed" has grade 2 and returns as slanted dash-dot, while
    // "0.026cm fine-dashed" is an ordinary dashed line. Thick broken lines share the medium
    // styles.
    side.Style = dashes == "dash-dot"       ? (medium ? blsMediumDashDot : blsDashDot)
                 : dashes == "dash-dot-dot" ? (medium ? blsMediumDashDotDot : blsDashDotDot)
                 : dashes == "fine-dashed"  ? (medium ? blsSlantDashDot : blsDashed)
                 : medium                   ? blsMediumDashed
                                            : blsDashed;
  } else {
    side.Style = style;
  }
  return side;
}

// Changes only what the attributes name. The format comes in holding the parent style's values, so
// a missing attribute or an unknown word keeps what was inherited.
void ParseParagraphProperties(TCellFormat& AFormat, TXmlNode AProps) {
  if (!AProps) return;
  const std::string align = Lower(Attr(AProps, "text-align"));
  if (align == "center") AFormat.Alignment.Horizontal = haCenter;
  else if (align == "end" || align == "right") AFormat.Alignment.Horizontal = haRight;
  else if (align == "start" || align == "left") AFormat.Alignment.Horizontal = haLeft;
  else if (align == "justify") AFormat.Alignment.Horizontal = haJustify;
  const std::string mode = Lower(Attr(AProps, "writing-mode"));
  if (mode == "rl-tb" || mode == "rl") AFormat.Alignment.ReadingOrder = roRTL;
  else if (mode == "lr-tb" || mode == "lr") AFormat.Alignment.ReadingOrder = roLTR;
  // The margin is kept in centimetres and also as indent steps: 0.5292 cm / 0.2646 rounds to 2. A
  // positive margin below one step still counts as 1, and 250 is the most. CellStyleXml multiplies
  // the steps by the same constant, so a written indent reads back unchanged.
  const double margin = LengthCm(Attr(AProps, "margin-left"));
  if (margin > 0) {
    AFormat.Alignment.MarginLeftCm = margin;
    AFormat.Alignment.Indent = static_cast<int32_t>(std::lround(std::clamp(margin / IndentStepCm, 1.0, 250.0)));
  }
}

// Like the paragraph properties, these are laid over the inherited format, and attributes that are
// missing leave it alone. The order of the steps matters where two attributes set the same field:
// rotation before stacked letters, the common border before the single edges.
void ParseCellProperties(TCellFormat& AFormat, TXmlNode AProps) {
  if (!AProps) return;
  const std::string_view bg = Attr(AProps, "background-color");
  if (!bg.empty()) {
    if (OdsSameText(bg, "transparent") || OdsSameText(bg, "none")) AFormat.Fill = TCellFillInfo::None();
    else AFormat.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(Color(bg)));
  }
  const std::string va = Lower(Attr(AProps, "vertical-align"));
  if (va == "middle" || va == "center") AFormat.Alignment.Vertical = vaCenter;
  else if (va == "top") AFormat.Alignment.Vertical = vaTop;
  else if (va == "bottom") AFormat.Alignment.Vertical = vaBottom;
  const std::string wrap = Lower(Attr(AProps, "wrap-option"));
  if (wrap == "wrap") AFormat.Alignment.WrapText = true;
  else if (wrap == "no-wrap") AFormat.Alignment.WrapText = false;
  if (HasAttr(AProps, "shrink-to-fit"))
    AFormat.Alignment.ShrinkToFit = OdsSameText(Attr(AProps, "shrink-to-fit"), "true");
  if (HasAttr(AProps, "rotation-angle")) {
    // Accepts "45", "45deg" and a decimal comma. An angle that does not read, or is absurdly
    // large, turns the text level instead of keeping the parent's rotation.
    std::string angle(Trim(Attr(AProps, "rotation-angle")));
    std::replace(angle.begin(), angle.end(), ',', '.');
    if (angle.size() > 3 && OdsSameText(angle.substr(angle.size() - 3), "deg")) angle.resize(angle.size() - 3);
    double value = 0;
    if (OdsParseNumber(angle, value) && std::fabs(value) < 1e6) {
      // Counter-clockwise degrees as the model keeps them: 1 to 90 turn the text up, 91 to 180
      // turn it down by the part above 90 (a turn of 315 degrees is 45 down); turns past the
      // vertical stop there.
      const int32_t turn = static_cast<int32_t>(((std::lround(std::fmod(value, 360.0)) % 360) + 360) % 360);
      // Traced: -45 becomes 315 and is stored as 90 + 45 = 135, 90 stays 90, 120 stops at 90, 200
      // stops at 180 and 270 is 180. The double remainder above brings negative angles and a
      // rounded 360 into 0 to 359 first.
      AFormat.Alignment.TextRotation = turn <= 90 ? turn : turn < 180 ? 90 : turn <= 270 ? 180 : 90 + (360 - turn);
    } else {
      AFormat.Alignment.TextRotation = 0;
    }
  }
  // Letters stacked one below the other.
  if (OdsSameText(Attr(AProps, "direction"), "ttb")) AFormat.Alignment.TextRotation = 255;
  // The common border sets all four edges first, so that the edge attributes after it can override
  // single ones. A value of "none" gives an empty side and so removes an inherited border.
  if (HasAttr(AProps, "border")) {
    const TBorderSide side = ParseBorderSide(Attr(AProps, "border"));
    AFormat.Border.Left = AFormat.Border.Top = AFormat.Border.Right = AFormat.Border.Bottom = side;
  }
  if (HasAttr(AProps, "border-left")) AFormat.Border.Left = ParseBorderSide(Attr(AProps, "border-left"));
  if (HasAttr(AProps, "border-right")) AFormat.Border.Right = ParseBorderSide(Attr(AProps, "border-right"));
  if (HasAttr(AProps, "border-top")) AFormat.Border.Top = ParseBorderSide(Attr(AProps, "border-top"));
  if (HasAttr(AProps, "border-bottom")) AFormat.Border.Bottom = ParseBorderSide(Attr(AProps, "border-bottom"));
  // The model has one line for both diagonals with a flag for each direction. When both are given,
  // the line from bottom left to top right lends its style and colour to the two. When neither
  // draws a line, the inherited diagonals stay.
  const TBorderSide up = ParseBorderSide(Attr(AProps, "diagonal-bl-tr"));
  const TBorderSide down = ParseBorderSide(Attr(AProps, "diagonal-tl-br"));
  if (up.Style != blsNone || down.Style != blsNone) {
    AFormat.Border.Diagonal = up.Style != blsNone ? up : down;
    AFormat.Border.DiagonalUp = up.Style != blsNone;
    AFormat.Border.DiagonalDown = down.Style != blsNone;
  }
  const double padLeft = LengthCm(Attr(AProps, "padding-left"));
  if (padLeft > 0) AFormat.Alignment.PaddingLeftCm = padLeft;
  const double padRight = LengthCm(Attr(AProps, "padding-right"));
  if (padRight > 0) AFormat.Alignment.PaddingRightCm = padRight;
  if (HasAttr(AProps, "cell-protect")) {
    // Searching for parts of words covers the combined value: "hidden-and-protected" sets both
    // flags, "formula-hidden" only Hidden, and "none" clears both.
    const std::string protect = Lower(Attr(AProps, "cell-protect"));
    AFormat.Locked = protect.find("protected") != std::string::npos;
    AFormat.Hidden = protect.find("hidden") != std::string::npos;
  }
}

}  // namespace

// ===== Reading =====

void TOdsStyleRegistry::Clear() {
  // Empties the tables filled by reading and puts the currency back to the dollar. The names and
  // XML collected for writing are left alone.
  FCellStyles.clear();
  FCellStyleDisplayNames.clear();
  FTextFonts.clear();
  FColWidthsCm.clear();
  FRowHeightsCm.clear();
  FOptimalRowHeightsCm.clear();
  FPageBreakStyles.clear();
  FNumberFormats.clear();
  FNumberMaps.clear();
  FNumberFolded.clear();
  FGraphicStyles.clear();
  FFontFaces.clear();
  FHiddenTables.clear();
  FTableMasterPages.clear();
  FTableTabColors.clear();
  FDefaultCurrency = u"$";
  FMasterPages.clear();
  FBooleanDataStyles.clear();
  FBooleanCellStyles.clear();
}

// With AAppend the tables keep what earlier calls read, and styles of the same name are read over
// them, so a document whose styles lie in two parts is loaded with two calls. Without it the
// registry starts empty, and a null root then leaves it empty.
void TOdsStyleRegistry::LoadFromDocument(TXmlNode ARoot, bool AAppend) {
  if (!AAppend) Clear();
  if (!ARoot) return;
  const TXmlNode faces = Child(ARoot, "font-face-decls");
  const TXmlNode styles = Child(ARoot, "styles");
  const TXmlNode automatic = Child(ARoot, "automatic-styles");
  // Font faces go first: the named styles below look fonts up in this table by face name and copy
  // the family they find.
  ReadFontFaces(faces);
  // The document's currency, from the language of its default cell style.
  for (TXmlNode c : styles.children())
    if (c.type() == pugi::node_element && XmlLocalNameIs(c, "default-style") &&
        OdsSameText(Attr(c, "family"), "table-cell"))
      if (const TXmlNode tp = Child(c, "text-properties"); tp && !Attr(tp, "language").empty())
        FDefaultCurrency = OdsCurrencySymbol(Attr(tp, "language"), Attr(tp, "country"));
  // The order of these steps is needed. Currency styles without a symbol use the currency found
  // above. Maps may point from one data style to another, so both containers are read before the
  // maps are resolved. Named styles copy the finished codes into their formats, so they come after
  // that, with the common styles before the automatic ones that name them as parents.
  ReadDataStyles(styles);
  ReadDataStyles(automatic);
  ResolveNumberStyleMaps();
  ReadNamedStyles(styles);
  ReadNamedStyles(automatic);
  OdsReadMasterPages(ARoot, FMasterPages);
}

bool TOdsStyleRegistry::FindTableTabColor(std::string_view AName, uint32_t& AArgb) const {
  const auto it = FTableTabColors.find(std::string(AName));
  if (it == FTableTabColors.end()) return false;
  AArgb = it->second;
  return true;
}

// Goes from the table style to its master page's name and from there to the page setup, giving
// null when either step finds nothing. The pointer leads into the registry's own table, so use it
// before the next load or Clear.
const TPageSetup* TOdsStyleRegistry::FindTablePageSetup(std::string_view AName) const {
  const auto master = FTableMasterPages.find(std::string(AName));
  if (master == FTableMasterPages.end()) return nullptr;
  const auto page = FMasterPages.find(master->second);
  return page == FMasterPages.end() ? nullptr : &page->second;
}

void TOdsStyleRegistry::ReadFontFaces(TXmlNode AContainer) {
  for (TXmlNode c : AContainer.children()) {
    if (c.type() != pugi::node_element || !XmlLocalNameIs(c, "font-face")) continue;
    const std::string name(Attr(c, "name"));
    if (name.empty()) continue;
    std::u16string family = Utf8ToUtf16(Trim(Attr(c, "font-family")));
    // A family name with blanks comes in quotes, so "'Courier New'" is stored as Courier New. A
    // face without a family goes by its own name.
    if (family.size() >= 2 && (family.front() == u'\'' || family.front() == u'"') && family.back() == family.front())
      family = family.substr(1, family.size() - 2);
    FFontFaces[name] = family.empty() ? Utf8ToUtf16(name) : family;
  }
}

void TOdsStyleRegistry::ReadDataStyles(TXmlNode AContainer) {
  for (TXmlNode c : AContainer.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view n = XmlLocalName(c.name());
    // A boolean style gets no format code; only its name is kept, so that ParseStyleNode can mark
    // the cell styles using it.
    if (OdsSameText(n, "boolean-style")) {
      const std::string_view name = Attr(c, "name");
      if (!name.empty()) FBooleanDataStyles.insert(std::string(name));
      continue;
    }
    const bool isDate = OdsSameText(n, "date-style") || OdsSameText(n, "time-style");
    const bool isNumber = OdsSameText(n, "number-style") || OdsSameText(n, "percentage-style") ||
                          OdsSameText(n, "currency-style") || OdsSameText(n, "text-style");
    if (!isDate && !isNumber) continue;
    const std::string name(Attr(c, "name"));
    if (name.empty()) continue;
    std::u16string code = isDate ? BuildDatePattern(c) : BuildNumberPattern(c, FDefaultCurrency);
    // A percentage style whose parts lack the sign gets it here: "0.00" becomes "0.00%". General
    // is left as it is.
    if (OdsSameText(n, "percentage-style") && code != u"General" && (code.empty() || code.back() != u'%')) code += u'%';
    FNumberFormats[name] = code;
    // A style read again under the same name replaces the earlier one, so its mark as folded is
    // taken away and its maps start empty. Otherwise ResolveNumberStyleMaps would pass over the
    // new definition.
    FNumberFolded.erase(name);
    auto& maps = FNumberMaps[name];
    maps.clear();
    for (TXmlNode m : c.children()) {
      if (m.type() != pugi::node_element || !XmlLocalNameIs(m, "map")) continue;
      std::string condition(Attr(m, "condition"));
      // Blanks are taken out because the conditions are later compared as whole texts: "value() >=
      // 0" has to equal "value()>=0".
      condition.erase(std::remove(condition.begin(), condition.end(), ' '), condition.end());
      const std::string applied(Attr(m, "apply-style-name"));
      if (!applied.empty()) maps.emplace_back(condition, applied);
    }
  }
}

namespace {

// A map's condition on the value ("value()>=0", spaces removed) as the bracket a format code
// starts a section with ("[>=0]"); "!=" becomes "<>". Empty when it does not read.
std::u16string ConditionBracket(std::string_view ACondition) {
  // Also guards the next line: a condition shorter than the seven characters of "value()" fails
  // here, and substr(7) is never asked to start past its end.
  if (!StartsWithAscii(Utf8ToUtf16(ACondition.substr(0, 7)), u"value()")) return {};
  std::string_view rest = ACondition.substr(7);
  // Two-character operators come before the single ones, since ">=5" would otherwise match ">" and
  // leave "=5" as the limit. "value()!=0" gives "[<>0]". The limit is parsed only to check it; its
  // text is copied as written.
  static const std::pair<std::string_view, std::u16string_view> Ops[] = {
      {">=", u">="}, {"<=", u"<="}, {"!=", u"<>"}, {"<>", u"<>"}, {">", u">"}, {"<", u"<"}, {"==", u"="}, {"=", u"="}};
  for (const auto& [odf, code] : Ops) {
    if (rest.substr(0, odf.size()) != odf) continue;
    double limit = 0;
    if (!OdsParseNumber(rest.substr(odf.size()), limit)) return {};
    return u"[" + std::u16string(code) + Utf8ToUtf16(rest.substr(odf.size())) + u"]";
  }
  return {};
}

}  // namespace

// Joins each data style with the styles its maps point to into one code of sections divided by
// semicolons. The document gives a style its own pattern plus conditions that switch to others,
// while a code has fixed places for positive, negative, zero and text. FNumberFolded keeps a later
// appending load from folding a finished code a second time.
void TOdsStyleRegistry::ResolveNumberStyleMaps() {
  std::vector<std::string> names;
  names.reserve(FNumberFormats.size());
  for (const auto& [name, code] : FNumberFormats)
    if (!FNumberFolded.count(name)) names.push_back(name);
  std::sort(names.begin(), names.end());
  // Codes as they stood before folding, so that a folded style never feeds another fold.
  const auto own = FNumberFormats;
  for (const std::string& name : names) {
    FNumberFolded[name] = true;
    const auto maps = FNumberMaps.find(name);
    if (maps == FNumberMaps.end() || maps->second.empty()) continue;
    const std::u16string* pos = nullptr;
    const std::u16string* neg = nullptr;
    const std::u16string* zero = nullptr;
    // The maps in their order with the style each applies, for conditions other than the signs.
    std::vector<std::pair<std::u16string, const std::u16string*>> custom;
    bool plainSigns = true;
    for (const auto& [condition, applied] : maps->second) {
      const auto target = own.find(applied);
      // A map to a style that was not read is skipped, and the code is built from the maps that
      // remain.
      if (target == own.end()) continue;
      // The three signs have places of their own in a code. The order of the tests counts: a limit
      // no number exceeds is taken as the positive section before the other conditions are looked
      // at. When two maps give the same sign, the later one is used.
      if (condition == "value()>=0" || condition == "value()>0" || CoversAllNumbers(condition)) pos = &target->second;
      else if (condition == "value()<0") neg = &target->second;
      else if (condition == "value()=0" || condition == "value()==0") zero = &target->second;
      else plainSigns = false;
      custom.emplace_back(ConditionBracket(condition), &target->second);
    }
    const std::u16string& o = own.at(name);
    // An empty own code is a section that shows nothing, kept as such.
    const bool ownUseful = o != u"General";
    std::u16string code = o;
    // Taken for a condition that is no plain sign test, and for a zero map without both signs,
    // since the third place of a code means zero only after two others. If there are more than two
    // maps, or one has no readable bracket, the style keeps just its own code.
    if (!plainSigns || (zero && !(pos && neg))) {
      // Sections chosen by conditions of their own ("[>100][Green]0.0;[<0][Red]-0.0;0.00"): a
      // code holds two such sections before the one for the rest.
      if (custom.size() <= 2 &&
          std::all_of(custom.begin(), custom.end(), [](const auto& c) { return !c.first.empty(); })) {
        code.clear();
        for (const auto& [bracket, section] : custom) code += bracket + *section + u";";
        code += o;
      }
    } else if (pos && neg && zero) {
      // Positive, negative and zero sections, then the text section when the style has one.
      code = *pos + u";" + *neg + u";" + *zero + (ownUseful ? u";" + o : u"");
    } else if (pos && neg) {
      // The own pattern takes the third place, for values neither map claims. With "0.00" for
      // positive, "-0.00" for negative and an own "\"none\"", the code is "0.00;-0.00;\"none\"".
      // An own General adds no section.
      code = *pos + u";" + *neg + (ownUseful ? u";" + o : u"");
    } else if (pos) {
      // The own pattern is what remains when the positive map does not apply, so it becomes the
      // negative section: an own "[Red]-0.00" with a map to "0.00" gives "0.00;[Red]-0.00".
      code = ownUseful && o != *pos ? *pos + u";" + o : *pos;
    } else if (neg) {
      code = o + u";" + *neg;
    }
    FNumberFormats[name] = code;
  }
}

void TOdsStyleRegistry::ReadNamedStyles(TXmlNode AContainer) {
  if (!AContainer) return;
  // The document's default cell style is the base of its "Default" style.
  for (TXmlNode c : AContainer.children()) {
    if (c.type() != pugi::node_element || !XmlLocalNameIs(c, "default-style")) continue;
    if (!OdsSameText(Attr(c, "family"), "table-cell")) continue;
    TCellFormat format = TCellFormat::Default();
    if (const TXmlNode tp = Child(c, "text-properties")) ParseFontProperties(format.Font, tp);
    ParseParagraphProperties(format, Child(c, "paragraph-properties"));
    ParseCellProperties(format, Child(c, "table-cell-properties"));
    // Stored under a name with a leading blank, to keep it apart from the style called "Default".
    // ParseStyleNode falls back on this entry when that style has not been read.
    FCellStyles[" default"] = format;
  }
  // Unparsed styles of this container by family and name; a style is parsed after its parent.
  std::vector<TXmlNode> order;
  // The family is part of the key because a cell style and a column style may share a name. The
  // line break between the two keeps family and name from running together.
  std::unordered_map<std::string, TXmlNode> pending;
  for (TXmlNode c : AContainer.children()) {
    if (c.type() != pugi::node_element || !XmlLocalNameIs(c, "style")) continue;
    const std::string_view name = Attr(c, "name");
    if (name.empty()) continue;
    order.push_back(c);
    pending[Lower(Attr(c, "family")) + '\n' + std::string(name)] = c;
  }
  auto keyOf = [](TXmlNode n) { return Lower(Attr(n, "family")) + '\n' + std::string(Attr(n, "name")); };
  auto parseWithParents = [&](TXmlNode AStart) {
    std::vector<TXmlNode> chain;
    std::unordered_set<std::string> seen;
    TXmlNode cur = AStart;
    // Climbs from a style to its ancestors without recursion, so long chains use no stack. It
    // stops at a style already parsed, at a parent outside this container, or at one met before.
    // If A and B name each other, starting at A gives the chain A, B: B is parsed first without
    // its parent, then A from B.
    while (cur) {
      const std::string key = keyOf(cur);
      if (!pending.count(key) || !seen.insert(key).second) break;
      chain.push_back(cur);
      const std::string_view parent = Attr(cur, "parent-style-name");
      if (parent.empty()) break;
      const auto next = pending.find(Lower(Attr(cur, "family")) + '\n' + std::string(parent));
      cur = next == pending.end() ? TXmlNode() : next->second;
    }
    // Walked backwards, so the farthest ancestor is parsed first and each style finds its parent's
    // finished format. Erasing the key marks it done for the passes below.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      pending.erase(keyOf(*it));
      ParseStyleNode(*it);
    }
  };
  // "Default" first: styles without a parent start from it.
  for (TXmlNode c : order)
    if (Attr(c, "name") == "Default" && OdsSameText(Attr(c, "family"), "table-cell")) parseWithParents(c);
  for (TXmlNode c : order) parseWithParents(c);
}

// One bit for each font property a text style sets. ApplyTextStyle needs them to tell a property
// the style names from one that merely holds its default value.
enum : uint32_t {
  fpName = 1,
  fpSize = 2,
  fpBold = 4,
  fpItalic = 8,
  fpUnderline = 16,
  fpStrike = 32,
  fpColor = 64,
  fpScript = 128
};

// Lays the attributes over AFont, which holds the inherited values. ASet, when given, gains a bit
// for each property found; bits already there stay, so a style adds to its parent's. Cell styles
// pass none, as they keep a complete font.
void TOdsStyleRegistry::ParseFontProperties(TCellFontInfo& AFont, TXmlNode AProps, uint32_t* ASet) const {
  if (!AProps) return;
  uint32_t ignored = 0;
  uint32_t& set = ASet ? *ASet : ignored;
  const std::string_view fontName = Attr(AProps, "font-name");
  const std::string_view family = Attr(AProps, "font-family");
  if (!fontName.empty()) {
    // The name of a font face goes first and is turned into its family; one that was not declared
    // is used as it stands. The family attribute counts only when no face is named.
    const auto face = FFontFaces.find(std::string(fontName));
    AFont.Name = face != FFontFaces.end() ? face->second : Utf8ToUtf16(fontName);
    set |= fpName;
  } else if (!family.empty()) {
    std::u16string f = Utf8ToUtf16(Trim(family));
    if (f.size() >= 2 && (f.front() == u'\'' || f.front() == u'"') && f.back() == f.front())
      f = f.substr(1, f.size() - 2);
    AFont.Name = f;
    set |= fpName;
  }
  if (HasAttr(AProps, "font-size")) {
    std::string size(Trim(Attr(AProps, "font-size")));
    if (size.size() > 2 && OdsSameText(size.substr(size.size() - 2), "pt")) size.resize(size.size() - 2);
    double value = 0;
    // A size that does not read as a number above 0 and below 1000 is passed over, leaving the
    // inherited size and no bit set.
    if (OdsParseNumber(size, value) && value > 0 && value < 1000) AFont.Size = static_cast<float>(value), set |= fpSize;
  }
  if (HasAttr(AProps, "font-weight")) {
    const std::string_view w = Trim(Attr(AProps, "font-weight"));
    const int64_t numeric = OdsParseInt(w, 0);
    // Weights may be words or numbers: "bold" and "700" are bold, "500" and "normal" are not. The
    // bit is set in both cases, so that a style can also take boldness away.
    AFont.Bold = OdsSameText(w, "bold") || numeric >= 600;
    set |= fpBold;
  }
  if (HasAttr(AProps, "font-style")) {
    const std::string_view s = Attr(AProps, "font-style");
    AFont.Italic = OdsSameText(s, "italic") || OdsSameText(s, "oblique");
    set |= fpItalic;
  }
  const std::string_view color = Attr(AProps, "color");
  if (!color.empty() && !OdsSameText(color, "transparent"))
    AFont.Color = TColorRef::FromARGB(Color(color)), set |= fpColor;
  const bool hasStyle = HasAttr(AProps, "text-underline-style");
  const bool hasType = HasAttr(AProps, "text-underline-type");
  if (hasStyle || hasType) {
    set |= fpUnderline;
    if (OdsSameText(Attr(AProps, "text-underline-style"), "none") ||
        OdsSameText(Attr(AProps, "text-underline-type"), "none"))
      AFont.Underline = usNone;
    else AFont.Underline = OdsSameText(Attr(AProps, "text-underline-type"), "double") ? usDouble : usSingle;
  }
  if (HasAttr(AProps, "text-line-through-style"))
    AFont.Strikethrough = !OdsSameText(Attr(AProps, "text-line-through-style"), "none"), set |= fpStrike;
  if (HasAttr(AProps, "text-position")) {
    // The position is a word or a percentage of the height: "super 58%" and "33% 58%" raise the
    // text, "sub 58%" and "-33% 58%" lower it, and "0% 100%" puts it back on the line.
    const std::string_view p = Trim(Attr(AProps, "text-position"));
    set |= fpScript;
    if (p.starts_with("super")) AFont.Script = spSuperscript;
    else if (p.starts_with("sub") || p.starts_with("-")) AFont.Script = spSubscript;
    else if (!p.empty() && p[0] >= '1' && p[0] <= '9') AFont.Script = spSuperscript;
    else AFont.Script = spNormal;
  }
}

// Stores one style in the table of its family. A parent has to be in its table already, which
// ReadNamedStyles sees to. Where a flag or optional value is missing, old entries are erased, so a
// style read again does not keep what its earlier definition had.
void TOdsStyleRegistry::ParseStyleNode(TXmlNode ANode) {
  const std::string name(Attr(ANode, "name"));
  if (name.empty()) return;
  const std::string family = Lower(Attr(ANode, "family"));
  const std::string parent(Attr(ANode, "parent-style-name"));
  if (family == "table-cell") {
    TCellFormat format = TCellFormat::Default();
    const auto parentIt = parent.empty() ? FCellStyles.end() : FCellStyles.find(parent);
    // A format starts from its named parent. Failing that it starts from "Default", then from the
    // document's default cell style, and last from the built-in default. "Default" itself skips
    // the step that would look for itself.
    if (parentIt != FCellStyles.end() && parent != name) {
      format = parentIt->second;
    } else if (name != "Default") {
      const auto def = FCellStyles.find("Default");
      if (def != FCellStyles.end()) format = def->second;
      else if (const auto base = FCellStyles.find(" default"); base != FCellStyles.end()) format = base->second;
    } else if (const auto base = FCellStyles.find(" default"); base != FCellStyles.end()) {
      format = base->second;
    }
    ParseFontProperties(format.Font, Child(ANode, "text-properties"));
    ParseParagraphProperties(format, Child(ANode, "paragraph-properties"));
    const std::string_view dataStyle = Attr(ANode, "data-style-name");
    // A cell style is boolean through its own data style, or through its parent when it names
    // none. Naming another data style ends the inheritance, which is why the mark is erased
    // otherwise.
    if (FBooleanDataStyles.count(std::string(dataStyle)) ||
        (dataStyle.empty() && !parent.empty() && FBooleanCellStyles.count(parent)))
      FBooleanCellStyles.insert(name);
    else FBooleanCellStyles.erase(name);
    if (!dataStyle.empty()) {
      const auto code = FNumberFormats.find(std::string(dataStyle));
      // An unknown or empty code leaves the inherited number format. End blanks are quoted only
      // here and in GetNumberFormat, on the complete code, because blanks inside sections are
      // still wanted while the sections are joined.
      if (code != FNumberFormats.end() && !code->second.empty()) format.NumberFormat = QuoteEndBlanks(code->second);
    }
    ParseCellProperties(format, Child(ANode, "table-cell-properties"));
    FCellStyles[name] = std::move(format);
    if (const std::string_view display = Attr(ANode, "display-name"); !display.empty() && display != name)
      FCellStyleDisplayNames[std::string(display)] = name;
  } else if (family == "text") {
    std::pair<TCellFontInfo, uint32_t> font{TCellFontInfo::Default(), 0};
    const auto parentIt = parent.empty() ? FTextFonts.end() : FTextFonts.find(parent);
    // The font and its set bits are inherited together, so ApplyTextStyle later lays on the
    // parent's properties as well as the style's own.
    if (parentIt != FTextFonts.end()) font = parentIt->second;
    ParseFontProperties(font.first, Child(ANode, "text-properties"), &font.second);
    FTextFonts[name] = std::move(font);
  } else if (family == "table-column") {
    const TXmlNode props = Child(ANode, "table-column-properties");
    if (props) {
      std::string_view w = Attr(props, "column-width");
      if (w.empty()) w = Attr(props, "width");
      FColWidthsCm[name] = LengthCm(w);
      if (OdsSameText(Attr(props, "break-before"), "page")) FPageBreakStyles.insert(name);
    }
  } else if (family == "table-row") {
    const TXmlNode props = Child(ANode, "table-row-properties");
    if (props) {
      std::string_view h = Attr(props, "row-height");
      if (h.empty()) h = Attr(props, "height");
      // A height the program fits to the content is no height of the row's own, but the height its
      // content gave it.
      const bool optimal = OdsSameText(Attr(props, "use-optimal-row-height"), "true");
      // 0 stands for a row without a height of its own; the height its content gave it goes into
      // the second table. Keeping the two apart lets a caller tell a fixed height from a fitted
      // one.
      FRowHeightsCm[name] = optimal ? 0.0 : LengthCm(h);
      if (optimal) FOptimalRowHeightsCm[name] = LengthCm(h);
      else FOptimalRowHeightsCm.erase(name);
      if (OdsSameText(Attr(props, "break-before"), "page")) FPageBreakStyles.insert(name);
    }
  } else if (family == "table") {
    const TXmlNode props = Child(ANode, "table-properties");
    if (props && OdsSameText(Attr(props, "display"), "false")) FHiddenTables.insert(name);
    else FHiddenTables.erase(name);
    if (const std::string_view tab = props ? Attr(props, "tab-color") : std::string_view(); !tab.empty())
      FTableTabColors[name] = Color(tab);
    else FTableTabColors.erase(name);
    if (const std::string_view master = Attr(ANode, "master-page-name"); !master.empty())
      FTableMasterPages[name] = std::string(master);
    else FTableMasterPages.erase(name);
  } else if (family == "graphic") {
    const TXmlNode props = Child(ANode, "graphic-properties");
    if (!props) return;
    TOdsGraphicStyle style;
    const std::string_view fill = Attr(props, "fill");
    // Fill and line start from opposite ends: a shape counts as filled unless fill is "none", but
    // has a line only when a stroke or a stroke width is given and the stroke is not "none".
    if (OdsSameText(fill, "none")) {
      style.HasFill = false;
    } else {
      style.HasFill = true;
      if (!Attr(props, "fill-color").empty()) style.FillColor = Color(Attr(props, "fill-color"));
    }
    const std::string_view stroke = Attr(props, "stroke");
    if (!stroke.empty() && !OdsSameText(stroke, "none")) {
      style.HasLine = true;
      if (!Attr(props, "stroke-color").empty()) style.LineColor = Color(Attr(props, "stroke-color"));
    }
    if (!Attr(props, "stroke-width").empty() && !OdsSameText(stroke, "none")) style.HasLine = true;
    FGraphicStyles[name] = style;
  }
}

const TCellFormat* TOdsStyleRegistry::FindCellFormat(std::string_view AName) const {
  const auto it = FCellStyles.find(std::string(AName));
  return it == FCellStyles.end() ? nullptr : &it->second;
}

// Tries the internal name first, then the name shown to users, as the two may differ. Null when
// neither is known.
const TCellFormat* TOdsStyleRegistry::FindNamedCellFormat(std::string_view AName) const {
  if (const TCellFormat* format = FindCellFormat(AName)) return format;
  const auto display = FCellStyleDisplayNames.find(std::string(AName));
  return display == FCellStyleDisplayNames.end() ? nullptr : FindCellFormat(display->second);
}

TCellFormat TOdsStyleRegistry::GetCellFormat(std::string_view AName) const {
  const TCellFormat* f = FindCellFormat(AName);
  return f ? *f : TCellFormat::Default();
}

TCellFontInfo TOdsStyleRegistry::GetTextFont(std::string_view AName) const {
  const auto it = FTextFonts.find(std::string(AName));
  return it == FTextFonts.end() ? TCellFontInfo::Default() : it->second.first;
}

void TOdsStyleRegistry::ApplyTextStyle(std::string_view AName, TCellFontInfo& AFont) const {
  const auto it = FTextFonts.find(std::string(AName));
  if (it == FTextFonts.end()) return;
  // Only properties the style set are laid on: a style with just the bold bit makes a 10 pt red
  // font a 10 pt red bold one. An unknown style changes nothing.
  const TCellFontInfo& f = it->second.first;
  const uint32_t set = it->second.second;
  if (set & fpName) AFont.Name = f.Name;
  if (set & fpSize) AFont.Size = f.Size;
  if (set & fpBold) AFont.Bold = f.Bold;
  if (set & fpItalic) AFont.Italic = f.Italic;
  if (set & fpUnderline) AFont.Underline = f.Underline;
  if (set & fpStrike) AFont.Strikethrough = f.Strikethrough;
  if (set & fpColor) AFont.Color = f.Color;
  if (set & fpScript) AFont.Script = f.Script;
}

double TOdsStyleRegistry::GetColWidthCm(std::string_view AName) const {
  const auto it = FColWidthsCm.find(std::string(AName));
  return it == FColWidthsCm.end() ? 0.0 : it->second;
}

double TOdsStyleRegistry::GetOptimalRowHeightCm(std::string_view AName) const {
  const auto it = FOptimalRowHeightsCm.find(std::string(AName));
  return it == FOptimalRowHeightsCm.end() ? 0.0 : it->second;
}

// Gives 0 for an unknown style as well as for a row fitted to its content; for the latter
// GetOptimalRowHeightCm has the height.
double TOdsStyleRegistry::GetRowHeightCm(std::string_view AName) const {
  const auto it = FRowHeightsCm.find(std::string(AName));
  return it == FRowHeightsCm.end() ? 0.0 : it->second;
}

std::u16string TOdsStyleRegistry::GetNumberFormat(std::string_view AName) const {
  const auto it = FNumberFormats.find(std::string(AName));
  return it == FNumberFormats.end() ? std::u16string() : QuoteEndBlanks(it->second);
}

bool TOdsStyleRegistry::TryGetGraphicStyle(std::string_view AName, TOdsGraphicStyle& AStyle) const {
  if (AName.empty()) return false;
  // When the style is not found, AStyle is left as the caller had it.
  const auto it = FGraphicStyles.find(std::string(AName));
  if (it == FGraphicStyles.end()) return false;
  AStyle = it->second;
  return true;
}

// ===== Writing =====

namespace {

// A theme colour as the colour it stands for; other colours as they are.
void ResolveTheme(TColorRef& AColor, const TQuadrivonTheme* ATheme) {
  // Without a theme the reference stays as it is.
  if (AColor.IsThemeColor() && ATheme) AColor = TColorRef::FromARGB(ResolveColor(AColor, ATheme));
}

void ResolveThemeFont(TCellFontInfo& AFont, const TQuadrivonTheme* ATheme) { ResolveTheme(AFont.Color, ATheme); }

// Works on a copy with its theme colours replaced by plain ones. This has to come before FormatKey
// and HexColor, which read only the ARGB value. It also lets a theme colour and the same colour
// given directly share one style.
TCellFormat WithThemeResolved(const TCellFormat& AFormat, const TQuadrivonTheme* ATheme) {
  TCellFormat f = AFormat;
  if (!ATheme) return f;
  ResolveThemeFont(f.Font, ATheme);
  ResolveTheme(f.Fill.ForegroundColor, ATheme);
  ResolveTheme(f.Fill.BackgroundColor, ATheme);
  for (TBorderSide* side : {&f.Border.Left, &f.Border.Top, &f.Border.Right, &f.Border.Bottom, &f.Border.Diagonal})
    ResolveTheme(side->Color, ATheme);
  return f;
}

std::string HexColor(const TColorRef& AColor) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "#%06X", AColor.ARGB & 0xFFFFFFu);
  return buffer;
}

// The widths are chosen to fall into the bands of ParseBorderSide: 0.013cm lies in the hairline's,
// 0.026cm in the thin one's, 1.76pt, about 0.062 cm, in the medium one's, and 0.1cm in the thick
// one's. Change them only together with those limits, or a saved border comes back as another.
std::string BorderText(const TBorderSide& ASide) {
  const TBorderLineStyle s = ASide.Style;
  const bool medium = s == blsMedium || s == blsMediumDashed || s == blsMediumDashDot || s == blsMediumDashDotDot ||
                      s == blsSlantDashDot;
  // Widths other programs take for the same line: a medium line under 1.75pt reads as thin there,
  // and so does a double line under it.
  const char* width = medium || s == blsDouble ? "1.76pt"
                      : s == blsThick          ? "0.1cm"
                      : s == blsHair           ? "0.013cm"
                                               : "0.026cm";
  // Dash-dot patterns in the names other programs give them (slanted dash-dot, which the format
  // has no name for, as medium fine dashes, as they write it).
  const char* line = s == blsDashed || s == blsMediumDashed           ? "dashed"
                     : s == blsDashDot || s == blsMediumDashDot       ? "dash-dot"
                     : s == blsDashDotDot || s == blsMediumDashDotDot ? "dash-dot-dot"
                     : s == blsSlantDashDot                           ? "fine-dashed"
                     : s == blsDotted                                 ? "dotted"
                     : s == blsDouble                                 ? "double"
                                                                      : "solid";
  return std::string(width) + ' ' + line + ' ' + HexColor(ASide.Color);
}

std::string TextPropertiesXml(const TCellFontInfo& AFont) {
  const TCellFontInfo& F = AFont;
  std::string x = "<style:text-properties";
  if (!F.Name.empty()) {
    x += " style:font-name=\"";
    OdsAppendEscaped(x, F.Name);
    x += "\" fo:font-family=\"";
    std::u16string family = F.Name;
    // A family with blanks goes into single quotes, which ParseFontProperties takes off again; the
    // font-name before it stays bare.
    if (family.find(u' ') != std::u16string::npos) family = u"'" + family + u"'";
    OdsAppendEscaped(x, family);
    x += '"';
  }
  x += " fo:font-size=\"" + OdsLengthText(F.Size, "pt") + "\"";
  if (F.Bold) x += " fo:font-weight=\"bold\"";
  if (F.Italic) x += " fo:font-style=\"italic\"";
  // ODS has no accounting underline: it gets the plain line of its count.
  if (F.Underline != usNone)
    x += std::string(
             " style:text-underline-style=\"solid\" style:text-underline-width=\"auto\" "
             "style:text-underline-color=\"font-color\" style:text-underline-type=\"") +
         (F.Underline == usDouble || F.Underline == usDoubleAccounting ? "double" : "single") + "\"";
  if (F.Strikethrough) x += " style:text-line-through-style=\"solid\" style:text-line-through-type=\"single\"";
  if (F.Script == spSuperscript) x += " style:text-position=\"super 58%\"";
  if (F.Script == spSubscript) x += " style:text-position=\"sub 58%\"";
  if ((F.Color.ARGB & 0xFFFFFFu) != 0) x += " fo:color=\"" + HexColor(F.Color) + "\"";
  return x + "/>";
}

// Builds a text that is equal for two formats which may share one style. Something new that
// CellStyleXml writes has to be added here too, or formats differing only in that would get the
// same style. The separators keep the number format and font name from running into what follows.
// Sizes are compared to three decimals, margins and paddings to four.
std::string FormatKey(const TCellFormat& F) {
  std::string k = Utf16ToUtf8(F.NumberFormat);
  k += '\x1f';
  k += Utf16ToUtf8(F.Font.Name);
  char buffer[512];
  std::snprintf(buffer, sizeof buffer,
                "\x1f%.3f|%d%d%d%d%d|%08X|%d|%08X|%08X|%d|%d%d%d%d|%d|%d|%.4f|%.4f|%.4f|%.4f|%d%d", F.Font.Size,
                F.Font.Bold, F.Font.Italic, int(F.Font.Underline), F.Font.Strikethrough, int(F.Font.Script),
                F.Font.Color.ARGB, F.Fill.PatternType, F.Fill.ForegroundColor.ARGB, F.Fill.BackgroundColor.ARGB,
                int(F.Alignment.Horizontal), int(F.Alignment.Vertical), F.Alignment.WrapText, F.Alignment.ShrinkToFit,
                int(F.Alignment.ReadingOrder), F.Alignment.Indent, F.Alignment.TextRotation, F.Alignment.MarginLeftCm,
                F.Alignment.MarginRightCm, F.Alignment.PaddingLeftCm, F.Alignment.PaddingRightCm, F.Locked, F.Hidden);
  k += buffer;
  for (const TBorderSide* s : {&F.Border.Left, &F.Border.Top, &F.Border.Right, &F.Border.Bottom, &F.Border.Diagonal}) {
    std::snprintf(buffer, sizeof buffer, "|%d:%08X", int(s->Style), s->Color.ARGB);
    k += buffer;
  }
  k += F.Border.DiagonalUp ? 'u' : '-';
  k += F.Border.DiagonalDown ? 'd' : '-';
  return k;
}

}  // namespace

std::string TOdsStyleRegistry::DataStyleName(std::u16string_view ACode) {
  // Bare blanks at either end of a code show nothing (codes are read trimmed), and written they
  // could not be told from the padding "_)" leaves there, which shows; blanks between sections
  // stay (a blank after the number lines it up with a bracketed negative one).
  const std::u16string code(TrimBlanks(ACode));
  // General and an empty code need no data style and give an empty name, which tells the caller to
  // write no reference.
  if (TrimBlanks(code).empty() || SameTextAscii(TrimBlanks(code), u"General")) return {};
  const auto it = FDataStyleNames.find(code);
  if (it != FDataStyleNames.end()) return it->second;
  const std::string name = "N" + std::to_string(FDataStyleNames.size() + 1);
  const std::string xml = BuildOdsDataStyleXml(name, code);
  // A code that cannot be put into a data style is remembered with an empty name, so it is not
  // tried again. Such codes still count in the size the next number comes from: if the first one
  // fails, the second is called N2.
  FDataStyleNames[code] = xml.empty() ? std::string() : name;
  FDataStylesXml += xml;
  return xml.empty() ? std::string() : name;
}

// Gives equal formats the same name, ce1, ce2 and so on in the order they first come. Only the
// format is stored; its XML is made in BuildAutomaticStylesXml. FTheme must be set before the
// first call, as colours are resolved here.
std::string TOdsStyleRegistry::RegisterCellFormat(const TCellFormat& AFormat) {
  const TCellFormat format = WithThemeResolved(AFormat, FTheme);
  const std::string key = FormatKey(format);
  const auto it = FWrittenByKey.find(key);
  if (it != FWrittenByKey.end()) return it->second;
  const std::string name = "ce" + std::to_string(FWritten.size() + 1);
  FWrittenByKey[key] = name;
  FWritten.emplace_back(name, format);
  FFontNames.insert(format.Font.Name);
  // Called for what it stores, not for its result: CellStyleXml is const and can only look the
  // code's name up, so the code has to be registered by now.
  DataStyleName(format.NumberFormat);
  return name;
}

std::string TOdsStyleRegistry::CellStyleXml(const std::string& AName, const TCellFormat& F) const {
  std::string x =
      "<style:style style:name=\"" + AName + "\" style:family=\"table-cell\" style:parent-style-name=\"Default\"";
  const std::u16string& code = F.NumberFormat;
  if (!TrimBlanks(code).empty() && !SameTextAscii(TrimBlanks(code), u"General")) {
    // The code is trimmed in the same way as in DataStyleName; with another key the lookup would
    // miss and the cell would lose its number format.
    const auto it = FDataStyleNames.find(std::u16string(TrimBlanks(code)));
    if (it != FDataStyleNames.end() && !it->second.empty()) x += " style:data-style-name=\"" + it->second + "\"";
  }
  x += '>';
  // Cell properties.
  x += "<style:table-cell-properties";
  // ODS cells have a plain background only, so a patterned fill becomes a solid one in its
  // foreground colour.
  if (F.Fill.PatternType != 0) x += " fo:background-color=\"" + HexColor(F.Fill.ForegroundColor) + "\"";
  x += F.Alignment.Vertical == vaTop || F.Alignment.Vertical == vaJustify          ? " style:vertical-align=\"top\""
       : F.Alignment.Vertical == vaCenter || F.Alignment.Vertical == vaDistributed ? " style:vertical-align=\"middle\""
                                                                                   : " style:vertical-align=\"bottom\"";
  // The written styles have "Default" as their parent. When that one wraps or shrinks text, a cell
  // that does not must say so, or it would inherit it.
  if (F.Alignment.WrapText) x += " fo:wrap-option=\"wrap\"";
  else if (FParentWraps) x += " fo:wrap-option=\"no-wrap\"";
  if (F.Alignment.ShrinkToFit) x += " style:shrink-to-fit=\"true\"";
  else if (FParentShrinks) x += " style:shrink-to-fit=\"false\"";
  // The way back from ParseCellProperties: 255 is stacked letters, 45 stays 45, and 135, meaning
  // 45 down, becomes 360 - 45 = 315. A downright 180 is written as 270.
  if (F.Alignment.TextRotation == 255) {
    x += " style:direction=\"ttb\"";
  } else if (F.Alignment.TextRotation != 0) {
    int32_t angle = F.Alignment.TextRotation;
    if (angle > 90 && angle <= 180) angle = 360 - (angle - 90);  // stored as downward turn
    x += " style:rotation-angle=\"" + std::to_string(((angle % 360) + 360) % 360) + "\"";
  }
  // A double line also gives the widths of its two lines and the gap between them: without them
  // other programs draw a hairline.
  const char* const doubleWidths = "=\"0.0071in 0.0102in 0.0071in\"";
  const std::pair<const char*, const TBorderSide*> sides[] = {
      {"left", &F.Border.Left}, {"right", &F.Border.Right}, {"top", &F.Border.Top}, {"bottom", &F.Border.Bottom}};
  for (const auto& [edge, side] : sides) {
    if (side->Style == blsNone) continue;
    x += std::string(" fo:border-") + edge + "=\"" + BorderText(*side) + "\"";
    if (side->Style == blsDouble) x += std::string(" style:border-line-width-") + edge + doubleWidths;
  }
  // One line serves both diagonals, so each direction that is switched on is written with the same
  // text.
  if (F.Border.Diagonal.Style != blsNone) {
    const bool isDouble = F.Border.Diagonal.Style == blsDouble;
    if (F.Border.DiagonalUp) {
      x += " style:diagonal-bl-tr=\"" + BorderText(F.Border.Diagonal) + "\"";
      if (isDouble) x += std::string(" style:diagonal-bl-tr-widths") + doubleWidths;
    }
    if (F.Border.DiagonalDown) {
      x += " style:diagonal-tl-br=\"" + BorderText(F.Border.Diagonal) + "\"";
      if (isDouble) x += std::string(" style:diagonal-tl-br-widths") + doubleWidths;
    }
  }
  x += F.Locked ? (F.Hidden ? " style:cell-protect=\"hidden-and-protected\"" : " style:cell-protect=\"protected\"")
                : (F.Hidden ? " style:cell-protect=\"formula-hidden\"" : " style:cell-protect=\"none\"");
  // Tells the reading program to use the alignment given below instead of choosing one by the kind
  // of value. A general alignment leaves that choice open.
  if (F.Alignment.Horizontal != haGeneral) x += " style:text-align-source=\"fix\"";
  x += "/>";
  // Paragraph properties.
  // ODS has no centring across cells: the nearest is centring in the cell itself.
  const char* align = F.Alignment.Horizontal == haLeft               ? "start"
                      : F.Alignment.Horizontal == haCenter           ? "center"
                      : F.Alignment.Horizontal == haCenterContinuous ? "center"
                      : F.Alignment.Horizontal == haRight            ? "end"
                      : F.Alignment.Horizontal == haJustify          ? "justify"
                      : F.Alignment.Horizontal == haDistributed      ? "justify"
                      : F.Alignment.Horizontal == haFill             ? "start"
                                                                     : nullptr;
  // Left out when there is nothing to say. An indent of 2 is written as 2 * 0.2646 = 0.5292 cm,
  // which reads back as 2.
  if (align || F.Alignment.Indent > 0 || F.Alignment.ReadingOrder != roContext) {
    x += "<style:paragraph-properties";
    if (align) x += std::string(" fo:text-align=\"") + align + "\"";
    if (F.Alignment.Indent > 0)
      x += " fo:margin-left=\"" + OdsLengthText(F.Alignment.Indent * IndentStepCm, "cm") + "\"";
    if (F.Alignment.ReadingOrder == roRTL) x += " style:writing-mode=\"rl-tb\"";
    if (F.Alignment.ReadingOrder == roLTR) x += " style:writing-mode=\"lr-tb\"";
    x += "/>";
  }
  x += TextPropertiesXml(F.Font);
  x += "</style:style>";
  return x;
}

std::string TOdsStyleRegistry::RegisterTextFont(const TCellFontInfo& AFont) {
  TCellFontInfo font = AFont;
  ResolveThemeFont(font, FTheme);
  // A fresh format with only the font filled in lets FormatKey compare fonts: the other fields are
  // the same for each probe. The keys live in a map of their own, apart from those of the cell
  // formats.
  TCellFormat probe;
  probe.Font = font;
  const std::string key = FormatKey(probe);
  const auto it = FTextByKey.find(key);
  if (it != FTextByKey.end()) return it->second;
  const std::string name = "T" + std::to_string(FTextByKey.size() + 1);
  FTextByKey[key] = name;
  FFontNames.insert(font.Name);
  FTextStylesXml +=
      "<style:style style:name=\"" + name + "\" style:family=\"text\">" + TextPropertiesXml(font) + "</style:style>";
  return name;
}

// Cell styles become XML only here, after the data styles they refer to and in the order they were
// registered. FParentWraps and FParentShrinks are therefore read at this point and not at
// registration.
std::string TOdsStyleRegistry::BuildAutomaticStylesXml() const {
  std::string x = FDataStylesXml;
  for (const auto& [name, format] : FWritten) x += CellStyleXml(name, format);
  return x + FTextStylesXml;
}

std::string TOdsStyleRegistry::BuildStylesXml(const TCellFormat& ADefault,
                                              const std::vector<std::pair<std::string, TCellFormat>>& ANamed,
                                              const TQuadrivonTheme* ATheme, const std::string& APageStyles,
                                              const std::string& AMasterPages) {
  const TCellFormat defaultFormat = WithThemeResolved(ADefault, ATheme);
  // A registry of its own keeps these styles apart from the cells' automatic ones. It has no data
  // styles, so CellStyleXml finds no name to refer to here.
  TOdsStyleRegistry registry;
  // The parent attribute is cut out again below, as a style cannot be its own parent. The 34 there
  // is the length of that attribute with its leading blank, so a change to how CellStyleXml writes
  // it has to be made in both places; if the text were not found, replace would throw.
  std::string def = registry.CellStyleXml("Default", defaultFormat);
  // The document's base style has no parent and no data style.
  def.replace(def.find(" style:parent-style-name=\"Default\""), 34, "");
  // APageStyles and AMasterPages are pasted in unchanged, so the prefixes they use must be among
  // the namespaces declared here, or the part is not well-formed for a namespace-aware reader.
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
      "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
      "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" "
      "xmlns:loext=\"urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0\" office:version=\"1.2\">";
  x += "<office:font-face-decls>";
  if (!defaultFormat.Font.Name.empty()) {
    x += "<style:font-face style:name=\"";
    OdsAppendEscaped(x, defaultFormat.Font.Name);
    x += "\" svg:font-family=\"";
    OdsAppendEscaped(x, defaultFormat.Font.Name);
    x += "\"/>";
  }
  // The default style carries only the font; fill, borders, alignment and protection are in the
  // "Default" style right after it, which the other cell styles name as their parent.
  x += "</office:font-face-decls><office:styles><style:default-style style:family=\"table-cell\">" +
       TextPropertiesXml(defaultFormat.Font) + "</style:default-style>" + def;
  for (const auto& [name, format] : ANamed) x += registry.CellStyleXml(name, WithThemeResolved(format, ATheme));
  x += "</office:styles><office:automatic-styles>" + APageStyles + "</office:automatic-styles>";
  if (!AMasterPages.empty()) x += "<office:master-styles>" + AMasterPages + "</office:master-styles>";
  x += "</office:document-styles>";
  return x;
}

}  // namespace Quadrivon
