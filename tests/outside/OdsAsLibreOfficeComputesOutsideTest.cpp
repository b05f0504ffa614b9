// Our ODS files as LibreOffice computes them: every function of our library called in one
// workbook and known by the name we write; the corpus workbooks that call functions OpenFormula
// names apart from us, computed to the values their originals store; and the cases of the
// intersection operator, a name of another sheet, the legacy and newer F tails, a comparison
// with a text of blanks, the iteration of cycles and cells that wrap under a wrapping base.
// LibreOffice (recalculating every formula on load) converts our .ods files to XLSX in one run,
// openpyxl reads them.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "OutsideTools.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Assist.hpp"
#include "Quadrivon.Formula.Builtins.Extra.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Formula.Tokenizer.hpp"
#include "Quadrivon.IO.Ods.Formulas.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace OdsAsLibreOfficeComputesOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;
using namespace QdvTest;
using nlohmann::json;

// The functions of our library that LibreOffice 7.4 does not have, by reason: it answers #NAME?
// for them whatever name a file gives them.
struct TMissing {
  const char* Why;
  std::vector<std::u16string> Names;
};
const std::vector<TMissing>& MissingInLibreOffice() {
  static const std::vector<TMissing> missing = {
      {"dynamic arrays, LAMBDA and its helpers, newer than LibreOffice 7.4",
       {u"BYCOL",    u"BYROW",   u"CHOOSECOLS", u"CHOOSEROWS", u"DROP",     u"EXPAND",    u"FILTER",    u"GROUPBY",
        u"HSTACK",   u"ISOMITTED", u"LAMBDA",   u"LET",        u"MAKEARRAY", u"MAP",      u"PIVOTBY",   u"RANDARRAY",
        u"REDUCE",   u"SCAN",    u"SEQUENCE",   u"SINGLE",     u"SORT",     u"SORTBY",    u"TAKE",      u"TOCOL",
        u"TOROW",    u"TRIMRANGE", u"UNIQUE",   u"VSTACK",     u"WRAPCOLS", u"WRAPROWS",  u"XLOOKUP",   u"XMATCH",
        u"PERCENTOF"}},
      {"text functions newer than LibreOffice 7.4",
       {u"ARRAYTOTEXT", u"VALUETOTEXT", u"TEXTAFTER", u"TEXTBEFORE", u"TEXTSPLIT", u"REGEXEXTRACT", u"REGEXREPLACE",
        u"REGEXTEST", u"BINOM.DIST.RANGE"}},
      {"the cube functions need an OLAP connection LibreOffice does not have",
       {u"CUBEKPIMEMBER", u"CUBEMEMBER", u"CUBEMEMBERPROPERTY", u"CUBERANKEDMEMBER", u"CUBESET", u"CUBESETCOUNT",
        u"CUBEVALUE"}},
      {"functions of an online spreadsheet service and of linked data",
       {u"ARRAY_CONSTRAIN", u"DETECTLANGUAGE", u"GOOGLEFINANCE", u"GOOGLETRANSLATE", u"IMPORTDATA", u"IMPORTFEED",
        u"IMPORTHTML", u"IMPORTRANGE", u"IMPORTXML", u"ISEMAIL", u"ISURL", u"JOIN", u"REGEXMATCH", u"SPARKLINE",
        u"TRANSLATE", u"FIELDVALUE", u"STOCKHISTORY"}},
      {"real-time data needs a server LibreOffice does not start", {u"RTD"}},
      {"calls into code, pictures and Japanese conversions LibreOffice 7.4 does not have",
       {u"CALL", u"REGISTER.ID", u"PYTHON", u"IMAGE", u"PHONETIC", u"DBCS", u"WIDECHAR", u"QUERY"}},
  };
  return missing;
}

bool MissingInLibreOffice(std::u16string_view AName) {
  for (const TMissing& m : MissingInLibreOffice())
    if (std::find(m.Names.begin(), m.Names.end(), AName) != m.Names.end()) return true;
  return false;
}

// AInputs converted to XLSX by one run of LibreOffice (recalculating); the converted files' paths,
// empty on failure.
std::vector<std::string> ConvertedByLibreOffice(const TTempFolder& AFolder, const std::vector<std::string>& AInputs) {
  const std::string outDir = AFolder / "lo";
  fs::create_directories(outDir);
  std::string command = std::string(HangGuard) + Soffice +
                        " -env:UserInstallation=" + Quoted("file://" + (AFolder / "lo-profile")) +
                        " --headless --norestore --convert-to xlsx --outdir " + Quoted(outDir);
  for (const std::string& input : AInputs) command += ' ' + Quoted(input);
  const int status = std::system((command + " >" + Quoted(AFolder / "soffice.log") + " 2>&1").c_str());
  std::vector<std::string> produced;
  for (const std::string& input : AInputs) {
    produced.push_back(outDir + "/" + fs::path(input).stem().string() + ".xlsx");
    if (status != 0 || !fs::exists(produced.back())) {
      ADD_FAILURE() << "LibreOffice did not convert " << input << ":\n" << ReadText(AFolder / "soffice.log");
      return {};
    }
  }
  return produced;
}

// The files as openpyxl reads them, by path; null on failure.
json ReadAll(const TTempFolder& AFolder, const std::vector<std::string>& AFiles) {
  const std::string out = AFolder / "read.json";
  std::string command = std::string(HangGuard) + Python + ' ' +
                        Quoted(std::string(QDV_OUTSIDE_SCRIPTS) + "/ods_as_libreoffice_computes.py") + ' ' +
                        Quoted(out);
  for (const std::string& file : AFiles) command += ' ' + Quoted(file);
  const int status = std::system((command + " >" + Quoted(AFolder / "script.log") + " 2>&1").c_str());
  if (status != 0) {
    ADD_FAILURE() << "ods_as_libreoffice_computes.py failed:\n" << ReadText(AFolder / "script.log");
    return json();
  }
  return ReadJson(out);
}

// The book saved as AName in AFolder, converted by LibreOffice and read by openpyxl; null on failure.
json AsLibreOfficeComputes(const TTempFolder& AFolder, TWorkbook& ABook, const std::string& AName) {
  const std::string ods = AFolder / AName;
  TOdsWriter::SaveToFile(ABook, ods);
  const std::vector<std::string> converted = ConvertedByLibreOffice(AFolder, {ods});
  if (converted.size() != 1) return json();
  const json read = ReadAll(AFolder, converted);
  return read.is_null() ? json() : read[converted[0]];
}

// Two computed values alike: equal texts, errors and truth values; numbers to 9 significant digits.
bool Alike(const json& A, const json& B) {
  if (A.is_number() && B.is_number()) {
    const double a = A.get<double>(), b = B.get<double>();
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
  }
  return A == B;
}

// A call of every function of the library, each in a row of its own: its name, then the call
// with as many arguments "1" as it needs at least (one for those without a fixed least).
TEST(OdsAsLibreOfficeComputes, EveryFunctionOfTheLibraryHasANameLibreOfficeKnows) {
  if (!HaveProgram(Soffice) || !HaveOpenpyxl()) GTEST_SKIP() << "LibreOffice or openpyxl is not installed";
  TTempFolder folder;
  RecalculatingProfile(folder);
  TWorkbook book;
  book.NewWorkbook();
  TWorksheet& s = *book.GetSheet(0);
  const auto& names = TFormulaAssist::RegisteredFunctionNames();
  int32_t row = 0;
  for (const std::u16string& name : names) {
    ++row;
    const TFunctionNameInfo* info = FindFunctionName(name);
    const int32_t count = info && info->MaxArgs == 0 ? 0 : info ? std::max<int32_t>(info->MinArgs, 1) : 1;
    std::u16string call = u"=" + name + u"(";
    for (int32_t i = 0; i < count; ++i) call += i ? u",1" : u"1";
    s.StoreValueQuietly(TCellAddress::Create(1, row), TCellValue::FromText(name), 0);
    TCell cell;
    cell.Value = TCellValue::FromFormula(call + u")");
    s.SetCell(TCellAddress::Create(2, row), cell);
  }
  const std::string ods = folder / "calls.ods";
  TOdsWriter::SaveToFile(book, ods);
  const std::vector<std::string> converted = ConvertedByLibreOffice(folder, {ods});
  ASSERT_EQ(converted.size(), 1u);
  const json read = ReadAll(folder, converted);
  ASSERT_FALSE(read.is_null());
  const json& cells = read[converted[0]]["sheets"][0]["cells"];
  int32_t known = 0, missing = 0;
  for (int32_t r = 1; r <= row; ++r) {
    const std::string at = "B" + std::to_string(r);
    const std::string name = U8(names[r - 1]);
    ASSERT_TRUE(cells.contains(at)) << name;
    const bool unknown = cells[at]["value"] == "#NAME?";
    if (MissingInLibreOffice(names[r - 1])) {
      ++missing;
      continue;
    }
    EXPECT_FALSE(unknown) << name << " is written " << U8(OdsFunctionName(names[r - 1])) << ", which LibreOffice does not know";
    known += unknown ? 0 : 1;
  }
  std::printf("  LibreOffice knows %d of the %zu functions of the library by the names we write (%d it has not)\n",
              known, names.size(), missing);
}

// The corpus workbooks whose formulas call functions OpenFormula names apart from us (all of
// them functions LibreOffice has), saved as .ods and computed by LibreOffice: every formula cell
// comes out as the original stores it, or is one of the exceptions below.
TEST(OdsAsLibreOfficeComputes, CorpusWorkbooksComputeToTheirStoredValues) {
  if (!HaveProgram(Soffice) || !HaveOpenpyxl()) GTEST_SKIP() << "LibreOffice or openpyxl is not installed";
  TTempFolder folder;
  RecalculatingProfile(folder);
  std::vector<std::string> originals, ours;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(CorpusDir()) / "excel-calc")) {
    if (entry.path().extension() != ".xlsx") continue;
    TWorkbook book;
    TXlsxReader::LoadFromFile(book, entry.path().string());
    bool namedApart = false, missing = false;
    for (const auto& sheet : book.Sheets())
      for (const TCellStore::TEntry& e : sheet->Cells()) {
        const TCell cell = sheet->GetCell(e.Address());
        if (cell.Value.Kind != cvkFormula) continue;
        for (const TFormulaToken& t : TokenizeFormula(cell.Value.Formula.View())) {
          if (t.Kind != ftFunction) continue;
          namedApart = namedApart || OdsFunctionName(t.Text) != t.Text;
          missing = missing || MissingInLibreOffice(t.Text);
        }
      }
    if (!namedApart || missing) continue;
    const std::string stem = entry.path().parent_path().filename().string() + "-" + entry.path().stem().string();
    TOdsWriter::SaveToFile(book, folder / (stem + ".ods"));
    originals.push_back(entry.path().string());
    ours.push_back(folder / (stem + ".ods"));
  }
  std::printf("  %zu corpus workbooks call functions OpenFormula names apart\n", originals.size());
  ASSERT_GE(originals.size(), 17u);
  const std::vector<std::string> converted = ConvertedByLibreOffice(folder, ours);
  ASSERT_EQ(converted.size(), ours.size());
  std::vector<std::string> all = originals;
  all.insert(all.end(), converted.begin(), converted.end());
  const json read = ReadAll(folder, all);
  ASSERT_FALSE(read.is_null());
  // Where LibreOffice computes otherwise than the program that stored the values, by its own rules.
  struct TException {
    const char* Why;
    std::function<bool(const std::string& AFormula, const json& AStored, const json& AGot, bool ATruthValues)> Applies;
    int64_t Cells = 0;
  };
  const auto isError = [](const json& A) { return A.is_string() && A.get<std::string>().starts_with("#"); };
  // Whether the formula calls a function of that name or of a name beginning with it and ".".
  const auto calls = [](const std::string& AFormula, const char* AName) {
    return AFormula.find(std::string(AName) + "(") != std::string::npos ||
           AFormula.find(std::string(AName) + ".") != std::string::npos;
  };
  TException exceptions[] = {
      {"LibreOffice answers an argument it refuses with an error of its own (Err:502, written #VALUE!) where "
       "the original answers #NUM! or #N/A",
       [&](const std::string&, const json& AStored, const json& AGot, bool) { return isError(AStored) && isError(AGot); }},
      {"LibreOffice computes arguments the original refuses (a distribution below its range gives 0, a text that "
       "reads as a number is taken)",
       [&](const std::string&, const json& AStored, const json& AGot, bool) { return isError(AStored) && AGot.is_number(); }},
      {"LibreOffice shows a formula's text as it writes it (FORMULA for FORMULATEXT)",
       [&](const std::string& AFormula, const json&, const json& AGot, bool) {
         return calls(AFormula, "FORMULATEXT") && AGot.is_string() && AGot.get<std::string>().starts_with("=");
       }},
      {"LibreOffice 7.4 has no spill operator", [&](const std::string& AFormula, const json&, const json&, bool) {
         return calls(AFormula, "ANCHORARRAY");
       }},
      {"LibreOffice matches criteria by its own rules (error values, empty texts, wildcards)",
       [&](const std::string& AFormula, const json&, const json&, bool) { return calls(AFormula, "COUNTIF"); }},
      {"LibreOffice rounds PERCENTRANK's result to its digits where the original cuts them off",
       [&](const std::string& AFormula, const json& AStored, const json& AGot, bool) {
         return calls(AFormula, "PERCENTRANK") && AStored.is_number() && AGot.is_number() &&
                std::fabs(AStored.get<double>() - AGot.get<double>()) <= 0.01;
       }},
      {"LibreOffice has no truth values: TRUE and FALSE cells are the numbers 1 and 0, which it counts and joins",
       [&](const std::string&, const json&, const json&, bool ATruthValues) { return ATruthValues; }},
  };
  int64_t cells = 0, alike = 0;
  for (size_t i = 0; i < originals.size(); ++i) {
    const json& stored = read[originals[i]]["sheets"];
    const json& computed = read[converted[i]]["sheets"];
    ASSERT_EQ(stored.size(), computed.size()) << originals[i];
    for (size_t s = 0; s < stored.size(); ++s) {
      bool truthValues = false;
      for (const auto& [at, cell] : stored[s]["cells"].items())
        truthValues = truthValues || (!cell.contains("formula") && cell["value"].is_boolean());
      for (const auto& [at, cell] : stored[s]["cells"].items()) {
        if (!cell.contains("formula")) continue;
        ++cells;
        const json got = computed[s]["cells"].value(at, json::object()).value("value", json());
        if (Alike(got, cell["value"])) {
          ++alike;
          continue;
        }
        const std::string formula = cell["formula"].get<std::string>();
        TException* exception = nullptr;
        for (TException& e : exceptions)
          if (!exception && e.Applies(formula, cell["value"], got, truthValues)) exception = &e;
        if (exception) ++exception->Cells;
        else
          std::printf("    %s %s!%s %s: stored %s, LibreOffice %s\n", fs::path(originals[i]).stem().c_str(),
                      stored[s]["name"].get<std::string>().c_str(), at.c_str(),
                      cell["formula"].get<std::string>().c_str(), cell["value"].dump().c_str(), got.dump().c_str());
      }
    }
  }
  int64_t excepted = 0;
  for (const TException& e : exceptions) {
    std::printf("    %lld cells: %s\n", static_cast<long long>(e.Cells), e.Why);
    excepted += e.Cells;
  }
  std::printf("  LibreOffice on our ODS of %zu corpus workbooks: %lld of %lld formula cells as stored, %lld excepted\n",
              originals.size(), static_cast<long long>(alike), static_cast<long long>(cells),
              static_cast<long long>(excepted));
  EXPECT_GT(cells, 0);
  EXPECT_EQ(alike + excepted, cells);
}

// The cases of formulas, settings and styles, computed by LibreOffice from our .ods as by us.
TEST(OdsAsLibreOfficeComputes, CasesComputeAsOurs) {
  if (!HaveProgram(Soffice) || !HaveOpenpyxl()) GTEST_SKIP() << "LibreOffice or openpyxl is not installed";
  TTempFolder folder;
  RecalculatingProfile(folder);
  TWorkbook book;
  book.NewWorkbook();
  // The base format wraps; most cells' formats do not.
  TCellFormat base = book.StyleSheet().GetCellXf(0);
  base.Alignment.WrapText = true;
  book.StyleSheet().SetCellXfs({base});
  TCellFormat plain = base;
  plain.Alignment.WrapText = false;
  const int32_t plainStyle = book.StyleSheet().AddCellXf(plain);
  TCellFormat wrappedBold = base;
  wrappedBold.Font.Bold = true;
  const int32_t wrappedStyle = book.StyleSheet().AddCellXf(wrappedBold);
  TWorksheet& s = *book.GetSheet(0);
  s.SetName(u"Main");
  book.AddSheet(u"Defines");
  book.GetSheet(1)->StoreValueQuietly(TCellAddress::FromA1(u"A1"), TCellValue::FromNumber(5), plainStyle);
  ASSERT_TRUE(book.SetLocalName(1, u"Rate", u"=Defines!$A$1"));
  for (int32_t r = 2; r <= 4; ++r)
    for (int32_t c = 3; c <= 5; ++c)
      s.StoreValueQuietly(TCellAddress::Create(c, r), TCellValue::FromNumber(r * 10 + c), plainStyle);
  struct TCase {
    const char16_t* At;
    const char16_t* Formula;
    const char* What;
    bool Cycle = false;  // LibreOffice iterates it to a number
  };
  const TCase cases[] = {
      {u"A1", u"=(C2:D3 D3:E4)", "the intersection operator"},
      {u"A2", u"=SUM(C2:E4 D2:D9)*2", "the intersection operator in a call"},
      {u"A3", u"=Defines!Rate*2", "a name of another sheet"},
      {u"A4", u"=FDIST(2,3,4)", "the legacy right tail of F"},
      {u"A5", u"=F.DIST(2,3,4,TRUE)", "the newer left tail of F"},
      {u"A6", u"=F.DIST.RT(2,3,4)", "the newer right tail of F"},
      {u"A7", u"=STDEV.S(C2:E4)+VAR.P(C2:E4)", "newer statistics"},
      {u"A8", u"=NORMSDIST(1)+CHIDIST(3,2)+TDIST(1,5,2)", "legacy distributions"},
      {u"A9", u"=SKEW.P(C2:E4)", "SKEW.P"},
      {u"A10", u"=A11+1", "a cycle computed by iteration", true},
      {u"A11", u"=IF(A10>20,20,A10)", "its other end", true},
      {u"A12", u"=IF(ISTEXT(FORMULATEXT(A1)),1,0)", "FORMULATEXT"},
  };
  for (const TCase& c : cases) {
    TCell cell;
    cell.Value = TCellValue::FromFormula(c.Formula);
    cell.StyleIndex = plainStyle;
    s.SetCell(TCellAddress::FromA1(c.At), cell);
  }
  // Cells compared with a text of one blank: the one holding " " is highlighted, the one holding 0 not.
  s.StoreValueQuietly(TCellAddress::FromA1(u"B1"), TCellValue::FromText(u" "), plainStyle);
  s.StoreValueQuietly(TCellAddress::FromA1(u"B2"), TCellValue::FromNumber(0), plainStyle);
  s.StoreValueQuietly(TCellAddress::FromA1(u"B3"), TCellValue::FromText(u"wraps"), wrappedStyle);
  s.StoreValueQuietly(TCellAddress::FromA1(u"B4"), TCellValue::FromText(u"base"), 0);
  TConditionalFormatRule blank;
  blank.Ranges = {TCellRange::FromA1(u"B1:B2")};
  blank.Operator_ = cfoEqual;
  blank.Formula1 = u" ";
  blank.HasFill = true;
  blank.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFFFFFF00));
  s.ConditionalFormats().AddRule(blank);
  TCalcSettings calc = book.CalcSettings();
  calc.Iterate = true;
  calc.IterateCount = 50;
  calc.IterateDelta = 0.01;
  book.SetCalcSettings(calc);
  TFormulaEvaluator(&book).RecalculateAll();
  const json got = AsLibreOfficeComputes(folder, book, "cases.ods");
  ASSERT_FALSE(got.is_null());
  const json& cells = got["sheets"][0]["cells"];
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    if (c.Cycle) {
      EXPECT_TRUE(cells[U8(c.At)]["value"].is_number()) << cells[U8(c.At)].dump();
      continue;
    }
    const TCellValue ours = s.GetCell(TCellAddress::FromA1(c.At)).CachedValue;
    ASSERT_EQ(ours.Kind, cvkNumber) << U8(c.At);
    const std::string at = U8(c.At);
    ASSERT_TRUE(cells.contains(at)) << at;
    EXPECT_TRUE(Alike(cells[at]["value"], json(ours.Number))) << at << ": LibreOffice " << cells[at]["value"].dump()
                                                              << ", ours " << ours.Number;
  }
  EXPECT_NEAR(cells["A1"]["value"].get<double>(), 34, 1e-12);
  EXPECT_NEAR(cells["A4"]["value"].get<double>() + cells["A5"]["value"].get<double>(), 1, 1e-12);
  // The iteration of cycles, and the comparison with " " as a text.
  EXPECT_TRUE(got["iterate"].get<bool>());
  EXPECT_EQ(got["iterateCount"], 50);
  EXPECT_NEAR(got["iterateDelta"].get<double>(), 0.01, 1e-12);
  ASSERT_EQ(got["sheets"][0]["conditions"].size(), 1u) << got["sheets"][0]["conditions"].dump();
  EXPECT_EQ(got["sheets"][0]["conditions"][0]["formulas"], json::array({"\" \""}));
  // Only the cells whose formats wrap wrap.
  for (const auto& [at, cell] : cells.items())
    EXPECT_EQ(cell.value("wrap", false), at == "B3" || at == "B4") << at;
}

// Names with relative references, kept relative to A1: LibreOffice reads our .ods of them (named
// ranges and expressions against the base cell A1) and computes each reader from its own cell.
TEST(OdsAsLibreOfficeComputes, RelativeNamesComputeFromTheirReaders) {
  if (!HaveProgram(Soffice) || !HaveOpenpyxl()) GTEST_SKIP() << "LibreOffice or openpyxl is not installed";
  TTempFolder folder;
  RecalculatingProfile(folder);
  TWorkbook book;
  book.NewWorkbook();
  TWorksheet& s = *book.GetSheet(0);
  s.SetName(u"N");
  for (int32_t r = 1; r <= 10; ++r) {
    s.StoreValueQuietly(TCellAddress::Create(7, r), TCellValue::FromNumber(r), 0);
    s.StoreValueQuietly(TCellAddress::Create(8, r), TCellValue::FromNumber(10 * r), 0);
  }
  s.StoreValueQuietly(TCellAddress::FromA1(u"E3"), TCellValue::FromNumber(3), 0);
  s.StoreValueQuietly(TCellAddress::FromA1(u"D5"), TCellValue::FromNumber(55), 0);
  s.StoreValueQuietly(TCellAddress::FromA1(u"A9"), TCellValue::FromNumber(-9), 0);
  book.SetNamedFormula(u"nextright", u"=N!B1");
  book.SetNamedFormula(u"below", u"=N!A2");
  book.SetNamedFormula(u"rowsum", u"=SUM(N!$G1:$H1)");
  book.SetNamedFormula(u"toleft", u"=N!XFD1");  // the cell to the left, as files keep it
  const struct {
    const char16_t* At;
    const char16_t* Formula;
    double Value;
  } readers[] = {{u"D3", u"=nextright", 3}, {u"D4", u"=below", 55}, {u"D6", u"=rowsum", 66},
                 {u"D7", u"=rowsum", 77},   {u"B9", u"=toleft", -9}};
  for (const auto& r : readers) {
    TCell cell;
    cell.Value = TCellValue::FromFormula(r.Formula);
    s.SetCell(TCellAddress::FromA1(r.At), cell);
  }
  TFormulaEvaluator(&book).RecalculateAll();
  const json got = AsLibreOfficeComputes(folder, book, "relative-names.ods");
  ASSERT_FALSE(got.is_null());
  const json& cells = got["sheets"][0]["cells"];
  for (const auto& r : readers) {
    const std::string at = U8(r.At);
    EXPECT_EQ(s.GetCell(TCellAddress::FromA1(r.At)).CachedValue.Number, r.Value) << at << " ours";
    ASSERT_TRUE(cells.contains(at)) << at;
    EXPECT_TRUE(Alike(cells[at]["value"], json(r.Value))) << at << ": LibreOffice " << cells[at]["value"].dump();
  }
}

}  // namespace OdsAsLibreOfficeComputesOutsideTestFile
