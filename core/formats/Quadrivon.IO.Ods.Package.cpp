#include "Quadrivon.IO.Ods.Package.hpp"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <future>
#include <system_error>
#include <thread>

#include "Quadrivon.HelperThread.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

constexpr std::size_t BlockSize = std::size_t(1) << 20;
constexpr std::size_t BlocksPerBatch = 8;
constexpr uint64_t Max32 = 0xFFFFFFFFull;

void Put16(std::string& AOut, uint32_t AValue) {
  AOut += static_cast<char>(AValue & 0xFF);
  AOut += static_cast<char>((AValue >> 8) & 0xFF);
}
void Put32(std::string& AOut, uint32_t AValue) {
  Put16(AOut, AValue & 0xFFFF);
  Put16(AOut, AValue >> 16);
}

// What Deflate of one block works in: its state, its level's buffer and its output of ACapacity
// bytes. The thread that hands out the block allocates it, so that a helper allocates nothing and
// takes no heap of its own (tens of megabytes of address space a thread).
struct TDeflateSpace {
  explicit TDeflateSpace(std::size_t ACapacity)
      : Stream(std::make_unique<isal_zstream>()),
        Level(new uint8_t[ISAL_DEF_LVL1_DEFAULT]),
        Out(new unsigned char[ACapacity]),
        Capacity(ACapacity) {}
  std::unique_ptr<isal_zstream> Stream;
  std::unique_ptr<uint8_t[]> Level;
  std::unique_ptr<unsigned char[]> Out;
  std::size_t Capacity;
};

// Data that does not compress goes into stored blocks of a few bytes' overhead each.
std::size_t DeflateCapacity(std::size_t ASize) { return ASize + ASize / 8 + 4096; }

// One block as raw Deflate into ASpace.Out, of the size returned; a block that is not the last
// ends on a byte boundary without the final mark, so that blocks compressed apart join into one
// stream. The output buffer is not cleared first: Deflate writes every byte it reports.
std::size_t DeflateBlock(std::string_view AData, bool AFinal, TDeflateSpace& ASpace) {
  // The fastest level: a large part is compressed at several hundred megabytes a second a core.
  isal_zstream* const stream = ASpace.Stream.get();
  isal_deflate_init(stream);
  stream->level = 1;
  stream->level_buf = ASpace.Level.get();
  stream->level_buf_size = ISAL_DEF_LVL1_DEFAULT;
  stream->end_of_stream = AFinal ? 1 : 0;
  stream->flush = AFinal ? NO_FLUSH : SYNC_FLUSH;
  stream->next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(AData.data()));
  stream->avail_in = static_cast<uint32_t>(AData.size());
  stream->next_out = ASpace.Out.get();
  stream->avail_out = static_cast<uint32_t>(ASpace.Capacity);
  const int rc = isal_deflate(stream);
  if (rc != COMP_OK || stream->avail_in != 0 || stream->avail_out == 0 ||
      (AFinal && stream->internal_state.state != ZSTATE_END))
    return 0;  // the caller raises, on its own thread
  return ASpace.Capacity - stream->avail_out;
}

}  // namespace

void TOdsZipWriter::Emit(const void* AData, std::size_t ASize) {
  FStream.write(static_cast<const char*>(AData), static_cast<std::streamsize>(ASize));
  if (!FStream) throw EOdsWriteError("Cannot write the ODS package to its stream");
  FPosition += ASize;
  if (FPosition > Max32) throw EOdsWriteError("The ODS package would be larger than 4 GiB");
}

uint32_t TOdsZipWriter::Position32() const { return static_cast<uint32_t>(FPosition); }

void TOdsZipWriter::AddStored(std::string_view AName, std::string_view ABytes) {
  if (FInEntry) throw EOdsWriteError("ZIP entry still open");
  TEntry e;
  e.Name = std::string(AName);
  e.Offset = Position32();
  e.Method = 0;
  e.Crc =
      static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(ABytes.data()), static_cast<uInt>(ABytes.size())));
  e.Size = e.Compressed = static_cast<uint32_t>(ABytes.size());
  std::string h;
  Put32(h, 0x04034b50);
  Put16(h, 10);
  Put16(h, 0);
  Put16(h, 0);
  Put16(h, 0);
  Put16(h, 0x21);  // 1980-01-01
  Put32(h, e.Crc);
  Put32(h, e.Compressed);
  Put32(h, e.Size);
  Put16(h, static_cast<uint32_t>(e.Name.size()));
  Put16(h, 0);
  h += e.Name;
  Emit(h.data(), h.size());
  Emit(ABytes.data(), ABytes.size());
  FEntries.push_back(std::move(e));
}

void TOdsZipWriter::BeginEntry(std::string_view AName) {
  if (FInEntry) throw EOdsWriteError("ZIP entry still open");
  if (FEntries.size() >= 65535) throw EOdsWriteError("Too many entries for an ODS package");
  TEntry e;
  e.Name = std::string(AName);
  e.Offset = Position32();
  e.Method = 8;
  e.Flags = 0x0808;  // data descriptor follows; UTF-8 names
  std::string h;
  Put32(h, 0x04034b50);
  Put16(h, 20);
  Put16(h, e.Flags);
  Put16(h, 8);
  Put16(h, 0);
  Put16(h, 0x21);
  Put32(h, 0);
  Put32(h, 0);
  Put32(h, 0);
  Put16(h, static_cast<uint32_t>(e.Name.size()));
  Put16(h, 0);
  h += e.Name;
  Emit(h.data(), h.size());
  FEntries.push_back(std::move(e));
  FInEntry = true;
  FPending.clear();
  FEntrySize = FEntryCompressed = 0;
  FEntryCrc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  FCountsElements = AName.ends_with(".xml") || AName.ends_with(".rels");
  FStartTags = {};
}

TXlsxArchiveLimits OdsArchiveLimits() {
  TXlsxArchiveLimits limits;
  limits.PackageFormat = "ODS";
  // A sheet written with repeat counts compresses less than one of equal elements, but a package
  // of many small parts may still pass a ratio of 100; the bounds on bytes and elements hold the
  // work, and no part may pass what Deflate can reach.
  limits.MaxPackageRatio = limits.MaxCompressionRatio;
  return limits;
}

uint64_t TOdsZipWriter::EntryLimit() const {
  // The content is read as it inflates; every other part whole.
  return FEntries.back().Name == "content.xml" ? FLimits.MaxPartBytes
                                               : std::min(FLimits.MaxPartBytes, FLimits.MaxWholePartBytes);
}

void TOdsZipWriter::Refuse(const std::string& AWhat) const {
  throw EOdsWriteError("The workbook cannot be saved as ODS: " + AWhat +
                       ", past what an ODS file is opened with, so the file would not open again; nothing was saved");
}

void TOdsZipWriter::Write(std::string_view ABytes) {
  if (!FInEntry) throw EOdsWriteError("No ZIP entry open");
  if (FEntrySize + FPending.size() + ABytes.size() > EntryLimit())
    Refuse("its part \"" + FEntries.back().Name + "\" would come to more than " + GroupedDigits(EntryLimit()) +
           " bytes");
  if (FCountsElements) {
    FElements += FStartTags.Add(ABytes.data(), ABytes.size());
    if (FElements > FLimits.MaxElements)
      Refuse("its XML parts would hold more than " + GroupedDigits(FLimits.MaxElements) + " elements");
  }
  // A batch at a time, however much comes at once: no more blocks are compressed side by side.
  constexpr std::size_t batch = BlockSize * BlocksPerBatch;
  while (!ABytes.empty()) {
    const std::size_t room = batch - std::min(FPending.size(), batch - 1);
    FPending.append(ABytes.substr(0, room));
    ABytes.remove_prefix(std::min(room, ABytes.size()));
    if (FPending.size() >= batch) FlushBlock(false);
  }
}

// Whole blocks (and, at the end, the rest) are compressed side by side, each with its checksum,
// while the caller goes on producing the next ones; the last block of the entry carries the
// final mark. The blocks are cut where they were cut before, so the output does not depend on
// timing.
void TOdsZipWriter::FlushBlock(bool AFinal) {
  std::size_t take = AFinal ? FPending.size() : (FPending.size() / BlockSize) * BlockSize;
  if (!AFinal && take == FPending.size()) take -= BlockSize;  // keep a tail for the final block
  // The batch before is written first (it was compressing while these bytes were produced), so
  // that its buffer takes the next bytes and only two batches' worth is ever held.
  FinishBatch();
  std::unique_ptr<TBatch> next;
  if (take > 0 || AFinal) {
    next = std::make_unique<TBatch>();
    // The batch takes the pending bytes; only the tail is copied back.
    next->Data = std::move(FPending);
    FPending = std::move(FSpare);  // the buffer of a batch written before, with its capacity
    FPending.assign(next->Data, take, std::string::npos);
    next->Data.resize(take);
    const std::string_view data(next->Data);
    const std::size_t blocks = std::max<std::size_t>(1, (data.size() + BlockSize - 1) / BlockSize);
    for (std::size_t b = 0; b < blocks; ++b) {
      const std::string_view piece = data.substr(std::min(data.size(), b * BlockSize), BlockSize);
      const bool last = AFinal && b + 1 == blocks;
      auto compress = [piece, last, space = std::make_shared<TDeflateSpace>(DeflateCapacity(piece.size()))] {
        TBlockResult r;
        r.Crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size())));
        r.Size = piece.size();
        r.DeflatedSize = DeflateBlock(piece, last, *space);
        r.Deflated = std::move(space->Out);
        return r;
      };
      // A part of one block (a picture, a small part) is compressed here, when the batch is written:
      // a thread apiece would cost more than the work. So is every block on a system out of threads.
      std::future<TBlockResult> job;
      if (!(AFinal && blocks == 1)) {
        try {
          CheckHelperThreadAllowed();
          job = std::async(std::launch::async, compress);
        } catch (const std::system_error&) {
        }
      }
      if (!job.valid()) job = std::async(std::launch::deferred, compress);
      next->Jobs.push_back(std::move(job));
    }
  }
  FInFlight = std::move(next);
  if (AFinal) FinishBatch();
}

void TOdsZipWriter::FinishBatch() {
  if (!FInFlight) return;
  const std::unique_ptr<TBatch> batch = std::move(FInFlight);
  for (std::future<TBlockResult>& job : batch->Jobs) {
    const TBlockResult r = job.get();
    if (r.DeflatedSize == 0) throw EOdsWriteError("Deflate failed");
    FEntryCrc = static_cast<uint32_t>(crc32_combine(FEntryCrc, r.Crc, static_cast<z_off_t>(r.Size)));
    FEntrySize += r.Size;
    Emit(r.Deflated.get(), r.DeflatedSize);
    FEntryCompressed += r.DeflatedSize;
  }
  FSpare = std::move(batch->Data);
}

void TOdsZipWriter::EndEntry() {
  if (!FInEntry) throw EOdsWriteError("No ZIP entry open");
  FlushBlock(true);
  FInEntry = false;
  if (FEntrySize > Max32 || FEntryCompressed > Max32) throw EOdsWriteError("An ODS part would be larger than 4 GiB");
  TEntry& e = FEntries.back();
  if (FEntrySize > FLimits.MinRatioCheckBytes &&
      FEntrySize / std::max<uint64_t>(FEntryCompressed, 1) > FLimits.MaxCompressionRatio)
    Refuse("its part \"" + e.Name + "\" would be compressed more than " + std::to_string(FLimits.MaxCompressionRatio) +
           " to 1");
  FTotalSize += FEntrySize;
  FTotalCompressed += FEntryCompressed;
  if (FTotalSize > FLimits.MaxTotalBytes)
    Refuse("its parts would come to more than " + GroupedDigits(FLimits.MaxTotalBytes) + " bytes");
  if (FTotalSize > FLimits.PackageRatioSlackBytes &&
      FTotalSize - FLimits.PackageRatioSlackBytes > FTotalCompressed * FLimits.MaxPackageRatio)
    Refuse("its parts would be compressed more than " + std::to_string(FLimits.MaxPackageRatio) + " to 1");
  e.Crc = FEntryCrc;
  e.Size = static_cast<uint32_t>(FEntrySize);
  e.Compressed = static_cast<uint32_t>(FEntryCompressed);
  std::string d;
  Put32(d, 0x08074b50);
  Put32(d, e.Crc);
  Put32(d, e.Compressed);
  Put32(d, e.Size);
  Emit(d.data(), d.size());
  FPending.clear();
  FPending.shrink_to_fit();
  FSpare.clear();
  FSpare.shrink_to_fit();
}

void TOdsZipWriter::Close() {
  if (FInEntry) EndEntry();
  const uint32_t start = Position32();
  std::string c;
  for (const TEntry& e : FEntries) {
    Put32(c, 0x02014b50);
    Put16(c, 20);
    Put16(c, e.Method == 0 ? 10 : 20);
    Put16(c, e.Flags);
    Put16(c, e.Method);
    Put16(c, 0);
    Put16(c, 0x21);
    Put32(c, e.Crc);
    Put32(c, e.Compressed);
    Put32(c, e.Size);
    Put16(c, static_cast<uint32_t>(e.Name.size()));
    Put16(c, 0);
    Put16(c, 0);
    Put16(c, 0);
    Put16(c, 0);
    Put32(c, 0);
    Put32(c, e.Offset);
    c += e.Name;
  }
  Emit(c.data(), c.size());
  std::string end;
  Put32(end, 0x06054b50);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, static_cast<uint32_t>(FEntries.size()));
  Put16(end, static_cast<uint32_t>(FEntries.size()));
  Put32(end, static_cast<uint32_t>(c.size()));
  Put32(end, start);
  Put16(end, 0);
  Emit(end.data(), end.size());
  FStream.flush();
}

}  // namespace Quadrivon
