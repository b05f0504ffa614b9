/*
 * Converts HTML to rich-text runs and back, and applies CSS declarations to fonts and cell
 * formats. THtmlRunBuilder reads HTML in one pass: text goes through HtmlUnescape into runs, and
 * an opening tag derives its font from the current one, first by the tag's name and then by its
 * style attribute. Malformed input is not reported but replaced by a fallback, such as black for
 * an unreadable colour, or left as it stands. Writing goes run by run, with escaped text wrapped
 * in tags. ForEachAttribute serves both the builder and the public attribute functions at the end.
 */
#include "Quadrivon.HtmlRichText.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "Quadrivon.HexDigits.hpp"
#include "Quadrivon.RichText.Document.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

constexpr uint32_t OpaqueBlack = 0xFF000000u;
constexpr char16_t ReplacementChar = 0xFFFD;

// ---- Character references ----

// Digits only, at least one; false past 10FFFF (the name is at most 9 characters, so the
// accumulator cannot overflow before that check).
bool ParseCodePoint(std::u16string_view ADigits, uint32_t ABase, uint32_t& AValue) noexcept {
  if (ADigits.empty()) return false;
  AValue = 0;
  for (char16_t c : ADigits) {
    const int digit = HexDigitValue(c);
    // HexDigitValue also accepts a to f, so the comparison with the base is what refuses them in a
    // decimal reference. "41" gives 4 * 16 + 1 = 65 in base 16 and 41 in base 10.
    if (digit < 0 || static_cast<uint32_t>(digit) >= ABase) return false;
    AValue = AValue * ABase + static_cast<uint32_t>(digit);
  }
  return AValue <= 0x10FFFF;
}

void AppendCodePoint(uint32_t ACode, std::u16string& AOut) {
  // NUL and lone surrogates would corrupt the text downstream.
  if (ACode == 0 || (ACode >= 0xD800 && ACode <= 0xDFFF)) {
    AOut += ReplacementChar;
  } else if (ACode > 0xFFFF) {
    // Split into a surrogate pair: 1F600 less 10000 is F600, whose upper bits give D83D and whose
    // lower ten bits give DE00.
    ACode -= 0x10000;
    AOut += static_cast<char16_t>(0xD800 + (ACode >> 10));
    AOut += static_cast<char16_t>(0xDC00 + (ACode & 0x3FF));
  } else {
    AOut += static_cast<char16_t>(ACode);
  }
}

// Appends the decoded reference; false leaves it to be copied as written.
bool DecodeHtmlReference(std::u16string_view AName, std::u16string& AOut) {
  struct TNamed {
    std::u16string_view Name;
    char16_t Char;
  };
  static constexpr TNamed Named[] = {
      {u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''}, {u"nbsp", u' '},
  };
  for (const TNamed& named : Named) {
    if (!SameTextAscii(AName, named.Name)) continue;
    AOut += named.Char;
    return true;
  }
  // Shorter than "#" and one more character cannot be a number. Unknown names end here too and are
  // then copied with their "&".
  if (AName.size() < 2 || AName[0] != u'#') return false;
  uint32_t code = 0;
  const bool hex = AName[1] == u'x' || AName[1] == u'X';
  // "#x" without digits leaves an empty text, which ParseCodePoint refuses.
  if (!ParseCodePoint(AName.substr(hex ? 2 : 1), hex ? 16 : 10, code)) return false;
  AppendCodePoint(code, AOut);
  return true;
}

// ---- CSS helpers ----

// Calls AHandle(property lower-cased, value trimmed) for each "property: value" in order.
void ForEachDeclaration(std::u16string_view ACss,
                        const std::function<void(const std::u16string&, std::u16string_view)>& AHandle) {
  size_t start = 0;
  while (start <= ACss.size()) {
    size_t end = ACss.find(u';', start);
    if (end == std::u16string_view::npos) end = ACss.size();
    const std::u16string_view declaration = ACss.substr(start, end - start);
    // The first colon splits, so a value may hold further ones. A piece without a colon, such as
    // the empty one after a closing ";", is passed over.
    const size_t colon = declaration.find(u':');
    if (colon != std::u16string_view::npos)
      AHandle(AsciiLowerCase(TrimBlanks(declaration.substr(0, colon))), TrimBlanks(declaration.substr(colon + 1)));
    // After the last declaration start is size + 1, which ends the loop.
    start = end + 1;
  }
}

bool Contains(std::u16string_view AText, std::u16string_view APart) noexcept {
  return AText.find(APart) != std::u16string_view::npos;
}

bool EndsWith(std::u16string_view AText, std::u16string_view ASuffix) noexcept {
  return AText.size() >= ASuffix.size() && AText.substr(AText.size() - ASuffix.size()) == ASuffix;
}

uint32_t HexPair(char16_t AHigh, char16_t ALow) noexcept {
  const int high = HexDigitValue(AHigh), low = HexDigitValue(ALow);
  // One unreadable digit makes only its own pair 0; the other two components keep their values.
  return (high < 0 || low < 0) ? 0 : static_cast<uint32_t>(high * 16 + low);
}

// Nothing is masked here, so each component must already lie in 0..255. HexPair cannot exceed 255
// and RgbComponent clamps.
uint32_t PackRgb(uint32_t ARed, uint32_t AGreen, uint32_t ABlue) noexcept {
  return OpaqueBlack | (ARed << 16) | (AGreen << 8) | ABlue;
}

// A decimal component of rgb(): unparsable counts as 0; out of range is limited to 0..255 so
// that one component cannot spill into its neighbours.
uint32_t RgbComponent(std::u16string_view APart) noexcept {
  int64_t value = 0;
  if (!TryParseInt64(TrimBlanks(APart), value)) return 0;
  return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, 255));
}

uint32_t RgbFunctionToARGB(std::u16string_view AValue) {
  // Takes off "rgb(" and the last character: "rgb(1,2,3)" has 10 characters, so 5 remain from
  // index 4, "1,2,3". The size test keeps the subtraction from wrapping for a bare "rgb(".
  std::u16string_view inner = AValue.size() >= 5 ? AValue.substr(4, AValue.size() - 5) : std::u16string_view();
  if (!inner.empty() && inner.back() == u')') inner.remove_suffix(1);
  std::vector<std::u16string_view> parts;
  size_t start = 0;
  for (size_t comma; (comma = inner.find(u',', start)) != std::u16string_view::npos; start = comma + 1)
    parts.push_back(inner.substr(start, comma - start));
  parts.push_back(inner.substr(start));
  // Fewer than three parts give black; parts after the third are not read.
  if (parts.size() < 3) return OpaqueBlack;
  return PackRgb(RgbComponent(parts[0]), RgbComponent(parts[1]), RgbComponent(parts[2]));
}

// The comparison is exact, so the name must come trimmed and in lower case, as CssColorToARGB
// passes it.
uint32_t NamedCssColor(std::u16string_view AName) noexcept {
  struct TNamedColor {
    std::u16string_view Name;
    uint32_t ARGB;
  };
  static constexpr TNamedColor Colors[] = {
      {u"black", 0xFF000000},  {u"windowtext", 0xFF000000}, {u"white", 0xFFFFFFFF},   {u"red", 0xFFFF0000},
      {u"green", 0xFF008000},  {u"blue", 0xFF0000FF},       {u"yellow", 0xFFFFFF00},  {u"cyan", 0xFF00FFFF},
      {u"aqua", 0xFF00FFFF},   {u"magenta", 0xFFFF00FF},    {u"fuchsia", 0xFFFF00FF}, {u"gray", 0xFF808080},
      {u"grey", 0xFF808080},   {u"silver", 0xFFC0C0C0},     {u"maroon", 0xFF800000},  {u"navy", 0xFF000080},
      {u"olive", 0xFF808000},  {u"purple", 0xFF800080},     {u"teal", 0xFF008080},    {u"lime", 0xFF00FF00},
      {u"orange", 0xFFFFA500},
  };
  for (const TNamedColor& color : Colors)
    if (color.Name == AName) return color.ARGB;
  return 0;  // no name; every real colour has alpha FF
}

// A font-size value in points, or false. px are 1/96 inch (0.75 pt); em and % are relative to
// ABaseSize; a bare number counts as points.
bool ParseCssFontSize(std::u16string_view AValue, float ABaseSize, float& ASize) {
  const std::u16string lower = AsciiLowerCase(AValue);
  std::u16string_view number = lower;
  double factor = 1.0;
  struct TUnit {
    std::u16string_view Suffix;
    double Factor;
  };
  // For example "12px" gives 12 * 0.75 = 9 points, and with a base of 11 points "150%" gives 150 *
  // 0.11 = 16.5 and "2em" gives 22.
  const TUnit units[] = {{u"pt", 1.0}, {u"px", 0.75}, {u"em", ABaseSize}, {u"%", ABaseSize / 100.0}};
  for (const TUnit& unit : units) {
    if (!EndsWith(number, unit.Suffix)) continue;
    number.remove_suffix(unit.Suffix.size());
    factor = unit.Factor;
    break;
  }
  double value = 0.0;
  if (!TryParseDouble(TrimBlanks(number), value)) return false;
  const float size = static_cast<float>(value * factor);
  // Zero, negative and overflowing sizes are refused before ASize is written, so a bad declaration
  // leaves the font's size as it was.
  if (!std::isfinite(size) || size <= 0.0f) return false;
  ASize = size;
  return true;
}

void ApplyFontFamily(std::u16string_view AValue, TCellFontInfo& AFont) {
  std::u16string unquoted;
  for (char16_t c : AValue)
    if (c != u'"' && c != u'\'') unquoted += c;
  // Only the first family of the list is used: "'Times New Roman', serif" gives Times New Roman.
  // An empty first entry leaves the font's name alone.
  const std::u16string_view first = TrimBlanks(std::u16string_view(unquoted).substr(0, unquoted.find(u',')));
  if (!first.empty()) RenameFont(AFont, first);
}

void ApplyTextDecoration(std::u16string_view AValue, TCellFontInfo& AFont) {
  const std::u16string lower = AsciiLowerCase(AValue);
  if (Contains(lower, u"underline")) AFont.Underline = usSingle;
  if (Contains(lower, u"line-through")) AFont.Strikethrough = true;
  // Tested last, so "none" wins over the other words. A value with none of the three words leaves
  // the inherited decoration in place.
  if (Contains(lower, u"none")) {
    AFont.Underline = usNone;
    AFont.Strikethrough = false;
  }
}

void ApplyVerticalAlign(std::u16string_view AValue, TCellFontInfo& AFont) {
  // Other values, such as "baseline" or "top", leave Script as it was.
  if (SameTextAscii(AValue, u"super") || SameTextAscii(AValue, u"superscript")) AFont.Script = spSuperscript;
  if (SameTextAscii(AValue, u"sub") || SameTextAscii(AValue, u"subscript")) AFont.Script = spSubscript;
}

bool IsBoldWeight(std::u16string_view AValue) {
  int32_t weight = 0;
  // A value that is not recognised, "normal" among them, gives false, and ApplyCssToFont then
  // takes an inherited bold off. Of the numbers, 400 is not bold and 700 is.
  return SameTextAscii(AValue, u"bold") || (TryParseInt32(AValue, weight) && weight >= 600);
}

// ---- HTML tags ----

bool InList(std::u16string_view AName, std::initializer_list<std::u16string_view> AList) noexcept {
  return std::find(AList.begin(), AList.end(), AName) != AList.end();
}

bool IsSkippedContentTag(std::u16string_view AName) noexcept {
  return InList(AName, {u"script", u"style", u"head", u"title", u"noscript"});
}

bool IsVoidTag(std::u16string_view AName) noexcept {
  // These tags have no closing tag, so OpenTag must not push them: their entry would stay on the
  // stack until an outer tag closes.
  return InList(AName, {u"br", u"hr", u"img", u"input", u"meta", u"link", u"col"});
}

bool IsBlockTag(std::u16string_view AName) noexcept {
  return InList(AName, {u"p", u"div", u"li", u"tr", u"h1", u"h2", u"h3", u"h4", u"blockquote", u"pre"});
}

bool IsAttributeNameEnd(char16_t C) noexcept { return C <= u' ' || C == u'=' || C == u'/'; }

size_t SkipBlanksFrom(std::u16string_view AText, size_t AIndex) noexcept {
  while (AIndex < AText.size() && AText[AIndex] <= u' ') ++AIndex;
  return AIndex;
}

// The tag text is read as name=value pairs after the tag name, so a name is never matched inside
// another attribute's name or value. Quoted values run to the matching quote (or the end),
// unquoted ones to a blank. AVisit returns true to stop.
void ForEachAttribute(std::u16string_view ATag, const THtmlAttributeVisitor& AVisit) {
  const size_t n = ATag.size();
  // The first word is the tag name and is passed over. Text that starts with a blank, like the
  // attributes that ReadTableCell cuts out after "<td", simply has an empty name.
  size_t i = 0;
  while (i < n && ATag[i] > u' ') ++i;  // the tag name
  for (;;) {
    while (i < n && (ATag[i] <= u' ' || ATag[i] == u'/')) ++i;
    if (i >= n) return;
    const size_t nameStart = i;
    while (i < n && !IsAttributeNameEnd(ATag[i])) ++i;
    if (i == nameStart) ++i;  // a stray '=': step over it
    // Start and End enclose the whole attribute, from its name to behind its closing quote, so
    // that a caller can cut it out of the tag. Without a value End stays right behind the name.
    THtmlAttribute found{{}, nameStart, i, false};
    const std::u16string_view name = ATag.substr(nameStart, i - nameStart);
    // A separate index looks ahead for the "=". The blanks count as part of the attribute only if
    // one follows; otherwise i stays behind the name and the next word is a new attribute.
    size_t j = SkipBlanksFrom(ATag, i);
    if (j < n && ATag[j] == u'=') {
      j = SkipBlanksFrom(ATag, j + 1);
      const char16_t quote = j < n ? ATag[j] : 0;
      if (quote == u'"' || quote == u'\'') {
        // Without a matching quote the value runs to the end of the tag. The minimum taken for i
        // below keeps it from passing n in that case.
        const size_t close = std::min(ATag.find(quote, j + 1), n);
        found.Value = ATag.substr(j + 1, close - j - 1);
        found.Quoted = true;
        i = std::min(close + 1, n);
      } else {
        i = j;
        while (i < n && ATag[i] > u' ') ++i;
        found.Value = ATag.substr(j, i - j);
      }
      found.End = i;
    }
    if (AVisit(name, found)) return;
  }
}

std::u16string AttributeValue(std::u16string_view ATag, std::u16string_view AName) {
  // A missing attribute and an empty one both give an empty string. Of several with the same name
  // the first counts, because the visitor stops there.
  std::u16string value;
  ForEachAttribute(ATag, [&](std::u16string_view AFoundName, const THtmlAttribute& AFound) {
    if (!SameTextAscii(AFoundName, AName)) return false;
    value = HtmlUnescape(AFound.Value);
    return true;
  });
  return value;
}

float HtmlFontSizeToPoints(std::u16string_view AValue) {
  static constexpr float Points[] = {8, 10, 12, 14, 18, 24, 36};
  int32_t size = 0;
  // The seven HTML sizes are looked up from 1, so size 3 gives 12 points. Anything unreadable or
  // out of range also gives 12.
  if (TryParseInt32(TrimBlanks(AValue), size) && size >= 1 && size <= 7) return Points[size - 1];
  return 12;
}

void ApplyFontTag(std::u16string_view ATag, TCellFontInfo& AFont) {
  // Only attributes that are present change the font.
  const std::u16string color = AttributeValue(ATag, u"color");
  if (!color.empty()) AFont.Color = TColorRef::FromARGB(CssColorToARGB(color));
  const std::u16string face = AttributeValue(ATag, u"face");
  std::u16string first;
  for (char16_t c : std::u16string_view(face).substr(0, face.find(u',')))
    if (c != u'"') first += c;
  if (!TrimBlanks(first).empty()) RenameFont(AFont, TrimBlanks(first));
  const std::u16string size = AttributeValue(ATag, u"size");
  // Relative sizes such as "+1" are passed over and keep the current size.
  if (!size.empty() && size.front() != u'+' && size.front() != u'-') AFont.Size = HtmlFontSizeToPoints(size);
}

void ApplyTagToFont(std::u16string_view AName, std::u16string_view ATag, TCellFontInfo& AFont) {
  // A tag not listed here leaves the font equal to the current one, so unless its style attribute
  // changes something, Push stores no new font.
  if (AName == u"b" || AName == u"strong") AFont.Bold = true;
  else if (AName == u"i" || AName == u"em") AFont.Italic = true;
  else if (AName == u"u") AFont.Underline = usSingle;
  else if (AName == u"s" || AName == u"strike" || AName == u"del") AFont.Strikethrough = true;
  else if (AName == u"sub") AFont.Script = spSubscript;
  else if (AName == u"sup") AFont.Script = spSuperscript;
  else if (AName == u"h1" || AName == u"h2" || AName == u"h3") {
    AFont.Bold = true;
    AFont.Size = AName == u"h1" ? 24.0f : AName == u"h2" ? 18.0f : 14.0f;
  } else if (AName == u"font") ApplyFontTag(ATag, AFont);
}

// Turns HTML into runs without recursion. Open tags form a stack whose bottom entry (the base
// font) is never removed. Fonts are kept in a parallel stack and only pushed when a tag changes
// the font, and a count of open entries per tag name lets a closing tag with no open partner
// cost nothing: deeply nested input stays linear in time and small in memory.
class THtmlRunBuilder {
 public:
  // The bottom entry gives CurrentFont a font before any tag is read. Its name id is not one that
  // NameId hands out, so no closing tag can be matched with it.
  explicit THtmlRunBuilder(const TCellFontInfo& ABaseFont) : FFonts{ABaseFont}, FOpen{{NoName, 0}} {}

  TRichTextRuns Build(std::u16string_view AHtml) {
    size_t i = 0;
    while (i < AHtml.size()) {
      if (AHtml[i] != u'<') {
        const size_t next = std::min(AHtml.find(u'<', i), AHtml.size());
        // Text inside a script, style or similar tag is passed over without being unescaped.
        if (FSkipDepth == 0) AddText(HtmlUnescape(AHtml.substr(i, next - i)));
        i = next;
        continue;
      }
      if (i + 1 == AHtml.size()) break;
      // Comments are taken before tags because they may hold ">" and whole tags; only "-->" ends
      // them. An unclosed comment ends the reading, and the runs made so far are kept.
      if (AHtml.substr(i, 4) == u"<!--") {
        const size_t end = AHtml.find(u"-->", i + 4);
        if (end == std::u16string_view::npos) break;
        i = end + 3;
        continue;
      }
      const size_t close = AHtml.find(u'>', i + 1);
      // An unfinished tag ends the reading in the same way, and its text is not shown.
      if (close == std::u16string_view::npos) break;
      HandleTag(AHtml.substr(i + 1, close - i - 1));
      i = close + 1;
    }
    // The runs are moved out, so a builder serves for one text; HtmlToRichText makes a new one for
    // each call.
    return std::move(FRuns);
  }

 private:
  static constexpr uint32_t NoName = UINT32_MAX;
  // When a tag does not change the font, its FontIndex equals that of the entry below. Pop tells
  // from this whether a font has to go with the tag.
  struct TOpenTag {
    uint32_t NameId;
    uint32_t FontIndex;
  };

  const TCellFontInfo& CurrentFont() const { return FFonts[FOpen.back().FontIndex]; }

  void AddText(std::u16string_view AText) {
    if (AText.empty()) return;
    // Neighbours with equal fonts are joined, so "a<i></i>b" is one run. RichTextHasFormatting
    // relies on this when it takes a second run as a sign of formatting.
    if (!FRuns.empty() && FontsEqual(FRuns.back().Font, CurrentFont())) FRuns.back().Text += AText;
    else FRuns.push_back({std::u16string(AText), CurrentFont()});
    FHasText = true;
  }

  void HandleTag(std::u16string_view ATag) {
    std::u16string_view tag = TrimBlanks(ATag);
    const bool closing = !tag.empty() && tag.front() == u'/';
    if (closing) tag.remove_prefix(1);
    // The name below runs to the next blank, so without this "<br/>" would be read as a tag named
    // "br/" and pushed as an open one.
    if (!tag.empty() && tag.back() == u'/') tag.remove_suffix(1);
    tag = TrimBlanks(tag);
    size_t nameEnd = 0;
    while (nameEnd < tag.size() && tag[nameEnd] > u' ') ++nameEnd;
    const std::u16string name = AsciiLowerCase(tag.substr(0, nameEnd));
    if (closing) CloseTag(name);
    else OpenTag(name, tag);
  }

  void CloseTag(const std::u16string& AName) {
    if (IsSkippedContentTag(AName) && FSkipDepth > 0) {
      --FSkipDepth;
      return;
    }
    // Opening tags inside skipped content are not recorded, so their closing tags must not pop
    // entries that belong to the text outside.
    if (FSkipDepth > 0) return;
    const auto found = FNameIds.find(AName);
    if (found == FNameIds.end() || FOpenCount[found->second] == 0) {
      // Without an open partner the innermost tag is closed, in one step and with no search
      // through the stack. The size test protects the bottom entry.
      if (FOpen.size() > 1) Pop();
      return;
    }
    while (FOpen.back().NameId != found->second) Pop();
    // In "<b><i>x</b>" the loop has popped "i" and this pops "b". The count above zero made sure
    // that a partner lies above the bottom entry, so the loop could not run past it.
    Pop();
  }

  void OpenTag(const std::u16string& AName, std::u16string_view ATag) {
    if (FSkipDepth > 0) return;
    if (IsSkippedContentTag(AName)) {
      ++FSkipDepth;
      return;
    }
    if (IsVoidTag(AName)) {
      if (AName == u"br" && FHasText) AddText(u"\n");
      return;
    }
    // The break goes ahead of the block and takes the font that was current before the tag, since
    // nothing has been pushed yet. "<p>a</p><p>b</p>" gives "a", a line break and "b", with none
    // ahead of the first text.
    if (IsBlockTag(AName) && FHasText) AddText(u"\n");
    // A copy, because the outer font must be unchanged when this tag closes, and because Push may
    // move the elements of FFonts.
    TCellFontInfo font = CurrentFont();
    ApplyTagToFont(AName, ATag, font);
    // The style attribute comes after the tag's name, so that it wins: a "b" tag with
    // font-weight:normal is not bold. Relative sizes also build on the name's size, so
    // font-size:50% on an "h1" gives 12 points.
    const std::u16string style = AttributeValue(ATag, u"style");
    if (!style.empty()) ApplyCssToFont(style, font);
    Push(NameId(AName), std::move(font));
  }

  uint32_t NameId(const std::u16string& AName) {
    // A new name gets the present length of FOpenCount as its id, and the next line adds its
    // counter, so ids always index that vector. CloseTag only looks names up and adds none.
    const auto [it, added] = FNameIds.try_emplace(AName, static_cast<uint32_t>(FOpenCount.size()));
    if (added) FOpenCount.push_back(0);
    return it->second;
  }

  void Push(uint32_t ANameId, TCellFontInfo&& AFont) {
    uint32_t fontIndex = FOpen.back().FontIndex;
    // FFonts grows only when the font really changes, so a thousand nested plain tags share one
    // font.
    if (!(AFont == CurrentFont())) {
      FFonts.push_back(std::move(AFont));
      fontIndex = static_cast<uint32_t>(FFonts.size() - 1);
    }
    FOpen.push_back({ANameId, fontIndex});
    ++FOpenCount[ANameId];
  }

  // Never called for the bottom entry.
  void Pop() {
    const TOpenTag top = FOpen.back();
    FOpen.pop_back();
    // A differing index means this tag pushed the last font. Tags close in the reverse order of
    // opening, so that font is at the back of FFonts.
    if (top.FontIndex != FOpen.back().FontIndex) FFonts.pop_back();
    --FOpenCount[top.NameId];
  }

  std::vector<TCellFontInfo> FFonts;
  std::vector<TOpenTag> FOpen;
  std::unordered_map<std::u16string, uint32_t> FNameIds;
  std::vector<uint32_t> FOpenCount;  // by name id
  // Above zero while the content of a skipped tag is being read; text and opening tags are then
  // ignored.
  int32_t FSkipDepth = 0;
  // Set by the first text and not reset. Until then "br" and block tags add no line break, so the
  // result does not start with empty lines.
  bool FHasText = false;
  TRichTextRuns FRuns;
};

// ---- Writing HTML ----

// Characters that would end the declaration or open a block are left out of a font name.
std::u16string CssSafeFontName(std::u16string_view AName) {
  std::u16string safe;
  for (char16_t c : AName)
    if (c >= u' ' && c != u';' && c != u'{' && c != u'}' && c != u'\\') safe += c;
  return safe;
}

std::u16string RunStyle(const TCellFontInfo& AFont, const TQuadrivonTheme* ATheme) {
  std::u16string style;
  // Calibri, 11 points and black count as the defaults and are not written; whoever reads the HTML
  // supplies them from the surrounding font.
  if (!AFont.Name.empty() && !SameTextAscii(AFont.Name, u"Calibri"))
    style += u"font-family:" + CssSafeFontName(AFont.Name) + u";";
  // The tolerance keeps a size such as 11.005 from being written as a change. Zero, negative and
  // non-finite sizes are left out, as they have no CSS form.
  if (AFont.Size > 0 && std::isfinite(AFont.Size) && std::fabs(AFont.Size - 11.0f) >= 0.01f) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "font-size:%.0fpt;", static_cast<double>(AFont.Size));
    style += Widen(buffer);
  }
  // Alpha is masked off, so only the red, green and blue parts decide whether the colour is black.
  if ((ResolveColor(AFont.Color, ATheme) & 0x00FFFFFFu) != 0)
    style += u"color:" + ColorRefToCssHex(AFont.Color, ATheme) + u";";
  return style;
}

void Wrap(std::u16string& AHtml, std::u16string_view ATag) {
  AHtml = u"<" + std::u16string(ATag) + u">" + AHtml + u"</" + std::u16string(ATag) + u">";
}

std::u16string RunToHtml(const TRichTextRun& ARun, const TQuadrivonTheme* ATheme) {
  std::u16string html = HtmlEscape(ARun.Text);
  const std::u16string style = RunStyle(ARun.Font, ATheme);
  if (!style.empty()) html = u"<span style=\"" + HtmlEscapeAttribute(style) + u"\">" + html + u"</span>";
  // Each wrap goes around what is already there, so the span stays innermost and "b" outermost:
  // bold italic text reads "<b><i>x</i></b>".
  if (ARun.Font.Script == spSubscript) Wrap(html, u"sub");
  if (ARun.Font.Script == spSuperscript) Wrap(html, u"sup");
  if (ARun.Font.Strikethrough) Wrap(html, u"s");
  if (ARun.Font.Underline != usNone) Wrap(html, u"u");
  if (ARun.Font.Italic) Wrap(html, u"i");
  if (ARun.Font.Bold) Wrap(html, u"b");
  return html;
}

}  // namespace

// ---- Escaping ----

void AppendHtmlEscaped(std::u16string& AOut, std::u16string_view AText) {
  AOut.reserve(AOut.size() + AText.size());
  for (char16_t c : AText) {
    switch (c) {
      case u'&': AOut += u"&amp;"; break;
      case u'<': AOut += u"&lt;"; break;
      case u'>': AOut += u"&gt;"; break;
      case u'"': AOut += u"&quot;"; break;
      // OpenTag turns "br" back into a line break when the HTML is read again. The carriage return
      // is dropped, so CR LF gives one "<br>" and not two.
      case u'\n': AOut += u"<br>"; break;
      case u'\r': break;
      default: AOut += c;
    }
  }
}

std::u16string HtmlEscape(std::u16string_view AText) {
  std::u16string out;
  AppendHtmlEscaped(out, AText);
  return out;
}

std::u16string HtmlEscapeAttribute(std::u16string_view AText) {
  std::u16string out;
  out.reserve(AText.size());
  for (char16_t c : AText) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      case u'\'': out += u"&#39;"; break;
      default:
        // Control characters are written as numbers, a tab as "&#9;". A raw line break in an
        // attribute would be lost on reading, because HtmlUnescape drops it.
        if (c < u' ') out += u"&#" + IntToText(c) + u";";
        else out += c;
    }
  }
  return out;
}

std::u16string HtmlUnescape(std::u16string_view AText) {
  // A reference name has at most 9 characters: its ';' lies at most 10 places after the '&'.
  constexpr size_t MaxSemicolonDistance = 10;
  std::u16string out;
  out.reserve(AText.size());
  for (size_t i = 0; i < AText.size(); ++i) {
    const char16_t c = AText[i];
    // Line breaks of the source are not part of the text; those that count come from "br" and
    // block tags. A caller that wants them as spaces must convert them first.
    if (c == u'\r' || c == u'\n') continue;
    if (c == u'&') {
      const size_t semicolon = AText.substr(i + 1, MaxSemicolonDistance).find(u';');
      if (semicolon != std::u16string_view::npos && DecodeHtmlReference(AText.substr(i + 1, semicolon), out)) {
        // semicolon is counted from behind the "&", and the loop adds one more step: for "&lt;" at
        // index 0 it is 2, i becomes 3 and reading goes on at 4. Decoded characters are not read
        // again, so "&amp;lt;" gives "&lt;".
        i += semicolon + 1;
        continue;
      }
    }
    out += c;
  }
  return out;
}

// ---- Colours ----

uint32_t CssColorToARGB(std::u16string_view AValue) {
  const std::u16string value = AsciiLowerCase(TrimBlanks(AValue));
  // A named colour has alpha FF and is never 0, so black is not mistaken for "not found".
  if (const uint32_t named = NamedCssColor(value)) return named;
  if (value.size() == 4 && value[0] == u'#') {
    // The short form doubles each digit: "#1af" stands for "#11aaff".
    const auto digit = [&](size_t i) { return HexPair(value[i], value[i]); };
    return PackRgb(digit(1), digit(2), digit(3));
  }
  if (value.size() >= 7 && value[0] == u'#')
    return PackRgb(HexPair(value[1], value[2]), HexPair(value[3], value[4]), HexPair(value[5], value[6]));
  if (StartsWithAscii(value, u"rgb(")) return RgbFunctionToARGB(value);
  // Whatever is not understood becomes opaque black, an empty value included.
  return OpaqueBlack;
}

std::u16string ColorRefToCssHex(const TColorRef& AColor, const TQuadrivonTheme* ATheme) {
  const uint32_t argb = ResolveColor(AColor, ATheme);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "#%.2X%.2X%.2X", (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
  return Widen(buffer);
}

// ---- CSS ----

void ApplyCssToFont(std::u16string_view ACss, TCellFontInfo& AFont) {
  // Taken before the first declaration, so that several relative sizes do not build on each other:
  // from 10 points, "font-size:200%;font-size:50%" gives 5 and not 10. Class rules joined with a
  // tag's own style can well bring two of them.
  const float baseSize = AFont.Size;
  ForEachDeclaration(ACss, [&](const std::u16string& AProperty, std::u16string_view AValue) {
    if (AProperty == u"font-weight") AFont.Bold = IsBoldWeight(AValue);
    else if (AProperty == u"font-style")
      AFont.Italic = SameTextAscii(AValue, u"italic") || SameTextAscii(AValue, u"oblique");
    else if (AProperty == u"font-family") ApplyFontFamily(AValue, AFont);
    else if (AProperty == u"font-size") ParseCssFontSize(AValue, baseSize, AFont.Size);
    else if (AProperty == u"color") AFont.Color = TColorRef::FromARGB(CssColorToARGB(AValue));
    else if (AProperty == u"text-decoration") ApplyTextDecoration(AValue, AFont);
    else if (AProperty == u"vertical-align") ApplyVerticalAlign(AValue, AFont);
  });
}

void ApplyCssToFormat(std::u16string_view ACss, TCellFormat& AFormat) {
  ApplyCssToFont(ACss, AFormat.Font);
  ForEachDeclaration(ACss, [&](const std::u16string& AProperty, std::u16string_view AValue) {
    if (AProperty != u"background-color" && AProperty != u"background") return;
    // These values add no fill, and a fill set by an earlier declaration stays.
    if (AValue.empty() || SameTextAscii(AValue, u"transparent") || SameTextAscii(AValue, u"none")) return;
    AFormat.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(CssColorToARGB(AValue)));
  });
}

// ---- HTML to runs and back ----

TRichTextRuns HtmlToRichText(std::u16string_view AHtml, const TCellFontInfo& ABaseFont) {
  if (AHtml.empty()) return {};
  return THtmlRunBuilder(ABaseFont).Build(AHtml);
}

TRichTextRuns HtmlToRichText(std::u16string_view AHtml) { return HtmlToRichText(AHtml, TCellFontInfo::Default()); }

// Going through the runs gives plain text the same treatment of skipped content, references and
// line breaks as rich text; the default font only serves to build them.
std::u16string HtmlToPlain(std::u16string_view AHtml) { return RichTextToPlain(HtmlToRichText(AHtml)); }

std::u16string RichTextToHtml(const TRichTextRuns& ARuns, const TQuadrivonTheme* ATheme) {
  std::u16string html;
  for (const TRichTextRun& run : ARuns) html += RunToHtml(run, ATheme);
  return html;
}

std::u16string RichTextToHtml(const TRichTextRuns& ARuns) { return RichTextToHtml(ARuns, nullptr); }

bool RichTextHasFormatting(const TRichTextRuns& ARuns, const TCellFontInfo& ABaseFont) {
  if (ARuns.empty()) return false;
  // A single run counts as formatted only when its font differs from the base, so the caller must
  // pass the font the runs were built on.
  return ARuns.size() > 1 || !FontsEqual(ARuns.front().Font, ABaseFont);
}

std::u16string RichTextToPlain(const TRichTextRuns& ARuns) {
  std::u16string text;
  for (const TRichTextRun& run : ARuns) text += run.Text;
  return text;
}

// ---- Tag attributes ----

void ForEachHtmlAttribute(std::u16string_view ATag, const THtmlAttributeVisitor& AVisit) {
  ForEachAttribute(ATag, AVisit);
}

std::u16string HtmlAttributeValue(std::u16string_view ATag, std::u16string_view AName) {
  return AttributeValue(ATag, AName);
}

}  // namespace Quadrivon
