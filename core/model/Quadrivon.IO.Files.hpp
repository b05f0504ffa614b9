#pragma once
// The two file operations every file format goes through: saving through a temporary file
// beside the target, so that a failed or interrupted write never destroys the previous file,
// and reading a file that another program may hold open.

#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Quadrivon {

// A file-system failure, with a message naming the file.
class EInOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A document that is not a well-formed native workbook file or JSON part (Quadrivon.IO.Json): bad
// JSON or UTF-8, a member of the wrong kind, a number out of range, nesting too deep, an unsafe
// package part name. The message says what and, for syntax errors, at which byte.
class EQdvFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes the file's contents into the stream it is given.
using TWriteStreamProc = std::function<void(std::ostream& AStream)>;

// Opens a read-only stream on the file. When the file itself cannot be opened, a private copy
// is taken into a temporary folder and read instead (AIsCopy); the copy is gone from the disk
// once the stream is closed. Raises EInOutError "File not found: <name>" when no file exists.
// Returns true whenever it returns normally.
bool OpenSharedReadStream(const std::string& AFileName, std::unique_ptr<std::istream>& AStream, bool& AIsCopy);

// Writes the file through AWrite into a temporary file of its own beside the target
// ("<name>.<host>-<pid>-<random>.quadrivon.tmp", created exclusively, flushed to disk), then
// renames it over the target and syncs the folder. The target keeps its permissions. A crash at any moment
// leaves the old or the new file, and two saves to one target at once each write their own
// temporary file: the target ends as one of the two complete files.
// A symbolic link is followed: the file it points to is replaced and the link stays.
// Temporary files of saves whose process on this machine no longer runs are removed; others
// (a running save's, another machine's) are never touched.
// An exception of AWrite propagates unchanged and leaves the target untouched. Every failure
// removes the temporary file and raises EInOutError "Cannot save to "<target>" because ..."
// naming the cause (read-only, a folder, missing folder, full disk, or the system's message).
void SaveToFileViaTemp(const std::string& AFileName, const TWriteStreamProc& AWrite);

// For tests of full disks where no small file system can be mounted: every save of this process
// fails with AErrno once it has written AAfterBytes bytes, as the disk would; AErrno 0 ends it.
void InjectSaveWriteFault(int AErrno, std::size_t AAfterBytes);

// The temporary files of saves to AFileName (after following links) that are on the disk now.
std::vector<std::string> SaveTempFilesOf(const std::string& AFileName);

}  // namespace Quadrivon
