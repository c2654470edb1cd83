#include "export/program_file.h"

#include <array>
#include <cctype>
#include <numeric>

namespace clipmill {

namespace {

// Token values from the TI-83 Plus token tables (TI-83+ Link Protocol Guide, "Tokens and character codes").
constexpr std::uint8_t LeftBraceToken = 0x08;
constexpr std::uint8_t QuoteToken = 0x2A;
constexpr std::uint8_t CommaToken = 0x2B;
constexpr std::uint8_t NewlineToken = 0x3F;
constexpr std::uint8_t ThetaToken = 0x5B;
constexpr std::uint8_t PrgmToken = 0x5F;
constexpr std::array<std::uint8_t, 2> AsmTokens = {0xBB, 0x6A};

constexpr std::string_view AsmText = "Asm(";
constexpr std::string_view PrgmText = "prgm";
constexpr std::string_view LineBreak = "\r\n";
constexpr std::string_view Theta = "\xCE\xB8";  // U+03B8 in UTF-8

// File layout (TI-83+ Link Protocol Guide, "File formats"); two-byte numbers are little-endian.
constexpr std::string_view Signature = "**TI83F*\x1A\x0A";
constexpr std::uint8_t ProductByte = 0x00;
constexpr std::string_view Comment = "Clipmill export";
constexpr std::size_t CommentBytes = 42;
constexpr std::uint16_t EntryHeaderLength = 13;  // the form with version and flag bytes
constexpr std::uint8_t ProgramType = 0x05;       // an unprotected program
constexpr std::size_t NameBytes = 8;
constexpr std::uint8_t Version = 0;
constexpr std::uint8_t InRam = 0x00;  // 0x80 would mean archived
constexpr std::size_t SizeWordBytes = 2;

constexpr std::size_t MaxNameCharacters = 8;
constexpr std::array<std::string_view, 2> ProgramsTheTextRuns = {"PALETTE", "SPRITE"};

void AppendWord(std::vector<std::uint8_t>& bytes, std::size_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The name as the calculator stores it, one byte a character, or nothing when a character has no place in a name.
std::optional<std::vector<std::uint8_t>> NameCharacters(std::string_view name) {
    std::vector<std::uint8_t> out;
    for (std::size_t at = 0; at < name.size();) {
        if (name.substr(at, Theta.size()) == Theta) {
            out.push_back(ThetaToken);
            at += Theta.size();
            continue;
        }
        const char c = name[at];
        if (!IsCapital(c) && !(IsDigit(c) && !out.empty())) {
            return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(c));
        ++at;
    }
    return out;
}

// Appending to a string that starts with the quote keeps clear of a false -Wrestrict of GCC 12 on "x" + string.
std::string Quoted(std::string_view name) {
    std::string text = "\"";
    text.append(name);
    text.push_back('"');
    return text;
}

}  // namespace

std::variant<std::vector<std::uint8_t>, UntokenizableText> TokenizeProgramText(std::string_view text) {
    std::vector<std::uint8_t> tokens;
    tokens.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::string_view rest = text.substr(at);
        const char c = text[at];
        // "Asm(" before the capitals, whose "A" would otherwise take its first letter.
        if (rest.starts_with(AsmText)) {
            tokens.insert(tokens.end(), AsmTokens.begin(), AsmTokens.end());
            at += AsmText.size();
        } else if (IsDigit(c) || IsCapital(c)) {
            tokens.push_back(static_cast<std::uint8_t>(c));  // digits and capitals are their own ASCII codes
            ++at;
        } else if (c == '{' || c == ',' || c == '"') {
            tokens.push_back(c == '{' ? LeftBraceToken : c == ',' ? CommaToken : QuoteToken);
            ++at;
        } else if (rest.starts_with(LineBreak)) {
            tokens.push_back(NewlineToken);
            at += LineBreak.size();
        } else if (rest.starts_with(PrgmText)) {
            tokens.push_back(PrgmToken);
            at += PrgmText.size();
        } else {
            return UntokenizableText{at};
        }
    }
    return tokens;
}

std::optional<std::string> ProgramNameProblem(std::string_view name) {
    if (name.empty()) {
        return "a program name needs at least one character";
    }
    const auto characters = NameCharacters(name);
    if (!characters) {
        return Quoted(name) +
               " is not a calculator program name: it must start with a capital letter A-Z or theta, followed by "
               "capital letters, digits 0-9 or theta";
    }
    if (characters->size() > MaxNameCharacters) {
        return Quoted(name) + " is longer than the 8 characters of a calculator program name";
    }
    for (const std::string_view taken : ProgramsTheTextRuns) {
        if (name == taken) {
            return Quoted(name) + " is the program the exported text runs; sending the file would replace it";
        }
    }
    return std::nullopt;
}

std::string ProgramNameFromFileName(std::string_view fileName) {
    const std::size_t slash = fileName.find_last_of('/');
    std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    const std::size_t dot = base.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0) {
        base = base.substr(0, dot);
    }
    std::string name(base);
    for (char& c : name) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

std::vector<std::uint8_t> ProgramFileBytes(std::string_view name, const std::vector<std::uint8_t>& body) {
    const std::vector<std::uint8_t> nameBytes = NameCharacters(name).value_or(std::vector<std::uint8_t>{});
    const std::size_t variableLength = SizeWordBytes + body.size();
    const std::size_t entryLength = 2 * SizeWordBytes + EntryHeaderLength + variableLength;

    // Built in place, in one allocation: the body is most of the file and is copied once.
    std::vector<std::uint8_t> file(Signature.begin(), Signature.end());
    file.reserve(Signature.size() + 1 + CommentBytes + SizeWordBytes + entryLength + SizeWordBytes);
    file.push_back(ProductByte);
    for (std::size_t i = 0; i < CommentBytes; ++i) {
        file.push_back(i < Comment.size() ? static_cast<std::uint8_t>(Comment[i]) : 0);
    }
    AppendWord(file, entryLength);
    const std::size_t entryStart = file.size();
    AppendWord(file, EntryHeaderLength);
    AppendWord(file, variableLength);
    file.push_back(ProgramType);
    for (std::size_t i = 0; i < NameBytes; ++i) {
        file.push_back(i < nameBytes.size() ? nameBytes[i] : 0);
    }
    file.push_back(Version);
    file.push_back(InRam);
    AppendWord(file, variableLength);
    AppendWord(file, body.size());
    file.insert(file.end(), body.begin(), body.end());
    // The checksum covers the entry: its header and the variable's data.
    AppendWord(file,
               std::accumulate(file.begin() + static_cast<std::ptrdiff_t>(entryStart), file.end(), std::size_t{0}));
    return file;
}

}  // namespace clipmill
