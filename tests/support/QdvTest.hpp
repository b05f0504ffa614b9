#pragma once
// Small helpers shared by the test programs.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Cell.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {
// Lets GoogleTest print our texts readably in failure messages.
inline void PrintTo(const TSharedText& AText, std::ostream* AOut) { *AOut << '"' << Utf16ToUtf8(AText.View()) << '"'; }
}  // namespace Quadrivon

namespace QdvTest {
// Whether this build runs under AddressSanitizer (the sanitizers' CI stage).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool Sanitized = true;
#else
inline constexpr bool Sanitized = false;
#endif
#else
inline constexpr bool Sanitized = false;
#endif

// The helper counts at which a parallel reader is compared with the one-pass reader: one and three,
// and three alone under the sanitizers, where one helper would only run the same code again slowly.
inline std::vector<unsigned> ParallelHelperCounts() {
  if (Sanitized) return {3};
  return {1, 3};
}

inline std::u16string U16(std::string_view AUtf8) { return Quadrivon::Utf8ToUtf16(AUtf8); }
inline std::string U8(std::u16string_view AText) { return Quadrivon::Utf16ToUtf8(AText); }
// Folder of the outside reference data (tests/data/corpus).
inline std::string CorpusDir() { return QDV_CORPUS_DIR; }
// The benchmark workloads' generator (bench/workloads/gen.py).
inline std::string WorkloadGenerator() { return QDV_WORKLOAD_GENERATOR; }

// A cell holding only a value.
inline Quadrivon::TCell NumberCell(double AValue) {
  Quadrivon::TCell c;
  c.Value = Quadrivon::TCellValue::FromNumber(AValue);
  return c;
}
inline Quadrivon::TCell TextCell(std::u16string_view AText) {
  Quadrivon::TCell c;
  c.Value = Quadrivon::TCellValue::FromText(AText);
  return c;
}
}  // namespace QdvTest
