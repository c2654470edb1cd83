// clipmill-export built to load a libtiff that no system has, or one older than the headers it was built with: a TIFF
// ends with the exit code of a broken installation and names the library and why, while the formats whose libraries
// load are exported as usual.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tiffvers.h>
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

// Standard output is not kept, since Run discards it; Code stays -1 unless the command exits
// normally.
struct Outcome {
    int Code = -1;
    std::string Err;
};

class MissingLibrary : public ::testing::Test {
protected:
    // The process id in the folder name keeps test processes running at the same time out of each
    // other's files, which matters because the destructor removes the whole folder.
    MissingLibrary() : Dir(fs::temp_directory_path() / ("clipmill-missing-library-" + std::to_string(getpid()))) {
        fs::create_directories(Dir);
    }
    ~MissingLibrary() override { fs::remove_all(Dir); }

    // The stream is a temporary, so it is flushed and closed at the end of its statement, before
    // the returned path reaches a program. An existing file of that name is truncated and
    // replaced.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path path = Dir / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    // The arguments are put between single quotes without escaping, so neither path may contain a
    // single quote. The shell truncates the err file on each run, so no message carries over from
    // the run before.
    Outcome Run(const std::string& program, const std::string& picture) const {
        const std::string err = (Dir / "err").string();
        const std::string command = "'" + program + "' '" + picture + "' >/dev/null 2>'" + err + "'";
        const int status = std::system(command.c_str());
        std::ifstream file(err, std::ios::binary);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>())};
    }

    fs::path Dir;
};

TEST_F(MissingLibrary, ATiffEndsAsABrokenInstallationOtherFormatsLoad) {
    const std::vector<std::uint8_t> samples(4 * 4 * 3, 90);
    const std::string tiff = Write("grey.tif", WriteTiff({.Width = 4, .Height = 4}, samples));
    // The second version comes from the libtiff headers this test is compiled with: macros of 4, 5
    // and 1 would give "older than the 4.5.1 it was built for". The program must be built with the
    // same headers for the texts to match.
    const std::string older = "it is version 4.0.0, older than the " + std::to_string(TIFFLIB_MAJOR_VERSION) + "." +
                              std::to_string(TIFFLIB_MINOR_VERSION) + "." + std::to_string(TIFFLIB_MICRO_VERSION) +
                              " it was built for\n";
    const struct {
        std::string Program;
        std::string Library;
        std::string Why;  // the end of the message
    } cases[] = {
        {CLIPMILL_EXPORT_WITHOUT_LIBTIFF, CLIPMILL_MISSING_LIBTIFF,
         "cannot open shared object file: No such file or directory\n"},
        {CLIPMILL_EXPORT_OLD_LIBTIFF, CLIPMILL_OLD_LIBTIFF, older},
    };
    for (const auto& c : cases) {
        const Outcome run = Run(c.Program, tiff);
        EXPECT_EQ(run.Code, ExportLibraryUnavailable) << c.Program;
        // Searching backwards from position 0 can match only at the start, so this checks a
        // prefix.
        EXPECT_EQ(run.Err.rfind("clipmill-export: this picture needs " + c.Library + ", which cannot be loaded: ", 0),
                  0U)
            << run.Err;
        EXPECT_TRUE(run.Err.ends_with(c.Why)) << run.Err;
        // The first newline must also be the last character. An empty message would pass here, as
        // both sides wrap to the same value, but the prefix check above fails on it.
        EXPECT_EQ(run.Err.find('\n'), run.Err.size() - 1) << "one line: " << run.Err;

        for (const std::vector<std::uint8_t>& other :
             {WriteJpeg({.Width = 4, .Height = 4}, samples), WritePng({.Width = 4, .Height = 4}, samples)}) {
            // Both pictures reuse one name without an extension, so the format has to be told from
            // the bytes.
            const Outcome loaded = Run(c.Program, Write("other", other));
            EXPECT_EQ(loaded.Code, ExportSucceeded) << loaded.Err;
            EXPECT_EQ(loaded.Err, "");
        }
    }
}

}  // namespace
}  // namespace clipmill
