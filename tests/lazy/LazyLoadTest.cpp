// A program linked to load cairo, fontconfig and ICU on first use (see platform/lazy): each
// library comes in with the first call of one of its functions, and the calls behave as if the
// library were linked directly, whatever their arguments and whichever thread makes them.

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unicode/ucnv.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

bool IsMapped(const char* ASoName) {
  struct TSearch {
    const char* Name;
    bool Found = false;
  } search{ASoName};
  dl_iterate_phdr(
      [](dl_phdr_info* AInfo, std::size_t, void* AData) {
        auto* s = static_cast<TSearch*>(AData);
        if (AInfo->dlpi_name && std::strstr(AInfo->dlpi_name, s->Name)) s->Found = true;
        return 0;
      },
      &search);
  return search.Found;
}

// Arguments in vector registers reach the library intact on the call that loads it.
TEST(LazyLibraries, ALibraryComesInWithItsFirstCallAndDrawsAsLinked) {
  EXPECT_FALSE(IsMapped("libcairo.so"));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4);
  EXPECT_TRUE(IsMapped("libcairo.so"));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.2, 0.6, 1.0);
  cairo_rectangle(cr, 1.0, 1.0, 2.0, 2.0);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const auto* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  auto pixel = [&](int AX, int AY) {
    uint32_t value;
    std::memcpy(&value, data + AY * stride + AX * 4, 4);
    return value & 0xFFFFFFu;
  };
  EXPECT_EQ(pixel(1, 1), 0x3399FFu);
  EXPECT_EQ(pixel(2, 2), 0x3399FFu);
  EXPECT_EQ(pixel(0, 0), 0u);
  EXPECT_EQ(pixel(3, 3), 0u);
  cairo_surface_destroy(surface);
}

// ucnv_convert takes seven arguments: the last comes on the stack.
TEST(LazyLibraries, ArgumentsOnTheStackReachTheLibrary) {
  char target[16] = {};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucnv_convert("ISO-8859-1", "UTF-8", target, sizeof target, "caf\xC3\xA9", 5, &status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  EXPECT_EQ(std::string(target, static_cast<std::size_t>(length)), "caf\xE9");
}

// Threads that make the first call at once all reach the library, and find the same function.
TEST(LazyLibraries, ThreadsRacingToTheFirstCallAllReachTheLibrary) {
  constexpr int Threads = 8;
  std::latch start(Threads);
  std::vector<int> versions(Threads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < Threads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      versions[static_cast<std::size_t>(i)] = FcGetVersion();
    });
  for (auto& thread : threads) thread.join();
  const int version = FcGetVersion();
  EXPECT_GT(version, 0);
  for (int v : versions) EXPECT_EQ(v, version);
}

}  // namespace
