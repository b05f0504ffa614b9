#pragma once
// A small streaming ZIP writer: entries are deflated as their bytes arrive, so an entry of any
// size costs only a few buffers. The caller's bytes are cut into chunks of a fixed size, each
// chunk is deflated on one of a few helper threads of the writer (primed with the 32 KiB before
// it, ended on a byte boundary so that the chunks join into one Deflate stream), and the chunks
// are written to the stream in their order. Producing a part and deflating it thus overlap, and a
// large part is compressed on several cores; a small entry is deflated on the caller's thread,
// where handing it over would cost more. The chunk boundaries depend only on the bytes, so the
// archive is the same whatever the number of threads. A failure on a helper (a failing stream) is
// raised by the next call on the caller's thread. Sizes and checksums follow each entry in a data
// descriptor, which lets the output be a stream that cannot seek. ZIP64 records are written where
// an entry, an offset or the entry count outgrows the classic 32-bit (or 16-bit) fields; small
// archives stay plain ZIP.
//
// Entry names are checked before anything is written: an empty name, a name used before
// (ignoring ASCII case, as package readers match them), a name with ".." as a segment, an
// absolute name ("/x", "\x", "C:x") or one holding a backslash or a control character raises
// EZipWriteError. A failing stream raises EZipWriteError as well.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

namespace Quadrivon {

class EZipWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TZipStreamWriter {
 public:
  // ALevel is the Deflate level (1 fastest .. 9 smallest).
  explicit TZipStreamWriter(std::ostream& AStream, int ALevel = 1);
  ~TZipStreamWriter();
  TZipStreamWriter(const TZipStreamWriter&) = delete;
  TZipStreamWriter& operator=(const TZipStreamWriter&) = delete;

  // Starts an entry; the previous one must have been ended.
  void BeginEntry(std::string_view AName);
  void Write(const void* AData, std::size_t ASize);
  void EndEntry();
  // A whole entry at once.
  void AddEntry(std::string_view AName, std::string_view ABytes);
  // Writes the central directory. Nothing may be added afterwards.
  void Close();

  // Raises EZipWriteError when the name may not stand in an archive (see above).
  static void CheckEntryName(std::string_view AName);

  // The entries written, in order, with their sizes before and after deflating; after Close.
  struct TEntrySize {
    std::string_view Name;
    uint64_t Size = 0;
    uint64_t Compressed = 0;
  };
  std::vector<TEntrySize> EntrySizes() const;

 private:
  struct TEntryRecord {
    std::string Name;
    uint64_t Offset = 0;
    uint64_t Compressed = 0;
    uint64_t Size = 0;
    uint32_t Crc = 0;
  };
  // One chunk of an entry, from the caller's bytes to the compressed bytes.
  struct TChunkJob {
    TEntryRecord* Entry = nullptr;
    bool First = false;  // the local header goes before it
    bool Last = false;   // ends the Deflate stream; the data descriptor follows it
    bool Done = false;
    std::string Data;
    std::string Dictionary;  // the entry's bytes just before Data
    std::vector<unsigned char> Out;
    uint32_t Crc = 0;
  };

  struct TDeflater;

  // Caller's side.
  void Push(bool ALast);
  void WaitIdle();
  void RaisePending();
  // Helpers' side.
  void RunWorker();
  void WriteFinished(std::unique_lock<std::mutex>& ALock);
  void WriteJob(TChunkJob& AJob);
  void Emit(const void* AData, std::size_t ASize);
  void WriteLocalHeader(const TEntryRecord& AEntry);
  void WriteDataDescriptor(const TEntryRecord& AEntry);
  void WriteCentralDirectory();

  std::ostream& FStream;
  int FLevel;
  std::deque<TEntryRecord> FEntries;  // a deque: the helpers hold pointers into it
  std::unordered_set<std::string> FNamesLower;
  uint64_t FPosition = 0;  // written by one helper at a time (see FWriting), read after WaitIdle
  bool FInEntry = false;
  bool FEntryStarted = false;  // a chunk of the open entry was handed over
  bool FClosed = false;
  std::string FChunk;                  // the caller's bytes not yet handed over
  std::string FTail;                   // the last bytes handed over of the open entry
  std::unique_ptr<TDeflater> FInline;  // the caller's compressor, for small entries

  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<std::unique_ptr<TChunkJob>> FJobs;    // in archive order, until written
  std::size_t FTaken = 0;                          // FJobs[0 .. FTaken) are taken by a helper
  std::vector<std::unique_ptr<TChunkJob>> FSpare;  // written jobs, reused with their buffers
  std::size_t FIdle = 0;                           // helpers waiting for a job
  bool FWriting = false;                           // a helper is writing finished chunks
  bool FStop = false;
  std::exception_ptr FError;
  std::vector<std::thread> FHelpers;
};

}  // namespace Quadrivon
