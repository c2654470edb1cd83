// Reading a picture file: only regular files are read, whole, and never past the size limit, whatever the
// path names and however the file changes while it is read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "platform/decode/decode.h"

namespace clipmill {
namespace {

using namespace std::chrono_literals;

// Generous for a loaded machine, yet far below "forever".
constexpr auto NoBlockingDeadline = 20s;

class ReadPictureFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        Folder = std::filesystem::temp_directory_path() /
                 ("clipmill_read_" + std::to_string(getpid()) + "_" +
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
    fcntl(holder, F_SETLEASE, F_UNLCK);
    close(holder);
    std::signal(SIGIO, previous);
}

TEST_F(ReadPictureFileTest, ReadsRegularFilesWhole) {
    const std::vector<std::uint8_t> content = {'B', 'M', 0, 1, 2, 255};
    const std::filesystem::path path = Folder / "small.bmp";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                static_cast<std::streamsize>(content.size()));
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
}

}  // namespace
}  // namespace clipmill
