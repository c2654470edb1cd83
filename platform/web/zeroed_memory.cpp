// calloc for the page. Emscripten's own clears every block it hands out, even memory the heap has only just grown
// into: the census tables (18 MiB of zeros) would then be written in full before the open-file dialog, and kept
// resident, where the desktop's calloc maps untouched zero pages. WebAssembly memory starts as zeros and the heap's
// break never moves down (Emscripten's malloc never gives memory back), so nothing has ever written at or above the
// break: only the part of a block below the break as it was before the allocation needs clearing.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

extern "C" {

void* emscripten_builtin_malloc(std::size_t size);

void* calloc(std::size_t count, std::size_t size) {
    if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) {
        return nullptr;
    }
    const std::size_t bytes = count * size;
    const auto untouched = reinterpret_cast<std::uintptr_t>(sbrk(0));
    void* block = emscripten_builtin_malloc(bytes);
    if (block != nullptr) {
        const auto start = reinterpret_cast<std::uintptr_t>(block);
        const std::uintptr_t end = start + bytes;
        const std::uintptr_t used = end < untouched ? end : untouched;
        if (used > start) {
            std::memset(block, 0, used - start);
        }
    }
    return block;
}

}  // extern "C"
