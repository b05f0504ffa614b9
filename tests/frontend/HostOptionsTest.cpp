/*
 * Checks the option classes' defaults, setters, change notifications and Assign, and the
 * named-range collection with and without a workbook. Tables list each property's getter, setter
 * and expected default, and CheckOptions walks one table against a live object, so a new row is
 * covered without new test code. That walk relies on every pass putting its property back to the
 * default before the next begins. Clamping has a test of its own, since the shared check feeds
 * only values that are stored as given.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Quadrivon.HostOptions.hpp"
#include "Quadrivon.Workbook.hpp"
#include "QdvTest.hpp"

namespace HostOptionsTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Frontend;
using QdvTest::U16;

namespace {

// One published property of an option class, read and written through int64 (booleans, the
// enumerations, colours and integers all fit), with its default.
template <class TOptions>
struct TProperty {
  // Shown in failure messages; the macro makes it from the accessor's own name.
  const char* Name;
  std::function<int64_t(const TOptions&)> Get;
  std::function<void(TOptions&, int64_t)> Set;
  // Besides being the expected start value, this decides the test value that OtherValue picks.
  int64_t Default;
};

// A row compiles only if the class has both Name() and SetName(). The cast to the getter's return
// type turns the int64 back into the bool, enumeration or colour that the setter takes.
#define QDV_PROP(Class, Name, Default)                                                                                 \
  TProperty<Class> {                                                                                                   \
#Name, [](const Class& O)                                                                                          \
                -> int64_t { return O.Name(); },                                                                       \
                                              [](Class & O,                                                            \
                                                 int64_t V) { O.Set##Name(static_cast<decltype(O.Name())>(V)); },      \
                                                                                                               Default \
  }

const std::vector<TProperty<TQuadrivonBehaviorOptions>>& BehaviorProperties() {
  using C = TQuadrivonBehaviorOptions;
  // Built on the first call and kept, so the returned reference stays valid for the whole run.
  static const std::vector<TProperty<C>> rows = {
      QDV_PROP(C, AllowEdit, 1),           QDV_PROP(C, AllowDelete, 1),     QDV_PROP(C, AllowInsert, 1),
      QDV_PROP(C, AllowFormat, 1),         QDV_PROP(C, AllowCopy, 1),       QDV_PROP(C, AllowPaste, 1),
      QDV_PROP(C, AllowRichTextEdit, 1),   QDV_PROP(C, AllowDragFill, 1),   QDV_PROP(C, AllowDragMove, 1),
      QDV_PROP(C, FormulaAutoComplete, 1), QDV_PROP(C, AutoCalculate, 1),   QDV_PROP(C, HistoryEnabled, 1),
      QDV_PROP(C, HistoryLimit, 100),      QDV_PROP(C, EnterMoves, emDown), QDV_PROP(C, TabKey, tkNextCell),
  };
  return rows;
}

const std::vector<TProperty<TQuadrivonViewOptions>>& ViewProperties() {
  using C = TQuadrivonViewOptions;
  static const std::vector<TProperty<C>> rows = {
      QDV_PROP(C, GridLines, 1),
      QDV_PROP(C, Headers, 1),
      QDV_PROP(C, ShowFormulas, 0),
      QDV_PROP(C, ShowZeros, 1),
      QDV_PROP(C, R1C1, 0),
      QDV_PROP(C, HorzScrollBar, 1),
      QDV_PROP(C, VertScrollBar, 1),
      QDV_PROP(C, CapsuleScrollBar, 1),
      QDV_PROP(C, GridLineColor, 0xD0D0D0),
      QDV_PROP(C, AutoRowHeight, 1),
      QDV_PROP(C, FreezeLineColor, 0x808080),
      QDV_PROP(C, SmoothDrawing, 1),
      QDV_PROP(C, LiveRowColResize, 1),
      QDV_PROP(C, RowHeaderWidth, 40),
      QDV_PROP(C, AutoRowHeaderWidth, 1),
      QDV_PROP(C, ColHeaderHeight, 22),
  };
  return rows;
}

const std::vector<TProperty<TQuadrivonProtectionOptions>>& ProtectionProperties() {
  using C = TQuadrivonProtectionOptions;
  static const std::vector<TProperty<C>> rows = {
      QDV_PROP(C, ProtectStructure, 0),
      QDV_PROP(C, AllowSelectLocked, 1),
      QDV_PROP(C, AllowSelectUnlocked, 1),
      QDV_PROP(C, AllowFormatCells, 0),
  };
  return rows;
}

const std::vector<TProperty<TQuadrivonTabBarOptions>>& TabBarProperties() {
  using C = TQuadrivonTabBarOptions;
  static const std::vector<TProperty<C>> rows = {QDV_PROP(C, Visible, 1), QDV_PROP(C, ShowNewButton, 1),
                                                 QDV_PROP(C, ShowHiddenSheets, 0)};
  return rows;
}

// A value other than the default that the setter stores as given.
int64_t OtherValue(int64_t ADefault) { return ADefault == 0 ? 1 : ADefault == 1 ? 0 : ADefault + 7; }

// For every property: the default; one notification with the object as sender for a new value and
// none for the same value; no other property moves. Then Assign copies every value and notifies
// the destination once, also when nothing differs, keeping its owner and handler.
template <class TOptions>
void CheckOptions(const std::vector<TProperty<TOptions>>& AProperties) {
  // Declared before the options so that it outlives them.
  TObject owner;
  TOptions options(&owner);
  int32_t calls = 0;
  TObject* sender = nullptr;
  options.SetOnChanged([&](TObject* ASender) {
    ++calls;
    sender = ASender;
  });
  for (const TProperty<TOptions>& p : AProperties) {
    SCOPED_TRACE(p.Name);
    EXPECT_EQ(p.Get(options), p.Default);
    // Storing the value already held must stay silent. The count is 0 here on later passes too,
    // because each pass ends by resetting it.
    p.Set(options, p.Default);
    EXPECT_EQ(calls, 0);
    // A default of 1 becomes 0, 0 becomes 1, and anything else moves up by 7, so HistoryLimit goes
    // from 100 to 107. All of these stay clear of the lower clamp.
    p.Set(options, OtherValue(p.Default));
    EXPECT_EQ(p.Get(options), OtherValue(p.Default));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sender, &options);
    // The same value again: the count has to stay at 1.
    p.Set(options, OtherValue(p.Default));
    EXPECT_EQ(calls, 1);
    // Rows are told apart by address, which works because both loops walk the same vector. The
    // others can be held to their defaults only because earlier passes restored theirs.
    for (const TProperty<TOptions>& q : AProperties)
      if (&q != &p) {
        EXPECT_EQ(q.Get(options), q.Default) << q.Name;
      }
    // Going back to the default notifies as well, so the count is cleared after it, not before.
    p.Set(options, p.Default);
    calls = 0;
  }

  // It has neither owner nor handler, so filling it leaves the count at 0 and the Assign below
  // starts from there.
  TOptions source;
  for (const TProperty<TOptions>& p : AProperties) p.Set(source, OtherValue(p.Default));
  options.Assign(source);
  // Every property differs at this point, yet one notification is expected for the whole copy
  // rather than one for each value.
  EXPECT_EQ(calls, 1);
  for (const TProperty<TOptions>& p : AProperties) EXPECT_EQ(p.Get(options), OtherValue(p.Default)) << p.Name;
  options.Assign(source);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(options.Owner(), &owner);
  EXPECT_EQ(sender, &options);
  EXPECT_EQ(source.Owner(), nullptr);
}

}  // namespace

TEST(HostOptions, BehaviorDefaultsAndSingleNotifications) { CheckOptions(BehaviorProperties()); }
TEST(HostOptions, ViewDefaultsAndSingleNotifications) { CheckOptions(ViewProperties()); }
TEST(HostOptions, ProtectionDefaultsAndSingleNotifications) { CheckOptions(ProtectionProperties()); }
TEST(HostOptions, TabBarDefaultsAndSingleNotifications) { CheckOptions(TabBarProperties()); }

TEST(HostOptions, SizesAndHistoryLimitStayAtLeastOne) {
  TQuadrivonViewOptions view;
  TQuadrivonBehaviorOptions behavior;
  // Both handlers add to this one count, so the expected totals cover the two objects together.
  int32_t calls = 0;
  view.SetOnChanged([&](TObject*) { ++calls; });
  behavior.SetOnChanged([&](TObject*) { ++calls; });
  view.SetRowHeaderWidth(0);
  EXPECT_EQ(view.RowHeaderWidth(), 1);
  view.SetColHeaderHeight(-5);
  EXPECT_EQ(view.ColHeaderHeight(), 1);
  behavior.SetHistoryLimit(1);
  // One notification from each setter so far: the width went from 40 to 1, the height from 22 to 1
  // and the limit from 100 to 1.
  EXPECT_EQ(calls, 3);
  // The given value is compared before the clamp: 0 against a stored 1 still reports a change.
  behavior.SetHistoryLimit(0);
  EXPECT_EQ(behavior.HistoryLimit(), 1);
  EXPECT_EQ(calls, 4);
  // Now the given 1 equals the stored 1, so nothing is reported.
  behavior.SetHistoryLimit(1);
  EXPECT_EQ(calls, 4);
}

TEST(HostOptions, NamedRangesWorkOnTheWorkbooksNormalizedNames) {
  TWorkbook book;
  // Starts from a clean flag, so the check after Clear shows that editing names through this
  // object does not mark the workbook as modified.
  book.ClearModified();
  TQuadrivonNamedRanges names(&book);
  // The key loses its outer blanks and the dollar sign and is put in upper case, giving TOTAL. The
  // formula gains a leading equals sign when it has none.
  names.AddOrSet(u" $Total ", u"Sheet1!$A$1:$A$9");
  names.AddOrSet(u"rate", u"=0.2");
  EXPECT_EQ(names.Count(), 2);
  EXPECT_TRUE(names.Contains(u"TOTAL"));
  EXPECT_EQ(names.GetFormula(u"total"), u"=Sheet1!$A$1:$A$9");
  EXPECT_EQ(names.GetFormula(u"missing"), u"");
  // Keys come back normalized, and RATE stands first although TOTAL was added before it.
  EXPECT_EQ(names.Names(), (std::vector<std::u16string>{u"RATE", u"TOTAL"}));
  names.Remove(u"  $Total  ");
  EXPECT_FALSE(names.Contains(u"Total"));
  names.Remove(u"  $ ");  // an empty key removes nothing
  EXPECT_EQ(names.Count(), 1);
  names.Clear();
  EXPECT_EQ(names.Count(), 0);
  EXPECT_FALSE(book.Modified());

  // With no workbook, changes are dropped and reads give zero, false or empty results instead of
  // failing.
  names.SetWorkbook(nullptr);
  names.AddOrSet(u"x", u"1");
  names.Remove(u"x");
  names.Clear();
  EXPECT_EQ(names.Count(), 0);
  EXPECT_FALSE(names.Contains(u"x"));
  EXPECT_EQ(names.GetFormula(u"x"), u"");
  EXPECT_TRUE(names.Names().empty());
  EXPECT_EQ(names.Workbook(), nullptr);
}

#undef QDV_PROP

}  // namespace HostOptionsTestFile
