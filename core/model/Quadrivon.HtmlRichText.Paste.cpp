/*
 * Turns pasted HTML into rows of cells, and builds or takes apart the byte-offset block in which
 * HTML travels on the clipboard. TryParseHtmlClipboard folds the rules of style blocks into the
 * tags, then tries the text as a table and, failing that, as blocks. Both ways end in
 * MakePastedCell, which leaves the markup to HtmlToRichText. Budgets passed by reference limit how
 * far class rules can multiply. When writing, the header's place is reserved first and filled in
 * last, because its offsets are known only once the fragment is complete.
 */
#include "Quadrivon.HtmlRichText.Paste.hpp"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "Quadrivon.LargeBlocks.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

constexpr std::u16string_view StartFragmentMarker16 = u"<!--StartFragment-->";
constexpr std::string_view StartFragmentMarker = "<!--StartFragment-->";
constexpr std::string_view EndFragmentMarker = "<!--EndFragment-->";
constexpr std::string_view DocumentStart = "<html><body>\r\n<!--StartFragment-->";
constexpr std::string_view DocumentEnd = "<!--EndFragment-->\r\n</body></html>";
// The five lines FormatHeader writes take 13 + 22 + 20 + 26 + 24 bytes with their CR LF. The
// number and that format string must change together, or every offset is wrong.
constexpr size_t HeaderLength = 105;  // the header with its four ten-digit numbers
// Readers look for the header's numbers only this far into the data.
constexpr size_t HeaderSearchLength = 512;

// Class rules are copied into every tag that names them, so hostile input (one rule named by a
// million selectors, a class named by a million tags) could multiply its size. Characters of
// declarations held in the class map, and copied into tags during one parse, are limited; past
// that, further rules and classes are left out.
constexpr size_t MaxClassMapChars = size_t(1) << 22;
// Both limits count UTF-16 units: 4,194,304 for the map and 16,777,216 for the copies.
constexpr size_t MaxClassCopyChars = size_t(1) << 24;

// ---- Scanning ----

bool IsHtmlTagNameEnd(char16_t C) noexcept { return C <= u' ' || C == u'/' || C == u'>'; }

// The bounds test must come before substr, which throws when the index is past the end and would
// end the program from a noexcept function. An index equal to the size is allowed and gives an
// empty view.
bool MatchesAt(std::u16string_view AText, size_t AIndex, std::u16string_view APattern) noexcept {
  return AIndex <= AText.size() && StartsWithAscii(AText.substr(AIndex), APattern);
}

// The first character of the pattern is searched for exactly and only the match at that place
// ignores case, so a pattern must not be empty and should begin with a character that has no case.
// The callers' patterns begin with "<".
size_t FindNoCase(std::u16string_view AText, std::u16string_view APattern, size_t AFrom = 0) noexcept {
  for (size_t i = AText.find(APattern[0], AFrom); i != std::u16string_view::npos; i = AText.find(APattern[0], i + 1))
    if (MatchesAt(AText, i, APattern)) return i;
  return std::u16string_view::npos;
}

// The next "<name" (any case) whose name ends there, for one of ANames; its length in ALength.
size_t FindTagStart(std::u16string_view AText, size_t AFrom, std::initializer_list<std::u16string_view> ANames,
                    size_t& ALength) noexcept {
  for (size_t i = AText.find(u'<', AFrom); i != std::u16string_view::npos; i = AText.find(u'<', i + 1)) {
    for (std::u16string_view name : ANames) {
      const size_t end = i + 1 + name.size();
      // The name has to end here, or "th" would be found in "<thead>" and "tr" in "<track>".
      // Closing tags do not match, since their "/" stands where the name should begin.
      if (MatchesAt(AText, i + 1, name) && (end == AText.size() || IsHtmlTagNameEnd(AText[end]))) {
        ALength = 1 + name.size();
        return i;
      }
    }
  }
  return std::u16string_view::npos;
}

// The pieces between the tags named ANames, without the "<name" that starts each; empty pieces
// are left out.
std::vector<std::u16string_view> SplitAtTags(std::u16string_view AText,
                                             std::initializer_list<std::u16string_view> ANames) {
  // Text ahead of the first tag is a piece too: "x<td>a" gives "x" and ">a". ParseTable passes
  // over row pieces without a cell tag, and ReadTableCell refuses pieces without a closing tag.
  std::vector<std::u16string_view> pieces;
  size_t start = 0, length = 0;
  for (;;) {
    const size_t tag = FindTagStart(AText, start, ANames, length);
    // npos is the largest size_t, so the minimum turns "no further tag" into the end of the text
    // and the last piece needs no case of its own.
    const size_t end = std::min(tag, AText.size());
    if (end > start) pieces.push_back(AText.substr(start, end - start));
    if (tag == std::u16string_view::npos) return pieces;
    start = tag + length;
  }
}

bool HoldsCellTag(std::u16string_view AText) noexcept {
  size_t length = 0;
  return FindTagStart(AText, 0, {u"td", u"th"}, length) != std::u16string_view::npos;
}

bool IsInlineBlank(char16_t C) noexcept { return C == u' ' || C == u'\t'; }
bool IsLineBreak(char16_t C) noexcept { return C == u'\r' || C == u'\n'; }

// A line break of the source, with the spaces and tabs around it, reads as one space between
// words; at the start or end of the text it is dropped.
std::u16string LineBreaksToSpaces(std::u16string_view AText) {
  // For "a", a space, CR LF, two spaces and "b" the result is "a b": the space already copied is
  // taken back, the whole run of breaks and blanks is passed over, and one space replaces it.
  // Blanks with no line break beside them stay as they are.
  std::u16string out;
  out.reserve(AText.size());
  for (size_t i = 0; i < AText.size();) {
    if (!IsLineBreak(AText[i])) {
      out += AText[i++];
      continue;
    }
    while (!out.empty() && IsInlineBlank(out.back())) out.pop_back();
    while (i < AText.size() && (IsLineBreak(AText[i]) || IsInlineBlank(AText[i]))) ++i;
    if (!out.empty() && i < AText.size()) out += u' ';
  }
  return out;
}

// ---- Class rules ----

bool IsCssBlank(char16_t C) noexcept { return C == u' ' || C == u'\t' || IsLineBreak(C); }

// Only the markers go; the rules between them stay. A marker left in front of an at-rule would
// hide its "@" from ReadCssRules, which looks for it at the start of a rule.
std::u16string WithoutCommentMarkers(std::u16string_view ACss) {
  std::u16string out;
  out.reserve(ACss.size());
  for (size_t i = 0; i < ACss.size();) {
    if (ACss.substr(i, 4) == u"<!--") i += 4;
    else if (ACss.substr(i, 3) == u"-->") i += 3;
    else out += ACss[i++];
  }
  return out;
}

// Past an at-rule: its ";", or its whole block with nested braces when a "{" comes first.
size_t SkipAtRule(std::u16string_view ACss, size_t AIndex) noexcept {
  const size_t stop = std::min(ACss.find_first_of(u";{", AIndex), ACss.size());
  // A rule that ends in ";" has no block to skip. With neither character found, the minimum keeps
  // the result at the end of the text.
  if (stop == ACss.size() || ACss[stop] == u';') return std::min(stop + 1, ACss.size());
  // The loop starts on the "{" itself, so depth is at least 1 before a "}" can lower it and never
  // wraps. In "@media print{.a{x:y}}" the first "}" brings it from 2 to 1 and the second ends the
  // skip. An unclosed block reaches the end of the text.
  size_t depth = 0, i = stop;
  for (; i < ACss.size(); ++i) {
    if (ACss[i] == u'{') ++depth;
    else if (ACss[i] == u'}' && --depth == 0) return i + 1;
  }
  return i;
}

std::u16string RuleBody(std::u16string_view ABody) {
  std::u16string body;
  for (char16_t c : TrimBlanks(ABody))
    if (!IsLineBreak(c)) body += c;
  // AddClassRule joins the bodies of several rules, and ClassStyleForTag joins classes, with
  // nothing between them. Without the closing ";" the last declaration of one body would run into
  // the first of the next.
  if (body.empty() || body.back() != u';') body += u';';
  return body;
}

// 'td.c1' and '.c1:hover' name the class c1; selectors without "." name none.
std::u16string_view SelectorClass(std::u16string_view ASelector) noexcept {
  // The last dot decides, so "table.a td.b" names b. A selector such as ".c1 td" leaves "c1 td", a
  // key that no tag can match, because class lists are split at blanks.
  const size_t dot = ASelector.rfind(u'.');
  if (dot == std::u16string_view::npos) return {};
  std::u16string_view name = ASelector.substr(dot + 1);
  name = name.substr(0, name.find(u':'));
  name = name.substr(0, name.find(u'['));
  return TrimBlanks(name);
}

void AddClassRule(std::u16string_view ASelectors, const std::u16string& ABody, THtmlClassStyles& AMap,
                  size_t& ABudget) {
  size_t start = 0;
  // The comma search is clamped to the size, so the last selector sets start to size + 1 and ends
  // the loop.
  while (start <= ASelectors.size()) {
    const size_t comma = std::min(ASelectors.find(u',', start), ASelectors.size());
    const std::u16string_view name = SelectorClass(TrimBlanks(ASelectors.substr(start, comma - start)));
    start = comma + 1;
    // A body that no longer fits is skipped for this selector only; a shorter one may still fit
    // later. Testing before subtracting keeps the unsigned budget from wrapping.
    if (name.empty() || ABody.size() > ABudget) continue;
    ABudget -= ABody.size();
    // Rules for the same class are appended in source order, so that when the text is read in
    // order the later declaration wins.
    AMap[AsciiLowerCase(name)] += ABody;
  }
}

void ReadCssRules(std::u16string_view ACss, THtmlClassStyles& AMap, size_t& ABudget) {
  size_t i = 0;
  for (;;) {
    while (i < ACss.size() && IsCssBlank(ACss[i])) ++i;
    if (i >= ACss.size()) return;
    if (ACss[i] == u'@') {
      i = SkipAtRule(ACss, i);
      continue;
    }
    const size_t brace = ACss.find(u'{', i);
    if (brace == std::u16string_view::npos) return;
    // Without a closing "}" the body runs to the end of the text. The index then becomes size + 1,
    // which the test at the top of the loop takes as the end.
    const size_t bodyEnd = std::min(ACss.find(u'}', brace + 1), ACss.size());
    AddClassRule(ACss.substr(i, brace - i), RuleBody(ACss.substr(brace + 1, bodyEnd - brace - 1)), AMap, ABudget);
    i = bodyEnd + 1;
  }
}

// The declarations of a tag: its classes' rules, the last listed class first, then its own
// style attribute, so that read in order the tag's own declarations win, then its first class.
std::u16string ClassStyleForTag(std::u16string_view ATag, const THtmlClassStyles& AMap, size_t& ABudget) {
  std::u16string own = HtmlAttributeValue(ATag, u"style");
  if (AMap.empty()) return own;
  std::u16string classes = HtmlAttributeValue(ATag, u"class");
  std::erase_if(classes, [](char16_t C) { return C == u'"' || C == u'\''; });
  // Pointers into the map are enough, because it is not changed while they are in use; the texts
  // are copied once, below.
  std::vector<const std::u16string*> rules;
  const std::u16string_view list = classes;
  for (size_t i = 0; i < list.size();) {
    while (i < list.size() && list[i] <= u' ') ++i;
    size_t end = i;
    while (end < list.size() && list[end] > u' ') ++end;
    if (end > i) {
      const auto rule = AMap.find(AsciiLowerCase(list.substr(i, end - i)));
      // A rule too long for what is left of the budget is passed over. The tag's own style is not
      // counted, as it is no copy of a shared rule.
      if (rule != AMap.end() && rule->second.size() <= ABudget) {
        ABudget -= rule->second.size();
        rules.push_back(&rule->second);
      }
    }
    i = end;
  }
  std::u16string style;
  // For class="a b" this gives b's rules, then a's. They were listed in the order of the
  // attribute, hence the walk backwards.
  for (auto rule = rules.rbegin(); rule != rules.rend(); ++rule) style += **rule;
  return style + own;
}

// Writes one tag (its text between "<" and ">") with the class rules folded into its style.
void AppendTagWithClassStyle(std::u16string_view ATag, const THtmlClassStyles& AMap, size_t& ABudget,
                             std::u16string& AOut) {
  std::u16string_view text = TrimBlanks(ATag);
  const bool eligible =
      !text.empty() && text[0] != u'/' && text[0] != u'!' && !HtmlAttributeValue(text, u"class").empty();
  const std::u16string style = eligible ? ClassStyleForTag(text, AMap, ABudget) : std::u16string();
  // The tag goes out exactly as it came, blanks included. This covers closing tags, those
  // beginning with "!" and tags without a class. A tag whose class has no rule but which has a
  // style attribute is still rewritten, with that style.
  if (style.empty()) {
    AOut.append(u"<").append(ATag).append(u">");
    return;
  }
  // A style that is not empty means the tag was eligible, so text holds at least one character.
  // The "/" is taken off here so that the new attribute goes in front of it.
  const bool selfClosing = text.back() == u'/';
  if (selfClosing) text = TrimBlanks(text.substr(0, text.size() - 1));
  // Every style attribute goes: the first one is in the new style, and a duplicate left behind
  // would be read in its place.
  std::u16string rest;
  // How far text has been copied. What lies between the style attributes is taken piece by piece:
  // td style="x" width=5 gives "td" and then " width=5".
  size_t copied = 0;
  ForEachHtmlAttribute(text, [&](std::u16string_view AName, const THtmlAttribute& AAttribute) {
    if (!SameTextAscii(AName, u"style")) return false;
    rest.append(text.substr(copied, AAttribute.Start - copied));
    while (!rest.empty() && rest.back() <= u' ') rest.pop_back();  // the blank before it
    copied = AAttribute.End;
    return false;
  });
  rest.append(text.substr(copied));
  // The tag's own style was unescaped when it was read, and class rules may hold quotes, so the
  // joined text must be escaped again before it goes between quotes.
  AOut.append(u"<").append(TrimBlanks(rest)).append(u" style=\"").append(HtmlEscapeAttribute(style));
  AOut.append(selfClosing ? u"\" />" : u"\">");
}

std::u16string InlineClassStylesWith(std::u16string_view AHtml, const THtmlClassStyles& AMap) {
  std::u16string out;
  out.reserve(AHtml.size());
  size_t budget = MaxClassCopyChars;
  for (size_t i = 0; i < AHtml.size();) {
    const size_t open = AHtml.find(u'<', i);
    const size_t close = open == std::u16string_view::npos ? open : AHtml.find(u'>', open + 1);
    // No complete tag follows, so the rest is copied as it stands, a lone "<" included.
    if (close == std::u16string_view::npos) {
      out.append(AHtml.substr(i));
      break;
    }
    out.append(AHtml.substr(i, open - i));
    AppendTagWithClassStyle(AHtml.substr(open + 1, close - open - 1), AMap, budget, out);
    i = close + 1;
  }
  return out;
}

// ---- Cells ----

THtmlPastedCell MakePastedCell(std::u16string_view AHtml, std::u16string AStyle) {
  // The font that the style gives is the base both for building the runs and for the comparison
  // after it. A cell made bold by its own style is therefore not rich text, while "a<b>b</b>" in a
  // plain cell is.
  TCellFormat format = TCellFormat::Default();
  if (!AStyle.empty()) ApplyCssToFormat(AStyle, format);
  THtmlPastedCell cell;
  cell.Style = std::move(AStyle);
  cell.Runs = HtmlToRichText(AHtml, format.Font);
  cell.Text = RichTextToPlain(cell.Runs);
  cell.HasRichText = RichTextHasFormatting(cell.Runs, format.Font);
  if (!cell.HasRichText) cell.Runs.clear();
  return cell;
}

// One piece after "<td" or "<th": attributes up to ">", content up to the closing tag.
bool ReadTableCell(std::u16string_view APiece, const THtmlClassStyles& AMap, size_t& ABudget, THtmlPastedCell& ACell) {
  const size_t open = APiece.find(u'>');
  if (open == std::u16string_view::npos) return false;
  const std::u16string_view content = APiece.substr(open + 1);
  size_t close = FindNoCase(content, u"</td>");
  if (close == std::u16string_view::npos) close = FindNoCase(content, u"</th>");
  // A piece with neither closing tag gives no cell, as with the ">" that remains between "<tr" and
  // the row's first cell.
  if (close == std::u16string_view::npos) return false;
  // HtmlUnescape drops line breaks outright, so turning them into spaces first is what keeps the
  // words of two source lines apart.
  ACell = MakePastedCell(LineBreaksToSpaces(content.substr(0, close)),
                         ClassStyleForTag(APiece.substr(0, open), AMap, ABudget));
  return true;
}

bool ParseTable(std::u16string_view AHtml, const THtmlClassStyles& AMap, THtmlPastedRows& ARows) {
  ARows.clear();
  if (!HoldsCellTag(AHtml)) return false;
  // One budget for the whole table, drawn on by its cells in reading order.
  size_t budget = MaxClassCopyChars;
  for (std::u16string_view rowPiece : SplitAtTags(AHtml, {u"tr"})) {
    if (!HoldsCellTag(rowPiece)) continue;
    std::vector<THtmlPastedCell> row;
    // Used again for each cell of the row. ReadTableCell replaces it whole when it succeeds, so
    // what a move leaves behind is not read.
    THtmlPastedCell cell;
    for (std::u16string_view cellPiece : SplitAtTags(rowPiece, {u"td", u"th"}))
      if (ReadTableCell(cellPiece, AMap, budget, cell)) row.push_back(std::move(cell));
    if (!row.empty()) ARows.push_back(std::move(row));
  }
  return !ARows.empty();
}

// Separators of blocks in pasted HTML without a table.
bool IsBlockStartTag(std::u16string_view AHtml, size_t AIndex) noexcept {
  for (std::u16string_view block : {u"div", u"p", u"li", u"tr", u"h1", u"h2", u"h3", u"h4"}) {
    // Checking where the name ends keeps "p" from matching "<pre>" and "li" from matching
    // "<link>".
    const size_t end = AIndex + 1 + block.size();
    if (MatchesAt(AHtml, AIndex + 1, block) && (end == AHtml.size() || IsHtmlTagNameEnd(AHtml[end]))) return true;
  }
  return false;
}

size_t BlockEndTagLength(std::u16string_view AHtml, size_t AIndex) {
  for (std::u16string_view tag : {u"</p>", u"</div>", u"</li>", u"</h1>", u"</h2>", u"</h3>", u"</h4>", u"</tr>"})
    if (MatchesAt(AHtml, AIndex, tag)) return tag.size();
  return 0;
}

void AddBlockRow(std::u16string_view APiece, THtmlPastedRows& ARows) {
  THtmlPastedCell cell = MakePastedCell(LineBreaksToSpaces(APiece), std::u16string());
  const std::u16string_view trimmed = TrimBlanks(cell.Text);
  // A piece of nothing but tags and blanks, such as the gap between "</div>" and "<div>", adds no
  // row.
  if (trimmed.empty()) return;
  // trimmed points into cell.Text, so a separate string is built from it before the assignment
  // replaces that text.
  cell.Text = std::u16string(trimmed);
  ARows.push_back({std::move(cell)});
}

// ---- HTML Format ----

// The number after AName (digits only), or -1. Large numbers stop growing: they are only ever
// compared with data lengths.
int64_t HeaderNumber(std::string_view AText, std::string_view AName) noexcept {
  // The value is at most 2^50 before each step and ten times that is about 1.1e16, well within
  // int64_t, so no run of digits can overflow.
  constexpr int64_t Ceiling = int64_t(1) << 50;
  const size_t at = AText.find(AName);
  if (at == std::string_view::npos) return -1;
  size_t i = at + AName.size();
  // The digits must follow the name at once. "StartHTML:-1" therefore gives -1, and SliceByOffsets
  // refuses the pair.
  if (i >= AText.size() || AText[i] < '0' || AText[i] > '9') return -1;
  int64_t value = 0;
  for (; i < AText.size() && AText[i] >= '0' && AText[i] <= '9'; ++i)
    value = std::min(value * 10 + (AText[i] - '0'), Ceiling);
  return value;
}

// The bytes between two header numbers of AText, when they are valid offsets into AData.
bool SliceByOffsets(std::string_view AData, std::string_view AHeader, std::string_view AStartName,
                    std::string_view AEndName, std::string_view& ASlice) noexcept {
  const int64_t start = HeaderNumber(AHeader, AStartName), end = HeaderNumber(AHeader, AEndName);
  if (start < 0 || start >= end || end > static_cast<int64_t>(AData.size())) return false;
  ASlice = AData.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
  return true;
}

// The trimmed view points into the temporary decoded string, so the copy must be made within this
// same expression.
std::u16string DecodeTrimmed(std::string_view AUtf8) { return std::u16string(TrimBlanks(Utf8ToUtf16(AUtf8))); }

std::string FormatHeader(int64_t AStartHtml, int64_t AEndHtml, int64_t AStartFragment, int64_t AEndFragment) {
  char header[256];
  std::snprintf(
      header, sizeof header,
      "Version:0.9\r\nStartHTML:%010lld\r\nEndHTML:%010lld\r\nStartFragment:%010lld\r\nEndFragment:%010lld\r\n",
      static_cast<long long>(AStartHtml), static_cast<long long>(AEndHtml), static_cast<long long>(AStartFragment),
      static_cast<long long>(AEndFragment));
  return header;
}

}  // namespace

// ---- Class styles ----

THtmlClassStyles ParseStyleBlocks(std::u16string_view AHtml) {
  THtmlClassStyles map;
  size_t budget = MaxClassMapChars;
  for (size_t from = 0;;) {
    const size_t open = FindNoCase(AHtml, u"<style", from);
    const size_t cssStart = open == std::u16string_view::npos ? open : AHtml.find(u'>', open + 6);
    const size_t cssEnd =
        cssStart == std::u16string_view::npos ? cssStart : FindNoCase(AHtml, u"</style>", cssStart + 1);
    // npos is handed on through the three searches, so a missing "<style", ">" or "</style>" all
    // end here. An unclosed block adds nothing.
    if (cssEnd == std::u16string_view::npos) return map;
    ReadCssRules(WithoutCommentMarkers(AHtml.substr(cssStart + 1, cssEnd - cssStart - 1)), map, budget);
    // Past the 8 characters of "</style>". Later blocks add to the same map and draw on the same
    // budget.
    from = cssEnd + 8;
  }
}

std::u16string InlineClassStyles(std::u16string_view AHtml) {
  const THtmlClassStyles map = ParseStyleBlocks(AHtml);
  return map.empty() ? std::u16string(AHtml) : InlineClassStylesWith(AHtml, map);
}

// ---- Parsers ----

bool TryParseHtmlClipboard(std::u16string_view AHtml, THtmlPastedRows& ARows) {
  const THtmlClassStyles map = ParseStyleBlocks(AHtml);
  // Once folded into the tags, the class rules must not be applied a second time.
  const std::u16string inlined = map.empty() ? std::u16string() : InlineClassStylesWith(AHtml, map);
  const std::u16string_view html = map.empty() ? AHtml : std::u16string_view(inlined);
  // Blocks are tried only when the table gave no row. The view html may point into inlined, which
  // must live until both are done.
  return ParseTable(html, THtmlClassStyles(), ARows) || TryParseHtmlBlocks(html, ARows);
}

bool TryParseHtmlTable(std::u16string_view AHtml, THtmlPastedRows& ARows) {
  ARows.clear();
  // ParseTable makes the same test; here it saves reading the style blocks of a text without
  // cells.
  if (!HoldsCellTag(AHtml)) return false;
  return ParseTable(AHtml, ParseStyleBlocks(AHtml), ARows);
}

bool TryParseHtmlBlocks(std::u16string_view AHtml, THtmlPastedRows& ARows) {
  ARows.clear();
  if (TrimBlanks(AHtml).empty()) return false;
  size_t pieceStart = 0;
  const auto endPiece = [&](size_t AEnd, size_t ANextStart) {
    if (AEnd > pieceStart) AddBlockRow(AHtml.substr(pieceStart, AEnd - pieceStart), ARows);
    pieceStart = ANextStart;
  };
  for (size_t i = AHtml.find(u'<'); i != std::u16string_view::npos; i = AHtml.find(u'<', i + 1)) {
    if (MatchesAt(AHtml, i, u"<br")) {
      // Without a ">" the next piece starts at the end of the text. The text is not empty here, so
      // size() - 1 cannot wrap. The "br" tag itself belongs to neither piece.
      endPiece(i, std::min(AHtml.find(u'>', i), AHtml.size() - 1) + 1);
    } else if (const size_t length = BlockEndTagLength(AHtml, i)) {
      endPiece(i, i + length);
    } else if (IsBlockStartTag(AHtml, i)) {
      // An opening tag stays in the piece it starts, so that HtmlToRichText still sees it and, for
      // example, makes the text of an "h1" bold.
      endPiece(i, i);
    }
    // After a skipped tag the search goes on right at pieceStart, since the loop looks from i + 1.
    // After an opening tag pieceStart equals i and nothing changes.
    if (pieceStart > i + 1) i = pieceStart - 1;
  }
  endPiece(AHtml.size(), AHtml.size());
  return !ARows.empty();
}

// ---- The HTML Format ----

THtmlClipboardWriter::THtmlClipboardWriter(size_t AFragmentBytes) {
  // The order matters: reserve settles the buffer, the advice is given before it is written, and
  // assign then fills it in place. The extra byte is for the zero that Finish may add. A fragment
  // longer than expected only makes the string grow.
  FData.reserve(HeaderLength + DocumentStart.size() + AFragmentBytes + DocumentEnd.size() + 1);
  AdviseLargeBlock(FData.data(), FData.capacity());  // written once from end to end
  FData.assign(HeaderLength, ' ');                   // the header's place; its length never changes
  FData.append(DocumentStart);
}

void THtmlClipboardWriter::Append(std::u16string_view AText) { AppendUtf16AsUtf8(FData, AText); }

// The view points into FData, so the next append or Finish makes it invalid. It needs the opening
// part written by the constructor, which Finish takes away, so it is for use before Finish.
std::string_view THtmlClipboardWriter::Fragment() const noexcept {
  return std::string_view(FData).substr(HeaderLength + DocumentStart.size());
}

std::string THtmlClipboardWriter::Finish(bool ATerminate) {
  const int64_t startHtml = HeaderLength;
  const int64_t startFragment = startHtml + static_cast<int64_t>(DocumentStart.size());
  // Read while the data still ends with the fragment, before DocumentEnd is added. The opening
  // text has 34 bytes and so has the closing one: for a fragment of 10 bytes the offsets are 105,
  // 139, 149 and 183.
  const int64_t endFragment = static_cast<int64_t>(FData.size());
  const int64_t endHtml = endFragment + static_cast<int64_t>(DocumentEnd.size());
  const std::string header = FormatHeader(startHtml, endHtml, startFragment, endFragment);
  // The header is exactly as long as the blanks it replaces, so nothing behind it moves and the
  // offsets just worked out stay true.
  FData.replace(0, HeaderLength, header);
  FData.append(DocumentEnd);
  if (ATerminate) FData += '\0';
  std::string data = std::move(FData);
  // A moved-from string has an unspecified value; clearing it makes the writer truly empty.
  FData.clear();
  return data;
}

std::string BuildHtmlClipboardData(std::u16string_view AFragment) {
  THtmlClipboardWriter writer(AFragment.size());
  writer.Append(AFragment);
  return writer.Finish(false);
}

std::u16string HtmlFromClipboardData(std::string_view AData) {
  while (!AData.empty() && AData.back() == '\0') AData.remove_suffix(1);
  const std::string_view header = AData.substr(0, HeaderSearchLength);
  std::string_view slice;
  // The whole document is preferred because style blocks usually stand outside the fragment, and
  // TryParseHtmlClipboard needs them for the class rules.
  if (SliceByOffsets(AData, header, "StartHTML:", "EndHTML:", slice)) {
    std::u16string html = DecodeTrimmed(slice);
    if (!html.empty()) return html;
  }
  if (SliceByOffsets(AData, header, "StartFragment:", "EndFragment:", slice)) {
    // The offsets may enclose the markers as well; in that case ExtractHtmlFragment cuts them off.
    std::u16string html = slice.find(StartFragmentMarker) == std::string_view::npos
                              ? DecodeTrimmed(slice)
                              : DecodeTrimmed(ExtractHtmlFragment(slice));
    if (!html.empty()) return html;
  }
  return DecodeTrimmed(ExtractHtmlFragment(AData));
}

std::string ExtractHtmlFragment(std::string_view AUtf8) {
  const size_t marker = AUtf8.find(StartFragmentMarker);
  if (marker != std::string_view::npos) {
    const std::string_view rest = AUtf8.substr(marker + StartFragmentMarker.size());
    // Without an end marker find gives npos, and the fragment runs to the end of the data.
    return std::string(rest.substr(0, rest.find(EndFragmentMarker)));
  }
  std::string_view slice;
  if (SliceByOffsets(AUtf8, AUtf8, "StartFragment:", "EndFragment:", slice) ||
      SliceByOffsets(AUtf8, AUtf8, "StartHTML:", "EndHTML:", slice))
    return std::string(slice);
  return std::string(AUtf8);
}

std::u16string ExtractHtmlFragment(std::u16string_view AText) {
  if (const size_t marker = AText.find(StartFragmentMarker16); marker != std::u16string_view::npos) {
    // Cut in place: the text keeps its code units exactly, lone surrogates included.
    const std::u16string_view rest = AText.substr(marker + StartFragmentMarker16.size());
    return std::u16string(rest.substr(0, rest.find(u"<!--EndFragment-->")));
  }
  return Utf8ToUtf16(ExtractHtmlFragment(std::string_view(Utf16ToUtf8(AText))));
}

// ---- The clipboard ----

void CopyTextAndHtmlToClipboard(std::u16string_view AText, std::u16string_view AHtml) {
  std::string data;
  if (!AHtml.empty()) {
    THtmlClipboardWriter writer(AHtml.size());
    writer.Append(AHtml);
    data = writer.Finish(true);
  }
  CopyTextAndHtmlDataToClipboard(AText, std::move(data));
}

void CopyTextAndHtmlDataToClipboard(std::u16string_view AText, std::string AHtmlData) {
  std::vector<Platform::TClipboardItem> items;
  items.reserve(2);
  items.push_back(Platform::MakeClipboardTextItem(AText));  // moved in, not copied from a list
  if (!AHtmlData.empty()) items.push_back({std::string(Platform::ClipboardFormatHtml), std::move(AHtmlData)});
  Platform::Clipboard().SetContent(std::move(items));
}

bool TryGetHtmlFromClipboard(std::u16string& AHtml) {
  AHtml.clear();
  std::string data;
  if (!Platform::Clipboard().TryGetData(Platform::ClipboardFormatHtml, data) || data.empty()) return false;
  AHtml = HtmlFromClipboardData(data);
  // Data of nothing but zero bytes passes the test above yet decodes to an empty text, which
  // counts as no HTML.
  return !AHtml.empty();
}

}  // namespace Quadrivon
