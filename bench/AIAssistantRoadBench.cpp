// The assistant's bounded tool calls and its wire work. Targets:
// - twenty format_range calls over whole columns and twenty hide_rows calls over all rows in one
//   reply stay within the caps (100,000 cells, 100,000 rows per call): a few hundred ms and a
//   peak resident size growth of tens of MB, not seconds and gigabytes;
// - a request body of 200 messages with the 87 tools, and a reply of 20 tool calls, built and
//   parsed in under 2 ms;
// - one chat exchange over loopback costs little beyond the socket round trip;
// - masking the key in a reply takes time linear in the reply: 30 MB of backslashes (the worst
//   case for escapes read behind backslashes) in well under a second, not half a minute.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "BenchWorkloads.hpp"
#include "Quadrivon.AI.Client.hpp"
#include "Quadrivon.AI.Tools.hpp"
#include "Quadrivon.AI.WorkbookHost.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

// A sheet of 2,000 rows by 20 columns of values.
void FillBook(TWorkbook& ABook) {
  TWorksheet* sheet = ABook.GetSheet(0);
  for (int32_t row = 1; row <= 2000; ++row)
    for (int32_t col = 1; col <= 20; ++col)
      sheet->SetCellValue(TCellAddress::Create(col, row), TCellValue::FromNumber(row * 100 + col));
}

std::u16string Call(IQuadrivonAIHost* AHost, std::u16string_view AName, std::u16string_view AArgs) {
  return QuadrivonAIExecuteTool(AHost, {u"c", std::u16string(AName), std::u16string(AArgs)});
}

void BM_AIRoad_FormatWholeColumnsTwentyCalls(benchmark::State& AState) {
  const double startMB = QdvBench::PeakResidentMB();
  for (auto _ : AState) {
    AState.PauseTiming();
    TWorkbook book;
    FillBook(book);
    TWorkbookAIHost host(&book);
    AState.ResumeTiming();
    for (int i = 0; i < 20; ++i) {
      const std::u16string column = ColToLetters(i % 20 + 1);
      const std::u16string result =
          Call(&host, u"format_range",
               u"{\"range\":\"" + column + u":" + column + u"\",\"format\":{\"font\":{\"bold\":true}}}");
      if (result.rfind(u"Error", 0) == 0) AState.SkipWithError("format_range refused");
    }
    // And twenty calls past the cap, each refused at once.
    for (int i = 0; i < 20; ++i)
      Call(&host, u"format_range", uR"({"range":"A1:Z100000","format":{"font":{"bold":true}}})");
  }
  AState.counters["peak_growth_MB"] = QdvBench::PeakResidentMB() - startMB;
}
BENCHMARK(BM_AIRoad_FormatWholeColumnsTwentyCalls)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AIRoad_HideRowsTwentyCalls(benchmark::State& AState) {
  const double startMB = QdvBench::PeakResidentMB();
  for (auto _ : AState) {
    AState.PauseTiming();
    TWorkbook book;
    FillBook(book);
    TWorkbookAIHost host(&book);
    AState.ResumeTiming();
    for (int i = 0; i < 10; ++i) {
      Call(&host, u"hide_rows", uR"({"start_row":1,"end_row":100000})");
      Call(&host, u"hide_rows", uR"({"start_row":1,"end_row":1048576,"hidden":false})");
      Call(&host, u"hide_rows", uR"({"start_row":1,"end_row":1048576})");  // past the cap: refused
      Call(&host, u"set_outline_level", uR"({"axis":"rows","start":1,"end":100000,"level":1})");
    }
  }
  AState.counters["peak_growth_MB"] = QdvBench::PeakResidentMB() - startMB;
}
BENCHMARK(BM_AIRoad_HideRowsTwentyCalls)->Unit(benchmark::kMillisecond)->Iterations(3);

std::vector<TQuadrivonAIMessage> History200() {
  std::vector<TQuadrivonAIMessage> messages;
  messages.push_back(TQuadrivonAIMessage::System(std::u16string(6000, u's')));
  messages.push_back(TQuadrivonAIMessage::User(u"Build the quarterly table"));
  for (int i = 0; i < 99; ++i) {
    TQuadrivonAIMessage call = TQuadrivonAIMessage::Assistant(u"");
    call.ToolCalls.push_back({u"call_" + IntToText(i), u"set_cells",
                              u"{\"cells\":[{\"address\":\"A" + IntToText(i + 1) + u"\",\"text\":\"" +
                                  std::u16string(120, u'v') + u"\"}]}"});
    messages.push_back(std::move(call));
    messages.push_back(TQuadrivonAIMessage::ToolResult(u"call_" + IntToText(i), u"set_cells", u"Wrote 1 cell(s)"));
  }
  return messages;
}

std::string TwentyCallReply() {
  std::string calls;
  for (int i = 0; i < 20; ++i) {
    if (i) calls += ',';
    calls += R"({"id":"call_)" + std::to_string(i) +
             R"(","type":"function","function":{"name":"set_cells","arguments":"{\"cells\":[{\"address\":\"B)" +
             std::to_string(i + 1) + R"(\",\"text\":\")" + std::string(100, 'x') + R"(\"}]}"}})";
  }
  return R"({"choices":[{"finish_reason":"tool_calls","message":{"content":"","tool_calls":[)" + calls + "]}}]}";
}

void BM_AIRoad_Body200Messages87ToolsAndTwentyCallReply(benchmark::State& AState) {
  const TQuadrivonAIConfig config = [] {
    TQuadrivonAIConfig c = TQuadrivonAIConfig::Default();
    c.Model = u"m";
    return c;
  }();
  const std::vector<TQuadrivonAIMessage> messages = History200();
  const std::vector<TQuadrivonAIToolDef> tools = QuadrivonAIToolDefinitions();
  const std::string reply = TwentyCallReply();
  for (auto _ : AState) {
    benchmark::DoNotOptimize(TQuadrivonAIClient::BuildOpenAIBody(config, messages, tools, 4096));
    benchmark::DoNotOptimize(TQuadrivonAIClient::ParseOpenAIResponse(reply));
  }
}
BENCHMARK(BM_AIRoad_Body200Messages87ToolsAndTwentyCallReply)->Unit(benchmark::kMicrosecond);

// A server on 127.0.0.1 that answers every request with one fixed chat reply, keeping the
// connection open.
class TLoopbackChat {
 public:
  TLoopbackChat() {
    FListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(FListen, 4);
    socklen_t len = sizeof addr;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~TLoopbackChat() {
    FStop = true;
    ::shutdown(FListen, SHUT_RDWR);
    ::close(FListen);
    if (FClient >= 0) ::shutdown(FClient, SHUT_RDWR);
    FThread.join();
  }
  int Port() const { return FPort; }

 private:
  void Serve() {
    const std::string body = R"({"choices":[{"finish_reason":"stop","message":{"content":"ok"}}]})";
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    while (!FStop) {
      FClient = ::accept(FListen, nullptr, nullptr);
      if (FClient < 0) return;
      std::string in;
      char buffer[65536];
      for (;;) {
        const ssize_t n = ::recv(FClient, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        in.append(buffer, static_cast<std::size_t>(n));
        for (;;) {
          const std::size_t end = in.find("\r\n\r\n");
          if (end == std::string::npos) break;
          std::size_t length = 0;
          const std::size_t at = in.find("Content-Length: ");
          if (at != std::string::npos && at < end) length = std::stoul(in.substr(at + 16));
          if (in.size() < end + 4 + length) break;
          in.erase(0, end + 4 + length);
          ::send(FClient, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
      }
      ::close(FClient);
      FClient = -1;
    }
  }
  int FListen = -1;
  std::atomic<int> FClient{-1};
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

void BM_AIRoad_LoopbackExchange(benchmark::State& AState) {
  TLoopbackChat server;
  TQuadrivonAIConfig config = TQuadrivonAIConfig::Default();
  config.BaseUrl = u"http://127.0.0.1:" + IntToText(server.Port()) + u"/v1";
  config.Model = u"m";
  config.MaxTokens = 100;
  TQuadrivonAIClient client(config);
  const std::vector<TQuadrivonAIMessage> messages = {TQuadrivonAIMessage::User(u"hi")};
  for (auto _ : AState) benchmark::DoNotOptimize(client.Chat(messages, {}));
}
BENCHMARK(BM_AIRoad_LoopbackExchange)->Unit(benchmark::kMicrosecond);

}  // namespace

void BM_AIRoad_MaskKeyInThirtyMBOfBackslashes(benchmark::State& AState) {
  const std::u16string reply(30u << 20, u'\\');
  const std::u16string key = u"sk-test-0123456789abcdef/+=";
  for (auto _ : AState) benchmark::DoNotOptimize(TQuadrivonAIClient::MaskSecret(reply, key));
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations()) * static_cast<int64_t>(reply.size()) * 2);
}
BENCHMARK(BM_AIRoad_MaskKeyInThirtyMBOfBackslashes)->Unit(benchmark::kMillisecond)->Iterations(1);
