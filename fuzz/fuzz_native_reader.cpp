// libFuzzer target: any bytes given to the native workbook reader either load or raise
// EQdvFormatError, never crash or hang; a failed load leaves the workbook as it was, and a
// document that loads saves and loads again to the same text.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.Workbook.hpp"

using namespace Quadrivon;

namespace {

std::string Save(const TWorkbook& ABook) {
  std::ostringstream out;
  TQdvIO::SaveToStream(ABook, out);
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  TWorkbook book;
  book.GetSheet(0)->SetName(u"Before");
  const std::string before = Save(book);
  std::istringstream in(std::string(reinterpret_cast<const char*>(AData), ASize));
  try {
    TQdvIO::LoadFromStream(book, in);
  } catch (const EQdvFormatError&) {
    if (Save(book) != before) __builtin_trap();
    return 0;
  }
  const std::string once = Save(book);
  TWorkbook again;
  std::istringstream reread(once);
  TQdvIO::LoadFromStream(again, reread);
  if (Save(again) != once) __builtin_trap();
  return 0;
}
