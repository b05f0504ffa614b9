/*
 * Keeps cube data in memory and turns it into pivot records. Members are stored as sets under
 * their hierarchy name, and measures sit in a map keyed by one text per tuple, so a lookup finds a
 * value only when its key text equals the stored one. Filling a pivot cache takes the first member
 * set and looks up a measure for each member in turn.
 */
#include "Quadrivon.Pivot.Olap.hpp"

namespace Quadrivon {

// Member and set names fold only A to Z, like every other name of the model.
void TOlapConnection::SetMockMembers(std::u16string_view AHierarchy, const TTextArray& AMembers) {
  std::u16string key = AsciiUpperCase(AHierarchy);
  for (auto& [name, members] : FMockMembers)
    if (name == key) {
      members = AMembers;
      return;
    }
  FMockMembers.emplace_back(std::move(key), AMembers);
}

void TOlapConnection::SetMockMeasure(std::u16string_view ATupleKey, double AValue) {
  FMockMeasures[AsciiUpperCase(ATupleKey)] = AValue;
}

std::u16string TOlapConnection::ResolveMember(std::u16string_view AExpr) const {
  return std::u16string(TrimBlanks(AExpr));
}

TCellValue TOlapConnection::EvaluateCubeValue(const TTextArray& AExprs) const {
  auto it = FMockMeasures.find(OlapTupleKey(AExprs));
  if (it == FMockMeasures.end()) return TCellValue::FromError(ceNA);
  return TCellValue::FromNumber(it->second);
}

const TTextArray* TOlapConnection::FindMemberSet(std::u16string_view AUpperName) const {
  for (const auto& [name, members] : FMockMembers)
    if (name == AUpperName) return &members;
  return nullptr;
}

int32_t TOlapConnection::MockMemberCount(std::u16string_view AHierarchy) const {
  const TTextArray* set = FindMemberSet(AsciiUpperCase(TrimBlanks(AHierarchy)));
  return set ? static_cast<int32_t>(set->size()) : 0;
}

int32_t TOlapConnectionList::Add(std::unique_ptr<TOlapConnection> AConn) {
  if (!AConn) return -1;
  FItems.push_back(std::move(AConn));
  return Count() - 1;
}

TOlapConnection* TOlapConnectionList::FindById(std::u16string_view AId) const {
  for (const auto& c : FItems)
    if (SameTextAscii(c->Id(), AId)) return c.get();
  return nullptr;
}

// An empty member keeps its place between the bars, and an empty list gives an empty key. The
// members " east" and "Sales" give "EAST|SALES".
std::u16string OlapTupleKey(const TTextArray& AMembers) {
  std::u16string key;
  for (std::size_t i = 0; i < AMembers.size(); ++i) {
    if (i > 0) key.push_back(u'|');
    key += AsciiUpperCase(TrimBlanks(AMembers[i]));
  }
  return key;
}

void TPivotOlap::MaterializeCache(const TOlapConnection* AConn, TPivotCache* ACache) {
  if (!AConn || !ACache) return;
  const auto& sets = AConn->MockMemberSets();
  // A named empty list lets both arms of the choice below yield an existing object, so the
  // reference binds without copying the set.
  static const TTextArray NoMembers;
  const TTextArray& members = sets.empty() ? NoMembers : sets.front().second;
  ACache->SetFieldNames({u"Member", u"Value"});
  std::vector<TPivotRecord> rows;
  rows.reserve(members.size());
  // A member without a stored measure still gets its record, with #N/A as the value.
  for (const auto& m : members) rows.push_back({TCellValue::FromText(m), AConn->EvaluateCubeValue({m})});
  ACache->SetRows(std::move(rows));
  ACache->SetSourceKind(pcsOlap);
  ACache->SetConnectionId(AConn->Id());
}

}  // namespace Quadrivon
