#pragma once
// The platform services: a registry of service objects by interface identifier, asked for with
// TPlatformServices::Current()->SupportsPlatformService. This layer registers two:
//  - IFMXScreenService: the screen's scale (device pixels per logical unit) and size, from the
//    active form's window (else the main form's, else the first shown form's; 1 without one). A
//    host or test may register its own in place of it.
//  - IFMXClipboardService: the clipboard's content as a TValue holding a string or a TBitmap,
//    over platform/clipboard (and through it the system clipboard where a backend bridges it):
//    text as Unicode text, pictures as PNG (a packed bitmap is read too). Pictures larger than
//    TBitmap takes (MaxBitmapPixels) are refused on reading: the value is empty then. The same
//    object answers IFMXExtendedClipboardService for the other named formats (HTML among them).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "FMX.Graphics.hpp"

namespace Fmx {

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0, D3 = 0;
  uint8_t D4[8] = {};
  friend bool operator==(const TGUID&, const TGUID&) = default;
  friend auto operator<=>(const TGUID&, const TGUID&) = default;
};

class IInterface {
 public:
  virtual ~IInterface() = default;
};

// A value of one of the kinds the services hand over: nothing, a string or a bitmap.
class TValue {
 public:
  TValue() = default;
  TValue(std::u16string AText) : FValue(std::move(AText)) {}
  TValue(std::shared_ptr<TBitmap> ABitmap) : FValue(std::move(ABitmap)) {}
  bool IsEmpty() const noexcept { return FValue.index() == 0; }
  bool IsString() const noexcept { return FValue.index() == 1; }
  bool IsBitmap() const noexcept { return FValue.index() == 2 && std::get<2>(FValue); }
  // The string, or empty for another kind.
  std::u16string AsString() const { return IsString() ? std::get<1>(FValue) : std::u16string(); }
  // The bitmap, or null for another kind.
  std::shared_ptr<TBitmap> AsBitmap() const { return FValue.index() == 2 ? std::get<2>(FValue) : nullptr; }

 private:
  std::variant<std::monostate, std::u16string, std::shared_ptr<TBitmap>> FValue;
};

class IFMXScreenService : public IInterface {
 public:
  static constexpr TGUID IID{0xBBA246B6, 0x8DEF, 0x4490, {0x9D, 0x9C, 0xD2, 0xCB, 0xE6, 0x25, 0x1A, 0x24}};
  virtual float GetScreenScale() = 0;
  // Logical units.
  virtual TPointF GetScreenSize() = 0;
};

class IFMXClipboardService : public IInterface {
 public:
  static constexpr TGUID IID{0xCC9F70B3, 0xE5AE, 0x4E01, {0xA6, 0xFB, 0xE3, 0xFC, 0x54, 0xF5, 0xC5, 0x4E}};
  // A bitmap when the clipboard holds a picture, else its text (empty: nothing).
  virtual TValue GetClipboard() = 0;
  // A string is copied as text, a bitmap as a picture; an empty value clears the clipboard.
  virtual void SetClipboard(const TValue& AValue) = 0;
};

// Named formats beyond text and pictures, as platform/clipboard holds them ("HTML Format" with
// its header, as the core's HTML clipboard routines write it; "PNG"; a host's own names). Setting
// a format adds it to what the clipboard holds (the last copy's text stays).
class IFMXExtendedClipboardService : public IFMXClipboardService {
 public:
  static constexpr TGUID IID{0x9A4F3B20, 0x61C4, 0x4F6E, {0x8D, 0x2B, 0x3E, 0x51, 0x7C, 0x90, 0xA4, 0x16}};
  virtual bool HasCustomFormat(const std::string& AName) = 0;
  // False, with AData empty, when the clipboard does not hold the format.
  virtual bool GetCustomFormat(const std::string& AName, std::string& AData) = 0;
  virtual void SetCustomFormat(const std::string& AName, const std::string& AData) = 0;
};

class TPlatformServices {
 public:
  static TPlatformServices* Current();
  void AddPlatformService(const TGUID& AIID, std::shared_ptr<IInterface> AService);
  void RemovePlatformService(const TGUID& AIID);
  std::shared_ptr<IInterface> GetPlatformService(const TGUID& AIID) const;
  bool SupportsPlatformService(const TGUID& AIID, std::shared_ptr<IInterface>& AService) const;
  template <typename T>
  bool SupportsPlatformService(std::shared_ptr<T>& AService) const {
    AService = std::dynamic_pointer_cast<T>(GetPlatformService(T::IID));
    return AService != nullptr;
  }
  // Puts the layer's own screen and clipboard services back (a test that replaced one).
  void RestoreDefaultServices();

 private:
  TPlatformServices();
  std::map<TGUID, std::shared_ptr<IInterface>> FServices;
};

}  // namespace Fmx
