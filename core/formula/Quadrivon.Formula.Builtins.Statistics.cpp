// Descriptive statistics.

#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon::Builtins {

std::span<const TFunctionSpec> StatisticsFunctions() noexcept { return {}; }

}  // namespace Quadrivon::Builtins
