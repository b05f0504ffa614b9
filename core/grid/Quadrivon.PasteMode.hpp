#pragma once
// The paste modes of both controls' clipboards: everything, values alone, values and formulas, or
// formats alone.

#include <cstdint>

namespace Quadrivon {

enum TQuadrivonPasteMode : uint8_t { pmAll, pmValues, pmFormulas, pmFormats };

}  // namespace Quadrivon
