// A clipmill-export built to load a libtiff that no system has: a TIFF ends with the exit code of a broken
// installation and names the library, while the formats whose libraries load are exported as usual.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/export_command.h"
#include "tests/support/picture_writers.h"

namespace clipmill {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int Code = -1;
    std::string Err;
};

class MissingLibrary : public ::testing::Test {
protected:
    MissingLibrary() : Dir(fs::temp_directory_path() / ("clipmill-missing-library-" + std::to_string(getpid()))) {
        fs::create_directories(Dir);
    }
    ~MissingLibrary() override { fs::remove_all(Dir); }

    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path path = Dir / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    Outcome Run(const std::string& picture) const {
        const std::string err = (Dir / "err").string();
        const std::string command =
            "'" CLIPMILL_EXPORT_WITHOUT_LIBTIFF "' '" + picture + "' >/dev/null 2>'" + err + "'";
        const int status = std::system(command.c_str());
        std::ifstream file(err, std::ios::binary);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>())};
    }

    fs::path Dir;
};

TEST_F(MissingLibrary, ATiffEndsAsABrokenInstallationOtherFormatsLoad) {
    const std::vector<std::uint8_t> samples(4 * 4 * 3, 90);
    const Outcome tiff = Run(Write("grey.tif", WriteTiff({.Width = 4, .Height = 4}, samples)));
    EXPECT_EQ(tiff.Code, ExportLibraryUnavailable);
    EXPECT_EQ(tiff.Err.rfind("clipmill-export: this picture needs " CLIPMILL_MISSING_LIBTIFF ", which cannot be loaded: ",
                             0),
              0U)
        << tiff.Err;
    EXPECT_EQ(tiff.Err.find('\n'), tiff.Err.size() - 1) << "one line: " << tiff.Err;

    for (const std::vector<std::uint8_t>& other : {WriteJpeg({.Width = 4, .Height = 4}, samples),
                                                   WritePng({.Width = 4, .Height = 4}, samples)}) {
        const Outcome run = Run(Write("other", other));
        EXPECT_EQ(run.Code, ExportSucceeded) << run.Err;
        EXPECT_EQ(run.Err, "");
    }
}

}  // namespace
}  // namespace clipmill
