#pragma once
// The one rule for the names a workbook may hold: sheet names and defined names. Every road
// that names a sheet or defines a name (the assistant's tools, the authoring façade, the
// readers and the writers) asks here, so a name the model accepts is a name every format
// saves.
//
// Each check answers the empty text for a good name and otherwise the reason, phrased to follow
// "... cannot be used: " ("it holds one of the characters : \ / ? * [ ]").

#include <string>
#include <string_view>

namespace Quadrivon {

// The sheet-name rule in one sentence, for messages that name it.
inline constexpr char16_t SheetNameRuleText[] =
    u"a sheet name has 1 to 31 characters, none of : \\ / ? * [ ] nor a control character, and does not begin or "
    u"end with an apostrophe";
// The defined-name rule in one sentence.
inline constexpr char16_t DefinedNameRuleText[] =
    u"a defined name has 1 to 255 characters, begins with a letter, \"_\" or \"\\\", holds only letters, digits, "
    u"\"_\", \"\\\", \".\" and \"?\", and does not read as a cell reference (A1, R1C1)";

inline constexpr std::size_t MaxSheetNameChars = 31;
inline constexpr std::size_t MaxDefinedNameChars = 255;

// A character outside ASCII that a name may hold, as letters of other scripts ("Umsätze"):
// Latin-1's letters and everything from U+0100 on but the general punctuation (dashes, "‰") and
// the CJK symbols ("、"), where the spaces and quotes are. Latin-1's signs ("²", "°", "§", "×")
// are no name characters. The one rule for the name check and for the formula reader, so that
// every name the check accepts reads whole in a formula.
constexpr bool IsNameCharOutsideAscii(char16_t C) noexcept {
  if (C < 0x80) return false;
  if (C < 0xC0) return C == 0xAA || C == 0xB5 || C == 0xBA;
  if (C == 0xD7 || C == 0xF7) return false;  // the multiplication and division signs
  return !(C >= 0x2000 && C <= 0x206F) && !(C >= 0x3000 && C <= 0x303F) && C != 0xFEFF;
}

// Why AName cannot name a sheet; empty when it can. Uniqueness among the workbook's sheets is the
// caller's part.
std::u16string SheetNameBreach(std::u16string_view AName);
// Sheets are told apart ignoring the case of every letter, by Unicode simple case folding ("Ä3"
// and "ä3", "Σσ" and "σς" name one sheet), as other spreadsheet programs tell them apart: the one
// rule for every lookup, rename, addition and load. SheetNameKey gives the folded name, for sets
// and maps of names; SameSheetName compares without building it.
std::u16string SheetNameKey(std::u16string_view AName);
bool SameSheetName(std::u16string_view A, std::u16string_view B) noexcept;
// A hash of SheetNameKey(AName), equal for names SameSheetName takes as one.
std::size_t SheetNameHash(std::u16string_view AName) noexcept;

// Why AName cannot be a defined name; empty when it can.
std::u16string DefinedNameBreach(std::u16string_view AName);
inline bool IsValidSheetName(std::u16string_view AName) { return SheetNameBreach(AName).empty(); }
inline bool IsValidDefinedName(std::u16string_view AName) { return DefinedNameBreach(AName).empty(); }
// "A1", "XFD1048576", "R", "C", "R1C1", "R2", "C3": names a formula would read as references.
bool NameReadsAsReference(std::u16string_view AName);
// A UTF-16 unit that XML 1.0 cannot carry at this position (controls, non-characters, lone
// surrogates).
bool IsXmlForbiddenUnit(std::u16string_view AText, std::size_t AAt) noexcept;

// The texts a refusal shows: "invalid sheet name \"Q1/Q2\": it holds ... (a sheet name has ...)".
std::u16string SheetNameRefusal(std::u16string_view AName, std::u16string_view ABreach);
std::u16string DefinedNameRefusal(std::u16string_view AName, std::u16string_view ABreach);

}  // namespace Quadrivon
