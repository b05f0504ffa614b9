#include "Quadrivon.IO.Files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace Quadrivon {

namespace {

std::string SystemMessage(int AErrno) { return std::strerror(AErrno); }

[[noreturn]] void RaiseIo(const std::string& AWhat, const std::string& AFile, int AErrno) {
  throw EInOutError(AWhat + " \"" + AFile + "\": " + SystemMessage(AErrno));
}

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
      ssize_t n = ::write(FFd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        FErrno = errno;
        return false;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    setp(FBuffer, FBuffer + sizeof(FBuffer));
    return true;
  }
  int FFd;
  int FErrno = 0;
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

std::string SaveTempFileName(const std::string& AFileName) {
  std::filesystem::path target(AFileName);
  std::filesystem::path folder = target.parent_path();
  std::string name = target.filename().string() + ".quadrivon.tmp";
  return folder.empty() ? name : (folder / name).string();
}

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
  const std::string temp = SaveTempFileName(AFileName);
  const std::string folder = std::filesystem::path(AFileName).parent_path().string();

  struct stat targetInfo {};
  const bool targetExists = ::stat(AFileName.c_str(), &targetInfo) == 0;

  ::unlink(temp.c_str());  // a leftover of an earlier, interrupted save
  TFdCloser fd{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
  if (fd.Fd < 0) RaiseIo("Cannot save to", AFileName, errno);
  if (targetExists) {
    ::fchmod(fd.Fd, targetInfo.st_mode & 07777);
    if (::fchown(fd.Fd, targetInfo.st_uid, targetInfo.st_gid) != 0) {
      // Only the owner's permissions are kept when we may not hand the file over.
    }
  }

  TFdStreamBuf buffer(fd.Fd);
  std::ostream out(&buffer);
  try {
    AWrite(out);
  } catch (...) {
    ::close(fd.Fd);
    fd.Fd = -1;
    ::unlink(temp.c_str());
    throw;
  }
  out.flush();
  if (buffer.Failed() || ::fsync(fd.Fd) != 0) {
    int err = buffer.Failed() ? buffer.Errno() : errno;
    ::close(fd.Fd);
    fd.Fd = -1;
    ::unlink(temp.c_str());
    RaiseIo("Cannot save to", AFileName, err);
  }
  ::close(fd.Fd);
  fd.Fd = -1;

  if (::rename(temp.c_str(), AFileName.c_str()) != 0) {
    throw EInOutError("Cannot save to \"" + AFileName +
                      "\" because it is open in another program.\r\nYour changes were saved to:\r\n" + temp);
  }
  SyncFolder(folder);
}

}  // namespace Quadrivon
