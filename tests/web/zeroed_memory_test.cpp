// The page's calloc under Node: every block it hands out reads as zeros, whether it was carved from memory used and
// freed before, from memory the heap has just grown into, or from both at once, and an impossible size is refused.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

bool AllZero(const void* block, std::size_t bytes) {
    const auto* at = static_cast<const unsigned char*>(block);
    for (std::size_t i = 0; i < bytes; ++i) {
        if (at[i] != 0) {
            return false;
        }
    }
    return true;
}

// A block written over, handed back and asked for again as zeros.
void CheckReused(std::size_t bytes, const char* what) {
    void* dirty = std::malloc(bytes);
    Check(dirty != nullptr, what);
    if (dirty == nullptr) {
        return;
    }
    std::memset(dirty, 0xA5, bytes);
    std::free(dirty);
    void* block = std::calloc(bytes / 8, 8);
    Check(block != nullptr && AllZero(block, bytes), what);
    std::free(block);
}

}  // namespace

int main() {
    CheckReused(24, "a small block used before");
    CheckReused(4096, "a page-sized block used before");
    CheckReused(std::size_t{1} << 20, "a 1 MiB block used before");

    // Beyond everything the heap holds: the block comes from memory the heap grows into. Used and freed, it lies
    // below the break when asked for again.
    const std::size_t large = std::size_t{48} << 20;
    void* fresh = std::calloc(large, 1);
    Check(fresh != nullptr && AllZero(fresh, large), "a 48 MiB block from memory the heap grows into");
    if (fresh != nullptr) {
        std::memset(fresh, 0x5A, large);
    }
    std::free(fresh);
    void* again = std::calloc(large, 1);
    Check(again != nullptr && AllZero(again, large), "the same 48 MiB asked for again after use");
    if (again != nullptr) {
        std::memset(again, 0x5A, large);
    }
    std::free(again);
    // Larger than the freed block: part of it was used before, the rest is new to the heap.
    void* straddling = std::calloc(2, large);
    Check(straddling != nullptr && AllZero(straddling, 2 * large), "a block partly used before and partly new");
    std::free(straddling);

    Check(std::calloc(std::numeric_limits<std::size_t>::max() / 2, 4) == nullptr, "a size that overflows");
    std::printf("%s\n", failures == 0 ? "all zero" : "some block was not zero");
    return failures == 0 ? 0 : 1;
}
