// mock-llm: an offline chat service for trying the AI assistant without a network or a model.
// It listens on 127.0.0.1 and answers both dialects the assistant speaks:
//   POST /v1/chat/completions (OpenAI-compatible) and POST /v1/messages (Anthropic),
//   GET /v1/models and GET /models (one model, "mock-model" or the one --model names).
//
//   mock-llm [--port N] [--script FILE] [--model NAME]
//
// With --model the service knows that model alone, as a real one knows its own: a chat request
// for any other gets 404, so a client is seen to have used the listed model.
//
// The replies follow a script: one entry per step of a request, where the step is the number of
// assistant replies since the user's last own message. So every new request starts the script
// again, and the server keeps no state between exchanges. A script file is a JSON array of
// {"content": "text", "tool_calls": [{"name": "...", "arguments": {...}}]}; past its end the
// server answers "Done.". Without a file a built-in script writes a small table with a total,
// makes its header bold and adds a column chart.
//
// The first line on standard output is "listening on http://127.0.0.1:PORT/v1" (port 0, the
// default, lets the system choose).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {

using TJson = nlohmann::ordered_json;

constexpr std::size_t MaxRequestBytes = 64u * 1024u * 1024u;

const char* const BuiltInScript = R"SCRIPT([
  {"content": "",
   "tool_calls": [
     {"name": "set_cells", "arguments": {"cells": [
       {"address": "A1", "kind": "text", "text": "Region"},
       {"address": "B1", "kind": "text", "text": "Sales"},
       {"address": "A2", "kind": "text", "text": "North"},
       {"address": "B2", "kind": "number", "number": 1200},
       {"address": "A3", "kind": "text", "text": "South"},
       {"address": "B3", "kind": "number", "number": 950},
       {"address": "A4", "kind": "text", "text": "West"},
       {"address": "B4", "kind": "number", "number": 1430},
       {"address": "A5", "kind": "text", "text": "Total"},
       {"address": "B5", "kind": "formula", "formula": "=SUM(B2:B4)"}]}},
     {"name": "format_range", "arguments": {"range": "A1:B1", "format": {"font": {"bold": true}, "fill": {"color": "#FFDDEBF7"}}}},
     {"name": "insert_chart", "arguments": {"title": "Sales by region", "chart_type": "column", "values": "B2:B4", "categories": "A2:A4", "anchor": "D2"}}
   ]},
  {"content": "Added a sales table with a total in B5, a bold header and a column chart at D2."}
])SCRIPT";

bool SendAll(int ASocket, const std::string& AData) {
  std::size_t sent = 0;
  while (sent < AData.size()) {
    const ssize_t n = ::send(ASocket, AData.data() + sent, AData.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void Reply(int ASocket, int AStatus, const std::string& ABody) {
  const char* reason = AStatus == 200 ? "OK" : AStatus == 404 ? "Not Found" : "Bad Request";
  std::string out = "HTTP/1.1 " + std::to_string(AStatus) + " " + reason + "\r\n";
  out += "Content-Type: application/json\r\nConnection: close\r\n";
  out += "Content-Length: " + std::to_string(ABody.size()) + "\r\n\r\n" + ABody;
  SendAll(ASocket, out);
}

// Reads one request; false when the peer sent nothing usable.
bool ReadRequest(int ASocket, std::string& AMethod, std::string& APath, std::string& ABody) {
  std::string buffer;
  char chunk[65536];
  std::size_t headerEnd;
  while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > 65536) return false;
    const ssize_t n = ::recv(ASocket, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  std::istringstream head(buffer.substr(0, headerEnd));
  std::string line;
  std::getline(head, line);
  std::istringstream requestLine(line);
  requestLine >> AMethod >> APath;
  APath = APath.substr(0, APath.find('?'));
  std::size_t length = 0;
  while (std::getline(head, line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "content-length") length = std::strtoull(line.c_str() + colon + 1, nullptr, 10);
  }
  if (length > MaxRequestBytes) return false;
  ABody = buffer.substr(headerEnd + 4);
  while (ABody.size() < length) {
    const ssize_t n = ::recv(ASocket, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    ABody.append(chunk, static_cast<std::size_t>(n));
  }
  ABody.resize(length);
  return true;
}

bool IsToolResultMessage(const TJson& AMessage, bool AAnthropic) {
  if (!AAnthropic) return AMessage.value("role", "") == "tool";
  if (AMessage.value("role", "") != "user" || !AMessage.contains("content") || !AMessage["content"].is_array())
    return false;
  for (const auto& block : AMessage["content"])
    if (block.is_object() && block.value("type", "") == "tool_result") return true;
  return false;
}

// Assistant replies since the user's last own message, and assistant replies in all.
void CountSteps(const TJson& AMessages, bool AAnthropic, std::size_t& AStep, std::size_t& ATotal) {
  AStep = ATotal = 0;
  for (const auto& m : AMessages) {
    if (!m.is_object()) continue;
    const std::string role = m.value("role", "");
    if (role == "assistant") {
      ++AStep;
      ++ATotal;
    } else if (role == "user" && !IsToolResultMessage(m, AAnthropic)) {
      AStep = 0;
    }
  }
}

std::string ChatReply(const TJson& AScript, const TJson& ARequest, bool AAnthropic) {
  std::size_t step = 0, total = 0;
  if (ARequest.contains("messages") && ARequest["messages"].is_array())
    CountSteps(ARequest["messages"], AAnthropic, step, total);
  TJson entry = step < AScript.size() ? AScript[step] : TJson{{"content", "Done."}};
  const std::string text = entry.value("content", "");
  const TJson calls = entry.contains("tool_calls") ? entry["tool_calls"] : TJson::array();
  if (AAnthropic) {
    TJson content = TJson::array();
    if (!text.empty()) content.push_back({{"type", "text"}, {"text", text}});
    for (std::size_t k = 0; k < calls.size(); ++k)
      content.push_back({{"type", "tool_use"},
                         {"id", "toolu_mock_" + std::to_string(total) + "_" + std::to_string(k)},
                         {"name", calls[k].value("name", "")},
                         {"input", calls[k].value("arguments", TJson::object())}});
    return TJson{{"id", "msg_mock"},
                 {"type", "message"},
                 {"role", "assistant"},
                 {"content", content},
                 {"stop_reason", calls.empty() ? "end_turn" : "tool_use"}}
        .dump();
  }
  TJson message = {{"role", "assistant"}, {"content", text}};
  if (!calls.empty()) {
    TJson out = TJson::array();
    for (std::size_t k = 0; k < calls.size(); ++k)
      out.push_back({{"id", "call_mock_" + std::to_string(total) + "_" + std::to_string(k)},
                     {"type", "function"},
                     {"function",
                      {{"name", calls[k].value("name", "")},
                       {"arguments", calls[k].value("arguments", TJson::object()).dump()}}}});
    message["tool_calls"] = out;
  }
  return TJson{
      {"id", "chatcmpl-mock"},
      {"object", "chat.completion"},
      {"model", ARequest.value("model", "mock-model")},
      {"choices", {{{"index", 0}, {"finish_reason", calls.empty() ? "stop" : "tool_calls"}, {"message", message}}}}}
      .dump();
}

// AModel: the only model a chat request may name; empty: any.
void Serve(int ASocket, const TJson& AScript, const std::string& AModel) {
  std::string method, path, body;
  if (!ReadRequest(ASocket, method, path, body)) return;
  if (method == "GET" && (path == "/v1/models" || path == "/models")) {
    const TJson list{{"object", "list"},
                     {"data",
                      {{{"id", AModel.empty() ? "mock-model" : AModel}, {"object", "model"}, {"context_length", 32768}}}}};
    Reply(ASocket, 200, list.dump());
    return;
  }
  const bool openai = path == "/v1/chat/completions";
  const bool anthropic = path == "/v1/messages";
  if (method != "POST" || (!openai && !anthropic)) {
    Reply(ASocket, 404, R"({"error":"not found"})");
    return;
  }
  const TJson request = TJson::parse(body, nullptr, false);
  if (!request.is_object()) {
    Reply(ASocket, 400, R"({"error":"the body is not a JSON object"})");
    return;
  }
  if (!AModel.empty() && request.value("model", "") != AModel) {
    Reply(ASocket, 404, TJson{{"error", "the model '" + request.value("model", "") + "' does not exist"}}.dump());
    return;
  }
  Reply(ASocket, 200, ChatReply(AScript, request, anthropic));
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string scriptText = BuiltInScript, model;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--model") == 0 && i + 1 < argc) {
      model = argv[++i];
    } else if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
      std::ifstream in(argv[++i], std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "mock-llm: cannot read %s\n", argv[i]);
        return 2;
      }
      std::ostringstream text;
      text << in.rdbuf();
      scriptText = text.str();
    } else {
      std::fprintf(stderr, "usage: mock-llm [--port N] [--script FILE] [--model NAME]\n");
      return 2;
    }
  }
  const TJson script = TJson::parse(scriptText, nullptr, false);
  if (!script.is_array()) {
    std::fprintf(stderr, "mock-llm: the script must be a JSON array\n");
    return 2;
  }
  if (port < 0 || port > 65535) {
    std::fprintf(stderr, "mock-llm: port out of range\n");
    return 2;
  }

  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 16) != 0) {
    std::fprintf(stderr, "mock-llm: cannot listen on port %d\n", port);
    return 1;
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::printf("listening on http://127.0.0.1:%d/v1\n", ntohs(addr.sin_port));
  std::fflush(stdout);
  for (;;) {
    const int s = ::accept(listener, nullptr, nullptr);
    if (s < 0) continue;
    timeval timeout{10, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    Serve(s, script, model);
    ::close(s);
  }
}
