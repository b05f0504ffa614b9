/*
 * Splits a text at its line breaks and turns each piece into a line of styled runs, in one forward
 * pass. Each raw line first goes through a prefix check, which sets the bullet or heading flag,
 * and the remainder goes to the inline scanner. The scanner's toggles are locals, so every line
 * starts unstyled.
 */
#include "Quadrivon.AI.Chat.Markdown.hpp"

namespace Quadrivon {

namespace {

void ParseInline(std::u16string_view AText, TQuadrivonMDLine& ALine) {
  bool bold = false, italic = false, code = false;
  std::u16string pending;
  const auto flush = [&] {
    if (pending.empty()) return;
    // A run has one style: code wins over heading, heading over bold, bold over italic.
    TQuadrivonMDStyle style = mdsNormal;
    if (code) style = mdsCode;
    else if (ALine.IsHeading) style = mdsHeading;
    else if (bold) style = mdsBold;
    else if (italic) style = mdsItalic;
    ALine.Runs.push_back({std::move(pending), style});
    // A moved-from string has unspecified content, so it is emptied explicitly before the next
    // run.
    pending.clear();
  };
  for (std::size_t i = 0; i < AText.size(); ++i) {
    const char16_t c = AText[i];
    if (c == u'*' && i + 1 < AText.size() && AText[i + 1] == u'*') {
      // Checked first, so that a double asterisk toggles bold inside code as well.
      flush();
      bold = !bold;
      ++i;
    } else if (c == u'`') {
      flush();
      code = !code;
    } else if (c == u'*' && !code) {
      flush();
      italic = !italic;
    } else {
      pending.push_back(c);
    }
  }
  flush();
}

TQuadrivonMDLine ParseLine(std::u16string_view ARaw) {
  TQuadrivonMDLine line;
  std::u16string_view text = ARaw;
  // Tested before the inline scan, or the asterisk of "* " would toggle italic.
  if (ARaw.starts_with(u"- ") || ARaw.starts_with(u"* ")) {
    line.IsBullet = true;
    text = ARaw.substr(2);
  } else if (ARaw.starts_with(u"## ")) {
    line.IsHeading = true;
    text = ARaw.substr(3);
  } else if (ARaw.starts_with(u"# ")) {
    line.IsHeading = true;
    text = ARaw.substr(2);
  }
  ParseInline(text, line);
  return line;
}

}  // namespace

std::vector<TQuadrivonMDLine> QuadrivonAIParseMarkdown(std::u16string_view AText) {
  std::vector<TQuadrivonMDLine> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < AText.size()) {
    const char16_t c = AText[i];
    if (c == u'\r' || c == u'\n') {
      lines.push_back(ParseLine(AText.substr(start, i - start)));
      // In "a\r\nb" the index goes from 1 to 3, so the pair ends one line, not two.
      i += (c == u'\r' && i + 1 < AText.size() && AText[i + 1] == u'\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < AText.size()) lines.push_back(ParseLine(AText.substr(start)));
  return lines;
}

}  // namespace Quadrivon
