/*
 * Picks the reader or writer for a workbook from its file name and prints what that reader or
 * writer reports to standard error. Messages are notes on a load or save that went through;
 * failures leave as exceptions, for the caller to catch. PDF exists only on the saving side and is
 * recognised by IsPdfName before the other formats are looked up.
 */
#include "WorkbookFiles.hpp"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "Quadrivon.IO.Csv.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Pdf.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"

using namespace Quadrivon;

namespace Demo {

namespace {
// Never returns, so the default cases that call it need no return of their own.
[[noreturn]] void Unsupported(const std::string& AFileName) {
  throw std::runtime_error("Unsupported file format: " + AFileName);
}
}  // namespace

void LoadWorkbook(TWorkbook& AWorkbook, const std::string& AFileName) {
  switch (FileFormatFromExtension(Utf8ToUtf16(AFileName))) {
    case ffCsv:
      // The CSV branch starts from a new workbook before importing; the other branches leave the
      // workbook to their readers.
      AWorkbook.NewWorkbook();
      // An incomplete import is not an error here: the reason is printed and the caller carries on
      // with what was loaded.
      if (const TCsvImportResult result = TCsvIO::LoadFromFile(AWorkbook, AFileName); !result.Complete())
        std::fprintf(stderr, "demo: %s: %s\n", AFileName.c_str(), Utf16ToUtf8(result.Message()).c_str());
      return;
    case ffQdv: {
      std::vector<std::string> messages;
      TQdvIO::LoadFromFile(AWorkbook, AFileName, &messages);
      for (const std::string& m : messages) std::fprintf(stderr, "demo: %s: %s\n", AFileName.c_str(), m.c_str());
      return;
    }
    case ffXlsx: {
      // What the reader left out or kept without understanding it; the load itself succeeded.
      std::vector<std::string> messages;
      TXlsxReader::LoadFromFile(AWorkbook, AFileName, {}, &messages);
      for (const std::string& m : messages) std::fprintf(stderr, "demo: %s: %s\n", AFileName.c_str(), m.c_str());
      return;
    }
    case ffOds: {
      std::vector<std::string> messages;
      TOdsReader::LoadFromFile(AWorkbook, AFileName, &messages);
      for (const std::string& m : messages) std::fprintf(stderr, "demo: %s: %s\n", AFileName.c_str(), m.c_str());
      return;
    }
    default: Unsupported(AFileName);
  }
}

bool IsPdfName(const std::string& AFileName) {
  // Without this test the subtraction below would wrap around for a name such as "a", and substr
  // would throw.
  if (AFileName.size() < 4) return false;
  std::string ext = AFileName.substr(AFileName.size() - 4);
  // Only A to Z are lowered, whatever the locale: "Report.PDF" gives ".pdf", and the bytes of
  // other UTF-8 characters stay as they are.
  for (char& ch : ext) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  return ext == ".pdf";
}

void SaveWorkbook(TWorkbook& AWorkbook, const std::string& AFileName) {
  if (IsPdfName(AFileName)) {
    // Every sheet, with its print settings, at 96 pixels per inch.
    TPrintJobSettings job;
    job.What = pwEntireWorkbook;
    std::vector<std::string> messages;
    TPdfIO::SaveToFile(&AWorkbook, AFileName, job, TCellRange{1, 1, 1, 1}, AWorkbook.ActiveSheetIndex(), 96, nullptr,
                       &messages);
    for (const std::string& m : messages) std::fprintf(stderr, "demo: %s: %s\n", AFileName.c_str(), m.c_str());
    return;
  }
  switch (FileFormatFromExtension(Utf8ToUtf16(AFileName))) {
    case ffCsv: {
      // Only the active sheet goes into the CSV file; when that leaves other sheets out, the text
      // from OtherSheetsLeftOut says so.
      TCsvIO::SaveToFile(AWorkbook, AFileName, AWorkbook.ActiveSheetIndex());
      if (const std::string left = TCsvIO::OtherSheetsLeftOut(AWorkbook, AWorkbook.ActiveSheetIndex()); !left.empty())
        std::fprintf(stderr, "demo: %s: %s\n", AFileName.c_str(), left.c_str());
      return;
    }
    case ffQdv: TQdvIO::SaveToFile(AWorkbook, AFileName); return;
    case ffXlsx: {
      std::vector<std::string> messages;
      TXlsxWriter::SaveToFile(AWorkbook, AFileName, &messages);
      for (const std::string& m : messages) std::fprintf(stderr, "demo: %s: %s\n", AFileName.c_str(), m.c_str());
      return;
    }
    case ffOds: {
      std::vector<std::string> messages;
      TOdsWriter::SaveToFile(AWorkbook, AFileName, &messages);
      for (const std::string& m : messages) std::fprintf(stderr, "demo: %s: %s\n", AFileName.c_str(), m.c_str());
      return;
    }
    // Reached before any writer is called, so an unsupported name raises the exception without a
    // file being written.
    default: Unsupported(AFileName);
  }
}

}  // namespace Demo
