#pragma once
// The VCL printer: one process-wide TPrinter (Printer()) that prints to the page sinks of
// platform/ui. The printers it offers are the applications' own sinks (a PDF file, PNG pages,
// added with AddPrinter) and the destinations of the system spooler; choosing one by name (the
// system print dialog does) makes it the printer that BeginDoc opens.
//
// Units: the canvas counts in device pixels at PixelsPerInch (the sink's resolution), PageWidth
// and PageHeight are the paper in those pixels, the orientation applied. Paper sizes are inches.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Quadrivon.Platform.Ui.Print.hpp"
#include "Vcl.Graphics.hpp"

namespace Vcl {

enum TPrinterOrientation : uint8_t { poPortrait, poLandscape };

class EPrinter : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TPrinter {
 public:
  TPrinter();
  ~TPrinter();
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  // The printers on offer: the application's sinks first, then the spooler's destinations (read
  // once, again after Refresh).
  const std::vector<std::u16string>& Printers();
  void Refresh();
  // -1 when none is chosen; choosing an index outside the list raises EPrinter "Printer index out
  // of range".
  int32_t PrinterIndex();
  void SetPrinterIndex(int32_t AIndex);
  // The chosen printer's name; empty when none. SetPrinterName raises EPrinter when the name is
  // not on offer.
  std::u16string PrinterName();
  void SetPrinterName(const std::u16string& AName);
  // Chooses a printer by name, taking a name not on offer as a spooler destination (the system
  // print dialog knows printers that were added after the list was read).
  void UseDestination(const std::u16string& AName);
  // An application's own sink, offered under its Name(); replaces a sink of that name.
  void AddPrinter(std::shared_ptr<Quadrivon::Platform::IUiPrinter> APrinter);
  void RemovePrinter(const std::u16string& AName);
  // The sink of the chosen printer (the spooler's made on demand); null when none is chosen and
  // no printer exists.
  std::shared_ptr<Quadrivon::Platform::IUiPrinter> Sink();
  // Milliseconds the spooler has to take a job.
  int32_t SpoolTimeoutMs = 30000;

  TPrinterOrientation Orientation = poPortrait;
  double PaperWidthInches = 8.5;  // portrait
  double PaperHeightInches = 11.0;
  std::u16string Title;
  int32_t Copies = 1;
  bool Collate = true;

  // Raises EPrinter when there is no printer or it cannot start; the sink's reason is the message.
  void BeginDoc();
  void NewPage();
  // Delivers the document; raises EPrinter with the sink's reason when that fails (the document
  // is closed either way).
  void EndDoc();
  void Abort();
  bool Printing() const noexcept { return FPrinting; }
  bool Aborted() const noexcept { return FAborted; }
  int32_t PageNumber() const noexcept { return FPageNumber; }
  // Valid while printing.
  TCanvas& Canvas() noexcept { return FCanvas; }
  int32_t PixelsPerInch();
  int32_t PageWidth();
  int32_t PageHeight();

 private:
  Quadrivon::Platform::TUiPrinterChoice FChoice;
  std::shared_ptr<Quadrivon::Platform::IUiPrinter> FOpen;
  TCanvas FCanvas;
  bool FPrinting = false;
  bool FAborted = false;
  int32_t FPageNumber = 0;
  int32_t FDPI = 300;
};

// The process's printer, made on first use.
TPrinter* Printer();
// Replaces it (a test's fresh printer); null makes a fresh one on next use.
void SetPrinter(std::unique_ptr<TPrinter> APrinter);

// The system print dialog: picks Printer()'s printer and the copies.
class TPrintDialog {
 public:
  int32_t Copies = 1;
  bool Collate = true;
  // False when cancelled; after OK the chosen printer is Printer()'s, and a print-to-file
  // choice makes a PDF file sink of that path the printer.
  bool Execute();
};

}  // namespace Vcl
