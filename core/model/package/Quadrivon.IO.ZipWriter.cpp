#include "Quadrivon.IO.ZipWriter.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace Quadrivon {

namespace {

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
constexpr uint16_t DosDate = (1u << 5) | 1u;
constexpr uint64_t Max32 = 0xFFFFFFFFu;
constexpr uint64_t Max16 = 0xFFFFu;
// The caller's bytes are deflated in chunks of this size; each helper primes its compressor with
// the Window bytes before its chunk, so that cutting costs almost nothing in size.
constexpr std::size_t ChunkSize = 1 << 18;
constexpr std::size_t Window = 1 << 15;
constexpr std::size_t MaxHelpers = 4;
constexpr std::size_t MaxQueued = 2 * MaxHelpers;  // chunks handed over and not yet written at most
// A whole entry up to this size is deflated on the caller's thread: handing it over would cost
// more than compressing it.
constexpr std::size_t InlineMax = 1 << 14;

class TLittleEndian {
 public:
  void U16(uint64_t AValue) { Put(AValue, 2); }
  void U32(uint64_t AValue) { Put(AValue, 4); }
  void U64(uint64_t AValue) { Put(AValue, 8); }
  void Bytes(std::string_view AText) { FBytes.append(AText); }
  const std::string& Data() const noexcept { return FBytes; }

 private:
  void Put(uint64_t AValue, int ACount) {
    for (int i = 0; i < ACount; ++i) FBytes.push_back(static_cast<char>((AValue >> (8 * i)) & 0xFF));
  }
  std::string FBytes;
};

char AsciiLowerChar(char C) noexcept { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; }

}  // namespace

namespace {

// Deflates one chunk into AOut with the helper's compressor: a chunk that is not the last of
// its entry ends with a sync flush (a byte boundary and no final block), so that the chunks of an
// entry join into one Deflate stream.
void CompressChunk(z_stream& AZ, std::string_view AData, std::string_view ADictionary, bool ALast,
                   std::vector<unsigned char>& AOut, uint32_t& ACrc) {
  uLong crc = crc32(0, nullptr, 0);
  for (std::size_t done = 0; done < AData.size();) {
    const std::size_t n = std::min<std::size_t>(AData.size() - done, std::size_t(1) << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(AData.data() + done), static_cast<uInt>(n));
    done += n;
  }
  ACrc = static_cast<uint32_t>(crc);
  if (deflateReset(&AZ) != Z_OK) throw EZipWriteError("The Deflate compressor failed");
  if (!ADictionary.empty() && deflateSetDictionary(&AZ, reinterpret_cast<const Bytef*>(ADictionary.data()),
                                                   static_cast<uInt>(ADictionary.size())) != Z_OK)
    throw EZipWriteError("The Deflate compressor failed");
  AOut.resize(deflateBound(&AZ, static_cast<uLong>(AData.size())) + 16);
  AZ.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AData.data()));
  AZ.avail_in = static_cast<uInt>(AData.size());
  std::size_t produced = 0;
  const int flush = ALast ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    if (produced == AOut.size()) AOut.resize(AOut.size() * 2);
    AZ.next_out = AOut.data() + produced;
    AZ.avail_out = static_cast<uInt>(AOut.size() - produced);
    const int rc = deflate(&AZ, flush);
    if (rc == Z_STREAM_ERROR) throw EZipWriteError("The Deflate compressor failed");
    produced = AOut.size() - AZ.avail_out;
    // Done when the stream has ended, or when a flush has left room to spare (all was given out).
    if (ALast ? rc == Z_STREAM_END : (AZ.avail_in == 0 && AZ.avail_out > 0)) break;
  }
  AOut.resize(produced);
}

}  // namespace

// A compressor of its own, for one thread.
struct TZipStreamWriter::TDeflater {
  z_stream Z{};
  bool Ready = false;
  explicit TDeflater(int ALevel) {
    // Raw Deflate (negative window bits): the ZIP headers carry what the zlib wrapper would.
    Ready = deflateInit2(&Z, ALevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~TDeflater() {
    if (Ready) deflateEnd(&Z);
  }
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;
};

TZipStreamWriter::TZipStreamWriter(std::ostream& AStream, int ALevel)
    : FStream(AStream), FLevel(std::clamp(ALevel, 1, 9)) {}

TZipStreamWriter::~TZipStreamWriter() {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FStop = true;
  }
  FChanged.notify_all();
  for (std::thread& helper : FHelpers) helper.join();
}

// ---- the caller's side ----

void TZipStreamWriter::RaisePending() {
  if (FError) std::rethrow_exception(FError);
}

// Hands FChunk over as the next chunk of the open entry.
void TZipStreamWriter::Push(bool ALast) {
  std::unique_lock<std::mutex> lock(FMutex);
  FChanged.wait(lock, [this] { return FJobs.size() < MaxQueued || FError; });
  RaisePending();
  std::unique_ptr<TChunkJob> job;
  if (!FSpare.empty()) {
    job = std::move(FSpare.back());
    FSpare.pop_back();
  } else {
    job = std::make_unique<TChunkJob>();
  }
  lock.unlock();
  job->Entry = &FEntries.back();
  job->First = !FEntryStarted;
  job->Last = ALast;
  job->Done = false;
  job->Dictionary.swap(FTail);
  if (ALast) {
    FTail.clear();
  } else {
    const std::size_t keep = std::min(FChunk.size(), Window);
    FTail.assign(FChunk, FChunk.size() - keep, keep);
  }
  job->Data.clear();
  job->Data.swap(FChunk);
  FEntryStarted = !ALast;
  if (job->First && job->Last && job->Data.size() <= InlineMax) {
    if (!FInline) FInline = std::make_unique<TDeflater>(FLevel);
    if (!FInline->Ready) throw EZipWriteError("Cannot start the Deflate compressor");
    CompressChunk(FInline->Z, job->Data, job->Dictionary, true, job->Out, job->Crc);
    job->Done = true;
  }
  lock.lock();
  const bool done = job->Done;
  FJobs.push_back(std::move(job));
  // A finished entry is written here when no helper is writing; a helper takes the others.
  if (done && !FWriting) WriteFinished(lock);
  const bool more = !done && FIdle == 0 && FHelpers.size() < MaxHelpers;
  lock.unlock();
  FChanged.notify_all();
  // Helpers are started as the work asks for them: a small archive needs one.
  if (more) FHelpers.emplace_back([this] { RunWorker(); });
}

void TZipStreamWriter::WaitIdle() {
  std::unique_lock<std::mutex> lock(FMutex);
  FChanged.wait(lock, [this] { return (FJobs.empty() && !FWriting) || FError; });
  RaisePending();
}

// ---- the helpers' side ----

void TZipStreamWriter::RunWorker() {
  TDeflater deflater(FLevel);
  z_stream& z = deflater.Z;
  std::unique_lock<std::mutex> lock(FMutex);
  if (!deflater.Ready && !FError)
    FError = std::make_exception_ptr(EZipWriteError("Cannot start the Deflate compressor"));
  // Entries deflated by the caller are finished already and skipped.
  const auto runnable = [this] {
    while (FTaken < FJobs.size() && FJobs[FTaken]->Done) ++FTaken;
    return FTaken < FJobs.size();
  };
  for (;;) {
    ++FIdle;
    FChanged.wait(lock, [&] { return FStop || FError || runnable(); });
    --FIdle;
    if (FStop || FError) break;
    TChunkJob& job = *FJobs[FTaken++];
    lock.unlock();
    std::exception_ptr error;
    try {
      CompressChunk(z, job.Data, job.Dictionary, job.Last, job.Out, job.Crc);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    job.Done = true;
    if (error && !FError) FError = error;
    if (!FWriting) WriteFinished(lock);
    FChanged.notify_all();
  }
}

// Writes the finished chunks at the front, in order; one helper at a time does so.
void TZipStreamWriter::WriteFinished(std::unique_lock<std::mutex>& ALock) {
  FWriting = true;
  while (!FJobs.empty() && FJobs.front()->Done && !FError && !FStop) {
    std::unique_ptr<TChunkJob> job = std::move(FJobs.front());
    FJobs.pop_front();
    if (FTaken > 0) --FTaken;  // a job the caller finished may not have been counted yet
    ALock.unlock();
    std::exception_ptr error;
    try {
      WriteJob(*job);
    } catch (...) {
      error = std::current_exception();
    }
    ALock.lock();
    if (error && !FError) FError = error;
    if (FSpare.size() < MaxQueued) FSpare.push_back(std::move(job));
    FChanged.notify_all();
  }
  FWriting = false;
}

void TZipStreamWriter::WriteJob(TChunkJob& AJob) {
  TEntryRecord& entry = *AJob.Entry;
  if (AJob.First) {
    entry.Offset = FPosition;
    WriteLocalHeader(entry);
    entry.Crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  }
  entry.Crc = static_cast<uint32_t>(crc32_combine(entry.Crc, AJob.Crc, static_cast<z_off_t>(AJob.Data.size())));
  entry.Size += AJob.Data.size();
  Emit(AJob.Out.data(), AJob.Out.size());
  entry.Compressed += AJob.Out.size();
  if (AJob.Last) WriteDataDescriptor(entry);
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
  FEntries.push_back(std::move(entry));
  FInEntry = true;
  FEntryStarted = false;
  FChunk.clear();
  FTail.clear();
}

void TZipStreamWriter::Write(const void* AData, std::size_t ASize) {
  if (!FInEntry) throw EZipWriteError("No archive entry is open");
  const char* p = static_cast<const char*>(AData);
  while (ASize > 0) {
    const std::size_t n = std::min(ASize, ChunkSize - std::min(ChunkSize, FChunk.size()));
    if (FChunk.capacity() < ChunkSize) FChunk.reserve(ChunkSize);
    FChunk.append(p, n);
    p += n;
    ASize -= n;
    if (FChunk.size() >= ChunkSize) Push(false);
  }
}

void TZipStreamWriter::WriteDataDescriptor(const TEntryRecord& AEntry) {
  TLittleEndian d;
  d.U32(DataDescriptorSig);
  d.U32(AEntry.Crc);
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
  Push(true);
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
  const bool zip64 = count >= Max16 || start >= Max32 || size >= Max32;
  TLittleEndian t;
  if (zip64) {
    const uint64_t recordAt = FPosition;
    t.U32(Zip64EndSig);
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

std::vector<TZipStreamWriter::TEntrySize> TZipStreamWriter::EntrySizes() const {
  std::vector<TEntrySize> sizes;
  sizes.reserve(FEntries.size());
  for (const TEntryRecord& entry : FEntries) sizes.push_back({entry.Name, entry.Size, entry.Compressed});
  return sizes;
}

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
