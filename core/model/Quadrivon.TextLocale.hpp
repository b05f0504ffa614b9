#pragma once
// Comparisons that follow the user's locale (ICU): lower-casing for case-insensitive
// tests, and collation order for sorted lists shown to the user.
// Names and keywords are not compared here; they fold only A to Z (Quadrivon.Strings.hpp).

#include <string>
#include <string_view>

namespace Quadrivon {

// Lower-cases by the locale's full rules (may change the length, e.g. for U+0130).
std::u16string LocaleLowerCase(std::u16string_view AText);
// Case-insensitive tests by the locale's lower-casing.
bool LocaleContainsText(std::u16string_view AText, std::u16string_view APart);
bool LocaleStartsWithText(std::u16string_view AText, std::u16string_view APrefix);
bool LocaleEndsWithText(std::u16string_view AText, std::u16string_view ASuffix);
// Collation order: negative, 0 or positive. With AIgnoreCase, letters differing only in case
// compare equal; ties are not broken here.
int LocaleCompareText(std::u16string_view A, std::u16string_view B, bool AIgnoreCase);
// A key whose byte order (memcmp, shorter first on a common prefix) is LocaleCompareText's
// order: one key per text turns many comparisons of the same texts into byte comparisons.
std::string LocaleSortKey(std::u16string_view AText, bool AIgnoreCase);
// The one order of texts for every comparison of values (the "<" ">" "<=" ">=" operators,
// criteria, lookups in sorted data, database criteria, filters, SORT): the collation ignoring
// case (signs and punctuation before digits before letters, accented letters beside their base
// letter), then, for texts the collation holds equal, their case-folded code units. 0 only for
// texts equal ignoring case. Texts of ASCII alone take a table of the collation's weights.
int CompareTextOrder(std::u16string_view A, std::u16string_view B);
// A key whose byte order (memcmp, shorter first on a common prefix) is CompareTextOrder's.
std::string TextOrderKey(std::u16string_view AText);
// The ICU locale id used ("en_US" unless set); set it before any workbook exists.
void SetTextLocale(const std::string& ALocaleId);

}  // namespace Quadrivon
