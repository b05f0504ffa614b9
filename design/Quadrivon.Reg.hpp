#pragma once
// Design-time registration: Register() fills a registration table that a host or a tool
// enumerates in place of an IDE's component palette. The page "Quadrivon" holds the spreadsheet
// control, the chat transcript view and the chat composer, in this order, each with the factory
// that builds it and the names of its published properties; the table also holds the control's
// eight palette pictures under their resource names (four 24-bit bitmaps derived at build time
// from the PNG pictures, and the four PNG pictures themselves). Register also makes the three
// classes known to the property-bag reader by name.

#include <cstdint>
#include <string>
#include <vector>

#include "Vcl.Classes.hpp"

namespace Quadrivon::Design {

struct TRegisteredClass {
  std::u16string ClassName;
  // Builds the component with its owner.
  ::Vcl::TComponentFactory Factory;
  std::vector<std::u16string> PublishedProperties;
};

struct TPalettePage {
  std::u16string Name;
  std::vector<TRegisteredClass> Classes;
};

enum TPaletteImageKind : uint8_t { pikBitmap, pikPng };

struct TPaletteImage {
  std::u16string ResourceName;
  TPaletteImageKind Kind = pikPng;
  int32_t Width = 0, Height = 0;
  int32_t BitsPerPixel = 0;  // 24 for the bitmaps, 32 (8-bit RGBA) for the PNG pictures
  std::string Data;          // the whole BMP or PNG file
  // The resource name with ".bmp" or ".png".
  std::u16string FileName() const;
};

class TRegistrationTable {
 public:
  // Adds the classes, in order, to the named page (made on first use); a class the page holds
  // already (by name) is not added again, so registering twice changes nothing.
  void RegisterComponents(const std::u16string& APage, std::vector<TRegisteredClass> AClasses);
  const TPalettePage* FindPage(const std::u16string& AName) const;
  const TPaletteImage* FindImage(const std::u16string& AResourceName) const;
  std::vector<TPalettePage> Pages;
  std::vector<TPaletteImage> Images;
};

void Register(TRegistrationTable& ATable);

}  // namespace Quadrivon::Design
