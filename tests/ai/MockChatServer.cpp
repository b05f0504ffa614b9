/*
 * A small HTTP/1.1 server on the loopback address that answers from a script and records what it
 * was asked. One thread accepts connections, and each connection gets its own worker, which reads
 * a request, records it, asks NextReply for the answer and acts it out, including delays, stalls
 * and broken replies. Routes, handlers, recorded requests and the worker list are shared under
 * FLock, while FStop tells the threads to end. Waits are cut into short polls so that the
 * destructor can join the threads soon after setting it.
 */
#include "MockChatServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace QuadrivonTest {

namespace {

// Changes ASCII letters only, whatever the locale, which is enough for header names.
std::string Lower(std::string AText) {
  for (char& c : AText) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return AText;
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection closed by
// the client into a false result instead of a signal that would end the test process.
bool SendAll(int ASocket, const std::string& AData) {
  std::size_t sent = 0;
  while (sent < AData.size()) {
    const ssize_t n = ::send(ASocket, AData.data() + sent, AData.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string Reason(int AStatus) {
  switch (AStatus) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

// The first header of that name wins. An absent header and an empty one both give empty text;
// HasHeader tells them apart.
std::string TRecordedRequest::Header(const std::string& AName) const {
  for (const auto& [name, value] : Headers)
    if (Lower(name) == Lower(AName)) return value;
  return {};
}

bool TRecordedRequest::HasHeader(const std::string& AName) const {
  for (const auto& [name, value] : Headers)
    if (Lower(name) == Lower(AName)) return true;
  return false;
}

TMockChatServer::TMockChatServer() {
  FListen = ::socket(AF_INET, SOCK_STREAM, 0);
  if (FListen < 0) throw std::runtime_error("mock server: socket failed");
  int one = 1;
  ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, so servers can run side by side; getsockname then
  // reads the number that Url needs.
  addr.sin_port = 0;
  if (::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(FListen, 16) != 0)
    throw std::runtime_error("mock server: bind failed");
  socklen_t len = sizeof addr;
  ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
  FPort = ntohs(addr.sin_port);
  // Started last, because the loop uses the listening socket at once.
  FAcceptThread = std::thread([this] { AcceptLoop(); });
}

TMockChatServer::~TMockChatServer() {
  FStop.store(true);
  // The accept thread goes first, so no worker can be added once the list is taken.
  FAcceptThread.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(FLock);
    // The workers are moved out and joined without the lock, since Serve takes FLock itself and
    // would otherwise wait forever.
    workers.swap(FWorkers);
  }
  for (auto& w : workers) w.join();
  ::close(FListen);
}

std::string TMockChatServer::Url(const std::string& APath) const {
  return "http://127.0.0.1:" + std::to_string(FPort) + APath;
}

void TMockChatServer::Route(const std::string& APath, TScriptedReply AReply) {
  std::lock_guard<std::mutex> lock(FLock);
  FRoutes[APath] = {std::move(AReply)};
}

// Replies are used in order and the last one repeats: A, B gives A, B, B and so on. An empty list
// answers 404.
void TMockChatServer::RouteSequence(const std::string& APath, std::vector<TScriptedReply> AReplies) {
  std::lock_guard<std::mutex> lock(FLock);
  FRoutes[APath] = std::deque<TScriptedReply>(AReplies.begin(), AReplies.end());
}

// A handler takes precedence over replies scripted for the same path.
void TMockChatServer::RouteHandler(const std::string& APath, THandler AHandler) {
  std::lock_guard<std::mutex> lock(FLock);
  FHandlers[APath] = std::move(AHandler);
}

std::vector<TRecordedRequest> TMockChatServer::Requests() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FRequests;
}

std::size_t TMockChatServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FRequests.size();
}

TScriptedReply TMockChatServer::NextReply(const std::string& APath, const TRecordedRequest& ARequest) {
  THandler handler;
  {
    std::lock_guard<std::mutex> lock(FLock);
    const auto h = FHandlers.find(APath);
    // Copied so that it can run without the lock; a handler may then call Requests or Route on
    // this server.
    if (h != FHandlers.end()) handler = h->second;
  }
  if (handler) return handler(ARequest);
  std::lock_guard<std::mutex> lock(FLock);
  const auto it = FRoutes.find(APath);
  if (it == FRoutes.end() || it->second.empty()) {
    TScriptedReply missing;
    missing.Status = 404;
    missing.Body = "{\"error\":\"no route\"}";
    return missing;
  }
  TScriptedReply reply = it->second.front();
  if (it->second.size() > 1) it->second.pop_front();
  return reply;
}

void TMockChatServer::AcceptLoop() {
  while (!FStop.load()) {
    pollfd p{FListen, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const int s = ::accept(FListen, nullptr, nullptr);
    if (s < 0) continue;
    // Requests that carry the same number came over the same connection, which shows whether the
    // client reused it.
    const int number = ++FConnections;
    std::lock_guard<std::mutex> lock(FLock);
    FWorkers.emplace_back([this, s, number] { Serve(s, number); });
  }
}

// Waits AMs (forever when negative) unless the server stops or the peer closes; true when the
// full time passed with the connection still open.
bool TMockChatServer::WaitUnlessStopped(int ASocket, int AMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMs < 0 ? 0 : AMs);
  while (!FStop.load()) {
    if (AMs >= 0 && std::chrono::steady_clock::now() >= end) return true;
    pollfd p{ASocket, POLLIN, 0};
    if (::poll(&p, 1, 10) > 0) {
      char c;
      // Peeking leaves the bytes in place for the next read in Serve, while a result of 0 means
      // the peer has closed.
      if (::recv(ASocket, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return false;  // closed by the client
      // Unread data makes poll return at once, so the endless wait sleeps here to avoid spinning.
      if (AMs < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return false;
}

void TMockChatServer::Serve(int ASocket, int AConnection) {
  // Lives as long as the connection: bytes read past one request are the start of the next.
  std::string buffer;
  char chunk[65536];
  while (!FStop.load()) {
    // Read one request: headers, then Content-Length bytes of body.
    std::size_t headerEnd;
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      pollfd p{ASocket, POLLIN, 0};
      const int ready = ::poll(&p, 1, 20);
      // This leaves only the inner loop; the check after it leaves the outer one, so the socket is
      // closed at the end.
      if (FStop.load()) break;
      if (ready <= 0) continue;
      const ssize_t n = ::recv(ASocket, chunk, sizeof chunk, 0);
      if (n <= 0) {
        ::close(ASocket);
        return;
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    if (FStop.load()) break;
    TRecordedRequest request;
    request.Connection = AConnection;
    const std::string head = buffer.substr(0, headerEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const std::size_t sp1 = requestLine.find(' ');
    // For "POST /v1/messages HTTP/1.1" the spaces are at 4 and 17, so the path is the 12
    // characters from 5.
    const std::size_t sp2 = requestLine.find(' ', sp1 + 1);
    request.Method = requestLine.substr(0, sp1);
    request.Path = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t contentLength = 0;
    // lineEnd stands on the CRLF before the next header. The last header has none after it, so it
    // takes the rest and ends the loop.
    while (lineEnd != std::string::npos && lineEnd < head.size()) {
      const std::size_t next = head.find("\r\n", lineEnd + 2);
      const std::string line =
          head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        request.Headers.emplace_back(line.substr(0, colon), value);
        if (Lower(line.substr(0, colon)) == "content-length") contentLength = std::stoul(value);
      }
      lineEnd = next;
    }
    buffer.erase(0, headerEnd + 4);
    // Part of the body may have arrived with the headers, so only the remainder is awaited.
    // Without a Content-Length the body is empty.
    while (buffer.size() < contentLength && !FStop.load()) {
      pollfd p{ASocket, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(ASocket, chunk, sizeof chunk, 0);
      if (n <= 0) {
        ::close(ASocket);
        return;
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    request.Body = buffer.substr(0, contentLength);
    buffer.erase(0, contentLength);
    {
      std::lock_guard<std::mutex> lock(FLock);
      // Recorded before the reply goes out, so a client that has its answer will find its request
      // in the list.
      FRequests.push_back(request);
    }

    // Routes match without the query string, which stays in the recorded path.
    const std::string path = request.Path.substr(0, request.Path.find('?'));
    TScriptedReply reply = NextReply(path, request);
    if (reply.DelayMs > 0 && !WaitUnlessStopped(ASocket, reply.DelayMs)) break;
    if (reply.Stall) {
      WaitUnlessStopped(ASocket, -1);
      break;
    }
    // Sent as it stands, with no status line or headers added, and then the connection closes.
    if (!reply.Raw.empty()) {
      SendAll(ASocket, reply.Raw);
      break;
    }
    std::string body = reply.Body;
    if (reply.EchoHeaders) {
      body.clear();
      for (const auto& [name, value] : request.Headers) body += name + ": " + value + "\n";
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.Status) + " " + Reason(reply.Status) + "\r\n";
    out += "Content-Type: " + reply.ContentType + "\r\n";
    // Announces the full body even when the cases below send less, so the client sees an
    // incomplete reply.
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    for (const auto& [name, value] : reply.Headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    if (reply.CloseAfterHeaders) {
      SendAll(ASocket, out);
      break;
    }
    if (reply.DripEveryMs > 0) {
      if (!SendAll(ASocket, out)) break;
      // Sends a space at each interval in place of the body, until the client closes or the server
      // stops.
      while (WaitUnlessStopped(ASocket, reply.DripEveryMs) && SendAll(ASocket, " ")) {
      }
      break;
    }
    if (reply.StallBody) {
      SendAll(ASocket, out + body.substr(0, reply.StallAfterBodyBytes));
      WaitUnlessStopped(ASocket, -1);
      break;
    }
    // After a complete reply the loop goes round again and the connection stays open for another
    // request.
    if (!SendAll(ASocket, out + body)) break;
  }
  ::close(ASocket);
}

}  // namespace QuadrivonTest
