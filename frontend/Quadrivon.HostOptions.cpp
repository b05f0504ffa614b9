/*
 * Forwards the host's defined-name calls straight to the workbook and keeps no copy of the names,
 * so each call sees the workbook's current state. The null test in each method is what lets the
 * object exist before a workbook is set.
 */
#include "Quadrivon.HostOptions.hpp"

#include "Quadrivon.Workbook.hpp"

namespace Quadrivon::Frontend {

int32_t TQuadrivonNamedRanges::Count() const noexcept {
  return FWorkbook ? static_cast<int32_t>(FWorkbook->NamedFormulas().size()) : 0;
}

// The formula is fetched only because the lookup needs somewhere to put it.
bool TQuadrivonNamedRanges::Contains(std::u16string_view AName) const {
  std::u16string formula;
  return FWorkbook && FWorkbook->FindNamedFormula(AName, formula);
}

std::u16string TQuadrivonNamedRanges::GetFormula(std::u16string_view AName) const {
  std::u16string formula;
  if (FWorkbook) FWorkbook->FindNamedFormula(AName, formula);
  return formula;
}

void TQuadrivonNamedRanges::AddOrSet(std::u16string_view AName, std::u16string_view AFormula) {
  if (FWorkbook) FWorkbook->SetNamedFormula(AName, AFormula);
}

void TQuadrivonNamedRanges::Remove(std::u16string_view AName) {
  if (FWorkbook) FWorkbook->RemoveNamedFormula(AName);
}

void TQuadrivonNamedRanges::Clear() noexcept {
  if (FWorkbook) FWorkbook->ClearNamedFormulas();
}

std::vector<std::u16string> TQuadrivonNamedRanges::Names() const {
  std::vector<std::u16string> names;
  if (!FWorkbook) return names;
  names.reserve(FWorkbook->NamedFormulas().size());
  // Keys are copied, so the list stays valid when names are later removed.
  for (const auto& entry : FWorkbook->NamedFormulas()) names.push_back(entry.first);
  return names;
}

}  // namespace Quadrivon::Frontend
