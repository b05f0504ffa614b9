/*
 * Splits the making of an archive between two threads. The caller's methods check names, gather
 * bytes in FChunk and queue begin, data and end commands; the helper takes them in order through
 * Execute, which deflates, keeps the totals of the entry and writes to the stream. The two sides
 * meet at the queue, the busy mark and the stored error, with FMutex and FChanged between them.
 * Entries go one at a time through BeginEntry, Write and EndEntry. Close comes last: it waits for
 * the helper and then writes the directory from the records the helper filled in.
 */
#include "Quadrivon.IO.ZipWriter.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace Quadrivon {

namespace {

// Signatures are stored low byte first, so 0x04034b50 becomes the bytes 50 4B 03 04, which begin
// with "PK".
constexpr uint32_t LocalHeaderSig = 0x04034b50;
constexpr uint32_t DataDescriptorSig = 0x08074b50;
constexpr uint32_t CentralHeaderSig = 0x02014b50;
constexpr uint32_t Zip64EndSig = 0x06064b50;
constexpr uint32_t Zip64LocatorSig = 0x07064b50;
constexpr uint32_t EndSig = 0x06054b50;
constexpr uint16_t FlagDataDescriptor = 1u << 3;
constexpr uint16_t FlagUtf8Names = 1u << 11;
constexpr uint16_t MethodDeflate = 8;
constexpr uint16_t VersionZip64 = 45;
// Entries carry one fixed time stamp (1980-01-01 00:00), so that equal workbooks give equal files.
constexpr uint16_t DosTime = 0;
// The day takes the low five bits, the month the next four and the years since 1980 the rest, so
// the value is 33.
constexpr uint16_t DosDate = (1u << 5) | 1u;
constexpr uint64_t Max32 = 0xFFFFFFFFu;
constexpr uint64_t Max16 = 0xFFFFu;
constexpr std::size_t OutChunk = 1 << 16;
constexpr std::size_t HandOverAt = 1 << 18;  // bytes gathered before the helper gets them
constexpr std::size_t MaxQueued = 8;          // chunks waiting for the helper at most

// Gathers a header in memory, so that it reaches the stream in one Emit whatever the byte order of
// the machine.
class TLittleEndian {
 public:
  void U16(uint64_t AValue) { Put(AValue, 2); }
  void U32(uint64_t AValue) { Put(AValue, 4); }
  void U64(uint64_t AValue) { Put(AValue, 8); }
  void Bytes(std::string_view AText) { FBytes.append(AText); }
  const std::string& Data() const noexcept { return FBytes; }

 private:
  // Bytes above ACount are dropped silently, so callers must bound the value first. With a count
  // of 2, 0x1234 gives 34 12.
  void Put(uint64_t AValue, int ACount) {
    for (int i = 0; i < ACount; ++i) FBytes.push_back(static_cast<char>((AValue >> (8 * i)) & 0xFF));
  }
  std::string FBytes;
};

// Leaves bytes outside A to Z alone and ignores the locale, so the bytes of multi-byte UTF-8
// characters stay as they are.
char AsciiLowerChar(char C) noexcept { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; }

}  // namespace

// Lives on the heap behind a pointer: the header needs no zlib, and the z_stream keeps its
// address, which zlib's own state refers to.
struct TZipStreamWriter::TDeflater {
  z_stream Z{};
  uLong Crc = 0;
};

// A level outside 1 to 9 is clamped, so 0 becomes 1 and 12 becomes 9.
TZipStreamWriter::TZipStreamWriter(std::ostream& AStream, int ALevel)
    : FStream(AStream), FLevel(std::clamp(ALevel, 1, 9)), FDeflater(std::make_unique<TDeflater>()) {
  FOut.resize(OutChunk);
  // Raw Deflate (negative window bits): the ZIP headers carry what the zlib wrapper would.
  if (deflateInit2(&FDeflater->Z, FLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw EZipWriteError("Cannot start the Deflate compressor");
  // Started last, because Run may use the compressor and the output buffer at once.
  FHelper = std::thread([this] { Run(); });
}

// Does not finish the archive: without a Close there is no central directory. The join must
// precede deflateEnd, as the helper may still be inside the compressor.
TZipStreamWriter::~TZipStreamWriter() {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FStop = true;
  }
  FChanged.notify_all();
  FHelper.join();
  deflateEnd(&FDeflater->Z);
}

// ---- the caller's side ----

void TZipStreamWriter::RaisePending() {
  if (FError) std::rethrow_exception(FError);
}

// Blocks while the queue is full, which keeps a fast caller from piling up memory: eight full
// chunks of 256 KiB are 2 MiB. Begin and end commands count towards the limit too. A stored error
// also ends the wait, so a failed helper cannot leave the caller hanging.
void TZipStreamWriter::Push(TCommand ACommand) {
  std::unique_lock<std::mutex> lock(FMutex);
  FChanged.wait(lock, [this] { return FQueue.size() < MaxQueued || FError; });
  RaisePending();
  FQueue.push_back(std::move(ACommand));
  lock.unlock();
  FChanged.notify_all();
}

void TZipStreamWriter::FlushChunk() {
  if (FChunk.empty()) return;
  TCommand command;
  command.Kind = ckData;
  command.Entry = &FEntries.back();
  // The swap leaves FChunk empty, ready for the next bytes, without copying the data.
  command.Data.swap(FChunk);
  Push(std::move(command));
  std::lock_guard<std::mutex> lock(FMutex);
  if (!FSpare.empty()) {
    FChunk.swap(FSpare.back());
    FSpare.pop_back();
  }
}

void TZipStreamWriter::WaitIdle() {
  std::unique_lock<std::mutex> lock(FMutex);
  // An empty queue is not enough, since the last command is taken off before it runs; FBusy covers
  // that gap. Afterwards the helper sleeps, and the caller may use the stream, FPosition and the
  // entry records.
  FChanged.wait(lock, [this] { return (FQueue.empty() && !FBusy) || FError; });
  RaisePending();
}

// ---- the helper's side ----

void TZipStreamWriter::Run() {
  std::unique_lock<std::mutex> lock(FMutex);
  for (;;) {
    FChanged.wait(lock, [this] { return FStop || !FQueue.empty(); });
    // The wait lets an empty queue through only when FStop is set, so this is the way out of the
    // thread.
    if (FQueue.empty()) return;
    TCommand command = std::move(FQueue.front());
    FQueue.pop_front();
    FBusy = true;
    // Compressing and writing happen without the lock, so the caller can queue more meanwhile.
    lock.unlock();
    std::exception_ptr error;
    try {
      // After a failure or a stop, the remaining commands are taken off the queue but not carried
      // out.
      if (!FError && !FStop) Execute(command);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error) FError = error;
    FBusy = false;
    command.Data.clear();
    if (command.Data.capacity() > 0 && FSpare.size() < MaxQueued) FSpare.push_back(std::move(command.Data));
    // Both a caller waiting for room and one waiting for idleness sleep on this condition.
    FChanged.notify_all();
  }
}

void TZipStreamWriter::Execute(TCommand& ACommand) {
  TEntryRecord& entry = *ACommand.Entry;
  switch (ACommand.Kind) {
    case ckBegin:
      // The offset is known only now, once the entries queued before have been written in full.
      entry.Offset = FPosition;
      WriteLocalHeader(entry);
      // Resetting keeps zlib's memory and settings but forgets earlier data, so entries can be
      // unpacked independently.
      deflateReset(&FDeflater->Z);
      FDeflater->Crc = crc32(0, nullptr, 0);
      return;
    case ckData: {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(ACommand.Data.data());
      for (std::size_t done = 0; done < ACommand.Data.size();) {
        const std::size_t n = std::min<std::size_t>(ACommand.Data.size() - done, std::size_t(1) << 30);
        FDeflater->Crc = crc32(FDeflater->Crc, p + done, static_cast<uInt>(n));
        done += n;
      }
      entry.Size += ACommand.Data.size();
      Deflate(entry, ACommand.Data.data(), ACommand.Data.size(), false);
      return;
    }
    case ckEnd:
      // Finishing can still produce output, so the compressed size is final only after this call.
      // An entry without data also gets a valid, empty Deflate stream here.
      Deflate(entry, nullptr, 0, true);
      entry.Crc = static_cast<uint32_t>(FDeflater->Crc);
      WriteDataDescriptor(entry);
      return;
  }
}

void TZipStreamWriter::CheckEntryName(std::string_view AName) {
  const std::string shown(AName);
  auto refuse = [&](const char* AWhy) {
    throw EZipWriteError("The archive entry name \"" + shown + "\" cannot be written: " + AWhy);
  };
  if (AName.empty()) refuse("the name is empty");
  if (AName.size() > Max16) refuse("the name is too long");
  if (AName.front() == '/' || AName.front() == '\\' || (AName.size() >= 2 && AName[1] == ':'))
    refuse("the name is absolute");
  for (char c : AName) {
    if (c == '\\') refuse("the name holds a backslash");
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) refuse("the name holds a control character");
  }
  std::size_t start = 0;
  // Whole segments are compared, so "a..b" passes while "a/.." is refused at its second segment.
  // The bound includes the size itself, which covers an empty segment after a trailing slash.
  while (start <= AName.size()) {
    std::size_t end = AName.find('/', start);
    if (end == std::string_view::npos) end = AName.size();
    if (AName.substr(start, end - start) == "..") refuse("the name climbs out of the archive");
    start = end + 1;
  }
}

void TZipStreamWriter::Emit(const void* AData, std::size_t ASize) {
  if (ASize == 0) return;
  FStream.write(static_cast<const char*>(AData), static_cast<std::streamsize>(ASize));
  if (!FStream) throw EZipWriteError("Cannot write the archive: the stream failed");
  // Counts bytes written by this object rather than asking the stream, so offsets are relative to
  // where the archive began.
  FPosition += ASize;
}

void TZipStreamWriter::WriteLocalHeader(const TEntryRecord& AEntry) {
  TLittleEndian h;
  h.U32(LocalHeaderSig);
  h.U16(VersionZip64);  // the data descriptor may turn out 64-bit
  h.U16(FlagDataDescriptor | FlagUtf8Names);
  h.U16(MethodDeflate);
  h.U16(DosTime);
  h.U16(DosDate);
  h.U32(0);  // checksum and sizes follow the data
  h.U32(0);
  h.U32(0);
  h.U16(AEntry.Name.size());
  h.U16(0);
  h.Bytes(AEntry.Name);
  Emit(h.Data().data(), h.Data().size());
}

void TZipStreamWriter::BeginEntry(std::string_view AName) {
  if (FClosed || FInEntry) throw EZipWriteError("The archive is not ready for a new entry");
  CheckEntryName(AName);
  std::string lower(AName);
  std::transform(lower.begin(), lower.end(), lower.begin(), AsciiLowerChar);
  if (!FNamesLower.insert(lower).second)
    throw EZipWriteError("The archive entry name \"" + std::string(AName) + "\" cannot be written: it is used twice");
  TEntryRecord entry;
  entry.Name = std::string(AName);
  // The record must be in the deque before the command is queued, because the helper fills it
  // through the pointer. Later additions at the end do not move it.
  FEntries.push_back(std::move(entry));
  TCommand command;
  command.Kind = ckBegin;
  command.Entry = &FEntries.back();
  Push(std::move(command));
  FInEntry = true;
}

void TZipStreamWriter::Deflate(TEntryRecord& AEntry, const void* AData, std::size_t ASize, bool AFinish) {
  z_stream& z = FDeflater->Z;
  const unsigned char* next = static_cast<const unsigned char*>(AData);
  std::size_t left = ASize;
  for (;;) {
    // zlib counts in 32 bits: feed at most 1 GiB at a time.
    const std::size_t take = std::min<std::size_t>(left, std::size_t(1) << 30);
    z.next_in = const_cast<unsigned char*>(next);
    z.avail_in = static_cast<uInt>(take);
    const bool last = AFinish && take == left;
    int rc = Z_OK;
    // A full output buffer may mean that more is waiting, so the call repeats until room is left,
    // and when finishing until Z_STREAM_END. A repeat that finds nothing to do returns
    // Z_BUF_ERROR, which is harmless and raises nothing.
    do {
      z.next_out = FOut.data();
      z.avail_out = static_cast<uInt>(FOut.size());
      rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      if (rc == Z_STREAM_ERROR) throw EZipWriteError("The Deflate compressor failed");
      const std::size_t produced = FOut.size() - z.avail_out;
      Emit(FOut.data(), produced);
      AEntry.Compressed += produced;
    } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
    next += take;
    left -= take;
    if (left == 0) return;
  }
}

void TZipStreamWriter::Write(const void* AData, std::size_t ASize) {
  if (!FInEntry) throw EZipWriteError("No archive entry is open");
  const char* p = static_cast<const char*>(AData);
  while (ASize > 0) {
    // Tops the chunk up to exactly HandOverAt. With 200000 bytes held and 100000 arriving, 62144
    // complete the chunk of 262144 and the other 37856 start the next one.
    const std::size_t n = std::min(ASize, HandOverAt - std::min(HandOverAt, FChunk.size()));
    FChunk.append(p, n);
    p += n;
    ASize -= n;
    if (FChunk.size() >= HandOverAt) FlushChunk();
  }
}

void TZipStreamWriter::WriteDataDescriptor(const TEntryRecord& AEntry) {
  TLittleEndian d;
  d.U32(DataDescriptorSig);
  d.U32(AEntry.Crc);
  // The same test as bigSize in WriteCentralDirectory; keep the two in step.
  if (AEntry.Compressed >= Max32 || AEntry.Size >= Max32) {
    d.U64(AEntry.Compressed);
    d.U64(AEntry.Size);
  } else {
    d.U32(AEntry.Compressed);
    d.U32(AEntry.Size);
  }
  Emit(d.Data().data(), d.Data().size());
}

void TZipStreamWriter::EndEntry() {
  if (!FInEntry) throw EZipWriteError("No archive entry is open");
  // Gathered bytes must be queued before the end command, which closes the compressed stream.
  FlushChunk();
  TCommand command;
  command.Kind = ckEnd;
  command.Entry = &FEntries.back();
  Push(std::move(command));
  FInEntry = false;
}

void TZipStreamWriter::AddEntry(std::string_view AName, std::string_view ABytes) {
  BeginEntry(AName);
  Write(ABytes.data(), ABytes.size());
  EndEntry();
}

void TZipStreamWriter::WriteCentralDirectory() {
  const uint64_t start = FPosition;
  for (const TEntryRecord& e : FEntries) {
    const bool bigSize = e.Size >= Max32 || e.Compressed >= Max32;
    const bool bigOffset = e.Offset >= Max32;
    TLittleEndian extra;
    if (bigSize || bigOffset) {
      extra.U16(0x0001);
      // The extra field holds just the values whose 32-bit fields are set to Max32, sizes before
      // offset. A large offset alone takes 8 bytes, large sizes and offset together 24.
      extra.U16((bigSize ? 16 : 0) + (bigOffset ? 8 : 0));
      if (bigSize) extra.U64(e.Size), extra.U64(e.Compressed);
      if (bigOffset) extra.U64(e.Offset);
    }
    TLittleEndian h;
    h.U32(CentralHeaderSig);
    h.U16(VersionZip64);
    h.U16(VersionZip64);
    h.U16(FlagDataDescriptor | FlagUtf8Names);
    h.U16(MethodDeflate);
    h.U16(DosTime);
    h.U16(DosDate);
    h.U32(e.Crc);
    h.U32(bigSize ? Max32 : e.Compressed);
    h.U32(bigSize ? Max32 : e.Size);
    h.U16(e.Name.size());
    h.U16(extra.Data().size());
    h.U16(0);  // comment
    h.U16(0);  // disk
    h.U16(0);  // internal attributes
    h.U32(0);  // external attributes
    h.U32(bigOffset ? Max32 : e.Offset);
    h.Bytes(e.Name);
    h.Bytes(extra.Data());
    Emit(h.Data().data(), h.Data().size());
  }
  const uint64_t size = FPosition - start;
  const uint64_t count = FEntries.size();
  // The limits themselves count as too large, because a field full of ones tells readers to look
  // in the ZIP64 record. So 65534 entries still fit and 65535 do not.
  const bool zip64 = count >= Max16 || start >= Max32 || size >= Max32;
  TLittleEndian t;
  if (zip64) {
    const uint64_t recordAt = FPosition;
    t.U32(Zip64EndSig);
    // The length of the record after its signature and this field: two 16-bit, two 32-bit and four
    // 64-bit values, 4 + 8 + 32 = 44.
    t.U64(44);
    t.U16(VersionZip64);
    t.U16(VersionZip64);
    t.U32(0);
    t.U32(0);
    t.U64(count);
    t.U64(count);
    t.U64(size);
    t.U64(start);
    t.U32(Zip64LocatorSig);
    t.U32(0);
    t.U64(recordAt);
    t.U32(1);
  }
  t.U32(EndSig);
  t.U16(0);
  t.U16(0);
  t.U16(std::min(count, Max16));
  t.U16(std::min(count, Max16));
  t.U32(std::min(size, Max32));
  t.U32(std::min(start, Max32));
  t.U16(0);
  Emit(t.Data().data(), t.Data().size());
}

// Ends an entry still open, and does nothing once a Close has succeeded.
void TZipStreamWriter::Close() {
  if (FClosed) return;
  if (FInEntry) EndEntry();
  // The helper has written every entry; the directory follows on this thread.
  WaitIdle();
  WriteCentralDirectory();
  FStream.flush();
  if (!FStream) throw EZipWriteError("Cannot write the archive: the stream failed");
  FClosed = true;
}

}  // namespace Quadrivon
