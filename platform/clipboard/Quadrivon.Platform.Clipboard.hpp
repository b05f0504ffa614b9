#pragma once
// The clipboard, in place of the Windows clipboard: named formats, each a block of bytes, held in
// this process. A front end that has a window system plugs in an ISystemClipboard; the text is
// then mirrored to the system clipboard, and text that another program puts there replaces what
// this process copied.
//
// Every member is safe to call from any thread; the clipboard functions of the core call it on
// the user-interface thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quadrivon::Platform {

// Unicode text: UTF-16 code units in the machine's byte order with a terminating zero unit.
inline constexpr std::string_view ClipboardFormatUnicodeText = "Unicode Text";
// The HTML clipboard format: an ASCII header with byte offsets, then UTF-8 HTML.
inline constexpr std::string_view ClipboardFormatHtml = "HTML Format";
// A picture as the bytes of a PNG file.
inline constexpr std::string_view ClipboardFormatPng = "PNG";
// A bitmap as a packed device-independent bitmap: the bytes of a BMP file after its 14-byte file
// header (the info header, the colour masks or palette, the pixel rows). It stands for both
// bitmap formats of the window system, the handle form having no meaning outside it.
inline constexpr std::string_view ClipboardFormatDib = "DIB";

// The file header that a BMP file has and a packed device-independent bitmap lacks.
inline constexpr size_t BmpFileHeaderSize = 14;
// The BMP file of a packed device-independent bitmap: a file header, whose offset of the pixel
// rows comes from the info header, then the bytes. Empty when the info header cannot be read,
// places the pixel rows past the end, or the rows of an uncompressed bitmap are cut short.
std::string BmpFileFromDib(std::string_view ADib);

struct TClipboardItem {
  std::string Format;  // the format's name
  std::string Data;    // its bytes, as stored
};

TClipboardItem MakeClipboardTextItem(std::u16string_view AText);
// Reads Unicode text data up to its first zero unit (or the end); an odd last byte is ignored.
std::u16string ClipboardTextFromData(std::string_view AData);

// The system clipboard, as a window system offers it: the text always, other formats where the
// window system can carry them.
class ISystemClipboard {
 public:
  virtual ~ISystemClipboard() = default;
  virtual bool SetText(std::u16string_view AText) = 0;
  // False when the system clipboard holds no text or cannot be read.
  virtual bool TryGetText(std::u16string& AText) = 0;
  // The whole content of one copy (AText is its Unicode text); by default the text alone.
  virtual bool SetItems(const std::vector<TClipboardItem>& AItems, std::u16string_view AText) {
    (void)AItems;
    return SetText(AText);
  }
  // Another program's data in one of our formats: HTML Format (HTML in UTF-8, with or without the
  // header), PNG or DIB. False by default.
  virtual bool TryGetData(std::string_view AFormat, std::string& AData) {
    (void)AFormat;
    (void)AData;
    return false;
  }
  // A number that changes whenever another program takes the clipboard; 0 when unknown (then a
  // change is seen through the text alone).
  virtual uint64_t Generation() { return 0; }
};

class TClipboard {
 public:
  // Replaces the whole content, as one copy does; a later item of a format replaces an earlier
  // one. With a system clipboard, the Unicode text (empty when there is none) is put there too.
  void SetContent(std::vector<TClipboardItem> AItems);
  void SetText(std::u16string_view AText);
  void Clear();

  bool HasFormat(std::string_view AFormat);
  // False, with AData empty, when the clipboard does not hold the format.
  bool TryGetData(std::string_view AFormat, std::string& AData);
  bool TryGetText(std::u16string& AText);
  std::vector<std::string> Formats();
  // What this process keeps beside a copy of its own (the cells behind its text) is tied to the
  // copy through a mark taken right after SetContent: the content's number, the text as written
  // and the text as the system clipboard hands it back (which may come back converted).
  struct TCopyMark {
    uint64_t Serial = 0;
    std::u16string Text;
    std::optional<std::u16string> SystemText;
  };
  TCopyMark MarkContent();
  // True while the clipboard still holds the marked copy: nothing was copied since, or what was
  // copied since has the copy's text (a clipboard manager taking the content over, the same text
  // copied again), compared without regard to line endings (CR LF, LF or CR, a last one or none).
  bool Holds(const TCopyMark& AMark);

  // Null unplugs it. The system clipboard's present text is taken as the starting point, so what
  // this process holds stays until another program copies something.
  void SetSystemClipboard(std::shared_ptr<ISystemClipboard> ASystem);

 private:
  struct TSystemState {
    std::optional<std::u16string> Text;
    uint64_t Generation = 0;
    friend bool operator==(const TSystemState&, const TSystemState&) = default;
  };
  TSystemState ReadSystemState();
  void SyncFromSystem();
  const TClipboardItem* Find(std::string_view AFormat) const;

  std::mutex FLock;
  std::vector<TClipboardItem> FItems;
  std::shared_ptr<ISystemClipboard> FSystem;
  uint64_t FSerial = 0;  // changes with every copy, ours or another program's
  // The system clipboard as last seen by this process; a difference means another program has
  // copied since.
  TSystemState FSystemSnapshot;
};

// The process's clipboard, created on first use.
TClipboard& Clipboard();

}  // namespace Quadrivon::Platform
