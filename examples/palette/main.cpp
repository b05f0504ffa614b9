// Prints the component palette that the design-time registration fills: the page, its classes in
// order with their published properties, and the palette pictures. With --write DIR the pictures
// are also written there as files named after their resources.
//
//   palette [--write DIR]
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "Quadrivon.Platform.Unicode.hpp"
#include "Quadrivon.Reg.hpp"

namespace {

std::string Text(std::u16string_view AText) { return Quadrivon::Platform::ToUtf8(AText); }

}  // namespace

int main(int argc, char** argv) {
  std::string writeTo;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--write" && i + 1 < argc) {
      writeTo = argv[++i];
    } else {
      std::cerr << "usage: palette [--write DIR]\n";
      return 2;
    }
  }
  Quadrivon::Design::TRegistrationTable table;
  Quadrivon::Design::Register(table);
  for (const Quadrivon::Design::TPalettePage& page : table.Pages) {
    std::cout << "Page \"" << Text(page.Name) << "\"\n";
    int number = 0;
    for (const Quadrivon::Design::TRegisteredClass& registered : page.Classes) {
      std::cout << "  " << ++number << ". " << Text(registered.ClassName) << " ("
                << registered.PublishedProperties.size() << " published properties)\n    ";
      for (size_t i = 0; i < registered.PublishedProperties.size(); ++i)
        std::cout << (i > 0 ? ", " : "") << Text(registered.PublishedProperties[i]);
      std::cout << "\n";
    }
  }
  std::cout << "Images\n";
  for (const Quadrivon::Design::TPaletteImage& image : table.Images) {
    std::cout << "  " << Text(image.ResourceName) << "  "
              << (image.Kind == Quadrivon::Design::pikBitmap ? "bitmap" : "PNG") << " " << image.Width << "x"
              << image.Height << " " << image.BitsPerPixel << "-bit, " << image.Data.size() << " bytes\n";
    if (writeTo.empty()) continue;
    std::filesystem::create_directories(writeTo);
    std::ofstream out(std::filesystem::path(writeTo) / Text(image.FileName()), std::ios::binary);
    out.write(image.Data.data(), static_cast<std::streamsize>(image.Data.size()));
    if (!out) {
      std::cerr << "palette: cannot write " << Text(image.FileName()) << "\n";
      return 1;
    }
  }
  return 0;
}
