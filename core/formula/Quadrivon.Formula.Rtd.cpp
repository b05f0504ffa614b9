#include "Quadrivon.Formula.Rtd.hpp"

#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

std::u16string TQuadrivonRtdHub::TopicKey(std::u16string_view AProgId, std::u16string_view AServer,
                                          std::span<const std::u16string> ATopics) {
  // The unit separator cannot occur in a ProgID, server name or topic typed into a formula.
  std::u16string key = AsciiUpperCase(AProgId);
  key += u'\x1F';
  key += AsciiUpperCase(AServer);
  for (const std::u16string& topic : ATopics) {
    key += u'\x1F';
    key += topic;
  }
  return key;
}

void TQuadrivonRtdHub::Subscribe(std::u16string_view AProgId, std::u16string_view AServer,
                                 std::span<const std::u16string> ATopics, int32_t ASheetIndex, int32_t ACol,
                                 int32_t ARow) {
  FSubscribers[TopicKey(AProgId, AServer, ATopics)].insert({ASheetIndex, ACol, ARow});
}

void TQuadrivonRtdHub::Fire(const std::vector<TCellKey>& ACells) const {
  if (!FOnDirty) return;
  for (const auto& [sheet, col, row] : ACells) FOnDirty(sheet, col, row);
}

void TQuadrivonRtdHub::NotifyUpdate(std::u16string_view AProgId, std::u16string_view AServer,
                                    std::span<const std::u16string> ATopics) {
  auto found = FSubscribers.find(TopicKey(AProgId, AServer, ATopics));
  if (found == FSubscribers.end()) return;
  Fire(std::vector<TCellKey>(found->second.begin(), found->second.end()));  // a handler may subscribe anew
}

void TQuadrivonRtdHub::NotifyUpdateAll() {
  std::set<TCellKey> cells;
  for (const auto& [topic, subscribers] : FSubscribers) cells.insert(subscribers.begin(), subscribers.end());
  Fire(std::vector<TCellKey>(cells.begin(), cells.end()));
}

}  // namespace Quadrivon
