#include "Quadrivon.IO.Ods.Package.hpp"

#include <zlib.h>

#include <algorithm>
#include <future>
#include <thread>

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

// One block as raw Deflate; a block that is not the last ends on a byte boundary without the
// final mark, so that blocks compressed apart join into one stream.
std::string DeflateBlock(std::string_view AData, bool AFinal) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw EOdsWriteError("Cannot start Deflate");
  std::string out;
  out.resize(deflateBound(&z, static_cast<uLong>(AData.size())) + 64);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AData.data()));
  z.avail_in = static_cast<uInt>(AData.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, AFinal ? Z_FINISH : Z_SYNC_FLUSH);
  const std::size_t produced = out.size() - z.avail_out;
  deflateEnd(&z);
  if (rc != (AFinal ? Z_STREAM_END : Z_OK)) throw EOdsWriteError("Deflate failed");
  out.resize(produced);
  return out;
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
  e.Crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(ABytes.data()), static_cast<uInt>(ABytes.size())));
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

void TOdsZipWriter::Write(std::string_view ABytes) {
  if (!FInEntry) throw EOdsWriteError("No ZIP entry open");
  FPending.append(ABytes);
  if (FPending.size() >= BlockSize * BlocksPerBatch) FlushBlock(false);
}

void TOdsZipWriter::FlushBlock(bool AFinal) {
  // Whole blocks (and, at the end, the rest) compressed side by side; the last block of the
  // entry carries the final mark.
  std::size_t take = AFinal ? FPending.size() : (FPending.size() / BlockSize) * BlockSize;
  if (!AFinal && take == FPending.size()) take -= BlockSize;  // keep a tail for the final block
  if (take == 0 && !AFinal) return;
  const std::string_view data(FPending.data(), take);
  FEntryCrc = static_cast<uint32_t>(crc32(FEntryCrc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  FEntrySize += data.size();
  const std::size_t blocks = std::max<std::size_t>(1, (data.size() + BlockSize - 1) / BlockSize);
  std::vector<std::string> out(blocks);
  if (blocks == 1) {
    out[0] = DeflateBlock(data, AFinal);
  } else {
    std::vector<std::future<std::string>> jobs;
    for (std::size_t b = 0; b < blocks; ++b) {
      const std::string_view piece = data.substr(b * BlockSize, std::min(BlockSize, data.size() - b * BlockSize));
      const bool last = AFinal && b + 1 == blocks;
      jobs.push_back(std::async(std::launch::async, [piece, last] { return DeflateBlock(piece, last); }));
    }
    for (std::size_t b = 0; b < blocks; ++b) out[b] = jobs[b].get();
  }
  for (const std::string& o : out) {
    Emit(o.data(), o.size());
    FEntryCompressed += o.size();
  }
  FPending.erase(0, take);
}

void TOdsZipWriter::EndEntry() {
  if (!FInEntry) throw EOdsWriteError("No ZIP entry open");
  FlushBlock(true);
  FInEntry = false;
  if (FEntrySize > Max32 || FEntryCompressed > Max32) throw EOdsWriteError("An ODS part would be larger than 4 GiB");
  TEntry& e = FEntries.back();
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
