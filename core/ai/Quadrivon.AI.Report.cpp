#include "Quadrivon.AI.Report.hpp"

#include <stdexcept>

namespace Quadrivon {

namespace {
[[noreturn]] void NotBuilt() { throw std::runtime_error("not supported yet"); }
}  // namespace

std::u16string QuadrivonAICreateReport(IQuadrivonAIHost* AHost, const std::u16string&, const std::u16string&,
                                       const std::vector<std::u16string>&,
                                       const std::vector<std::vector<std::u16string>>&, bool) {
  if (AHost == nullptr) throw std::runtime_error("create_report: host is nil");
  NotBuilt();
}
std::u16string QuadrivonAIListPivots(TWorkbook*, TWorksheet*) { NotBuilt(); }
std::u16string QuadrivonAICreatePivot(TWorkbook*, TWorksheet*, const std::u16string&, const std::u16string&,
                                      const std::u16string&, const std::u16string&, const std::u16string&,
                                      const std::u16string&, const std::u16string&, bool) {
  NotBuilt();
}
std::u16string QuadrivonAIConfigurePivot(TWorkbook*, TWorksheet*, const std::u16string&, const std::u16string&,
                                         const std::u16string&, const std::u16string&, const std::u16string&, bool,
                                         bool) {
  NotBuilt();
}
std::u16string QuadrivonAIRefreshPivot(TWorkbook*, TWorksheet*, const std::u16string&) { NotBuilt(); }
std::u16string QuadrivonAIDeletePivot(TWorkbook*, TWorksheet*, const std::u16string&) { NotBuilt(); }

}  // namespace Quadrivon
