#include "WorkbookFiles.hpp"

#include <stdexcept>

#include "Quadrivon.IO.Csv.hpp"

using namespace Quadrivon;

namespace Demo {

namespace {
[[noreturn]] void Unsupported(const std::string& AFileName) {
  throw std::runtime_error("Unsupported file format: " + AFileName);
}
}  // namespace

void LoadWorkbook(TWorkbook& AWorkbook, const std::string& AFileName) {
  switch (FileFormatFromExtension(Utf8ToUtf16(AFileName))) {
    case ffCsv:
      AWorkbook.NewWorkbook();
      TCsvIO::LoadFromFile(AWorkbook, AFileName);
      return;
    default:
      Unsupported(AFileName);
  }
}

void SaveWorkbook(TWorkbook& AWorkbook, const std::string& AFileName) {
  switch (FileFormatFromExtension(Utf8ToUtf16(AFileName))) {
    case ffCsv:
      TCsvIO::SaveToFile(AWorkbook, AFileName, AWorkbook.ActiveSheetIndex());
      return;
    default:
      Unsupported(AFileName);
  }
}

}  // namespace Demo
