// Reading a picture file: only regular files are read, never past the size limit, whatever the path names and
// however the file changes while it is read; read as the decoder goes, a decode that stops early reads little.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/decode/decode.h"
#include "platform/decode/decoder_modes.h"
#include "tests/support/bmp_tga_writers.h"
#include "tests/support/picture_writers.h"

namespace clipmill {
namespace {

using namespace std::chrono_literals;

// Generous for a loaded machine, yet far below "forever".
constexpr auto NoBlockingDeadline = 20s;

class ReadPictureFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        Folder =
            std::filesystem::temp_directory_path() / ("clipmill_read_" + std::to_string(getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(Folder);
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }

    // The read runs apart, so that a read that blocks fails the test instead of hanging it. A blocked reader
    // cannot be cancelled: the process then ends at once, leaving the thread behind.
    static std::variant<FileBytes, DecodeError> ReadWithin(const std::filesystem::path& path) {
        auto reading = std::async(std::launch::async, [path] { return ReadPictureFile(path.string()); });
        if (reading.wait_for(NoBlockingDeadline) != std::future_status::ready) {
            ADD_FAILURE() << "reading " << path << " blocked";
            std::fflush(nullptr);
            std::_Exit(1);
        }
        return reading.get();
    }

    // The same for a file opened to be read as the decoder goes.
    static std::variant<std::unique_ptr<PictureBytes>, DecodeError> OpenWithin(const std::filesystem::path& path) {
        auto opening = std::async(std::launch::async, [path] { return PictureBytes::OpenFile(path.string()); });
        if (opening.wait_for(NoBlockingDeadline) != std::future_status::ready) {
            ADD_FAILURE() << "opening " << path << " blocked";
            std::fflush(nullptr);
            std::_Exit(1);
        }
        return opening.get();
    }

    static DecodeError Refusal(const std::variant<FileBytes, DecodeError>& result) {
        const DecodeError* error = std::get_if<DecodeError>(&result);
        EXPECT_NE(error, nullptr) << "read " << std::get<FileBytes>(result).size() << " bytes";
        return error != nullptr ? *error : DecodeError::Corrupt;
    }

    std::filesystem::path Folder;
};

TEST_F(ReadPictureFileTest, RefusesWhatIsNotARegularFileWithoutBlocking) {
    const std::filesystem::path fifo = Folder / "pipe.bmp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path link = Folder / "link.png";
    std::filesystem::create_symlink(fifo, link);
    const std::filesystem::path loop = Folder / "loop.png";
    std::filesystem::create_symlink(loop, loop);

    // A FIFO with no writer blocks a plain open forever; so do a terminal and /dev/zero's endless reads.
    for (const std::filesystem::path& path :
         {fifo, link, loop, Folder, std::filesystem::path("/dev/zero"), std::filesystem::path("/dev/tty"),
          std::filesystem::path("/dev/null"), std::filesystem::path("/nonexistent/clipmill/picture.png")}) {
        EXPECT_EQ(Refusal(ReadWithin(path)), DecodeError::CannotRead) << path;
        const auto opened = OpenWithin(path);
        ASSERT_TRUE(std::holds_alternative<DecodeError>(opened)) << path;
        EXPECT_EQ(std::get<DecodeError>(opened), DecodeError::CannotRead) << path;
    }
}

// A regular file whose opening stalls: another holder's write lease makes open() wait until the lease is
// given up, 45 s by default. Only a non-blocking open gets past it.
TEST_F(ReadPictureFileTest, RefusesARegularFileWhoseOpeningWouldBlock) {
    const std::filesystem::path held = Folder / "held.png";
    std::ofstream(held, std::ios::binary) << "\x89PNG";
    // The lease holder is told of the breaking open by SIGIO, which would end the test.
    const auto previous = std::signal(SIGIO, SIG_IGN);
    const int holder = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(fcntl(holder, F_SETLEASE, F_WRLCK), 0) << std::strerror(errno);
    EXPECT_EQ(Refusal(ReadWithin(held)), DecodeError::CannotRead);
    const auto opened = OpenWithin(held);
    ASSERT_TRUE(std::holds_alternative<DecodeError>(opened));
    EXPECT_EQ(std::get<DecodeError>(opened), DecodeError::CannotRead);
    fcntl(holder, F_SETLEASE, F_UNLCK);
    close(holder);
    std::signal(SIGIO, previous);
}

TEST_F(ReadPictureFileTest, ReadsRegularFilesWhole) {
    const std::vector<std::uint8_t> content = {'B', 'M', 0, 1, 2, 255};
    const std::filesystem::path path = Folder / "small.bmp";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    const std::filesystem::path empty = Folder / "empty.png";
    std::ofstream{empty};
    const std::filesystem::path link = Folder / "link.bmp";
    std::filesystem::create_symlink(path, link);

    const auto asRead = [&](const std::filesystem::path& file) {
        const FileBytes read = std::get<FileBytes>(ReadWithin(file));
        return std::vector<std::uint8_t>(read.begin(), read.end());
    };
    EXPECT_EQ(asRead(path), content);
    EXPECT_EQ(asRead(link), content);
    EXPECT_TRUE(std::get<FileBytes>(ReadWithin(empty)).empty());
}

// Files of /proc say they hold nothing and still give bytes: the read goes by what the file gives.
TEST_F(ReadPictureFileTest, ReadsFilesLongerThanTheyClaim) {
    const auto bytes = ReadWithin("/proc/self/status");
    const auto* read = std::get_if<FileBytes>(&bytes);
    ASSERT_NE(read, nullptr);
    const std::string text(read->begin(), read->end());
    EXPECT_NE(text.find("Name:"), std::string::npos);
    EXPECT_NE(text.find("VmPeak:"), std::string::npos) << "cut short: " << text;

    // Opened to be read as the decoder goes, such a file has no size to go by and is read whole at once.
    auto opened = OpenWithin("/proc/self/status");
    auto* lazily = std::get_if<std::unique_ptr<PictureBytes>>(&opened);
    ASSERT_NE(lazily, nullptr);
    ASSERT_TRUE((*lazily)->AllRead());
    const std::string opened_text(reinterpret_cast<const char*>((*lazily)->Data()), (*lazily)->Size());
    EXPECT_NE(opened_text.find("VmPeak:"), std::string::npos) << "cut short: " << opened_text;
}

// Pictures of 400 x 300 pixels of noise, which no format compresses, large enough beside the pieces they are read
// in that reading a few rows or the whole file shows.
constexpr int Wide = 400;
constexpr int Tall = 300;
constexpr std::size_t SmallPieces = 4096;

std::vector<std::uint8_t> Noise() {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(Wide) * Tall * 3);
    std::uint32_t state = 12345;
    for (std::uint8_t& sample : rgb) {
        state = state * 1664525U + 1013904223U;
        sample = static_cast<std::uint8_t>(state >> 24);
    }
    return rgb;
}

std::vector<std::uint8_t> BottomUp(const std::vector<std::uint8_t>& topDown, std::size_t rowBytes) {
    std::vector<std::uint8_t> rows;
    for (std::size_t at = topDown.size(); at >= rowBytes; at -= rowBytes) {
        rows.insert(rows.end(), topDown.begin() + static_cast<std::ptrdiff_t>(at - rowBytes),
                    topDown.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return rows;
}

// Pictures that hand their rows on one by one; their row of ModesTable says whether they are read as they go.
struct LazyCase {
    std::string Name;
    std::vector<std::uint8_t> File;
    Variant Which;
    DecodeError WhenShortened;  // what a file read as it goes and shortened in the middle of the decode is refused as
};

// Run-length TGA data of one raw packet a row of 24-bit pixels.
std::vector<std::uint8_t> RawPackets(const std::vector<std::uint8_t>& rows) {
    std::vector<std::uint8_t> packets;
    constexpr int MaxPacketPixels = 128;
    for (std::size_t at = 0; at < rows.size();) {
        const std::size_t pixels = std::min<std::size_t>(MaxPacketPixels, (rows.size() - at) / 3);
        packets.push_back(static_cast<std::uint8_t>(pixels - 1));
        packets.insert(packets.end(), rows.begin() + static_cast<std::ptrdiff_t>(at),
                       rows.begin() + static_cast<std::ptrdiff_t>(at + pixels * 3));
        at += pixels * 3;
    }
    return packets;
}

std::vector<LazyCase> LazyCases() {
    const std::vector<std::uint8_t> rgb = Noise();
    const std::vector<std::uint8_t> tga = TgaPixelsFromRgb(24, rgb);
    return {
        {"BMP bottom-up", WriteBmp({.Width = Wide, .Height = Tall}, BmpRowsFromRgb(Wide, Tall, 24, rgb)), Variant::Bmp,
         DecodeError::Truncated},
        {"BMP top-down",
         WriteBmp({.Width = Wide, .Height = -Tall}, BottomUp(BmpRowsFromRgb(Wide, Tall, 24, rgb), Wide * 3)),
         Variant::Bmp, DecodeError::Truncated},
        {"TGA bottom-up", WriteTga({.Width = Wide, .Height = Tall}, BottomUp(tga, Wide * 3)), Variant::Tga,
         DecodeError::Truncated},
        {"TGA top-down", WriteTga({.Width = Wide, .Height = Tall, .Descriptor = TgaTopLeft}, tga), Variant::Tga,
         DecodeError::Truncated},
        {"TGA run-length, top-down",
         WriteTga({.ImageType = 10, .Width = Wide, .Height = Tall, .Descriptor = TgaTopLeft}, RawPackets(tga)),
         Variant::TgaRunLengthTopDown, DecodeError::Truncated},
        {"PNG", WritePng({.Width = Wide, .Height = Tall}, rgb), Variant::Png, DecodeError::Truncated},
        {"JPEG", WriteJpeg({.Width = Wide, .Height = Tall}, rgb), Variant::Jpeg, DecodeError::Truncated},
    };
}

// Stops the decode at the first rows, or does something to the file there and lets the decode go on.
struct FirstRows final : RowObserver {
    explicit FirstRows(std::function<bool()> then) : Then(std::move(then)) {}
    bool SeeRows(const ColourValue* /*rows*/, std::int32_t /*width*/, std::int32_t /*count*/) override {
        return std::exchange(Seen, true) || Then();
    }
    std::function<bool()> Then;
    bool Seen = false;
};

TEST_F(ReadPictureFileTest, ADecodeThatStopsEarlyHasReadLittleOfTheFile) {
    for (const LazyCase& c : LazyCases()) {
        const std::filesystem::path path = Folder / "picture";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(c.File.data()), static_cast<std::streamsize>(c.File.size()));
        auto opened = PictureBytes::OpenFile(path.string(), SmallPieces);
        PictureBytes& stopped = *std::get<std::unique_ptr<PictureBytes>>(opened);
        FirstRows stop([] { return false; });
        EXPECT_EQ(std::get<DecodeError>(DecodePicture(stopped, &stop)), DecodeError::Stopped) << c.Name;
        if (ModesOf(c.Which).Reads == Reading::AsItGoes) {
            EXPECT_LT(stopped.BytesRead(), c.File.size() / 8) << c.Name;
        } else {
            EXPECT_EQ(stopped.BytesRead(), c.File.size()) << c.Name << ": read whole before the first row";
        }

        // Decoded whole, every byte is read once, and the picture is the one the bytes in memory give.
        auto again = PictureBytes::OpenFile(path.string(), SmallPieces);
        PictureBytes& whole = *std::get<std::unique_ptr<PictureBytes>>(again);
        const DecodeResult read = DecodePicture(whole);
        ASSERT_TRUE(std::holds_alternative<Picture>(read)) << c.Name;
        EXPECT_EQ(std::get<Picture>(read).Pixels, std::get<Picture>(DecodePicture(c.File)).Pixels) << c.Name;
        EXPECT_LE(whole.BytesRead(), c.File.size()) << c.Name;
    }
}

// Another program may shorten or lengthen the file between the header's reading and the rows': a shortened file is
// refused, never decoded from memory the file did not fill; bytes added after the opening are not read.
TEST_F(ReadPictureFileTest, AFileChangedWhileItIsDecodedIsRefusedOrReadAsItWas) {
    for (const LazyCase& c : LazyCases()) {
        const std::filesystem::path path = Folder / "picture";
        const auto write = [&] {
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(c.File.data()), static_cast<std::streamsize>(c.File.size()));
        };
        write();
        auto opened = PictureBytes::OpenFile(path.string(), SmallPieces);
        FirstRows shorten([&] {
            std::filesystem::resize_file(path, c.File.size() / 2);
            return true;
        });
        const DecodeResult shortened = DecodePicture(*std::get<std::unique_ptr<PictureBytes>>(opened), &shorten);
        if (ModesOf(c.Which).Reads == Reading::AsItGoes) {
            ASSERT_TRUE(std::holds_alternative<DecodeError>(shortened)) << c.Name;
            EXPECT_EQ(std::get<DecodeError>(shortened), c.WhenShortened) << c.Name;
        } else {
            // Read whole before the first row: what happens to the file afterwards changes nothing.
            ASSERT_TRUE(std::holds_alternative<Picture>(shortened)) << c.Name;
            EXPECT_EQ(std::get<Picture>(shortened).Pixels, std::get<Picture>(DecodePicture(c.File)).Pixels) << c.Name;
        }

        write();
        auto reopened = PictureBytes::OpenFile(path.string(), SmallPieces);
        FirstRows lengthen([&] {
            std::ofstream(path, std::ios::binary | std::ios::app) << std::string(SmallPieces * 3, '\xAB');
            return true;
        });
        const DecodeResult lengthened = DecodePicture(*std::get<std::unique_ptr<PictureBytes>>(reopened), &lengthen);
        ASSERT_TRUE(std::holds_alternative<Picture>(lengthened)) << c.Name;
        EXPECT_EQ(std::get<Picture>(lengthened).Pixels, std::get<Picture>(DecodePicture(c.File)).Pixels) << c.Name;
    }
}

}  // namespace
}  // namespace clipmill
