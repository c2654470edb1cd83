#include "platform/decode/row_feed.h"

#include <algorithm>

namespace clipmill {

void RowFeed::SizeUncleared(Variant variant, std::int32_t width, std::int32_t height) {
    Modes_ = &ModesOf(variant);
    Ring_ = Modes_->MayUseRing && Observer_ != nullptr && !Observer_->NeedsPicture();
    Width_ = width;
    Height_ = height;
    const std::size_t rows = static_cast<std::size_t>(Ring_ ? std::min(height, RingRows) : height);
    PixelStore& pixels = Ring_ ? RingPixels_ : Picture_.Pixels;
    // A decoder sizes once; room left from another size would only be memory held for nothing.
    pixels = PixelStore();
    pixels.resize(rows * static_cast<std::size_t>(width));
    if (!Ring_) {
        Picture_.Width = width;
        Picture_.Height = height;
    }
}

bool RowFeed::Upto(std::int32_t rows) {
    if (Stopped_) {
        return false;
    }
    const std::int32_t height = Ring_ ? Height_ : Picture_.Height;
    rows = std::min(rows, height);
    if (Watcher_ != nullptr && !Watcher_->RowsDecoded(rows, height)) {
        Cancelled_ = Stopped_ = true;
        return false;
    }
    if (Observer_ == nullptr || rows <= Fed_) {
        return true;
    }
    if (Ring_) {
        // Row by row: only the last two rows are still there.
        for (; Fed_ < rows && !Stopped_; ++Fed_) {
            Stopped_ = !Observer_->SeeRows(Row(Fed_), Width_, 1);
        }
        return !Stopped_;
    }
    // A band at most PieceRows rows a call: a WebAssembly engine optimises a function once it has run for a while,
    // but a call already running keeps its first code, and a band may be the whole picture.
    while (Fed_ < rows && !Stopped_) {
        const std::int32_t count = std::min(rows - Fed_, PieceRows);
        Stopped_ = !Observer_->SeeRows(Row(Fed_), Picture_.Width, count);
        Fed_ += count;
    }
    return !Stopped_;
}

DecodeResult RowFeed::Finish(std::optional<DecodeError> failure) {
    if (Cancelled_) {
        return DecodeError::Cancelled;
    }
    if (Stopped_) {
        return DecodeError::Stopped;
    }
    if (failure) {
        return *failure;
    }
    // The one place that holds every decoder to the picture's invariant and to its row of ModesTable, so that no
    // reader re-checks them.
    if (Modes_ == nullptr || (Ring_ ? Height_ < 1 : Picture_.Empty() || !Picture_.Consistent())) {
        return DecodeError::Corrupt;
    }
    if (Observer_ != nullptr) {
        const std::int32_t height = Ring_ ? Height_ : Picture_.Height;
        const bool keptItsWord = Modes_->HandsOn == HandingOn::AtEnd ? Fed_ == 0 : Fed_ == height;
        if (!keptItsWord) {
            return DecodeError::Corrupt;
        }
        if (!Upto(height)) {
            return DecodeError::Stopped;
        }
        if (!Observer_->NeedsPicture()) {
            return Picture();
        }
    }
    return std::move(Picture_);
}

}  // namespace clipmill
