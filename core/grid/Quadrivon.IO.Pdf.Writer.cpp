/*
 * Turns page content and ready-made object bodies into a PDF byte stream that is never rewound.
 * Every byte goes through WriteRaw, whose running count FPosition gives the offsets kept per
 * object number in FObjects; Finish prints those as the cross-reference table. Callers open a
 * page, append operators and end it, which queues its content stream; writing any other object
 * first drains that queue. Page dictionaries are held back until Finish, so fonts, images and
 * graphics states can be registered up to then. The free functions format numbers, names and text
 * as PDF tokens.
 */
#include "Quadrivon.IO.Pdf.Writer.hpp"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Quadrivon.OrderedWork.hpp"

namespace Quadrivon {

void AppendPdfNum(std::string& AOut, double AValue) {
  if (!std::isfinite(AValue) || std::fabs(AValue) < 0.0001) {
    AOut += '0';
    return;
  }
  const double v = std::clamp(AValue, -1.0e9, 1.0e9);
  // Ten thousandths as a whole number, where the product's rounding cannot move it across a
  // half: the digits are those of the exact value rounded to four places.
  const double scaled = v * 10000.0;
  const double below = std::floor(scaled);
  // A scaled value too close to a half, such as 1.5 from 0.00015, goes to to_chars below, which
  // rounds from the exact binary value. The margin grows with the value because the product's
  // rounding error does.
  if (std::fabs(scaled - below - 0.5) > std::fabs(scaled) * 0x1p-50 + 1e-9) {
    const auto n = static_cast<int64_t>(scaled - below > 0.5 ? below + 1 : below);
    if (n == 0) {
      AOut += '0';
      return;
    }
    // The digits are filled from the end backwards. For 0.05, n is 500: the fraction drops two
    // zeros to 5 with two places left, giving "05", then the point, then the whole part. The cap
    // of 1e9 keeps the longest result at 16 characters.
    char digits[24];
    char* const end = digits + sizeof(digits);
    char* at = end;
    uint64_t rest = n < 0 ? static_cast<uint64_t>(-n) : static_cast<uint64_t>(n);
    uint64_t fraction = rest % 10000;
    rest /= 10000;
    if (fraction != 0) {
      int places = 4;
      while (fraction % 10 == 0) fraction /= 10, --places;
      while (places-- > 0) *--at = static_cast<char>('0' + fraction % 10), fraction /= 10;
      *--at = '.';
    }
    // The body runs at least once, so a value below one still gets its leading zero.
    do *--at = static_cast<char>('0' + rest % 10), rest /= 10;
    while (rest != 0);
    if (n < 0) *--at = '-';
    AOut.append(at, end);
    return;
  }
  char buf[48];
  const auto res = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed, 4);
  // A failed conversion leaves the range empty, which ends as "0" below.
  const char* end = res.ec == std::errc() ? res.ptr : buf;
  // Trailing zeros of the decimals go, then a bare point.
  if (std::find(static_cast<const char*>(buf), end, '.') != end) {
    while (end > buf && end[-1] == '0') --end;
    if (end > buf && end[-1] == '.') --end;
  }
  const std::string_view s(buf, static_cast<std::size_t>(end - buf));
  if (s.empty() || s == "-0") AOut += '0';
  else AOut += s;
}

std::string PdfNum(double AValue) {
  std::string s;
  AppendPdfNum(s, AValue);
  return s;
}

std::string PdfHex4(uint32_t AValue) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  return {Digits[(AValue >> 12) & 0xF], Digits[(AValue >> 8) & 0xF], Digits[(AValue >> 4) & 0xF], Digits[AValue & 0xF]};
}

// Red is the lowest byte: 0x00FF8000 gives "0 0.502 1".
std::string PdfColorRGB(uint32_t AColor) {
  return PdfNum((AColor & 0xFF) / 255.0) + " " + PdfNum(((AColor >> 8) & 0xFF) / 255.0) + " " +
         PdfNum(((AColor >> 16) & 0xFF) / 255.0);
}

std::string EscapePdfName(const std::string& AName) {
  std::string out;
  for (unsigned char ch : AName) {
    // Explicit ASCII ranges keep the result independent of the locale, and the unsigned byte keeps
    // #XX at two digits for values above 0x7F. "A B" becomes "A#20B".
    if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '-' || ch == '_') {
      out += static_cast<char>(ch);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof(buf), "#%02X", ch);
      out += buf;
    }
  }
  return out;
}

std::string PdfUtf16Hex(std::u16string_view AText) {
  std::string out = "<FEFF";
  // Units are written as they come, so a character outside the basic plane appears as its two
  // surrogates.
  for (char16_t ch : AText) out += PdfHex4(ch);
  out += ">";
  return out;
}

namespace {

// Pages whose streams may wait for the file: helpers deflate them meanwhile.
constexpr std::size_t PagesAhead = 16;

// Runs on a helper thread or on the caller's, and touches nothing but its argument. When deflating
// fails, Data stays as it was and Packed stays false, so the stream is written plain and still
// reads correctly.
void DeflatePageStream(TPdfWriter::TPageStream& AStream) {
  if (!AStream.Compress || AStream.Data.empty()) return;
  std::string packed = PdfDeflate(AStream.Data);
  if (packed.empty()) return;
  AStream.Data.swap(packed);
  AStream.Packed = true;
}

}  // namespace

std::string PdfDeflate(const std::string& AData) {
  // compressBound gives the worst-case size, so the buffer always suffices; compress2 then sets
  // size to the length really used.
  uLongf size = compressBound(static_cast<uLong>(AData.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(AData.data()),
                static_cast<uLong>(AData.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    return {};
  out.resize(size);
  return out;
}

struct TPdfWriter::TDeflating {
  explicit TDeflating(unsigned AHelpers) : Work(AHelpers, DeflatePageStream) {}
  TOrderedWork<TPageStream> Work;
};

// Defined here, where TDeflating is complete, as the unique_ptr member needs that to delete it.
TPdfWriter::~TPdfWriter() = default;

void TPdfWriter::SetHelpers(unsigned AHelpers) {
  // Streams queued under the old arrangement must be written first: replacing FDeflating discards
  // its queue, and later flushes look at only one of the two queues.
  FlushPageStreams(0);
  FDeflating = AHelpers > 0 ? std::make_unique<TDeflating>(AHelpers) : nullptr;
}

TPdfWriter::TPdfWriter(std::ostream& AStream) : FStream(AStream) {
  // Object number 0 is reserved for the head of the free list, so AllocObject starts at 1.
  FObjects.push_back(0);
  // The binary comment line tells transfer programs that the file is not plain text.
  WriteRaw("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

// The position advances only after a successful write. Offsets count from the writer's first byte,
// so the stream must be binary and must not translate line ends.
void TPdfWriter::WriteRaw(const std::string& AText) {
  if (AText.empty()) return;
  FStream.write(AText.data(), static_cast<std::streamsize>(AText.size()));
  if (!FStream) throw EPdfError("Cannot write the PDF stream");
  FPosition += AText.size();
}

int32_t TPdfWriter::AllocObject() {
  // -1 marks a number handed out but not yet written; other objects may already refer to it.
  FObjects.push_back(-1);
  return static_cast<int32_t>(FObjects.size() - 1);
}

void TPdfWriter::WriteObjHeader(int32_t AId) {
  if (AId < 1) throw EPdfError("Invalid PDF object number");
  while (FObjects.size() <= static_cast<size_t>(AId)) FObjects.push_back(-1);
  // The offset is that of the object's header, so it is taken before the header is written.
  FObjects[static_cast<size_t>(AId)] = static_cast<int64_t>(FPosition);
  WriteRaw(std::to_string(AId) + " 0 obj\n");
}

void TPdfWriter::WriteObjFooter() { WriteRaw("\nendobj\n"); }

void TPdfWriter::WriteDictionaryObject(int32_t AId, const std::string& ABody) {
  FlushPageStreams(0);
  WriteObjHeader(AId);
  WriteRaw(ABody);
  WriteObjFooter();
}

void TPdfWriter::WriteStreamObject(int32_t AId, const std::string& ADictExtras, const std::string& AData) {
  FlushPageStreams(0);
  WriteStreamBody(AId, ADictExtras, AData);
}

// Leaves the queue alone, since the flush itself writes page streams through here;
// WriteStreamObject is the variant that drains it first.
void TPdfWriter::WriteStreamBody(int32_t AId, const std::string& ADictExtras, const std::string& AData) {
  WriteObjHeader(AId);
  // The length counts the data alone, not the line end written before endstream.
  std::string dict = "<< /Length " + std::to_string(AData.size());
  if (!ADictExtras.empty()) dict += " " + ADictExtras;
  dict += " >>\nstream\n";
  WriteRaw(dict);
  WriteRaw(AData);
  WriteRaw("\nendstream");
  WriteObjFooter();
}

std::string TPdfWriter::AllocFontResourceName() { return "F" + std::to_string(FNextFontNum++); }
std::string TPdfWriter::AllocImageResourceName() { return "Im" + std::to_string(FNextImageNum++); }
std::string TPdfWriter::AllocExtGStateResourceName() { return "GS" + std::to_string(FNextGSNum++); }

std::string TPdfWriter::RegisterFont(const std::string& AName, int32_t AObj) {
  // Registering a name again replaces its object. The entry reaches the resources of all pages,
  // including those already ended.
  FFontResources[AName] = AObj;
  return AName;
}
std::string TPdfWriter::RegisterImage(const std::string& AName, int32_t AObj) {
  FImageResources[AName] = AObj;
  return AName;
}
std::string TPdfWriter::RegisterExtGState(const std::string& AName, int32_t AObj) {
  FExtGStateResources[AName] = AObj;
  return AName;
}

int32_t TPdfWriter::BeginPage(double AWidthPt, double AHeightPt) {
  if (FCurrentPage >= 0) throw EPdfError("PDF page already open");
  FContent.clear();
  FContent.reserve(FLastContentSize);  // pages of one sheet are alike in size
  FPageWidthPt.push_back(AWidthPt);
  FPageHeightPt.push_back(AHeightPt);
  FPageIds.push_back(AllocObject());
  FPageContentIds.push_back(AllocObject());
  FCurrentPage = static_cast<int32_t>(FPageIds.size() - 1);
  return FCurrentPage;
}

void TPdfWriter::AppendContent(const std::string& AOps) {
  if (FCurrentPage < 0) throw EPdfError("No PDF page open");
  FContent += AOps;
}

void TPdfWriter::EndPage() {
  if (FCurrentPage < 0) throw EPdfError("No PDF page open");
  const int32_t id = FPageContentIds[static_cast<size_t>(FCurrentPage)];
  // Cleared before the steps that can throw, so a failed write does not leave the page open.
  FCurrentPage = -1;
  auto page = std::make_unique<TPageStream>();
  page->Id = id;
  page->Compress = FCompress;
  page->Data.swap(FContent);
  // Measured before the stream is handed on, while the data is still uncompressed.
  FLastContentSize = page->Data.size();
  if (FDeflating) {
    FDeflating->Work.Submit(std::move(page));
  } else {
    DeflatePageStream(*page);
    FWaiting.push_back(std::move(*page));
  }
  // With nothing else written in between, ending the 17th page writes the stream of the first.
  FlushPageStreams(PagesAhead);
}

void TPdfWriter::WritePageStream(TPageStream& AStream) {
  WriteStreamBody(AStream.Id, AStream.Packed ? "/Filter /FlateDecode" : "", AStream.Data);
}

void TPdfWriter::FlushPageStreams(std::size_t AKeep) {
  if (FFlushing) return;
  FFlushing = true;
  // Resets the flag on every way out, including a write that throws; otherwise all later flushes
  // would return at once and do nothing.
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{FFlushing};
  if (FDeflating) {
    while (FDeflating->Work.Pending() > AKeep) WritePageStream(*FDeflating->Work.TakeNext());
    return;
  }
  while (FWaiting.size() > AKeep) {
    WritePageStream(FWaiting.front());
    FWaiting.pop_front();
  }
}

void TPdfWriter::Finish() {
  if (FCurrentPage >= 0) EndPage();
  FlushPageStreams(0);
  if (FPageIds.empty()) throw EPdfError("PDF has no pages");
  // The numbers are taken before anything is written because each page names the page tree as its
  // parent.
  const int32_t pagesId = AllocObject();
  const int32_t catalogId = AllocObject();
  const int32_t infoId = AllocObject();
  auto entries = [](const std::map<std::string, int32_t>& AMap) {
    std::string out;
    // The map yields names in text order, so F10 comes before F2.
    for (const auto& [name, obj] : AMap) {
      if (!out.empty()) out += " ";
      out += "/" + EscapePdfName(name) + " " + std::to_string(obj) + " 0 R";
    }
    return out;
  };
  // One resource dictionary, repeated in every page, lists everything registered whether or not
  // that page uses it.
  std::string resources = "<< /ProcSet [/PDF /Text /ImageB /ImageC /ImageI]";
  if (!FFontResources.empty()) resources += " /Font << " + entries(FFontResources) + " >>";
  if (!FImageResources.empty()) resources += " /XObject << " + entries(FImageResources) + " >>";
  if (!FExtGStateResources.empty()) resources += " /ExtGState << " + entries(FExtGStateResources) + " >>";
  resources += " >>";
  std::string kids;
  for (size_t i = 0; i < FPageIds.size(); ++i) {
    WriteDictionaryObject(FPageIds[i], "<< /Type /Page /Parent " + std::to_string(pagesId) + " 0 R /MediaBox [0 0 " +
                                           PdfNum(FPageWidthPt[i]) + " " + PdfNum(FPageHeightPt[i]) + "] /Contents " +
                                           std::to_string(FPageContentIds[i]) + " 0 R /Resources " + resources + " >>");
    if (!kids.empty()) kids += " ";
    kids += std::to_string(FPageIds[i]) + " 0 R";
  }
  WriteDictionaryObject(pagesId,
                        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(FPageIds.size()) + " >>");
  WriteDictionaryObject(catalogId, "<< /Type /Catalog /Pages " + std::to_string(pagesId) + " 0 R >>");
  WriteDictionaryObject(infoId, "<< /Producer (Quadrivon) /Creator (Quadrivon) >>");
  // Taken before the table is written, as startxref must point at its first byte.
  const uint64_t xref = FPosition;
  std::string table = "xref\n0 " + std::to_string(FObjects.size()) + "\n0000000000 65535 f \n";
  char buf[32];
  for (size_t i = 1; i < FObjects.size(); ++i) {
    // A number never written becomes a free entry, which keeps the later entries at their right
    // index.
    if (FObjects[i] < 0) {
      table += "0000000000 65535 f \n";
    } else {
      // Each entry must be exactly 20 bytes, and the space before the line end is part of that.
      // The first object written follows the 15-byte file header, so its entry starts with
      // 0000000015.
      std::snprintf(buf, sizeof(buf), "%010lld 00000 n \n", static_cast<long long>(FObjects[i]));
      table += buf;
    }
  }
  WriteRaw(table);
  WriteRaw("trailer\n<< /Size " + std::to_string(FObjects.size()) + " /Root " + std::to_string(catalogId) +
           " 0 R /Info " + std::to_string(infoId) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  FStream.flush();
}

}  // namespace Quadrivon
