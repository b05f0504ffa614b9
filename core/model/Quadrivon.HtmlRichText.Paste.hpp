#pragma once
// HTML paste and the clipboard's "HTML Format": pasted HTML (a table, or blocks of text) becomes
// rows of cells, and copied cells go to the clipboard as Unicode text and HTML Format data.
// The parsers are forgiving and pure; the clipboard functions use the process clipboard of
// platform/clipboard and are called on the user-interface thread.
//
// The HTML Format block: an ASCII header ("Version:0.9" and StartHTML, EndHTML, StartFragment,
// EndFragment, each a ten-digit byte offset from the block's start, lines ending in CR LF; 105
// bytes), "<html><body>" CR LF "<!--StartFragment-->", the fragment in UTF-8,
// "<!--EndFragment-->" CR LF "</body></html>", and on the clipboard one terminating zero byte.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.HtmlRichText.hpp"

namespace Quadrivon {

struct THtmlPastedCell {
  std::u16string Text;       // plain text
  std::u16string Style;      // CSS declarations of the cell's classes and style attribute; empty for blocks
  TRichTextRuns Runs;        // empty unless HasRichText
  bool HasRichText = false;  // formatted beyond the font that Style gives the cell
};

// Rows may differ in length. Spans of merged cells are not read: every table cell is one entry.
using THtmlPastedRows = std::vector<std::vector<THtmlPastedCell>>;

// Class name (ASCII lower case) to the declarations of every rule that names the class, in order.
using THtmlClassStyles = std::map<std::u16string, std::u16string>;

// The class rules of every <style> block of a whole HTML text. Selectors without a class are
// ignored; at-rules are skipped.
THtmlClassStyles ParseStyleBlocks(std::u16string_view AHtml);
// Folds the class rules into the style attribute of every tag with a class; without class rules
// the text comes back unchanged.
std::u16string InlineClassStyles(std::u16string_view AHtml);

// Each of these empties ARows first. A source line break inside a cell's text reads as a space.
bool TryParseHtmlClipboard(std::u16string_view AHtml, THtmlPastedRows& ARows);
bool TryParseHtmlTable(std::u16string_view AHtml, THtmlPastedRows& ARows);
bool TryParseHtmlBlocks(std::u16string_view AHtml, THtmlPastedRows& ARows);

// The HTML Format block for a fragment, without the terminating zero byte.
std::string BuildHtmlClipboardData(std::u16string_view AFragment);

// Writes an HTML Format block in place, for fragments too large to build twice: the fragment is
// appended piece by piece straight as UTF-8, and Finish fills in the header's offsets and closes
// the document. Pieces are converted one by one, so a surrogate pair must not be split between two.
class THtmlClipboardWriter {
 public:
  // AFragmentBytes: the expected size of the fragment in UTF-8, reserved at once.
  explicit THtmlClipboardWriter(size_t AFragmentBytes = 0);
  void Append(std::u16string_view AText);
  void AppendAscii(std::string_view AText) { FData.append(AText); }
  // The fragment written so far, in UTF-8.
  std::string_view Fragment() const noexcept;
  // The block as BuildHtmlClipboardData gives it for the whole fragment; with ATerminate, one zero
  // byte follows, as on the clipboard. The writer is empty afterwards.
  std::string Finish(bool ATerminate);

 private:
  std::string FData;
};
// The HTML of an HTML Format block: the document between StartHTML and EndHTML when those are
// valid byte offsets, else the fragment; empty when nothing usable is found. Offsets are checked
// against the data; invalid UTF-8 reads as U+FFFD.
std::u16string HtmlFromClipboardData(std::string_view AData);
// The fragment of clipboard HTML: what lies between the fragment markers, else the bytes between
// the header's StartFragment and EndFragment (then StartHTML and EndHTML) offsets, else the whole
// text. The UTF-16 overload works on the text's UTF-8 form, so offsets count bytes.
std::string ExtractHtmlFragment(std::string_view AUtf8);
std::u16string ExtractHtmlFragment(std::u16string_view AText);

// Replaces the clipboard's content with the text and, when AHtml is not empty, the HTML Format
// data of AHtml as the fragment.
void CopyTextAndHtmlToClipboard(std::u16string_view AText, std::u16string_view AHtml);
// The same with the HTML Format block already built (THtmlClipboardWriter::Finish(true)); an empty
// block puts the text alone.
void CopyTextAndHtmlDataToClipboard(std::u16string_view AText, std::string AHtmlData);
// False, with AHtml empty, when the clipboard holds no HTML Format data with some content.
bool TryGetHtmlFromClipboard(std::u16string& AHtml);

}  // namespace Quadrivon
