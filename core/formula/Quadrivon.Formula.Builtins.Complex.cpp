// Complex-number functions on texts such as "3+4i".

#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon::Builtins {

std::span<const TFunctionSpec> ComplexFunctions() noexcept { return {}; }

}  // namespace Quadrivon::Builtins
