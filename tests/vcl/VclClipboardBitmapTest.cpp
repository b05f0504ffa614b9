// Bitmaps on the clipboard: a packed device-independent bitmap gets the file header of its BMP
// file, and a paste of it inserts the picture as PNG with the bitmap's size; a PNG beside it wins.

#include <gtest/gtest.h>

#include "PngFixture.hpp"

#include <cairo.h>

#include <memory>
#include <string>

#include "ClipboardFixture.hpp"
#include "Quadrivon.Clipboard.hpp"
#include "Quadrivon.Grid.CairoSupport.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"

namespace VclClipboardBitmapTestFile {

using namespace Quadrivon;
using Quadrivon::Vcl::TQuadrivonClipboard;
namespace P = Quadrivon::Platform;

namespace {

// Appends the low ABytes bytes of AValue, lowest byte first, and drops the higher ones. The colour
// 0xFF0000 written with three bytes becomes 00 00 FF, which is the blue, green, red order of a
// 24-bit pixel.
void PutLe(std::string& AOut, uint32_t AValue, int ABytes) {
  for (int i = 0; i < ABytes; ++i) AOut += static_cast<char>((AValue >> (8 * i)) & 0xFF);
}

// An info header of 40 bytes.
std::string InfoHeader(int32_t AWidth, int32_t AHeight, uint16_t ABits, uint32_t ACompression, uint32_t AColorsUsed) {
  std::string h;
  // The field widths below must add up to the 40 declared here, because tables or pixel rows are
  // appended straight after the header. A positive height means that the bottom row is stored
  // first.
  PutLe(h, 40, 4);
  PutLe(h, static_cast<uint32_t>(AWidth), 4);
  PutLe(h, static_cast<uint32_t>(AHeight), 4);
  PutLe(h, 1, 2);
  PutLe(h, ABits, 2);
  PutLe(h, ACompression, 4);
  PutLe(h, 0, 4);  // image size
  PutLe(h, 3780, 4);
  PutLe(h, 3780, 4);
  // Zero stands for the full palette of the bit depth, so 256 entries at 8 bits.
  PutLe(h, AColorsUsed, 4);
  PutLe(h, 0, 4);
  return h;
}

// 3 × 2 pixels, 24 bits, bottom row first: top row red, green, blue; bottom row white, black, grey.
std::string Dib24() {
  std::string dib = InfoHeader(3, 2, 24, 0, 0);
  // A row is 9 bytes of pixels and 3 of padding, so the whole bitmap is 40 + 2 * 12 = 64 bytes.
  // The tests that cut it short count on this size.
  const uint32_t bottom[] = {0xFFFFFF, 0x000000, 0x808080}, top[] = {0xFF0000, 0x00FF00, 0x0000FF};  // RGB
  for (const uint32_t* row : {bottom, top}) {
    for (int x = 0; x < 3; ++x) PutLe(dib, row[x], 3);  // stored as B, G, R
    dib.append(3, '\0');                                // rows padded to 4 bytes
  }
  return dib;
}

// The pixel of a premultiplied surface as 0xRRGGBB.
uint32_t Rgb(cairo_surface_t* ASurface, int32_t AX, int32_t AY) {
  // Pending drawing has to reach memory before the pixels are read directly. The stride is in
  // bytes, so it is added before the cast, and the mask drops the top byte, which is not colour.
  cairo_surface_flush(ASurface);
  const unsigned char* data = cairo_image_surface_get_data(ASurface);
  return reinterpret_cast<const uint32_t*>(data + AY * cairo_image_surface_get_stride(ASurface))[AX] & 0xFFFFFF;
}

class VclClipboardBitmap : public QdvTest::TClipboardFixture {};

}  // namespace

TEST(ClipboardDib, FileHeaderPlacesThePixelRowsAfterTheTables) {
  // The 12-byte header has 16-bit sizes. After it come 6 bytes of palette and two rows of one
  // byte, each padded to 4.
  std::string core;
  PutLe(core, 12, 4);
  PutLe(core, 2, 2);
  PutLe(core, 2, 2);
  PutLe(core, 1, 2);
  PutLe(core, 1, 2);  // 1 bit: a palette of two 3-byte entries
  core.append(6 + 8, '\0');
  // Compression 3 puts three 4-byte colour masks between the header and the single 4-byte pixel.
  const std::string bitfields = InfoHeader(1, 1, 32, 3, 0) + std::string(12 + 4, '\0');
  const std::string palette = InfoHeader(1, 1, 8, 0, 2) + std::string(8 + 4, '\0');
  const std::string fullPalette = InfoHeader(1, 1, 8, 0, 0) + std::string(1024 + 4, '\0');
  // An accepted offset is the 14-byte file header plus the info header plus its tables. Among the
  // refused cases, 0x40000000 colours of 4 bytes make 2^32, which wraps to 0 in 32-bit arithmetic
  // and would make the palette seem to fit.
  struct TCase {
    const char* Name;
    std::string Dib;
    uint32_t Offset;  // 0: refused
  } cases[] = {
      {"24 bits", Dib24(), 54},
      {"core header, 1 bit", core, 14 + 12 + 6},
      {"32 bits with colour masks", bitfields, 14 + 40 + 12},
      {"8 bits, two colours used", palette, 14 + 40 + 8},
      {"8 bits, full palette", fullPalette, 14 + 40 + 1024},
      {"pixel rows cut short", Dib24().substr(0, 60), 0},
      {"palette past the end", InfoHeader(1, 1, 8, 0, 0) + std::string(8, '\0'), 0},
      {"colours used past the end", InfoHeader(1, 1, 24, 0, 0x40000000) + std::string(8, '\0'), 0},
      {"unknown header size", std::string("\x14\0\0\0", 4) + std::string(40, '\0'), 0},
      {"header size past the end", std::string("\x00\x01\0\0", 4) + std::string(40, '\0'), 0},
      {"too short", std::string(8, '\0'), 0},
      {"empty", std::string(), 0},
  };
  for (const TCase& c : cases) {
    const std::string file = P::BmpFileFromDib(c.Dib);
    if (c.Offset == 0) {
      EXPECT_TRUE(file.empty()) << c.Name;
      continue;
    }
    // Stops the test on a wrong size, since the reads below index into the file header.
    ASSERT_EQ(file.size(), c.Dib.size() + 14) << c.Name;
    EXPECT_EQ(file.substr(0, 2), "BM") << c.Name;
    const auto le32 = [&](size_t AAt) {
      uint32_t v = 0;
      // The cast to uint8_t comes first because a signed char of 0x80 or more would set all the
      // higher bits.
      for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(file[AAt + i])) << (8 * i);
      return v;
    };
    EXPECT_EQ(le32(2), file.size()) << c.Name;
    EXPECT_EQ(le32(10), c.Offset) << c.Name;
    EXPECT_EQ(file.substr(14), c.Dib) << c.Name;
  }
}

TEST_F(VclClipboardBitmap, ABitmapPastesAsAPngPictureOfItsSize) {
  // An internal copy is made first, so that the test can show it being dropped once other content
  // replaces it.
  Sheet->SetCell(TCellAddress::Create(1, 1), [] {
    TCell cell;
    cell.Value = TCellValue::FromNumber(5);
    return cell;
  }());
  TGridSelection selection;
  selection.SetActive(1, 1);
  ASSERT_TRUE(TQuadrivonClipboard::CopySelection(&Book, Sheet, &selection, &Book.StyleSheet()));
  P::Clipboard().SetContent({{std::string(P::ClipboardFormatDib), Dib24()}});
  EXPECT_FALSE(PasteAt(3, 3, pmValues));                 // a bitmap alone: nothing for values
  EXPECT_FALSE(TQuadrivonClipboard::HasInternalClip());  // and the copy it replaced is gone
  EXPECT_EQ(Sheet->Drawings().Count(), 0);
  ASSERT_TRUE(PasteAt(3, 3, pmAll));
  ASSERT_EQ(Sheet->Drawings().Count(), 1);
  const TSheetDrawing* picture = Sheet->Drawings().GetItem(0);
  EXPECT_EQ(picture->Name, u"Picture 1");
  // One pixel at 96 DPI is 914400 / 96 = 9525 EMU, so three pixels are 28575.
  EXPECT_EQ(picture->Anchor.ExtCxEmu, 3 * 9525);
  EXPECT_EQ(picture->Anchor.ExtCyEmu, 2 * 9525);
  const TBytes& png = picture->ImageBytes();
  ASSERT_GT(png.size(), 8u);
  // The letters follow the first signature byte, 0x89.
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  cairo_surface_t* decoded = DecodePictureSurface(std::span<const uint8_t>(png.data(), png.size()));
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(Rgb(decoded, 0, 0), 0xFF0000u);  // the top row comes first
  EXPECT_EQ(Rgb(decoded, 2, 0), 0x0000FFu);
  EXPECT_EQ(Rgb(decoded, 0, 1), 0xFFFFFFu);
  EXPECT_EQ(Rgb(decoded, 2, 1), 0x808080u);
  cairo_surface_destroy(decoded);
  Book.UndoManager().Undo();
  EXPECT_EQ(Sheet->Drawings().Count(), 0);
}

TEST_F(VclClipboardBitmap, APngBesideABitmapWinsAndABrokenBitmapPastesNothing) {
  // The two pictures differ in width, 3 against 40 pixels, so the extent of the drawing tells
  // which format was used.
  P::Clipboard().SetContent(
      {{std::string(P::ClipboardFormatDib), Dib24()}, {std::string(P::ClipboardFormatPng), QdvTest::PngBytes(40, 20)}});
  ASSERT_TRUE(Quadrivon::Vcl::TryPasteClipboardImage(&Book, Sheet, 1, 1));
  EXPECT_EQ(Sheet->Drawings().GetItem(0)->Anchor.ExtCxEmu, 40 * 9525);
  // A broken PNG falls back to the bitmap.
  P::Clipboard().SetContent({{std::string(P::ClipboardFormatDib), Dib24()},
                             {std::string(P::ClipboardFormatPng), std::string("\x89PNG broken")}});
  ASSERT_TRUE(Quadrivon::Vcl::TryPasteClipboardImage(&Book, Sheet, 1, 1));
  EXPECT_EQ(Sheet->Drawings().GetItem(1)->Anchor.ExtCxEmu, 3 * 9525);
  // Truncated pixel rows, a header declaring 100,000 × 100,000 pixels, a header alone.
  const std::string huge = InfoHeader(100000, 100000, 24, 0, 0) + std::string(64, '\0');
  // The first keeps 6 of its 24 pixel bytes. The huge one would need 300,000 * 100,000 =
  // 30,000,000,000 bytes, more than 32 bits can count, and has 64.
  for (const std::string& dib : {Dib24().substr(0, 46), huge, InfoHeader(3, 2, 24, 0, 0)}) {
    P::Clipboard().SetContent({{std::string(P::ClipboardFormatDib), dib}});
    EXPECT_FALSE(Quadrivon::Vcl::TryPasteClipboardImage(&Book, Sheet, 1, 1));
  }
  // Only the two successful pastes left a drawing; the refused ones added none.
  EXPECT_EQ(Sheet->Drawings().Count(), 2);
}

}  // namespace VclClipboardBitmapTestFile
