// The assistant's picture insertion from bytes, a file, a web address or Base64 text.

#include <sys/stat.h>

#include <cairo.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <span>

#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.AI.HttpSession.hpp"
#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.Grid.CairoSupport.hpp"
#include "Quadrivon.Http.hpp"
#include "Quadrivon.IO.Json.hpp"
#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

// Puts a picture on a sheet from raw bytes, a regular file, a web address or Base64 text. The last
// three turn their source into bytes plus a content type and hand both to
// QuadrivonAIInsertPictureBytes, which checks protection, tests the bytes and adds the drawing
// through SheetAPI. QuadrivonAIIsPicture is the shared gate: size limit, signature, then a trial
// decode. Downloading is a step of its own that takes the workbook as const and touches no sheet.
// Failures that are handled here come back as texts starting with "Error:", in the Error field for
// a download.
std::u16string PictureProtectedReason(const TWorksheet* ASheet) {
  return ASheet && ASheet->Protected() ? u"Error: the sheet is protected" : u"";
}

}  // namespace

namespace {

// PNG, JPEG, GIF or BMP by their first bytes: the decoder also takes formats without a signature
// (TGA), which would let any bytes through.
bool HasPictureSignature(const TBytes& ABytes) {
  auto starts = [&ABytes](std::initializer_list<uint8_t> AMagic) {
    // The size test must come first: std::equal would otherwise read past the end of a buffer
    // shorter than the signature.
    return ABytes.size() >= AMagic.size() && std::equal(AMagic.begin(), AMagic.end(), ABytes.begin());
  };
  // "BM" is just two bytes and fits much that is not a bitmap, so a match here is not enough;
  // QuadrivonAIIsPicture goes on to decode.
  return starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}) || starts({0xFF, 0xD8, 0xFF}) ||
         starts({'G', 'I', 'F', '8', '7', 'a'}) || starts({'G', 'I', 'F', '8', '9', 'a'}) || starts({'B', 'M'});
}

}  // namespace

// Cheap tests run first, so empty, oversized or unsigned data never reaches the decoder. The
// decoded surface serves as proof only and is destroyed at once; callers keep the original bytes.
bool QuadrivonAIIsPicture(const TBytes& ABytes) {
  if (ABytes.empty() || ABytes.size() > QuadrivonAIMaxPictureBytes || !HasPictureSignature(ABytes)) return false;
  cairo_surface_t* surface = DecodePictureSurface(std::span<const uint8_t>(ABytes.data(), ABytes.size()));
  if (!surface) return false;
  cairo_surface_destroy(surface);
  return true;
}

// Tests the bytes itself even though the file and download paths have done so already, because it
// can also be called directly. Those two paths therefore decode a picture twice before it is
// added.
std::u16string QuadrivonAIInsertPictureBytes(TWorkbook* AWorkbook, TWorksheet* ASheet, const TBytes& ABytes,
                                             std::u16string_view AContentType, std::u16string_view AAnchorA1,
                                             std::u16string_view ALabel, int32_t AWidthPx, int32_t AHeightPx) {
  const std::u16string locked = PictureProtectedReason(ASheet);
  if (!locked.empty()) return locked;
  if (!QuadrivonAIIsPicture(ABytes)) return u"Error: not a PNG, JPEG, GIF or BMP picture of at most 8 MiB";
  TSheetDrawing* drawing = nullptr;
  // Exceptions from SheetAPI derived from std::exception end here as an error text, so the caller
  // gets a reply instead of a throw.
  try {
    drawing = SheetAPI::QuadrivonAddPictureBytes(AWorkbook, ASheet, ABytes, std::u16string(AContentType),
                                                 std::u16string(AAnchorA1), AWidthPx, AHeightPx);
  } catch (const std::exception& E) {
    return u"Error: " + Utf8ToUtf16(E.what());
  }
  TCellAddress cell;
  // This parse serves the reply alone: SheetAPI got the anchor text as given. An anchor that
  // cannot be parsed is reported as A1.
  if (!QuadrivonAIParseCellA1(AAnchorA1, cell)) cell = TCellAddress::Create(1, 1);
  // An empty label falls back to the name of the new drawing, provided there is one.
  const std::u16string label = ALabel.empty() && drawing ? drawing->Name : std::u16string(ALabel);
  return u"Inserted picture (" + label + u") at " + cell.ToA1();
}

std::u16string QuadrivonAIInsertPicture(TWorkbook* AWorkbook, TWorksheet* ASheet, std::u16string_view AFilePath,
                                        std::u16string_view AAnchorA1, int32_t AWidthPx, int32_t AHeightPx) {
  if (!ASheet) return u"Error: no active sheet";
  const std::string path = Utf16ToUtf8(AFilePath);
  struct stat info {};
  // Only a regular file: a device or a pipe would block or never end.
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return u"Error: file not found: " + std::u16string(AFilePath);
  // Tested before the buffer is allocated, since the file size decides how much memory is taken.
  if (static_cast<uint64_t>(info.st_size) > QuadrivonAIMaxPictureBytes)
    return u"Error: picture file too large (max 8 MiB)";
  std::ifstream in(path, std::ios::binary);
  if (!in) return u"Error: file not found: " + std::u16string(AFilePath);
  TBytes bytes(static_cast<std::size_t>(info.st_size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The file may have shrunk since stat, so the buffer is cut to what was really read. Bytes added
  // after stat are not read at all.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  // Only pictures go into the workbook, never the bytes of some other file.
  if (!QuadrivonAIIsPicture(bytes)) return u"Error: not a picture: " + std::u16string(AFilePath);
  // For "/tmp/a/Logo.JPG" the name is "Logo.JPG" and the extension ".jpg", giving image/jpeg. The
  // dot is searched in the name, not the path, so a dot in a folder name does not count.
  const std::size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  const std::u16string ext = dot == std::string::npos ? u"" : AsciiLowerCase(Utf8ToUtf16(name.substr(dot)));
  // The type follows the extension, not the content. A missing or different extension gives
  // image/png.
  const char16_t* type = ext == u".jpg" || ext == u".jpeg" ? u"image/jpeg"
                         : ext == u".gif"                  ? u"image/gif"
                         : ext == u".bmp"                  ? u"image/bmp"
                                                           : u"image/png";
  return QuadrivonAIInsertPictureBytes(AWorkbook, ASheet, bytes, type, AAnchorA1, Utf8ToUtf16(name), AWidthPx,
                                       AHeightPx);
}

// Fills either Error or Bytes with ContentType, so an empty Error is the sign of success. ACancel
// is handed to the request and has to outlive the call.
TQuadrivonAIPictureDownload QuadrivonAIDownloadPicture(std::u16string_view AUrl, const TWorkbook* AWorkbook,
                                                       const std::atomic<bool>* ACancel) {
  TQuadrivonAIPictureDownload result;
  const std::string url = Utf16ToUtf8(TrimBlanks(AUrl));
  if (url.empty()) {
    result.Error = u"Error: url required";
    return result;
  }
  std::string scheme, host;
  if (!SplitUrlHost(url, scheme, host) || (scheme != "http" && scheme != "https")) {
    result.Error = u"Error: only http and https addresses are allowed";
    return result;
  }
  // The workbook's policy is asked before the request is built, so a workbook that forbids
  // external data causes no traffic. The same policy later decides on addresses and the proxy.
  const TWebFetchPolicy policy = TWebFetchPolicy::Of(AWorkbook);
  if (!policy.Allowed) {
    result.Error = u"Error: external data is not allowed in this workbook";
    return result;
  }
  THttpRequest request;
  request.Url = url;
  request.ConnectTimeoutMs = 15000;
  request.ResponseTimeoutMs = 30000;
  request.OverallTimeoutMs = 120000;  // a picture that trickles in forever ends too
  request.FollowRedirects = true;     // the layer follows http and https only
  // The size limit is given to the transfer as well, so an oversized body is reported as TooLarge
  // and need not be held in full first.
  request.MaxBodyBytes = QuadrivonAIMaxPictureBytes;
  request.CancelFlag = ACancel;
  // The check receives a socket address, not the host name, so it judges where a name really
  // leads. The policy is captured by value, which keeps the callback independent of the local
  // variable.
  request.AllowAddress = [policy](const sockaddr* AAddress) { return policy.AddressAllowed(AAddress); };
  request.UseProxy = policy.AllowProxy;
  THttpResponse response;
  try {
    TQuadrivonHttpSession session;
    response = session.Perform(request);
  } catch (const EQuadrivonHttpError& E) {
    result.Error = E.Kind() == THttpErrorKind::TooLarge ? std::u16string(u"Error: image too large (max 8 MiB)")
                                                        : u"Error: " + Utf8ToUtf16(E.what());
    return result;
  }
  if (response.Status < 200 || response.Status > 299) {
    result.Error = u"Error: HTTP " + IntToText(response.Status) + u" fetching image";
    return result;
  }
  result.Bytes.assign(response.Body.begin(), response.Body.end());
  // A success status says nothing about the content: an HTML page sent with status 200 is turned
  // down here. The bytes are cleared so that a failed result carries none.
  if (!QuadrivonAIIsPicture(result.Bytes)) {
    result.Bytes.clear();
    result.Error = u"Error: the address did not give a picture";
    return result;
  }
  // Drops parameters and the blanks before them: "image/jpeg ; q=1" becomes "image/jpeg". Without
  // a semicolon find gives npos and substr keeps the whole text.
  std::string type = response.ContentType.substr(0, response.ContentType.find(';'));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  result.ContentType = type.empty() ? u"image/png" : Utf8ToUtf16(type);
  return result;
}

std::u16string QuadrivonAIInsertPictureFromUrl(TWorkbook* AWorkbook, TWorksheet* ASheet, std::u16string_view AUrl,
                                               std::u16string_view AAnchorA1, int32_t AWidthPx, int32_t AHeightPx) {
  // No cancel flag is passed here; a caller that needs one can run the download itself and insert
  // the bytes afterwards.
  const TQuadrivonAIPictureDownload download = QuadrivonAIDownloadPicture(AUrl, AWorkbook);
  if (!download.Error.empty()) return download.Error;
  return QuadrivonAIInsertPictureBytes(AWorkbook, ASheet, download.Bytes, download.ContentType, AAnchorA1,
                                       std::u16string(TrimBlanks(AUrl)), AWidthPx, AHeightPx);
}

// Accepts plain Base64 or a data address. Plain text is taken as image/png, since it carries no
// type.
std::u16string QuadrivonAIInsertPictureFromBase64(TWorkbook* AWorkbook, TWorksheet* ASheet, std::u16string_view AText,
                                                  std::u16string_view AAnchorA1, int32_t AWidthPx, int32_t AHeightPx) {
  std::u16string_view text = TrimBlanks(AText);
  std::u16string type = u"image/png";
  if (StartsWithAscii(text, u"data:")) {
    const std::size_t marker = text.find(u";base64,");
    if (marker != std::u16string_view::npos) {
      // In "data:image/gif;base64,R0lG" the marker is at 14, so the type is the 9 characters from
      // 5, "image/gif", and the data starts at 14 + 8 = 22.
      type = std::u16string(text.substr(5, marker - 5));
      text = text.substr(marker + 8);
    }
  }
  // Base64 takes four characters for three bytes: refuse before decoding what would be too big.
  if (text.size() / 4 * 3 > QuadrivonAIMaxPictureBytes + 3) return u"Error: picture too large (max 8 MiB)";
  TBytes bytes;
  try {
    // The estimate above allows three bytes of slack; the exact limit is applied to the decoded
    // bytes in QuadrivonAIIsPicture.
    bytes = Base64ToBytes(Utf16ToUtf8(text));
  } catch (const std::exception& E) {
    return u"Error: invalid base64: " + Utf8ToUtf16(E.what());
  }
  return QuadrivonAIInsertPictureBytes(AWorkbook, ASheet, bytes, type, AAnchorA1, u"base64", AWidthPx, AHeightPx);
}

}  // namespace Quadrivon
