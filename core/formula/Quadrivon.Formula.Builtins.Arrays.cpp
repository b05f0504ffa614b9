// Dynamic-array functions: UNIQUE, SORT, SORTBY, TRANSPOSE, stacking, TAKE and DROP, EXPAND, CHOOSEROWS and CHOOSECOLS, RANDARRAY, wrapping.

#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon::Builtins {

std::span<const TFunctionSpec> DynamicArrayFunctions() noexcept { return {}; }

}  // namespace Quadrivon::Builtins
