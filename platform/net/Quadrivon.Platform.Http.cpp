/*
 * Sends HTTP requests through libcurl and sorts hosts and socket addresses into loopback, private,
 * reserved and own ones. Without a proxy, Perform makes one PerformOnce call and libcurl follows
 * the redirects; with one, Perform walks them hop by hop. PerformOnce sets up the session's easy
 * handle, drives it through the multi handle in a polling loop and turns the outcome into a
 * response or an EHttpError. The callbacks report to that loop through a TTransfer on its stack. A
 * session has a single easy handle, so its requests must not overlap.
 */
#include "Quadrivon.Platform.Http.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace Quadrivon::Platform {

namespace {

using TClock = std::chrono::steady_clock;

// libcurl is loaded by the first request, not with the program: with its TLS, Kerberos and LDAP
// libraries it adds some 25 libraries, and a dozen milliseconds, to every start.
struct TCurlApi {
  CURLcode (*GlobalInit)(long);
  CURL* (*EasyInit)();
  void (*EasyCleanup)(CURL*);
  void (*EasyReset)(CURL*);
  // Variadic, so arguments are not converted to what the option expects: numeric options need a
  // long (1L, not 1), and the _LARGE ones a curl_off_t.
  CURLcode (*EasySetopt)(CURL*, CURLoption, ...);
  CURLcode (*EasyGetinfo)(CURL*, CURLINFO, ...);
  const char* (*EasyStrerror)(CURLcode);
  curl_slist* (*SlistAppend)(curl_slist*, const char*);
  void (*SlistFreeAll)(curl_slist*);
  CURLM* (*MultiInit)();
  CURLMcode (*MultiCleanup)(CURLM*);
  CURLMcode (*MultiAddHandle)(CURLM*, CURL*);
  CURLMcode (*MultiRemoveHandle)(CURLM*, CURL*);
  CURLMcode (*MultiPerform)(CURLM*, int*);
  CURLMsg* (*MultiInfoRead)(CURLM*, int*);
  CURLMcode (*MultiPoll)(CURLM*, curl_waitfd*, unsigned int, int, int*);
};

// Loaded and initialised once; raises when the library or one of its functions is missing.
const TCurlApi& Curl() {
  // The static pointer is set once, even when several threads arrive together. A failed load is
  // remembered as null, so later calls raise again without a new attempt.
  static const TCurlApi* const api = []() -> const TCurlApi* {
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    static TCurlApi loaded;
    bool complete = true;
    auto bind = [&](auto& AFunction, const char* AName) {
      void* symbol = dlsym(lib, AName);
      // Remembers any missing symbol, so the table is handed out only when every entry is filled.
      complete = complete && symbol;
      AFunction = reinterpret_cast<std::remove_reference_t<decltype(AFunction)>>(symbol);
    };
    bind(loaded.GlobalInit, "curl_global_init");
    bind(loaded.EasyInit, "curl_easy_init");
    bind(loaded.EasyCleanup, "curl_easy_cleanup");
    bind(loaded.EasyReset, "curl_easy_reset");
    bind(loaded.EasySetopt, "curl_easy_setopt");
    bind(loaded.EasyGetinfo, "curl_easy_getinfo");
    bind(loaded.EasyStrerror, "curl_easy_strerror");
    bind(loaded.SlistAppend, "curl_slist_append");
    bind(loaded.SlistFreeAll, "curl_slist_free_all");
    bind(loaded.MultiInit, "curl_multi_init");
    bind(loaded.MultiCleanup, "curl_multi_cleanup");
    bind(loaded.MultiAddHandle, "curl_multi_add_handle");
    bind(loaded.MultiRemoveHandle, "curl_multi_remove_handle");
    bind(loaded.MultiPerform, "curl_multi_perform");
    bind(loaded.MultiInfoRead, "curl_multi_info_read");
    bind(loaded.MultiPoll, "curl_multi_poll");
    // The completeness test comes first because GlobalInit itself may be the missing entry.
    if (!complete || loaded.GlobalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    return &loaded;
  }();
  if (!api) throw EHttpError(THttpErrorKind::Unavailable, "Cannot create the HTTP client: libcurl could not be loaded");
  return *api;
}

// Control characters, above all CR and LF, could end a header line early and start another. The
// bytes are read as unsigned, so UTF-8 bytes from 0x80 up do not count as below 0x20.
bool HasControlChar(const std::string& AText) {
  for (unsigned char c : AText)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

bool IsLoopbackV4(uint32_t AHostOrder) { return (AHostOrder >> 24) == 127; }

// Takes host byte order. Covers loopback, 10/8, 172.16/12, 192.168/16 and link-local 169.254/16.
// For the second-to-last kind of test the shift keeps the network bits: 0xAC1F0001 >> 20 is 0xAC1
// and matches (172 << 4) | 1, while 0xAC200000 >> 20 is 0xAC2 and does not.
bool IsPrivateV4(uint32_t A) {
  return IsLoopbackV4(A) || (A >> 24) == 10 || (A >> 20) == ((172u << 4) | 1) || (A >> 16) == ((192u << 8) | 168) ||
         (A >> 16) == ((169u << 8) | 254);
}

// Recognises an IPv4 address written as IPv6 (::ffff:0:0/96) and returns it in host byte order;
// AV4 is left alone when the prefix differs.
bool V4MappedOf(const in6_addr& A6, uint32_t& AV4) {
  static const uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(A6.s6_addr, prefix, 12) != 0) return false;
  AV4 = (uint32_t(A6.s6_addr[12]) << 24) | (uint32_t(A6.s6_addr[13]) << 16) | (uint32_t(A6.s6_addr[14]) << 8) |
        uint32_t(A6.s6_addr[15]);
  return true;
}

bool ClassifyV6(const in6_addr& A6, bool APrivateAllowed) {
  uint32_t v4 = 0;
  // A mapped address reaches an IPv4 host, so the IPv4 rules decide and the IPv6 ones below are
  // not consulted.
  if (V4MappedOf(A6, v4)) return APrivateAllowed ? IsPrivateV4(v4) : IsLoopbackV4(v4);
  static const in6_addr loop = IN6ADDR_LOOPBACK_INIT;
  if (std::memcmp(&A6, &loop, sizeof loop) == 0) return true;
  if (!APrivateAllowed) return false;
  // The masks keep the prefix bits: 0xFC and 0xFD both pass as unique local (fc00::/7), and FE80
  // to FEBF as link-local (fe80::/10).
  return (A6.s6_addr[0] & 0xFE) == 0xFC || (A6.s6_addr[0] == 0xFE && (A6.s6_addr[1] & 0xC0) == 0x80);
}

// Judges the text alone and resolves nothing: a name other than localhost gives false, whatever it
// points to. IPv6 literals must come without brackets, as SplitUrlHost delivers them.
bool ClassifyHost(const std::string& AHost, bool APrivateAllowed) {
  std::string host;
  for (char c : AHost) host.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  if (host == "localhost" || host == "localhost.") return true;
  in_addr a4{};
  if (inet_pton(AF_INET, host.c_str(), &a4) == 1) {
    const uint32_t v = ntohl(a4.s_addr);
    return APrivateAllowed ? IsPrivateV4(v) : IsLoopbackV4(v);
  }
  in6_addr a6{};
  if (inet_pton(AF_INET6, host.c_str(), &a6) == 1) return ClassifyV6(a6, APrivateAllowed);
  return false;
}

// Copies the address into a typed structure before reading it, which avoids alignment and aliasing
// trouble. Null and other families give false.
bool ClassifyAddress(const sockaddr* AAddress, bool APrivateAllowed) {
  if (!AAddress) return false;
  if (AAddress->sa_family == AF_INET) {
    sockaddr_in a{};
    std::memcpy(&a, AAddress, sizeof a);
    const uint32_t v = ntohl(a.sin_addr.s_addr);
    return APrivateAllowed ? IsPrivateV4(v) : IsLoopbackV4(v);
  }
  if (AAddress->sa_family == AF_INET6) {
    sockaddr_in6 a{};
    std::memcpy(&a, AAddress, sizeof a);
    return ClassifyV6(a.sin6_addr, APrivateAllowed);
  }
  return false;
}

// Takes host byte order and leaves loopback and private ranges to IsPrivateV4, so a caller that
// wants both must ask both.
bool IsReservedV4(uint32_t A) {
  // Compares the leading ABits bits, which must be 1 to 32, since a shift by 32 is undefined. With
  // 0xC6120000 and 15 bits the shift is 17, so 0xC6130001 matches as well.
  const auto in = [A](uint32_t ANet, int ABits) { return (A >> (32 - ABits)) == (ANet >> (32 - ABits)); };
  return in(0x00000000u, 8) || in(0x64400000u, 10) || in(0xC0000000u, 24) || in(0xC0000200u, 24) ||
         in(0xC6120000u, 15) || in(0xC6336400u, 24) || in(0xCB007100u, 24) || in(0xE0000000u, 4) ||
         in(0xF0000000u, 4);  // 240/4 holds 255.255.255.255
}

// Reads four bytes in network order from AOffset on, which may be at most 12 in the 16-byte
// address.
uint32_t V4At(const in6_addr& A6, int AOffset) {
  const uint8_t* b = A6.s6_addr + AOffset;
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

bool IsReservedV6(const in6_addr& A6) {
  const uint8_t* b = A6.s6_addr;
  uint32_t v4 = 0;
  if (V4MappedOf(A6, v4)) return IsReservedV4(v4);
  static const uint8_t zeros[12] = {};
  if (std::memcmp(b, zeros, 12) == 0) return true;  // ::, ::1 aside, and the IPv4-compatible ::/96
  static const uint8_t nat64[12] = {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
  // The last four bytes of a NAT64 address name the IPv4 target. Private targets are refused here
  // too, because ClassifyV6 does not look inside this form.
  if (std::memcmp(b, nat64, 12) == 0) return IsReservedV4(V4At(A6, 12)) || IsPrivateV4(V4At(A6, 12));
  // A 6to4 address (2002::/16) carries its IPv4 address right after the prefix, in bytes 2 to 5.
  if (b[0] == 0x20 && b[1] == 0x02) return IsReservedV4(V4At(A6, 2)) || IsPrivateV4(V4At(A6, 2));
  static const uint8_t discard[8] = {0x01, 0x00, 0, 0, 0, 0, 0, 0};
  if (std::memcmp(b, discard, 8) == 0) return true;
  if (b[0] == 0x20 && b[1] == 0x01 && (b[2] & 0xFE) == 0x00) return true;  // 2001::/23
  // The documentation prefix 2001:db8::/32 needs its own test: 0x0D & 0xFE is 0x0C, so the /23
  // above does not include it.
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0D && b[3] == 0xB8) return true;
  // What remains is multicast, ff00::/8.
  return b[0] == 0xFF;
}

// Compares the family and the address only; ports and IPv6 scopes play no part. An interface entry
// may have no address, hence the null test.
bool SameInterfaceAddress(const sockaddr* A, const sockaddr* B) {
  if (!A || !B || A->sa_family != B->sa_family) return false;
  if (A->sa_family == AF_INET) {
    sockaddr_in a{}, b{};
    std::memcpy(&a, A, sizeof a);
    std::memcpy(&b, B, sizeof b);
    return a.sin_addr.s_addr == b.sin_addr.s_addr;
  }
  if (A->sa_family == AF_INET6) {
    sockaddr_in6 a{}, b{};
    std::memcpy(&a, A, sizeof a);
    std::memcpy(&b, B, sizeof b);
    return std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
  }
  return false;
}

// Every address the target's name resolves to must pass; a name that resolves to nothing fails.
void CheckTargetAddresses(const std::string& AHost, const std::function<bool(const sockaddr*)>& AAllow) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type keeps getaddrinfo from listing each address once per protocol.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(AHost.c_str(), nullptr, &hints, &found) != 0 || !found)
    throw EHttpError(THttpErrorKind::Transfer, "HTTP request failed: cannot resolve the host \"" + AHost + "\"");
  bool allowed = true;
  for (const addrinfo* a = found; a && allowed; a = a->ai_next) allowed = AAllow(a->ai_addr);
  ::freeaddrinfo(found);
  // Thrown only after the list is freed, since an exception from here would otherwise leak it.
  if (!allowed) throw EHttpError(THttpErrorKind::AddressRefused, "HTTP connection refused by the address rules");
}

// Gives an empty string for a URL that cannot be split, which callers treat as neither http nor
// https.
std::string SchemeOf(const std::string& AUrl) {
  std::string scheme, host;
  return SplitUrlHost(AUrl, scheme, host) ? scheme : std::string();
}

// State of one running transfer, reached from libcurl's callbacks.
struct TTransfer {
  const THttpRequest* Request = nullptr;
  THttpResponse* Response = nullptr;
  // Moved forward by received headers, received body data and upload progress; PerformOnce
  // measures the response timeout from it.
  TClock::time_point LastActivity;
  curl_off_t LastUp = 0;
  // This flag and the next record why a callback stopped libcurl, whose own result code is too
  // general to tell.
  bool TooLarge = false;
  bool AddressRefused = false;
  bool CheckSockets = true;  // false when every connection goes to the host's proxy
};

size_t WriteBody(char* AData, size_t ASize, size_t ACount, void* AUser) {
  auto* t = static_cast<TTransfer*>(AUser);
  const size_t n = ASize * ACount;
  t->LastActivity = TClock::now();
  // A body of exactly MaxBodyBytes passes. With a limit of 100 and 90 bytes stored, a block of 10
  // is kept and one of 11 ends the transfer before anything is appended.
  if (t->Response->Body.size() + n > t->Request->MaxBodyBytes) {
    t->TooLarge = true;
    return 0;  // aborts with CURLE_WRITE_ERROR
  }
  t->Response->Body.append(AData, n);
  return n;
}

// Stores nothing; it only counts as activity. Any return value other than the full size would make
// libcurl abort.
size_t ReadHeader(char*, size_t ASize, size_t ACount, void* AUser) {
  static_cast<TTransfer*>(AUser)->LastActivity = TClock::now();
  return ASize * ACount;
}

int Progress(void* AUser, curl_off_t, curl_off_t, curl_off_t, curl_off_t AUpNow) {
  auto* t = static_cast<TTransfer*>(AUser);
  // libcurl calls this also while nothing moves, so only a changed upload count is activity.
  // Downloads are noted in WriteBody.
  if (AUpNow != t->LastUp) {
    t->LastUp = AUpNow;
    t->LastActivity = TClock::now();
  }
  // A non-zero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
  if (t->Request->CancelFlag && t->Request->CancelFlag->load()) return 1;
  return 0;
}

// libcurl calls this with a resolved address just before connecting, so the rule sees the very
// address to be used. After a refusal libcurl may still try the host's next address, so the flag
// matters only if the whole transfer fails.
curl_socket_t OpenSocket(void* AUser, curlsocktype, curl_sockaddr* AAddress) {
  auto* t = static_cast<TTransfer*>(AUser);
  if (t->CheckSockets && t->Request->AllowAddress && !t->Request->AllowAddress(&AAddress->addr)) {
    t->AddressRefused = true;
    return CURL_SOCKET_BAD;
  }
  return socket(AAddress->family, AAddress->socktype, AAddress->protocol);
}

// Zero and negative values mean the default of two minutes, so the connect and response timeouts
// cannot be switched off.
long TimeoutOrDefault(int32_t AMs) { return AMs > 0 ? AMs : 120000; }

}  // namespace

struct THttpSession::TImpl {
  CURLM* Multi = nullptr;
  CURL* Easy = nullptr;
};

THttpSession::THttpSession() : FImpl(std::make_unique<TImpl>()) {
  Curl();  // loaded now, so that a missing library fails here
  FImpl->Multi = Curl().MultiInit();
  FImpl->Easy = Curl().EasyInit();
  // A constructor that throws gets no destructor call, so whichever handle was created is released
  // here.
  if (!FImpl->Multi || !FImpl->Easy) {
    if (FImpl->Easy) Curl().EasyCleanup(FImpl->Easy);
    if (FImpl->Multi) Curl().MultiCleanup(FImpl->Multi);
    throw EHttpError(THttpErrorKind::Unavailable, "Cannot create the HTTP client");
  }
}

THttpSession::~THttpSession() {
  // The easy handle goes before the multi handle, the order libcurl asks for.
  Curl().EasyCleanup(FImpl->Easy);
  Curl().MultiCleanup(FImpl->Multi);
}

THttpResponse THttpSession::Perform(const THttpRequest& ARequest) {
  const std::string proxy = ARequest.UseProxy ? EnvironmentProxyFor(SchemeOf(ARequest.Url)) : std::string();
  if (proxy.empty()) return PerformOnce(ARequest, proxy, nullptr);
  // Through a proxy each hop's target is checked before it is asked for, so redirects are
  // followed here rather than by libcurl.
  THttpRequest hop = ARequest;
  // Allows five redirects, so at most six requests: the counter is 5 when the sixth redirect
  // arrives, and that one raises. The proxy is looked up for each hop, as a redirect from http to
  // https may need another one.
  for (int redirects = 0;; ++redirects) {
    std::string location;
    THttpResponse response =
        PerformOnce(hop, EnvironmentProxyFor(SchemeOf(hop.Url)), ARequest.FollowRedirects ? &location : nullptr);
    if (location.empty()) return response;
    if (redirects >= 5) throw EHttpError(THttpErrorKind::Transfer, "HTTP request failed: too many redirects");
    // 303 asks for a GET, and a POST answered by 301 or 302 customarily becomes one. Other codes,
    // such as 307 and 308, repeat the method and the body.
    if (response.Status == 303 || ((response.Status == 301 || response.Status == 302) && hop.Post)) {
      hop.Post = false;
      hop.Body.clear();
    }
    hop.Url = location;
  }
}

// Runs one transfer. An empty AProxy means a direct connection. ARedirect, when given, receives
// the next address if the reply is a redirect, and stays unchanged otherwise.
THttpResponse THttpSession::PerformOnce(const THttpRequest& ARequest, const std::string& AProxy,
                                        std::string* ARedirect) {
  std::string scheme, host;
  if (!SplitUrlHost(ARequest.Url, scheme, host) || (scheme != "http" && scheme != "https") || host.empty())
    throw EHttpError(THttpErrorKind::Transfer, "Unsupported URL: only http and https addresses are allowed");
  if (HasControlChar(ARequest.Url)) throw EHttpError(THttpErrorKind::Transfer, "The URL holds a control character");

  // Frees the list on every way out, exceptions included; freeing a null list does nothing. It is
  // declared before detach, so the list outlives the transfer.
  struct TSlist {
    curl_slist* List = nullptr;
    ~TSlist() { Curl().SlistFreeAll(List); }
  } headers;
  for (const auto& [name, value] : ARequest.Headers) {
    // Never repeat the value: it may be a key.
    if (HasControlChar(name) || HasControlChar(value) || name.empty() || name.find(':') != std::string::npos)
      throw EHttpError(THttpErrorKind::Transfer,
                       "Header \"" + (HasControlChar(name) ? std::string("?") : name) + "\" holds a control character");
    // libcurl takes "Name:" as an order to drop a header; "Name;" is its form for sending one with
    // an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    // On failure the append returns null and leaves the old list intact, so the result is tested
    // before it replaces the owned pointer.
    curl_slist* next = Curl().SlistAppend(headers.List, line.c_str());
    if (!next) throw EHttpError(THttpErrorKind::Transfer, "Out of memory for headers");
    headers.List = next;
  }
  // An empty Expect keeps libcurl from waiting for "100 Continue" before larger posts.
  headers.List = Curl().SlistAppend(headers.List, "Expect:");

  THttpResponse response;
  TTransfer transfer;
  transfer.Request = &ARequest;
  transfer.Response = &response;
  // Through a proxy the sockets lead to the proxy, whose address says nothing about the target.
  // The target's own name is resolved and checked instead.
  transfer.CheckSockets = AProxy.empty();
  if (!AProxy.empty() && ARequest.AllowAddress) CheckTargetAddresses(host, ARequest.AllowAddress);

  CURL* h = FImpl->Easy;
  // Clears the options of the previous request but keeps live connections, which the next request
  // to the same host can reuse.
  Curl().EasyReset(h);
  // Starts empty, so an empty text after a failure means libcurl left no details and the general
  // message is used.
  char errorText[CURL_ERROR_SIZE] = {0};
  Curl().EasySetopt(h, CURLOPT_ERRORBUFFER, errorText);
  Curl().EasySetopt(h, CURLOPT_URL, ARequest.Url.c_str());
  Curl().EasySetopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for timeouts, which would disturb a program with several
  // threads.
  Curl().EasySetopt(h, CURLOPT_NOSIGNAL, 1L);
  Curl().EasySetopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 demands that the certificate names the host.
  Curl().EasySetopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // An empty proxy turns off the environment's; a given one serves every target, none bypassed.
  Curl().EasySetopt(h, CURLOPT_PROXY, AProxy.c_str());
  if (!AProxy.empty()) Curl().EasySetopt(h, CURLOPT_NOPROXY, "");
  if (ARequest.FollowRedirects && AProxy.empty()) {
    Curl().EasySetopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    Curl().EasySetopt(h, CURLOPT_MAXREDIRS, 5L);
    // Limits the redirect targets, which the protocol list for the first URL does not cover.
    Curl().EasySetopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  } else {
    Curl().EasySetopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  }
  Curl().EasySetopt(h, CURLOPT_CONNECTTIMEOUT_MS, TimeoutOrDefault(ARequest.ConnectTimeoutMs));
  Curl().EasySetopt(h, CURLOPT_HTTPHEADER, headers.List);
  if (ARequest.Post) {
    Curl().EasySetopt(h, CURLOPT_POST, 1L);
    // The explicit size lets the body hold zero bytes. libcurl does not copy POSTFIELDS, so
    // ARequest.Body must stay unchanged until the transfer ends.
    Curl().EasySetopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ARequest.Body.size()));
    Curl().EasySetopt(h, CURLOPT_POSTFIELDS, ARequest.Body.data());
  } else {
    Curl().EasySetopt(h, CURLOPT_HTTPGET, 1L);
  }
  Curl().EasySetopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
  Curl().EasySetopt(h, CURLOPT_WRITEDATA, &transfer);
  Curl().EasySetopt(h, CURLOPT_HEADERFUNCTION, ReadHeader);
  Curl().EasySetopt(h, CURLOPT_HEADERDATA, &transfer);
  // Progress is not called unless this is switched off.
  Curl().EasySetopt(h, CURLOPT_NOPROGRESS, 0L);
  Curl().EasySetopt(h, CURLOPT_XFERINFOFUNCTION, Progress);
  Curl().EasySetopt(h, CURLOPT_XFERINFODATA, &transfer);
  Curl().EasySetopt(h, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
  Curl().EasySetopt(h, CURLOPT_OPENSOCKETDATA, &transfer);

  // Limits the silence between two signs of activity, not the whole transfer: a slow reply that
  // keeps arriving does not run into it.
  const auto responseTimeout = std::chrono::milliseconds(TimeoutOrDefault(ARequest.ResponseTimeoutMs));
  if (ARequest.OverallTimeoutMs > 0)
    Curl().EasySetopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(ARequest.OverallTimeoutMs));
  transfer.LastActivity = TClock::now();
  const TClock::time_point deadline =
      transfer.LastActivity + std::chrono::milliseconds(ARequest.OverallTimeoutMs > 0 ? ARequest.OverallTimeoutMs : 0);
  if (Curl().MultiAddHandle(FImpl->Multi, h) != CURLM_OK)
    throw EHttpError(THttpErrorKind::Transfer, "Cannot start the HTTP transfer");
  // Declared after the header list, the response and the transfer state, so it is destroyed first
  // and libcurl lets go of them while they still exist.
  struct TDetach {
    CURLM* Multi;
    CURL* Easy;
    ~TDetach() {
      Curl().MultiRemoveHandle(Multi, Easy);
      // The buffer and callback data live on this call's stack.
      Curl().EasySetopt(Easy, CURLOPT_ERRORBUFFER, nullptr);
    }
  } detach{FImpl->Multi, h};

  CURLcode result = CURLE_OK;
  bool finished = false;
  while (!finished) {
    int running = 0;
    if (Curl().MultiPerform(FImpl->Multi, &running) != CURLM_OK)
      throw EHttpError(THttpErrorKind::Transfer, "HTTP transfer failed");
    int queued = 0;
    // Drains the message queue. Completion is reported only here; the result of MultiPerform tells
    // about the multi handle, not about the transfer.
    while (CURLMsg* msg = Curl().MultiInfoRead(FImpl->Multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) {
        result = msg->data.result;
        finished = true;
      }
    }
    // Tested before cancellation and the timeouts, so a transfer that has just finished is not
    // thrown away.
    if (finished) break;
    if (ARequest.CancelFlag && ARequest.CancelFlag->load())
      throw EHttpError(THttpErrorKind::Cancelled, "HTTP request cancelled");
    if (ARequest.OverallTimeoutMs > 0 && TClock::now() > deadline)
      throw EHttpError(THttpErrorKind::TimedOut,
                       "HTTP request timed out after " + std::to_string(ARequest.OverallTimeoutMs) + " ms");
    if (TClock::now() - transfer.LastActivity > responseTimeout)
      throw EHttpError(THttpErrorKind::TimedOut,
                       "HTTP request timed out after " + std::to_string(responseTimeout.count()) + " ms");
    // Waits for socket activity, but 50 ms at most, so cancellation and the timeouts above are
    // noticed soon even on a silent connection.
    Curl().MultiPoll(FImpl->Multi, nullptr, 0, 50, nullptr);
  }

  if (result != CURLE_OK) {
    // The flags are read before the result code, because a body that is too long arrives as a
    // plain write error and a refused address as a failed connection.
    if (transfer.TooLarge)
      throw EHttpError(THttpErrorKind::TooLarge,
                       "HTTP reply is larger than " + std::to_string(ARequest.MaxBodyBytes / 1048576) + " MiB");
    if (transfer.AddressRefused)
      throw EHttpError(THttpErrorKind::AddressRefused, "HTTP connection refused by the address rules");
    // The loop may not have seen the flag yet when Progress aborts the transfer, so cancellation
    // is reported from here as well.
    if (result == CURLE_ABORTED_BY_CALLBACK && ARequest.CancelFlag && ARequest.CancelFlag->load())
      throw EHttpError(THttpErrorKind::Cancelled, "HTTP request cancelled");
    if (result == CURLE_OPERATION_TIMEDOUT)
      throw EHttpError(THttpErrorKind::TimedOut, std::string("HTTP request timed out: ") +
                                                     (errorText[0] ? errorText : Curl().EasyStrerror(result)));
    throw EHttpError(THttpErrorKind::Transfer,
                     std::string("HTTP request failed: ") + (errorText[0] ? errorText : Curl().EasyStrerror(result)));
  }
  long status = 0;
  Curl().EasyGetinfo(h, CURLINFO_RESPONSE_CODE, &status);
  response.Status = static_cast<int32_t>(status);
  // The string belongs to the easy handle and is valid only until its next use, so it is copied
  // into the response.
  const char* contentType = nullptr;
  if (Curl().EasyGetinfo(h, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
    response.ContentType = contentType;
  const char* location = nullptr;
  // libcurl gives the target as an absolute URL, even for a relative Location header, when it does
  // not follow redirects itself.
  if (ARedirect && status >= 300 && status < 400 &&
      Curl().EasyGetinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
    const std::string next = SchemeOf(location);
    if (next != "http" && next != "https")
      throw EHttpError(THttpErrorKind::Transfer, "HTTP request failed: a redirect leaves http and https");
    *ARedirect = location;
  }
  return response;
}

bool IsLoopbackHost(const std::string& AHost) { return ClassifyHost(AHost, false); }
bool IsPrivateNetworkHost(const std::string& AHost) { return ClassifyHost(AHost, true); }
bool IsLoopbackAddress(const sockaddr* AAddress) { return ClassifyAddress(AAddress, false); }
bool IsPrivateNetworkAddress(const sockaddr* AAddress) { return ClassifyAddress(AAddress, true); }

// Reserved ranges do not include plain IPv4 loopback and private addresses;
// IsPrivateNetworkAddress answers for those.
bool IsReservedAddress(const sockaddr* AAddress) {
  if (!AAddress) return false;
  if (AAddress->sa_family == AF_INET) {
    sockaddr_in a{};
    std::memcpy(&a, AAddress, sizeof a);
    return IsReservedV4(ntohl(a.sin_addr.s_addr));
  }
  if (AAddress->sa_family == AF_INET6) {
    sockaddr_in6 a{};
    std::memcpy(&a, AAddress, sizeof a);
    return IsReservedV6(a.sin6_addr);
  }
  return false;
}

// Reads the interface list on each call, so address changes while the program runs are seen. If
// the list cannot be read the answer is false.
bool IsOwnInterfaceAddress(const sockaddr* AAddress) {
  ifaddrs* list = nullptr;
  if (!AAddress || ::getifaddrs(&list) != 0) return false;
  bool own = false;
  for (const ifaddrs* i = list; i && !own; i = i->ifa_next) own = SameInterfaceAddress(i->ifa_addr, AAddress);
  ::freeifaddrs(list);
  return own;
}

// A variable set to an empty string counts as unset, and the search goes on to all_proxy. The http
// branch reads only the lower-case name, because under CGI HTTP_PROXY holds the Proxy header of a
// request. Exceptions in no_proxy are not consulted.
std::string EnvironmentProxyFor(const std::string& AScheme) {
  const auto get = [](const char* AName) {
    const char* v = std::getenv(AName);
    return v && *v ? std::string(v) : std::string();
  };
  std::string proxy;
  if (AScheme == "https") {
    proxy = get("https_proxy");
    if (proxy.empty()) proxy = get("HTTPS_PROXY");
  } else if (AScheme == "http") {
    proxy = get("http_proxy");
  }
  if (proxy.empty()) proxy = get("all_proxy");
  if (proxy.empty()) proxy = get("ALL_PROXY");
  return proxy;
}

bool SplitUrlHost(const std::string& AUrl, std::string& AScheme, std::string& AHost) {
  const std::size_t colon = AUrl.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  AScheme.clear();
  for (char c : AUrl.substr(0, colon)) AScheme.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  std::size_t start = colon + 3;
  std::size_t end = AUrl.find_first_of("/?#", start);
  std::string authority = AUrl.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // User information ends at the last @ of the authority; the path was cut off before, so an @
  // further on does not count.
  const std::size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    // Inside brackets the colons belong to the IPv6 address, so the host ends at the closing
    // bracket rather than at the first colon.
    AHost = authority.substr(1, close - 1);
  } else {
    AHost = authority.substr(0, authority.find(':'));
  }
  return true;
}

}  // namespace Quadrivon::Platform
