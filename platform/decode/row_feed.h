#pragma once

// The decoders' side of RowObserver: where they write their rows and how the rows reach the observer.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/decode/decode.h"
#include "platform/decode/decoder_modes.h"

namespace clipmill {

// Holds the picture a decoder writes and hands its finished rows on to the observer, each once, as the
// decoder's row of ModesTable says. DecodePicture makes one for each decoder it tries and finishes it.
class RowFeed {
public:
    explicit RowFeed(RowObserver* observer) : Observer_(observer), Watcher_(WatchingDecodes()) {}
    RowFeed(const RowFeed&) = delete;
    RowFeed& operator=(const RowFeed&) = delete;
    RowFeed(RowFeed&&) = delete;
    RowFeed& operator=(RowFeed&&) = delete;
    ~RowFeed() = default;

    // Gives the decoder room for a picture of `width` x `height` pixels, whose size the caller has checked with
    // CheckPictureSize. The pixels are not cleared: the decoder writes every one of them or fails (a fresh page
    // that is never written costs nothing). For a variant that may use the ring and an observer that does not
    // need the picture, the room is two rows that Row(y) takes in turns, so that each row must be handed on with
    // Upto(y + 1) before row y + 2 is begun.
    void SizeUncleared(Variant variant, std::int32_t width, std::int32_t height);

    // Where row y is written.
    [[nodiscard]] ColourValue* Row(std::int32_t y) {
        if (Ring_) {
            return RingPixels_.data() + static_cast<std::size_t>(y % RingRows) * static_cast<std::size_t>(Width_);
        }
        return Picture_.Pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(Picture_.Width);
    }

    // The whole picture, for a decoder that writes it in other ways than by rows (libtiff's bands, a run-length
    // BMP's runs) or turns it once written; never in a ring.
    [[nodiscard]] Picture& ThePicture() { return Picture_; }

    // Hands on rows [already handed on, rows); false once the observer has asked to stop or the watcher to cancel.
    bool Upto(std::int32_t rows);

    // The decode's result: Cancelled if the watcher cancelled it; the failure if any; Stopped if the observer asked
    // to stop at any point; otherwise the
    // picture, held here to its invariant and to the decoder's modes (a decoder that broke them ends as Corrupt),
    // with every row handed on, and empty for an observer that does not need it.
    DecodeResult Finish(std::optional<DecodeError> failure);

private:
    static constexpr std::int32_t RingRows = 2;
    static constexpr std::int32_t PieceRows = 64;

    RowObserver* Observer_;
    DecodeWatcher* Watcher_;
    const DecoderModes* Modes_ = nullptr;
    Picture Picture_;
    bool Ring_ = false;
    PixelStore RingPixels_;
    std::int32_t Width_ = 0;  // the ring's picture's sides; a picture has its own
    std::int32_t Height_ = 0;
    std::int32_t Fed_ = 0;
    bool Stopped_ = false;
    bool Cancelled_ = false;
};

}  // namespace clipmill
