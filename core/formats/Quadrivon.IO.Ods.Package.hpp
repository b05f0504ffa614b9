#pragma once
// The ZIP container of an ODS package as the format wants it: the "mimetype" entry first,
// stored (not compressed) and without a data descriptor, so that a program can recognise the
// file by its first bytes; every other entry deflated as its bytes arrive, with sizes and
// checksum in a data descriptor, so the output stream need not seek. Large entries are
// compressed in blocks on several threads while the caller produces the next blocks. A package
// of 4 GiB or more (or more than 65535 entries) is refused with EOdsWriteError.

#include <cstdint>
#include <future>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.IO.Package.hpp"

namespace Quadrivon {

// The bounds ODS packages are opened within. The writer refuses a package past them, so that
// every file it saves opens again.
TXlsxArchiveLimits OdsArchiveLimits();

class EOdsWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TOdsZipWriter {
 public:
  // ALimits: the bounds the package is opened within, which the writer refuses to pass.
  explicit TOdsZipWriter(std::ostream& AStream, const TXlsxArchiveLimits& ALimits = OdsArchiveLimits())
      : FStream(AStream), FLimits(ALimits) {}
  TOdsZipWriter(const TOdsZipWriter&) = delete;
  TOdsZipWriter& operator=(const TOdsZipWriter&) = delete;

  void AddStored(std::string_view AName, std::string_view ABytes);
  void BeginEntry(std::string_view AName);
  void Write(std::string_view ABytes);
  void EndEntry();
  void AddDeflated(std::string_view AName, std::string_view ABytes) {
    BeginEntry(AName);
    Write(ABytes);
    EndEntry();
  }
  void Close();

 private:
  struct TEntry {
    std::string Name;
    uint32_t Offset = 0;
    uint32_t Crc = 0;
    uint32_t Compressed = 0;
    uint32_t Size = 0;
    uint16_t Method = 8;
    uint16_t Flags = 0;
  };
  void Emit(const void* AData, std::size_t ASize);
  // The most bytes the open entry may inflate to, as the reader opens it.
  uint64_t EntryLimit() const;
  [[noreturn]] void Refuse(const std::string& AWhat) const;
  void FlushBlock(bool AFinal);
  void FinishBatch();
  uint32_t Position32() const;

  std::ostream& FStream;
  std::vector<TEntry> FEntries;
  uint64_t FPosition = 0;
  bool FInEntry = false;
  std::string FPending;  // bytes of the open entry not yet compressed
  // The blocks being compressed while the caller produces the next ones.
  struct TBlockResult {
    std::unique_ptr<unsigned char[]> Deflated;
    std::size_t DeflatedSize = 0;
    uint32_t Crc = 0;
    std::size_t Size = 0;
  };
  struct TBatch {
    std::string Data;
    std::vector<std::future<TBlockResult>> Jobs;
  };
  std::unique_ptr<TBatch> FInFlight;
  std::string FSpare;  // the bytes of the last batch written, kept for their capacity
  uint64_t FEntrySize = 0;
  uint64_t FEntryCompressed = 0;
  uint32_t FEntryCrc = 0;
  const TXlsxArchiveLimits FLimits;
  uint64_t FTotalSize = 0, FTotalCompressed = 0;  // of the entries ended
  // The start tags of the XML parts, as the reader counts them.
  uint64_t FElements = 0;
  bool FCountsElements = false;  // the open entry is an XML part
  TXmlStartTagCounter FStartTags;
};

}  // namespace Quadrivon
