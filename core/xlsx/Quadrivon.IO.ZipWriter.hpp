#pragma once
// A small streaming ZIP writer: entries are deflated into the output stream as their bytes
// arrive, so an entry of any size costs only the compressor's state and a few buffers. The
// compressing and the writing run on a helper thread of the writer, a few buffers behind the
// caller, so that producing a part and deflating it overlap; a failure there (a failing stream)
// is raised by the next call on the caller's thread. Sizes
// and checksums follow each entry in a data descriptor, which lets the output be a stream that
// cannot seek. ZIP64 records are written where an entry, an offset or the entry count outgrows
// the classic 32-bit (or 16-bit) fields; small archives stay plain ZIP.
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

 private:
  struct TEntryRecord {
    std::string Name;
    uint64_t Offset = 0;
    uint64_t Compressed = 0;
    uint64_t Size = 0;
    uint32_t Crc = 0;
  };
  struct TDeflater;
  enum TCommandKind : uint8_t { ckBegin, ckData, ckEnd };
  struct TCommand {
    TCommandKind Kind = ckData;
    TEntryRecord* Entry = nullptr;
    std::string Data;
  };

  // Caller's side.
  void Push(TCommand ACommand);
  void FlushChunk();
  void WaitIdle();
  void RaisePending();
  // Helper's side: everything that touches the stream until Close.
  void Run();
  void Execute(TCommand& ACommand);
  void Emit(const void* AData, std::size_t ASize);
  void Deflate(TEntryRecord& AEntry, const void* AData, std::size_t ASize, bool AFinish);
  void WriteLocalHeader(const TEntryRecord& AEntry);
  void WriteDataDescriptor(const TEntryRecord& AEntry);
  void WriteCentralDirectory();

  std::ostream& FStream;
  int FLevel;
  std::unique_ptr<TDeflater> FDeflater;
  std::vector<unsigned char> FOut;  // compressor output between writes to the stream
  std::deque<TEntryRecord> FEntries;  // a deque: the helper holds pointers into it
  std::unordered_set<std::string> FNamesLower;
  uint64_t FPosition = 0;
  bool FInEntry = false;
  bool FClosed = false;
  std::string FChunk;  // the caller's bytes not yet handed over

  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<TCommand> FQueue;
  std::vector<std::string> FSpare;  // handed-back buffers, so chunks are not allocated again
  bool FBusy = false;
  bool FStop = false;
  std::exception_ptr FError;
  std::thread FHelper;
};

}  // namespace Quadrivon
