#include "Quadrivon.FormatSettings.hpp"

#include <memory>

namespace Quadrivon {

const TFormatSettings& TFormatSettings::Invariant() {
  static const TFormatSettings settings;
  return settings;
}

namespace {
std::unique_ptr<TFormatSettings>& CurrentSettings() {
  static std::unique_ptr<TFormatSettings> current;
  return current;
}
}  // namespace

const TFormatSettings& FormatSettings() {
  const auto& current = CurrentSettings();
  return current ? *current : TFormatSettings::Invariant();
}

void SetFormatSettings(const TFormatSettings& ASettings) {
  CurrentSettings() = std::make_unique<TFormatSettings>(ASettings);
}

}  // namespace Quadrivon
