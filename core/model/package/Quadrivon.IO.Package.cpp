#include "Quadrivon.IO.Package.hpp"

#include <isa-l/igzip_lib.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

std::string LowerAscii(std::string_view AText) {
  std::string s(AText);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// Names that would leave the package when extracted are never matched: a reader must not be
// steered to them, whatever the relationships say.
bool IsSafeEntryName(std::string_view AName) {
  if (AName.empty() || AName.front() == '/' || AName.front() == '\\') return false;
  if (AName.size() >= 2 && AName[1] == ':') return false;
  std::size_t start = 0;
  while (start <= AName.size()) {
    std::size_t end = AName.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = AName.size();
    if (AName.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

// The file opened for reading when it is a regular file that starts as a ZIP archive does;
// null otherwise.
std::FILE* OpenZipFile(const std::string& AFileName) {
  std::FILE* file = std::fopen(AFileName.c_str(), "rbe");
  if (!file) return nullptr;
  struct stat info {};
  char head[4] = {};
  if (::fstat(::fileno(file), &info) == 0 && S_ISREG(info.st_mode) && std::fread(head, 1, 4, file) == 4 &&
      std::memcmp(head, "PK\x03\x04", 4) == 0 && std::fseek(file, 0, SEEK_SET) == 0)
    return file;
  std::fclose(file);
  return nullptr;
}

// ---- TXlsxPartReader ----

namespace {
constexpr std::size_t RawInputChunk = std::size_t(256) << 10;
// A start tag is "<" before a name: not "</", "<!" (comments, CDATA, declarations) or "<?".
// Text and attribute values must write "<" as "&lt;"; one inside a comment or a CDATA section
// counts too, so the count bounds the elements from above.
bool StartsName(char AChar) noexcept { return AChar != '/' && AChar != '!' && AChar != '?'; }

// The start tags that begin inside AData and whose next byte is there too (a "<" in the last byte
// is decided by the next chunk). Sixteen bytes at a time: the sheets of a large workbook are
// hundreds of megabytes of markup, and a search per "<" cost a tenth of the load.
uint64_t CountStartTags(const char* AData, std::size_t ASize) noexcept {
  uint64_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i less = _mm_set1_epi8('<');
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i bang = _mm_set1_epi8('!');
  const __m128i question = _mm_set1_epi8('?');
  for (; i + 17 <= ASize; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AData + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AData + i + 1));
    const __m128i notName = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(next, slash), _mm_cmpeq_epi8(next, bang)),
                                         _mm_cmpeq_epi8(next, question));
    const int starts = _mm_movemask_epi8(_mm_andnot_si128(notName, _mm_cmpeq_epi8(here, less)));
    if (starts != 0) count += static_cast<uint64_t>(std::popcount(static_cast<unsigned>(starts)));
  }
#endif
  for (; i + 1 < ASize; ++i) count += AData[i] == '<' && StartsName(AData[i + 1]) ? 1 : 0;
  return count;
}

}  // namespace

uint64_t TXmlStartTagCounter::Add(const char* AData, std::size_t ASize) noexcept {
  if (ASize == 0) return 0;
  const uint64_t count = (FEndedOnLess && StartsName(AData[0]) ? 1 : 0) + CountStartTags(AData, ASize);
  FEndedOnLess = AData[ASize - 1] == '<';
  return count;
}

void TXlsxPartReader::TInflateStateDeleter::operator()(inflate_state* AState) const noexcept { delete AState; }

TXlsxPartReader::TXlsxPartReader(TXlsxArchive& AArchive, zip_file* AFile, std::string AName, uint64_t ADeclared,
                                 bool ARawDeflate, uint64_t ACompressed, uint32_t ACrc)
    : FArchive(AArchive), FFile(AFile), FName(std::move(AName)), FDeclared(ADeclared), FCrc(ACrc) {
  const std::string lower = LowerAscii(FName);
  FCountsElements = lower.ends_with(".xml") || lower.ends_with(".rels") || lower.ends_with(".vml");
  if (!ARawDeflate) return;
  FInflate.reset(new inflate_state);
  isal_inflate_init(FInflate.get());
  FInflate->crc_flag = ISAL_GZIP_NO_HDR;  // the CRC-32 of ZIP, computed as the bytes come out
  // No more than the stream holds: a small part does not cost a whole chunk.
  FInput.resize(static_cast<std::size_t>(std::clamp<uint64_t>(ACompressed, 1, RawInputChunk)));
}

TXlsxPartReader::~TXlsxPartReader() {
  if (FFile) zip_fclose(FFile);
}

void TXlsxPartReader::RaiseDamaged(const std::string& AWhy) const { FArchive.RaisePart(FName, "is damaged: " + AWhy); }

std::size_t TXlsxPartReader::Read(char* ABuffer, std::size_t ASize) {
  if (!FFile || ASize == 0) return 0;
  const std::size_t got = FInflate ? InflateRaw(ABuffer, ASize) : ReadInflated(ABuffer, ASize);
  FRead += got;
  if (FRead > FDeclared) FArchive.RaisePart(FName, "inflates to more bytes than its directory entry declares");
  FArchive.CountInflated(FName, got);
  if (FCountsElements && got > 0) {
    const uint64_t elements = FStartTags.Add(ABuffer, got);
    if (elements > 0) FArchive.CountElements(FName, elements);
  }
  return got;
}

std::size_t TXlsxPartReader::ReadInflated(char* ABuffer, std::size_t ASize) {
  const zip_int64_t got = zip_fread(FFile, ABuffer, ASize);
  if (got < 0) RaiseDamaged(zip_error_strerror(zip_file_get_error(FFile)));
  // libzip stops at the declared size and then reports the CRC error of a lying entry; Read
  // guards against it ever handing out more.
  return static_cast<std::size_t>(got);
}

// Inflates the raw stream, never past one byte more than the directory declares (which Read then
// refuses); at the end the size and the CRC-32 must be the declared ones.
std::size_t TXlsxPartReader::InflateRaw(char* ABuffer, std::size_t ASize) {
  if (FFinished) return 0;
  inflate_state& state = *FInflate;
  const uint64_t room = std::min<uint64_t>({ASize, FDeclared - std::min(FRead, FDeclared) + 1, UINT32_MAX});
  state.next_out = reinterpret_cast<uint8_t*>(ABuffer);
  state.avail_out = static_cast<uint32_t>(room);
  for (;;) {
    if (state.avail_in == 0 && !FInputEnded) {
      const zip_int64_t got = zip_fread(FFile, FInput.data(), FInput.size());
      if (got < 0) RaiseDamaged(zip_error_strerror(zip_file_get_error(FFile)));
      FInputEnded = got == 0;
      state.next_in = FInput.data();
      state.avail_in = static_cast<uint32_t>(got);
    }
    if (isal_inflate(&state) < 0) RaiseDamaged("Compressed data invalid");
    if (state.block_state == ISAL_BLOCK_FINISH) {
      FFinished = true;
      break;
    }
    if (state.avail_out == 0) break;
    if (state.avail_in == 0 && FInputEnded) RaiseDamaged("Premature end of file");
  }
  const std::size_t produced = static_cast<std::size_t>(room - state.avail_out);
  if (FFinished && FRead + produced == FDeclared && state.crc != FCrc) RaiseDamaged("CRC error");
  if (FFinished && FRead + produced < FDeclared) RaiseDamaged("Premature end of file");
  return produced;
}

// ---- TXlsxArchive ----

TXlsxArchive::TXlsxArchive(std::vector<uint8_t> ABytes, const TXlsxArchiveLimits& ALimits)
    : FBytes(std::move(ABytes)), FLimits(ALimits) {
  zip_error_t error;
  zip_error_init(&error);
  Open(zip_source_buffer_create(FBytes.data(), FBytes.size(), 0, &error), error);
}

TXlsxArchive::TXlsxArchive(std::FILE* AFile, const TXlsxArchiveLimits& ALimits) : FLimits(ALimits) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_filep_create(AFile, 0, -1, &error);
  if (!source) std::fclose(AFile);  // otherwise the source owns the file
  Open(source, error);
}

void TXlsxArchive::Open(zip_source_t* ASource, zip_error_t& AError) {
  if (ASource) {
    FZip = zip_open_from_source(ASource, ZIP_RDONLY, &AError);
    if (!FZip) zip_source_free(ASource);
  }
  if (!FZip) {
    const std::string why = zip_error_strerror(&AError);
    zip_error_fini(&AError);
    throw EXlsxPackageError(std::string("The file is not an ") + FLimits.PackageFormat +
                            " package (not a readable ZIP archive: " + why + ")");
  }
  zip_error_fini(&AError);
  const zip_int64_t count = zip_get_num_entries(FZip, 0);
  FNames.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(FZip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    FNames.push_back(name && IsSafeEntryName(name) ? LowerAscii(name) : std::string());
  }
  // Two entries of one name (ignoring case, as parts are found) leave it open which one a part
  // is; other programs refuse such an archive, and so do we.
  std::vector<std::size_t>& sorted = FByName;
  sorted.resize(FNames.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
  std::sort(sorted.begin(), sorted.end(), [&](std::size_t A, std::size_t B) { return FNames[A] < FNames[B]; });
  for (std::size_t i = 1; i < sorted.size(); ++i)
    if (!FNames[sorted[i]].empty() && FNames[sorted[i]] == FNames[sorted[i - 1]]) {
      // The name as the later entry writes it, not as it is matched.
      const std::size_t later = std::max(sorted[i], sorted[i - 1]);
      const char* written = zip_get_name(FZip, static_cast<zip_uint64_t>(later), ZIP_FL_ENC_RAW);
      const std::string name = written ? written : FNames[later];
      zip_discard(FZip);  // no destructor runs for a constructor that throws
      FZip = nullptr;
      throw EXlsxPackageError(std::string("The ") + FLimits.PackageFormat +
                              " package is damaged: it holds two entries named \"" + name + "\"");
    }
}

TXlsxArchive::~TXlsxArchive() {
  if (FZip) zip_discard(FZip);
}

void TXlsxArchive::RaisePart(const std::string& AName, const std::string& AWhat) const {
  throw EXlsxPackageError("Part \"" + AName + "\" of the " + FLimits.PackageFormat + " package " + AWhat);
}

int64_t TXlsxArchive::FindEntry(std::string_view APartName) const {
  const std::string wanted = LowerAscii(APartName);
  if (wanted.empty()) return -1;
  // Names are distinct (the archive is refused otherwise): one search of the sorted list.
  const auto it = std::lower_bound(FByName.begin(), FByName.end(), wanted,
                                   [&](std::size_t AIndex, const std::string& AName) { return FNames[AIndex] < AName; });
  return it != FByName.end() && FNames[*it] == wanted ? static_cast<int64_t>(*it) : -1;
}

void TXlsxArchive::CountInflated(const std::string& APartName, std::size_t ABytes) {
  FInflated += ABytes;
  if (FInflated > FLimits.MaxTotalBytes)
    RaisePart(APartName, "takes the package past " + std::to_string(FLimits.MaxTotalBytes) +
                             " inflated bytes in total; refusing a possible ZIP bomb");
  if (FInflated > FLimits.PackageRatioSlackBytes &&
      FInflated - FLimits.PackageRatioSlackBytes > FCompressed * FLimits.MaxPackageRatio)
    RaisePart(APartName, "takes the parts read past " + std::to_string(FLimits.MaxPackageRatio) +
                             " times their compressed size; refusing a possible ZIP bomb");
}

void TXlsxArchive::CountElements(const std::string& APartName, uint64_t AElements) {
  FElements += AElements;
  if (FElements > FLimits.MaxElements)
    RaisePart(APartName, "takes the package past " + std::to_string(FLimits.MaxElements) +
                             " XML elements in total; refusing a file that would make too many objects");
}

std::shared_ptr<const std::vector<uint8_t>> TXlsxArchive::ReadSharedPart(std::string_view APartName) {
  const std::string key = LowerAscii(APartName);
  if (const auto it = FShared.find(key); it != FShared.end()) return it->second;
  std::vector<uint8_t> bytes = ReadPart(APartName);
  std::shared_ptr<const std::vector<uint8_t>> shared =
      bytes.empty() && !HasPart(APartName) ? nullptr : std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  FShared.emplace(key, shared);
  return shared;
}

std::unique_ptr<TXlsxPartReader> TXlsxArchive::OpenPart(std::string_view APartName) {
  return OpenPartWithin(APartName, FLimits.MaxPartBytes);
}

std::unique_ptr<TXlsxPartReader> TXlsxArchive::OpenPartWithin(std::string_view APartName, uint64_t AMaxBytes) {
  const int64_t index = FindEntry(APartName);
  if (index < 0) return nullptr;
  const std::string name(APartName);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(FZip, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    RaisePart(name, "is damaged: its directory entry cannot be read");
  if (st.size > AMaxBytes)
    RaisePart(name, "inflates to " + std::to_string(st.size) + " bytes, more than the limit of " +
                        std::to_string(AMaxBytes) + "; refusing a possible ZIP bomb");
  // An entry without a compressed size counts as stored.
  FCompressed += (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : st.size;
  if ((st.valid & ZIP_STAT_COMP_SIZE) && st.size > FLimits.MinRatioCheckBytes &&
      st.size / std::max<uint64_t>(st.comp_size, 1) > FLimits.MaxCompressionRatio)
    RaisePart(name, "is compressed more than " + std::to_string(FLimits.MaxCompressionRatio) +
                        " to 1; refusing a possible ZIP bomb");
  // A plain Deflate entry is inflated here, several times faster than libzip's zlib; anything
  // else (stored, encrypted, other methods) goes through libzip.
  const bool raw = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE &&
                   (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method == ZIP_EM_NONE &&
                   (st.valid & ZIP_STAT_CRC);
  zip_file_t* file = zip_fopen_index(FZip, static_cast<zip_uint64_t>(index), raw ? ZIP_FL_COMPRESSED : 0);
  if (!file) RaisePart(name, std::string("cannot be opened: ") + zip_strerror(FZip));
  return std::unique_ptr<TXlsxPartReader>(new TXlsxPartReader(
      *this, file, name, st.size, raw, (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : UINT64_MAX, st.crc));
}

std::vector<uint8_t> TXlsxArchive::ReadPart(std::string_view APartName) {
  std::vector<uint8_t> bytes;
  const uint64_t limit = std::min(FLimits.MaxPartBytes, FLimits.MaxWholePartBytes);
  std::unique_ptr<TXlsxPartReader> reader = OpenPartWithin(APartName, limit);
  if (!reader) return bytes;
  bytes.resize(static_cast<std::size_t>(std::min<uint64_t>(reader->FDeclared, limit)));
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      // The declared size is read: a lying entry that holds more shows in a small probe, so that
      // a part costs its own size and no more.
      char probe[512];
      const std::size_t got = reader->Read(probe, sizeof probe);
      if (got == 0) break;
      bytes.insert(bytes.end(), probe, probe + got);
      used += got;
      continue;
    }
    const std::size_t got = reader->Read(reinterpret_cast<char*>(bytes.data() + used), bytes.size() - used);
    if (got == 0) break;
    used += got;
  }
  bytes.resize(used);
  if (bytes.capacity() > used + used / 8 + 64) bytes.shrink_to_fit();
  return bytes;
}

// ---- TXlsxPrefetchReader ----

namespace {
constexpr std::size_t PrefetchChunk = std::size_t(256) << 10;
constexpr std::size_t PrefetchDepth = 8;
}  // namespace

TXlsxPrefetchReader::TXlsxPrefetchReader(std::unique_ptr<TXlsxPartReader> AReader) : FReader(std::move(AReader)) {
  // What the helper's first chunk would hold whole, one more byte showing a lying entry included.
  if (FReader->FDeclared >= PrefetchChunk) FThread = std::thread([this] { Run(); });
}

TXlsxPrefetchReader::~TXlsxPrefetchReader() {
  if (!FThread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FStop = true;
  }
  FChanged.notify_all();
  FThread.join();
}

void TXlsxPrefetchReader::Run() {
  try {
    for (;;) {
      std::vector<char> chunk;
      {
        std::lock_guard<std::mutex> lock(FMutex);
        if (!FSpare.empty()) {
          chunk = std::move(FSpare.back());
          FSpare.pop_back();
        }
      }
      chunk.resize(PrefetchChunk);
      std::size_t used = 0;
      while (used < chunk.size()) {
        const std::size_t n = FReader->Read(chunk.data() + used, chunk.size() - used);
        if (n == 0) break;
        used += n;
      }
      chunk.resize(used);
      std::unique_lock<std::mutex> lock(FMutex);
      FChanged.wait(lock, [this] { return FStop || FFull.size() < PrefetchDepth; });
      if (FStop) return;
      if (used == 0) break;
      FFull.push_back(std::move(chunk));
      FChanged.notify_all();
    }
  } catch (...) {
    std::lock_guard<std::mutex> lock(FMutex);
    FError = std::current_exception();
  }
  std::lock_guard<std::mutex> lock(FMutex);
  FDone = true;
  FChanged.notify_all();
}

std::size_t TXlsxPrefetchReader::Read(char* ABuffer, std::size_t ASize) {
  if (!FThread.joinable()) {
    if (FError) std::rethrow_exception(FError);
    if (!FDone) {
      std::vector<char> whole(static_cast<std::size_t>(FReader->FDeclared) + 1);
      std::size_t used = 0;
      try {
        while (used < whole.size()) {
          const std::size_t n = FReader->Read(whole.data() + used, whole.size() - used);
          if (n == 0) break;
          used += n;
        }
      } catch (...) {
        FError = std::current_exception();
        throw;
      }
      whole.resize(used);
      FCurrent = std::move(whole);
      FDone = true;
    }
  } else if (FCurrentPos == FCurrent.size()) {
    std::unique_lock<std::mutex> lock(FMutex);
    FChanged.wait(lock, [this] { return !FFull.empty() || FDone; });
    if (FFull.empty()) {
      if (FError) std::rethrow_exception(FError);
      return 0;
    }
    if (FCurrent.capacity() > 0) FSpare.push_back(std::move(FCurrent));
    FCurrent = std::move(FFull.front());
    FFull.pop_front();
    FCurrentPos = 0;
    FChanged.notify_all();
  }
  const std::size_t n = std::min(ASize, FCurrent.size() - FCurrentPos);
  std::memcpy(ABuffer, FCurrent.data() + FCurrentPos, n);
  FCurrentPos += n;
  return n;
}

// ---- relationships ----

std::string XlsxRelationshipPartOf(std::string_view APartPath) {
  const std::size_t slash = APartPath.rfind('/');
  const std::string_view dir = slash == std::string_view::npos ? std::string_view() : APartPath.substr(0, slash + 1);
  const std::string_view file = slash == std::string_view::npos ? APartPath : APartPath.substr(slash + 1);
  return std::string(dir) + "_rels/" + std::string(file) + ".rels";
}

TXlsxRelationshipMap ReadXlsxRelationships(TXlsxArchive& AArchive, std::string_view APartPath) {
  TXlsxRelationshipMap map;
  const std::vector<uint8_t> bytes = AArchive.ReadPart(XlsxRelationshipPartOf(APartPath));
  if (bytes.empty()) return map;
  const TXmlDocument doc = LoadXmlDocument(bytes);
  for (TXmlNode rel : doc->document_element().children()) {
    if (rel.type() != pugi::node_element) continue;
    std::u16string id = XlsxAttr(rel, u"Id", u"");
    std::u16string target = XlsxAttr(rel, u"Target", u"");
    if (!id.empty() && !target.empty()) map.insert_or_assign(std::move(id), std::move(target));
  }
  return map;
}

std::string ResolveXlsxPartPath(std::string_view ASourcePart, std::u16string_view ATarget) {
  std::string target = Utf16ToUtf8(ATarget);
  std::replace(target.begin(), target.end(), '\\', '/');
  std::vector<std::string> segments;
  auto addSegments = [&segments](std::string_view AText) {
    std::size_t start = 0;
    while (start <= AText.size()) {
      std::size_t end = AText.find('/', start);
      if (end == std::string_view::npos) end = AText.size();
      const std::string_view seg = AText.substr(start, end - start);
      if (seg == "..") {
        if (!segments.empty()) segments.pop_back();
      } else if (!seg.empty() && seg != ".") {
        segments.emplace_back(seg);
      }
      start = end + 1;
    }
  };
  if (target.empty() || target.front() != '/') {
    const std::size_t slash = ASourcePart.rfind('/');
    if (slash != std::string_view::npos) addSegments(ASourcePart.substr(0, slash));
  }
  addSegments(target);
  std::string path;
  for (const std::string& seg : segments) {
    if (!path.empty()) path += '/';
    path += seg;
  }
  return path;
}

}  // namespace Quadrivon
