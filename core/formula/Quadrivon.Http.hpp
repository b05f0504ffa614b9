#pragma once
// The HTTP GET of the function library and the web fetch of the import functions, over the one
// libcurl layer of the code base (platform/net, Quadrivon.Platform.Http).
//
// Every request: http and https only, redirects included (at most 5); certificates checked; the
// time-out is a deadline for the whole exchange; the transfer stops as soon as the body passes
// its size bound, not after it has arrived. Addresses on this computer (loopback and the
// addresses of its own interfaces), reserved ranges, link-local and private addresses are refused
// unless the workbook's web options allow them, and nothing is asked at all while the workbook
// does not allow external data. A proxy of the environment is used only when the options allow
// it, and the target's addresses are checked before the request either way. Failures are a false
// result, never an exception.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct sockaddr;

namespace Quadrivon {

class TWorkbook;
struct TFormulaContext;

struct TWebFetchPolicy {
  bool Allowed = true;
  bool AllowLoopback = false;
  bool AllowPrivateNetwork = false;
  bool AllowProxy = false;

  // The workbook's rules; a call without a workbook may reach public addresses only.
  static TWebFetchPolicy Of(const TWorkbook* AWorkbook) noexcept;
  // The address rule: loopback, unspecified, this computer's own and reserved addresses count as
  // this computer (allowed by AllowLoopback or AllowPrivateNetwork), private and link-local ones
  // need AllowPrivateNetwork; only IPv4 and IPv6 addresses pass at all.
  bool AddressAllowed(const sockaddr* AAddress) const;
};

class TQuadrivonHttp {
 public:
  static constexpr int32_t DefaultTimeoutMs = 10000;
  static constexpr int32_t MaxRedirects = 5;
  // Longest text a reply may decode to, in UTF-16 units, unless the caller gives another.
  static constexpr std::size_t DefaultMaxChars = 5242880;
  static const char* const UserAgent;

  // True when the request completed with a status from 200 to 299. ABody is the body decoded by
  // its declared character set (any status); empty with AStatusCode 0 when there was no reply.
  // A time-out below 1 means DefaultTimeoutMs. A body longer than AMaxChars is refused: false,
  // empty body, the status kept.
  static bool GetText(std::u16string_view AUrl, int32_t ATimeoutMs, std::u16string& ABody, int32_t& AStatusCode,
                      const TWebFetchPolicy& APolicy = {}, std::size_t AMaxChars = DefaultMaxChars);
};

// A reply body as text: a byte-order mark (UTF-8, UTF-16 either way) whatever the label says,
// else the charset of AContentType (UTF-8, UTF-16, ISO-8859-1/windows-1252 and US-ASCII are
// known; any other is read as UTF-8), else UTF-8 when the bytes are valid UTF-8 and windows-1252
// when not.
std::u16string DecodeHttpText(std::string_view ABytes, std::string_view AContentType);

// The fetch of IMPORTHTML, IMPORTDATA, IMPORTXML and IMPORTFEED: the workbook's web cache first,
// then a request (10000 ms, at most DefaultMaxChars); a success is cached. A URL that failed
// earlier in the same recalculation is not asked again. AContext may be null.
bool FetchUrlText(std::u16string_view AUrl, const TFormulaContext* AContext, std::u16string& ABody);

// Not empty, at most 2048 characters, beginning with "http://" or "https://" in any case.
bool IsWebUrl(std::u16string_view AUrl);

// Percent-encoding of a value placed into a URL: the UTF-8 bytes, ASCII letters, digits and
// "-._~" kept, every other byte as "%XX" in upper-case hexadecimal.
std::u16string EncodeUrlComponent(std::u16string_view AText);

}  // namespace Quadrivon
