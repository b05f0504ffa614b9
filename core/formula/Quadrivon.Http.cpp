/*
 * Fetches text from the web for formulas and turns the received bytes into UTF-16. FetchUrlText
 * asks the workbook's web cache first and goes to the network through GetText only when the
 * address has neither a stored text nor a recorded failure. GetText takes its permissions from a
 * TWebFetchPolicy, hands the policy's address check to the platform session and passes the body to
 * DecodeHttpText, which picks the encoding. The only state kept between fetches here is that
 * cache. IsWebUrl and EncodeUrlComponent are separate helpers that the fetch path does not call.
 */
#include "Quadrivon.Http.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <exception>

#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.Platform.Http.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

const char* const TQuadrivonHttp::UserAgent = "Mozilla/5.0 (compatible; Quadrivon/1.0; +https://www.quadrivon.com/)";

namespace {

constexpr std::size_t MaxUrlLength = 2048;

// 0.0.0.0/8 and :: reach this computer on most systems, so they count as loopback here.
bool IsUnspecifiedAddress(const sockaddr* AAddress) {
  if (AAddress->sa_family == AF_INET) {
    // Copied out rather than read through a cast pointer, which avoids alignment and aliasing
    // trouble. The caller must pass storage as large as the structure its family names.
    sockaddr_in a{};
    std::memcpy(&a, AAddress, sizeof a);
    return (ntohl(a.sin_addr.s_addr) >> 24) == 0;
  }
  if (AAddress->sa_family == AF_INET6) {
    sockaddr_in6 a{};
    std::memcpy(&a, AAddress, sizeof a);
    static const in6_addr any = IN6ADDR_ANY_INIT;
    return std::memcmp(&a.sin6_addr, &any, sizeof any) == 0;
  }
  return false;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Returns the charset label in lower case, or an empty string when there is none. DecodeHttpText
// compares against lower-case names, so the lowering matters.
std::string CharsetOf(std::string_view AContentType) {
  std::string lower;
  for (char c : AContentType) lower.push_back(AsciiLower(c));
  const std::size_t at = lower.find("charset=");
  if (at == std::string::npos) return {};
  std::string value = lower.substr(at + 8);
  // Cut at the delimiter before unquoting, because the unquoting drops the last character as the
  // closing quote: "utf-8"; x=1 is first cut to "utf-8" in quotes, then to the bare name.
  const std::size_t end = value.find_first_of("; \t");
  if (end != std::string::npos) value.resize(end);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) value = value.substr(1, value.size() - 2);
  return value;
}

bool IsValidUtf8(std::string_view A) {
  std::size_t i = 0;
  while (i < A.size()) {
    const unsigned char c = static_cast<unsigned char>(A[i]);
    std::size_t n = 0;
    if (c < 0x80) n = 0;
    else if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if (c >= 0xE0 && c <= 0xEF) n = 2;
    else if (c >= 0xF0 && c <= 0xF4) n = 3;
    else return false;
    // A sequence cut off by the end of the text is invalid: for the two bytes E2 82, n is 2 and 0
    // + 2 >= 2. This also keeps the loop below inside the text.
    if (i + n >= A.size()) return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(A[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

// windows-1252, which browsers also read for texts labelled ISO-8859-1.
std::u16string DecodeWindows1252(std::string_view A) {
  // Indexed by byte minus 0x80, for 0x80 to 0x9F only: byte 0x85 takes entry 5, 0x2026. Other
  // bytes keep their value, so each byte gives exactly one unit and decoding cannot fail.
  static constexpr char16_t High[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                        0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  std::u16string out;
  out.reserve(A.size());
  for (char ch : A) {
    const unsigned char c = static_cast<unsigned char>(ch);
    out.push_back(c >= 0x80 && c < 0xA0 ? High[c - 0x80] : static_cast<char16_t>(c));
  }
  return out;
}

std::u16string DecodeUtf16(std::string_view A, bool ABigEndian) {
  std::u16string out;
  out.reserve(A.size() / 2);
  // An odd last byte is dropped. Surrogate halves are copied as they come, without checking that
  // they pair.
  for (std::size_t i = 0; i + 1 < A.size(); i += 2) {
    const auto b0 = static_cast<unsigned char>(A[i]), b1 = static_cast<unsigned char>(A[i + 1]);
    out.push_back(static_cast<char16_t>(ABigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0)));
  }
  return out;
}

}  // namespace

// Null and families other than IPv4 and IPv6 are refused. The order of the tests matters: an
// address of this computer's own interface is settled before the private-network test, so
// AllowLoopback alone admits it even when it lies in a private range.
bool TWebFetchPolicy::AddressAllowed(const sockaddr* AAddress) const {
  if (!AAddress || (AAddress->sa_family != AF_INET && AAddress->sa_family != AF_INET6)) return false;
  if (Platform::IsLoopbackAddress(AAddress) || IsUnspecifiedAddress(AAddress) ||
      Platform::IsReservedAddress(AAddress) || Platform::IsOwnInterfaceAddress(AAddress))
    return AllowLoopback || AllowPrivateNetwork;
  if (Platform::IsPrivateNetworkAddress(AAddress)) return AllowPrivateNetwork;
  return true;
}

// Without a workbook the policy keeps its default member values.
TWebFetchPolicy TWebFetchPolicy::Of(const TWorkbook* AWorkbook) noexcept {
  TWebFetchPolicy policy;
  if (AWorkbook) {
    policy.Allowed = AWorkbook->ExternalDataAllowed();
    policy.AllowLoopback = AWorkbook->WebAccess().AllowLoopback;
    policy.AllowPrivateNetwork = AWorkbook->WebAccess().AllowPrivateNetwork;
    policy.AllowProxy = AWorkbook->WebAccess().AllowProxy;
  }
  return policy;
}

std::u16string DecodeHttpText(std::string_view ABytes, std::string_view AContentType) {
  const std::string charset = CharsetOf(AContentType);
  auto startsWith = [&](std::string_view APrefix) { return ABytes.substr(0, APrefix.size()) == APrefix; };
  // A byte-order mark says more than the label, as browsers read it: a UTF-16 file served as
  // "charset=utf-8" or as windows-1252 is still UTF-16, never its bytes one by one.
  if (startsWith("\xFF\xFE")) return DecodeUtf16(ABytes.substr(2), false);
  if (startsWith("\xFE\xFF")) return DecodeUtf16(ABytes.substr(2), true);
  if (startsWith("\xEF\xBB\xBF")) return Utf8ToUtf16(ABytes.substr(3));
  // Without a byte-order mark the label decides, and plain "utf-16" is read as big-endian. Labels
  // not listed here are read as UTF-8; the windows-1252 guess is made only when there is no label
  // and the bytes fail the UTF-8 check.
  if (charset == "utf-16le") return DecodeUtf16(ABytes, false);
  if (charset == "utf-16be" || charset == "utf-16") return DecodeUtf16(ABytes, true);
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "latin-1" || charset == "windows-1252" ||
      charset == "cp1252" || charset == "us-ascii" || charset == "ascii")
    return DecodeWindows1252(ABytes);
  if (charset.empty() && !IsValidUtf8(ABytes)) return DecodeWindows1252(ABytes);
  return Utf8ToUtf16(ABytes);
}

// True only for a 2xx status with a text of at most AMaxChars units. Another status returns false
// but leaves the decoded body and the status for the caller; a text too long keeps only the
// status; an exception clears both.
bool TQuadrivonHttp::GetText(std::u16string_view AUrl, int32_t ATimeoutMs, std::u16string& ABody, int32_t& AStatusCode,
                             const TWebFetchPolicy& APolicy, std::size_t AMaxChars) {
  ABody.clear();
  AStatusCode = 0;
  if (!APolicy.Allowed) return false;
  const int32_t timeout = ATimeoutMs < 1 ? DefaultTimeoutMs : ATimeoutMs;
  try {
    Platform::THttpRequest request;
    request.Url = Utf16ToUtf8(AUrl);
    request.Headers.emplace_back("User-Agent", UserAgent);
    request.ConnectTimeoutMs = timeout;
    request.ResponseTimeoutMs = timeout;
    request.OverallTimeoutMs = timeout;
    request.FollowRedirects = true;  // at most 5, http and https only
    // A UTF-8 byte makes at most one UTF-16 unit; a BOM may come first.
    request.MaxBodyBytes = AMaxChars > (SIZE_MAX - 16) / 3 ? SIZE_MAX : AMaxChars * 3 + 4;
    // The lambda holds its own copy of the policy, so it does not depend on the caller's object.
    request.AllowAddress = [APolicy](const sockaddr* AAddress) { return APolicy.AddressAllowed(AAddress); };
    request.UseProxy = APolicy.AllowProxy;
    Platform::THttpSession session;
    const Platform::THttpResponse response = session.Perform(request);
    AStatusCode = response.Status;
    ABody = DecodeHttpText(response.Body, response.ContentType);
    // The byte limit allows three bytes a character, so plain ASCII can pass it and still be too
    // long: with AMaxChars 10, 34 bytes are let in and may decode to 34 units.
    if (ABody.size() > AMaxChars) {
      ABody.clear();
      return false;
    }
    return AStatusCode >= 200 && AStatusCode < 300;
  } catch (const std::exception&) {
    ABody.clear();
    AStatusCode = 0;
    return false;
  }
}

bool FetchUrlText(std::u16string_view AUrl, const TFormulaContext* AContext, std::u16string& ABody) {
  ABody.clear();
  TWorkbook* workbook = AContext ? AContext->Workbook : nullptr;
  if (workbook && workbook->TryGetWebCache(AUrl, ABody)) return true;
  if (workbook && workbook->WebCache().HasFailed(AUrl)) return false;
  int32_t status = 0;
  if (!TQuadrivonHttp::GetText(AUrl, TQuadrivonHttp::DefaultTimeoutMs, ABody, status, TWebFetchPolicy::Of(workbook))) {
    // GetText leaves the body of an error page in place, which must not reach the formula as a
    // result. The failure is then recorded whatever its cause, a refusal by the policy included,
    // and while that record stands later calls return false without a request.
    ABody.clear();
    if (workbook) workbook->WebCache().MarkFailed(AUrl);
    return false;
  }
  if (workbook) workbook->PutWebCache(AUrl, ABody);
  return true;
}

bool IsWebUrl(std::u16string_view AUrl) {
  if (AUrl.empty() || AUrl.size() > MaxUrlLength) return false;
  const std::u16string head = AsciiLowerCase(AUrl.substr(0, 8));
  return head.starts_with(u"http://") || head.starts_with(u"https://");
}

// Works on UTF-8 bytes, so one character can give several escapes: U+00E9 becomes %C3%A9.
// Separators such as "/" and "&" are escaped too, so pass single parts of an address, not a whole
// one.
std::u16string EncodeUrlComponent(std::u16string_view AText) {
  static constexpr char16_t Hex[] = u"0123456789ABCDEF";
  std::u16string out;
  for (char c : Utf16ToUtf8(AText)) {
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == '_' || b == '~') {
      out.push_back(static_cast<char16_t>(b));
    } else {
      out.push_back(u'%');
      out.push_back(Hex[b >> 4]);
      out.push_back(Hex[b & 15]);
    }
  }
  return out;
}

}  // namespace Quadrivon
