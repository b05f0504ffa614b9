// Mathematics and trigonometry beyond the core: trigonometry, combinatorics, rounding to multiples, radix and roman numerals, sums of squares.

#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon::Builtins {

std::span<const TFunctionSpec> ExtraMathFunctions() noexcept { return {}; }

}  // namespace Quadrivon::Builtins
