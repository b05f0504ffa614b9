/*
 * Loading takes two steps: a file or stream is read into a TDocumentRead, which is then installed
 * into the shown workbook, so a workbook reader that throws does so before the shown content is
 * touched. Saving picks a writer by the name's extension and puts the modified flag back when a
 * writer throws or the file holds only part of the workbook. Notes from readers and writers travel
 * as lines of text and are worded for a message box here. The Open and Save commands run a host's
 * dialog, load and save callbacks and turn standard exceptions into an error text and a false
 * result. The file opener is one setting shared by the whole process.
 */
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

// These are defined here because the header only declares TWorkbook, and destroying the unique_ptr
// to it needs the complete type.
TDocumentRead::TDocumentRead() = default;
TDocumentRead::TDocumentRead(TDocumentRead&&) noexcept = default;
TDocumentRead& TDocumentRead::operator=(TDocumentRead&&) noexcept = default;
TDocumentRead::~TDocumentRead() = default;

namespace {

// An empty function means no progress is wanted; calling it would throw.
void Report(const TDocumentProgress& AProgress, int32_t APercent, const char16_t* AStatus) {
  if (AProgress) AProgress(APercent, AStatus);
}

// The last path segment has no dot at all.
bool HasNoExtension(std::u16string_view AFileName) noexcept {
  // Only the part after the last separator counts, so "my.files/report" has no extension, while
  // "report." has a dot and is not treated as lacking one.
  const std::size_t slash = AFileName.find_last_of(u"/\\");
  const std::u16string_view last = slash == std::u16string_view::npos ? AFileName : AFileName.substr(slash + 1);
  return last.find(u'.') == std::u16string_view::npos;
}

std::string ReadAllText(std::istream& AStream) {
  // Stream buffer iterators take every byte as it is; formatted reading would drop spaces and line
  // breaks.
  std::string text{std::istreambuf_iterator<char>(AStream), std::istreambuf_iterator<char>()};
  if (AStream.bad()) throw EInOutError("Cannot read the CSV text");
  return text;
}

// Reads a whole workbook, or a CSV file's text, from the stream; nothing shown changes.
void ReadInto(TDocumentRead& ARead, std::istream& AStream) {
  // CSV leaves Content null, which is how InstallDocument tells the two kinds apart.
  if (ARead.Format == ffCsv) {
    ARead.CsvText = ReadAllText(AStream);
    return;
  }
  auto book = std::make_unique<TWorkbook>();
  switch (ARead.Format) {
    case ffQdv: TQdvIO::LoadFromStream(*book, AStream); break;
    case ffXlsx: TXlsxReader::LoadFromStream(*book, AStream, {}, &ARead.Messages); break;
    case ffOds: TOdsReader::LoadFromStream(*book, AStream, &ARead.Messages); break;
    default: break;
  }
  // Handed over only once the reader has returned. If it throws, the half-filled workbook is
  // destroyed here and Content stays null.
  ARead.Content = std::move(book);
}

// Restores the modified flag a failed writer may have cleared.
class TModifiedKeeper {
 public:
  explicit TModifiedKeeper(TWorkbook& AWorkbook) noexcept : FWorkbook(AWorkbook), FWas(AWorkbook.Modified()) {}
  // Works in both directions and touches the workbook only when the flag differs from the one
  // noted at construction. No destructor does this, so each path that needs it must call it.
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

// Created on first use, so it exists even when a static initialiser elsewhere sets it.
TDocumentOpener& Opener() {
  static TDocumentOpener opener;
  return opener;
}

}  // namespace

// Affects later calls of ReadDocumentFile; ReadDocumentStream gets its stream from the caller and
// does not use the opener.
void SetDocumentOpener(TDocumentOpener AOpener) { Opener() = std::move(AOpener); }

bool IsPdfFileName(std::u16string_view AFileName) noexcept {
  // Without this test the subtraction below would wrap for a short name, and substr would throw
  // inside a noexcept function.
  if (AFileName.size() < 4) return false;
  const std::u16string_view ext = AFileName.substr(AFileName.size() - 4);
  static constexpr char16_t lower[] = u".pdf", upper[] = u".PDF";
  // Each character may match either spelling, so mixed case such as ".Pdf" passes without any
  // locale being involved.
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
  // Catches an opener that returned normally but left no stream.
  if (!stream) throw EInOutError("Cannot open " + Utf16ToUtf8(AFileName));
  Report(AProgress, 50, u"Reading");
  // Judged only after the open, so a file that cannot be opened is reported as that even when its
  // extension is unknown too.
  if (read.Format == ffAuto) throw EUnsupportedFileFormat(AFileName);
  ReadInto(read, *stream);
  return read;
}

TDocumentRead ReadDocumentStream(std::istream& AStream, TQuadrivonFileFormat AFormat) {
  TDocumentRead read;
  // Every format but the three workbook ones, ffAuto included, is folded into CSV, so unlike the
  // file version this never raises EUnsupportedFileFormat.
  read.Format = AFormat == ffQdv || AFormat == ffXlsx || AFormat == ffOds ? AFormat : ffCsv;
  ReadInto(read, AStream);
  return read;
}

void InstallDocument(TWorkbook& AWorkbook, TDocumentRead& ARead) {
  if (ARead.Content) {
    // The swap leaves the previously shown content in ARead, and the reset frees it. AWorkbook
    // remains the same object, so references to it stay valid.
    AWorkbook.SwapContents(*ARead.Content);
    ARead.Content.reset();
    AWorkbook.UndoManager().Clear();
  } else {
    std::istringstream text(std::move(ARead.CsvText));
    // The import below writes to sheet index 0, so a workbook without sheets needs one first.
    if (AWorkbook.SheetCount() == 0) AWorkbook.AddSheet(u"Sheet1");
    const TCsvImportResult result = TCsvIO::ImportSheet(AWorkbook, text, 0);
    if (!result.Complete()) ARead.Messages.push_back(Utf16ToUtf8(result.Message()));
    AWorkbook.MarkModified();
  }
  // Set last, so it holds whatever either branch did before.
  AWorkbook.SetExternalDataAllowed(false);
}

TDocumentSaved SaveDocumentFile(TWorkbook& AWorkbook, std::u16string_view AFileName, const TPdfSource& APdf,
                                const TDocumentProgress& AProgress) {
  Report(AProgress, 0, u"Saving");
  TDocumentSaved saved;
  saved.FileName = AFileName;
  // Must be made before any writer runs, because it notes the flag at construction.
  TModifiedKeeper modified(AWorkbook);
  try {
    if (IsPdfFileName(AFileName)) {
      saved.Kind = dskPdf;
      saved.Messages = ExportDocumentPdf(AWorkbook, AFileName, TPrintJobSettings::Default(), APdf);
      // Restored after success as well: a PDF cannot stand in for the workbook, so exporting one
      // must not count as saving it.
      modified.Restore();
      Report(AProgress, 100, u"Done");
      return saved;
    }
    TQuadrivonFileFormat format = FileFormatFromExtension(AFileName);
    // ffAuto alone does not tell a missing extension from an unknown one. "report" becomes
    // "report.qdv", while "report.xyz" falls through to the default case and throws. The path
    // below is therefore built from saved.FileName and not from AFileName.
    if (format == ffAuto && HasNoExtension(AFileName)) {
      saved.FileName += u".qdv";
      format = ffQdv;
    }
    Report(AProgress, 50, u"Writing");
    const std::string path = Utf16ToUtf8(saved.FileName);
    // After a successful write in one of the three workbook formats the flag stays as the writer
    // left it; only CSV restores it here.
    switch (format) {
      case ffQdv: TQdvIO::SaveToFile(AWorkbook, path); break;
      case ffXlsx: TXlsxWriter::SaveToFile(AWorkbook, path, &saved.Messages); break;
      case ffOds: TOdsWriter::SaveToFile(AWorkbook, path, &saved.Messages); break;
      case ffCsv:
        saved.Kind = dskCsv;
        TCsvIO::SaveToFile(AWorkbook, path, 0);
        modified.Restore();  // the other sheets, formulas and formats are not in the file
        if (std::string left = TCsvIO::OtherSheetsLeftOut(AWorkbook, 0); !left.empty())
          saved.Messages.push_back(std::move(left));
        break;
      default: throw EUnsupportedFileFormat(AFileName);
    }
  } catch (...) {
    // Also reached when a progress callback inside the try throws. The bare throw passes on the
    // same exception with its type intact.
    modified.Restore();
    throw;
  }
  // Outside the try: the file is already written, so a callback that throws here does not bring
  // the modified flag back.
  Report(AProgress, 100, u"Done");
  return saved;
}

void SaveDocumentStream(TWorkbook& AWorkbook, std::ostream& AStream, TQuadrivonFileFormat AFormat) {
  // No message list is passed to the writers, so notes on what a format cannot hold are not
  // returned from here.
  switch (AFormat) {
    case ffQdv: TQdvIO::SaveToStream(AWorkbook, AStream); break;
    case ffXlsx: TXlsxWriter::SaveToStream(AWorkbook, AStream); break;
    case ffOds: TOdsWriter::SaveToStream(AWorkbook, AStream); break;
    default: TCsvIO::ExportSheet(AWorkbook, AStream, 0); break;
  }
}

std::vector<std::string> ExportDocumentPdf(TWorkbook& AWorkbook, std::u16string_view AFileName,
                                           const TPrintJobSettings& AJob, const TPdfSource& APdf) {
  std::vector<std::string> messages;
  TPdfIO::SaveToFile(&AWorkbook, Utf16ToUtf8(AFileName), AJob, APdf.Selection, APdf.ActiveSheetIndex, 96, nullptr,
                     &messages);
  return messages;
}

void ExportDocumentCsv(TWorkbook& AWorkbook, std::u16string_view AFileName, TCsvExportOptions AOptions,
                       const TCellRange* ASelection, int32_t AActiveSheetIndex) {
  // AOptions is the function's own copy, so the caller's options stay unchanged. When the
  // selection is asked for but no range is given, the one already in the options stands.
  if (AOptions.What == pwSelection && ASelection) AOptions.Selection = *ASelection;
  const bool modified = AWorkbook.Modified();
  // A local guard: its destructor runs on a normal return and on an exception alike, so the export
  // needs no catch block.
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

// ---- what a load or save has to tell ----

TDocumentMessages DocumentMessages(TDocumentAction AAction, std::u16string_view AFileName,
                                   const std::vector<std::string>& ALines) {
  TDocumentMessages messages;
  messages.Action = AAction;
  messages.FileName = AFileName;
  for (const std::string& line : ALines) messages.Lines.push_back(Utf8ToUtf16(line));
  return messages;
}

std::u16string DocumentMessagesText(const TDocumentMessages& AMessages) {
  const std::u16string_view name = AMessages.FileName;
  const std::size_t slash = name.find_last_of(u"/\\");
  const std::u16string_view shortName = slash == std::u16string_view::npos ? name : name.substr(slash + 1);
  // The short name is empty for a stream and also for a name ending in a separator; both read "The
  // workbook".
  std::u16string text = shortName.empty() ? std::u16string(u"The workbook") : u"\"" + std::u16string(shortName) + u"\"";
  text += AMessages.Action == daSave ? u" was saved with these notes:" : u" was opened with these notes:";
  for (const std::u16string& line : AMessages.Lines) text += u"\n" + line;
  return text;
}

bool RaiseDocumentMessages(const TDocumentMessages& AMessages, const std::function<void(bool& AHandled)>& ARaise,
                           bool AUserStarted) {
  if (AMessages.Empty()) return false;
  bool handled = false;
  if (ARaise) ARaise(handled);
  // The handler above runs whoever started the action; AUserStarted only decides whether the
  // message box may follow. Without a handler the lines count as unhandled.
  return AUserStarted && !handled;
}

// ---- the user's Open, Save and Save As ----

const std::vector<TDocumentFileType>& DocumentFileTypes() {
  // Built once, and the returned reference stays valid until the program ends. DocumentFileFilter
  // is generated from this list, so the order here is also the order in the filter.
  static const std::vector<TDocumentFileType> types{
      {u"Workbooks", {u"*.xlsx", u"*.xlsm", u"*.ods", u"*.qdv", u"*.csv"}},
      {u"Excel workbooks", {u"*.xlsx", u"*.xlsm"}},
      {u"OpenDocument", {u"*.ods"}},
      {u"Quadrivon", {u"*.qdv"}},
      {u"CSV", {u"*.csv"}},
      {u"All files", {u"*"}},
  };
  return types;
}

std::u16string DocumentFileFilter() {
  std::u16string filter;
  for (const TDocumentFileType& type : DocumentFileTypes()) {
    // The bar goes before every type but the first, so the filter does not end in one. The second
    // type adds "|Excel workbooks|*.xlsx;*.xlsm".
    if (!filter.empty()) filter += u'|';
    filter += type.Name + u'|';
    for (std::size_t i = 0; i < type.Patterns.size(); ++i) filter += (i ? u";" : u"") + type.Patterns[i];
  }
  return filter;
}

namespace {

// A failed load or save is the user's to read, not the caller's to catch.
template <class TDo>
bool Attempt(const TDocumentCommandHost& AHost, TDo&& ADo) {
  // Only exceptions derived from std::exception are caught; others pass through to the caller.
  // Without a ShowError the failure shows in the false result alone.
  try {
    ADo();
    return true;
  } catch (const std::exception& e) {
    if (AHost.ShowError) AHost.ShowError(Utf8ToUtf16(e.what()));
    return false;
  }
}

}  // namespace

bool RunOpenCommand(const TDocumentCommandHost& AHost) {
  std::u16string name;
  // The dialog runs outside Attempt, so an exception from it reaches the caller. ChooseFile must
  // be set, since calling an empty function throws.
  if (!AHost.ChooseFile(false, name)) return false;
  return Attempt(AHost, [&] { AHost.Load(name); });
}

bool RunSaveCommand(const TDocumentCommandHost& AHost) {
  // For a snapshot the dialog still proposes the document's own name, as only an empty name is
  // replaced by "Book1.xlsx".
  if (AHost.DocumentFileName.empty() || AHost.Snapshot) return RunSaveAsCommand(AHost);
  return Attempt(AHost, [&] { AHost.Save(AHost.DocumentFileName); });
}

bool RunSaveAsCommand(const TDocumentCommandHost& AHost) {
  std::u16string name = AHost.DocumentFileName.empty() ? std::u16string(u"Book1.xlsx") : AHost.DocumentFileName;
  if (!AHost.ChooseFile(true, name)) return false;
  return Attempt(AHost, [&] { AHost.Save(name); });
}

std::u16string SaveChangesQuestion(std::u16string_view ADocumentFileName) {
  const size_t slash = ADocumentFileName.find_last_of(u"/\\");
  // "docs/Plan.ods" is asked about as "Save changes to Plan.ods?".
  const std::u16string_view name = slash == std::u16string_view::npos ? ADocumentFileName : ADocumentFileName.substr(slash + 1);
  return u"Save changes to " + (name.empty() ? std::u16string(u"the new workbook") : std::u16string(name)) + u"?";
}

bool MayDiscardDocument(bool AModified, std::u16string_view ADocumentFileName,
                        const std::function<TSaveChangesAnswer(const std::u16string& AQuestion)>& AAsk,
                        const std::function<bool()>& ASave) {
  if (!AModified) return true;
  // AAsk is called only for a modified workbook. The result of ASave is passed on as it is, so a
  // save that reports false keeps the workbook, as does any answer not handled here.
  switch (AAsk(SaveChangesQuestion(ADocumentFileName))) {
    case scaDiscard: return true;
    case scaSave: return ASave();
    case scaCancel: break;
  }
  return false;
}

}  // namespace Quadrivon::Frontend
