#include "Quadrivon.TextLocale.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace Quadrivon {

namespace {
std::string& LocaleId() {
  static std::string id = "en_US";
  return id;
}

// One collator per thread and strength; ICU collators are not safe to share while in use. A
// collator is made afresh when the locale changes, so every thread's compares alike.
icu::Collator* ThreadCollator(bool AIgnoreCase) {
  thread_local std::unique_ptr<icu::Collator> collators[2];
  thread_local std::string builtFor[2];
  const int slot = AIgnoreCase ? 1 : 0;
  if (!collators[slot] || builtFor[slot] != LocaleId()) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale(LocaleId().c_str()), status));
    if (U_FAILURE(status) || !c) {
      status = U_ZERO_ERROR;
      c.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (c) c->setStrength(AIgnoreCase ? icu::Collator::SECONDARY : icu::Collator::TERTIARY);
    collators[slot] = std::move(c);
    builtFor[slot] = LocaleId();
  }
  return collators[slot].get();
}
}  // namespace

void SetTextLocale(const std::string& ALocaleId) { LocaleId() = ALocaleId; }

std::u16string LocaleLowerCase(std::u16string_view AText) {
  if (AText.empty()) return {};
  std::u16string out(AText.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = u_strToLower(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                             reinterpret_cast<const UChar*>(AText.data()), static_cast<int32_t>(AText.size()),
                             LocaleId().c_str(), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return std::u16string(AText);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::u16string(AText);
}

bool LocaleContainsText(std::u16string_view AText, std::u16string_view APart) {
  return LocaleLowerCase(AText).find(LocaleLowerCase(APart)) != std::u16string::npos;
}

bool LocaleStartsWithText(std::u16string_view AText, std::u16string_view APrefix) {
  return LocaleLowerCase(AText).starts_with(LocaleLowerCase(APrefix));
}

bool LocaleEndsWithText(std::u16string_view AText, std::u16string_view ASuffix) {
  return LocaleLowerCase(AText).ends_with(LocaleLowerCase(ASuffix));
}

int LocaleCompareText(std::u16string_view A, std::u16string_view B, bool AIgnoreCase) {
  icu::Collator* c = ThreadCollator(AIgnoreCase);
  if (!c) return A.compare(B) < 0 ? -1 : (A == B ? 0 : 1);
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult r = c->compare(reinterpret_cast<const UChar*>(A.data()), static_cast<int32_t>(A.size()),
                                  reinterpret_cast<const UChar*>(B.data()), static_cast<int32_t>(B.size()), status);
  if (U_FAILURE(status)) return A.compare(B) < 0 ? -1 : (A == B ? 0 : 1);
  return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

std::string LocaleSortKey(std::u16string_view AText, bool AIgnoreCase) {
  std::string key;
  if (icu::Collator* c = ThreadCollator(AIgnoreCase)) {
    const UChar* text = reinterpret_cast<const UChar*>(AText.data());
    const int32_t length = static_cast<int32_t>(AText.size());
    key.resize(std::max<std::size_t>(32, AText.size() * 4));
    int32_t needed =
        c->getSortKey(text, length, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (needed > static_cast<int32_t>(key.size())) {
      key.resize(static_cast<std::size_t>(needed));
      needed = c->getSortKey(text, length, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    }
    if (needed > 0 && needed <= static_cast<int32_t>(key.size())) {
      key.resize(static_cast<std::size_t>(needed));
      return key;
    }
    key.clear();
  }
  // Without a collator texts compare by code unit: big-endian units keep that order.
  key.reserve(AText.size() * 2);
  for (char16_t unit : AText) {
    key.push_back(static_cast<char>(unit >> 8));
    key.push_back(static_cast<char>(unit & 0xFF));
  }
  return key;
}

}  // namespace Quadrivon
