// The resolver behind the stubs that scripts/lazy_stubs.py writes for an executable: the first
// call of a function of a library loaded on first use lands here, on whichever thread makes it.

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Laid out as the generated assembly writes each library's record.
struct TLazyLibrary {
  const char* SoName;
  const int32_t* NameOffsets;  // each name's offset from the table itself
  std::atomic<void*>* Slots;
  std::atomic<void*> Handle;
};

[[noreturn]] void Fail(const char* AWhat) {
  // What the dynamic loader would have said at start-up had the library been linked directly.
  std::fprintf(stderr, "%s\n", AWhat);
  std::abort();
}

}  // namespace

// Opens the library once (dlopen counts references, so two threads that race here both get the
// same handle), finds the function and keeps it in its slot: the stub jumps straight there from
// then on (two threads that race over one slot store the same address). Never returns without
// an address.
extern "C" [[gnu::visibility("hidden")]] void* QdvLazyResolve(TLazyLibrary* ALibrary, unsigned AIndex) {
  void* handle = ALibrary->Handle.load(std::memory_order_acquire);
  if (!handle) {
    handle = dlopen(ALibrary->SoName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) Fail(dlerror());
    ALibrary->Handle.store(handle, std::memory_order_release);
  }
  const char* name = reinterpret_cast<const char*>(ALibrary->NameOffsets) + ALibrary->NameOffsets[AIndex];
  void* function = dlsym(handle, name);
  if (!function) Fail(dlerror());
  ALibrary->Slots[AIndex].store(function, std::memory_order_release);
  return function;
}
