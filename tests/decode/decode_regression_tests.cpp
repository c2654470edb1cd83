// Refused-file regression fixtures: each file in the fixtures folder is checked against the table expected.tsv
// beside it, and every file must have a row, so a new crash or hang find cannot be added without its verdict.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/decode/decode.h"

namespace clipmill {
namespace {

// Runs each fixture through reading and decoding, reduces the outcome to one string and compares
// that with the string recorded for the file's name. The table is loaded first and then looked up
// once per folder entry. The count of entries found in it is compared with its size at the end,
// which catches rows left behind by a removed fixture.
const std::filesystem::path Fixtures = CLIPMILL_DECODE_FIXTURES_DIR;
constexpr const char* TableName = "expected.tsv";
constexpr const char* Generator = "make_fixtures.py";

std::map<std::string, std::string> ExpectedTable() {
    std::map<std::string, std::string> table;
    std::ifstream in(Fixtures / TableName);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string file;
        std::string expected;
        std::getline(fields, file, '\t');
        std::getline(fields, expected, '\t');
        // Text after a second tab is ignored, and when a name is repeated the last row wins.
        table[file] = expected;
    }
    return table;
}

// A refusal while reading and one while decoding both give just the error's name, so a row does
// not tell which step refused.
std::string Verdict(const std::filesystem::path& file) {
    auto bytes = ReadPictureFile(file.string());
    if (auto* error = std::get_if<DecodeError>(&bytes)) {
        return std::string(DecodeErrorName(*error));
    }
    DecodeResult result = DecodePicture(std::get<FileBytes>(bytes));
    if (auto* error = std::get_if<DecodeError>(&result)) {
        return std::string(DecodeErrorName(*error));
    }
    const Picture& picture = std::get<Picture>(result);
    for (ColourValue pixel : picture.Pixels) {
        // 0x00FFFFFF passes, 0x01000000 does not.
        if ((pixel & 0xFF000000U) != 0) {
            return "decodes with bits 24-31 set";
        }
    }
    return "decodes";
}

TEST(DecodeRegression, EveryFixtureGivesItsRecordedVerdict) {
    const std::map<std::string, std::string> table = ExpectedTable();
    // A table that cannot be opened also ends up empty here.
    ASSERT_FALSE(table.empty()) << "no rows in " << (Fixtures / TableName);
    int checked = 0;
    // Subfolders are not entered, but each counts as an entry and needs a row.
    for (const auto& entry : std::filesystem::directory_iterator(Fixtures)) {
        const std::string name = entry.path().filename().string();
        if (name == TableName || name == Generator) {
            continue;
        }
        SCOPED_TRACE(name);
        const auto row = table.find(name);
        if (row == table.end()) {
            ADD_FAILURE() << "fixture without a row in " << TableName;
            continue;
        }
        EXPECT_EQ(Verdict(entry.path()), row->second);
        // Counted even when the verdict differs, so a mismatch is not also reported as a missing
        // file.
        ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(table.size())) << "rows in " << TableName << " without a fixture file";
}

}  // namespace
}  // namespace clipmill
