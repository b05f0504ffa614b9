#include "Quadrivon.Frontend.Hyperlinks.hpp"

#include "Quadrivon.Workbook.hpp"

namespace Quadrivon::Frontend {

std::u16string LinkScheme(std::u16string_view ATarget) {
  const size_t colon = ATarget.find(u':');
  if (colon == std::u16string_view::npos || colon < 2 || colon > 32) return {};  // "C:\..." is a path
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

namespace {

bool HasControlCharacter(std::u16string_view AText) noexcept {
  for (const char16_t c : AText)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

bool StartsWithWww(std::u16string_view AText) noexcept {
  if (AText.size() < 5) return false;
  for (std::size_t i = 0; i < 3; ++i)
    if (AText[i] != u'w' && AText[i] != u'W') return false;
  return AText[3] == u'.';
}

}  // namespace

std::u16string LinkAddress(std::u16string_view ATarget) {
  if (StartsWithWww(ATarget)) return u"https://" + std::u16string(ATarget);
  return std::u16string(ATarget);
}

TLinkAction ClassifyLink(std::u16string_view ATarget) {
  if (HasControlCharacter(ATarget)) return TLinkAction::Refuse;
  if (!ATarget.empty() && ATarget.front() == u'#') return TLinkAction::Internal;
  const std::u16string scheme = LinkScheme(LinkAddress(ATarget));
  if (scheme.empty()) return TLinkAction::Refuse;
  if (scheme == u"http" || scheme == u"https" || scheme == u"mailto") return TLinkAction::Open;
  return TLinkAction::Ask;
}

int32_t LinkedSheetIndex(const TWorkbook& AWorkbook, std::u16string_view ATarget) {
  if (ClassifyLink(ATarget) != TLinkAction::Internal) return -1;
  const std::u16string_view ref = ATarget.substr(1);
  const size_t bang = ref.rfind(u'!');
  std::u16string_view name = bang == std::u16string_view::npos ? ref : ref.substr(0, bang);
  if (name.size() >= 2 && name.front() == u'\'' && name.back() == u'\'') name = name.substr(1, name.size() - 2);
  const TWorksheet* sheet = AWorkbook.FindSheet(name);
  return sheet ? AWorkbook.IndexOfSheet(sheet) : -1;
}

}  // namespace Quadrivon::Frontend
