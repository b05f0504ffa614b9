#pragma once
// How the sheetview host treats a hyperlink target: http, https and mailto open at once, "#..."
// links go to a place in the workbook, any other URL asks first, and a target that is not a URL
// (a bare path, a command line, text with spaces or control characters) is never handed to the
// desktop's opener.
#include <string>

namespace SheetView {

enum class TLinkAction { Open, Ask, Internal, Refuse };

// The scheme of a URL in lower case ("http" of "HTTP://x"); empty when the text is no URL.
inline std::u16string LinkScheme(const std::u16string& ATarget) {
  const size_t colon = ATarget.find(u':');
  if (colon == std::u16string::npos || colon < 2 || colon > 32) return {};  // "C:\..." is a path
  std::u16string scheme;
  for (size_t i = 0; i < colon; ++i) {
    char16_t c = ATarget[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    const bool letter = c >= u'a' && c <= u'z';
    const bool other = i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.');
    if (!letter && !other) return {};
    scheme += c;
  }
  for (char16_t c : ATarget)
    if (c < 0x20 || c == u' ' || c == 0x7F) return {};
  return scheme;
}

inline TLinkAction ClassifyLink(const std::u16string& ATarget) {
  if (!ATarget.empty() && ATarget.front() == u'#') return TLinkAction::Internal;
  const std::u16string scheme = LinkScheme(ATarget);
  if (scheme.empty()) return TLinkAction::Refuse;
  if (scheme == u"http" || scheme == u"https" || scheme == u"mailto") return TLinkAction::Open;
  return TLinkAction::Ask;
}

}  // namespace SheetView
