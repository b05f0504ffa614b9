// Text functions beyond the core.

#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon::Builtins {

std::span<const TFunctionSpec> ExtraTextFunctions() noexcept { return {}; }

}  // namespace Quadrivon::Builtins
