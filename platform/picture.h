#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace clipmill {

// Red in bits 0-7, green in bits 8-15, blue in bits 16-23; bits 24-31 are always zero.
using ColourValue = std::uint32_t;

// Keeps red, green and blue: whatever a pixel carries above them never indexes past a colour table.
constexpr ColourValue ColourMask = 0xFFFFFF;

constexpr ColourValue MakeColour(int red, int green, int blue) {
    return static_cast<ColourValue>(red & 255) | (static_cast<ColourValue>(green & 255) << 8) |
           (static_cast<ColourValue>(blue & 255) << 16);
}
constexpr int Red(ColourValue v) { return static_cast<int>(v & 255U); }
constexpr int Green(ColourValue v) { return static_cast<int>((v >> 8) & 255U); }
constexpr int Blue(ColourValue v) { return static_cast<int>((v >> 16) & 255U); }

constexpr ColourValue Black = 0;
constexpr ColourValue PureRed = 255;

// Memory for pixels. Blocks of a megabyte or more are aligned to 2 MiB and asked for as huge pages: a large
// picture is fresh memory that every row faults in, and on a virtual machine those faults can cost more than the
// decoding; the alignment also lets vectorised decoders store whole lines at once.
void* AllocatePixelMemory(std::size_t bytes);
void FreePixelMemory(void* memory, std::size_t bytes) noexcept;

// Leaves a pixel made without a value uninitialised (resize(n), vector(n)): a decoder writes every pixel it
// delivers, and clearing hundreds of megabytes first costs a whole pass over fresh memory. Pixels given a value
// (assign, resize(n, colour)) are filled as usual.
template <typename T>
struct UninitialisedAllocator {
    using value_type = T;

    UninitialisedAllocator() noexcept = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>& /*other*/) noexcept {}

    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(AllocatePixelMemory(count * sizeof(T)));
    }
    void deallocate(T* memory, std::size_t count) noexcept { FreePixelMemory(memory, count * sizeof(T)); }

    template <typename U>
    void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    bool operator==(const UninitialisedAllocator<U>& /*other*/) const noexcept {
        return true;
    }
};

using PixelStore = std::vector<ColourValue, UninitialisedAllocator<ColourValue>>;

// A decoded picture: rows top to bottom, each row left to right, 8 bits per channel. Every picture the
// program reads is Consistent(): DecodePicture returns no other.
struct Picture {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    PixelStore Pixels;

    static Picture Filled(std::int32_t width, std::int32_t height, ColourValue colour) {
        Picture p;
        p.Width = width;
        p.Height = height;
        p.Pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), colour);
        return p;
    }
    [[nodiscard]] bool Empty() const { return Width <= 0 || Height <= 0; }
    // The picture's one invariant: no negative side, and exactly Width x Height pixels.
    [[nodiscard]] bool Consistent() const {
        return Width >= 0 && Height >= 0 &&
               Pixels.size() == static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height);
    }
    [[nodiscard]] bool Contains(std::int64_t x, std::int64_t y) const {
        return x >= 0 && y >= 0 && x < Width && y < Height;
    }
    // Caller guarantees Contains(x, y).
    [[nodiscard]] ColourValue At(std::int32_t x, std::int32_t y) const {
        return Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(x)];
    }
    ColourValue& At(std::int32_t x, std::int32_t y) {
        return Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(x)];
    }
};

}  // namespace clipmill
