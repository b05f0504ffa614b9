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

namespace Quadrivon {

// A file-system failure, with a message naming the file.
class EInOutError : public std::runtime_error {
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

// Writes the file through AWrite into "<target>.quadrivon.tmp" beside the target (created
// exclusively, flushed to disk), then renames it over the target and syncs the folder. The
// target keeps its permissions. A crash at any moment leaves the old or the new file.
// An exception of AWrite propagates unchanged and leaves the target untouched (the partial
// temporary file is removed). When the target cannot be replaced, raises EInOutError
// "Cannot save to "<target>" because it is open in another program.\r\nYour changes were
// saved to:\r\n<temp>", and the temporary file keeps the complete new contents.
void SaveToFileViaTemp(const std::string& AFileName, const TWriteStreamProc& AWrite);

// The temporary file name a save of AFileName uses.
std::string SaveTempFileName(const std::string& AFileName);

}  // namespace Quadrivon
