#pragma once
// A document-service client and a cell-patch synchroniser. The client is a stand-in for a real
// service: it keeps each document as a native workbook file in the temporary folder, has no
// network code, never logs in and lists no documents. The sync engine numbers local patches,
// applies newer remote patches to the workbook and saves the whole workbook through the client.

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

// A document id that could name a file outside the documents' folder.
class ECloudDocumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TCloudDocumentInfo {
  std::u16string Id;
  std::u16string Title;
  std::chrono::system_clock::time_point ModifiedAt;
};

struct TCellPatch {
  int32_t SheetIndex = 0;  // 0-based
  TCellAddress Address;
  TCellValue Value;
  int64_t Version = 0;
};

class TQuadrivonCloudApiClient {
 public:
  explicit TQuadrivonCloudApiClient(std::u16string_view ABaseUrl) : FBaseUrl(ABaseUrl) {}

  void SetAuthToken(std::u16string_view AToken) { FAuthToken = AToken; }
  const std::u16string& AuthToken() const noexcept { return FAuthToken; }
  const std::u16string& BaseUrl() const noexcept { return FBaseUrl; }
  // Clears the token; there is no service to log in to.
  bool Login(std::u16string_view AUser, std::u16string_view APassword);
  std::vector<TCloudDocumentInfo> ListDocuments() const { return {}; }
  // Loads the document's local file when it exists; otherwise the workbook stays as it is.
  void DownloadDocument(std::u16string_view ADocId, TWorkbook& AWorkbook);
  void UploadDocument(std::u16string_view ADocId, TWorkbook& AWorkbook);

  // The folder named by TEMP, else the system's temporary folder, with the id and ".qdv". Raises
  // ECloudDocumentError for an id that is empty or holds a path separator, "..", a drive colon
  // or a control character.
  static std::string DocumentFileName(std::u16string_view ADocId);

 private:
  std::u16string FBaseUrl;
  std::u16string FAuthToken;
};

class TQuadrivonSyncEngine {
 public:
  // Neither the workbook nor the client is owned.
  TQuadrivonSyncEngine(TWorkbook& AWorkbook, TQuadrivonCloudApiClient& AApiClient)
      : FWorkbook(AWorkbook), FApiClient(AApiClient) {}

  void Connect(std::u16string_view ADocumentId);
  // Queues a copy numbered with the next local version; the workbook is not changed.
  void PushPatch(const TCellPatch& APatch);
  // A patch newer than the local version replaces its cell by one holding only its value (when
  // the sheet exists) and becomes the local version; older patches are ignored.
  void ApplyRemotePatch(const TCellPatch& APatch);
  // Uploads the whole workbook and drops the queued patches.
  void Sync();

  int64_t LocalVersion() const noexcept { return FLocalVersion; }
  const std::vector<TCellPatch>& PendingPatches() const noexcept { return FPendingPatches; }
  const std::u16string& DocumentId() const noexcept { return FDocumentId; }

 private:
  TWorkbook& FWorkbook;
  TQuadrivonCloudApiClient& FApiClient;
  std::u16string FDocumentId;
  int64_t FLocalVersion = 0;
  std::vector<TCellPatch> FPendingPatches;
};

}  // namespace Quadrivon
