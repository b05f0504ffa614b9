// libFuzzer target for what the PDF export takes from a font file: any bytes as the file of a
// font face give advances, a subset and the font objects, or an exception, never a crash or a
// hang.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <sstream>
#include <string>
#include <string_view>

#include "Quadrivon.IO.Pdf.Fonts.hpp"
#include "Quadrivon.IO.Pdf.Writer.hpp"

using namespace Quadrivon;

extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  static const std::string path = "/tmp/qdv-fuzz-font-" + std::to_string(::getpid()) + ".ttf";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(AData, 1, ASize, file);
  std::fclose(file);
  std::ostringstream out(std::ios::binary);
  try {
    TPdfWriter writer(out);
    const TPdfOutlines outlines = ASize >= 4 && std::string_view(reinterpret_cast<const char*>(AData), 4) == "OTTO" ? poCff : poTrueType;
    TPdfFontFace face(writer, "Fuzz Sans", false, false, path, 0, outlines);
    for (uint32_t glyph : {0u, 1u, 3u, 36u, 65535u}) (void)face.GlyphAdvance1000(glyph);
    face.UseGlyph(1, u"A");
    face.UseGlyph(3, u"\U0001F600");
    face.UseGlyph(36, u"fi");
    face.FinalizeObjects();
  } catch (const std::exception&) {
  }
  return 0;
}
