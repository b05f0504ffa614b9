/*
 * The constructor opens the listening socket and starts the thread, whose loop hands each accepted
 * connection to one function that reads the request, looks up its route and sends the reply. Tests
 * set routes and read counts from their own thread, so the route table, the counts and the last
 * target share one mutex, while the stop flag and byte total are atomic. As connections are served
 * in turn, a delayed or streamed answer holds up the next one. The stop flag is polled in the
 * waiting and streaming loops, which lets the destructor end them early.
 */
#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests of the web functions: it runs on a thread of its
// own, answers one connection at a time (Connection: close) from routes the test sets, and counts
// the requests per path. A route may delay its answer or stream a body of any size in chunks;
// streaming stops as soon as the client goes away, and BytesSent tells how far it got.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace QdvTest {

// The three-argument constructor leaves the redirect, delay and stream fields at their defaults,
// so a test sets those afterwards.
struct THttpReply {
  THttpReply() = default;
  THttpReply(int AStatus, std::string AContentType, std::string ABody)
      : Status(AStatus), ContentType(std::move(AContentType)), Body(std::move(ABody)) {}

  int Status = 200;
  std::string ContentType = "text/plain; charset=utf-8";
  std::string Body;
  std::string Location;      // sent as a Location header when not empty
  int DelayMs = 0;           // before the status line
  uint64_t StreamBytes = 0;  // a body of this many bytes of 'x' instead of Body
};

class TLoopbackHttpServer {
 public:
  using TRoute = std::function<THttpReply(const std::string& ATarget)>;

  TLoopbackHttpServer() {
    FListen = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname then reads back.
    a.sin_port = 0;
    ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(FListen, 16);
    socklen_t len = sizeof a;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
    // Started last, when the socket already listens and the port is known.
    FThread = std::thread([this] { Run(); });
  }
  ~TLoopbackHttpServer() {
    // The thread must end before its socket is closed, as it polls and accepts on that descriptor
    // until then.
    FStop = true;
    FThread.join();
    ::close(FListen);
  }
  // The thread holds this object's address, so the object must stay where it was built.
  TLoopbackHttpServer(const TLoopbackHttpServer&) = delete;
  TLoopbackHttpServer& operator=(const TLoopbackHttpServer&) = delete;

  int Port() const noexcept { return FPort; }
  std::string Url(const std::string& APath) const { return "http://127.0.0.1:" + std::to_string(FPort) + APath; }

  // The route of a path (the target up to "?"); unknown paths answer 404.
  void Route(const std::string& APath, TRoute ARoute) {
    std::lock_guard lock(FLock);
    FRoutes[APath] = std::move(ARoute);
  }
  void Serve(const std::string& APath, THttpReply AReply) {
    // The route keeps its own copy of the reply and returns a fresh one for each request.
    Route(APath, [AReply](const std::string&) { return AReply; });
  }
  int Requests(const std::string& APath) const {
    std::lock_guard lock(FLock);
    const auto found = FCounts.find(APath);
    return found == FCounts.end() ? 0 : found->second;
  }
  int TotalRequests() const {
    std::lock_guard lock(FLock);
    int n = 0;
    for (const auto& [path, count] : FCounts) n += count;
    return n;
  }
  std::string LastTarget() const {
    std::lock_guard lock(FLock);
    return FLastTarget;
  }
  // Counts header bytes too, summed over all connections.
  uint64_t BytesSent() const noexcept { return FBytesSent.load(); }

 private:
  void Run() {
    while (!FStop) {
      pollfd p{FListen, POLLIN, 0};
      // The 50 ms timeout bounds how long an idle server takes to notice the stop flag.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept(FListen, nullptr, nullptr);
      if (client < 0) continue;
      Handle(client);
      ::close(client);
    }
  }

  bool SendAll(int AClient, const char* AData, std::size_t ASize) {
    while (ASize > 0) {
      // MSG_NOSIGNAL makes a closed connection a failed send; otherwise SIGPIPE could end the test
      // process. A send may take only part of the data, hence the loop.
      const ssize_t n = ::send(AClient, AData, ASize, MSG_NOSIGNAL);
      if (n <= 0) return false;
      FBytesSent += static_cast<uint64_t>(n);
      AData += n;
      ASize -= static_cast<std::size_t>(n);
    }
    return true;
  }

  void Handle(int AClient) {
    std::string request;
    char buffer[4096];
    const auto start = std::chrono::steady_clock::now();
    // Reads up to the blank line that ends the headers, or 64 KiB; a request body is not
    // interpreted.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      pollfd p{AClient, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) {
        if (FStop || std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) return;
        continue;
      }
      const ssize_t n = ::recv(AClient, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t sp1 = request.find(' ');
    const std::size_t sp2 = request.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return;
    const std::string target = request.substr(sp1 + 1, sp2 - sp1 - 1);
    // For "GET /a?b=1 HTTP/1.1" the target is "/a?b=1" and the path "/a"; without a "?" the whole
    // target is the path.
    const std::string path = target.substr(0, target.find('?'));
    TRoute route;
    {
      std::lock_guard lock(FLock);
      // Counted before the reply is made, so a client holding its answer finds it counted; paths
      // without a route count too.
      ++FCounts[path];
      FLastTarget = target;
      // Copied so that it runs outside the lock: a route may then call the server's own locking
      // methods without a deadlock.
      if (const auto found = FRoutes.find(path); found != FRoutes.end()) route = found->second;
    }
    THttpReply reply;
    if (route) reply = route(target);
    else reply = {404, "text/plain", "not found"};
    // Sleeps in steps of 20 ms to heed the stop flag, so a delay of 50 takes three steps, at least
    // 60 ms.
    for (int waited = 0; waited < reply.DelayMs && !FStop; waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint64_t length = reply.StreamBytes ? reply.StreamBytes : reply.Body.size();
    std::string head = "HTTP/1.1 " + std::to_string(reply.Status) + " X\r\nContent-Type: " + reply.ContentType +
                       "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n";
    if (!reply.Location.empty()) head += "Location: " + reply.Location + "\r\n";
    head += "\r\n";
    if (!SendAll(AClient, head.data(), head.size())) return;
    if (!reply.StreamBytes) {
      SendAll(AClient, reply.Body.data(), reply.Body.size());
      return;
    }
    const std::string chunk(65536, 'x');
    // For 100000 bytes it sends 65536, then the remaining 34464, matching the announced
    // Content-Length.
    for (uint64_t sent = 0; sent < reply.StreamBytes && !FStop; sent += chunk.size())
      if (!SendAll(AClient, chunk.data(),
                   static_cast<std::size_t>(std::min<uint64_t>(chunk.size(), reply.StreamBytes - sent))))
        return;
  }

  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<uint64_t> FBytesSent{0};
  mutable std::mutex FLock;
  std::map<std::string, TRoute> FRoutes;
  std::map<std::string, int> FCounts;
  std::string FLastTarget;
  std::thread FThread;
};

}  // namespace QdvTest
