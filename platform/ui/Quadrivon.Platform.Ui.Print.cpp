/*
 * Turns drawn pages into print output and keeps the list of printers to choose from. The PDF and
 * PNG printers share one order of calls: BeginDoc, NewPage for each page, then EndDoc or Abort.
 * The PDF printer gathers the document in memory and hands it to Deliver, which writes a file or
 * sends a CUPS job, while the PNG printer writes an image per page as it goes. Spooler calls run
 * on a worker thread that shares a TCupsJobState with its waiting caller, so a stalled print
 * server holds the caller no longer than its time-out.
 */
#include "Quadrivon.Platform.Ui.Print.hpp"

#include <cairo-pdf.h>
#include <cups/cups.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "Quadrivon.Platform.Thread.hpp"
#include "Quadrivon.Platform.Ui.hpp"
#include "Quadrivon.Platform.Unicode.hpp"

namespace Quadrivon::Platform {

namespace {

cairo_status_t AppendToString(void* AClosure, const unsigned char* AData, unsigned int ALength) {
  static_cast<std::string*>(AClosure)->append(reinterpret_cast<const char*>(AData), ALength);
  return CAIRO_STATUS_SUCCESS;
}

// The paper as it lies: portrait sizes swapped for landscape; a size that is not a positive
// number is Letter's.
void PaperAsPrinted(const TUiPrintDocumentInfo& AInfo, double& AWidth, double& AHeight) {
  // Each side is judged by itself, and the swap comes last: width 0 and height 14 give 8.5 x 14,
  // or 14 x 8.5 in landscape.
  const auto valid = [](double v) { return std::isfinite(v) && v > 0.01 && v < 200; };
  AWidth = valid(AInfo.PaperWidthInches) ? AInfo.PaperWidthInches : 8.5;
  AHeight = valid(AInfo.PaperHeightInches) ? AInfo.PaperHeightInches : 11.0;
  if (AInfo.Orientation == upoLandscape) std::swap(AWidth, AHeight);
}

// Printer names from the spooler; bytes that are not UTF-8 become U+FFFD.
std::u16string ToUtf16(const char* AText) {
  std::u16string out;
  const auto* p = reinterpret_cast<const unsigned char*>(AText ? AText : "");
  while (*p) {
    uint32_t cp = 0xFFFD;
    int extra = 0;
    if (*p < 0x80) cp = *p;
    else if ((*p & 0xE0) == 0xC0) cp = *p & 0x1F, extra = 1;
    else if ((*p & 0xF0) == 0xE0) cp = *p & 0x0F, extra = 2;
    else if ((*p & 0xF8) == 0xF0) cp = *p & 0x07, extra = 3;
    ++p;
    // Stops at the first byte that is not a continuation byte, the terminating zero included, so a
    // cut-off sequence never reads past the end. For C3 A9 the lead leaves 3, and (3 << 6) | 0x29
    // gives U+00E9.
    for (; extra > 0 && (*p & 0xC0) == 0x80; --extra, ++p) cp = (cp << 6) | (*p & 0x3F);
    if (extra > 0 || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp >= 0x10000) {
      // Beyond U+FFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, which gives D83D
      // and DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

}  // namespace

// --- PDF in memory ---

TUiPdfPrinterBase::~TUiPdfPrinterBase() { Close(); }

// Clears both pointers, so it can be called again at no cost; a null FSurface is also what tells
// BeginDoc that no document is open.
void TUiPdfPrinterBase::Close() {
  if (FCr) cairo_destroy(FCr);
  FCr = nullptr;
  if (FSurface) cairo_surface_destroy(FSurface);
  FSurface = nullptr;
}

void TUiPdfPrinterBase::BeginDoc(const TUiPrintDocumentInfo& AInfo) {
  if (FSurface) throw EUiPrintError("Printing in progress");
  FInfo = AInfo;
  if (FInfo.DPI < 1) FInfo.DPI = DefaultDPI();
  FBytes.clear();
  FPages = 0;
  double w = 0, h = 0;
  PaperAsPrinted(FInfo, w, h);
  // PDF surfaces are measured in points, 72 to the inch, so Letter is 612 x 792. Cairo keeps the
  // address of FBytes and appends to it until the surface is finished.
  FSurface = cairo_pdf_surface_create_for_stream(AppendToString, &FBytes, w * 72, h * 72);
  if (cairo_surface_status(FSurface) != CAIRO_STATUS_SUCCESS) {
    // Without this the failed surface would make the next BeginDoc report printing in progress.
    Close();
    throw EUiPrintError("Cannot start the print document");
  }
  if (!FInfo.Title.empty())
    cairo_pdf_surface_set_metadata(FSurface, CAIRO_PDF_METADATA_TITLE, ToUtf8(FInfo.Title).c_str());
}

// A page is emitted only when the next one starts or the document ends. The returned context stays
// owned by the printer and must not be used after the next NewPage, EndDoc or Abort.
cairo_t* TUiPdfPrinterBase::NewPage() {
  if (!FSurface) throw EUiPrintError("Printer is not printing");
  if (FCr) {
    cairo_show_page(FCr);
    cairo_destroy(FCr);
  }
  FCr = cairo_create(FSurface);
  // Lets callers draw in device units: at 300 DPI the factor is 0.24, so 300 units make 72 points,
  // one inch.
  cairo_scale(FCr, 72.0 / FInfo.DPI, 72.0 / FInfo.DPI);
  ++FPages;
  return FCr;
}

void TUiPdfPrinterBase::EndDoc() {
  if (!FSurface) throw EUiPrintError("Printer is not printing");
  if (FCr) {
    cairo_show_page(FCr);
    cairo_destroy(FCr);
    FCr = nullptr;
  }
  // Finishing writes the rest of the PDF into FBytes, so it must come before the bytes are taken,
  // and the status must be read before Close lets go of the surface.
  cairo_surface_finish(FSurface);
  const bool ok = cairo_surface_status(FSurface) == CAIRO_STATUS_SUCCESS;
  Close();
  if (!ok) throw EUiPrintError("Cannot finish the print document");
  if (FPages == 0) throw EUiPrintError("Nothing was printed");
  std::string bytes;
  // The document is closed and FBytes emptied before Deliver runs, so a Deliver that throws still
  // leaves the printer ready for another BeginDoc.
  bytes.swap(FBytes);
  Deliver(bytes, FInfo);
}

void TUiPdfPrinterBase::Abort() {
  Close();
  // Cleared after Close, because destroying an unfinished surface can still append to FBytes.
  FBytes.clear();
}

void TUiPdfFilePrinter::Deliver(const std::string& APdf, const TUiPrintDocumentInfo&) {
  if (FPath.empty()) throw EUiPrintError("No output file for the PDF printer");
  // The document goes to a neighbouring file first and is renamed over the target once complete,
  // so a failed write leaves an earlier file at FPath as it was.
  const std::string temp = FPath + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(APdf.data(), static_cast<std::streamsize>(APdf.size()));
    // Closed before the check, since buffered data may fail to reach the disk only at this point.
    out.close();
    if (!out) {
      std::remove(temp.c_str());
      throw EUiPrintError("Cannot write the file " + FPath);
    }
  }
  if (std::rename(temp.c_str(), FPath.c_str()) != 0) {
    std::remove(temp.c_str());
    throw EUiPrintError("Cannot write the file " + FPath);
  }
}

// --- PNG per page ---

TUiPngPagePrinter::~TUiPngPagePrinter() { DropPage(); }

void TUiPngPagePrinter::DropPage() {
  if (FCr) cairo_destroy(FCr);
  FCr = nullptr;
  if (FSurface) cairo_surface_destroy(FSurface);
  FSurface = nullptr;
}

void TUiPngPagePrinter::BeginDoc(const TUiPrintDocumentInfo& AInfo) {
  if (FOpen) throw EUiPrintError("Printing in progress");
  const int32_t dpi = AInfo.DPI > 0 ? AInfo.DPI : FDPI;
  double w = 0, h = 0;
  PaperAsPrinted(AInfo, w, h);
  // 8.5 inches at 96 DPI give 816 pixels. The upper bound is the longest side a Cairo image
  // surface accepts.
  FWidthPx = std::clamp(static_cast<int32_t>(std::lround(w * dpi)), 1, 32767);
  FHeightPx = std::clamp(static_cast<int32_t>(std::lround(h * dpi)), 1, 32767);
  FPages = 0;
  FPending.clear();
  FOpen = true;
}

// Writes the current page, if there is one, and releases it even when writing fails. NewPage has
// already counted the page, so the first file ends in "-1.png"; only files written successfully
// enter FPending.
void TUiPngPagePrinter::FlushPage() {
  if (!FSurface) return;
  cairo_surface_flush(FSurface);
  const std::string path = FPrefix + "-" + std::to_string(FPages) + ".png";
  const bool ok = cairo_surface_write_to_png(FSurface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  DropPage();
  if (!ok) throw EUiPrintError("Cannot write the file " + path);
  FPending.push_back(path);
}

cairo_t* TUiPngPagePrinter::NewPage() {
  if (!FOpen) throw EUiPrintError("Printer is not printing");
  FlushPage();
  FSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, FWidthPx, FHeightPx);
  FCr = cairo_create(FSurface);
  // A context made on a failed surface carries that surface's error, so this one check covers both
  // creations.
  if (cairo_status(FCr) != CAIRO_STATUS_SUCCESS) {
    DropPage();
    throw EUiPrintError("Cannot start a page");
  }
  // A new RGB24 surface is black; the paper is painted white and the source set back to black for
  // the caller.
  cairo_set_source_rgb(FCr, 1, 1, 1);
  cairo_paint(FCr);
  cairo_set_source_rgb(FCr, 0, 0, 0);
  ++FPages;
  return FCr;
}

void TUiPngPagePrinter::EndDoc() {
  if (!FOpen) throw EUiPrintError("Printer is not printing");
  try {
    FlushPage();
  } catch (...) {
    // If the last page cannot be written, the earlier pages' files are removed too, and the
    // printer is left closed.
    Abort();
    throw;
  }
  FOpen = false;
  FFiles = std::move(FPending);
  FPending.clear();
  if (FFiles.empty()) throw EUiPrintError("Nothing was printed");
}

// Deletes the page files of the open document. A successful EndDoc has emptied FPending, so an
// Abort after it removes no files.
void TUiPngPagePrinter::Abort() {
  DropPage();
  for (const std::string& f : FPending) std::remove(f.c_str());
  FPending.clear();
  FOpen = false;
}

// --- CUPS ---

namespace {

// Shared by the main thread and the worker that talks to the spooler. A worker the main thread
// stopped waiting for keeps it alive until it comes back from libcups.
struct TCupsJobState {
  // Set by the waiting thread on time-out; the worker sees it through KeepWaiting and between the
  // pieces of the document.
  std::atomic<bool> Cancel{false};
  // Set last by the worker. The plain fields it fills may be read by the waiting thread only after
  // this is true.
  std::atomic<bool> Done{false};
  std::atomic<int32_t> JobId{0};
  std::string Error;  // written by the worker before Done
  std::string Destination, Title, Pdf;
  std::string Media;  // "Custom.11x8.5in": the paper as it lies
  std::vector<TUiCupsDestination> Destinations;
};

// Called by libcups while it waits for the server: 0 ends the wait.
int KeepWaiting(http_t*, void* AState) { return static_cast<TCupsJobState*>(AState)->Cancel ? 0 : 1; }

http_t* ConnectSpooler(int32_t ATimeoutMs, TCupsJobState* AState) {
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              std::clamp(ATimeoutMs, 1, 10000), nullptr);
  // KeepWaiting is asked about every 0.1 s of waiting, so a cancelled worker soon gives up. The
  // state must outlive the connection, which the caller has to close.
  if (http) httpSetTimeout(http, 0.1, KeepWaiting, AState);
  return http;
}

// IPP's lowest codes mean success, so a job taken with some options ignored or substituted does
// not count as failed.
bool Failed(ipp_status_t AStatus) { return AStatus > IPP_STATUS_OK_CONFLICTING; }

// Runs on the worker and reports trouble through Error instead of throwing, since an exception
// leaving a thread function ends the process.
void SendJob(TCupsJobState& AState, int32_t AConnectMs) {
  http_t* http = ConnectSpooler(AConnectMs, &AState);
  if (!http) {
    AState.Error = "Printer is unavailable: no print server";
    return;
  }
  const std::string& name = AState.Destination;
  const std::string& title = AState.Title;
  const std::string& pdf = AState.Pdf;
  cups_dest_t* dest = cupsGetNamedDest(http, name.c_str(), nullptr);
  cups_dinfo_t* info = dest ? cupsCopyDestInfo(http, dest) : nullptr;
  if (!dest || !info) {
    AState.Error = "Printer " + name + " is unavailable";
  } else {
    int jobId = 0;
    // The paper as the pages lie, and PostScript queues fed through Poppler's Cairo renderer,
    // which keeps the text of our pages text (the default renderer loses what Unicode says).
    cups_option_t* options = nullptr;
    int optionCount = cupsAddOption("media", AState.Media.c_str(), 0, &options);
    optionCount = cupsAddOption("pdftops-renderer", "pdftocairo", optionCount, &options);
    ipp_status_t status = cupsCreateDestJob(http, dest, info, &jobId, title.c_str(), optionCount, options);
    cupsFreeOptions(optionCount, options);
    AState.JobId = jobId;
    if (Failed(status) || jobId <= 0) {
      AState.Error = std::string("Printer refused the job: ") + cupsLastErrorString();
    } else if (cupsStartDestDocument(http, dest, info, jobId, title.c_str(), CUPS_FORMAT_PDF, 0, nullptr, 1) !=
               HTTP_STATUS_CONTINUE) {
      AState.Error = std::string("Printer refused the document: ") + cupsLastErrorString();
    } else {
      // Sending in pieces lets Cancel be checked in between: 150000 bytes go as 65536, 65536 and
      // 18928.
      constexpr size_t Chunk = 65536;
      bool written = true;
      for (size_t at = 0; at < pdf.size() && written && !AState.Cancel; at += Chunk)
        written = cupsWriteRequestData(http, pdf.data() + at, std::min(Chunk, pdf.size() - at)) == HTTP_STATUS_CONTINUE;
      status = cupsFinishDestDocument(http, dest, info);
      if (!written || Failed(status))
        AState.Error = std::string("Printer did not take the document: ") + cupsLastErrorString();
    }
    // Given up by the main thread: the job, if the spooler made one, is withdrawn.
    if (AState.Cancel && AState.JobId > 0) {
      // A fresh connection is used because KeepWaiting, with Cancel set, ends any wait on the old
      // one.
      if (http_t* again =
              httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 2000, nullptr)) {
        cupsCancelDestJob(again, dest, AState.JobId);
        httpClose(again);
      }
    }
  }
  if (info) cupsFreeDestInfo(info);
  if (dest) cupsFreeDests(1, dest);
  httpClose(http);
}

// Runs AWork on a worker while the calling thread waits at most ATimeoutMs (real time), turning
// the main thread's event loop meanwhile. False on time-out: the worker is then cancelled and
// left to finish on its own.
bool RunWorker(const std::shared_ptr<TCupsJobState>& AState, int32_t ATimeoutMs,
               std::function<void(TCupsJobState&)> AWork) {
  // The worker holds its own reference to the state, so AWork may outlive this call and must not
  // refer to the caller's locals.
  std::thread worker([AState, Work = std::move(AWork)] {
    Work(*AState);
    AState->Done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(1, ATimeoutMs));
  while (!AState->Done) {
    if (std::chrono::steady_clock::now() >= deadline) {
      AState->Cancel = true;
      worker.detach();
      return false;
    }
    // On the main thread, event handlers can run while the caller is still inside this call.
    if (IsMainThread()) {
      if (!UiBackend().ProcessMessages()) CheckSynchronize(5);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  worker.join();
  return true;
}

}  // namespace

// An empty list can mean a time-out, no print server or no queues; callers cannot tell which.
std::vector<TUiCupsDestination> CupsDestinations(int32_t ATimeoutMs) {
  auto state = std::make_shared<TCupsJobState>();
  const bool done = RunWorker(state, ATimeoutMs, [ATimeoutMs](TCupsJobState& AState) {
    if (http_t* http = ConnectSpooler(ATimeoutMs, &AState)) {
      cups_dest_t* dests = nullptr;
      const int count = cupsGetDests2(http, &dests);
      for (int i = 0; i < count; ++i)
        if (!dests[i].instance) AState.Destinations.push_back({ToUtf16(dests[i].name), dests[i].is_default != 0});
      cupsFreeDests(count, dests);
      httpClose(http);
    }
  });
  // After a time-out the worker may still be filling the list, so it is not read.
  return done ? state->Destinations : std::vector<TUiCupsDestination>{};
}

void TUiCupsPrinter::Deliver(const std::string& APdf, const TUiPrintDocumentInfo& AInfo) {
  auto state = std::make_shared<TCupsJobState>();
  state->Destination = ToUtf8(FDestination);
  state->Title = AInfo.Title.empty() ? std::string("Quadrivon") : ToUtf8(AInfo.Title);
  state->Pdf = APdf;
  double w = 0, h = 0;
  PaperAsPrinted(AInfo, w, h);
  char media[64];
  // Four significant digits without trailing zeros: 8.5 x 11 in landscape gives "Custom.11x8.5in".
  std::snprintf(media, sizeof media, "Custom.%.4gx%.4gin", w, h);
  state->Media = media;
  const int32_t connectMs = std::min(FTimeoutMs, 10000);
  const bool done = RunWorker(state, FTimeoutMs, [connectMs](TCupsJobState& AState) { SendJob(AState, connectMs); });
  if (!done) throw EUiPrintError("Printer did not accept the job in time");
  // Stored before the error check, so the number is kept even when the job was created but its
  // document was refused.
  FLastJobId = state->JobId;
  if (!state->Error.empty()) throw EUiPrintError(state->Error);
}

// ---- the printers on offer ----

void TUiPrinterChoice::ListNames() {
  FNames.clear();
  for (const TEntry& e : FEntries) FNames.push_back(e.Name);
}

void TUiPrinterChoice::Load() {
  if (FLoaded) return;
  // Set before the spooler is asked: the wait can run event handlers, and one that calls back here
  // returns at once instead of starting a second load.
  FLoaded = true;
  // Drops the spooler's entries and keeps the printers passed to Add, which alone carry a Sink.
  std::erase_if(FEntries, [](const TEntry& e) { return !e.Sink; });
  int32_t defaultIndex = -1;
  for (const TUiCupsDestination& d : CupsDestinations(5000)) {
    // A queue named like an entry already listed is left out, so names stay unique.
    if (std::any_of(FEntries.begin(), FEntries.end(), [&](const TEntry& e) { return e.Name == d.Name; })) continue;
    if (d.IsDefault) defaultIndex = static_cast<int32_t>(FEntries.size());
    FEntries.push_back({d.Name, nullptr});
  }
  ListNames();
  if (FIndex >= static_cast<int32_t>(FEntries.size())) FIndex = -1;
  // A choice that is still in range stands; otherwise the spooler's default queue is taken, or
  // else the first entry.
  if (FIndex < 0 && !FEntries.empty()) FIndex = defaultIndex >= 0 ? defaultIndex : 0;
}

const std::vector<std::u16string>& TUiPrinterChoice::Names() {
  Load();
  return FNames;
}

void TUiPrinterChoice::Refresh() {
  // Name() would itself load the list, so it is asked only when loaded. The choice is then found
  // again by name, as positions may have changed.
  const std::u16string current = FLoaded ? Name() : std::u16string();
  FLoaded = false;
  FIndex = -1;
  Load();
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].Name == current) FIndex = static_cast<int32_t>(i);
}

int32_t TUiPrinterChoice::Index() {
  Load();
  return FIndex;
}

// -1 is accepted and means no printer, for which Sink returns null.
bool TUiPrinterChoice::SetIndex(int32_t AIndex) {
  Load();
  if (AIndex < -1 || AIndex >= static_cast<int32_t>(FEntries.size())) return false;
  FIndex = AIndex;
  return true;
}

std::u16string TUiPrinterChoice::Name() {
  Load();
  return FIndex >= 0 ? FEntries[static_cast<size_t>(FIndex)].Name : std::u16string();
}

bool TUiPrinterChoice::SetName(const std::u16string& AName) {
  Load();
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].Name == AName) {
      FIndex = static_cast<int32_t>(i);
      return true;
    }
  return false;
}

// Accepts a queue the spooler did not list. Such an entry lasts until Refresh, which keeps it only
// if the spooler then reports it.
void TUiPrinterChoice::UseDestination(const std::u16string& AName) {
  if (SetName(AName)) return;
  FEntries.push_back({AName, nullptr});
  FNames.push_back(AName);
  FIndex = static_cast<int32_t>(FEntries.size()) - 1;
}

void TUiPrinterChoice::Add(std::shared_ptr<IUiPrinter> APrinter) {
  if (!APrinter) return;
  const std::u16string name = APrinter->Name();
  for (TEntry& e : FEntries)
    if (e.Name == name) {
      // An entry of the same name keeps its place, so FIndex stays right; a spooler entry becomes
      // one of the program's own.
      e.Sink = std::move(APrinter);
      return;
    }
  const auto own = std::count_if(FEntries.begin(), FEntries.end(), [](const TEntry& e) { return e.Sink != nullptr; });
  FEntries.insert(FEntries.begin() + own, TEntry{name, std::move(APrinter)});
  ListNames();
  // Keeps the same printer chosen after the insertion: with one own printer and FIndex 2, the new
  // entry goes in at 1 and the choice moves to 3.
  if (FIndex >= own) ++FIndex;
  if (FIndex < 0) FIndex = 0;
}

void TUiPrinterChoice::Remove(const std::u16string& AName) {
  const std::u16string current = FIndex >= 0 ? FEntries[static_cast<size_t>(FIndex)].Name : std::u16string();
  // Only a printer with a Sink is removed; a spooler queue of that name stays.
  std::erase_if(FEntries, [&](const TEntry& e) { return e.Name == AName && e.Sink; });
  ListNames();
  FIndex = -1;
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].Name == current) FIndex = static_cast<int32_t>(i);
  if (FIndex < 0 && !FEntries.empty()) FIndex = 0;
}

std::shared_ptr<IUiPrinter> TUiPrinterChoice::Sink(int32_t ATimeoutMs) {
  Load();
  if (FIndex < 0) return nullptr;
  TEntry& e = FEntries[static_cast<size_t>(FIndex)];
  if (e.Sink) return e.Sink;
  // Each call for a queue makes a new printer with this time-out, whereas an added printer is
  // shared between calls.
  return std::make_shared<TUiCupsPrinter>(e.Name, ATimeoutMs);
}

}  // namespace Quadrivon::Platform
