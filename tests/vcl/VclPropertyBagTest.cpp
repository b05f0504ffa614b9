#include <gtest/gtest.h>

#include "ControlFixture.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Grid.Viewport.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Vcl.Classes.hpp"

namespace VclPropertyBagTestFile {

using TFixture = QdvTest::ControlFixture<Quadrivon::Vcl::TQuadrivon>;
class VclPropertyBag : public TFixture {};

}  // namespace VclPropertyBagTestFile

namespace VclPropertyBagTestFile {

using namespace VclPropertyBagTestFile;

TEST_F(VclPropertyBag, AnOlderFormReadsTheTenLegacyNamesThroughTheFiler) {
  Quadrivon::Vcl::TQuadrivon& c = *Control;
  const char* text =
      "object Sheet1: TQuadrivon\n"
      "  ShowFormulaBar = False\n"
      "  UiFontName = 'Arial'\n"
      "  UiFontSize = 10.5\n"
      "  DefaultFontName = 'Cambria'\n"
      "  DefaultFontSize = 500.0\n"
      "  DefaultFontBold = True\n"
      "  DefaultFontItalic = True\n"
      "  DefaultFontUnderline = False\n"
      "  DefaultFontColor = 255\n"
      "  ScrollableTopRow = 20\n"
      "  ScrollableLeftCol = 5\n"
      "  DefaultFontUnderline = 'yes'\n"
      "end\n";
  const Vcl::TReadReport report = Vcl::ReadComponent(c, Vcl::ParseComponentText(text));
  ASSERT_EQ(report.Errors.size(), 1u);  // the string where a Boolean belongs
  EXPECT_NE(report.Errors[0].find(u"Sheet1.DefaultFontUnderline"), std::u16string::npos);
  EXPECT_FALSE(c.Loading());
  EXPECT_FALSE(c.ShowFormulaBar());
  EXPECT_EQ(c.FormulaBarFont().Name, u"Arial");
  EXPECT_EQ(c.FormulaBarFont().Size(), 10);  // halves go to the even neighbour
  const Quadrivon::TCellFontInfo font = c.GetDefaultFont();
  EXPECT_EQ(font.Name, u"Cambria");
  EXPECT_FLOAT_EQ(font.Size, 409.0f);
  EXPECT_TRUE(font.Bold);
  EXPECT_TRUE(font.Italic);
  EXPECT_FALSE(font.Underline);
  EXPECT_EQ(font.Color.ARGB, 0xFFFF0000u);  // red, as the form's colour reference said
  const Quadrivon::TGridViewport& viewport = c.Controller()->Viewport();
  EXPECT_GT(viewport.FScrollY, 0.0f);  // scrolled towards row 20 and column 5 (as far as the sheet allows)
  EXPECT_GT(viewport.FScrollX, 0.0f);

  // The older names are never written, nor the parts of the control; changed values are.
  const Vcl::TComponentBag bag = Vcl::WriteComponent(c);
  EXPECT_EQ(bag.ClassName, u"");  // the host registers the class for reading by name
  for (const char16_t* name :
       {u"UiFontName", u"UiFontSize", u"DefaultFontName", u"DefaultFontSize", u"DefaultFontBold", u"DefaultFontItalic",
        u"DefaultFontUnderline", u"DefaultFontColor", u"ScrollableTopRow", u"ScrollableLeftCol", u"Version"})
    EXPECT_FALSE(bag.Find(name));
  EXPECT_TRUE(bag.Children.empty());
  ASSERT_TRUE(bag.Find(u"ShowFormulaBar"));
  EXPECT_FALSE(Vcl::PropertyAsBool(*bag.Find(u"ShowFormulaBar")));
  EXPECT_EQ(Vcl::PropertyAsString(*bag.Find(u"FormulaBarFont.Name")), u"Arial");
  EXPECT_EQ(Vcl::PropertyAsString(*bag.Find(u"DefaultFont.Name")), u"Cambria");
}

TEST_F(VclPropertyBag, PublishedPropertiesRoundTripIntoAFreshControl) {
  Quadrivon::Vcl::TQuadrivon& c = *Control;
  c.SetShowSheetTabs(false);
  c.SetFormulaBarHeight(40);
  c.SetZoom(150);
  c.SetShowGridLines(false);
  const std::string text = Vcl::ComponentBagToText(Vcl::WriteComponent(c));
  auto* copy = new Quadrivon::Vcl::TQuadrivon(Form.get());
  copy->SetParent(Form.get());
  const Vcl::TReadReport report = Vcl::ReadComponent(*copy, Vcl::ParseComponentText(text));
  EXPECT_TRUE(report.Errors.empty()) << text;
  EXPECT_FALSE(copy->ShowSheetTabs());
  EXPECT_EQ(copy->FormulaBarHeight(), 40);
  EXPECT_EQ(copy->Zoom(), 150);
  EXPECT_FALSE(copy->ShowGridLines());
  EXPECT_TRUE(copy->ShowFormulaBar());
}

}  // namespace VclPropertyBagTestFile
