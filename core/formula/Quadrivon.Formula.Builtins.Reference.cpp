// Reference and information functions beyond the core.

#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon::Builtins {

std::span<const TFunctionSpec> ReferenceFunctions() noexcept { return {}; }

}  // namespace Quadrivon::Builtins
