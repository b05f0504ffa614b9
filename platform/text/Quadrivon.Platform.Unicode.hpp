#pragma once
// UTF-16 to UTF-8 for the platform layers, which sit below the core and cannot use its string
// helpers. An unpaired surrogate becomes U+FFFD.

#include <string>
#include <string_view>

namespace Quadrivon::Platform {

std::string ToUtf8(std::u16string_view AText);

// The invisible formatting characters (bidirectional marks, embeddings, overrides and isolates,
// zero-width spaces and joiners, the byte order mark): a plain glyph lookup would show them as
// missing-glyph boxes, while text output shows nothing for them.
bool IsInvisibleFormatting(char16_t AChar) noexcept;
bool HasInvisibleFormatting(std::u16string_view AText) noexcept;
std::u16string WithoutInvisibleFormatting(std::u16string_view AText);

// Whether a code point belongs with the character before it and is drawn with that character's
// font: combining marks, joiners, variation selectors, emoji modifiers and tags, the keycap.
bool JoinsPreviousCharacter(char32_t ACode) noexcept;

}  // namespace Quadrivon::Platform
