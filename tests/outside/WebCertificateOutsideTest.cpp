// The web fetch checks certificates: an HTTPS server on loopback with a self-signed certificate
// (OpenSSL's s_server) is refused even though loopback addresses are allowed.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "OutsideTools.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Http.hpp"

namespace WebCertificateOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

TEST(WebCertificateOutside, ASelfSignedCertificateIsRefused) {
  const char* const openssl = "/usr/bin/openssl";
  if (!HaveProgram(openssl)) GTEST_SKIP() << "openssl is not installed";
  TTempFolder folder;
  const std::string key = folder / "key.pem", cert = folder / "cert.pem";
  const std::string make = std::string(HangGuard) + openssl +
                           " req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " + Quoted(key) +
                           " -out " + Quoted(cert) + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  // One connection, then the server ends by itself; the time limit guards against a hang.
  const std::string serve = std::string(HangGuard) + openssl + " s_server -accept 127.0.0.1:0 -naccept 1 -www" +
                            " -cert " + Quoted(cert) + " -key " + Quoted(key) + " 2>&1";
  FILE* server = ::popen(serve.c_str(), "r");
  ASSERT_NE(server, nullptr);
  std::string port;
  char line[512];
  while (port.empty() && std::fgets(line, sizeof line, server)) {
    const std::string text(line);
    const std::size_t at = text.find("ACCEPT 127.0.0.1:");
    if (at != std::string::npos) port = text.substr(at + 17, text.find_first_not_of("0123456789", at + 17) - at - 17);
  }
  ASSERT_FALSE(port.empty()) << "s_server did not start";
  TWebFetchPolicy policy;
  policy.AllowLoopback = true;
  std::u16string body;
  int32_t status = -1;
  EXPECT_FALSE(TQuadrivonHttp::GetText(QdvTest::U16("https://127.0.0.1:" + port + "/"), 10000, body, status, policy));
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(body.empty());
  ::pclose(server);
}

}  // namespace WebCertificateOutsideTestFile
