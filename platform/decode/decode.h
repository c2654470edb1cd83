#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/decode/decode_error.h"
#include "platform/decode/picture_bytes.h"
#include "platform/picture.h"

namespace clipmill {

// Refused as TooLarge beyond these, checked from the header before any allocation.
constexpr std::int64_t MaxPictureSide = 16384;
constexpr std::int64_t MaxPicturePixels = 128LL * 1024 * 1024;

using DecodeResult = std::variant<Picture, DecodeError>;

// Sees the picture's pixels in row order, each exactly once and with its final colour, as soon as the decoder
// has them: when each decoder hands its rows on (row by row, by bands, or the whole picture at the end) is its
// row of ModesTable (decoder_modes.h). Answering false stops the decode, which then ends as Stopped. Rows may be
// handed on before the decode fails, so an observer that keeps anything must undo it when the decode does not
// give a picture.
class RowObserver {
public:
    RowObserver() = default;
    RowObserver(const RowObserver&) = delete;
    RowObserver& operator=(const RowObserver&) = delete;
    virtual ~RowObserver() = default;
    // `count` whole rows of `width` pixels, one after the other, left to right and top to bottom. Rows stay where
    // they are until the decode ends, so an observer may look back at a row it saw before; one that does not need
    // the picture may look back at the last row of its previous call only.
    virtual bool SeeRows(const ColourValue* rows, std::int32_t width, std::int32_t count) = 0;

    // False for an observer that takes all it needs from the rows: the decode then gives an empty picture, and a
    // decoder that may use the ring holds only two rows, handing on one row a call.
    [[nodiscard]] virtual bool NeedsPicture() const { return true; }

protected:
    RowObserver(RowObserver&&) = default;
    RowObserver& operator=(RowObserver&&) = default;
};

// A format the decoders read, and the name extensions its files usually carry (".bmp"). The content decides the
// format; the extensions are for the file choosers' listings.
struct PictureFormat {
    std::string_view Name;
    std::span<const std::string_view> Extensions;
};

// The formats in the order DecodePicture tries them.
std::span<const PictureFormat> PictureFormats();
// "BMP, JPEG, TGA, PNG or TIFF", for texts that name them.
std::string PictureFormatNames();

// Told how far each decode has come, each time its rows are handed on (as RowObserver sees them); answering false
// cancels the decode, which then ends as Cancelled. One for the whole process and none unless a backend that shows
// a load's progress sets one (WatchDecodes); it must outlive the decodes it watches.
class DecodeWatcher {
public:
    DecodeWatcher() = default;
    DecodeWatcher(const DecodeWatcher&) = delete;
    DecodeWatcher& operator=(const DecodeWatcher&) = delete;
    virtual ~DecodeWatcher() = default;
    virtual bool RowsDecoded(std::int32_t rows, std::int32_t height) = 0;

protected:
    DecodeWatcher(DecodeWatcher&&) = default;
    DecodeWatcher& operator=(DecodeWatcher&&) = default;
};
// Sets the watcher of the decodes that begin from now on; nullptr for none.
void WatchDecodes(DecodeWatcher* watcher);
DecodeWatcher* WatchingDecodes();


// Tries BMP, JPEG, TGA, PNG and TIFF in this order (PictureFormats()); the first that accepts the content decodes it.
// Alpha is dropped without touching red, green or blue. A picture it returns is never empty (but for an observer
// that does not need it) and always Consistent(): a decoder that broke that rule ends as Corrupt. Bytes that a file
// could not give end the decode as Truncated (or whatever the format's decoder makes of missing data).
DecodeResult DecodePicture(PictureBytes& bytes, RowObserver* observer = nullptr);
DecodeResult DecodePicture(std::span<const std::uint8_t> bytes, RowObserver* observer = nullptr);

// One format each; NotRecognised when the content is not of that format, so that the next one can try.
DecodeResult DecodeBmp(std::span<const std::uint8_t> bytes, RowObserver* observer = nullptr);
DecodeResult DecodeJpeg(std::span<const std::uint8_t> bytes, RowObserver* observer = nullptr);
// Claims only a header valid for TGA image types 1, 2, 3, 9, 10 or 11; colour-mapped pictures with 16-bit
// indexes are UnsupportedVariant.
DecodeResult DecodeTga(std::span<const std::uint8_t> bytes, RowObserver* observer = nullptr);
DecodeResult DecodePng(std::span<const std::uint8_t> bytes, RowObserver* observer = nullptr);
DecodeResult DecodeTiff(std::span<const std::uint8_t> bytes, RowObserver* observer = nullptr);

}  // namespace clipmill
