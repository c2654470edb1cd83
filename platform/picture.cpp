#include "platform/picture.h"

#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace clipmill {

namespace {

constexpr std::size_t HugePage = 2U * 1024 * 1024;
// Below this a block is left to the ordinary heap: half a huge page of slack would cost more than it saves.
constexpr std::size_t LargeBlock = HugePage / 2;

std::size_t HugePageRounded(std::size_t bytes) { return (bytes + HugePage - 1) / HugePage * HugePage; }

}  // namespace

void* AllocatePixelMemory(std::size_t bytes) {
    if (bytes < LargeBlock) {
        return ::operator new(bytes);
    }
    if (bytes > static_cast<std::size_t>(-1) - HugePage) {
        throw std::bad_alloc();
    }
    const std::size_t rounded = HugePageRounded(bytes);
    // The global operator new, as for small blocks, so that a program that replaces it (a test filling fresh
    // memory with a pattern) sees every block of pixels.
    void* memory = ::operator new(rounded, std::align_val_t{HugePage});
#ifdef __linux__
    madvise(memory, rounded, MADV_HUGEPAGE);  // only advice: without huge pages the block works all the same
#endif
    return memory;
}

void FreePixelMemory(void* memory, std::size_t bytes) noexcept {
    if (bytes < LargeBlock) {
        ::operator delete(memory);
    } else {
        ::operator delete(memory, std::align_val_t{HugePage});
    }
}

}  // namespace clipmill
