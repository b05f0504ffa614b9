// The document-service stand-in and the cell-patch sync engine.

#include <stdlib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "QdvTest.hpp"
#include "Quadrivon.IO.Cloud.hpp"

using namespace Quadrivon;

namespace {

// Points TEMP at a private folder for one test and restores it afterwards.
class CloudClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // FHadTemp tells an unset TEMP from one set to an empty text, so TearDown can put back either
    // state. The value is copied because a later setenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv("TEMP")) FOldTemp = old, FHadTemp = true;
    // A folder of its own: the tests of this suite run in parallel processes.
    std::string pattern = (std::filesystem::temp_directory_path() / "qdv_cloud_XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs a writable buffer, and pattern then holds
    // the name of the created folder. The parent path was read before TEMP changes below.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    FFolder = pattern;
    setenv("TEMP", FFolder.c_str(), 1);
  }
  void TearDown() override {
    if (FHadTemp) setenv("TEMP", FOldTemp.c_str(), 1);
    else unsetenv("TEMP");
    std::filesystem::remove_all(FFolder);
  }
  std::filesystem::path FFolder;
  std::string FOldTemp;
  bool FHadTemp = false;
};

TCellPatch Patch(int32_t ASheet, int32_t ACol, int32_t ARow, double AValue, int64_t AVersion = 0) {
  return {ASheet, TCellAddress::Create(ACol, ARow), TCellValue::FromNumber(AValue), AVersion};
}

TEST_F(CloudClient, LoginAlwaysFailsAndClearsTheToken) {
  TQuadrivonCloudApiClient client(u"https://example.invalid");
  client.SetAuthToken(u"secret");
  EXPECT_FALSE(client.Login(u"user", u"password"));
  EXPECT_TRUE(client.AuthToken().empty());
  EXPECT_TRUE(client.ListDocuments().empty());
}

TEST_F(CloudClient, UploadThenDownloadBringsTheWorkbookBack) {
  TQuadrivonCloudApiClient client(u"");
  TWorkbook book;
  book.GetSheet(0)->SetName(u"Budget");
  TCell cell;
  cell.Value = TCellValue::FromText(u"x");
  book.GetSheet(0)->SetCell(TCellAddress::Create(2, 3), cell);
  client.UploadDocument(u"doc-1", book);
  EXPECT_TRUE(std::filesystem::exists(FFolder / "doc-1.qdv"));
  // Uploading counts as saving: the book is no longer marked as modified.
  EXPECT_FALSE(book.Modified());

  TWorkbook other;
  client.DownloadDocument(u"missing", other);  // no local file: untouched
  EXPECT_EQ(other.GetSheet(0)->Name(), u"Sheet1");
  client.DownloadDocument(u"doc-1", other);
  EXPECT_EQ(other.GetSheet(0)->Name(), u"Budget");
  EXPECT_EQ(other.GetSheet(0)->GetCellAt(2, 3).Value.Text, u"x");
}

TEST_F(CloudClient, DocumentIdsCannotLeaveTheFolder) {
  TQuadrivonCloudApiClient client(u"");
  TWorkbook book;
  // Besides separators, a colon, a line break and an empty id, two dots in a row are refused even
  // inside a name such as a..b, while the single dot of ok.1 below passes. Downloading throws for
  // these ids, unlike for a well-formed id without a file, which is ignored.
  for (const char16_t* id : {u"", u"..", u"../x", u"a/b", u"a\\b", u"C:x", u"a..b", u"x\ny"}) {
    EXPECT_THROW(client.UploadDocument(id, book), ECloudDocumentError) << QdvTest::U8(id);
    EXPECT_THROW(client.DownloadDocument(id, book), ECloudDocumentError) << QdvTest::U8(id);
  }
  EXPECT_EQ(TQuadrivonCloudApiClient::DocumentFileName(u"ok.1"), (FFolder / "ok.1.qdv").string());
}

TEST_F(CloudClient, WithoutTempTheSystemTemporaryFolderIsUsed) {
  unsetenv("TEMP");
  const std::filesystem::path file = TQuadrivonCloudApiClient::DocumentFileName(u"doc");
  // Both sides are worked out after TEMP is gone, so they look at the same environment; TearDown
  // then restores it.
  EXPECT_EQ(file.parent_path(), std::filesystem::temp_directory_path());
  EXPECT_EQ(file.filename(), "doc.qdv");
}

TEST_F(CloudClient, SyncEngineNumbersPatchesAndAppliesOnlyNewerOnes) {
  TQuadrivonCloudApiClient client(u"");
  TWorkbook book;
  book.AddSheet(u"Second");
  TQuadrivonSyncEngine engine(book, client);
  engine.Connect(u"sync-doc");
  EXPECT_EQ(engine.LocalVersion(), 0);
  // The 99 is ignored: pushed patches are numbered on from the local version, here 0, giving 1 and
  // 2. They wait in the queue and leave the book's cells as they were.
  engine.PushPatch(Patch(0, 1, 1, 10, 99));
  engine.PushPatch(Patch(0, 1, 2, 20));
  ASSERT_EQ(engine.PendingPatches().size(), 2u);
  EXPECT_EQ(engine.PendingPatches()[0].Version, 1);
  EXPECT_EQ(engine.PendingPatches()[1].Version, 2);
  EXPECT_TRUE(book.GetSheet(0)->GetCellAt(1, 1).Value.IsEmpty());

  TCell styled;
  styled.Value = TCellValue::FromNumber(1);
  styled.StyleIndex = 4;
  book.GetSheet(1)->SetCell(TCellAddress::Create(3, 3), styled);
  // Two pushes moved the local version to 2, so a remote patch numbered 2 is skipped and one
  // numbered 3 is applied.
  engine.ApplyRemotePatch(Patch(1, 3, 3, 5, 2));  // not newer
  EXPECT_EQ(book.GetSheet(1)->GetCellAt(3, 3).Value.Number, 1);
  engine.ApplyRemotePatch(Patch(1, 3, 3, 5, 3));
  EXPECT_EQ(book.GetSheet(1)->GetCellAt(3, 3).Value.Number, 5);
  EXPECT_EQ(book.GetSheet(1)->GetCellAt(3, 3).StyleIndex, 0);  // the whole cell is replaced
  EXPECT_EQ(engine.LocalVersion(), 3);
  engine.ApplyRemotePatch(Patch(5, 1, 1, 7, 4));  // no such sheet: only the version moves
  EXPECT_EQ(engine.LocalVersion(), 4);

  // Sync empties the queue and stores the book under the id given to Connect, which is where the
  // download below finds the remote value 5.
  engine.Sync();
  EXPECT_TRUE(engine.PendingPatches().empty());
  TWorkbook copy;
  client.DownloadDocument(u"sync-doc", copy);
  EXPECT_EQ(copy.GetSheet(1)->GetCellAt(3, 3).Value.Number, 5);
}

}  // namespace
