/*
 * Decides whether sheet names and defined names are allowed, and words the refusal when they are
 * not. The breach functions return the first reason they find, or an empty text for an allowed
 * name, and the refusal functions put that reason together with the quoted name and the rule.
 * Sheet names are compared ignoring case: key, comparison and hash all read names through
 * NextFolded, so they agree on which names are the same.
 */
#include "Quadrivon.NameRules.hpp"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

namespace {

// Digits, "." and "?" are left out because this also tests a name's first character;
// DefinedNameBreach admits them separately for the rest.
bool IsNameLetter(char16_t C) noexcept {
  return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || C == u'_' || C == u'\\' || IsNameCharOutsideAscii(C);
}

// An empty text counts as all digits, which NameReadsAsReference needs to recognize "R", "C" and
// "RC".
bool IsAllDigits(std::u16string_view AText) noexcept {
  for (char16_t c : AText)
    if (c < u'0' || c > u'9') return false;
  return true;
}

// At most this many characters of a refused name are repeated in a message.
constexpr std::size_t MaxQuotedNameChars = 64;

// Control characters become "?" so they cannot break up the message. A name of 64 units is shown
// whole; one of 65 shows 64 and "...".
std::u16string QuotedName(std::u16string_view AName) {
  std::u16string out = u"\"";
  for (std::size_t i = 0; i < AName.size() && i < MaxQuotedNameChars; ++i)
    out += AName[i] < 0x20 || AName[i] == 0x7F ? u'?' : AName[i];
  if (AName.size() > MaxQuotedNameChars) out += u"...";
  return out + u"\"";
}

}  // namespace

// AAt must lie inside the text. Tabs and line breaks are refused too, although XML itself allows
// them. A surrogate passes only beside its other half, so both neighbours may be looked at.
bool IsXmlForbiddenUnit(std::u16string_view AText, std::size_t AAt) noexcept {
  const char16_t c = AText[AAt];
  if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) return true;
  if (c >= 0xD800 && c <= 0xDBFF) return AAt + 1 >= AText.size() || AText[AAt + 1] < 0xDC00 || AText[AAt + 1] > 0xDFFF;
  if (c >= 0xDC00 && c <= 0xDFFF) return AAt == 0 || AText[AAt - 1] < 0xD800 || AText[AAt - 1] > 0xDBFF;
  return false;
}

namespace {

// The folded code point at AAt (advanced past it): lone surrogates stand for themselves.
UChar32 NextFolded(std::u16string_view AText, std::size_t& AAt) noexcept {
  const char16_t c = AText[AAt];
  if (c < 0x80) {
    ++AAt;
    return c >= u'A' && c <= u'Z' ? c + 32 : c;
  }
  UChar32 cp = 0;
  const int32_t length = static_cast<int32_t>(AText.size());
  int32_t at = static_cast<int32_t>(AAt);
  // Advances by one unit, or by two for a surrogate pair.
  U16_NEXT(AText.data(), at, length, cp);
  AAt = static_cast<std::size_t>(at);
  return u_foldCase(cp, U_FOLD_CASE_DEFAULT);
}

}  // namespace

// Folding maps one code point to one, so "ß" does not become "ss" and "Straße" and "STRASSE" have
// different keys.
std::u16string SheetNameKey(std::u16string_view AName) {
  std::u16string key;
  key.reserve(AName.size());
  for (std::size_t at = 0; at < AName.size();) {
    const UChar32 cp = NextFolded(AName, at);
    if (cp <= 0xFFFF) key += static_cast<char16_t>(cp);
    else {
      key += static_cast<char16_t>(U16_LEAD(cp));
      key += static_cast<char16_t>(U16_TRAIL(cp));
    }
  }
  return key;
}

bool SameSheetName(std::u16string_view A, std::u16string_view B) noexcept {
  std::size_t a = 0, b = 0;
  while (a < A.size() && b < B.size())
    if (NextFolded(A, a) != NextFolded(B, b)) return false;
  // Both names must be used up: "Sheet1" and "Sheet10" agree for six characters, but the second
  // has one left.
  return a == A.size() && b == B.size();
}

// Names that SameSheetName calls equal hash alike, as a hash table keyed by sheet name requires.
std::size_t SheetNameHash(std::u16string_view AName) noexcept {
  std::size_t hash = 14695981039346656037ull;  // FNV-1a over the folded code points
  for (std::size_t at = 0; at < AName.size();)
    hash = (hash ^ static_cast<std::size_t>(NextFolded(AName, at))) * 1099511628211ull;
  return hash;
}

std::u16string SheetNameBreach(std::u16string_view AName) {
  // Must come first, since front and back below need at least one character. The length is counted
  // in UTF-16 units, so a character outside the basic plane counts as two.
  if (AName.empty()) return u"it is empty";
  if (AName.size() > MaxSheetNameChars) return u"it is longer than 31 characters";
  if (AName.front() == u'\'' || AName.back() == u'\'') return u"it begins or ends with an apostrophe";
  for (std::size_t i = 0; i < AName.size(); ++i) {
    if (std::u16string_view(u":\\/?*[]").find(AName[i]) != std::u16string_view::npos)
      return u"it holds one of the characters : \\ / ? * [ ]";
    if (IsXmlForbiddenUnit(AName, i) || AName[i] == 0x7F) return u"it holds a control character";
  }
  return {};
}

bool NameReadsAsReference(std::u16string_view AName) {
  const std::u16string upper = AsciiUpperCase(AName);
  const std::u16string_view u(upper);
  std::size_t letters = 0;
  while (letters < u.size() && u[letters] >= u'A' && u[letters] <= u'Z') ++letters;
  // "T1" is column 20 and reads as a cell, and so does "Tax2024", as TAX is a column too. "XFE1"
  // lies one past the last column, XFD, and does not. The row number is not checked against the
  // sheet's size.
  if (letters >= 1 && letters <= 3 && letters < u.size() && IsAllDigits(u.substr(letters)))
    return LettersToCol(u.substr(0, letters)) <= MaxColumns;
  if (u.empty() || (u[0] != u'R' && u[0] != u'C')) return false;
  if (u[0] == u'C') return IsAllDigits(u.substr(1));
  // The row and column forms, where either number may be missing: "R1C1" splits into "1" and "1",
  // "RC" into two empty texts, and all of these read as references. "Rate" has no C and "ATE" is
  // not digits, so it is free to use.
  const std::size_t c = u.find(u'C', 1);
  if (c == std::u16string_view::npos) return IsAllDigits(u.substr(1));
  return IsAllDigits(u.substr(1, c - 1)) && IsAllDigits(u.substr(c + 1));
}

std::u16string DefinedNameBreach(std::u16string_view AName) {
  if (AName.empty()) return u"it is empty";
  if (AName.size() > MaxDefinedNameChars) return u"it is longer than 255 characters";
  if (!IsNameLetter(AName.front())) return u"it must begin with a letter, \"_\" or \"\\\"";
  for (std::size_t i = 0; i < AName.size(); ++i) {
    const char16_t c = AName[i];
    if (IsXmlForbiddenUnit(AName, i) || c == 0x7F) return u"it holds a control character";
    if (!IsNameLetter(c) && !(c >= u'0' && c <= u'9') && c != u'.' && c != u'?')
      return u"it holds a character that names cannot hold";
  }
  if (NameReadsAsReference(AName)) return u"it reads as a cell reference";
  return {};
}

std::u16string SheetNameRefusal(std::u16string_view AName, std::u16string_view ABreach) {
  return u"invalid sheet name " + QuotedName(AName) + u": " + std::u16string(ABreach) + u" (" + SheetNameRuleText +
         u")";
}

std::u16string DefinedNameRefusal(std::u16string_view AName, std::u16string_view ABreach) {
  return u"invalid name " + QuotedName(AName) + u": " + std::u16string(ABreach) + u" (" + DefinedNameRuleText + u")";
}

}  // namespace Quadrivon
