#pragma once
// A PDF 1.4 file written strictly forward, one indirect object at a time: object numbers and
// offsets, page content buffered until the page ends, document-wide resource names for fonts,
// images and transparency states, and at the end the pages, page tree, catalog, information,
// cross-reference table and trailer. Content streams are deflated, on helper threads when the
// writer has some: a page's stream waits for the file until a fixed number of pages have ended
// after it or another object is written, so that the objects come in the order of a writer
// without helpers and the file's bytes do not depend on how many helpers there are.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Quadrivon {

class EPdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A number as a PDF operand: at most four decimals, no exponent, trailing zeros dropped; values
// below 0.0001 in magnitude, NaN and infinities give "0"; magnitudes are capped at 1e9.
std::string PdfNum(double AValue);
// AData deflated (zlib, the default level); empty when it cannot be.
std::string PdfDeflate(const std::string& AData);
// PdfNum appended to AOut.
void AppendPdfNum(std::string& AOut, double AValue);
// The low 16 bits as four upper-case hexadecimal digits.
std::string PdfHex4(uint32_t AValue);
// A canvas colour 0x00BBGGRR as three components "r g b".
std::string PdfColorRGB(uint32_t AColor);
// A PDF name without its slash: anything but letters, digits, '-' and '_' as #XX.
std::string EscapePdfName(const std::string& AName);
// Text as a PDF string in UTF-16BE with its byte-order mark, hexadecimal: <FEFF...>.
std::string PdfUtf16Hex(std::u16string_view AText);

class TPdfWriter {
 public:
  explicit TPdfWriter(std::ostream& AStream);
  TPdfWriter(const TPdfWriter&) = delete;
  TPdfWriter& operator=(const TPdfWriter&) = delete;

  int32_t AllocObject();
  void WriteDictionaryObject(int32_t AId, const std::string& ABody);
  // ADictExtras go into the stream dictionary after /Length.
  void WriteStreamObject(int32_t AId, const std::string& ADictExtras, const std::string& AData);
  std::string AllocFontResourceName();
  std::string AllocImageResourceName();
  std::string AllocExtGStateResourceName();
  std::string RegisterFont(const std::string& AName, int32_t AObj);
  std::string RegisterImage(const std::string& AName, int32_t AObj);
  std::string RegisterExtGState(const std::string& AName, int32_t AObj);

  int32_t BeginPage(double AWidthPt, double AHeightPt);
  void AppendContent(const std::string& AOps);
  void EndPage();
  bool PageOpen() const noexcept { return FCurrentPage >= 0; }
  int32_t PageCount() const noexcept { return static_cast<int32_t>(FPageIds.size()); }
  void Finish();
  // Whether content streams are deflated (on by default).
  void SetCompress(bool AValue) noexcept { FCompress = AValue; }
  // Helper threads that deflate content streams; 0 (the default) deflates on the calling thread.
  // Set before the first page.
  void SetHelpers(unsigned AHelpers);
  ~TPdfWriter();

  // A page's content stream on its way to the file.
  struct TPageStream {
    int32_t Id = 0;
    bool Compress = true;
    bool Packed = false;
    std::string Data;
  };

 private:
  void WritePageStream(TPageStream& AStream);
  void WriteStreamBody(int32_t AId, const std::string& ADictExtras, const std::string& AData);
  // Writes the oldest streams until at most AKeep are waiting.
  void FlushPageStreams(std::size_t AKeep);
  void WriteRaw(const std::string& AText);
  void WriteObjHeader(int32_t AId);
  void WriteObjFooter();

  std::ostream& FStream;
  uint64_t FPosition = 0;
  std::vector<int64_t> FObjects;
  std::vector<int32_t> FPageIds;
  std::vector<int32_t> FPageContentIds;
  std::vector<double> FPageWidthPt;
  std::vector<double> FPageHeightPt;
  std::map<std::string, int32_t> FFontResources;
  std::map<std::string, int32_t> FImageResources;
  std::map<std::string, int32_t> FExtGStateResources;
  int32_t FNextFontNum = 1;
  int32_t FNextImageNum = 1;
  int32_t FNextGSNum = 1;
  int32_t FCurrentPage = -1;
  std::string FContent;
  bool FCompress = true;
  struct TDeflating;
  std::unique_ptr<TDeflating> FDeflating;  // with helpers
  std::deque<TPageStream> FWaiting;         // without: deflated, not yet written
  bool FFlushing = false;
  std::size_t FLastContentSize = 0;
};

}  // namespace Quadrivon
