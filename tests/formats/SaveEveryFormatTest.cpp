// Saving in every format through the safe save: a disk that fills up names the file and the
// cause whatever the format, and a target name near the file system's limit saves and loads.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Quadrivon.IO.Csv.hpp"
#include "Quadrivon.IO.Files.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Pdf.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"

using namespace Quadrivon;
namespace fs = std::filesystem;

namespace SaveEveryFormatTestFile {

// The callables hide the writers' differing signatures, so one loop can drive all formats.
struct TFormat {
  const char* Extension;
  std::function<void(TWorkbook&, const std::string&)> Save;
  std::function<void(TWorkbook&, const std::string&)> Load;  // null: not read back
};

// Both tests loop over this list, so a format added here is covered by both. A row without a
// loader is saved but not read back.
std::vector<TFormat> Formats() {
  return {
      {".xlsx", [](TWorkbook& B, const std::string& F) { TXlsxWriter::SaveToFile(B, F); },
       [](TWorkbook& B, const std::string& F) { TXlsxReader::LoadFromFile(B, F); }},
      {".ods", [](TWorkbook& B, const std::string& F) { TOdsWriter::SaveToFile(B, F); },
       [](TWorkbook& B, const std::string& F) { TOdsReader::LoadFromFile(B, F); }},
      {".qdv", [](TWorkbook& B, const std::string& F) { TQdvIO::SaveToFile(B, F); },
       [](TWorkbook& B, const std::string& F) { TQdvIO::LoadFromFile(B, F); }},
      {".csv", [](TWorkbook& B, const std::string& F) { TCsvIO::SaveToFile(B, F, 0); },
       [](TWorkbook& B, const std::string& F) { TCsvIO::LoadFromFile(B, F); }},
      {".pdf", [](TWorkbook& B, const std::string& F) { TPdfIO::SaveToFile(&B, F, {}, TCellRange{}, 0, 96); }, nullptr},
  };
}

// A workbook whose every file is far larger than 64 KiB.
void FillBook(TWorkbook& ABook) {
  TWorksheet& sheet = *ABook.GetSheet(0);
  // No two of the 24,000 texts are equal: A1 holds 8050, B1 15969, A2 8181. Shared strings
  // therefore cannot fold the sheet into a small file that would fit the disk.
  for (int32_t r = 1; r <= 3000; ++r)
    for (int32_t c = 1; c <= 8; ++c)
      sheet.SetCellValue(TCellAddress::Create(c, r),
                         TCellValue::FromText(u"text " + IntToText(r * 131 + c * 7919) + u" of the full disk test"));
}

class SaveEveryFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder.
    Folder = fs::temp_directory_path() / ("qdv-save-" + std::to_string(::getpid()));
    fs::create_directories(Folder);
  }
  void TearDown() override {
    // Runs after a failed ASSERT too, so an injected fault does not reach later tests.
    InjectSaveWriteFault(0, 0);
    // Unmounting has to come before the removal, since a directory in use as a mount point cannot
    // be deleted.
    if (Mounted) ::umount(Folder.c_str());
    fs::remove_all(Folder);
  }
  fs::path Folder;
  // Set only when the mount succeeded, so TearDown unmounts nothing it did not mount.
  bool Mounted = false;
};

// A 64 KiB file system where one can be mounted (as root), else a write fault that stands in
// for it.
TEST_F(SaveEveryFormat, AFullDiskNamesTheFileAndTheCause) {
  Mounted = ::mount("tmpfs", Folder.c_str(), "tmpfs", 0, "size=64k") == 0;
  // ENOSPC is the error a full file system gives, so both setups must lead to the same message.
  if (!Mounted) InjectSaveWriteFault(ENOSPC, 32 * 1024);
  TWorkbook book;
  FillBook(book);
  for (const TFormat& f : Formats()) {
    SCOPED_TRACE(f.Extension);
    const std::string target = (Folder / (std::string("book") + f.Extension)).string();
    try {
      f.Save(book, target);
      ADD_FAILURE() << "saved";
    } catch (const EInOutError& e) {
      // The message must quote the path the caller passed, not that of a temporary file.
      EXPECT_EQ(std::string(e.what()), "Cannot save to \"" + target + "\" because the disk is full.");
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not a file-system error: " << e.what();
    }
    // Checked after each format: neither a partial target nor a temporary file may remain, and on
    // the small mount a leftover would also take room from the next save.
    EXPECT_TRUE(fs::is_empty(Folder)) << "a temporary file was left";
  }
}

TEST_F(SaveEveryFormat, ATargetNameOf240CharactersSavesAndLoads) {
  TWorkbook book;
  book.GetSheet(0)->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromText(u"kept"));
  for (const TFormat& f : Formats()) {
    SCOPED_TRACE(f.Extension);
    // The padding makes up for the extension, 235 letters for ".xlsx" and 236 for ".ods". With the
    // usual Linux limit of 255 bytes a name, a temporary name could add at most 15 to the
    // target's.
    const std::string name = std::string(240 - std::string(f.Extension).size(), 'n') + f.Extension;
    ASSERT_EQ(name.size(), 240u);
    const std::string target = (Folder / name).string();
    ASSERT_NO_THROW(f.Save(book, target));
    ASSERT_TRUE(fs::exists(target));
    EXPECT_TRUE(SaveTempFilesOf(target).empty());
    if (!f.Load) continue;
    TWorkbook back;
    ASSERT_NO_THROW(f.Load(back, target));
    EXPECT_EQ(back.GetSheet(0)->GetDisplayText(1, 1, nullptr), u"kept");
  }
}

}  // namespace SaveEveryFormatTestFile
