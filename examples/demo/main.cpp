// Quadrivon demo host: loads a workbook, recalculates it and saves it in the format of the
// output's extension (.pdf prints every sheet into a PDF file).
//
//   demo [IN [OUT]] [--dump] [--stats] [--png PICTURE] [--allow-external-data]
//        [--ai PROMPT [--ai-url URL] [--ai-model MODEL] [--ai-provider openai|anthropic] [--ai-timeout SECONDS]]
//
// --png paints the first screen (1280 x 720) of the active sheet into a PNG picture.
// --dump prints every non-empty cell after loading and recalculating; --stats prints the
// number of sheets, cells and formulas and the time of each phase. Without IN the demo builds
// a small sample workbook in memory.
// --allow-external-data lets the loaded workbook fetch from the web (WEBSERVICE, the IMPORT
// functions, stock data) as its user allows it in an office program; off by default, since a
// file from elsewhere may otherwise reach any public address when it is recalculated.
// --ai sends PROMPT to a chat service and lets the assistant edit the workbook before it is
// saved; the API key is read from the environment variable QDV_AI_KEY only. Progress and tool
// calls go to standard error; tools that reach outside the workbook ask on the terminal first
// (and are refused when standard input is not a terminal). --ai-timeout bounds one exchange
// with the service (10 minutes by default). examples/mock-llm serves offline.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "AIRun.hpp"
#include "Dump.hpp"
#include "Quadrivon.NumberFormat.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Recalculate.hpp"
#include "ScreenShot.hpp"
#include "WorkbookFiles.hpp"

using namespace Quadrivon;

namespace {

struct TOptions {
  std::vector<std::string> Files;
  bool Dump = false;
  bool Stats = false;
  bool AllowExternalData = false;
  std::string Png;
  Demo::TAIOptions AI;
};

bool ParseArguments(int argc, char** argv, TOptions& AOptions) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dump") == 0) {
      AOptions.Dump = true;
    } else if (std::strcmp(argv[i], "--stats") == 0) {
      AOptions.Stats = true;
    } else if (std::strcmp(argv[i], "--allow-external-data") == 0) {
      AOptions.AllowExternalData = true;
    } else if (std::strcmp(argv[i], "--png") == 0) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "demo: --png needs a file name\n");
        return false;
      }
      AOptions.Png = argv[++i];
    } else if (std::strcmp(argv[i], "--ai") == 0 || std::strcmp(argv[i], "--ai-url") == 0 ||
               std::strcmp(argv[i], "--ai-model") == 0 || std::strcmp(argv[i], "--ai-provider") == 0 ||
               std::strcmp(argv[i], "--ai-timeout") == 0) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "demo: %s needs a value\n", argv[i]);
        return false;
      }
      const std::string option = argv[i];
      std::string& target = option == "--ai"         ? AOptions.AI.Prompt
                            : option == "--ai-url"   ? AOptions.AI.Url
                            : option == "--ai-model" ? AOptions.AI.Model
                            : option == "--ai-timeout" ? AOptions.AI.Timeout
                                                       : AOptions.AI.Provider;
      target = argv[++i];
    } else if (std::strncmp(argv[i], "--ai-key", 8) == 0) {
      std::fprintf(stderr, "demo: the API key is read from the environment variable QDV_AI_KEY only\n");
      return false;
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      std::fprintf(stderr, "demo: unknown option %s\n", argv[i]);
      return false;
    } else {
      AOptions.Files.push_back(argv[i]);
    }
  }
  if (AOptions.Files.size() > 2) {
    std::fprintf(stderr,
                 "usage: demo [IN [OUT]] [--dump] [--stats] [--png PICTURE] [--allow-external-data]\n"
                 "            [--ai PROMPT [--ai-url URL] [--ai-model MODEL] [--ai-provider openai|anthropic] [--ai-timeout SECONDS]]\n");
    return false;
  }
  return true;
}

void SetValue(TWorksheet& ASheet, const char16_t* AAddress, const TCellValue& AValue,
              const char16_t* AFormat = nullptr) {
  TCell cell;
  cell.Value = AValue;
  if (AFormat) {
    cell.FormatOverride = TCellFormat::Default();
    cell.FormatOverride.NumberFormat = AFormat;
    cell.HasFormatOverride = true;
  }
  ASheet.SetCell(TCellAddress::FromA1(AAddress), cell);
}

// A small workbook showing values under a few number formats.
void BuildSample(TWorkbook& AWorkbook) {
  TWorksheet& sheet = *AWorkbook.GetSheet(0);
  sheet.SetName(u"Sample");
  SetValue(sheet, u"A1", TCellValue::FromText(u"Item"));
  SetValue(sheet, u"B1", TCellValue::FromText(u"Amount"));
  SetValue(sheet, u"C1", TCellValue::FromText(u"Share"));
  SetValue(sheet, u"D1", TCellValue::FromText(u"Due"));
  SetValue(sheet, u"A2", TCellValue::FromText(u"Licences"));
  SetValue(sheet, u"B2", TCellValue::FromNumber(1234.5), u"#,##0.00");
  SetValue(sheet, u"C2", TCellValue::FromNumber(0.256), u"0.0%");
  SetValue(sheet, u"D2", TCellValue::FromNumber(45000.75), u"m/d/yyyy h:mm");
  SetValue(sheet, u"A3", TCellValue::FromText(u"Support"));
  SetValue(sheet, u"B3", TCellValue::FromNumber(-99.125), u"$#,##0.00_);[Red]($#,##0.00)");
  SetValue(sheet, u"C3", TCellValue::FromNumber(0.75), u"# ?/?");
  SetValue(sheet, u"D3", TCellValue::FromNumber(45292), u"dddd, mmmm d, yyyy");
  SetValue(sheet, u"A4", TCellValue::FromText(u"Total"));
  SetValue(sheet, u"B4", TCellValue::FromFormula(u"=SUM(B2:B3)"), u"#,##0.00");
  sheet.Sizing().SetColWidthChars(4, 26);  // room for the long date
}

double Seconds(std::chrono::steady_clock::time_point AFrom) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - AFrom).count();
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  if (!ParseArguments(argc, argv, options)) return 2;
  // The workbook lives as long as the process: taking a million cells apart one by one at exit
  // would cost about as much as building them, and the memory goes back with the process anyway.
  // A static pointer keeps it reachable, so leak checkers do not count it.
  static TWorkbook* const book = new TWorkbook;
  TWorkbook& workbook = *book;
  double loadTime = 0, recalcTime = 0, saveTime = 0;
  try {
    auto start = std::chrono::steady_clock::now();
    if (options.Files.empty()) {
      BuildSample(workbook);
    } else {
      Demo::LoadWorkbook(workbook, options.Files[0]);
      workbook.SetExternalDataAllowed(options.AllowExternalData);
    }
    loadTime = Seconds(start);

    // What computing refused to keep goes where the reader's messages go.
    const std::string source = options.Files.empty() ? std::string("sample") : options.Files[0];
    std::vector<std::string> told;
    const auto tell = [&source, &told](const std::vector<std::string>& AMessages) {
      for (const std::string& m : AMessages) {
        if (std::find(told.begin(), told.end(), m) != told.end()) continue;  // once, also after the assistant
        std::fprintf(stderr, "demo: %s: %s\n", source.c_str(), Demo::EscapeDumpText(Utf8ToUtf16(m)).c_str());
        told.push_back(m);
      }
    };
    start = std::chrono::steady_clock::now();
    tell(Demo::Recalculate(workbook));
    recalcTime = Seconds(start);

    if (!options.AI.Prompt.empty()) {
      std::string error;
      if (!Demo::RunAIRequest(workbook, options.AI, error)) {
        std::fprintf(stderr, "demo: AI request failed: %s\n", error.c_str());
        return 1;
      }
      tell(Demo::Recalculate(workbook));
    }

    if (options.Dump || (options.Files.empty() && options.Png.empty())) Demo::DumpWorkbook(workbook, stdout);

    if (!options.Png.empty()) {
      std::string error;
      if (!Demo::SaveScreenPng(workbook, options.Png, 1280, 720, error)) {
        std::fprintf(stderr, "demo: %s\n", error.c_str());
        return 1;
      }
    }

    if (options.Files.size() == 2) {
      start = std::chrono::steady_clock::now();
      Demo::SaveWorkbook(workbook, options.Files[1]);
      saveTime = Seconds(start);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demo: %s\n", e.what());
    return 1;
  }
  if (options.Stats) {
    const Demo::TWorkbookCounts counts = Demo::CountWorkbook(workbook);
    std::fprintf(stderr, "sheets %d, cells %lld, formulas %lld\n", counts.Sheets, counts.Cells, counts.Formulas);
    std::fprintf(stderr, "load %.3f s, recalculate %.3f s, save %.3f s\n", loadTime, recalcTime, saveTime);
  }
  return 0;
}
