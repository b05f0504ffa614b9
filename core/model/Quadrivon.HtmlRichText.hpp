#pragma once
// Conversions between small HTML fragments and rich-text runs, and the subset of CSS that a
// cell format can hold. Everything is read forgivingly: unknown tags, attributes, properties
// and values are ignored or fall back to a default, and nothing raises. Pure functions.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Quadrivon.CellFormat.hpp"
#include "Quadrivon.RichTextRun.hpp"
#include "Quadrivon.Theme.hpp"

namespace Quadrivon {

// Text content: & < > " escaped, a line feed written as <br>, carriage returns dropped.
std::u16string HtmlEscape(std::u16string_view AText);
// HtmlEscape appended to AOut.
void AppendHtmlEscaped(std::u16string& AOut, std::u16string_view AText);
// Attribute values (inside double quotes): & < > " ' escaped, controls written as references.
std::u16string HtmlEscapeAttribute(std::u16string_view AText);
// Decodes named (amp, lt, gt, quot, apos, nbsp) and numeric references and drops the source's
// carriage returns and line feeds. A reference to 0 or to a surrogate gives U+FFFD.
std::u16string HtmlUnescape(std::u16string_view AText);

// Always opaque (alpha FF); what it cannot read is black.
uint32_t CssColorToARGB(std::u16string_view AValue);
// "#RRGGBB" in upper case, resolved through ATheme (may be null).
std::u16string ColorRefToCssHex(const TColorRef& AColor, const TQuadrivonTheme* ATheme);

// Declarations "property: value; ...". Relative sizes (em, %) are taken from AFont's size as it
// was on entry; px count 0.75 pt.
void ApplyCssToFont(std::u16string_view ACss, TCellFontInfo& AFont);
// The font as above, plus a solid fill from background-color or background.
void ApplyCssToFormat(std::u16string_view ACss, TCellFormat& AFormat);

// Line feeds come only from <br> and block tags (p, div, li, tr, h1..h4, blockquote, pre), never
// from the source's own line breaks; spaces are kept as written. A comment or tag without its
// end stops the conversion with the runs read so far.
TRichTextRuns HtmlToRichText(std::u16string_view AHtml, const TCellFontInfo& ABaseFont);
TRichTextRuns HtmlToRichText(std::u16string_view AHtml);
std::u16string HtmlToPlain(std::u16string_view AHtml);

std::u16string RichTextToHtml(const TRichTextRuns& ARuns, const TQuadrivonTheme* ATheme);
std::u16string RichTextToHtml(const TRichTextRuns& ARuns);
bool RichTextHasFormatting(const TRichTextRuns& ARuns, const TCellFontInfo& ABaseFont);
std::u16string RichTextToPlain(const TRichTextRuns& ARuns);

// An attribute in the text of a tag (what lies between "<" and ">"). The text starts with the tag
// name, or with a blank when it holds only attributes; name=value pairs are read after that, so
// a name never matches inside another attribute's name or value. Names compare ignoring case.
struct THtmlAttribute {
  std::u16string_view Value;  // as written, without quotes; references not decoded
  size_t Start = 0;           // where the name begins in the tag text
  size_t End = 0;             // just past the value and its closing quote
  bool Quoted = false;
};
// Calls AVisit(name as written, attribute) for each attribute in order until it returns true.
using THtmlAttributeVisitor = std::function<bool(std::u16string_view, const THtmlAttribute&)>;
void ForEachHtmlAttribute(std::u16string_view ATag, const THtmlAttributeVisitor& AVisit);
// The value with character references decoded; empty when the tag has no such attribute.
std::u16string HtmlAttributeValue(std::u16string_view ATag, std::u16string_view AName);

}  // namespace Quadrivon
