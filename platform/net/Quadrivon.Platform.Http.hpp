#pragma once
// The one HTTP layer of the code base, on libcurl: the assistant's chat client, the picture
// download of the workbook actions and the web functions share it. One session keeps one transfer handle and its
// connection cache, so that consecutive requests to one server reuse the connection.
//
// Safety defaults: only http and https; no redirect unless the request asks; certificates are
// verified; a reply body above MaxBodyBytes is aborted instead of being held; header lines
// holding CR, LF or other control characters are refused. Proxies from the environment
// (http_proxy, https_proxy, all_proxy) are used only when the request asks for them (the host
// allows them); the target's addresses are then resolved and checked before the request, since
// the connection itself goes to the proxy, and redirects are followed here, each checked alike.
//
// Time-outs and cancel are checked every few tens of milliseconds while the transfer waits,
// also before the first byte of a reply arrives.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct sockaddr;

namespace Quadrivon::Platform {

// Unavailable: no session could be made (libcurl missing or out of resources).
enum class THttpErrorKind : uint8_t { Cancelled, TimedOut, TooLarge, AddressRefused, Transfer, Unavailable };

// A transfer that did not end with a reply, or no session. The message never holds request headers.
class EHttpError : public std::runtime_error {
 public:
  EHttpError(THttpErrorKind AKind, const std::string& AMessage) : std::runtime_error(AMessage), FKind(AKind) {}
  THttpErrorKind Kind() const noexcept { return FKind; }

 private:
  THttpErrorKind FKind;
};

struct THttpRequest {
  static constexpr std::size_t DefaultMaxBodyBytes = 32u * 1024u * 1024u;

  bool Post = false;
  std::string Url;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;  // sent as it stands with a POST
  int32_t ConnectTimeoutMs = 30000;
  int32_t ResponseTimeoutMs = 30000;  // longest wait without any byte moving
  int32_t OverallTimeoutMs = 0;       // longest whole exchange, redirects included; 0 for none
  bool FollowRedirects = false;
  std::size_t MaxBodyBytes = DefaultMaxBodyBytes;
  const std::atomic<bool>* CancelFlag = nullptr;  // polled during the transfer
  // Asked for every address a connection is about to be opened to; false refuses it before
  // any packet is sent. Null allows every address. Through a proxy it is asked for every address
  // the target's name resolves to, before the proxy is contacted.
  std::function<bool(const sockaddr* AAddress)> AllowAddress;
  // The environment's proxy for the scheme, if one is set; without it, never any proxy.
  bool UseProxy = false;
};

struct THttpResponse {
  int32_t Status = 0;
  std::string Body;         // raw bytes
  std::string ContentType;  // the final reply's Content-Type header, as sent
};

class THttpSession {
 public:
  // Loads libcurl on the first session of the process; raises EHttpError (Unavailable) when it cannot.
  THttpSession();
  ~THttpSession();
  THttpSession(const THttpSession&) = delete;
  THttpSession& operator=(const THttpSession&) = delete;

  // Runs one exchange; any status is a reply. Raises EHttpError when there is none.
  THttpResponse Perform(const THttpRequest& ARequest);

 private:
  // One exchange without following redirects when AProxy is not empty; ARedirect receives the
  // Location of a redirect reply.
  THttpResponse PerformOnce(const THttpRequest& ARequest, const std::string& AProxy, std::string* ARedirect);
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// ---- address classes (literal IPv4/IPv6 text or a socket address) ----
// 127.0.0.0/8, ::1, ::ffff:127.x.y.z and the name "localhost".
bool IsLoopbackHost(const std::string& AHost);
// Loopback, 10/8, 172.16/12, 192.168/16, 169.254/16, fc00::/7, fe80::/10.
bool IsPrivateNetworkHost(const std::string& AHost);
bool IsLoopbackAddress(const sockaddr* AAddress);
bool IsPrivateNetworkAddress(const sockaddr* AAddress);
// Ranges no public server uses: 0/8, 100.64/10, 192.0.0/24, 192.0.2/24, 198.18/15, 198.51.100/24,
// 203.0.113/24, 224/4 (multicast), 240/4, 255.255.255.255; ::, ::/96 (IPv4-compatible),
// 64:ff9b::/96 and 2002::/16 by the IPv4 address inside, 100::/64, 2001::/23, 2001:db8::/32 and
// ff00::/8 (multicast).
bool IsReservedAddress(const sockaddr* AAddress);
// An address of one of this computer's own network interfaces (read afresh on each call).
bool IsOwnInterfaceAddress(const sockaddr* AAddress);
// The proxy the environment names for a scheme ("https_proxy", "HTTPS_PROXY", "all_proxy",
// "ALL_PROXY"; plain http only reads the lower-case "http_proxy"); empty for none.
std::string EnvironmentProxyFor(const std::string& AScheme);

// Scheme (lower case) and host (without brackets or port) of an absolute URL; false when
// the text is not of the form scheme://host...
bool SplitUrlHost(const std::string& AUrl, std::string& AScheme, std::string& AHost);

}  // namespace Quadrivon::Platform
