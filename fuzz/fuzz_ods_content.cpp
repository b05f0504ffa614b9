// libFuzzer target for the ODS reader's content part: any bytes as content.xml of a package
// either load or raise the reader's own errors, never crash or hang, and a load leaves at least
// one sheet.

#include <cstddef>
#include <cstdint>
#include <string>

#include "OdsFuzzPackage.hpp"

using namespace Quadrivon;

extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  // A mutated repeat count asks for the reader's whole budget of copies, seconds per input under
  // the sanitizers: a small budget reaches the same paths, its end included.
  static const bool budgets = (TOdsReader::SetRepeatBudgetsForTesting(20'000, 2'000), true);
  (void)budgets;
  LoadOdsPartsOrTrap({{"content.xml", std::string(reinterpret_cast<const char*>(AData), ASize)}});
  return 0;
}
