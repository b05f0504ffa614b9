#include "Quadrivon.IO.Ods.Package.hpp"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <future>
#include <thread>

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

// One block as raw Deflate into AOut (of AOutSize bytes written); a block that is not the last
// ends on a byte boundary without the final mark, so that blocks compressed apart join into one
// stream. The output buffer is not cleared first: Deflate writes every byte it reports.
void DeflateBlock(std::string_view AData, bool AFinal, std::unique_ptr<unsigned char[]>& AOut, std::size_t& AOutSize) {
  // The fastest level: a large part is compressed at several hundred megabytes a second a core.
  const auto stream = std::make_unique<isal_zstream>();
  isal_deflate_init(stream.get());
  const std::unique_ptr<uint8_t[]> levelBuffer(new uint8_t[ISAL_DEF_LVL1_DEFAULT]);
  stream->level = 1;
  stream->level_buf = levelBuffer.get();
  stream->level_buf_size = ISAL_DEF_LVL1_DEFAULT;
  stream->end_of_stream = AFinal ? 1 : 0;
  stream->flush = AFinal ? NO_FLUSH : SYNC_FLUSH;
  // Data that does not compress goes into stored blocks of a few bytes' overhead each.
  const std::size_t capacity = AData.size() + AData.size() / 8 + 4096;
  AOut.reset(new unsigned char[capacity]);
  stream->next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(AData.data()));
  stream->avail_in = static_cast<uint32_t>(AData.size());
  stream->next_out = AOut.get();
  stream->avail_out = static_cast<uint32_t>(capacity);
  const int rc = isal_deflate(stream.get());
  if (rc != COMP_OK || stream->avail_in != 0 || stream->avail_out == 0 ||
      (AFinal && stream->internal_state.state != ZSTATE_END))
    throw EOdsWriteError("Deflate failed");
  AOutSize = capacity - stream->avail_out;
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
  FPending.append(ABytes);
  if (FPending.size() >= BlockSize * BlocksPerBatch) FlushBlock(false);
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
      // A part of one block (a picture, a small part) is compressed here: a thread apiece would cost
      // more than the work.
      const auto launch = AFinal && blocks == 1 ? std::launch::deferred : std::launch::async;
      next->Jobs.push_back(std::async(launch, [piece, last] {
        TBlockResult r;
        r.Crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size())));
        r.Size = piece.size();
        DeflateBlock(piece, last, r.Deflated, r.DeflatedSize);
        return r;
      }));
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
