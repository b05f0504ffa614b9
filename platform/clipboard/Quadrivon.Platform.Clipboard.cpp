/*
 * Holds the process's clipboard as a list of format-and-bytes items and keeps it in step with an
 * optional system clipboard. A copy made here replaces the items, pushes them to the system side
 * and records a snapshot of what that side then reports. Reads of the content first compare the
 * system state with that snapshot, and a difference replaces the held items. One mutex guards
 * items, snapshot and serial number; the private helpers take no lock themselves and rely on the
 * public method that calls them to hold it. Separate functions convert UTF-16 text to and from
 * bytes and put a file header before a packed bitmap.
 */
#include "Quadrivon.Platform.Clipboard.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Quadrivon::Platform {

TClipboardItem MakeClipboardTextItem(std::u16string_view AText) {
  TClipboardItem item{std::string(ClipboardFormatUnicodeText), std::string()};
  // The extra unit is the terminating zero: "ab" takes (2 + 1) * 2 = 6 bytes.
  item.Data.resize((AText.size() + 1) * sizeof(char16_t), '\0');
  if (!AText.empty()) std::memcpy(item.Data.data(), AText.data(), AText.size() * sizeof(char16_t));
  return item;
}

std::u16string ClipboardTextFromData(std::string_view AData) {
  std::u16string text(AData.size() / sizeof(char16_t), u'\0');
  if (!text.empty()) std::memcpy(text.data(), AData.data(), text.size() * sizeof(char16_t));
  // Without a zero unit find returns npos, the largest size_t, so min keeps the full length.
  text.resize(std::min(text.size(), text.find(u'\0')));
  return text;
}

namespace {

// The caller must have checked that AAt + ABytes lies within AData. The inner cast to uint8_t
// keeps a byte such as 0xFF from being sign-extended over the higher bits.
uint32_t ReadLe(std::string_view AData, size_t AAt, size_t ABytes) {
  uint32_t value = 0;
  for (size_t i = 0; i < ABytes; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(AData[AAt + i])) << (8 * i);
  return value;
}

void AppendLe(std::string& AOut, uint32_t AValue, size_t ABytes) {
  for (size_t i = 0; i < ABytes; ++i) AOut += static_cast<char>((AValue >> (8 * i)) & 0xFF);
}

}  // namespace

std::string BmpFileFromDib(std::string_view ADib) {
  constexpr size_t CoreHeaderSize = 12, InfoHeaderSize = 40;
  // The lower bound covers the core header's reads; the upper one lets the total file size fit its
  // 32-bit field.
  if (ADib.size() < CoreHeaderSize || ADib.size() > 0xFFFFFFFFu - BmpFileHeaderSize) return {};
  const uint32_t headerSize = ReadLe(ADib, 0, 4);
  uint64_t tables = 0;  // colour masks and palette between the info header and the pixel rows
  uint64_t width = 0, height = 0, bits = 0;
  bool uncompressed = true;
  if (headerSize == CoreHeaderSize) {
    width = ReadLe(ADib, 4, 2);
    height = ReadLe(ADib, 6, 2);
    bits = ReadLe(ADib, 10, 2);
    // Core palettes have 3 bytes per entry: 8 bits give 3 << 8 = 768 bytes.
    if (bits <= 8) tables = 3ull << bits;
  } else if (headerSize >= InfoHeaderSize && headerSize <= ADib.size()) {
    const auto signedHeight = static_cast<int32_t>(ReadLe(ADib, 8, 4));  // negative: top row first
    // Widened to 64 bits before abs, because the magnitude of the smallest int32_t does not fit in
    // 32 bits.
    width = static_cast<uint64_t>(std::abs(static_cast<int64_t>(static_cast<int32_t>(ReadLe(ADib, 4, 4)))));
    height = static_cast<uint64_t>(std::abs(static_cast<int64_t>(signedHeight)));
    bits = ReadLe(ADib, 14, 2);
    const uint32_t compression = ReadLe(ADib, 16, 4);
    const uint32_t colorsUsed = ReadLe(ADib, 32, 4);
    uncompressed = compression == 0 || compression == 3 || compression == 6;
    // Only a 40-byte header has its masks behind it, three or four of 4 bytes each; a longer
    // header counts them in its own size.
    if (headerSize == InfoHeaderSize) tables += compression == 3 ? 12 : compression == 6 ? 16 : 0;
    // Entries take 4 bytes here. With no count given, 8 bits mean 256 entries, 1024 bytes, so the
    // pixels of a 40-byte header start at 14 + 40 + 1024 = 1078.
    tables += 4ull * (colorsUsed != 0 ? colorsUsed : bits <= 8 ? 1u << bits : 0u);
  } else {
    return {};
  }
  const uint64_t offset = BmpFileHeaderSize + headerSize + tables;
  if (offset > BmpFileHeaderSize + ADib.size()) return {};
  // Uncompressed rows, each padded to 4 bytes, must all be there (sides up to 65535 × 65535 × 32
  // bits stay far inside 64 bits; larger ones are refused by the decoder's size limit anyway).
  if (uncompressed && width <= 0xFFFF && height <= 0xFFFF && bits <= 32) {
    // Rounds up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words,
    // 12 bytes.
    const uint64_t rowBytes = (width * bits + 31) / 32 * 4;
    if (offset - BmpFileHeaderSize + rowBytes * height > ADib.size()) return {};
  }
  std::string file = "BM";
  file.reserve(BmpFileHeaderSize + ADib.size());
  AppendLe(file, static_cast<uint32_t>(BmpFileHeaderSize + ADib.size()), 4);
  AppendLe(file, 0, 4);
  AppendLe(file, static_cast<uint32_t>(offset), 4);
  file.append(ADib);
  return file;
}

// The mutex is not recursive, so code running under it must not call another public method.
void TClipboard::SetContent(std::vector<TClipboardItem> AItems) {
  std::lock_guard lock(FLock);
  FItems.clear();
  for (TClipboardItem& item : AItems) {
    auto same = std::find_if(FItems.begin(), FItems.end(),
                             [&](const TClipboardItem& AHeld) { return AHeld.Format == item.Format; });
    if (same != FItems.end()) same->Data = std::move(item.Data);
    else FItems.push_back(std::move(item));
  }
  // Raised even without a system clipboard, so that marks of earlier copies no longer match by
  // number.
  ++FSerial;
  if (!FSystem) return;
  const TClipboardItem* text = Find(ClipboardFormatUnicodeText);
  FSystem->SetItems(FItems, text ? ClipboardTextFromData(text->Data) : std::u16string());
  // Read back rather than assumed: a system that refused the text still holds another program's.
  FSystemSnapshot = ReadSystemState();
}

void TClipboard::SetText(std::u16string_view AText) { SetContent({MakeClipboardTextItem(AText)}); }

void TClipboard::Clear() { SetContent({}); }

bool TClipboard::HasFormat(std::string_view AFormat) {
  std::lock_guard lock(FLock);
  SyncFromSystem();
  return Find(AFormat) != nullptr;
}

bool TClipboard::TryGetData(std::string_view AFormat, std::string& AData) {
  std::lock_guard lock(FLock);
  SyncFromSystem();
  const TClipboardItem* item = Find(AFormat);
  AData = item ? item->Data : std::string();
  return item != nullptr;
}

bool TClipboard::TryGetText(std::u16string& AText) {
  std::string data;
  const bool found = TryGetData(ClipboardFormatUnicodeText, data);
  AText = ClipboardTextFromData(data);
  return found;
}

namespace {

// The text with every line ending as LF and without a last one.
std::u16string WithPlainLineEnds(std::u16string_view AText) {
  std::u16string out;
  out.reserve(AText.size());
  for (size_t i = 0; i < AText.size(); ++i) {
    if (AText[i] == u'\r') {
      // Skips the LF of a CR LF pair, so the pair yields one line end: "a\r\nb\r" becomes "a\nb".
      if (i + 1 < AText.size() && AText[i + 1] == u'\n') ++i;
      out += u'\n';
    } else {
      out += AText[i];
    }
  }
  if (!out.empty() && out.back() == u'\n') out.pop_back();
  return out;
}

}  // namespace

TClipboard::TCopyMark TClipboard::MarkContent() {
  std::lock_guard lock(FLock);
  // Takes in any foreign copy first, so that the serial and both texts describe the same content.
  SyncFromSystem();
  TCopyMark mark;
  mark.Serial = FSerial;
  if (const TClipboardItem* text = Find(ClipboardFormatUnicodeText)) mark.Text = ClipboardTextFromData(text->Data);
  mark.SystemText = FSystemSnapshot.Text;
  return mark;
}

bool TClipboard::Holds(const TCopyMark& AMark) {
  std::lock_guard lock(FLock);
  SyncFromSystem();
  if (FSerial == AMark.Serial) return true;
  const TClipboardItem* item = Find(ClipboardFormatUnicodeText);
  if (!item) return false;
  const std::u16string now = WithPlainLineEnds(ClipboardTextFromData(item->Data));
  // Either text may match, since the system side can hand ours back altered.
  return now == WithPlainLineEnds(AMark.Text) || (AMark.SystemText && now == WithPlainLineEnds(*AMark.SystemText));
}

std::vector<std::string> TClipboard::Formats() {
  std::lock_guard lock(FLock);
  SyncFromSystem();
  std::vector<std::string> names;
  for (const TClipboardItem& item : FItems) names.push_back(item.Format);
  return names;
}

void TClipboard::SetSystemClipboard(std::shared_ptr<ISystemClipboard> ASystem) {
  std::lock_guard lock(FLock);
  FSystem = std::move(ASystem);
  FSystemSnapshot = ReadSystemState();
}

TClipboard::TSystemState TClipboard::ReadSystemState() {
  TSystemState state;
  if (!FSystem) return state;
  state.Generation = FSystem->Generation();
  std::u16string text;
  // A failed read leaves Text unset, which compares as different from an empty text.
  if (FSystem->TryGetText(text)) state.Text = std::move(text);
  return state;
}

// Another program's copy replaces ours whole: our other formats described the old content.
void TClipboard::SyncFromSystem() {
  if (!FSystem) return;
  TSystemState now = ReadSystemState();
  if (now == FSystemSnapshot) return;
  // A foreign copy counts as new content too, which makes Holds fall back to comparing texts.
  ++FSerial;
  FItems.clear();
  if (now.Text) FItems.push_back(MakeClipboardTextItem(*now.Text));
  for (std::string_view format : {ClipboardFormatHtml, ClipboardFormatPng, ClipboardFormatDib}) {
    std::string data;
    if (FSystem->TryGetData(format, data) && !data.empty()) FItems.push_back({std::string(format), std::move(data)});
  }
  FSystemSnapshot = std::move(now);
}

// The pointer refers into FItems: use it only under the lock and before the list changes.
const TClipboardItem* TClipboard::Find(std::string_view AFormat) const {
  for (const TClipboardItem& item : FItems)
    if (item.Format == AFormat) return &item;
  return nullptr;
}

// Never destroyed: backends and windows held in other static objects unplug the system clipboard
// from their destructors at exit, which may run after this file's statics are gone.
TClipboard& Clipboard() {
  static TClipboard& clipboard = *new TClipboard;
  return clipboard;
}

}  // namespace Quadrivon::Platform
