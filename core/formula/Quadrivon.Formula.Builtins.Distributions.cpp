// Probability distributions, their inverses and the statistical tests.

#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon::Builtins {

std::span<const TFunctionSpec> DistributionFunctions() noexcept { return {}; }

}  // namespace Quadrivon::Builtins
