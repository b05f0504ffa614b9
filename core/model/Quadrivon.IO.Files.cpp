#include "Quadrivon.IO.Files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string_view>

namespace Quadrivon {

namespace {

std::string SystemMessage(int AErrno) { return std::strerror(AErrno); }

[[noreturn]] void RaiseIo(const std::string& AWhat, const std::string& AFile, int AErrno) {
  throw EInOutError(AWhat + " \"" + AFile + "\": " + SystemMessage(AErrno));
}

constexpr std::string_view TempSuffix = ".quadrivon.tmp";

std::string SaveFailure(const std::string& AFile) { return "Cannot save to \"" + AFile + "\""; }

// One line naming the file and the cause.
[[noreturn]] void RaiseSave(const std::string& AFile, int AErrno) {
  std::string why;
  switch (AErrno) {
    case ENOSPC:
    case EDQUOT: why = " because the disk is full."; break;
    case EFBIG: why = " because the file is too large for the disk."; break;
    case EISDIR: why = " because it is a folder."; break;
    case ENOENT:
    case ENOTDIR: why = " because its folder does not exist."; break;
    case EROFS: why = " because the disk is read-only."; break;
    case EACCES:
    case EPERM: why = " because permission to write in its folder is denied."; break;
    case ELOOP: why = " because its links form a loop."; break;
    case ENAMETOOLONG: why = " because the name is too long."; break;
    default: why = ": " + SystemMessage(AErrno) + ".";
  }
  throw EInOutError(SaveFailure(AFile) + why);
}

// The file a save replaces: symbolic links followed, so that the link itself stays.
std::string ResolveSaveTarget(const std::string& AFileName) {
  std::filesystem::path path(AFileName);
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path.string();
    std::error_code ec;
    std::filesystem::path link = std::filesystem::read_symlink(path, ec);
    if (ec) return path.string();
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  RaiseSave(AFileName, ELOOP);
}

// Eight hex digits naming this machine, so that a save in a shared folder never takes another
// machine's process numbers for its own.
const std::string& HostId() {
  static const std::string id = [] {
    char host[256] = {};
    ::gethostname(host, sizeof(host) - 1);
    uint32_t hash = 2166136261u;  // FNV-1a
    for (const char* p = host; *p; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
    char text[9];
    std::snprintf(text, sizeof(text), "%08x", hash);
    return std::string(text);
  }();
  return id;
}

// What a temporary file's name adds to the target's at most: ".<8 hex>-<pid>-<16 hex>" and the
// suffix.
constexpr std::size_t TempNameExtra = 1 + 8 + 1 + 10 + 1 + 16 + TempSuffix.size();

// The part of a temporary file's name that stands for the target: its name as it is when the
// whole stays within the file system's limit, else a shortened name and a hash of the full one,
// so that any name the file system accepts can be saved.
std::string TempBaseOf(const std::filesystem::path& ATarget) {
  const std::string name = ATarget.filename().string();
  const std::string folder = ATarget.parent_path().string();
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  const std::size_t maxName = limit > 0 ? static_cast<std::size_t>(limit) : 255;
  if (name.size() + TempNameExtra <= maxName) return name;
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char tag[10];
  std::snprintf(tag, sizeof(tag), "~%08x", hash);
  std::size_t keep = maxName > TempNameExtra + 9 + 16 ? maxName - TempNameExtra - 9 - 16 : 0;
  keep = std::min(keep, name.size());
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;  // whole UTF-8 characters
  return name.substr(0, keep) + tag;
}

std::string NewTempFileName(const std::string& ATarget) {
  static std::atomic<uint64_t> counter{0};
  std::random_device device;
  const uint64_t random = (static_cast<uint64_t>(device()) << 32 | device()) ^ counter.fetch_add(1);
  char middle[64];
  std::snprintf(middle, sizeof(middle), ".%s-%ld-%016llx", HostId().c_str(), static_cast<long>(::getpid()),
                static_cast<unsigned long long>(random));
  const std::filesystem::path target(ATarget);
  return (target.parent_path() / (TempBaseOf(target) + middle + std::string(TempSuffix))).string();
}

bool IsHex(std::string_view AText) {
  return !AText.empty() && std::all_of(AText.begin(), AText.end(),
                                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Calls AVisit(path, host id, pid) for every temporary file of the target.
template <class TVisit>
void ForEachTempFile(const std::filesystem::path& ATarget, TVisit&& AVisit) {
  const std::string prefix = TempBaseOf(ATarget) + ".";
  std::filesystem::path folder = ATarget.parent_path();
  std::error_code ec;
  std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() + TempSuffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        !name.ends_with(TempSuffix))
      continue;
    // "<8 hex digits>-<pid>-<16 hex digits>" between the two.
    const std::string_view middle =
        std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - TempSuffix.size());
    const size_t first = middle.find('-'), last = middle.rfind('-');
    if (first != 8 || last == first || middle.size() - last - 1 != 16) continue;
    const std::string_view host = middle.substr(0, 8), pidText = middle.substr(9, last - 9);
    if (!IsHex(host) || !IsHex(middle.substr(last + 1)) || pidText.empty() || pidText.size() > 9 ||
        !std::all_of(pidText.begin(), pidText.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    long pid = 0;
    for (char c : pidText) pid = pid * 10 + (c - '0');
    if (pid > 0) AVisit(it->path(), host, pid);
  }
}

// A temporary file is provably stale when the process that made it on this machine has ended: a
// running save (of this or another process) keeps its file, whatever its age, and so does every
// file another machine made.
void RemoveStaleTempFiles(const std::string& ATarget) {
  ForEachTempFile(std::filesystem::path(ATarget),
                  [](const std::filesystem::path& APath, std::string_view AHost, long APid) {
                    if (AHost == HostId() && ::kill(static_cast<pid_t>(APid), 0) != 0 && errno == ESRCH)
                      ::unlink(APath.c_str());
                  });
}

std::atomic<int> InjectedErrno{0};
std::atomic<std::size_t> InjectedAfterBytes{0};

// A buffered output stream on a file descriptor, so that the contents can be flushed to
// disk with fsync before the rename.
class TFdStreamBuf : public std::streambuf {
 public:
  explicit TFdStreamBuf(int AFd) : FFd(AFd) { setp(FBuffer, FBuffer + sizeof(FBuffer)); }
  bool Failed() const { return FErrno != 0; }
  int Errno() const { return FErrno; }

 protected:
  int_type overflow(int_type ACh) override {
    if (!FlushBuffer()) return traits_type::eof();
    if (!traits_type::eq_int_type(ACh, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ACh);
      pbump(1);
    }
    return traits_type::not_eof(ACh);
  }
  int sync() override { return FlushBuffer() ? 0 : -1; }

 private:
  bool FlushBuffer() {
    const char* p = pbase();
    std::size_t left = static_cast<std::size_t>(pptr() - pbase());
    while (left > 0) {
      if (const int injected = InjectedErrno.load(); injected != 0 && FWritten + left > InjectedAfterBytes.load()) {
        FErrno = injected;
        return false;
      }
      ssize_t n = ::write(FFd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        FErrno = errno;
        return false;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
      FWritten += static_cast<std::size_t>(n);
    }
    setp(FBuffer, FBuffer + sizeof(FBuffer));
    return true;
  }
  int FFd;
  int FErrno = 0;
  std::size_t FWritten = 0;
  char FBuffer[1 << 16];
};

struct TFdCloser {
  int Fd = -1;
  ~TFdCloser() {
    if (Fd >= 0) ::close(Fd);
  }
};

void SyncFolder(const std::string& AFolder) {
  int fd = ::open(AFolder.empty() ? "." : AFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Reads through a private copy; the copy is unlinked as soon as it is open, so it vanishes
// from the disk when the stream closes.
std::unique_ptr<std::istream> OpenPrivateCopy(const std::string& AFileName) {
  std::error_code ec;
  std::filesystem::path tmpRoot = std::filesystem::temp_directory_path(ec);
  if (ec) tmpRoot = "/tmp";
  std::string pattern = (tmpRoot / "quadrivon_XXXXXX").string();
  if (!::mkdtemp(pattern.data())) RaiseIo("Cannot create a temporary folder for", AFileName, errno);
  std::filesystem::path folder(pattern);
  std::filesystem::path copy =
      folder / ("quadrivon_" + std::to_string(::getpid()) + "_" + std::filesystem::path(AFileName).filename().string());
  std::filesystem::copy_file(AFileName, copy, ec);
  if (ec) {
    std::filesystem::remove_all(folder);
    throw EInOutError("Cannot read \"" + AFileName + "\": " + ec.message());
  }
  auto stream = std::make_unique<std::ifstream>(copy, std::ios::binary);
  std::filesystem::remove_all(folder);
  if (!*stream) throw EInOutError("Cannot read \"" + AFileName + "\"");
  return stream;
}

}  // namespace

bool OpenSharedReadStream(const std::string& AFileName, std::unique_ptr<std::istream>& AStream, bool& AIsCopy) {
  AStream.reset();
  AIsCopy = false;
  std::error_code ec;
  if (!std::filesystem::exists(AFileName, ec) || std::filesystem::is_directory(AFileName, ec))
    throw EInOutError("File not found: " + AFileName);
  // Opening for reading takes no lock here, so other programs keep reading and writing.
  auto stream = std::make_unique<std::ifstream>(AFileName, std::ios::binary);
  if (*stream) {
    AStream = std::move(stream);
    return true;
  }
  AStream = OpenPrivateCopy(AFileName);
  AIsCopy = true;
  return true;
}

void SaveToFileViaTemp(const std::string& AFileName, const TWriteStreamProc& AWrite) {
  const std::string target = ResolveSaveTarget(AFileName);
  const std::string folder = std::filesystem::path(target).parent_path().string();

  struct stat targetInfo {};
  const bool targetExists = ::stat(target.c_str(), &targetInfo) == 0;
  if (targetExists) {
    if (S_ISDIR(targetInfo.st_mode)) RaiseSave(AFileName, EISDIR);
    if (!S_ISREG(targetInfo.st_mode)) throw EInOutError(SaveFailure(AFileName) + " because it is not a file.");
    // The permission bits decide, as other office programs decide: even a user who could
    // replace the file through its folder (or the superuser) does not overwrite a read-only file.
    if ((targetInfo.st_mode & 0222) == 0 || (::access(target.c_str(), W_OK) != 0 && errno != ENOENT))
      throw EInOutError(SaveFailure(AFileName) + " because it is read-only.");
  } else {
    struct stat folderInfo {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode))
      RaiseSave(AFileName, ENOENT);
  }

  RemoveStaleTempFiles(target);
  std::string temp;
  TFdCloser fd;
  for (int attempt = 0; fd.Fd < 0; ++attempt) {
    temp = NewTempFileName(target);
    fd.Fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd.Fd < 0 && (errno != EEXIST || attempt >= 100)) RaiseSave(AFileName, errno);
  }
  if (targetExists) {
    ::fchmod(fd.Fd, targetInfo.st_mode & 07777);
    if (::fchown(fd.Fd, targetInfo.st_uid, targetInfo.st_gid) != 0) {
      // Only the owner's permissions are kept when we may not hand the file over.
    }
  }
  // From here every way out but the rename removes our own temporary file, and only it.
  auto discard = [&](int AErrno) {
    if (fd.Fd >= 0) ::close(fd.Fd);
    fd.Fd = -1;
    ::unlink(temp.c_str());
    if (AErrno != 0) RaiseSave(AFileName, AErrno);
  };

  TFdStreamBuf buffer(fd.Fd);
  std::ostream out(&buffer);
  try {
    AWrite(out);
  } catch (...) {
    // A writer that stopped because the file could not take its bytes reports the file and the
    // system's cause, whatever format it writes.
    discard(buffer.Failed() ? buffer.Errno() : 0);
    throw;
  }
  out.flush();
  if (buffer.Failed()) discard(buffer.Errno());
  if (::fsync(fd.Fd) != 0) discard(errno);
  const int closed = ::close(fd.Fd);
  fd.Fd = -1;
  if (closed != 0) discard(errno);

  if (::rename(temp.c_str(), target.c_str()) != 0) discard(errno);
  SyncFolder(folder);
}

void InjectSaveWriteFault(int AErrno, std::size_t AAfterBytes) {
  InjectedAfterBytes = AAfterBytes;
  InjectedErrno = AErrno;
}

std::vector<std::string> SaveTempFilesOf(const std::string& AFileName) {
  const std::filesystem::path target(ResolveSaveTarget(AFileName));
  std::vector<std::string> found;
  ForEachTempFile(target,
                  [&](const std::filesystem::path& APath, std::string_view, long) { found.push_back(APath.string()); });
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace Quadrivon
