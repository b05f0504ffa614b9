#pragma once
// The FireMonkey printer: one process-wide TPrinter (Printer()) over the page sinks of
// platform/ui. It offers the application's own sinks (a PDF file, PNG pages, added with
// AddPrinter) and the destinations of the system spooler; the chosen one is what BeginDoc opens.
// BeginDoc raises EPrinter when no printer exists or the chosen one cannot start.
//
// Units: the canvas counts in device pixels at DPI (its scale is 1), PageWidth and PageHeight
// are the paper in those pixels with the orientation applied. Paper sizes are inches, portrait.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FMX.Graphics.hpp"
#include "Quadrivon.Platform.Ui.Print.hpp"

namespace Fmx {

enum class TPrinterOrientation : uint8_t { poPortrait, poLandscape };

class EPrinter : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TPrinter {
 public:
  TPrinter() = default;
  ~TPrinter();
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  // The application's sinks first, then the spooler's destinations (read once, again after
  // Refresh).
  const std::vector<std::u16string>& Printers();
  void Refresh();
  // -1 when none is chosen; an index outside the list raises EPrinter.
  int32_t PrinterIndex();
  void SetPrinterIndex(int32_t AIndex);
  std::u16string PrinterName();
  // Raises EPrinter when the name is not on offer.
  void SetPrinterName(const std::u16string& AName);
  // An application's own sink under its Name(); replaces a sink of that name.
  void AddPrinter(std::shared_ptr<Quadrivon::Platform::IUiPrinter> APrinter);
  void RemovePrinter(const std::u16string& AName);
  // The chosen printer's sink (the spooler's made on demand); null when no printer exists.
  std::shared_ptr<Quadrivon::Platform::IUiPrinter> Sink();
  bool HasPrinter() { return Sink() != nullptr; }
  int32_t SpoolTimeoutMs = 30000;

  TPrinterOrientation Orientation = TPrinterOrientation::poPortrait;
  double PaperWidthInches = 8.5;
  double PaperHeightInches = 11.0;
  std::u16string Title;

  void BeginDoc();
  void NewPage();
  // Delivers the document; raises EPrinter with the sink's reason (the document is closed
  // either way).
  void EndDoc();
  void Abort();
  bool Printing() const noexcept { return FPrinting; }
  int32_t PageNumber() const noexcept { return FPageNumber; }
  // Valid while printing: draws on the current page.
  TCanvas& Canvas() noexcept { return FCanvas; }
  int32_t DPI();
  int32_t PageWidth();
  int32_t PageHeight();

 private:
  Quadrivon::Platform::TUiPrinterChoice FChoice;
  std::shared_ptr<Quadrivon::Platform::IUiPrinter> FOpen;
  TCanvas FCanvas;
  bool FPrinting = false;
  int32_t FPageNumber = 0;
  int32_t FDPI = 300;
};

// The process's printer, made on first use.
TPrinter* Printer();
// Replaces it (null: a fresh one on next use).
void SetPrinter(std::unique_ptr<TPrinter> APrinter);

}  // namespace Fmx
