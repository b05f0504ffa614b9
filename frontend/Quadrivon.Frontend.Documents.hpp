#pragma once
// The file road of both controls: which reader or writer a file name or stream format asks for,
// the progress phases a host sees, and the rules that keep a failure from costing the user
// anything. A file is read completely into a workbook of its own before anything of the shown
// document changes, so a missing, truncated, mislabelled or unreadable file leaves the previous
// content (and the caller its file name and views). A save that fails leaves the target file, the
// document name and the modified flag as they were. A CSV file holds one sheet's values only: a
// save to CSV keeps the workbook modified and does not become the document's name.
//
// A load or save that succeeded may still have something to say: what a reader did not understand
// (a dropped chart, a broken drawing, a part it could not keep) and what a file could not hold
// (macros under an .xlsx name). Those lines travel with the read or saved document; the controls
// keep them for the host, raise their event, and show them in a message box when the user started
// the load or save through the control's own commands and the host did not handle them.
//
// The control resets and refreshes its children around these calls; everything here is about the
// workbook and the files.
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.IO.Csv.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {
class TWorkbook;
struct TPrintJobSettings;
}  // namespace Quadrivon

namespace Quadrivon::Frontend {

// "Unsupported file format: <the name as given>".
class EUnsupportedFileFormat : public std::runtime_error {
 public:
  explicit EUnsupportedFileFormat(std::u16string_view AFileName);
};

// Percent and status text: 0 "Loading", 50 "Reading", 100 "Done"; 0 "Saving", 50 "Writing",
// 100 "Done" (a PDF: 0 and 100 only).
using TDocumentProgress = std::function<void(int32_t APercent, const std::u16string& AStatus)>;

// A document read but not yet shown.
struct TDocumentRead {
  TDocumentRead();
  TDocumentRead(TDocumentRead&&) noexcept;
  TDocumentRead& operator=(TDocumentRead&&) noexcept;
  ~TDocumentRead();

  TQuadrivonFileFormat Format = ffAuto;
  std::unique_ptr<TWorkbook> Content;  // a whole workbook (native, XLSX, ODS)
  std::string CsvText;                 // a CSV file's text, for the shown workbook's first sheet
  bool Snapshot = false;               // read from a copy: another program holds the file
  std::vector<std::string> Messages;   // what the reader left out or did not understand
};

// How a document file is opened: the core's shared open (a private copy when another program
// holds the file, AIsCopy then true). A host or a test may route it elsewhere; null restores it.
using TDocumentOpener =
    std::function<void(const std::string& AFileName, std::unique_ptr<std::istream>& AStream, bool& AIsCopy)>;
void SetDocumentOpener(TDocumentOpener AOpener);

// Progress 0 "Loading"; the shared open ("File not found: <name>"; a copy when the file is held);
// progress 50 "Reading"; the reader chosen by the extension, or EUnsupportedFileFormat. Any
// reader's exception propagates. Nothing of any shown workbook is touched.
TDocumentRead ReadDocumentFile(std::u16string_view AFileName, const TDocumentProgress& AProgress);

// The stream from its current position: native, XLSX or ODS, any other format as CSV.
TDocumentRead ReadDocumentStream(std::istream& AStream, TQuadrivonFileFormat AFormat);

// Puts a read document into the shown workbook: a whole workbook's content replaces the shown
// content (the history is cleared, since its steps belong to the old content); CSV text replaces
// the cells of the first sheet, keeping the other sheets, the styles and the history, and marks
// the workbook modified (rows, columns or fields past the sheet's limits add a line to
// ARead.Messages). Either way the workbook makes no network request until the host allows external
// data again. The read document's content is used up; its messages stay.
void InstallDocument(TWorkbook& AWorkbook, TDocumentRead& ARead);

enum TDocumentSaveKind : uint8_t {
  dskWorkbook,  // the whole workbook: the name written becomes the document's name
  dskCsv,       // the first sheet's values only
  dskPdf,       // pages of the active sheet
};

struct TDocumentSaved {
  TDocumentSaveKind Kind = dskWorkbook;
  std::u16string FileName;            // as written: ".qdv" appended to a name without an extension
  std::vector<std::string> Messages;  // what the file could not hold (macros under an .xlsx name), or
                                      // what a PDF's layout tells (a paper printed on the default one)
};

// What a PDF export prints: the selection's range (used when the job asks for the selection)
// and the active sheet.
struct TPdfSource {
  TCellRange Selection{1, 1, 1, 1};
  int32_t ActiveSheetIndex = 0;
};

// Progress 0 "Saving"; a ".pdf" name (any case) writes the PDF and reports 100 "Done". Otherwise a
// name without an extension gets ".qdv"; progress 50 "Writing"; an unknown extension raises
// EUnsupportedFileFormat naming AFileName as given; the writer runs through the safe save; 100
// "Done". On failure the modified flag is what it was before the call.
TDocumentSaved SaveDocumentFile(TWorkbook& AWorkbook, std::u16string_view AFileName, const TPdfSource& APdf,
                                const TDocumentProgress& AProgress);

// Native, XLSX or ODS to the stream; any other format writes the first sheet as CSV. The XLSX and
// ODS writers clear the modified flag; the native and CSV ones do not.
void SaveDocumentStream(TWorkbook& AWorkbook, std::ostream& AStream, TQuadrivonFileFormat AFormat);

// The PDF of APdf's sheet (or selection, or workbook, as the job says) at 96 dots per inch, through
// the safe save; the file name is used as given. What the layout tells the user comes back (a
// sheet's paper that cannot be printed, printed on the default paper).
std::vector<std::string> ExportDocumentPdf(TWorkbook& AWorkbook, std::u16string_view AFileName,
                                           const TPrintJobSettings& AJob, const TPdfSource& APdf);

// The CSV export of the selection (when the options ask for it and ASelection is given), the active
// sheet or every visible sheet, next to AFileName with the extension ".csv"; the modified flag
// stays as it was.
void ExportDocumentCsv(TWorkbook& AWorkbook, std::u16string_view AFileName, TCsvExportOptions AOptions,
                       const TCellRange* ASelection, int32_t AActiveSheetIndex);

// True when the name's extension is ".pdf" in any case.
bool IsPdfFileName(std::u16string_view AFileName) noexcept;

// ---- what a load or save has to tell ----

enum TDocumentAction : uint8_t { daLoad, daSave };

// The lines one load or save left for the host: empty when the file held everything.
struct TDocumentMessages {
  TDocumentAction Action = daLoad;
  std::u16string FileName;  // as the call named it; empty for a stream
  std::vector<std::u16string> Lines;
  bool Empty() const noexcept { return Lines.empty(); }
};

TDocumentMessages DocumentMessages(TDocumentAction AAction, std::u16string_view AFileName,
                                   const std::vector<std::string>& ALines);

// The message box's text: a first line naming the file (its last path segment) and what happened,
// then one line per message.
std::u16string DocumentMessagesText(const TDocumentMessages& AMessages);

// Raises the host's handler (may be empty; AHandled starts false) when there is something to say.
// True when the lines still want the message box: the user started the load or save and the
// handler left them unhandled.
bool RaiseDocumentMessages(const TDocumentMessages& AMessages, const std::function<void(bool& AHandled)>& ARaise,
                           bool AUserStarted);

// ---- the user's Open, Save and Save As ----

// The kinds of file the file dialogs offer, the first one chosen by default.
struct TDocumentFileType {
  std::u16string Name;
  std::vector<std::u16string> Patterns;  // "*.xlsx"
};
const std::vector<TDocumentFileType>& DocumentFileTypes();
// The same as a file dialog filter: "Workbooks|*.xlsx;*.xlsm|...|All files|*".
std::u16string DocumentFileFilter();

// What the commands need of a control and its toolkit.
struct TDocumentCommandHost {
  // The file dialog (a save dialog when ASave): AFileName proposed in, chosen out; false when
  // cancelled.
  std::function<bool(bool ASave, std::u16string& AFileName)> ChooseFile;
  // The control's load and save as the user's own: they report their messages themselves.
  std::function<void(const std::u16string&AFileName)> Load, Save;
  // An error message box.
  std::function<void(const std::u16string& AText)> ShowError;
  std::u16string DocumentFileName;  // the shown document's name; empty for a new workbook
  bool Snapshot = false;            // a read-only copy: Save asks for a name
};

// The file dialog, then the load. A failure is shown in the error box and keeps the shown
// document. False when cancelled or failed.
bool RunOpenCommand(const TDocumentCommandHost& AHost);
// Saves under the document's name; a new workbook or a read-only snapshot asks for one first, as
// Save As does.
bool RunSaveCommand(const TDocumentCommandHost& AHost);
// The save dialog, proposing the document's name ("Book1.xlsx" for a new workbook), then the save.
bool RunSaveAsCommand(const TDocumentCommandHost& AHost);

// Before a workbook goes (a new one, another file, the window closing), a modified one is offered
// for saving: "Save changes to NAME?", NAME being the file's name without its folder, or "the new
// workbook" when it has none.
std::u16string SaveChangesQuestion(std::u16string_view ADocumentFileName);
enum TSaveChangesAnswer : uint8_t { scaSave, scaDiscard, scaCancel };
// True when the workbook may go: it was not modified (nothing is asked), the answer was No, or Yes
// and ASave saved it. Cancel, or a save that failed or was cancelled, keeps it.
bool MayDiscardDocument(bool AModified, std::u16string_view ADocumentFileName,
                        const std::function<TSaveChangesAnswer(const std::u16string& AQuestion)>& AAsk,
                        const std::function<bool()>& ASave);

}  // namespace Quadrivon::Frontend
