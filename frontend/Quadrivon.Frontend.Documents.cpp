#include "Quadrivon.Frontend.Documents.hpp"

#include <iterator>
#include <sstream>

#include "Quadrivon.IO.Csv.hpp"
#include "Quadrivon.IO.Files.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Pdf.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.PageSetup.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon::Frontend {

EUnsupportedFileFormat::EUnsupportedFileFormat(std::u16string_view AFileName)
    : std::runtime_error("Unsupported file format: " + Utf16ToUtf8(AFileName)) {}

TDocumentRead::TDocumentRead() = default;
TDocumentRead::TDocumentRead(TDocumentRead&&) noexcept = default;
TDocumentRead& TDocumentRead::operator=(TDocumentRead&&) noexcept = default;
TDocumentRead::~TDocumentRead() = default;

namespace {

void Report(const TDocumentProgress& AProgress, int32_t APercent, const char16_t* AStatus) {
  if (AProgress) AProgress(APercent, AStatus);
}

// The last path segment has no dot at all.
bool HasNoExtension(std::u16string_view AFileName) noexcept {
  const std::size_t slash = AFileName.find_last_of(u"/\\");
  const std::u16string_view last = slash == std::u16string_view::npos ? AFileName : AFileName.substr(slash + 1);
  return last.find(u'.') == std::u16string_view::npos;
}

std::string ReadAllText(std::istream& AStream) {
  std::string text{std::istreambuf_iterator<char>(AStream), std::istreambuf_iterator<char>()};
  if (AStream.bad()) throw EInOutError("Cannot read the CSV text");
  return text;
}

// Reads a whole workbook, or a CSV file's text, from the stream; nothing shown changes.
void ReadInto(TDocumentRead& ARead, std::istream& AStream) {
  if (ARead.Format == ffCsv) {
    ARead.CsvText = ReadAllText(AStream);
    return;
  }
  auto book = std::make_unique<TWorkbook>();
  switch (ARead.Format) {
    case ffQdv: TQdvIO::LoadFromStream(*book, AStream); break;
    case ffXlsx: TXlsxReader::LoadFromStream(*book, AStream); break;
    case ffOds: TOdsReader::LoadFromStream(*book, AStream); break;
    default: break;
  }
  ARead.Content = std::move(book);
}

// Restores the modified flag a failed writer may have cleared.
class TModifiedKeeper {
 public:
  explicit TModifiedKeeper(TWorkbook& AWorkbook) noexcept : FWorkbook(AWorkbook), FWas(AWorkbook.Modified()) {}
  void Restore() {
    if (FWas && !FWorkbook.Modified()) FWorkbook.MarkModified();
    if (!FWas && FWorkbook.Modified()) FWorkbook.ClearModified();
  }

 private:
  TWorkbook& FWorkbook;
  bool FWas;
};

}  // namespace

namespace {

TDocumentOpener& Opener() {
  static TDocumentOpener opener;
  return opener;
}

}  // namespace

void SetDocumentOpener(TDocumentOpener AOpener) { Opener() = std::move(AOpener); }

bool IsPdfFileName(std::u16string_view AFileName) noexcept {
  if (AFileName.size() < 4) return false;
  const std::u16string_view ext = AFileName.substr(AFileName.size() - 4);
  static constexpr char16_t lower[] = u".pdf", upper[] = u".PDF";
  for (std::size_t i = 0; i < 4; ++i)
    if (ext[i] != lower[i] && ext[i] != upper[i]) return false;
  return true;
}

TDocumentRead ReadDocumentFile(std::u16string_view AFileName, const TDocumentProgress& AProgress) {
  Report(AProgress, 0, u"Loading");
  TDocumentRead read;
  read.Format = FileFormatFromExtension(AFileName);
  std::unique_ptr<std::istream> stream;
  if (Opener()) Opener()(Utf16ToUtf8(AFileName), stream, read.Snapshot);
  else OpenSharedReadStream(Utf16ToUtf8(AFileName), stream, read.Snapshot);
  if (!stream) throw EInOutError("Cannot open " + Utf16ToUtf8(AFileName));
  Report(AProgress, 50, u"Reading");
  if (read.Format == ffAuto) throw EUnsupportedFileFormat(AFileName);
  ReadInto(read, *stream);
  return read;
}

TDocumentRead ReadDocumentStream(std::istream& AStream, TQuadrivonFileFormat AFormat) {
  TDocumentRead read;
  read.Format = AFormat == ffQdv || AFormat == ffXlsx || AFormat == ffOds ? AFormat : ffCsv;
  ReadInto(read, AStream);
  return read;
}

void InstallDocument(TWorkbook& AWorkbook, TDocumentRead& ARead) {
  if (ARead.Content) {
    AWorkbook.SwapContents(*ARead.Content);
    ARead.Content.reset();
    AWorkbook.UndoManager().Clear();
  } else {
    std::istringstream text(std::move(ARead.CsvText));
    if (AWorkbook.SheetCount() == 0) AWorkbook.AddSheet(u"Sheet1");
    TCsvIO::ImportSheet(AWorkbook, text, 0);
    AWorkbook.MarkModified();
  }
  AWorkbook.SetExternalDataAllowed(false);
}

TDocumentSaved SaveDocumentFile(TWorkbook& AWorkbook, std::u16string_view AFileName, const TPdfSource& APdf,
                                const TDocumentProgress& AProgress) {
  Report(AProgress, 0, u"Saving");
  TDocumentSaved saved;
  saved.FileName = AFileName;
  TModifiedKeeper modified(AWorkbook);
  try {
    if (IsPdfFileName(AFileName)) {
      saved.Kind = dskPdf;
      ExportDocumentPdf(AWorkbook, AFileName, TPrintJobSettings::Default(), APdf);
      modified.Restore();
      Report(AProgress, 100, u"Done");
      return saved;
    }
    TQuadrivonFileFormat format = FileFormatFromExtension(AFileName);
    if (format == ffAuto && HasNoExtension(AFileName)) {
      saved.FileName += u".qdv";
      format = ffQdv;
    }
    Report(AProgress, 50, u"Writing");
    const std::string path = Utf16ToUtf8(saved.FileName);
    switch (format) {
      case ffQdv: TQdvIO::SaveToFile(AWorkbook, path); break;
      case ffXlsx: TXlsxWriter::SaveToFile(AWorkbook, path, &saved.Messages); break;
      case ffOds: TOdsWriter::SaveToFile(AWorkbook, path); break;
      case ffCsv:
        saved.Kind = dskCsv;
        TCsvIO::SaveToFile(AWorkbook, path, 0);
        modified.Restore();  // the other sheets, formulas and formats are not in the file
        break;
      default: throw EUnsupportedFileFormat(AFileName);
    }
  } catch (...) {
    modified.Restore();
    throw;
  }
  Report(AProgress, 100, u"Done");
  return saved;
}

void SaveDocumentStream(TWorkbook& AWorkbook, std::ostream& AStream, TQuadrivonFileFormat AFormat) {
  switch (AFormat) {
    case ffQdv: TQdvIO::SaveToStream(AWorkbook, AStream); break;
    case ffXlsx: TXlsxWriter::SaveToStream(AWorkbook, AStream); break;
    case ffOds: TOdsWriter::SaveToStream(AWorkbook, AStream); break;
    default: TCsvIO::ExportSheet(AWorkbook, AStream, 0); break;
  }
}

void ExportDocumentPdf(TWorkbook& AWorkbook, std::u16string_view AFileName, const TPrintJobSettings& AJob,
                       const TPdfSource& APdf) {
  TPdfIO::SaveToFile(&AWorkbook, Utf16ToUtf8(AFileName), AJob, APdf.Selection, APdf.ActiveSheetIndex, 96);
}

void ExportDocumentCsv(TWorkbook& AWorkbook, std::u16string_view AFileName, TCsvExportOptions AOptions,
                       const TCellRange* ASelection, int32_t AActiveSheetIndex) {
  if (AOptions.What == pwSelection && ASelection) AOptions.Selection = *ASelection;
  const bool modified = AWorkbook.Modified();
  struct TKeep {
    TWorkbook& Workbook;
    bool Modified;
    ~TKeep() {
      if (!Modified) Workbook.ClearModified();
      else if (!Workbook.Modified()) Workbook.MarkModified();
    }
  } keep{AWorkbook, modified};
  TCsvIO::ExportWithOptions(&AWorkbook, Utf16ToUtf8(AFileName), AOptions, AActiveSheetIndex);
}

}  // namespace Quadrivon::Frontend
