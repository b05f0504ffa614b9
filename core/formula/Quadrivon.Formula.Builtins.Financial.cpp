// Financial functions beyond the core: depreciation, securities, coupons, rates.

#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace Quadrivon::Builtins {

std::span<const TFunctionSpec> FinancialFunctions() noexcept { return {}; }

}  // namespace Quadrivon::Builtins
