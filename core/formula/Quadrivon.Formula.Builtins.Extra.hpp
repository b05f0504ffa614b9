#pragma once
// The extended function library behind the core one, and the name table that tools read: the
// formula assist lists the names, the XLSX writer asks which names files write with a prefix.
//
// The core dispatcher (EvaluateFunction) and the extended one share one index: a name is found
// in the core families first, then in the extended ones, then among the names that are known
// but always answer "#N/A". A name in none of them is "#NAME?".

#include <cstdint>
#include <span>
#include <string_view>

#include "Quadrivon.Formula.Builtins.hpp"

namespace Quadrivon {

// One known function: canonical name, arity (MaxArgs -1 for no limit), flags of its table row
// (bit 0: volatile), whether it belongs to the extended library and whether it returns an array.
struct TFunctionNameInfo {
  std::u16string_view Name;
  int16_t MinArgs = 0;
  int16_t MaxArgs = 0;
  uint8_t Flags = 0;
  bool Extended = false;
  bool ReturnsArray = false;
};

// Every function the dispatchers know, sorted by name.
std::span<const TFunctionNameInfo> FunctionNameTable();
// The entry of a canonical name; null for an unknown one.
const TFunctionNameInfo* FindFunctionName(std::u16string_view ACanonicalName);

// The names that are recognised but always answer "#N/A" (unless a family computes them).
std::span<const std::u16string_view> NotAvailableFunctionNames() noexcept;

// The extended dispatcher on its own: true when AName (in any case, with or without a file
// prefix) is a function of the extended library; AResult then holds its answer (an array
// result's top-left value). False for core names and unknown names, and for INDIRECT and
// OFFSET, which the evaluator evaluates itself.
bool TryEvaluateExtra(std::u16string_view AName, std::span<const TFormulaArg> AArgs, const TFormulaContext& AContext,
                      TCellValue& AResult);

}  // namespace Quadrivon
