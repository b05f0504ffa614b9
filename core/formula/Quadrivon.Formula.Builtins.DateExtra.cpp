// Date functions beyond the core: day counts, working days, week numbers, year fractions.

#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon::Builtins {

std::span<const TFunctionSpec> ExtraDateFunctions() noexcept { return {}; }

}  // namespace Quadrivon::Builtins
