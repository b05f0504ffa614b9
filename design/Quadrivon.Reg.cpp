/*
 * Fills a registration table with component classes and their palette pictures. Register has
 * Describe build one throwaway instance of each class to learn its published property names, then
 * passes the entries to the table, and copies the embedded pictures in afterwards. A repeated call
 * builds the instances again, but the name checks keep the table unchanged.
 */
#include "Quadrivon.Reg.hpp"

#include <algorithm>
#include <memory>
#include <typeinfo>

#include "Quadrivon.AI.Chat.Composer.hpp"
#include "Quadrivon.AI.Chat.View.hpp"
#include "Quadrivon.Reg.Internal.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Vcl.Controls.hpp"

namespace Quadrivon::Design {

namespace {

template <class T>
::Vcl::TComponentFactory FactoryOf() {
  return [](::Vcl::TComponent* AOwner) -> ::Vcl::TComponent* { return new T(AOwner); };
}

// The names a fresh instance publishes; the class becomes known to the property-bag reader too.
TRegisteredClass Describe(const std::u16string& AClassName, ::Vcl::TComponentFactory AFactory) {
  TRegisteredClass result{AClassName, AFactory, {}};
  // Without a factory the entry keeps only its name, and the property-bag reader is not told of
  // the class.
  if (!AFactory) return result;
  // Made without an owner, so the unique_ptr alone frees it on return.
  std::unique_ptr<::Vcl::TComponent> instance(AFactory(nullptr));
  if (!instance) return result;
  ::Vcl::TPublishedList published;
  instance->GetPublishedProperties(published);
  for (const ::Vcl::TPublishedProperty& property : published) result.PublishedProperties.push_back(property.Name);
  // Through this reference typeid yields the class actually built, such as TQuadrivon, not
  // TComponent.
  const ::Vcl::TComponent& made = *instance;
  ::Vcl::RegisterComponentClass(AClassName, typeid(made), AFactory);
  return result;
}

}  // namespace

std::u16string TPaletteImage::FileName() const { return ResourceName + (Kind == pikBitmap ? u".bmp" : u".png"); }

void TRegistrationTable::RegisterComponents(const std::u16string& APage, std::vector<TRegisteredClass> AClasses) {
  TPalettePage* page = nullptr;
  for (TPalettePage& existing : Pages)
    if (existing.Name == APage) page = &existing;
  // Growing Pages can move its elements, so pointers from an earlier FindPage may dangle
  // afterwards.
  if (!page) page = &Pages.emplace_back(TPalettePage{APage, {}});
  for (TRegisteredClass& registered : AClasses) {
    // Checked against the growing list, so a name repeated within AClasses is also added once; the
    // first entry wins.
    const bool known = std::any_of(page->Classes.begin(), page->Classes.end(), [&](const TRegisteredClass& AClass) {
      return AClass.ClassName == registered.ClassName;
    });
    if (!known) page->Classes.push_back(std::move(registered));
  }
}

const TPalettePage* TRegistrationTable::FindPage(const std::u16string& AName) const {
  for (const TPalettePage& page : Pages)
    if (page.Name == AName) return &page;
  return nullptr;
}

const TPaletteImage* TRegistrationTable::FindImage(const std::u16string& AResourceName) const {
  for (const TPaletteImage& image : Images)
    if (image.ResourceName == AResourceName) return &image;
  return nullptr;
}

void Register(TRegistrationTable& ATable) {
  ATable.RegisterComponents(u"Quadrivon",
                            {Describe(u"TQuadrivon", FactoryOf<Vcl::TQuadrivon>()),
                             Describe(u"TQuadrivonAIChatView", FactoryOf<Vcl::TQuadrivonAIChatView>()),
                             Describe(u"TQuadrivonAIChatComposer", FactoryOf<Vcl::TQuadrivonAIChatComposer>())});
  for (const Internal::TEmbeddedImage& image : Internal::EmbeddedImages) {
    if (ATable.FindImage(image.Name)) continue;
    // The explicit size keeps zero bytes in the picture data from ending the string early.
    ATable.Images.push_back({image.Name, image.Bitmap ? pikBitmap : pikPng, image.Width, image.Height, image.Bits,
                             std::string(reinterpret_cast<const char*>(image.Data), image.Size)});
  }
}

}  // namespace Quadrivon::Design
