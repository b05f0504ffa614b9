/*
 * Builds the line that tells the user what a tool call would touch outside the workbook, and makes
 * texts fit to be shown. QuadrivonAIDescribeOutsideReach looks the tool up by name, parses its
 * arguments and hands both to ReachParts, which picks the parts by the tool's confirmation kind
 * and then by its name. The joined parts pass through QuadrivonAIEscapeForDisplay last, which
 * consults the two code point tables. No state is kept between calls.
 */
#include "Quadrivon.AI.Consent.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>

#include "Quadrivon.AI.Context.hpp"
#include "Quadrivon.AI.HttpSession.hpp"
#include "Quadrivon.AI.Tools.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

// Both ends belong to the span, so a single code point has First equal to Last.
struct TCodeSpan {
  char32_t First, Last;
};

// A separate table because QuadrivonAIShowsNothing answers from it alone, while
// QuadrivonAIMustEscape adds EscapedToo to it.
constexpr TCodeSpan ShowNothing[] = {
    {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

// Beyond what shows nothing: format characters that show a mark of their own or join others,
// spaces that pass for the plain one, line and paragraph separators, the braille blank.
constexpr TCodeSpan EscapedToo[] = {
    {0x0600, 0x0605}, {0x06DD, 0x06DD}, {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x1680, 0x1680},
    {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F},   {0x205F, 0x205F},   {0x2800, 0x2800},   {0x3000, 0x3000},
    {0xD800, 0xDFFF}, {0xFFF9, 0xFFFB}, {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
};

// A linear scan, so the spans need no sorting. The array is taken by reference to keep its length
// in the type.
template <std::size_t N>
bool InSpans(const TCodeSpan (&ASpans)[N], char32_t ACode) noexcept {
  return std::any_of(std::begin(ASpans), std::end(ASpans),
                     [ACode](const TCodeSpan& ASpan) { return ACode >= ASpan.First && ACode <= ASpan.Last; });
}

}  // namespace

bool QuadrivonAIShowsNothing(char32_t ACode) noexcept { return InSpans(ShowNothing, ACode); }

bool QuadrivonAIMustEscape(char32_t ACode) noexcept {
  return ACode < 0x20 || (ACode >= 0x7F && ACode <= 0x9F) || QuadrivonAIShowsNothing(ACode) ||
         InSpans(EscapedToo, ACode);
}

// Works on UTF-16 units but judges whole code points, so a character beyond the first plane is
// kept or escaped as one.
std::u16string QuadrivonAIEscapeForDisplay(std::u16string_view AText, bool AKeepLineBreaks) {
  static constexpr char16_t Hex[] = u"0123456789ABCDEF";
  std::u16string out;
  out.reserve(AText.size());
  const auto escape = [&out](char32_t ACode) {
    const int digits = ACode > 0xFFFF ? 8 : 4;
    out += ACode > 0xFFFF ? u"\\U" : u"\\u";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += Hex[(ACode >> shift) & 15];
  };
  for (std::size_t i = 0; i < AText.size(); ++i) {
    const char16_t c = AText[i];
    // Joins a high and a low half before the test. For DB40 DC41 the high half gives 0x340 << 10 =
    // 0xD0000, the low half 0x41, and with 0x10000 the code is 0xE0041, written \U000E0041. The
    // bound on i + 1 lets a high half at the end of the text fall through to the branch below.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < AText.size() && AText[i + 1] >= 0xDC00 && AText[i + 1] <= 0xDFFF) {
      const char32_t code = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (AText[i + 1] - 0xDC00);
      if (QuadrivonAIMustEscape(code)) {
        escape(code);
      } else {
        out += c;
        out += AText[i + 1];
      }
      // The low half has been dealt with; without this step it would be escaped again as an
      // unpaired one.
      ++i;
    } else if (QuadrivonAIMustEscape(c) && !(AKeepLineBreaks && (c == u'\n' || c == u'\t'))) {
      // Unpaired halves arrive here too, since EscapedToo holds D800 to DFFF. A carriage return is
      // escaped even when line breaks are kept.
      escape(c);
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// An address with its host before it, so that nothing inside the address can pose as the host.
std::u16string WithHost(std::u16string_view AWhat, const std::u16string& AAddress) {
  std::string scheme, host;
  const std::u16string trimmed(TrimBlanks(AAddress));
  if (!SplitUrlHost(Utf16ToUtf8(trimmed), scheme, host) || host.empty()) return std::u16string(AWhat) + u" " + AAddress;
  return std::u16string(AWhat) + u" on host " + QuadrivonAIQuoteData(Utf8ToUtf16(host)) + u": " + AAddress;
}

// Walks nested arrays and objects to their strings, so a formula is found at whatever depth the
// arguments hold it. Object keys are not examined.
void AddWebFormulas(const TQuadrivonAIJson& AValue, std::vector<std::u16string>& AParts) {
  if (AValue.is_string()) {
    const std::u16string text = Utf8ToUtf16(AValue.get_ref<const std::string&>());
    if (QuadrivonAICallsWebFunction(text)) AParts.push_back(u"formula " + text);
  } else if (AValue.is_array() || AValue.is_object()) {
    for (const TQuadrivonAIJson& item : AValue) AddWebFormulas(item, AParts);
  }
}

std::vector<std::u16string> ReachParts(const TQuadrivonAIToolInfo& ATool, const TQuadrivonAIJson& AArgs) {
  std::vector<std::u16string> parts;
  const std::u16string_view name = ATool.Name;
  switch (ATool.Confirm) {
    case atcAlways:
      // The last branch takes whatever other tool has this kind, so a new one that does not use
      // the clipboard needs a branch of its own.
      if (name == u"print") parts.push_back(u"the printer");
      else if (name == u"delete_sheet") parts.push_back(u"sheet index " + QuadrivonAIArgText(AArgs, "index", u"0"));
      else parts.push_back(u"the clipboard");
      break;
    case atcPictureSource: {
      std::u16string data;
      // QuadrivonAIPictureSource fills data while the switch value is worked out, so the cases
      // below can use it. Inline data adds no part.
      switch (QuadrivonAIPictureOriginOf(QuadrivonAIPictureSource(AArgs, data))) {
        case apoClipboard: parts.push_back(u"the clipboard"); break;
        case apoWeb: parts.push_back(WithHost(u"url", data)); break;
        case apoFile: parts.push_back(u"file " + data); break;
        case apoInline: break;
      }
      break;
    }
    case atcHyperlinkTarget: parts.push_back(WithHost(u"target", QuadrivonAIArgText(AArgs, "target", u""))); break;
    case atcUnprotect: parts.push_back(u"removes the sheet's protection"); break;
    case atcOutsideFormula: AddWebFormulas(AArgs, parts); break;
    default: break;
  }
  // What a replacement or a fill would leave in formulas of the workbook.
  if (name == u"replace_cells")
    parts.push_back(u"formulas where " + QuadrivonAIQuoteData(QuadrivonAIArgText(AArgs, "find", u"")) + u" becomes " +
                    QuadrivonAIQuoteData(QuadrivonAIArgText(AArgs, "replace", u"")));
  else if (name == u"fill_range")
    parts.push_back(u"formulas that call the web, copied over " + QuadrivonAIArgText(AArgs, "range", u"A1"));
  return parts;
}

}  // namespace

std::u16string QuadrivonAIDescribeOutsideReach(const TQuadrivonAIToolCall& ACall) {
  const std::vector<TQuadrivonAIToolInfo> table = QuadrivonAIToolTable();
  const auto tool = std::find_if(table.begin(), table.end(),
                                 [&](const TQuadrivonAIToolInfo& AInfo) { return AInfo.Name == ACall.Name; });
  if (tool == table.end()) return {};
  TQuadrivonAIJson args;
  std::u16string error;
  std::vector<std::u16string> parts;
  try {
    // Picture arguments can carry the image itself, hence a limit of their own; the other tools
    // pass 0.
    const std::size_t limit = tool->Confirm == atcPictureSource ? QuadrivonAIMaxPictureArgumentChars : 0;
    if (!QuadrivonAIParseToolArguments(ACall.ArgumentsJson, limit, args, error)) return u"unreadable arguments";
    parts = ReachParts(*tool, args);
  } catch (const std::exception&) {
    return u"unreadable arguments";
  }
  std::u16string out;
  for (const std::u16string& part : parts) out += (out.empty() ? u"" : u"; ") + part;
  // Escaping comes after joining, so it covers the argument texts that went in raw, and passing
  // false keeps the result on one line.
  return QuadrivonAIEscapeForDisplay(out, false);
}

}  // namespace Quadrivon
