#pragma once
// The document theme: its twelve theme colours and its heading and body fonts, and the
// resolution of a theme colour index with a tint into a concrete ARGB colour.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TQuadrivonTheme : public TObject {
 public:
  TQuadrivonTheme();

  // Empties the colour list, then restores the default office fonts and twelve colours.
  void SetDefaultOfficeTheme();
  // Readers replace a theme by clearing the colours and appending a file's colours in
  // stored order (dk1, lt1, dk2, lt2, accent1..6, hlink, folHlink).
  void ClearColors() noexcept { FColors.clear(); }
  void AddColor(uint32_t AColor) { FColors.push_back(AColor); }
  const std::vector<uint32_t>& Colors() const noexcept { return FColors; }

  const std::u16string& MajorFont() const noexcept { return FMajorFont; }
  void SetMajorFont(std::u16string AName) { FMajorFont = std::move(AName); }
  const std::u16string& MinorFont() const noexcept { return FMinorFont; }
  void SetMinorFont(std::u16string AName) { FMinorFont = std::move(AName); }

  // AIndex is numbered as the file formats number theme colours (0 lt1, 1 dk1, 2 lt2,
  // 3 dk2, then stored order). Unknown indexes read opaque black before the tint applies.
  uint32_t ResolveThemeColor(int32_t AIndex, double ATint) const noexcept;

  // Lightens (ATint > 0) or darkens (ATint < 0) AColor in HSL space; alpha is kept.
  // A tint that is not finite leaves the colour unchanged.
  static uint32_t ApplyTint(uint32_t AColor, double ATint) noexcept;

 private:
  std::vector<uint32_t> FColors;
  std::u16string FMajorFont;
  std::u16string FMinorFont;
};

}  // namespace Quadrivon
