// The provider interfaces hold no code; this unit only checks that the header stands alone.
#include "Quadrivon.ExternalData.hpp"
