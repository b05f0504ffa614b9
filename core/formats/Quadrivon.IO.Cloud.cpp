/*
 * Keeps workbooks as native files named by document id and puts cell patches in order by version.
 * Connect loads the document into the engine's workbook, PushPatch and ApplyRemotePatch move one
 * shared version counter, and Sync saves the workbook under the id that Connect stored. Upload and
 * download both get their path from DocumentFileName, so a refused id throws before a file is read
 * or written.
 */
#include "Quadrivon.IO.Cloud.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "Quadrivon.IO.Native.hpp"

namespace Quadrivon {

namespace {

bool IsSafeDocumentId(std::u16string_view AId) noexcept {
  if (AId.empty() || AId == u"." || AId.find(u"..") != std::u16string_view::npos) return false;
  for (char16_t c : AId)
    if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\' || c == u':') return false;
  return true;
}

std::filesystem::path DocumentsFolder() {
  if (const char* temp = std::getenv("TEMP"); temp && *temp) return std::filesystem::path(temp);
  std::error_code ec;
  // This overload reports failure through ec instead of throwing.
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : folder;
}

}  // namespace

std::string TQuadrivonCloudApiClient::DocumentFileName(std::u16string_view ADocId) {
  if (!IsSafeDocumentId(ADocId)) throw ECloudDocumentError("Invalid document id: \"" + Utf16ToUtf8(ADocId) + "\"");
  return (DocumentsFolder() / (Utf16ToUtf8(ADocId) + ".qdv")).string();
}

bool TQuadrivonCloudApiClient::Login(std::u16string_view, std::u16string_view) {
  FAuthToken.clear();
  return false;
}

void TQuadrivonCloudApiClient::DownloadDocument(std::u16string_view ADocId, TWorkbook& AWorkbook) {
  const std::string file = DocumentFileName(ADocId);
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec)) TQdvIO::LoadFromFile(AWorkbook, file);
}

void TQuadrivonCloudApiClient::UploadDocument(std::u16string_view ADocId, TWorkbook& AWorkbook) {
  TQdvIO::SaveToFile(AWorkbook, DocumentFileName(ADocId));
}

void TQuadrivonSyncEngine::Connect(std::u16string_view ADocumentId) {
  FDocumentId = ADocumentId;
  FApiClient.DownloadDocument(FDocumentId, FWorkbook);
  FLocalVersion = 0;
}

void TQuadrivonSyncEngine::PushPatch(const TCellPatch& APatch) {
  TCellPatch patch = APatch;
  patch.Version = ++FLocalVersion;
  FPendingPatches.push_back(std::move(patch));
}

void TQuadrivonSyncEngine::ApplyRemotePatch(const TCellPatch& APatch) {
  // At local version 2, a patch numbered 2 is skipped and one numbered 3 is applied.
  if (APatch.Version <= FLocalVersion) return;
  if (TWorksheet* sheet = FWorkbook.GetSheet(APatch.SheetIndex)) {
    TCell cell = TCell::CreateEmpty();
    cell.Value = APatch.Value;
    sheet->SetCell(APatch.Address, cell);
  }
  // The version moves on even when the sheet does not exist.
  FLocalVersion = APatch.Version;
}

void TQuadrivonSyncEngine::Sync() {
  // Uploading first means that an exception leaves the queue intact.
  FApiClient.UploadDocument(FDocumentId, FWorkbook);
  FPendingPatches.clear();
}

}  // namespace Quadrivon
