#pragma once
// Printers as page sinks, shared by both toolkit layers: a document begins with its paper size,
// orientation and resolution, each page is a Cairo context to paint on, and the document ends
// (or is aborted). Three sinks: a PDF file, one PNG file per page, and the system spooler (CUPS),
// to which a job is the PDF of its pages.
//
// Units: a page's Cairo context counts in device pixels at the document's resolution, origin at
// the paper's top-left corner, y downwards; paper sizes are inches, portrait (the orientation
// swaps them). Everything is called on the main thread. The spooler hands its job over on a
// worker thread while the main thread keeps running its event loop (UiBackend().ProcessMessages),
// so timers and handed-over calls go on; a job the spooler has not taken within the time-out is
// cancelled and the printer raises.

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Quadrivon::Platform {

class EUiPrintError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TUiPageOrientation : uint8_t { upoPortrait, upoLandscape };

struct TUiPrintDocumentInfo {
  std::u16string Title;
  double PaperWidthInches = 8.5;  // portrait
  double PaperHeightInches = 11.0;
  TUiPageOrientation Orientation = upoPortrait;
  int32_t DPI = 300;  // below 1: the printer's own
};

class IUiPrinter {
 public:
  virtual ~IUiPrinter() = default;
  virtual std::u16string Name() const = 0;
  // The resolution this printer renders at unless the document asks for another.
  virtual int32_t DefaultDPI() const { return 300; }
  // Raises EUiPrintError when a document is already open or the printer cannot start one.
  virtual void BeginDoc(const TUiPrintDocumentInfo& AInfo) = 0;
  // The next page's canvas, valid until the next NewPage, EndDoc or Abort.
  virtual cairo_t* NewPage() = 0;
  // Finishes the document and delivers it; raises EUiPrintError when delivery failed.
  virtual void EndDoc() = 0;
  // Drops the open document; nothing is delivered.
  virtual void Abort() = 0;
  virtual bool Printing() const = 0;
  virtual int32_t PageCount() const = 0;
};

// Pages collected as one PDF held in memory; the base of the file and spooler sinks.
class TUiPdfPrinterBase : public IUiPrinter {
 public:
  ~TUiPdfPrinterBase() override;
  void BeginDoc(const TUiPrintDocumentInfo& AInfo) override;
  cairo_t* NewPage() override;
  void EndDoc() override;
  void Abort() override;
  bool Printing() const override { return FSurface != nullptr; }
  int32_t PageCount() const override { return FPages; }

 protected:
  // Called by EndDoc with the finished PDF.
  virtual void Deliver(const std::string& APdf, const TUiPrintDocumentInfo& AInfo) = 0;

 private:
  void Close();
  cairo_surface_t* FSurface = nullptr;
  cairo_t* FCr = nullptr;
  std::string FBytes;
  TUiPrintDocumentInfo FInfo;
  int32_t FPages = 0;
};

class TUiPdfFilePrinter final : public TUiPdfPrinterBase {
 public:
  explicit TUiPdfFilePrinter(std::string APath, std::u16string AName = u"PDF file")
      : FPath(std::move(APath)), FName(std::move(AName)) {}
  std::u16string Name() const override { return FName; }
  const std::string& Path() const noexcept { return FPath; }
  void SetPath(std::string APath) { FPath = std::move(APath); }

 protected:
  // Written to a temporary file beside the target, then renamed over it.
  void Deliver(const std::string& APdf, const TUiPrintDocumentInfo& AInfo) override;

 private:
  std::string FPath;
  std::u16string FName;
};

// One PNG per page: APrefix + "-1.png", "-2.png", ... on a white page.
class TUiPngPagePrinter final : public IUiPrinter {
 public:
  explicit TUiPngPagePrinter(std::string APrefix, int32_t ADPI = 96, std::u16string AName = u"PNG pages")
      : FPrefix(std::move(APrefix)), FDPI(ADPI > 0 ? ADPI : 96), FName(std::move(AName)) {}
  ~TUiPngPagePrinter() override;
  std::u16string Name() const override { return FName; }
  int32_t DefaultDPI() const override { return FDPI; }
  void BeginDoc(const TUiPrintDocumentInfo& AInfo) override;
  cairo_t* NewPage() override;
  void EndDoc() override;
  void Abort() override;
  bool Printing() const override { return FOpen; }
  int32_t PageCount() const override { return FPages; }
  // The files written by the last finished document.
  const std::vector<std::string>& Files() const noexcept { return FFiles; }

 private:
  void FlushPage();
  void DropPage();
  std::string FPrefix;
  int32_t FDPI;
  std::u16string FName;
  bool FOpen = false;
  int32_t FWidthPx = 0, FHeightPx = 0;
  cairo_surface_t* FSurface = nullptr;
  cairo_t* FCr = nullptr;
  int32_t FPages = 0;
  std::vector<std::string> FFiles;
  std::vector<std::string> FPending;
};

struct TUiCupsDestination {
  std::u16string Name;
  bool IsDefault = false;
};

// The spooler's destinations (the server of CUPS_SERVER or the client configuration); empty when
// no spooler answers within ATimeoutMs.
std::vector<TUiCupsDestination> CupsDestinations(int32_t ATimeoutMs = 5000);

class TUiCupsPrinter final : public TUiPdfPrinterBase {
 public:
  explicit TUiCupsPrinter(std::u16string ADestination, int32_t ATimeoutMs = 30000)
      : FDestination(std::move(ADestination)), FTimeoutMs(ATimeoutMs > 0 ? ATimeoutMs : 1) {}
  std::u16string Name() const override { return FDestination; }
  int32_t TimeoutMs() const noexcept { return FTimeoutMs; }
  void SetTimeoutMs(int32_t AValue) noexcept { FTimeoutMs = AValue > 0 ? AValue : 1; }
  // The spooler's number for the last job handed over (0 before any).
  int32_t LastJobId() const noexcept { return FLastJobId; }

 protected:
  // Raises EUiPrintError with the spooler's reason, or "Printer did not accept the job in time".
  void Deliver(const std::string& APdf, const TUiPrintDocumentInfo& AInfo) override;

 private:
  std::u16string FDestination;
  int32_t FTimeoutMs;
  int32_t FLastJobId = 0;
};

// The printers an application offers: its own sinks first (each under its Name()), then the
// spooler's destinations, read on first use and again after Refresh. One of them is chosen; the
// index follows the chosen printer when the list changes.
class TUiPrinterChoice {
 public:
  const std::vector<std::u16string>& Names();
  void Refresh();
  // -1 when none is chosen.
  int32_t Index();
  // False for an index outside -1 .. Count-1 (nothing changes).
  bool SetIndex(int32_t AIndex);
  std::u16string Name();
  // False when no printer of that name is on offer.
  bool SetName(const std::u16string& AName);
  // Chooses a spooler destination by name, offering it when the spooler did not list it.
  void UseDestination(const std::u16string& AName);
  // An application's own sink; replaces a sink of the same name.
  void Add(std::shared_ptr<IUiPrinter> APrinter);
  void Remove(const std::u16string& AName);
  // The chosen printer's sink (a spooler destination's made on demand with ATimeoutMs); null when
  // no printer exists.
  std::shared_ptr<IUiPrinter> Sink(int32_t ATimeoutMs);

 private:
  struct TEntry {
    std::u16string Name;
    std::shared_ptr<IUiPrinter> Sink;  // null for a spooler destination
  };
  void Load();
  void ListNames();
  std::vector<TEntry> FEntries;
  std::vector<std::u16string> FNames;
  bool FLoaded = false;
  int32_t FIndex = -1;
};

// What the system print dialog edits: the printer (by name) and the copies.
struct TUiPrintDialog {
  std::u16string Printer;  // proposed in, chosen out
  int32_t Copies = 1;
  bool Collate = true;
  // Set when the user chose to print to a file: the file's path.
  std::u16string OutputFile;
};

}  // namespace Quadrivon::Platform
