/*
 * Checks the table that a form designer is given: one palette page with three component classes,
 * and the pictures that go with them. The fixture sets a headless backend and then registers into
 * an empty table, which both tests read by position, so the order of registration matters. One
 * test builds each class through its factory, shows it on a form and registers a second time. The
 * other checks each picture's bytes, with the PNG loader or by reading the bitmap header through
 * Little32.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Reg.hpp"
#include "Vcl.Controls.hpp"

namespace DesignRegistrationTestFile {

namespace P = Quadrivon::Platform;

class DesignRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<P::THeadlessUiBackend>();
    P::SetUiBackend(Backend);
    Quadrivon::Design::Register(Table);
  }
  void TearDown() override { P::SetUiBackend(nullptr); }
  std::shared_ptr<P::THeadlessUiBackend> Backend;
  Quadrivon::Design::TRegistrationTable Table;
};

uint32_t Little32(const std::string& AData, size_t AAt) {
  uint32_t value = 0;
  // Each byte goes through uint8_t first, because a signed char of 0xFF would spread ones over the
  // upper bits. The lowest byte comes first, so 18 00 00 00 in hex gives 24. The caller must make
  // sure that four bytes exist at AAt.
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(AData[AAt + i])) << (8 * i);
  return value;
}

}  // namespace DesignRegistrationTestFile

namespace DesignRegistrationTestFile {

using namespace DesignRegistrationTestFile;

TEST_F(DesignRegistration, ThePageHoldsTheThreeClassesInOrderAndEachFactoryBuildsItsComponent) {
  ASSERT_EQ(Table.Pages.size(), 1u);
  const Quadrivon::Design::TPalettePage& page = Table.Pages[0];
  EXPECT_EQ(page.Name, u"Quadrivon");
  ASSERT_EQ(page.Classes.size(), 3u);
  EXPECT_EQ(page.Classes[0].ClassName, u"TQuadrivon");
  EXPECT_EQ(page.Classes[1].ClassName, u"TQuadrivonAIChatView");
  EXPECT_EQ(page.Classes[2].ClassName, u"TQuadrivonAIChatComposer");
  const auto has = [](const Quadrivon::Design::TRegisteredClass& AClass, std::u16string_view AName) {
    return std::find(AClass.PublishedProperties.begin(), AClass.PublishedProperties.end(), AName) !=
           AClass.PublishedProperties.end();
  };
  EXPECT_TRUE(has(page.Classes[0], u"ShowFormulaBar"));
  EXPECT_TRUE(has(page.Classes[0], u"Version"));
  EXPECT_FALSE(has(page.Classes[0], u"DefaultFontName"));  // an older name, read only
  for (const Quadrivon::Design::TRegisteredClass& registered : page.Classes) {
    EXPECT_TRUE(has(registered, u"Align")) << registered.ClassName.size();
    // The factory is checked before the call, since calling an empty std::function throws.
    ASSERT_TRUE(registered.Factory);
    ::Vcl::TForm form(nullptr);
    form.SetFormBounds(0, 0, 640, 480);
    ::Vcl::TComponent* component = registered.Factory(&form);
    auto* control = dynamic_cast<::Vcl::TControl*>(component);
    ASSERT_TRUE(control);
    // The form passed to the factory owns the component, so both are gone at the end of each round
    // and the test deletes nothing.
    EXPECT_EQ(component->Owner(), &form);
    control->SetParent(&form);
    control->SetBounds(0, 0, 600, 400);
    form.Show();
    Backend->ProcessAll();
    EXPECT_TRUE(control->Showing());
    // The property-bag reader knows the class by its name now.
    EXPECT_EQ(::Vcl::ComponentClassName(*component), registered.ClassName);
    EXPECT_TRUE(::Vcl::FindComponentClass(registered.ClassName));
  }
  // Registering again adds nothing twice.
  Quadrivon::Design::Register(Table);
  EXPECT_EQ(Table.Pages.size(), 1u);
  ASSERT_NE(Table.FindPage(u"Quadrivon"), nullptr);
  EXPECT_EQ(Table.FindPage(u"Quadrivon")->Classes.size(), 3u);
  EXPECT_EQ(Table.Images.size(), 8u);
}

TEST_F(DesignRegistration, TheEightPalettePicturesDecodeAtTheirNamedSizes) {
  struct TCase {
    const char16_t* Name;
    Quadrivon::Design::TPaletteImageKind Kind;
    int32_t Size;
  };
  const TCase cases[] = {
      {u"TQUADRIVON", Quadrivon::Design::pikBitmap, 24},    {u"TQUADRIVON16", Quadrivon::Design::pikBitmap, 16},
      {u"TQUADRIVON24", Quadrivon::Design::pikBitmap, 24},  {u"TQUADRIVON32", Quadrivon::Design::pikBitmap, 32},
      {u"TQUADRIVON16_PNG", Quadrivon::Design::pikPng, 16}, {u"TQUADRIVON24_PNG", Quadrivon::Design::pikPng, 24},
      {u"TQUADRIVON32_PNG", Quadrivon::Design::pikPng, 32}, {u"TQUADRIVON128_PNG", Quadrivon::Design::pikPng, 128},
  };
  ASSERT_EQ(Table.Images.size(), std::size(cases));
  // Pictures are compared by index, so a new one has to be added to the cases at the same place as
  // in the table.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    const Quadrivon::Design::TPaletteImage& image = Table.Images[i];
    SCOPED_TRACE(std::string(image.ResourceName.begin(), image.ResourceName.end()));
    EXPECT_EQ(image.ResourceName, c.Name);
    EXPECT_EQ(image.Kind, c.Kind);
    EXPECT_EQ(image.Width, c.Size);
    EXPECT_EQ(image.Height, c.Size);
    if (c.Kind == Quadrivon::Design::pikPng) {
      ::Vcl::TBitmap picture;
      ASSERT_TRUE(picture.LoadFromPngData(image.Data));
      EXPECT_EQ(picture.Width(), c.Size);
      EXPECT_EQ(picture.Height(), c.Size);
      // In a PNG the 8-byte signature, the 8 bytes of chunk length and type, and the two 4-byte
      // sizes come first, which puts the bit depth at offset 24.
      EXPECT_EQ(static_cast<uint8_t>(image.Data[24]), 8);  // bit depth
      EXPECT_EQ(static_cast<uint8_t>(image.Data[25]), 6);  // colour type: RGBA
      EXPECT_EQ(image.FileName(), std::u16string(c.Name) + u".png");
    } else {
      // 54 bytes are the 14-byte file header and the 40-byte info header. The check comes first so
      // that the reads below stay inside the data.
      ASSERT_GE(image.Data.size(), 54u);
      EXPECT_EQ(image.Data.substr(0, 2), "BM");
      EXPECT_EQ(Little32(image.Data, 18), static_cast<uint32_t>(c.Size));
      EXPECT_EQ(Little32(image.Data, 22), static_cast<uint32_t>(c.Size));
      // The bit count is 2 bytes wide but 4 are read, so the mask drops the half that belongs to
      // the next field.
      EXPECT_EQ(Little32(image.Data, 28) & 0xFFFF, 24u);  // bits per pixel
      // Rows hold 3 bytes a pixel, rounded up to a multiple of 4. For 24 px that is 72 bytes a row
      // and 1728 for the picture, 1782 with the headers.
      EXPECT_EQ(image.Data.size(), 54u + static_cast<size_t>((c.Size * 3 + 3) / 4 * 4 * c.Size));
      // The key colour fills the transparent corner (bottom-left, the first pixel stored).
      EXPECT_EQ(image.Data.substr(54, 3), std::string("\xFF\x00\xFF", 3));
    }
  }
}

}  // namespace DesignRegistrationTestFile
