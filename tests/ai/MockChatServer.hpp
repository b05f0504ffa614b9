#pragma once
// A loopback HTTP/1.1 server for the chat client's tests: listens on 127.0.0.1 at a port the
// system picks, answers each path with scripted replies (delays, stalls, partial bodies,
// dropped connections, raw bytes) and records every request's method, path, headers and
// raw body. Connections are kept alive, so tests can see whether the client reuses them.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace QuadrivonTest {

struct TRecordedRequest {
  std::string Method;
  std::string Path;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  int Connection = 0;  // 1-based number of the connection it came on

  // The first header of that name (any letter case); empty when absent.
  std::string Header(const std::string& AName) const;
  bool HasHeader(const std::string& AName) const;
};

struct TScriptedReply {
  int Status = 200;
  std::string Body;
  std::string ContentType = "application/json";
  std::vector<std::pair<std::string, std::string>> Headers;  // extra headers
  int DelayMs = 0;                                           // wait before answering
  bool Stall = false;                                        // never answer; hold the connection open
  std::size_t StallAfterBodyBytes = 0;  // with StallBody: send headers and this many body bytes, then stall
  bool StallBody = false;
  int DripEveryMs = 0;             // send the headers, then one body byte every so often, never ending
  bool CloseAfterHeaders = false;  // announce the body, send the headers only, close
  bool EchoHeaders = false;        // the body is the request's header lines
  std::string Raw;                 // when set: these bytes are the whole reply, then close
};

class TMockChatServer {
 public:
  TMockChatServer();
  ~TMockChatServer();
  TMockChatServer(const TMockChatServer&) = delete;
  TMockChatServer& operator=(const TMockChatServer&) = delete;

  int Port() const { return FPort; }
  std::string Url(const std::string& APath = "") const;

  // Replies for one path (query ignored), used in order; the last one repeats.
  void Route(const std::string& APath, TScriptedReply AReply);
  void RouteSequence(const std::string& APath, std::vector<TScriptedReply> AReplies);
  // Replies computed from each request of that path (runs on the server's thread).
  using THandler = std::function<TScriptedReply(const TRecordedRequest& ARequest)>;
  void RouteHandler(const std::string& APath, THandler AHandler);

  std::vector<TRecordedRequest> Requests() const;
  std::size_t RequestCount() const;
  int ConnectionCount() const { return FConnections.load(); }

 private:
  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int> FConnections{0};
  std::thread FAcceptThread;
  mutable std::mutex FLock;
  std::vector<std::thread> FWorkers;
  std::map<std::string, std::deque<TScriptedReply>> FRoutes;
  std::map<std::string, THandler> FHandlers;
  std::vector<TRecordedRequest> FRequests;

  void AcceptLoop();
  void Serve(int ASocket, int AConnection);
  TScriptedReply NextReply(const std::string& APath, const TRecordedRequest& ARequest);
  bool WaitUnlessStopped(int ASocket, int AMs);
};

}  // namespace QuadrivonTest
