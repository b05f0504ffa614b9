#include "Quadrivon.TextLocale.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uniset.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <vector>

#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {
std::string& LocaleId() {
  static std::string id = "en_US";
  return id;
}

// Counts the locale's changes, so that what a thread derived from the collator is made afresh.
std::atomic<uint64_t> LocaleChanges{1};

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
bool IsAsciiText(std::u16string_view AText) noexcept {
  for (const char16_t c : AText)
    if (c >= 0x80) return false;
  return true;
}

std::u16string FoldForOrder(std::u16string_view AText) {
  return IsAsciiText(AText) ? AsciiLowerCase(AText) : LocaleLowerCase(AText);
}

// The collation's primary weight of each ASCII character, ranked (0 for a character it ignores,
// as it does most controls). Where the locale weighs ASCII one character at a time (no
// contractions such as "ch", punctuation not ignored, digits not read as numbers), comparing
// these ranks one character after the next is the collation ignoring case: ASCII has no accents.
struct TAsciiWeights {
  uint64_t Built = 0;  // LocaleChanges when made
  bool Usable = false;
  std::array<uint8_t, 128> Rank{};
};

void BuildAsciiWeights(TAsciiWeights& AWeights) {
  AWeights.Usable = false;
  icu::Collator* c = ThreadCollator(true);
  if (!c) return;
  UErrorCode status = U_ZERO_ERROR;
  const bool plain = c->getAttribute(UCOL_ALTERNATE_HANDLING, status) == UCOL_NON_IGNORABLE &&
                     c->getAttribute(UCOL_NUMERIC_COLLATION, status) == UCOL_OFF &&
                     c->getAttribute(UCOL_CASE_LEVEL, status) == UCOL_OFF;
  if (U_FAILURE(status) || !plain) return;
  std::unique_ptr<icu::UnicodeSet> tailored(c->getTailoredSet(status));
  if (U_FAILURE(status) || !tailored || tailored->containsSome(0, 0x7F)) return;
  auto compare = [&](char16_t A, char16_t B) {
    UErrorCode s = U_ZERO_ERROR;
    const UChar a = A, b = B;
    return c->compare(&a, A == 0 ? 0 : 1, &b, B == 0 ? 0 : 1, s);
  };
  // Character 0 stands for the empty text, which sorts first: what sorts equal to it is ignored
  // and ranks 0.
  std::array<char16_t, 128> chars;
  std::iota(chars.begin(), chars.end(), char16_t(0));
  std::stable_sort(chars.begin(), chars.end(), [&](char16_t A, char16_t B) { return compare(A, B) == UCOL_LESS; });
  uint8_t rank = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (i > 0 && compare(chars[i - 1], chars[i]) != UCOL_EQUAL) ++rank;
    AWeights.Rank[chars[i]] = rank;
  }
  AWeights.Usable = AWeights.Rank[0] == 0;
}

const TAsciiWeights& ThreadAsciiWeights() {
  thread_local TAsciiWeights weights;
  const uint64_t changes = LocaleChanges.load(std::memory_order_relaxed);
  if (weights.Built != changes) {
    BuildAsciiWeights(weights);
    weights.Built = changes;
  }
  return weights;
}

// Two ASCII texts by the ranks, the ignored characters skipped.
int CompareAsciiRanks(const std::array<uint8_t, 128>& ARank, std::u16string_view A, std::u16string_view B) noexcept {
  std::size_t i = 0, j = 0;
  for (;;) {
    while (i < A.size() && ARank[A[i]] == 0) ++i;
    while (j < B.size() && ARank[B[j]] == 0) ++j;
    if (i == A.size() || j == B.size()) break;
    const uint8_t a = ARank[A[i]], b = ARank[B[j]];
    if (a != b) return a < b ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < A.size()) return 1;
  return j < B.size() ? -1 : 0;
}

// The case-folded code units of two ASCII texts, compared without building them.
int CompareAsciiFolded(std::u16string_view A, std::u16string_view B) noexcept {
  const std::size_t n = std::min(A.size(), B.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t a = AsciiLower(A[i]), b = AsciiLower(B[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}
}  // namespace

void SetTextLocale(const std::string& ALocaleId) {
  LocaleId() = ALocaleId;
  LocaleChanges.fetch_add(1);
}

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

int CompareTextOrder(std::u16string_view A, std::u16string_view B) {
  if (IsAsciiText(A) && IsAsciiText(B)) {
    const TAsciiWeights& weights = ThreadAsciiWeights();
    if (weights.Usable) {
      const int order = CompareAsciiRanks(weights.Rank, A, B);
      return order != 0 ? order : CompareAsciiFolded(A, B);
    }
  }
  const int order = LocaleCompareText(A, B, true);
  if (order != 0) return order;
  const int folded = FoldForOrder(A).compare(FoldForOrder(B));
  return folded < 0 ? -1 : (folded > 0 ? 1 : 0);
}

std::string TextOrderKey(std::u16string_view AText) {
  // The collation's key ends in a zero byte it holds nowhere else: the folded text after it only
  // breaks ties.
  std::string key = LocaleSortKey(AText, true);
  const std::u16string folded = FoldForOrder(AText);
  key.reserve(key.size() + folded.size() * 2);
  for (const char16_t unit : folded) {
    key.push_back(static_cast<char>(unit >> 8));
    key.push_back(static_cast<char>(unit & 0xFF));
  }
  return key;
}

}  // namespace Quadrivon
