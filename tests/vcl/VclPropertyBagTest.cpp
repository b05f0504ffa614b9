/*
 * Sends the spreadsheet control's properties through the form-file path and back. WriteComponent
 * collects the control's values in a bag, ComponentBagToText turns the bag into text, and
 * ParseComponentText with ReadComponent brings the text into a control again. Most round trips
 * change the fixture's control and read the result into a second one on the same form, so a value
 * can only arrive there through the bag. Hand-written forms and bags cover older names and bad
 * input, where the read report must list the refused entries while the remaining ones still take
 * effect.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ControlFixture.hpp"
#include "Quadrivon.Frontend.ControlProperties.hpp"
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

// Reads a form that uses the older flat names, checks where the values end up, then writes the
// control and expects the dotted names instead.
TEST_F(VclPropertyBag, AnOlderFormReadsTheTenLegacyNamesThroughTheFiler) {
  Quadrivon::Vcl::TQuadrivon& c = *Control;
  // DefaultFontUnderline stands here twice. The False is read and the later string is refused, so
  // the refusal must leave the earlier value in place.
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
  // Loading must come to an end even though one entry was refused.
  EXPECT_FALSE(c.Loading());
  EXPECT_FALSE(c.ShowFormulaBar());
  EXPECT_EQ(c.FormulaBarFont().Name, u"Arial");
  EXPECT_EQ(c.FormulaBarFont().Size(), 10);  // halves go to the even neighbour
  const Quadrivon::TCellFontInfo font = c.GetDefaultFont();
  EXPECT_EQ(font.Name, u"Cambria");
  // A size of 500 is held to 409 and not reported; the single error above belongs to the underline
  // entry.
  EXPECT_FLOAT_EQ(font.Size, 409.0f);
  EXPECT_TRUE(font.Bold);
  EXPECT_TRUE(font.Italic);
  EXPECT_FALSE(font.Underline);
  // The form's 255 is 0x0000FF in blue-green-red order. The cell font keeps alpha first and then
  // red, so the same colour becomes 0xFFFF0000, fully opaque.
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
  // Values that came in under UiFontName and DefaultFontName leave under the dotted names, so
  // saving an older form moves it to the newer ones.
  EXPECT_EQ(Vcl::PropertyAsString(*bag.Find(u"FormulaBarFont.Name")), u"Arial");
  EXPECT_EQ(Vcl::PropertyAsString(*bag.Find(u"DefaultFont.Name")), u"Cambria");
}

// Changes four properties, reads the text into a new control and compares, with one untouched
// property as a check on defaults.
TEST_F(VclPropertyBag, PublishedPropertiesRoundTripIntoAFreshControl) {
  Quadrivon::Vcl::TQuadrivon& c = *Control;
  c.SetShowSheetTabs(false);
  c.SetFormulaBarHeight(40);
  c.SetZoom(150);
  c.SetShowGridLines(false);
  const std::string text = Vcl::ComponentBagToText(Vcl::WriteComponent(c));
  // The form is passed as the owner and frees the control, so the test must not delete it.
  auto* copy = new Quadrivon::Vcl::TQuadrivon(Form.get());
  copy->SetParent(Form.get());
  const Vcl::TReadReport report = Vcl::ReadComponent(*copy, Vcl::ParseComponentText(text));
  EXPECT_TRUE(report.Errors.empty()) << text;
  EXPECT_FALSE(copy->ShowSheetTabs());
  EXPECT_EQ(copy->FormulaBarHeight(), 40);
  EXPECT_EQ(copy->Zoom(), 150);
  EXPECT_FALSE(copy->ShowGridLines());
  // Never changed on the source, so the copy must still have its own default.
  EXPECT_TRUE(copy->ShowFormulaBar());
}

TEST_F(VclPropertyBag, OptionObjectsAndTheDefaultFontStyleStreamNestedAndDefaultsStayOut) {
  Quadrivon::Vcl::TQuadrivon& c = *Control;
  // A fresh control writes none of its option values nor the default font's style and colour.
  for (const auto& [name, value] : Vcl::WriteComponent(c).Properties) {
    (void)value;
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the name begins with the prefix. A name that has it further in, or not at all, gives npos
    // and passes.
    for (const char16_t* prefix : {u"Behavior.", u"ViewOptions.", u"Appearance.", u"Protection.", u"TabBar.",
                                   u"DefaultFont.", u"FormulaBarFont.", u"SheetTabFont."})
      EXPECT_NE(name.rfind(prefix, 0), 0u) << std::string(name.begin(), name.end());
  }

  // Each value from here on differs from the control's default, since a value equal to its default
  // would be left out of the text and prove nothing about reading.
  c.Behavior().SetAutoCalculate(false);
  c.Behavior().SetHistoryLimit(7);
  c.Behavior().SetEnterMoves(Quadrivon::emRight);
  c.ViewOptions().SetR1C1(true);
  c.Appearance().SetPreset(Quadrivon::utpExcelDark);
  c.Appearance().SetTabAccent(0x0000FF);
  c.Appearance().SetSelectionBorderWidth(3.5f);
  c.Appearance().SetHeaderFontName(u"Arial");
  c.ViewOptions().SetGridLineColor(0x123456);  // differs from the appearance's grid line after it
  c.Protection().SetAllowFormatCells(true);
  c.TabBar().SetShowNewButton(false);
  // This is a copy; the changes below reach the control only through SetDefaultFont. The formula
  // bar's font is handled in the same way.
  Vcl::TFont font = c.DefaultFont();
  font.Style = Vcl::fsBold | Vcl::fsItalic;
  font.Color = 0x0000FF;  // red
  c.SetDefaultFont(font);
  Vcl::TFont bar = c.FormulaBarFont();
  bar.Style = Vcl::fsStrikeOut;
  bar.SetSize(12);
  c.SetFormulaBarFont(bar);

  const std::string text = Vcl::ComponentBagToText(Vcl::WriteComponent(c));
  // The two leading spaces and the line break make these match a whole entry: a colour of 2550
  // would not pass for 255.
  for (const char* line : {"  Behavior.AutoCalculate = False\n", "  Behavior.EnterMoves = emRight\n",
                           "  Appearance.Preset = utpExcelDark\n", "  DefaultFont.Style = [fsBold, fsItalic]\n",
                           "  DefaultFont.Color = 255\n", "  FormulaBarFont.Style = [fsStrikeOut]\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  // Only what differs from the preset is written.
  EXPECT_EQ(text.find("Appearance.SheetBackground"), std::string::npos) << text;
  // AllowEdit was left alone, so its group being written for other members must not bring it
  // along.
  EXPECT_EQ(text.find("Behavior.AllowEdit"), std::string::npos) << text;

  auto* copy = new Quadrivon::Vcl::TQuadrivon(Form.get());
  copy->SetParent(Form.get());
  const Vcl::TReadReport report = Vcl::ReadComponent(*copy, Vcl::ParseComponentText(text));
  EXPECT_TRUE(report.Errors.empty()) << text;
  EXPECT_FALSE(copy->Behavior().AutoCalculate());
  EXPECT_EQ(copy->Behavior().HistoryLimit(), 7);
  EXPECT_EQ(copy->Behavior().EnterMoves(), Quadrivon::emRight);
  EXPECT_TRUE(copy->ViewOptions().R1C1());
  EXPECT_EQ(copy->ViewOptions().GridLineColor(), 0x123456u);
  EXPECT_EQ(copy->Appearance().Preset(), Quadrivon::utpExcelDark);
  EXPECT_EQ(copy->Appearance().TabAccent(), 0x0000FFu);
  EXPECT_FLOAT_EQ(copy->Appearance().SelectionBorderWidth(), 3.5f);
  EXPECT_EQ(copy->Appearance().HeaderFontName(), u"Arial");
  // The background is missing from the text, so the copy can only have it from the preset that was
  // read.
  EXPECT_EQ(copy->Appearance().SheetBackground(), c.Appearance().SheetBackground());
  EXPECT_TRUE(copy->Protection().AllowFormatCells());
  EXPECT_FALSE(copy->TabBar().ShowNewButton());
  EXPECT_EQ(copy->FormulaBarFont().Style, Vcl::fsStrikeOut);
  EXPECT_EQ(copy->FormulaBarFont().Size(), 12);
  // The tab font was not touched and keeps its default size, although the other two fonts were
  // streamed.
  EXPECT_EQ(copy->SheetTabFont().Size(), 9);
  // The style and colour reach the workbook's default cell font once the form is loaded.
  const Quadrivon::TCellFontInfo cell = copy->GetDefaultFont();
  EXPECT_TRUE(cell.Bold);
  EXPECT_TRUE(cell.Italic);
  EXPECT_FALSE(cell.Underline);
  // The colour set as 0x0000FF, red in the lowest byte, arrives as opaque red in the cell font's
  // alpha-first order.
  EXPECT_EQ(cell.Color.ARGB, 0xFFFF0000u);
  // Written again, the copy gives the same text.
  EXPECT_EQ(Vcl::ComponentBagToText(Vcl::WriteComponent(*copy)), text);
}

// Mixes two treatments of bad input. Unknown names, wrong kinds and colours out of range are
// refused and reported, while a history limit of 0 and an alpha of 9999 are moved to the nearest
// allowed value without an error.
TEST_F(VclPropertyBag, UnknownOptionValuesAreReportedAndTheRestIsRead) {
  Quadrivon::Vcl::TQuadrivon& c = *Control;
  // The colour 16777216 is 0x1000000, one more than the largest 24-bit colour, and -1 lies below
  // the range; both are refused, not cut to fit.
  const char* text =
      "object Sheet1: TQuadrivon\n"
      "  Behavior.EnterMoves = emSideways\n"
      "  DefaultFont.Style = [fsBold, fsWide]\n"
      "  Behavior.HistoryLimit = 0\n"
      "  Appearance.SelectionOverlayAlpha = 9999\n"
      "  TabBar.Visible = 'no'\n"
      "  DefaultFont.Style = 3\n"
      "  Appearance.TabAccent = 16777216\n"
      "  ViewOptions.GridLineColor = -1\n"
      "end\n";
  // Taken before reading, so that the refused colours can be compared with what the control had.
  const uint32_t accent = c.Appearance().TabAccent();
  const uint32_t gridLine = c.ViewOptions().GridLineColor();
  const Vcl::TReadReport report = Vcl::ReadComponent(c, Vcl::ParseComponentText(text));
  ASSERT_EQ(report.Errors.size(), 5u);
  // Errors come in the order of the entries in the form; the accepted ones between them take no
  // place in the list.
  EXPECT_NE(report.Errors[0].find(u"Behavior.EnterMoves"), std::u16string::npos);
  EXPECT_NE(report.Errors[1].find(u"DefaultFont.Style"), std::u16string::npos);
  EXPECT_NE(report.Errors[2].find(u"TabBar.Visible"), std::u16string::npos);
  EXPECT_NE(report.Errors[3].find(u"Appearance.TabAccent"), std::u16string::npos);
  EXPECT_NE(report.Errors[4].find(u"ViewOptions.GridLineColor"), std::u16string::npos);
  EXPECT_EQ(c.Appearance().TabAccent(), accent);
  EXPECT_EQ(c.ViewOptions().GridLineColor(), gridLine);
  EXPECT_EQ(c.Behavior().EnterMoves(), Quadrivon::emDown);
  EXPECT_EQ(c.Behavior().HistoryLimit(), 1);  // at least one level
  EXPECT_EQ(c.Appearance().SelectionOverlayAlpha(), 255);
  EXPECT_TRUE(c.TabBar().Visible());
  // The list with the unknown fsWide was refused as a whole, but the later entry of the same name
  // is still read: 3 is 1 + 2, the bold and italic bits.
  EXPECT_TRUE(c.GetDefaultFont().Bold);  // the bits as an integer
  EXPECT_TRUE(c.GetDefaultFont().Italic);
}

// The active sheet, its active cell, frozen panes and direction and the inherited ParentColor and
// DoubleBuffered go through the form file; a sheet that does not exist is not made active, values
// of the wrong kind are reported and change nothing, and other numbers are held to the sheet.
TEST_F(VclPropertyBag, TheActiveSheetAndItsPlaceRoundTripAndBadValuesChangeNothing) {
  Quadrivon::Vcl::TQuadrivon& c = *Control;
  // Index 1 needs a second sheet; the values set below then belong to that sheet and not to the
  // first.
  c.AddSheet(u"Second");
  c.SetActiveSheetIndex(1);
  c.SelectCell(4, 9);
  c.SetFrozenRows(2);
  c.SetFrozenCols(3);
  c.SetSheetRightToLeft(true);
  c.ParentColor = true;
  c.DoubleBuffered = true;
  const std::string text = Vcl::ComponentBagToText(Vcl::WriteComponent(c));
  for (const char* line : {"  ActiveSheetIndex = 1\n", "  ActiveCol = 4\n", "  ActiveRow = 9\n", "  FrozenRows = 2\n",
                           "  FrozenCols = 3\n", "  SheetRightToLeft = True\n", "  ParentColor = True\n",
                           "  DoubleBuffered = True\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;

  auto* copy = new Quadrivon::Vcl::TQuadrivon(Form.get());
  copy->SetParent(Form.get());
  // The sheet must be there before the form is read, because an index without a sheet is not
  // taken, as the fresh control further down shows.
  copy->AddSheet(u"Second");
  const Vcl::TReadReport report = Vcl::ReadComponent(*copy, Vcl::ParseComponentText(text));
  EXPECT_TRUE(report.Errors.empty()) << text;
  EXPECT_EQ(copy->ActiveSheetIndex(), 1);
  EXPECT_EQ(copy->ActiveCol(), 4);
  EXPECT_EQ(copy->ActiveRow(), 9);
  EXPECT_EQ(copy->FrozenRows(), 2);
  EXPECT_EQ(copy->FrozenCols(), 3);
  EXPECT_TRUE(copy->SheetRightToLeft());
  EXPECT_TRUE(copy->ParentColor);
  EXPECT_TRUE(copy->DoubleBuffered);

  auto* fresh = new Quadrivon::Vcl::TQuadrivon(Form.get());
  fresh->SetParent(Form.get());
  const Vcl::TReadReport bad = Vcl::ReadComponent(*fresh, Vcl::ParseComponentText("object Sheet2: TQuadrivon\n"
                                                                                  "  ActiveSheetIndex = 7\n"
                                                                                  "  ActiveSheetIndex = 'one'\n"
                                                                                  "  ActiveCol = -3\n"
                                                                                  "  ActiveRow = 99999999999\n"
                                                                                  "  FrozenRows = -2\n"
                                                                                  "  SheetRightToLeft = 'yes'\n"
                                                                                  "  ActiveSheetIndx = 1\n"
                                                                                  "end\n"));
  // Seven entries give three errors: the two strings of the wrong kind and the misspelled name.
  // Index 7 is passed over without a report, and the remaining numbers are limited.
  ASSERT_EQ(bad.Errors.size(), 3u);
  EXPECT_NE(bad.Errors[0].find(u"ActiveSheetIndex"), std::u16string::npos);
  EXPECT_NE(bad.Errors[1].find(u"SheetRightToLeft"), std::u16string::npos);
  EXPECT_NE(bad.Errors[2].find(u"ActiveSheetIndx"), std::u16string::npos);
  EXPECT_EQ(fresh->ActiveSheetIndex(), 0);
  // Column -3 becomes 1, the first column. The row, too large for 32 bits, ends at MaxRows, and -2
  // frozen rows become 0.
  EXPECT_EQ(fresh->ActiveCol(), 1);
  EXPECT_EQ(fresh->ActiveRow(), Quadrivon::MaxRows);
  EXPECT_EQ(fresh->FrozenRows(), 0);
  EXPECT_FALSE(fresh->SheetRightToLeft());
}

// The control's own properties come from the table both controls share: a fresh control writes
// none of them, and a number that is not finite is refused as the FireMonkey control refuses it.
TEST_F(VclPropertyBag, TheSharedPropertyTableWritesNothingFreshAndRefusesNonFiniteNumbers) {
  Quadrivon::Vcl::TQuadrivon& c = *Control;
  const Vcl::TComponentBag fresh = Vcl::WriteComponent(c);
  std::vector<std::u16string> numbers;
  for (const Quadrivon::Frontend::TControlProperty& p :
       Quadrivon::Frontend::ControlProperties(c, std::u16string(Quadrivon::Vcl::TQuadrivon::Version))) {
    // Entries of other kinds are passed over; only plain values are held to the rule that a fresh
    // control writes none.
    if (p.Kind != Quadrivon::Frontend::cpValue) continue;
    EXPECT_FALSE(fresh.Find(p.Name)) << std::string(p.Name.begin(), p.Name.end());
    if (std::holds_alternative<double>(p.Default)) numbers.push_back(p.Name);
  }
  // Pins the exact list and its order. A new property with a double as its default fails here
  // until it is added, and its value should then be checked at the end as well.
  ASSERT_EQ(numbers, (std::vector<std::u16string>{u"DefaultColWidth", u"DefaultRowHeight"}));
  for (const std::u16string& name : numbers)
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()}) {
      // The bag is built by hand, so the number reaches the reader without going through the text
      // parser.
      Vcl::TComponentBag bag;
      bag.Properties.push_back({name, bad});
      const Vcl::TReadReport report = Vcl::ReadComponent(c, bag);
      // Two properties with two bad numbers make four reads, and each must report exactly one
      // error.
      EXPECT_EQ(report.Errors.size(), 1u) << std::string(name.begin(), name.end());
    }
  // All four reads went into the same control, so these show that no refusal disturbed the
  // defaults.
  EXPECT_DOUBLE_EQ(c.DefaultColWidth(), 8.43);
  EXPECT_DOUBLE_EQ(c.DefaultRowHeight(), 15.0);
}

// What the control writes it reads back: the public setter refuses a width no form file could
// hold, and a form whose one entry is refused still gives every other entry.
TEST_F(VclPropertyBag, AFormRoundTripsAndARefusedEntryLeavesTheRestRead) {
  Quadrivon::Vcl::TQuadrivon& c = *Control;
  // The setter ignores the value without an error, and the width stays at its default of 8.43.
  c.SetDefaultColWidth(std::numeric_limits<double>::quiet_NaN());
  EXPECT_DOUBLE_EQ(c.DefaultColWidth(), 8.43);
  c.SetFrozenRows(3);
  c.SetDefaultColWidth(12.5);
  const std::string text = Vcl::ComponentBagToText(Vcl::WriteComponent(c));
  Vcl::TComponentBag bag = Vcl::ParseComponentText(text);
  // The bad entry goes in front of the good ones. A reader that stopped at the first error would
  // leave the copy with no frozen rows and a width of 8.43.
  bag.Properties.insert(bag.Properties.begin(), {u"DefaultColWidth", std::numeric_limits<double>::quiet_NaN()});
  auto* copy = new Quadrivon::Vcl::TQuadrivon(Form.get());
  copy->SetParent(Form.get());
  const Vcl::TReadReport report = Vcl::ReadComponent(*copy, bag);
  EXPECT_EQ(report.Errors.size(), 1u);
  EXPECT_EQ(copy->FrozenRows(), 3);
  // The bag now holds the width twice; the refused first entry must not keep the later 12.5 from
  // being read.
  EXPECT_DOUBLE_EQ(copy->DefaultColWidth(), 12.5);
}

}  // namespace VclPropertyBagTestFile
