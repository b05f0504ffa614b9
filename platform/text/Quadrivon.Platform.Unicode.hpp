#pragma once
// UTF-16 to UTF-8 for the platform layers, which sit below the core and cannot use its string
// helpers. An unpaired surrogate becomes U+FFFD.

#include <string>
#include <string_view>

namespace Quadrivon::Platform {

std::string ToUtf8(std::u16string_view AText);

}  // namespace Quadrivon::Platform
