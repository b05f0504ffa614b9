// Engineering functions: radix conversions, bits, error function, Bessel functions, CONVERT.

#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon::Builtins {

std::span<const TFunctionSpec> EngineeringFunctions() noexcept { return {}; }

}  // namespace Quadrivon::Builtins
