// The FireMonkey spreadsheet control on a headless form: construction and float layout, fonts
// kept exact, form-file properties (colour identifiers, the older names, VCL-style fonts), the
// real-time-data tick, documents, sheet and editing commands and their permissions.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <sstream>

#include "CityTotalsBook.hpp"
#include "FMX.Forms.hpp"
#include "FMX.Menus.hpp"
#include "FMX.Streaming.hpp"
#include "Quadrivon.AutoFilter.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.GridView.Fmx.hpp"
#include "Quadrivon.FormulaBar.Fmx.hpp"
#include "Quadrivon.Frontend.ControlProperties.hpp"
#include "Quadrivon.Frontend.OptionProperties.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.SheetTabs.Fmx.hpp"
#include "Quadrivon.Spreadsheet.Fmx.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace FmxSpreadsheetTestFile {

using namespace Quadrivon;
using Quadrivon::Fmx::TFmxQuadrivon;

// Every test starts with a fresh headless backend, a form with an 800 by 500 client area and one
// control filling it. Tests drive the control through its public methods, through property bags as
// a form file would hold them, or through mouse and key calls on the grid view. Results are read
// back from the sheet, the child controls, or the backend's dialog record. Control is a plain
// pointer: the form owns the object, so it is valid only until TearDown resets Form.
class FmxSpreadsheet : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend goes in before the form exists, and the fixture keeps its own shared pointer so
    // that tests can move the clock and queue dialog answers.
    Backend = std::make_shared<Platform::THeadlessUiBackend>();
    Platform::SetUiBackend(Backend);
    Form = std::make_unique<::Fmx::TForm>(nullptr);
    Form->SetClientSize(800, 500);
    Control = new TFmxQuadrivon(Form.get());
    Control->SetParent(Form.get());
    Control->SetBounds(0, 0, 800, 500);
    Form->Show();
  }
  void TearDown() override {
    // The form, and with it the control it owns, is destroyed while the backend is still
    // installed. The backend is taken out afterwards.
    Form.reset();
    Platform::SetUiBackend(nullptr);
  }
  // The active sheet is looked up at each call, so after SetActiveSheetIndex or NewWorkbook the
  // same helper reaches the new sheet. A reference held across such a call would not follow.
  TWorksheet& Sheet() { return *Control->ActiveSheet(); }
  // Writes straight to the sheet and replaces the whole cell. Nothing is entered in the undo
  // history and no formula is recalculated, so tests that read a formula's result call Recalculate
  // first.
  void Put(const char16_t* AA1, const TCellValue& AValue) {
    TCell cell;
    cell.Value = AValue;
    Sheet().SetCell(TCellAddress::FromA1(AA1), cell);
  }
  // For a formula cell this is its calculated result, not the formula text.
  TCellValue At(const char16_t* AA1) { return Sheet().GetEffectiveValue(TCellAddress::FromA1(AA1)); }

  std::shared_ptr<Platform::THeadlessUiBackend> Backend;
  std::unique_ptr<::Fmx::TForm> Form;
  TFmxQuadrivon* Control = nullptr;
};

// ---- construction and layout ----

TEST_F(FmxSpreadsheet, FreshControlShowsBarsWithItsOwnFonts) {
  EXPECT_EQ(Control->Options(), Frontend::TQuadrivonOptionSet::Defaults());
  EXPECT_TRUE(Control->FormulaBar()->Visible());
  EXPECT_TRUE(Control->SheetTabs()->Visible());
  EXPECT_FALSE(Control->ReadOnly());
  EXPECT_EQ(std::u16string(TFmxQuadrivon::Version), u"0.93");
  EXPECT_EQ(Control->SheetTabFont().Size, 10.0f);  // 9 in the VCL control
  EXPECT_EQ(Control->FormulaBarFont().Size, 9.0f);
  EXPECT_EQ(Control->DefaultFont().Family, u"Calibri");
  EXPECT_EQ(Control->DefaultFont().Size, 11.0f);
  // No child and no Version in a form file; the older names are never written.
  for (const auto& [name, value] : Control->WriteProperties()) {
    EXPECT_NE(name, u"Version");
    EXPECT_NE(name, u"UiFontName");
    EXPECT_NE(name, u"DefaultFont.Height");
  }
}

TEST_F(FmxSpreadsheet, BottomBarSplitsItsWidthInFloats) {
  struct TCase {
    // The strip gets 60 % of what a splitter of 10 leaves: (1000 - 10) * 0.6 = 594 and (400 - 10)
    // * 0.6 = 234. At 150 that share would be 84 and leave the scroll bar under 80, so the strip
    // drops to its own floor of 80.
    float Width, Strip;
  } cases[] = {{1000, 594}, {150, 80}, {400, 234}};
  for (const TCase& c : cases) {
    Control->SetBounds(0, 0, c.Width, 500);
    EXPECT_FLOAT_EQ(Control->SheetTabs()->Width(), c.Strip) << c.Width;
    EXPECT_FLOAT_EQ(Control->TabSplitter()->Width(), TFmxQuadrivon::SplitterWidth);
    // While the tabs show, the tab strip sets the band's height; the fixed BandHeight applies once
    // they are hidden, as a later test checks.
    EXPECT_FLOAT_EQ(Control->BottomBar()->Height(), Control->SheetTabs()->PreferredHeight());
  }
  // The scroll bar is centred in the band.
  const ::Fmx::TBounds& margins = Control->GridView()->HorzScrollBar()->Margins();
  EXPECT_FLOAT_EQ(margins.Top, margins.Bottom);
  EXPECT_EQ(Control->GridView()->HorzScrollBar()->Parent(), Control->BottomBar());
}

TEST_F(FmxSpreadsheet, DraggedStripKeepsItsWidthWithinTheBar) {
  Control->SetBounds(0, 0, 1000, 500);
  Control->SheetTabs()->SetWidth(300);
  // Setting the width alone does not count as a drag. Calling the splitter's OnMoved by hand plays
  // the end of one, and from then on the automatic split is off.
  Control->TabSplitter()->OnMoved(Control->TabSplitter());
  EXPECT_FALSE(Control->TabStripAuto());
  Control->SetBounds(0, 0, 900, 500);
  // The automatic split would give (900 - 10) * 0.6 = 534 here, so 300 shows that the dragged
  // width is the one in force.
  EXPECT_FLOAT_EQ(Control->SheetTabs()->Width(), 300);
  Control->SetBounds(0, 0, 350, 500);
  EXPECT_FLOAT_EQ(Control->SheetTabs()->Width(), 350 - 90);  // the bar width less splitter and 80
}

TEST_F(FmxSpreadsheet, BandHeightFollowsWhatTheBarShows) {
  // The two parts are hidden one at a time: without tabs the band still carries the scroll bar,
  // and only when that goes too does the band collapse to nothing.
  Control->SetShowSheetTabs(false);
  EXPECT_FLOAT_EQ(Control->BottomBar()->Height(), TFmxQuadrivon::BandHeight);
  EXPECT_FALSE(Control->TabSplitter()->Visible());
  Control->ViewOptions().SetHorzScrollBar(false);
  EXPECT_FALSE(Control->BottomBar()->Visible());
  EXPECT_FLOAT_EQ(Control->BottomBar()->Height(), 0);
  // With the band gone the scroll bar returns to the grid view as its parent, and the view no
  // longer treats it as an external one.
  EXPECT_EQ(Control->GridView()->HorzScrollBar()->Parent(), Control->GridView());
  EXPECT_FALSE(Control->GridView()->HorzScrollBar()->Visible());
  EXPECT_FALSE(Control->GridView()->ExternalHorzScrollBar());
}

TEST_F(FmxSpreadsheet, InputTipStaysInsideTheGridAndHidesWithoutAPrompt) {
  TDataValidationRule rule;
  // The range is the single cell B2. The long prompt below is there to push the tip against its
  // width limit.
  rule.Ranges.push_back(TCellRange::Create(2, 2, 2, 2));
  rule.ShowInputMessage = true;
  rule.PromptTitle = u"Amount";
  rule.Prompt = u"Enter a whole number between one and ten, please, or the sheet refuses it.";
  Sheet().Validations().AddRule(rule);
  Control->SelectCell(2, 2);
  ASSERT_TRUE(Control->InputTip()->Visible());
  const ::Fmx::TRectF tip = Control->InputTip()->BoundsRect();
  // The tip is between 80 and 280 wide and keeps at least 4 units from the left and right edges of
  // the grid.
  EXPECT_LE(tip.Width(), 280);
  EXPECT_GE(tip.Width(), 80);
  EXPECT_GE(tip.Left, 4);
  EXPECT_LE(tip.Right, Control->GridView()->Width() - 4);
  EXPECT_FALSE(Control->InputTipLabel()->Text().empty());
  // E5 lies outside the rule, so the tip must hide and also drop its text, leaving no old prompt
  // behind.
  Control->SelectCell(5, 5);
  EXPECT_FALSE(Control->InputTip()->Visible());
  EXPECT_TRUE(Control->InputTipLabel()->Text().empty());
}

TEST_F(FmxSpreadsheet, ThemeReachesTheTipAndFocusGoesToTheGrid) {
  // Appearance colours keep red in the low byte, as VCL colours do, while FireMonkey wants ARGB.
  // 0x0000FF is therefore red and arrives as 0xFFFF0000; green sits in the middle byte either way
  // and only gains the opaque alpha.
  Control->Appearance().SetTipBorder(0x0000FF);
  Control->Appearance().SetTipText(0x00FF00);
  EXPECT_EQ(Control->InputTip()->Stroke().Color, 0xFFFF0000u);
  EXPECT_EQ(Control->InputTipLabel()->TextSettings().FontColor, 0xFF00FF00u);
  // Focus given to the control is passed on to the grid view inside it.
  Control->SetFocus();
  EXPECT_TRUE(Control->GridView()->IsFocused());
}

// ---- fonts ----

TEST_F(FmxSpreadsheet, DefaultFontSizeIsKeptUnrounded) {
  TCellFontInfo font = Control->GetDefaultFont();
  // Half a point is the telling value: any step through whole points would turn 10.5 into 10 or
  // 11.
  font.Size = 10.5f;
  Control->SetDefaultFont(font);
  EXPECT_FLOAT_EQ(Control->DefaultFont().Size, 10.5f);
  // DefaultFont is the host's font object and GetDefaultFont the workbook's cell font. Both are
  // checked because a size could be rounded on the way from one to the other.
  EXPECT_FLOAT_EQ(Control->GetDefaultFont().Size, 10.5f);
  // A family change keeps the workbook's colour and the exact size.
  font.Color = TColorRef::FromARGB(0xFF00FF00);
  Control->SetDefaultFont(font);
  ::Fmx::TFont host = Control->DefaultFont();
  // The host font is a copy, so the new family takes effect only when SetDefaultFont is called
  // with it.
  host.Family = u"Arial";
  Control->SetDefaultFont(host);
  EXPECT_EQ(Control->GetDefaultFont().Name, u"Arial");
  // The mask drops the alpha byte, so only red, green and blue are compared.
  EXPECT_EQ(Control->GetDefaultFont().Color.ARGB & 0xFFFFFF, 0x00FF00u);
  EXPECT_FLOAT_EQ(Control->GetDefaultFont().Size, 10.5f);
}

TEST_F(FmxSpreadsheet, OlderFormPropertiesAreReadExactly) {
  // The order of the entries matters, since DefaultFontSize and DefaultFont.Height set the same
  // size and the later one wins: 15 px * 72 / 96 = 11.25 replaces 12.5. Charset and Pitch only
  // have to be accepted; nothing below checks an effect of theirs.
  Control->ReadProperties({{u"UiFontSize", 10.5},
                           {u"DefaultFontSize", 12.5},
                           {u"DefaultFontColor", int64_t{255}},
                           {u"DefaultFont.Height", int64_t{-15}},
                           {u"DefaultFont.Name", std::u16string(u"Tahoma")},
                           {u"DefaultFont.Charset", int64_t{1}},
                           {u"DefaultFont.Pitch", ::Fmx::TIdent{u"fpDefault"}}});
  EXPECT_FLOAT_EQ(Control->FormulaBarFont().Size, 10.5f);
  EXPECT_EQ(Control->DefaultFont().Family, u"Tahoma");
  EXPECT_FLOAT_EQ(Control->DefaultFont().Size, 11.25f);  // 15 px at 96 DPI, read after the older size
  // 255 is red as a VCL colour, so the cell font is red.
  EXPECT_EQ(Control->GetDefaultFont().Color.ARGB, 0xFFFF0000u);
  EXPECT_EQ(Control->GetDefaultFont().Name, u"Tahoma");
}

// Up to $FFFFFF the value is a VCL colour made opaque; above it, read as 32 bits, an ARGB colour.
TEST_F(FmxSpreadsheet, OlderFontColoursAboveTheVclRangeAreArgb) {
  // The cases sit on both sides of each limit. 0xFFFFFF is the last value made opaque, and
  // 0x1000000, one more, keeps its own alpha of 1. -1 and UINT32_MAX have the same 32 bits, all
  // set, so both give opaque white.
  const struct {
    int64_t Value;
    uint32_t ARGB;
  } cases[] = {{0, 0xFF000000u},          {255, 0xFFFF0000u},        {0xFFFFFF, 0xFFFFFFFFu},
               {0x80FF0000, 0x80FF0000u}, {0x1000000, 0x01000000u}, {-1, 0xFFFFFFFFu},
               {int64_t{INT32_MIN}, 0x80000000u}, {int64_t{UINT32_MAX}, 0xFFFFFFFFu}};
  for (const auto& c : cases) {
    Control->ReadProperties({{u"DefaultFontColor", c.Value}});
    EXPECT_EQ(Control->GetDefaultFont().Color.ARGB, c.ARGB) << c.Value;
  }
}

TEST_F(FmxSpreadsheet, BadPropertyValuesAreClearErrors) {
  const TCellFontInfo before = Control->GetDefaultFont();
  // One bad entry to a bag, so that each must throw by itself. The two numeric colours lie just
  // outside what 32 bits can hold: one above UINT32_MAX and one below INT32_MIN.
  const ::Fmx::TPropertyBag bad[] = {
      {{u"DefaultFontColor", std::u16string(u"red")}},
      {{u"DefaultFontColor", int64_t{1} << 32}},
      {{u"DefaultFontColor", int64_t{INT32_MIN} - 1}},
      {{u"ShowFormulaBar", int64_t{3}}},
      {{u"ViewOptions.GridLineColor", ::Fmx::TIdent{u"clNoSuchColour"}}},
      {{u"DefaultFont.Size", -4.0}},
      {{u"Zoom", std::u16string(u"big")}},
  };
  for (const ::Fmx::TPropertyBag& bag : bad) EXPECT_THROW(Control->ReadProperties(bag), ::Fmx::EReadError);
  // A refused value must leave the old one standing, so the colour is compared with the one taken
  // before the loop.
  EXPECT_EQ(Control->GetDefaultFont().Color.ARGB, before.Color.ARGB);
  EXPECT_TRUE(Control->ShowFormulaBar());
  // Out-of-range numbers are clamped.
  Control->ReadProperties({{u"Zoom", int64_t{100000}}, {u"ScrollableTopRow", int64_t{1} << 40}});
  EXPECT_EQ(Control->Zoom(), 400);
}

TEST_F(FmxSpreadsheet, ColourIdentifiersReadAndNumbersWritten) {
  // The expected numbers have blue in the high byte. The cla names, ARGB colours in FireMonkey,
  // must lose their alpha and have red and blue swapped: claRed becomes 0x0000FF. CLRED shows that
  // letter case does not matter.
  struct TCase {
    const char16_t* Ident;
    uint32_t Value;
  } cases[] = {{u"clSkyBlue", 0xF0CAA6},
               {u"CLRED", 0x0000FF},
               {u"claRed", 0x0000FF},
               {u"claBlue", 0xFF0000},
               {u"clMedGray", 0xA4A0A0}};
  for (const TCase& c : cases) {
    Control->ReadProperties({{u"ViewOptions.GridLineColor", ::Fmx::TIdent{c.Ident}}});
    EXPECT_EQ(Control->ViewOptions().GridLineColor(), c.Value) << Utf16ToUtf8(c.Ident);
  }
  int64_t value = 0;
  // The bare prefix is not a colour name and must not be taken for one.
  EXPECT_FALSE(::Fmx::IdentToInt(u"TColor", u"cla", value));
  std::u16string ident;
  // No name is given back for a number, even one that clSkyBlue reads as, which is why the bag
  // below holds an integer.
  EXPECT_FALSE(::Fmx::IntToIdent(u"TColor", 0xF0CAA6, ident));
  Control->ReadProperties({{u"ViewOptions.GridLineColor", ::Fmx::TIdent{u"clSkyBlue"}}});
  // Without this flag the loop would pass when the property was not written at all.
  bool written = false;
  for (const auto& [name, stored] : Control->WriteProperties())
    if (name == u"ViewOptions.GridLineColor") {
      written = true;
      ASSERT_TRUE(std::holds_alternative<int64_t>(stored));
      EXPECT_EQ(std::get<int64_t>(stored), 0xF0CAA6);
    }
  EXPECT_TRUE(written);
}

TEST_F(FmxSpreadsheet, FontChangesWhileReadingWaitForLoaded) {
  Control->ReadProperties({{u"SheetTabFont.Size", 14.0}, {u"SheetTabFont.Family", std::u16string(u"Arial")}});
  EXPECT_FLOAT_EQ(Control->SheetTabFont().Size, 14);
  // The strip's preferred height has to allow for the new 14 point font, at least 14 + 8 = 22,
  // which shows that the change reached the strip and not just the stored font.
  EXPECT_GE(Control->SheetTabs()->PreferredHeight(), 14 + 8);
}

// Every option object's value, changed, goes through a form file into a fresh control; so do the
// active sheet, its active cell, frozen panes and direction.
TEST_F(FmxSpreadsheet, EveryOptionObjectRoundTripsThroughAFormFile) {
  // The second sheet is needed for active sheet index 1 to exist.
  Control->AddSheet(u"Second");
  // Each entry reads and writes the live settings through Get and Set, so an option added to the
  // table is covered here without a change to this loop.
  for (Frontend::TOptionProperty& p : Frontend::OptionProperties(Control->Settings())) {
    if (p.Name == u"Appearance.Preset") {
      p.Set(int64_t{utpExcelDarkGray});  // first: a preset resets the colours after it
      continue;
    }
    const Frontend::TOptionValue value = p.Get();
    switch (p.Kind) {
      case Frontend::okBool: p.Set(!std::get<bool>(value)); break;
      // 7 marks the option as changed; one that already holds 7 gets 9 instead.
      case Frontend::okInt: p.Set(std::get<int64_t>(value) == 7 ? int64_t{9} : int64_t{7}); break;
      // The last name in the list is taken, which for Behavior.EnterMoves is emNone, as checked
      // below. An option already on its last name stays as it was.
      case Frontend::okEnum: p.Set(int64_t{static_cast<int64_t>(p.EnumNames.size()) - 1}); break;
      case Frontend::okDouble: p.Set(std::get<double>(value) + 1.5); break;
      case Frontend::okString: p.Set(std::get<std::u16string>(value) + u"x"); break;
    }
  }
  // The sheet is switched first, because the selection, frozen panes and direction set next belong
  // to the active sheet.
  Control->SetActiveSheetIndex(1);
  // Column first, then row: column 4, row 9.
  Control->SelectCell(4, 9);
  Control->SetFrozenRows(2);
  Control->SetFrozenCols(3);
  Control->SetSheetRightToLeft(true);
  const ::Fmx::TPropertyBag bag = Control->WriteProperties();

  auto* copy = new TFmxQuadrivon(Form.get());
  // The bag carries the index of the active sheet, not the sheets themselves, so the copy needs
  // its own second sheet before index 1 can take effect.
  copy->AddSheet(u"Second");
  // ReadProperties returns the names it did not know; an empty list means that every entry found
  // its property.
  EXPECT_TRUE(copy->ReadProperties(bag).empty());
  const std::vector<Frontend::TOptionProperty> wanted = Frontend::OptionProperties(Control->Settings());
  const std::vector<Frontend::TOptionProperty> read = Frontend::OptionProperties(copy->Settings());
  // The two lists are compared by position, so a difference in length has to stop the test before
  // the loop indexes past the shorter one.
  ASSERT_EQ(wanted.size(), read.size());
  int32_t changed = 0;
  for (size_t i = 0; i < wanted.size(); ++i) {
    EXPECT_EQ(read[i].Get(), wanted[i].Get()) << Utf16ToUtf8(wanted[i].Name);
    changed += wanted[i].Get() != wanted[i].Default;
  }
  // Guards the comparison above: if few options had really been changed, it would only be
  // comparing defaults with defaults.
  EXPECT_GT(changed, 100);
  // These checks use fixed values and the public getters, so they do not depend on the option
  // table that both sides of the loop read.
  EXPECT_EQ(copy->Behavior().EnterMoves(), emNone);
  EXPECT_FALSE(copy->Behavior().AutoCalculate());
  EXPECT_EQ(copy->ActiveSheetIndex(), 1);
  EXPECT_EQ(copy->ActiveCol(), 4);
  EXPECT_EQ(copy->ActiveRow(), 9);
  EXPECT_EQ(copy->FrozenRows(), 2);
  EXPECT_EQ(copy->FrozenCols(), 3);
  EXPECT_TRUE(copy->SheetRightToLeft());
  // Enumerations go out by name, colours as numbers; written again, the copy gives the same bag.
  bool named = false;
  for (const auto& [name, value] : bag)
    if (name == u"Behavior.EnterMoves") named = value == ::Fmx::TPropertyValue(::Fmx::TIdent{u"emNone"});
  EXPECT_TRUE(named);
  EXPECT_EQ(copy->WriteProperties(), bag);
  // A fresh control writes none of these.
  auto* fresh = new TFmxQuadrivon(Form.get());
  for (const auto& [name, value] : fresh->WriteProperties())
    for (const char16_t* prefix : {u"Behavior.", u"ViewOptions.", u"Appearance.", u"Protection.", u"TabBar.",
                                   u"ActiveSheetIndex", u"ActiveCol", u"ActiveRow", u"Frozen", u"SheetRightToLeft"})
      EXPECT_NE(name.rfind(prefix, 0), 0u) << Utf16ToUtf8(name);
}

// The control's own properties come from the table both controls share: a fresh control writes
// none of them (nor its fonts), a changed one only what changed, and a number that is not finite
// is refused as the VCL control refuses it.
TEST_F(FmxSpreadsheet, TheSharedPropertyTableWritesOnlyWhatChanged) {
  EXPECT_TRUE(Control->WriteProperties().empty());
  Control->SetZoom(150);
  Control->SetFormulaBarHeight(30);
  ::Fmx::TFont font = Control->SheetTabFont();
  // Only the size differs from the default font, so the family must not appear among the written
  // names.
  font.Size = 14;
  Control->SetSheetTabFont(font);
  std::vector<std::u16string> names;
  for (const auto& [name, value] : Control->WriteProperties()) names.push_back(name);
  // The order is the writer's own, not that of the calls above: Zoom was set first and comes last.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"FormulaBarHeight", u"SheetTabFont.Size", u"Zoom"}));

  // Going through the table finds every property whose default is a double, so a new one is tested
  // without being named here.
  for (const Frontend::TControlProperty& p : Frontend::ControlProperties(*Control, std::u16string(TFmxQuadrivon::Version)))
    if (p.Kind == Frontend::cpValue && std::holds_alternative<double>(p.Default)) {
      // Taken again for each property and compared after both refusals, so a value that was stored
      // before the error was raised would show up.
      const ::Fmx::TPropertyBag before = Control->WriteProperties();
      for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_THROW(Control->ReadProperties({{p.Name, bad}}), ::Fmx::EReadError) << Utf16ToUtf8(p.Name);
      EXPECT_EQ(Control->WriteProperties(), before);
    }
  // A finite number in one of the same properties is still accepted.
  Control->ReadProperties({{u"DefaultColWidth", 12.5}});
  EXPECT_DOUBLE_EQ(Control->DefaultColWidth(), 12.5);
}

// The public setter refuses a width no form file could hold, so what a control writes it reads
// back; a form whose one entry is refused still gives every other entry, and says so at the end.
TEST_F(FmxSpreadsheet, AFormFileRoundTripsAndARefusedEntryLeavesTheRestRead) {
  // The setters ignore a value that is not finite without throwing, so the defaults of 8.43 and 15
  // stay.
  Control->SetDefaultColWidth(std::numeric_limits<double>::quiet_NaN());
  Control->SetDefaultRowHeight(std::numeric_limits<double>::infinity());
  EXPECT_DOUBLE_EQ(Control->DefaultColWidth(), 8.43);
  EXPECT_DOUBLE_EQ(Control->DefaultRowHeight(), 15.0);
  Control->SetFrozenRows(3);
  Control->SetDefaultColWidth(12.5);
  const ::Fmx::TPropertyBag written = Control->WriteProperties();
  Control->NewWorkbook();
  // Makes sure the new workbook really dropped the frozen rows, so the 3 found later can only have
  // come from the bag.
  ASSERT_EQ(Control->FrozenRows(), 0);
  EXPECT_TRUE(Control->ReadProperties(written).empty());
  EXPECT_EQ(Control->FrozenRows(), 3);
  EXPECT_DOUBLE_EQ(Control->DefaultColWidth(), 12.5);

  Control->NewWorkbook();
  ::Fmx::TPropertyBag refused{{u"DefaultColWidth", std::numeric_limits<double>::quiet_NaN()}};
  // The good entries stand between two bad ones. The refused width at the front must not stop the
  // valid 12.5 behind it from being read, and the error is still raised.
  refused.insert(refused.end(), written.begin(), written.end());
  refused.push_back({u"ShowFormulaBar", int64_t{7}});
  // The bar is hidden first so that a 7 taken as true would be noticed. The written bag has no
  // entry for it, since the bar was at its default when that bag was made.
  Control->SetShowFormulaBar(false);
  EXPECT_THROW(Control->ReadProperties(refused), ::Fmx::EReadError);
  EXPECT_EQ(Control->FrozenRows(), 3);
  EXPECT_DOUBLE_EQ(Control->DefaultColWidth(), 12.5);
  EXPECT_FALSE(Control->ShowFormulaBar());
}

// Misspelt names are handed back unread; a name or identifier nobody knows, a value of the wrong
// kind and a colour out of range are errors that change nothing; other numbers are held to what
// the option takes, and a sheet that does not exist is not made active.
TEST_F(FmxSpreadsheet, BadOptionValuesInAFormFileChangeNothing) {
  const ::Fmx::TPropertyBag before = Control->WriteProperties();
  const std::vector<std::u16string> unread = Control->ReadProperties(
      {{u"Behaviour.AutoCalculate", false}, {u"ViewOptions.GridLine", int64_t{5}}, {u"TabBar.Colour", int64_t{1}}});
  // An unknown name is reported in the result and does not throw, unlike the known names with bad
  // values below.
  EXPECT_EQ(unread, (std::vector<std::u16string>{u"Behaviour.AutoCalculate", u"ViewOptions.GridLine",
                                                 u"TabBar.Colour"}));
  // An enumeration is refused as a plain number even where an option has that many names, and as a
  // string; it must be an identifier. 0x1000000 is one more than the largest colour, 0xFFFFFF.
  const ::Fmx::TPropertyBag bad[] = {
      {{u"Behavior.EnterMoves", ::Fmx::TIdent{u"emSideways"}}},
      {{u"Behavior.EnterMoves", int64_t{3}}},
      {{u"Behavior.TabKey", int64_t{-1}}},
      {{u"Appearance.Preset", std::u16string(u"utpExcelDark")}},
      {{u"Appearance.TabAccent", int64_t{0x1000000}}},
      {{u"Appearance.TabAccent", int64_t{-1}}},
      {{u"Appearance.FreezeLine", ::Fmx::TIdent{u"clNoSuchColour"}}},
      {{u"Appearance.HeaderFontSize", std::numeric_limits<double>::quiet_NaN()}},
      {{u"Appearance.HeaderFontName", int64_t{12}}},
      {{u"TabBar.Visible", std::u16string(u"no")}},
      {{u"Protection.ProtectStructure", 1.5}},
      {{u"ActiveSheetIndex", std::u16string(u"1")}},
      {{u"SheetRightToLeft", int64_t{2}}},
  };
  for (const ::Fmx::TPropertyBag& b : bad) EXPECT_THROW(Control->ReadProperties(b), ::Fmx::EReadError);
  EXPECT_EQ(Control->WriteProperties(), before);

  // Numbers of the right kind are limited instead of refused: -5 becomes 1, 9999 becomes 255,
  // column -3 becomes 1, row 1 << 40 becomes MaxRows and -2 frozen rows become 0. There is one
  // sheet, so index 7 leaves sheet 0 active. The identifier matches whatever its letter case.
  Control->ReadProperties({{u"Behavior.HistoryLimit", int64_t{-5}},
                           {u"Appearance.SelectionOverlayAlpha", int64_t{9999}},
                           {u"Behavior.TabKey", ::Fmx::TIdent{u"TKNEXTCONTROL"}},
                           {u"ActiveSheetIndex", int64_t{7}},
                           {u"ActiveCol", int64_t{-3}},
                           {u"ActiveRow", int64_t{1} << 40},
                           {u"FrozenRows", int64_t{-2}}});
  EXPECT_EQ(Control->Behavior().HistoryLimit(), 1);
  EXPECT_EQ(Control->Appearance().SelectionOverlayAlpha(), 255);
  EXPECT_EQ(Control->Behavior().TabKey(), Frontend::tkNextControl);
  EXPECT_EQ(Control->ActiveSheetIndex(), 0);
  EXPECT_EQ(Control->ActiveCol(), 1);
  EXPECT_EQ(Control->ActiveRow(), MaxRows);
  EXPECT_EQ(Control->FrozenRows(), 0);
}

// ---- events ----

// The events a host hears from a drag on a header border, an edit and a paint, each with the
// control as Sender: the layout, the edit text, the four resize events and the custom cell drawing.
TEST_F(FmxSpreadsheet, HeaderDragsEditsAndPaintsRaiseTheirEvents) {
  std::map<std::string, int32_t> seen;
  // Wrong senders are collected by event name, so that the one check at the end can say which
  // event was at fault.
  std::vector<std::string> wrongSender;
  const auto mark = [&](const char* AName, ::Fmx::TObject* ASender) {
    ++seen[AName];
    if (ASender != Control) wrongSender.push_back(AName);
  };
  TFmxQuadrivon& c = *Control;
  c.OnLayoutChanged = [&](::Fmx::TObject* S) { mark("LayoutChanged", S); };
  c.OnEditTextChanged = [&](::Fmx::TObject* S) { mark("EditTextChanged", S); };
  // The last argument is left untouched, and the resize then goes ahead, as the ColResized count
  // below confirms.
  c.OnBeforeColResize = [&](::Fmx::TObject* S, int32_t, int32_t ACol, double, bool&) {
    mark("BeforeColResize", S);
    EXPECT_EQ(ACol, 1);
  };
  c.OnColResized = [&](::Fmx::TObject* S, int32_t, int32_t, double AOld, double ANew) {
    mark("ColResized", S);
    EXPECT_GT(ANew, AOld);
  };
  c.OnBeforeRowResize = [&](::Fmx::TObject* S, int32_t, int32_t ARow, double, bool&) {
    mark("BeforeRowResize", S);
    EXPECT_EQ(ARow, 2);
  };
  c.OnRowResized = [&](::Fmx::TObject* S, int32_t, int32_t, double AOld, double ANew) {
    mark("RowResized", S);
    EXPECT_GT(ANew, AOld);
  };
  c.OnCustomDrawCell = [&](::Fmx::TObject* S, IGridCanvas* ACanvas, int32_t, int32_t, const TGridRect&) {
    mark("CustomDrawCell", S);
    EXPECT_NE(ACanvas, nullptr);
  };

  Quadrivon::Fmx::TFmxQuadrivonGridView& view = *c.GridView();
  TGridController& controller = *view.Controller();
  // The controller measures from the corner of the grid's client area and the mouse calls from
  // that of the view, so the drag helper adds this rectangle's Left and Top to each point.
  const ::Fmx::TRectF client = view.GridClientRect();
  // Cell A2 gives both borders: its right edge is that of column A, its bottom edge that of row 2.
  // Half its left edge falls in the middle of the row headers.
  const TGridRect a2 = controller.GetCellRect(1, 2);
  // Drags on the border right of column A's header and under row 2's header, 30 units on.
  const auto drag = [&](float AX, float AY, float ADx, float ADy, TGridHitArea AArea) {
    // The hit area is checked before the press, so a wrong position fails here and not as a
    // missing event later. The assertion leaves only this lambda; the test itself goes on.
    ASSERT_EQ(controller.HitTest(AX, AY).Area, AArea);
    view.MouseDown(::Fmx::TMouseButton::mbLeft, ::Fmx::ssLeft, client.Left + AX, client.Top + AY);
    view.MouseMove(::Fmx::ssLeft, client.Left + AX + ADx, client.Top + AY + ADy);
    view.MouseUp(::Fmx::TMouseButton::mbLeft, 0, client.Left + AX + ADx, client.Top + AY + ADy);
  };
  // Half the top of A1 is the middle of the column header band, and the right edge of A2 is the
  // border to pull.
  drag(a2.Right, controller.GetCellRect(1, 1).Top / 2, 30, 0, haColResize);
  drag(a2.Left / 2, a2.Bottom, 0, 30, haRowResize);
  EXPECT_EQ(seen["BeforeColResize"], 1);
  EXPECT_EQ(seen["ColResized"], 1);
  EXPECT_EQ(seen["BeforeRowResize"], 1);
  EXPECT_EQ(seen["RowResized"], 1);
  // One for each drag: the column's and the row's.
  EXPECT_EQ(seen["LayoutChanged"], 2);

  c.BeginEdit(u"");
  // FireMonkey passes a typed character with a key code of 0. Both are variables because KeyDown
  // may change them.
  uint16_t key = 0;
  char16_t ch = u'z';
  view.RichEdit()->KeyDown(key, ch, 0);
  EXPECT_GE(seen["EditTextChanged"], 1);
  c.CancelEdit();

  // The whole window is marked for repainting and painted at once, so the drawing event has been
  // raised by the time it is counted.
  Form->Window()->Invalidate(nullptr);
  Form->UpdateWindow();
  EXPECT_GT(seen["CustomDrawCell"], 0);
  // The text after the check is evaluated only on failure, so front() is not called on an empty
  // list.
  EXPECT_TRUE(wrongSender.empty()) << wrongSender.front();
}

// ---- the real-time-data tick ----

TEST_F(FmxSpreadsheet, RtdTickHonoursAutoCalculate) {
  Put(u"A1", TCellValue::FromNumber(1));
  Put(u"B1", TCellValue::FromFormula(u"=A1*2"));
  Control->Recalculate();
  Put(u"A1", TCellValue::FromNumber(4));  // stored without telling the evaluator
  const std::u16string topics[] = {u"X"};
  // Gives the hub a topic, so that there is something to follow when the clock moves.
  Control->Evaluator()->RtdHub()->Subscribe(u"srv.prog", u"", topics, 0, 2, 1);
  Control->Behavior().SetAutoCalculate(false);
  Backend->AdvanceClock(2500);
  // A1 already holds 4, but with automatic calculation off the tick must leave B1 at the old 1 * 2
  // = 2. Once it is on again, the next tick brings 4 * 2 = 8.
  EXPECT_EQ(At(u"B1").ToDisplayString(), u"2");
  Control->Behavior().SetAutoCalculate(true);
  Backend->AdvanceClock(1000);
  EXPECT_EQ(At(u"B1").ToDisplayString(), u"8");
}

// ---- documents ----

TEST_F(FmxSpreadsheet, NewWorkbookRecalculatesAndShowsTheWorkbookFont) {
  TCellFontInfo font = Control->GetDefaultFont();
  font.Size = 10.5f;
  Control->SetDefaultFont(font);
  // The loaded sheet has a formula in B2 for NewWorkbook to clear away. Dereferencing the pointer
  // gives a stream that can be passed by reference and lives until the end of the statement.
  Control->LoadFromStream(*std::make_unique<std::istringstream>("a,b\n1,=A2+1\n"), ffCsv);
  Control->NewWorkbook();
  EXPECT_FALSE(Control->IsModified());
  EXPECT_FALSE(Control->CanUndo());
  EXPECT_TRUE(Control->DocumentFileName().empty());
  EXPECT_TRUE(Control->ExternalDataAllowed());
  // The two fonts are compared with each other and not with a fixed size: after the 10.5 set
  // above, the control must show whatever font the new workbook has.
  EXPECT_FLOAT_EQ(Control->DefaultFont().Size, Control->GetDefaultFont().Size);
  EXPECT_EQ(Sheet().GetEffectiveValue(TCellAddress::FromA1(u"B2")).ToDisplayString(), u"");
}

TEST_F(FmxSpreadsheet, WorkbooksRoundTripThroughTheControl) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qdv_fmx_roundtrip";
  std::filesystem::create_directories(dir);
  for (const char* ext : {".xlsx", ".ods", ".qdv"}) {
    // Each format starts from an empty workbook. Otherwise the sheet named Second from the pass
    // before would still be there and AddSheet would refuse the name.
    Control->NewWorkbook();
    Put(u"A1", TCellValue::FromNumber(21));
    Put(u"A2", TCellValue::FromFormula(u"=A1*2"));
    // The accented letter shows whether text outside ASCII survives the writing and reading of
    // each format.
    Put(u"B1", TCellValue::FromText(u"h\u00e9llo"));
    ASSERT_NE(Control->AddSheet(u"Second"), nullptr);
    Control->SetActiveSheetIndex(0);
    // Put does not calculate, so A2 gets its 21 * 2 = 42 here, before the file is written.
    Control->Recalculate();
    const std::u16string file = Utf8ToUtf16((dir / (std::string("book") + ext)).string());
    Control->SaveToFile(file);
    // A second control reads the file, so nothing it shows can be left over from the one that
    // saved it.
    TFmxQuadrivon* other = new TFmxQuadrivon(Form.get());
    other->LoadFromFile(file);
    EXPECT_EQ(other->SheetCount(), 2) << ext;
    EXPECT_EQ(other->Workbook()->GetSheet(1)->Name(), u"Second");
    const TWorksheet& sheet = *other->Workbook()->GetSheet(0);
    EXPECT_EQ(sheet.GetEffectiveValue(TCellAddress::FromA1(u"A2")).ToDisplayString(), u"42") << ext;
    EXPECT_EQ(sheet.GetEffectiveValue(TCellAddress::FromA1(u"B1")).ToDisplayString(), u"h\u00e9llo") << ext;
    EXPECT_EQ(other->DocumentFileName(), file);
    delete other;
  }
  std::filesystem::remove_all(dir);
}

TEST_F(FmxSpreadsheet, FailedLoadLeavesTheDocument) {
  Put(u"A1", TCellValue::FromNumber(7));
  // Any exception will do. What counts is that the cell and the empty file name are unchanged
  // after it.
  EXPECT_ANY_THROW(Control->LoadFromFile(u"/nonexistent/qdv/none.xlsx"));
  EXPECT_EQ(At(u"A1").ToDisplayString(), u"7");
  EXPECT_TRUE(Control->DocumentFileName().empty());
}

// ---- editing and sheets ----

TEST_F(FmxSpreadsheet, UndoDuringAnEditCommitsThenUndoesIt) {
  // Put leaves no undo step, so the history is still empty when Undo is first called during the
  // edit.
  Put(u"A1", TCellValue::FromNumber(1));
  Control->SelectCell(1, 1);
  // An empty history: the editor stays open and nothing happens.
  Control->BeginEdit(u"5");
  ASSERT_TRUE(Control->IsEditing());
  Control->Undo();
  EXPECT_TRUE(Control->IsEditing());
  Control->EndEdit();
  EXPECT_EQ(At(u"A1").ToDisplayString(), u"5");
  Control->BeginEdit(u"9");
  Control->Undo();  // commits 9, then takes it back
  EXPECT_FALSE(Control->IsEditing());
  EXPECT_EQ(At(u"A1").ToDisplayString(), u"5");
  // The commit of 5 is a step of its own, so a second Undo goes back to the 1 that was there
  // before any edit.
  Control->Undo();
  EXPECT_EQ(At(u"A1").ToDisplayString(), u"1");
  Control->Redo();
  EXPECT_EQ(At(u"A1").ToDisplayString(), u"5");
}

TEST_F(FmxSpreadsheet, ClearCommandsFollowTheirPermissions) {
  TCellFormat bold = TCellFormat::Default();
  bold.Font.Bold = true;
  TCell cell;
  cell.Value = TCellValue::FromNumber(3);
  // The cell gets both a value and a format of its own, so the clear commands can be seen to take
  // one and leave the other.
  cell.FormatOverride = bold;
  cell.HasFormatOverride = true;
  Sheet().SetCell(TCellAddress::FromA1(u"A1"), cell);
  Control->SelectCell(1, 1);
  Control->Behavior().SetAllowFormat(false);
  ASSERT_FALSE(Control->CanModifyFormat());
  ASSERT_TRUE(Control->CanModifyContent());
  Control->ClearFormats();  // refused
  EXPECT_TRUE(Sheet().GetCell(TCellAddress::FromA1(u"A1")).HasFormatOverride);
  // A refused command must not leave an empty step in the history.
  EXPECT_FALSE(Control->CanUndo());
  Control->ClearAll();  // the contents alone
  TCell after = Sheet().GetCell(TCellAddress::FromA1(u"A1"));
  EXPECT_TRUE(after.Value.IsEmpty());
  EXPECT_TRUE(after.HasFormatOverride);
  Control->Behavior().SetAllowFormat(true);
  Control->ClearFormats();
  EXPECT_FALSE(Sheet().GetCell(TCellAddress::FromA1(u"A1")).HasFormatOverride);
  Control->SetReadOnly(true);
  Control->Undo();  // the history still works; ClearContents is refused read-only
  Control->ClearContents();
}

TEST_F(FmxSpreadsheet, SheetCommandsAndTheLastSheet) {
  int changes = 0;
  Control->OnSheetChanged = [&](::Fmx::TObject* ASender) {
    EXPECT_EQ(ASender, Control);
    ++changes;
  };
  ASSERT_NE(Control->AddSheet(), nullptr);
  // A new sheet goes to the end and becomes the active one.
  EXPECT_EQ(Control->ActiveSheetIndex(), Control->SheetCount() - 1);
  // A name that is taken or has characters not allowed in a sheet name gives a null pointer, not
  // an exception.
  EXPECT_EQ(Control->AddSheet(Control->Workbook()->GetSheet(0)->Name()), nullptr);  // taken
  EXPECT_EQ(Control->AddSheet(u"bad[name]"), nullptr);
  EXPECT_TRUE(Control->RenameSheet(0, u"First"));
  EXPECT_FALSE(Control->RenameSheet(0, u""));
  EXPECT_FALSE(Control->RenameSheet(99, u"X"));
  while (Control->SheetCount() > 1) ASSERT_TRUE(Control->RemoveSheet(Control->SheetCount() - 1));
  EXPECT_FALSE(Control->RemoveSheet(0));  // never the last sheet
  EXPECT_FALSE(Control->RemoveSheet(-1));
  Control->HideSheet(0);
  EXPECT_EQ(Control->Workbook()->GetSheet(0)->Visibility(), svVisible);  // the only visible one
  EXPECT_GT(changes, 0);
  Control->Protection().SetProtectStructure(true);
  Control->ProtectStructure();
  // The same call succeeded at the top of the test, so it is the structure protection that refuses
  // it now.
  EXPECT_EQ(Control->AddSheet(), nullptr);
}

TEST_F(FmxSpreadsheet, HandlerValueReplacesTheCommitInOneStep) {
  Put(u"A1", TCellValue::FromNumber(1));
  Control->OnCellChanged = [](::Fmx::TObject*, int32_t, const TCellAddress&, const TCellValue&, TCellValue& ANewValue) {
    // The handler can change the value on its way into the cell: 2 was typed, but the cell gets
    // "seen".
    ANewValue = TCellValue::FromText(u"seen");
  };
  Control->SelectCell(1, 1);
  Control->BeginEdit(u"2");
  Control->EndEdit();
  EXPECT_EQ(At(u"A1").ToDisplayString(), u"seen");
  // Removed before Undo, so the handler cannot touch the value being restored.
  Control->OnCellChanged = nullptr;
  Control->Undo();
  // One Undo reaches 1, so the typed 2 was never a step between.
  EXPECT_EQ(At(u"A1").ToDisplayString(), u"1");
}

TEST_F(FmxSpreadsheet, InternalHyperlinkGoesToTheSheetAndBadTargetsAreRefused) {
  ASSERT_NE(Control->AddSheet(u"Data"), nullptr);
  // Adding a sheet made it active, so the test goes back to the first one for the jump to be
  // visible.
  Control->SetActiveSheetIndex(0);
  EXPECT_TRUE(Control->FollowHyperlinkTarget(u"#Data!A1"));
  EXPECT_EQ(Control->ActiveSheetIndex(), 1);
  EXPECT_FALSE(Control->FollowHyperlinkTarget(u"#Nowhere!A1"));
  EXPECT_FALSE(Control->FollowHyperlinkTarget(u"http://exa\nmple.com"));
  // The answer is queued before the call, because the question about the ftp address is put and
  // answered within it.
  Backend->PushMessageDialogAnswer(1);  // No
  EXPECT_FALSE(Control->FollowHyperlinkTarget(u"ftp://example.com/file"));
}

// ---- cell drop-down menus ----

// A press on a filter button drops the column's menu under the button; its items sort, and a sort
// that would split an array formula's block is refused with a message; where no button is, no
// menu drops.
TEST_F(FmxSpreadsheet, AutoFilterButtonDropsItsMenu) {
  Put(u"C1", TCellValue::FromText(u"Head"));
  Put(u"C2", TCellValue::FromText(u"b"));
  Put(u"C3", TCellValue::FromText(u"a"));
  // Column, row, column, row: C1:C3, with the head in row 1.
  Sheet().AutoFilter().Enable(TCellRange::Create(3, 1, 3, 3));
  Form->UpdateWindow();
  Quadrivon::Fmx::TFmxQuadrivonGridView* view = Control->GridView();
  const ::Fmx::TRectF button = view->AutoFilterDropRect(3, 1);
  ASSERT_FALSE(button.IsEmpty());
  // Three units in from the corner, so that the press falls inside the button and not on its edge.
  view->MouseDown(::Fmx::TMouseButton::mbLeft, ::Fmx::ssLeft, button.Left + 3, button.Top + 3);
  view->MouseUp(::Fmx::TMouseButton::mbLeft, 0, button.Left + 3, button.Top + 3);
  ::Fmx::TPopupMenu* menu = Control->AutoFilterPopup();
  ASSERT_TRUE(menu && menu->IsShowing());
  // Two sorts, Clear Filter and two separators make five, followed by one item for each of the two
  // values, a and b.
  ASSERT_EQ(menu->ItemsCount(), 5 + 2);
  menu->Items(0)->OnClick(menu->Items(0));  // "Sort A to Z"
  EXPECT_EQ(At(u"C2"), TCellValue::FromText(u"a"));
  EXPECT_EQ(At(u"C1"), TCellValue::FromText(u"Head"));
  menu->CloseMenu();

  Put(u"E1", TCellValue::FromText(u"Key"));
  Put(u"E2", TCellValue::FromText(u"b"));
  Put(u"E3", TCellValue::FromText(u"a"));
  TCell array;
  // The semicolon separates rows, so the array is one column wide and two rows high, as ArrayArea
  // says.
  array.Value = TCellValue::FromFormula(u"={1;2}");
  array.ArrayArea = {1, 2};
  Sheet().SetCell({6, 2}, array);  // F2:F3
  // E1:F3 takes in the array's block. Sorting by E would swap rows 2 and 3 and so tear F2 from F3.
  Sheet().AutoFilter().Enable(TCellRange::Create(5, 1, 6, 3));
  Control->ShowAutoFilterMenu(5, 1);
  // The pointer from the first menu is used again, so this also relies on the control keeping a
  // single popup for its filters.
  ASSERT_TRUE(menu->IsShowing());
  // Counted beforehand, so that exactly one new message can be tied to this click.
  const std::size_t shown = Backend->DialogTexts().size();
  menu->Items(0)->OnClick(menu->Items(0));
  ASSERT_EQ(Backend->DialogTexts().size(), shown + 1);
  EXPECT_EQ(Backend->DialogTexts().back(), ArrayPartRefusalMessage);
  EXPECT_EQ(At(u"E2"), TCellValue::FromText(u"b"));
  menu->CloseMenu();

  Control->ShowAutoFilterMenu(3, 1);  // the old filter was replaced
  EXPECT_FALSE(menu->IsShowing());
}

// A pick in a filter's drop-down is one undo step: the totals that read the rows shown (a
// SUBTOTAL cell, the table's totals row, a formula reading the first) follow it, and Undo takes
// back the pick, not the edit before it. Without a history the pick recalculates too.
TEST_F(FmxSpreadsheet, AFilterPickIsOneUndoStepAndTheTotalsFollowIt) {
  QdvTest::FillCityTotalsSheet(Sheet());
  Control->Recalculate();
  auto shown = [&](const char16_t* AA1) { return At(AA1).ToDisplayString(); };
  // Opens the menu of the given column from the heading in row 3 and clicks the item at the given
  // position, counted from 0 with separators included.
  auto pick = [&](int32_t ACol, int32_t AItem) {
    Control->ShowAutoFilterMenu(ACol, 3);
    ::Fmx::TPopupMenu* menu = Control->AutoFilterPopup();
    ASSERT_TRUE(menu && menu->IsShowing());
    menu->Items(AItem)->OnClick(menu->Items(AItem));
    menu->CloseMenu();
  };
  Form->UpdateWindow();
  EXPECT_EQ(shown(u"B1"), u"1500");
  TCell typed;
  typed.Value = TCellValue::FromText(u"kept");
  // This edit goes through the undo manager, unlike Put, so that a step lies just before the pick
  // and an Undo that took too much would be seen in H1.
  Control->Workbook()->UndoManager().ExecuteCommand(std::make_shared<TCellEditCommand>(
      Control->Workbook(), Control->ActiveSheetIndex(), TCellAddress::FromA1(u"H1"), TCell(), typed));

  pick(1, 5 + QdvTest::cpLima);  // after the two sorts, Clear Filter and two separators
  EXPECT_EQ(shown(u"B1"), u"700");
  // C1 depends on B1 and doubles it, 2 * 700 = 1400, so it is right only if it is calculated after
  // the subtotal.
  EXPECT_EQ(shown(u"C1"), u"1400");
  EXPECT_EQ(shown(u"B9"), u"700");
  // Row 4, the first under the headings, is not a Lima row and is hidden by the pick.
  EXPECT_TRUE(Sheet().Sizing().IsRowHidden(4));
  Control->Undo();
  EXPECT_EQ(shown(u"B1"), u"1500");
  EXPECT_EQ(shown(u"B9"), u"1500");
  EXPECT_FALSE(Sheet().Sizing().IsRowHidden(4));
  // The edit made before the pick is still there, so Undo took back the pick alone.
  EXPECT_EQ(shown(u"H1"), u"kept");
  Control->Redo();
  EXPECT_EQ(shown(u"B9"), u"700");
  pick(1, 3);  // Clear Filter
  EXPECT_EQ(shown(u"B9"), u"1500");
  // Clearing the filter is a step too; taking it back brings the Lima filter and its total again.
  Control->Undo();
  EXPECT_EQ(shown(u"B9"), u"700");

  Control->Workbook()->UndoManager().SetEnabled(false);
  // The Lima filter is still on, and the result is 400 and not 700 + 400: picking a value replaces
  // the one picked before.
  pick(1, 5 + QdvTest::cpOslo);
  EXPECT_EQ(shown(u"B1"), u"400");
  EXPECT_EQ(shown(u"B9"), u"400");
}

}  // namespace FmxSpreadsheetTestFile
