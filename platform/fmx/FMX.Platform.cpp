/*
 * Answers requests for the screen's scale and size and for clipboard access, through service
 * objects kept in a map by interface identifier. The registry is one process-wide object whose
 * constructor registers the built-in services, so a lookup finds them from the first call. Adding
 * a service under an identifier already in use replaces the earlier one. Screen figures are worked
 * out from the active or main form at each call, and clipboard calls go straight to the platform
 * clipboard.
 */
#include "FMX.Platform.hpp"

#include "FMX.Forms.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"

namespace Fmx {

namespace P = Quadrivon::Platform;

namespace {

class TScreenService final : public IFMXScreenService {
 public:
  float GetScreenScale() override {
    const TForm* form = ScaleForm();
    return form ? form->WindowScale() : 1.0f;
  }
  TPointF GetScreenSize() override {
    // Device pixels divided by the scale give logical units: at scale 1.5 the result is 1280 by
    // 720.
    const float scale = GetScreenScale();
    // platform/ui does not tell the monitor's size; the headless screen and Xvfb's default are
    // 1920 by 1080 device pixels at most, which is what the layer reports.
    return {1920 / scale, 1080 / scale};
  }

 private:
  static const TForm* ScaleForm() {
    if (const TForm* form = ActiveForm()) return form;
    return Application()->MainForm;
  }
};

class TClipboardService final : public IFMXExtendedClipboardService {
 public:
  bool HasCustomFormat(const std::string& AName) override { return P::Clipboard().HasFormat(AName); }
  bool GetCustomFormat(const std::string& AName, std::string& AData) override {
    return P::Clipboard().TryGetData(AName, AData);
  }
  void SetCustomFormat(const std::string& AName, const std::string& AData) override {
    P::TClipboard& clipboard = P::Clipboard();
    std::vector<P::TClipboardItem> items;
    // The formats already held are gathered first because SetContent takes the whole item list at
    // once. An old entry named AName is skipped, so the name occurs only once.
    for (const std::string& format : clipboard.Formats()) {
      std::string data;
      if (format != AName && clipboard.TryGetData(format, data)) items.push_back({format, std::move(data)});
    }
    items.push_back({AName, AData});
    clipboard.SetContent(std::move(items));
  }
  TValue GetClipboard() override {
    P::TClipboard& clipboard = P::Clipboard();
    std::string data;
    // A picture wins over text, and PNG over a packed bitmap, which is converted only when no PNG
    // can be had. A picture that fails to load gives an empty value; the text is not tried.
    if (clipboard.TryGetData(P::ClipboardFormatPng, data) || ReadDib(clipboard, data)) {
      auto bitmap = std::make_shared<TBitmap>();
      if (bitmap->LoadFromBytes({reinterpret_cast<const uint8_t*>(data.data()), data.size()})) return TValue(bitmap);
      return {};
    }
    std::u16string text;
    if (clipboard.TryGetText(text) && !text.empty()) return TValue(text);
    return {};
  }
  void SetClipboard(const TValue& AValue) override {
    P::TClipboard& clipboard = P::Clipboard();
    if (AValue.IsString()) {
      clipboard.SetText(AValue.AsString());
    } else if (AValue.IsBitmap()) {
      const std::string png = AValue.AsBitmap()->SaveToPngBytes();
      if (png.empty()) clipboard.Clear();
      else clipboard.SetContent({P::TClipboardItem{std::string(P::ClipboardFormatPng), png}});
    } else {
      // Reached for an empty value and also for a null bitmap pointer, since IsBitmap is false for
      // one.
      clipboard.Clear();
    }
  }

 private:
  static bool ReadDib(P::TClipboard& AClipboard, std::string& AData) {
    std::string dib;
    if (!AClipboard.TryGetData(P::ClipboardFormatDib, dib)) return false;
    AData = P::BmpFileFromDib(dib);
    return !AData.empty();
  }
};

}  // namespace

TPlatformServices::TPlatformServices() { RestoreDefaultServices(); }

TPlatformServices* TPlatformServices::Current() {
  static TPlatformServices services;
  return &services;
}

void TPlatformServices::RestoreDefaultServices() {
  FServices[IFMXScreenService::IID] = std::make_shared<TScreenService>();
  auto clipboard = std::make_shared<TClipboardService>();
  // One object answers both clipboard identifiers. Services added under other identifiers are left
  // in place.
  FServices[IFMXClipboardService::IID] = clipboard;
  FServices[IFMXExtendedClipboardService::IID] = clipboard;
}

void TPlatformServices::AddPlatformService(const TGUID& AIID, std::shared_ptr<IInterface> AService) {
  // A null service is ignored, so it cannot unregister an entry; RemovePlatformService does that.
  if (AService) FServices[AIID] = std::move(AService);
}

void TPlatformServices::RemovePlatformService(const TGUID& AIID) { FServices.erase(AIID); }

std::shared_ptr<IInterface> TPlatformServices::GetPlatformService(const TGUID& AIID) const {
  const auto it = FServices.find(AIID);
  return it == FServices.end() ? nullptr : it->second;
}

bool TPlatformServices::SupportsPlatformService(const TGUID& AIID, std::shared_ptr<IInterface>& AService) const {
  AService = GetPlatformService(AIID);
  return AService != nullptr;
}

}  // namespace Fmx
