#pragma once
// The ZIP side of reading a package (XLSX, and the ODS reader's parts): parts found by name
// ignoring case, read whole or inflated piece by piece, and the relationship parts that tie them
// together. The messages name the package by the format its reader gives (XLSX unless told).
//
// The archive is read defensively, since a package is untrusted input: entry names that climb
// out of the package ("..", a leading "/" or "\", a drive letter) are never matched; every part
// is inflated under a cap of its own and the whole load under a cap of all parts together; a part
// that inflates to more than its directory entry declares, or that declares an impossible
// compression ratio, stops at once. Small parts, which are not checked one by one, count
// together: all parts read may not inflate to more than MaxPackageRatio times what they take
// compressed (beyond a slack). A ZIP bomb therefore fails fast with EXlsxPackageError, whose
// message names the part that passed the cap.

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct zip;
struct zip_file;
struct inflate_state;
struct zip_source;
struct zip_error;

namespace Quadrivon {

// A package that cannot be read: not a ZIP archive, a damaged entry, a size cap exceeded, a
// workbook or worksheet part that is missing.
class EXlsxPackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TXlsxArchiveLimits {
  uint64_t MaxPartBytes = uint64_t(1) << 30;  // one inflated part read as it inflates (a sheet)
  // One part read whole into memory and then into a document (workbook, styles, relationships,
  // drawings...): far below the streamed parts, since a document takes several times its size.
  uint64_t MaxWholePartBytes = uint64_t(64) << 20;
  uint64_t MaxTotalBytes = uint64_t(2) << 30;  // all parts read in one load
  // Inflated size over compressed size; Deflate cannot exceed about 1032, so only a part made
  // of one repeated byte comes near it. Applied to parts above MinRatioCheckBytes.
  uint64_t MaxCompressionRatio = 1000;
  uint64_t MinRatioCheckBytes = uint64_t(1) << 20;
  // All parts read together, small ones included: past PackageRatioSlackBytes they may not
  // inflate to more than MaxPackageRatio times what they take compressed. Real packages stay
  // near 10.
  uint64_t MaxPackageRatio = 100;
  uint64_t PackageRatioSlackBytes = uint64_t(16) << 20;
  // Start tags in all the XML parts read (.xml, .rels, .vml): each becomes at least one object, and
  // a few bytes of markup make one, so the inflated bytes alone do not bound the work.
  uint64_t MaxElements = uint64_t(1) << 27;
  // The format the messages name ("Part ... of the ODS package").
  const char* PackageFormat = "XLSX";
};

// Counts the start tags of an XML part given piece by piece, as the bound on elements counts them
// ("<" before a name; a "<" that ends a piece is decided by the next).
class TXmlStartTagCounter {
 public:
  // The start tags the piece adds.
  uint64_t Add(const char* AData, std::size_t ASize) noexcept;

 private:
  bool FEndedOnLess = false;  // the bytes so far end with "<"
};

class TXlsxArchive;

// One part being inflated. Read returns 0 at the end; raises EXlsxPackageError when the entry
// is damaged or passes a cap.
class TXlsxPartReader {
 public:
  ~TXlsxPartReader();
  TXlsxPartReader(const TXlsxPartReader&) = delete;
  TXlsxPartReader& operator=(const TXlsxPartReader&) = delete;
  std::size_t Read(char* ABuffer, std::size_t ASize);
  const std::string& Name() const noexcept { return FName; }

 private:
  friend class TXlsxArchive;
  friend class TXlsxPrefetchReader;
  // AFile gives the inflated bytes, or with ARawDeflate the entry's raw Deflate stream of
  // ACompressed bytes, which is then inflated here and checked against the directory's size and ACrc.
  TXlsxPartReader(TXlsxArchive& AArchive, zip_file* AFile, std::string AName, uint64_t ADeclared, bool ARawDeflate,
                  uint64_t ACompressed, uint32_t ACrc);
  std::size_t ReadInflated(char* ABuffer, std::size_t ASize);
  std::size_t InflateRaw(char* ABuffer, std::size_t ASize);
  [[noreturn]] void RaiseDamaged(const std::string& AWhy) const;
  TXlsxArchive& FArchive;
  zip_file* FFile;
  std::string FName;
  uint64_t FDeclared;
  uint64_t FRead = 0;
  bool FCountsElements = false;  // an XML part, whose start tags count toward MaxElements
  TXmlStartTagCounter FStartTags;
  // The raw Deflate path.
  struct TInflateStateDeleter {
    void operator()(inflate_state* AState) const noexcept;
  };
  std::unique_ptr<inflate_state, TInflateStateDeleter> FInflate;
  std::vector<uint8_t> FInput;
  uint32_t FCrc = 0;
  bool FInputEnded = false;
  bool FFinished = false;
};

// The file opened for reading when it is a regular file that starts as a ZIP archive does;
// null otherwise (the caller then reads it another way, or reports it).
std::FILE* OpenZipFile(const std::string& AFileName);

class TXlsxArchive {
 public:
  // Takes the package's bytes. Raises EXlsxPackageError when they are not a ZIP archive.
  explicit TXlsxArchive(std::vector<uint8_t> ABytes, const TXlsxArchiveLimits& ALimits = {});
  // Reads the package from an open file as parts are read, so its bytes are never all in
  // memory. Takes the file: it is closed with the archive, or at once when this raises.
  TXlsxArchive(std::FILE* AFile, const TXlsxArchiveLimits& ALimits);
  ~TXlsxArchive();
  TXlsxArchive(const TXlsxArchive&) = delete;
  TXlsxArchive& operator=(const TXlsxArchive&) = delete;

  // The first entry (archive order) whose name equals APartName ignoring ASCII case.
  bool HasPart(std::string_view APartName) const { return FindEntry(APartName) >= 0; }
  // The whole part; empty when the package lacks it. Raises past MaxWholePartBytes.
  std::vector<uint8_t> ReadPart(std::string_view APartName);
  // The whole part read once for every caller that names it (media and charts that many drawings
  // share): later calls hand out the same bytes. Null when the package lacks it.
  std::shared_ptr<const std::vector<uint8_t>> ReadSharedPart(std::string_view APartName);
  // A reader of the part; null when the package lacks it.
  std::unique_ptr<TXlsxPartReader> OpenPart(std::string_view APartName);
  const TXlsxArchiveLimits& Limits() const noexcept { return FLimits; }

 private:
  friend class TXlsxPartReader;
  void Open(zip_source* ASource, zip_error& AError);
  int64_t FindEntry(std::string_view APartName) const;
  std::unique_ptr<TXlsxPartReader> OpenPartWithin(std::string_view APartName, uint64_t AMaxBytes);
  void CountInflated(const std::string& APartName, std::size_t ABytes);
  void CountElements(const std::string& APartName, uint64_t AElements);

  std::vector<uint8_t> FBytes;
  TXlsxArchiveLimits FLimits;
  zip* FZip = nullptr;
  std::vector<std::string> FNames;  // lower-cased; empty for names that are never matched
  std::vector<std::size_t> FByName;  // the indexes of FNames in the order of their names
  [[noreturn]] void RaisePart(const std::string& AName, const std::string& AWhat) const;
  uint64_t FInflated = 0;
  uint64_t FElements = 0;
  uint64_t FCompressed = 0;  // the compressed sizes of the parts opened, each time it is opened
  std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> FShared;
};

// Inflates a part on a helper thread a few chunks ahead of its reader, so that inflating and
// parsing overlap. Read gives what TXlsxPartReader::Read gives and raises what inflating raised.
// A part smaller than one chunk, which could not overlap anyway, is read whole at the first Read
// on the reader's own thread.
// The archive must not be used otherwise until the reader is gone.
class TXlsxPrefetchReader {
 public:
  explicit TXlsxPrefetchReader(std::unique_ptr<TXlsxPartReader> AReader);
  ~TXlsxPrefetchReader();  // stops the helper and waits for it
  TXlsxPrefetchReader(const TXlsxPrefetchReader&) = delete;
  TXlsxPrefetchReader& operator=(const TXlsxPrefetchReader&) = delete;
  std::size_t Read(char* ABuffer, std::size_t ASize);

 private:
  void Run();
  std::unique_ptr<TXlsxPartReader> FReader;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<std::vector<char>> FFull;
  std::vector<std::vector<char>> FSpare;  // chunks handed back, so no chunk is allocated twice
  bool FDone = false;
  bool FStop = false;
  std::exception_ptr FError;
  std::vector<char> FCurrent;
  std::size_t FCurrentPos = 0;
  std::thread FThread;
};

// Relationship Id to Target as written (not resolved).
using TXlsxRelationshipMap = std::map<std::u16string, std::u16string>;

// "xl/worksheets/sheet1.xml" gives "xl/worksheets/_rels/sheet1.xml.rels".
std::string XlsxRelationshipPartOf(std::string_view APartPath);
// The relationships of a part: every Id with a non-empty Target (a repeated Id keeps its last).
TXlsxRelationshipMap ReadXlsxRelationships(TXlsxArchive& AArchive, std::string_view APartPath);
// A relationship target resolved against the part that names it: backslashes become "/", a
// target beginning with "/" is taken from the package root, "." segments are dropped and ".."
// climbs one folder (never above the root).
std::string ResolveXlsxPartPath(std::string_view ASourcePart, std::u16string_view ATarget);

}  // namespace Quadrivon
