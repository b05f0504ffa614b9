// The option objects' values as named properties: a fresh control holds every default (so a form
// stores none of them), each setter reaches the value its getter reads, and the theme's defaults
// follow its preset.

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <stdexcept>
#include <string>

#include "Quadrivon.Frontend.OptionProperties.hpp"
#include "Quadrivon.Workbook.hpp"

namespace OptionPropertiesTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Frontend;

// Stands in for a control: the options can push their settings through it, and nothing happens
// beyond handing out the workbook.
struct TQuietTarget : IControlOptionTarget {
  // Not owned; null until the fixture points it at its own book.
  TWorkbook* Book = nullptr;
  TWorkbook* OptionWorkbook() const override { return Book; }
  bool OptionFileSnapshot() const override { return false; }
  void ApplyGridReadOnly(bool) override {}
  void ApplyBehavior(const TQuadrivonBehaviorOptions&, bool, bool) override {}
  void ApplyView(const TQuadrivonViewOptions&) override {}
  void ApplyAppearance(const TQuadrivonUiTheme&) override {}
  void ApplyTabBar(const TQuadrivonTabBarOptions&) override {}
  void SyncViewFromActiveSheet() override {}
  void LayoutChildren() override {}
};

// Member order matters: Options is built on a reference to Target, so Target has to come first and
// be destroyed later. A copied fixture would still refer to the first one's book and target.
struct TFixture {
  TWorkbook Book;
  TQuietTarget Target;
  TControlOptions Options{Target, nullptr};
  TFixture() {
    Book.NewWorkbook();
    // Set before ApplyAll, so that OptionWorkbook no longer answers null when the options are
    // applied.
    Target.Book = &Book;
    Options.ApplyAll();
  }
};

// A value other than AValue of the same kind.
TOptionValue Other(const TOptionProperty& AProperty, const TOptionValue& AValue) {
  switch (AProperty.Kind) {
    case okBool: return !std::get<bool>(AValue);
    // Flipping the two low bits of each colour byte keeps the result within 24 bits: 0xD0D0D0
    // becomes 0xD3D3D3 and 0xFFFFFF becomes 0xFCFCFC, where adding 3 would overflow the range.
    // Other integers just go up by 3.
    case okInt: return AProperty.Color ? std::get<int64_t>(AValue) ^ 0x030303 : std::get<int64_t>(AValue) + 3;
    // Wraps from the last name to the first, so the result is a valid value; it differs from the
    // old one only if the enumeration has at least two names.
    case okEnum: return (std::get<int64_t>(AValue) + 1) % static_cast<int64_t>(AProperty.EnumNames.size());
    case okDouble: return std::get<double>(AValue) + 0.5;
    default: return std::get<std::u16string>(AValue) + u"x";
  }
}

// Cuts each unit to one char, which suits the ASCII property names it prints.
std::string Narrow(const std::u16string& AText) { return std::string(AText.begin(), AText.end()); }

TEST(FrontendOptionProperties, AFreshControlHoldsEveryDefaultForEachPreset) {
  for (const TQuadrivonUiThemePreset preset : {utpExcelLight, utpExcelDark, utpQuadrivonBrand, utpExcelDarkGray}) {
    TFixture f;
    // Done before the list is fetched, so that the defaults in it belong to this preset.
    f.Options.Appearance().SetPreset(preset);
    std::set<std::u16string> names;
    for (const TOptionProperty& p : OptionProperties(f.Options)) {
      // The second member is false when the name was already in the set, which exposes a
      // duplicate.
      EXPECT_TRUE(names.insert(p.Name).second) << "twice: " << Narrow(p.Name);
      if (p.Name == u"Appearance.Preset") continue;
      EXPECT_EQ(p.Get(), p.Default) << Narrow(p.Name) << " with preset " << int(preset);
    }
    // One name from each group, because the loop above would also pass if a whole group were
    // absent from the list.
    for (const char16_t* name : {u"Behavior.AutoCalculate", u"ViewOptions.GridLineColor", u"Appearance.TabAccent",
                                 u"Protection.ProtectStructure", u"TabBar.ShowHiddenSheets"})
      EXPECT_TRUE(names.count(name)) << Narrow(name);
  }
}

TEST(FrontendOptionProperties, EachSetterReachesWhatItsGetterReads) {
  TFixture f;
  for (const TOptionProperty& p : OptionProperties(f.Options)) {
    // A preset sets the theme's defaults as a whole, so it does not fit a check that one property
    // moves alone.
    if (p.Name == u"Appearance.Preset") continue;
    const TOptionValue before = p.Get();
    const TOptionValue changed = Other(p, before);
    p.Set(changed);
    EXPECT_EQ(p.Get(), changed) << Narrow(p.Name);
    // Only this property moved, apart from the view's line colours, which follow the theme's.
    for (const TOptionProperty& q : OptionProperties(f.Options)) {
      // Compared by name, since this list is fetched anew and its entries have other addresses
      // than p.
      if (q.Name == p.Name || q.Name == u"ViewOptions.GridLineColor" || q.Name == u"ViewOptions.FreezeLineColor")
        continue;
      // Theme values are not checked against each other; a changed theme value is checked only
      // against the other groups.
      if (p.Name.starts_with(u"Appearance.") && q.Name.starts_with(u"Appearance.")) continue;
      EXPECT_EQ(q.Get(), q.Default) << Narrow(q.Name) << " moved with " << Narrow(p.Name);
    }
    // Needed for the next pass, whose inner loop expects the other properties at their defaults.
    p.Set(before);
  }
}

TEST(FrontendOptionProperties, OutOfRangeValuesAreClampedOrIgnored) {
  TFixture f;
  const std::vector<TOptionProperty> list = OptionProperties(f.Options);
  // Returns a reference into the list, which therefore has to stay alive. An unknown name throws
  // and ends the test, as there is no entry to return.
  const auto find = [&](std::u16string_view AName) -> const TOptionProperty& {
    for (const TOptionProperty& p : list)
      if (p.Name == AName) return p;
    throw std::runtime_error("no such property");
  };
  find(u"Behavior.HistoryLimit").Set(int64_t{-5});
  EXPECT_EQ(f.Options.Behavior().HistoryLimit(), 1);
  find(u"Appearance.SelectionOverlayAlpha").Set(int64_t{100000});
  EXPECT_EQ(f.Options.Appearance().SelectionOverlayAlpha(), 255);
  // A negative colour becomes 0; a bare cast to unsigned would give 0xFFFFFFFF.
  find(u"Appearance.GridLine").Set(int64_t{-1});
  EXPECT_EQ(f.Options.Appearance().GridLine(), 0u);
  // One above the largest colour is clamped to 0xFFFFFF; masking to 24 bits would give 0 instead.
  find(u"ViewOptions.FreezeLineColor").Set(int64_t{0x1000000});  // a colour is 0x00BBGGRR
  EXPECT_EQ(f.Options.ViewOptions().FreezeLineColor(), 0xFFFFFFu);
  EXPECT_TRUE(find(u"Appearance.TabAccent").Color);
  EXPECT_FALSE(find(u"Behavior.HistoryLimit").Color);
  find(u"Behavior.EnterMoves").Set(int64_t{7});  // no such value: kept
  EXPECT_EQ(f.Options.Behavior().EnterMoves(), emDown);
  find(u"Appearance.HeaderFontSize").Set(std::numeric_limits<double>::infinity());
  EXPECT_GT(f.Options.Appearance().HeaderFontSize(), 0.0f);
  find(u"Appearance.HeaderFontName").Set(int64_t{3});  // not a string: kept
  EXPECT_FALSE(f.Options.Appearance().HeaderFontName().empty());
}

}  // namespace OptionPropertiesTestFile
