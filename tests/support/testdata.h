#pragma once

// Where the decoder suites made by others are read from: the folder named by CLIPMILL_TESTDATA, else the one the
// build was configured with (CLIPMILL_TESTDATA_DIR, by default ../shared/testdata beside the checkout). They are
// there when their manifest is; without them the tests that read them are skipped, saying where to put them.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace clipmill::testdata {

inline std::filesystem::path Folder() {
    const char* chosen = std::getenv("CLIPMILL_TESTDATA");
    return chosen != nullptr && *chosen != '\0' ? std::filesystem::path(chosen)
                                                : std::filesystem::path(CLIPMILL_TESTDATA_DIR);
}

inline bool Present() { return std::filesystem::is_regular_file(Folder() / "manifest.tsv"); }

inline std::string MissingLine() {
    return "the shared decoder suites are not in " + Folder().string() +
           ": put them there (scripts/fetch-testdata.sh fetches them) or name their folder in CLIPMILL_TESTDATA";
}

}  // namespace clipmill::testdata
