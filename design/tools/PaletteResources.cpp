// Build step of the design-time registration: reads the palette pictures (RGBA PNG files named
// after their resources), derives the 24-bit bitmaps from them (composited on the key colour
// magenta, which the bottom-left pixel carries, so that hosts treating that pixel's colour as
// transparent cut the picture out), and writes a C++ file holding all eight images.
//
//   qdv_palette_resources OUT.cpp DIR
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TImage {
  std::string Name;
  bool Bitmap = false;
  int Width = 0, Height = 0, Bits = 0;
  std::string Data;
};

std::string ReadFile(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + APath);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void Put16(std::string& AOut, uint32_t AValue) {
  AOut += static_cast<char>(AValue & 0xFF);
  AOut += static_cast<char>((AValue >> 8) & 0xFF);
}

void Put32(std::string& AOut, uint32_t AValue) {
  Put16(AOut, AValue & 0xFFFF);
  Put16(AOut, AValue >> 16);
}

// A bottom-up 24-bit BMP file of the picture over magenta.
std::string BitmapFromPng(const std::string& APath, int& AWidth, int& AHeight) {
  cairo_surface_t* png = cairo_image_surface_create_from_png(APath.c_str());
  if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("not a PNG: " + APath);
  AWidth = cairo_image_surface_get_width(png);
  AHeight = cairo_image_surface_get_height(png);
  cairo_surface_t* rgb = cairo_image_surface_create(CAIRO_FORMAT_RGB24, AWidth, AHeight);
  cairo_t* cr = cairo_create(rgb);
  cairo_set_source_rgb(cr, 1, 0, 1);
  cairo_paint(cr);
  cairo_set_source_surface(cr, png, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(rgb);
  const int rowBytes = (AWidth * 3 + 3) / 4 * 4;
  std::string out = "BM";
  Put32(out, static_cast<uint32_t>(54 + rowBytes * AHeight));
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(AWidth));
  Put32(out, static_cast<uint32_t>(AHeight));
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(rowBytes * AHeight));
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  const unsigned char* pixels = cairo_image_surface_get_data(rgb);
  const int stride = cairo_image_surface_get_stride(rgb);
  for (int y = AHeight - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < AWidth; ++x) {
      uint32_t pixel = 0;
      std::memcpy(&pixel, pixels + y * stride + x * 4, 4);
      row += static_cast<char>(pixel & 0xFF);
      row += static_cast<char>((pixel >> 8) & 0xFF);
      row += static_cast<char>((pixel >> 16) & 0xFF);
    }
    row.resize(static_cast<size_t>(rowBytes), '\0');
    out += row;
  }
  cairo_surface_destroy(rgb);
  cairo_surface_destroy(png);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qdv_palette_resources OUT.cpp DIR\n";
    return 2;
  }
  try {
    const std::string dir = argv[2];
    const auto png = [&](int ASize) { return dir + "/TQUADRIVON" + std::to_string(ASize) + "_PNG.png"; };
    std::vector<TImage> images;
    for (const auto& [name, size] : std::vector<std::pair<std::string, int>>{
             {"TQUADRIVON", 24}, {"TQUADRIVON16", 16}, {"TQUADRIVON24", 24}, {"TQUADRIVON32", 32}}) {
      TImage image;
      image.Name = name;
      image.Bitmap = true;
      image.Data = BitmapFromPng(png(size), image.Width, image.Height);
      image.Bits = 24;
      images.push_back(image);
    }
    for (const int size : {16, 24, 32, 128}) {
      TImage image{"TQUADRIVON" + std::to_string(size) + "_PNG", false, size, size, 32, ReadFile(png(size))};
      images.push_back(image);
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << "// Written by qdv_palette_resources from design/images; do not edit.\n"
           "#include \"Quadrivon.Reg.Internal.hpp\"\n\nnamespace Quadrivon::Design::Internal {\n\nnamespace {\n";
    for (size_t i = 0; i < images.size(); ++i) {
      out << "const unsigned char Data" << i << "[] = {";
      for (size_t k = 0; k < images[i].Data.size(); ++k) {
        if (k % 20 == 0) out << "\n    ";
        out << static_cast<unsigned>(static_cast<unsigned char>(images[i].Data[k])) << ",";
      }
      out << "\n};\n";
    }
    out << "}  // namespace\n\nconst TEmbeddedImage EmbeddedImages[" << images.size() << "] = {\n";
    for (size_t i = 0; i < images.size(); ++i)
      out << "    {u\"" << images[i].Name << "\", " << (images[i].Bitmap ? "true" : "false") << ", " << images[i].Width
          << ", " << images[i].Height << ", " << images[i].Bits << ", Data" << i << ", sizeof Data" << i << "},\n";
    out << "};\n\n}  // namespace Quadrivon::Design::Internal\n";
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "qdv_palette_resources: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
