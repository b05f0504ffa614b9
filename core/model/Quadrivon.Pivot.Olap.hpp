#pragma once
// Connections to multidimensional (OLAP) sources. The only provider is the in-memory "mock":
// a connection holds named member sets and measure values stored under tuples of members.
// The cube functions read connections; an OLAP pivot cache is filled from one.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Quadrivon.Pivot.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TOlapConnection {
 public:
  explicit TOlapConnection(std::u16string_view AId) : FId(AId) {}

  // Stores a copy under the upper-cased, untrimmed name, replacing a set of that name.
  void SetMockMembers(std::u16string_view AHierarchy, const TTextArray& AMembers);
  // Stores the value under the upper-cased, untrimmed key, replacing an earlier value.
  void SetMockMeasure(std::u16string_view ATupleKey, double AValue);
  std::u16string ResolveMember(std::u16string_view AExpr) const;
  // The measure stored under the tuple of the members, else #N/A.
  TCellValue EvaluateCubeValue(const TTextArray& AExprs) const;
  int32_t MockMemberCount(std::u16string_view AHierarchy) const;
  // Member sets in the order they were first stored; the first one feeds a pivot cache.
  const std::vector<std::pair<std::u16string, TTextArray>>& MockMemberSets() const { return FMockMembers; }

  const std::u16string& Id() const { return FId; }
  void SetId(std::u16string_view AValue) { FId = AValue; }
  const std::u16string& Provider() const { return FProvider; }
  void SetProvider(std::u16string_view AValue) { FProvider = AValue; }
  const std::u16string& ConnectionString() const { return FConnectionString; }
  void SetConnectionString(std::u16string_view AValue) { FConnectionString = AValue; }
  const std::u16string& Catalog() const { return FCatalog; }
  void SetCatalog(std::u16string_view AValue) { FCatalog = AValue; }
  const std::u16string& Cube() const { return FCube; }
  void SetCube(std::u16string_view AValue) { FCube = AValue; }

 private:
  const TTextArray* FindMemberSet(std::u16string_view AUpperName) const;

  std::u16string FId;
  std::u16string FProvider = u"mock";
  std::u16string FConnectionString;
  std::u16string FCatalog;
  std::u16string FCube;
  std::vector<std::pair<std::u16string, TTextArray>> FMockMembers;  // few sets; insertion order
  std::unordered_map<std::u16string, double> FMockMeasures;
};

class TOlapConnectionList {
 public:
  void Clear() { FItems.clear(); }
  int32_t Add(std::unique_ptr<TOlapConnection> AConn);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TOlapConnection* GetItem(int32_t AIndex) const { return FItems[static_cast<std::size_t>(AIndex)].get(); }
  TOlapConnection* FindById(std::u16string_view AId) const;

 private:
  std::vector<std::unique_ptr<TOlapConnection>> FItems;
};

// The tuple key of members: each trimmed and upper-cased, joined by "|".
std::u16string OlapTupleKey(const TTextArray& AMembers);

class TPivotOlap {
 public:
  // One record per member of the connection's first member set: the member and its one-member
  // measure. Field number formats and slicer filters of the cache stay. Null arguments: nothing.
  static void MaterializeCache(const TOlapConnection* AConn, TPivotCache* ACache);
};

}  // namespace Quadrivon
