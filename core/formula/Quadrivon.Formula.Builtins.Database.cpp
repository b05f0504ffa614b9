// Database functions: aggregates over the records of a list that match a criteria range.

#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon::Builtins {

std::span<const TFunctionSpec> DatabaseFunctions() noexcept { return {}; }

}  // namespace Quadrivon::Builtins
