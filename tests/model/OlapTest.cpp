/*
 * Checks an OLAP connection whose measures and member sets are set by hand, and how it fills a
 * pivot cache. A measure is stored under member captions joined by "|", and a lookup trims the
 * members and ignores their case before joining them in the order given. Materializing takes the
 * first member set, looks its members up as one-part tuples, and writes one record of caption and
 * value for each.
 */
#include <gtest/gtest.h>

#include <memory>

#include "QdvTest.hpp"
#include "Quadrivon.Pivot.Olap.hpp"

using namespace Quadrivon;

namespace {

TEST(OlapConnection, DefaultsAndLookupById) {
  TOlapConnectionList list;
  list.Add(std::make_unique<TOlapConnection>(u"Conn1"));
  list.Add(std::make_unique<TOlapConnection>(u"Conn2"));
  TOlapConnection* c = list.FindById(u"conn1");
  ASSERT_NE(c, nullptr);
  // The id matches without regard to case, and the result points at the list's own element.
  EXPECT_EQ(c, list.GetItem(0));
  EXPECT_EQ(c->Provider(), u"mock");
  EXPECT_EQ(c->ConnectionString(), u"");
  EXPECT_EQ(list.FindById(u"Conn3"), nullptr);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(OlapConnection, CubeValuesByTupleKey) {
  TOlapConnection c(u"C");
  c.SetMockMeasure(u"east|2024", 5);
  c.SetMockMeasure(u"", 99);
  c.SetMockMeasure(u" WEST", 7);  // stored untrimmed: no trimmed member reaches it
  struct Case {
    const char* Name;
    TTextArray Members;
    TCellValue Expected;
  };
  const Case cases[] = {
      {"trimmed and upper-cased members", {u"  East ", u"2024"}, TCellValue::FromNumber(5)},
      {"partial tuple", {u"East"}, TCellValue::FromError(ceNA)},
      {"members in another order", {u"2024", u"East"}, TCellValue::FromError(ceNA)},
      {"empty tuple reads the empty key", {}, TCellValue::FromNumber(99)},
      {"untrimmed stored key", {u" WEST"}, TCellValue::FromError(ceNA)},
  };
  for (const Case& k : cases) EXPECT_EQ(c.EvaluateCubeValue(k.Members), k.Expected) << k.Name;
  // The key differs from the earlier one in case alone, so this overwrites 5 instead of adding a
  // second entry.
  c.SetMockMeasure(u"EAST|2024", 6);
  EXPECT_EQ(c.EvaluateCubeValue({u"east", u"2024"}), TCellValue::FromNumber(6));
  EXPECT_EQ(c.ResolveMember(u"  [Region].[East]  "), u"[Region].[East]");
}

TEST(OlapConnection, MemberCountTrimsOnLookupOnly) {
  TOlapConnection c(u"C");
  c.SetMockMembers(u"Region", {u"East", u"West"});
  c.SetMockMembers(u" Year", {u"2024"});
  c.SetMockMembers(u"REGION", {u"North", u"South", u"East"});  // replaces the set of that name
  EXPECT_EQ(c.MockMemberCount(u" region "), 3);
  // The stored name keeps its leading blank while the lookup searches for "Year", so the count is
  // 0, the same as for an unknown name.
  EXPECT_EQ(c.MockMemberCount(u" Year"), 0);
  EXPECT_EQ(c.MockMemberCount(u"Missing"), 0);
  ASSERT_EQ(c.MockMemberSets().size(), 2u);
  EXPECT_EQ(c.MockMemberSets()[0].first, u"REGION");
}

TEST(PivotOlap, MaterializeCacheFromTheFirstMemberSet) {
  TOlapConnection c(u"Sales");
  c.SetMockMembers(u"Region", {u"East", u"West", u"North"});
  c.SetMockMembers(u"Year", {u"2024"});
  c.SetMockMeasure(u"EAST", 10);
  c.SetMockMeasure(u"north", 30);
  TPivotCache cache(1);
  // Set beforehand to show that materializing replaces names and rows but leaves number formats
  // and slicer filters alone.
  cache.SetFieldNumberFormats({u"0"});
  cache.SetSlicerFilter(0, {u"East"});
  TPivotOlap::MaterializeCache(&c, &cache);
  EXPECT_EQ(cache.FieldNames(), (TTextArray{u"Member", u"Value"}));
  ASSERT_EQ(cache.Rows().size(), 3u);
  EXPECT_EQ(cache.Rows()[0], (TPivotRecord{TCellValue::FromText(u"East"), TCellValue::FromNumber(10)}));
  // No measure is stored for West, so its record stays and carries #N/A.
  EXPECT_EQ(cache.Rows()[1], (TPivotRecord{TCellValue::FromText(u"West"), TCellValue::FromError(ceNA)}));
  EXPECT_EQ(cache.Rows()[2][1], TCellValue::FromNumber(30));
  EXPECT_EQ(cache.SourceKind(), pcsOlap);
  EXPECT_EQ(cache.ConnectionId(), u"Sales");
  EXPECT_EQ(cache.FieldNumberFormats(), TTextArray{u"0"});
  EXPECT_EQ(cache.SlicerFilters().size(), 1u);
}

TEST(PivotOlap, MaterializeWithoutMembersOrArguments) {
  TOlapConnection empty(u"E");
  TPivotCache cache(1);
  cache.SetRows({{TCellValue::FromText(u"old")}});
  TPivotOlap::MaterializeCache(&empty, &cache);
  EXPECT_EQ(cache.FieldCount(), 2);
  EXPECT_TRUE(cache.Rows().empty());
  // A null on either side must leave the cache untouched, so this row survives both calls.
  cache.SetRows({{TCellValue::FromText(u"kept")}});
  TPivotOlap::MaterializeCache(nullptr, &cache);
  TPivotOlap::MaterializeCache(&empty, nullptr);
  EXPECT_EQ(cache.Rows().size(), 1u);
}

}  // namespace
