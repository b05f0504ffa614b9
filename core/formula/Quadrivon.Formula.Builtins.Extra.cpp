// The extended dispatcher, the names answered "#N/A" and the table of every known name.

#include "Quadrivon.Formula.Builtins.Extra.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon {

namespace Builtins {
namespace {

// Gathers the function tables of the builtin families into one ordered list and derives from it a
// name index and the extended dispatcher. AllFunctionTables puts the core families first and a
// generated table of "#N/A" names last, so a table's position alone decides whether its names
// count as extended. FunctionNameTable flattens that list into sorted rows, which FindFunctionName
// searches by bisection. TryEvaluateExtra canonicalises a name, looks it up there and evaluates it
// only when its row is marked extended. The tables are function-local statics, built on first use
// and unchanged afterwards.
constexpr std::array<std::u16string_view, 31> NotAvailableNames = {u"CALL",
                                                                   u"REGISTER.ID",
                                                                   u"PYTHON",
                                                                   u"PHONETIC",
                                                                   u"BAHTTEXT",
                                                                   u"INFO",
                                                                   u"EUROCONVERT",
                                                                   u"DBCS",
                                                                   u"JIS",
                                                                   u"ASC",
                                                                   u"FINDB",
                                                                   u"LEFTB",
                                                                   u"LENB",
                                                                   u"MIDB",
                                                                   u"REPLACEB",
                                                                   u"RIGHTB",
                                                                   u"SEARCHB",
                                                                   u"WIDECHAR",
                                                                   u"AGGREGATE",
                                                                   u"CELL",
                                                                   u"FORECAST.ETS",
                                                                   u"FORECAST.ETS.CONFINT",
                                                                   u"FORECAST.ETS.SEASONALITY",
                                                                   u"FORECAST.ETS.STAT",
                                                                   u"IMAGE",
                                                                   u"TRIMRANGE",
                                                                   u"FINV",
                                                                   u"F.INV",
                                                                   u"F.INV.RT",
                                                                   u"BETA.INV",
                                                                   u"BETAINV"};

// An error among the arguments is passed on, as for any function; else "#N/A".
TCellValue NotAvailable(const TFunctionCall& C) {
  // Only single values are examined, in argument order, so the first error wins: "#DIV/0!"
  // followed by "#REF!" answers "#DIV/0!". An error inside a range argument is not looked for.
  for (const TFormulaArg& arg : C.Args())
    if (!arg.IsRange && arg.Scalar.Kind == cvkError) return arg.Scalar;
  return ErrorValue(ceNA);
}

const std::vector<TFunctionSpec>& NotAvailableTable() {
  // The rows must stay where they are once built: AllFunctionTables hands out a span over them and
  // FunctionNameTable compares row addresses.
  static const std::vector<TFunctionSpec> table = [] {
    std::vector<TFunctionSpec> rows;
    // The newer ones keep their "_xlfn." in files.
    static constexpr std::u16string_view newer[] = {u"FORECAST.ETS",
                                                    u"FORECAST.ETS.CONFINT",
                                                    u"FORECAST.ETS.SEASONALITY",
                                                    u"FORECAST.ETS.STAT",
                                                    u"IMAGE",
                                                    u"AGGREGATE",
                                                    u"TRIMRANGE",
                                                    u"F.INV",
                                                    u"F.INV.RT",
                                                    u"BETA.INV"};
    for (std::u16string_view name : NotAvailableNames) {
      // A name needs to be in both lists to get the flag: F.INV is and gets fnfNewer, FINV is only
      // in the outer one and gets fnfNone. A name added to the inner list alone has no effect.
      const bool isNewer = std::find(std::begin(newer), std::end(newer), name) != std::end(newer);
      rows.push_back({name, 0, Unlimited, 0, isNewer ? fnfNewer : fnfNone, &NotAvailable});
    }
    return rows;
  }();
  return table;
}

// The core families come first: they are what the first dispatcher knows.
constexpr std::size_t CoreTableCount = 7;

}  // namespace

std::span<const std::span<const TFunctionSpec>> AllFunctionTables() noexcept {
  // The first seven entries have to agree with CoreTableCount: FinanceFunctions at index 6 is the
  // last core family, DynamicArrayFunctions at index 7 the first extended one. A new core family
  // therefore needs the count raised as well.
  static const std::array<std::span<const TFunctionSpec>, 25> tables = {
      AggregateFunctions(),
      LogicFunctions(),
      MathFunctions(),
      TextFunctions(),
      DateFunctions(),
      LookupFunctions(),
      FinanceFunctions(),
      DynamicArrayFunctions(),
      GroupingFunctions(),
      ExtraMathFunctions(),
      StatisticsFunctions(),
      DistributionFunctions(),
      ExtraTextFunctions(),
      ExtraDateFunctions(),
      ReferenceFunctions(),
      FinancialFunctions(),
      EngineeringFunctions(),
      ComplexFunctions(),
      DatabaseFunctions(),
      MatrixFunctions(),
      RegexFunctions(),
      QueryFunctions(),
      SparklineFunctions(),
      WebFunctions(),
      std::span<const TFunctionSpec>(NotAvailableTable())};
  return tables;
}

bool IsExtendedTable(std::size_t AIndex) noexcept { return AIndex >= CoreTableCount; }

}  // namespace Builtins

std::span<const TFunctionNameInfo> FunctionNameTable() {
  static const std::vector<TFunctionNameInfo> table = [] {
    std::vector<TFunctionNameInfo> rows;
    const auto tables = Builtins::AllFunctionTables();
    for (std::size_t t = 0; t < tables.size(); ++t)
      for (const Builtins::TFunctionSpec& entry : tables[t]) {
        // Addresses are compared, not names, so the row kept is the one that FindCoreFunction
        // resolves to. It must not call FunctionNameTable, because this runs while the static
        // table is still being initialised.
        if (FindCoreFunction(entry.Name) != &entry) continue;  // a later row of a name known already
        rows.push_back({entry.Name, entry.MinArgs, entry.MaxArgs, entry.Flags, Builtins::IsExtendedTable(t),
                        entry.ArrayBody != nullptr});
      }
    // FindFunctionName's bisection relies on this same code unit order, in which F.INV precedes
    // FINV because "." sorts before "I".
    std::sort(rows.begin(), rows.end(),
              [](const TFunctionNameInfo& A, const TFunctionNameInfo& B) { return A.Name < B.Name; });
    return rows;
  }();
  return table;
}

const TFunctionNameInfo* FindFunctionName(std::u16string_view ACanonicalName) {
  const auto table = FunctionNameTable();
  const auto it = std::lower_bound(table.begin(), table.end(), ACanonicalName,
                                   [](const TFunctionNameInfo& A, std::u16string_view B) { return A.Name < B; });
  // The bisection stops at the first name not less than the one asked for, which may be another
  // name or the end, so equality is checked before a pointer into the static table is returned.
  return it != table.end() && it->Name == ACanonicalName ? &*it : nullptr;
}

std::span<const std::u16string_view> NotAvailableFunctionNames() noexcept { return Builtins::NotAvailableNames; }

bool TryEvaluateExtra(std::u16string_view AName, std::span<const TFormulaArg> AArgs, const TFormulaContext& AContext,
                      TCellValue& AResult) {
  const std::u16string name = CanonicalFunctionName(AName);
  const TFunctionNameInfo* info = FindFunctionName(name);
  // AResult is left untouched on this path.
  if (!info || !info->Extended) return false;
  // An error value is an answer too, so true means that the name was handled, not that the
  // evaluation succeeded.
  AResult = EvaluateCanonicalFunction(name, AArgs, AContext);
  return true;
}

}  // namespace Quadrivon
