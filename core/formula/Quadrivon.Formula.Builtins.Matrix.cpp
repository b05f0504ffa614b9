// Paired data, regression and matrix functions.

#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon::Builtins {

std::span<const TFunctionSpec> MatrixFunctions() noexcept { return {}; }

}  // namespace Quadrivon::Builtins
