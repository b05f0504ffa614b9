// The address rule with the environment's proxies set to a listener on loopback: a refused
// target is never asked for, through the proxy or around it, for http and https alike; the
// proxy serves only where the host allows it. And the address classes the rule is built on.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstdlib>
#include <string>

#include "Quadrivon.Http.hpp"
#include "Quadrivon.Platform.Http.hpp"
#include "WebTestSupport.hpp"

using namespace Quadrivon;
using namespace QdvTest;

namespace WebProxyTestFile {

// The proxy variables point at the listener while the object lives.
class TProxyEnvironment {
 public:
  // Any value already in a variable is overwritten, since the last argument of setenv is 1. The
  // environment belongs to the whole process, so the object has to stay in scope around every
  // fetch that should see the proxy.
  explicit TProxyEnvironment(const std::string& AProxy) {
    for (const char* name : Names) ::setenv(name, AProxy.c_str(), 1);
  }
  ~TProxyEnvironment() {
    for (const char* name : Names) ::unsetenv(name);
  }

 private:
  // Constructor and destructor walk this one list, so a name added here is both set and removed.
  static constexpr const char* Names[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
};

// Throws away body and status, for the cases that only ask whether GetText reported success.
bool Get(const std::string& AUrl, const TWebFetchPolicy& APolicy) {
  std::u16string body;
  int32_t status = 0;
  return TQuadrivonHttp::GetText(U16(AUrl), 3000, body, status, APolicy);
}

// The listener is declared before the environment because its port goes into the variables.
// Destruction runs the other way round, so the variables are gone before the listener is.
TEST(WebProxy, NoRequestForARefusedAddressReachesTheProxy) {
  TLoopbackHttpServer proxy;
  const TProxyEnvironment environment("http://127.0.0.1:" + std::to_string(proxy.Port()));
  // Private, loopback, shared, documentation and multicast targets, as IPv4 and IPv6 literals. The
  // last entry is a host name, so the rule has to hold for what a name stands for as well.
  const char* refused[] = {"http://10.1.2.3/x",     "https://10.1.2.3/x",      "http://127.0.0.1:9/x",
                           "https://127.0.0.1:9/x", "https://192.0.2.7/x",     "http://100.64.1.1/",
                           "http://[::1]:9/x",      "https://[2001:db8::1]/x", "http://224.0.0.1/multicast",
                           "https://localhost/x"};
  TWebFetchPolicy publicOnly;
  TWebFetchPolicy viaProxy;
  viaProxy.AllowProxy = true;
  // The second policy differs only in AllowProxy: leave to use a proxy must not lift the address
  // rule. Two policies times ten targets make twenty fetches.
  for (const TWebFetchPolicy& policy : {publicOnly, viaProxy})
    for (const char* url : refused) {
      SCOPED_TRACE(url);
      EXPECT_FALSE(Get(url, policy));
    }
  // A false result could also come from a connection that failed. The count of zero shows that the
  // listener was not even asked, and LastTarget names the culprit if it was.
  EXPECT_EQ(proxy.TotalRequests(), 0) << proxy.LastTarget();
}

TEST(WebProxy, AnAllowedTargetGoesThroughTheProxyAndItsRedirectsAreCheckedToo) {
  TLoopbackHttpServer proxy;
  const TProxyEnvironment environment("http://127.0.0.1:" + std::to_string(proxy.Port()));
  proxy.Serve("http://8.8.8.8/probe", {200, "text/plain", "through the proxy"});
  THttpReply away(302, "text/plain", "");
  away.Location = "http://10.0.0.1/secret";
  proxy.Serve("http://8.8.8.8/hop", away);
  TWebFetchPolicy viaProxy;
  viaProxy.AllowProxy = true;
  std::u16string body;
  int32_t status = 0;
  EXPECT_TRUE(TQuadrivonHttp::GetText(u"http://8.8.8.8/probe", 3000, body, status, viaProxy));
  EXPECT_EQ(body, u"through the proxy");
  EXPECT_EQ(proxy.Requests("http://8.8.8.8/probe"), 1);
  // The one request for /hop shows that the fetch got as far as the 302 and failed on its
  // Location, not earlier.
  EXPECT_FALSE(Get("http://8.8.8.8/hop", viaProxy));
  EXPECT_EQ(proxy.Requests("http://8.8.8.8/hop"), 1);
  EXPECT_EQ(proxy.Requests("http://10.0.0.1/secret"), 0) << "a redirect to a refused address is not followed";
}

// The family is set only after a successful parse. Text that is neither IPv4 nor IPv6 leaves the
// storage zeroed, with family 0.
sockaddr_storage Address(const char* AText) {
  sockaddr_storage s{};
  auto* a4 = reinterpret_cast<sockaddr_in*>(&s);
  auto* a6 = reinterpret_cast<sockaddr_in6*>(&s);
  if (::inet_pton(AF_INET, AText, &a4->sin_addr) == 1) a4->sin_family = AF_INET;
  else if (::inet_pton(AF_INET6, AText, &a6->sin6_addr) == 1) a6->sin6_family = AF_INET6;
  return s;
}

TEST(WebProxy, ReservedRangesAndThisComputersOwnAddressesCountAsThisComputer) {
  const struct {
    const char* Address;
    bool Reserved;
  } cases[] = {
      {"100.64.0.1", true},        {"100.127.255.255", true},   {"100.128.0.1", false},
      {"192.0.0.8", true},         {"192.0.2.1", true},         {"198.18.0.1", true},
      {"198.19.255.1", true},      {"198.20.0.1", false},       {"198.51.100.9", true},
      {"203.0.113.1", true},       {"224.0.0.251", true},       {"239.255.255.250", true},
      {"240.0.0.1", true},         {"255.255.255.255", true},   {"8.8.8.8", false},
      {"2001:db8::1", true},       {"ff02::1", true},           {"100::1", true},
      {"2001::1", true},           {"64:ff9b::a00:1", true},    {"64:ff9b::808:808", false},
      {"2002:c000:0201::1", true}, {"::ffff:198.18.0.1", true}, {"2606:4700::1", false},
  };
  TWebFetchPolicy publicOnly, local;
  local.AllowLoopback = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Address);
    const sockaddr_storage a = Address(c.Address);
    const auto* address = reinterpret_cast<const sockaddr*>(&a);
    EXPECT_EQ(Platform::IsReservedAddress(address), c.Reserved);
    if (c.Reserved) {
      EXPECT_FALSE(publicOnly.AddressAllowed(address));
      EXPECT_TRUE(local.AddressAllowed(address));
    }
  }
  // Whatever this machine's interfaces have, public or not, is this computer.
  ifaddrs* list = nullptr;
  ASSERT_EQ(::getifaddrs(&list), 0);
  int seen = 0;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface can be listed without an address, and link-layer entries have other families,
    // so both are passed over before the address is used.
    if (!i->ifa_addr || (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6)) continue;
    ++seen;
    EXPECT_TRUE(Platform::IsOwnInterfaceAddress(i->ifa_addr));
    EXPECT_FALSE(publicOnly.AddressAllowed(i->ifa_addr));
  }
  ::freeifaddrs(list);
  // Without this, a list with no IP address would pass the loop unchecked.
  EXPECT_GT(seen, 0);
  const sockaddr_storage outside = Address("8.8.8.8");
  EXPECT_FALSE(Platform::IsOwnInterfaceAddress(reinterpret_cast<const sockaddr*>(&outside)));
}

}  // namespace WebProxyTestFile
