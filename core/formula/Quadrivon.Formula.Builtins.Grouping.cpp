// GROUPBY, PIVOTBY, GETPIVOTDATA, FIELDVALUE and the cube functions.

#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon::Builtins {

std::span<const TFunctionSpec> GroupingFunctions() noexcept { return {}; }

}  // namespace Quadrivon::Builtins
