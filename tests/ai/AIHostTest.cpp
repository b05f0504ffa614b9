#include <gtest/gtest.h>

#include <type_traits>

#include "Quadrivon.AI.Host.hpp"

using namespace Quadrivon;

static_assert(std::is_abstract_v<IQuadrivonAIHost>);
static_assert(std::has_virtual_destructor_v<IQuadrivonAIHost>);

TEST(AIHost, RecordsStartEmpty) {
  const TQuadrivonAICellWrite write;
  EXPECT_TRUE(write.Address.empty());
  EXPECT_EQ(write.Number, 0.0);
  EXPECT_FALSE(write.BooleanValue);
  const TQuadrivonAIFormatSpec format;
  EXPECT_FALSE(format.HasFont || format.HasFill || format.HasBorder || format.HasAlignment || format.HasNumberFormat);
  EXPECT_EQ(std::u16string(QuadrivonAINoHostText), u"Error: no spreadsheet host");
}
