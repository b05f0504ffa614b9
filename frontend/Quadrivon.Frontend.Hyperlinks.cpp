#include "Quadrivon.Frontend.Hyperlinks.hpp"

#include "Quadrivon.Types.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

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

std::u16string_view TrimLinkBlanks(std::u16string_view AText) noexcept {
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == 0xA0; };
  while (!AText.empty() && blank(AText.front())) AText.remove_prefix(1);
  while (!AText.empty() && blank(AText.back())) AText.remove_suffix(1);
  return AText;
}

bool IsLetter(char16_t c) noexcept { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }

// A cell in A1 form with optional dollar signs ("C5", "$C$5"), and nothing else; the column and row
// within the sheet's bounds.
bool ParseCell(std::u16string_view AText, int32_t& ACol, int32_t& ARow) noexcept {
  std::size_t i = 0;
  if (i < AText.size() && AText[i] == u'$') ++i;
  const std::size_t letters = i;
  while (i < AText.size() && IsLetter(AText[i])) ++i;
  if (i == letters || i - letters > 3) return false;
  if (i < AText.size() && AText[i] == u'$') ++i;
  const std::size_t digits = i;
  while (i < AText.size() && IsDigit(AText[i])) ++i;
  if (i == digits || i != AText.size() || i - digits > 7) return false;
  std::u16string plain;
  for (const char16_t c : AText)
    if (c != u'$') plain += c;
  const TCellAddress address = TCellAddress::FromA1(plain);
  if (!address.IsValid()) return false;
  ACol = address.Col;
  ARow = address.Row;
  return true;
}

// A cell or a range of cells ("B2:C4"): its first cell.
bool ParseReference(std::u16string_view AText, int32_t& ACol, int32_t& ARow) noexcept {
  const std::size_t colon = AText.find(u':');
  if (colon == std::u16string_view::npos) return ParseCell(AText, ACol, ARow);
  int32_t col = 0, row = 0;
  return ParseCell(AText.substr(colon + 1), col, row) && ParseCell(AText.substr(0, colon), ACol, ARow);
}

// Splits "Sheet!Ref" and "'My ''Q'' sheet'!Ref" at the "!" after the sheet's name, the quotes taken
// off and doubled quotes made single. False when there is no "!" (or a quoted name is not closed).
bool SplitSheetReference(std::u16string_view AText, std::u16string& AName, std::u16string_view& ARef) {
  if (!AText.empty() && AText.front() == u'\'') {
    std::size_t i = 1;
    for (; i < AText.size(); ++i) {
      if (AText[i] != u'\'') {
        AName += AText[i];
      } else if (i + 1 < AText.size() && AText[i + 1] == u'\'') {
        AName += u'\'';
        ++i;
      } else {
        break;
      }
    }
    if (i + 1 >= AText.size() || AText[i + 1] != u'!') return false;  // not closed, or no "!" after it
    ARef = TrimLinkBlanks(AText.substr(i + 2));
    return true;
  }
  const std::size_t bang = AText.find(u'!');
  if (bang == std::u16string_view::npos) return false;
  AName = std::u16string(TrimLinkBlanks(AText.substr(0, bang)));
  ARef = TrimLinkBlanks(AText.substr(bang + 1));
  return true;
}

// The place a reference inside the workbook points at; AHash: the target began with "#", which also
// lets a sheet's name stand alone.
TLinkPlace PlaceOf(const TWorkbook& AWorkbook, std::u16string_view AText, bool AHash) {
  TLinkPlace place;
  std::u16string name;
  std::u16string_view ref;
  if (SplitSheetReference(AText, name, ref)) {
    const TWorksheet* sheet = name.empty() ? nullptr : AWorkbook.FindSheet(name);
    if (!sheet) return place;
    place.Found = true;
    place.Sheet = AWorkbook.IndexOfSheet(sheet);
    place.HasCell = ParseReference(ref, place.Col, place.Row);
    return place;
  }
  if (ParseReference(AText, place.Col, place.Row)) {
    place.Found = place.HasCell = AWorkbook.SheetCount() > 0;
    place.Sheet = AWorkbook.ActiveSheetIndex();
    return place;
  }
  if (!AHash || AText.empty()) return place;
  name.clear();
  if (!SplitSheetReference(std::u16string(AText) + u"!", name, ref)) return place;
  if (const TWorksheet* sheet = AWorkbook.FindSheet(name)) {
    place.Found = true;
    place.Sheet = AWorkbook.IndexOfSheet(sheet);
  }
  return place;
}

// A target that is a reference without "#": "C5", "Sheet2!B3", "'My sheet'!A1".
bool IsBareReference(std::u16string_view AText) {
  std::u16string name;
  std::u16string_view ref;
  int32_t col = 0, row = 0;
  if (SplitSheetReference(AText, name, ref)) return !name.empty() && ParseReference(ref, col, row);
  return ParseReference(AText, col, row);
}

}  // namespace

std::u16string LinkAddress(std::u16string_view ATarget) {
  ATarget = TrimLinkBlanks(ATarget);
  if (StartsWithWww(ATarget)) return u"https://" + std::u16string(ATarget);
  return std::u16string(ATarget);
}

TLinkAction ClassifyLink(std::u16string_view ATarget) {
  ATarget = TrimLinkBlanks(ATarget);
  if (HasControlCharacter(ATarget)) return TLinkAction::Refuse;
  if (!ATarget.empty() && ATarget.front() == u'#') return TLinkAction::Internal;
  if (IsBareReference(ATarget)) return TLinkAction::Internal;
  const std::u16string scheme = LinkScheme(LinkAddress(ATarget));
  if (scheme.empty()) return TLinkAction::Refuse;
  if (scheme == u"http" || scheme == u"https" || scheme == u"mailto") return TLinkAction::Open;
  return TLinkAction::Ask;
}

TLinkPlace InternalLinkPlace(const TWorkbook& AWorkbook, std::u16string_view ATarget) {
  if (ClassifyLink(ATarget) != TLinkAction::Internal) return {};
  std::u16string_view text = TrimLinkBlanks(ATarget);
  const bool hash = text.front() == u'#';
  if (hash) text = TrimLinkBlanks(text.substr(1));
  const TLinkPlace place = PlaceOf(AWorkbook, text, hash);
  // A hidden sheet cannot be shown by following a link, and its cell must not be selected on the
  // sheet that stays active.
  if (const TWorksheet* sheet = place.Found ? AWorkbook.GetSheet(place.Sheet) : nullptr; !sheet || !sheet->IsVisible())
    return {};
  return place;
}

int32_t LinkedSheetIndex(const TWorkbook& AWorkbook, std::u16string_view ATarget) {
  const TLinkPlace place = InternalLinkPlace(AWorkbook, ATarget);
  return place.Found ? place.Sheet : -1;
}

}  // namespace Quadrivon::Frontend
