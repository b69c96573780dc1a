// Preloaded into a program under test (testing/allocation_bound.hpp): its
// operator new refuses every allocation larger than RIRORER_TEST_MAX_ALLOCATION
// bytes with std::bad_alloc, as the standard library does when memory runs
// out, so that a test meets the program's own handling of that. The sanitized
// build's operator new ends the program instead of throwing; this one takes
// its place there too, its memory coming from the sanitizer's malloc.
#include <cstdlib>
#include <new>

namespace {

std::size_t allocation_bound() {
  static const std::size_t bound = [] {
    const char* text = std::getenv("RIRORER_TEST_MAX_ALLOCATION");
    return text ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : std::size_t{0};
  }();
  return bound;
}

void* allocate(std::size_t size) noexcept {
  const std::size_t bound = allocation_bound();
  if (bound != 0 && size > bound) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* memory = allocate(size)) return memory;
  throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
