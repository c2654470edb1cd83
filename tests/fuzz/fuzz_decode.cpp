// libFuzzer entry point for one decoder; CLIPMILL_FUZZ_DECODER names which (DecodePicture tries them all).

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/decode/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const clipmill::DecodeResult result = clipmill::CLIPMILL_FUZZ_DECODER(std::span<const std::uint8_t>(data, size));
    if (const auto* picture = std::get_if<clipmill::Picture>(&result)) {
        // Touch the pixels so that a picture whose size and storage disagree shows up here.
        std::uint32_t mixed = 0;
        for (clipmill::ColourValue pixel : picture->Pixels) {
            mixed |= pixel;
        }
        if ((mixed & 0xFF000000U) != 0 || picture->Pixels.size() != static_cast<std::size_t>(picture->Width) *
                                                                        static_cast<std::size_t>(picture->Height)) {
            __builtin_trap();
        }
    }
    return 0;
}
