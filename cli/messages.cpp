/*
 * Words what the program says on standard error and picks the exit code to go with it.
 * PictureFailure turns a census error into a Failure, with the decoder's reason put into words by
 * DecodeProblemText, and Finish makes one when standard output went wrong. Fail escapes the text
 * as it writes it, so text in a Failure stays raw until then; code that writes a name to a stream
 * by itself has to call Escaped first.
 */
#include "cli/messages.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>

#include "picture/colour_tables.h"
#include "selection/rectangle_list.h"

namespace clipmill::cli {

std::string Shown(const std::string& path) { return path == StandardInputName ? StandardInputShown : EchoedText(path); }

std::string Escaped(std::string_view text) {
    std::string shown;
    const auto escape = [&shown](unsigned char byte) {
        constexpr std::string_view Hex = "0123456789ABCDEF";
        shown += "\\x";
        shown += Hex[byte >> 4];
        shown += Hex[byte & 0xF];
    };
    for (std::size_t at = 0; at < text.size();) {
        // Plain char may be signed, so without the cast a byte such as 0xC3 could be negative and
        // pass for ASCII below.
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F) {
                escape(byte);
            } else {
                shown += static_cast<char>(byte);
            }
            ++at;
            continue;
        }
        // A whole, shortest UTF-8 sequence of a character past the C1 controls is kept as it is.
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
        // Length 0 marks a byte that cannot start a sequence, 0x80 to 0xC1. The size test keeps
        // the loop below from reading past the end of the text.
        bool whole = length > 0 && byte <= 0xF4 && at + length <= text.size();
        // The mask leaves the lead byte's payload bits, 0x0F for three bytes: E2 82 AC gives 2,
        // then 0x82, then 0x20AC, which is kept.
        std::uint32_t code = byte & (0x7F >> length);
        for (std::size_t i = 1; whole && i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            whole = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        // Indexed by length. The two-byte floor is 0xA0 rather than 0x80, so C2 9B, the control
        // 0x9B, comes out as \xC2\x9B.
        constexpr std::array<std::uint32_t, 5> Least = {0, 0, 0xA0, 0x800, 0x10000};
        whole = whole && code >= Least[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (whole) {
            shown.append(text.substr(at, length));
            at += length;
        } else {
            // Gives up one byte only and judges the next afresh: C3 41 becomes \xC3A, with the
            // letter kept.
            escape(byte);
            ++at;
        }
    }
    return shown;
}

std::string DecodeProblemText(DecodeError error) {
    switch (error) {
        case DecodeError::CannotRead:
            return "cannot be read";
        case DecodeError::NotRecognised:
            return "not a " + PictureFormatNames() + " picture";
        case DecodeError::Truncated:
            return "the data ends before the picture does";
        case DecodeError::UnsupportedVariant:
            return "a variant of its format that is not read";
        case DecodeError::TooLarge:
            return "larger than " + std::to_string(MaxPictureSide) + " pixels a side or " +
                   std::to_string(MaxPicturePixels) + " pixels";
        case DecodeError::Corrupt:
            return "the content contradicts itself";
        case DecodeError::OutOfMemory:  // never here: told as a picture too large for the memory left
        case DecodeError::Stopped:      // never here: this census counts to the end and stops no decode
        case DecodeError::Cancelled:    // never here: nothing watches this program's decodes
            break;
    }
    return std::string(DecodeErrorName(error));
}

Failure PictureFailure(const std::string& pictureName, const PictureError& error) {
    switch (error.Kind) {
        case PictureErrorKind::TooManyColours:
            return {ExportTooManyColours,
                    pictureName + ": " + std::to_string(error.ColourCount) + " colours; at most " +
                        std::to_string(ColourLimit) + " can be given symbols",
                    "give --reduce to reduce them to " + std::to_string(ColourLimit) + " of the calculator's colours"};
        case PictureErrorKind::Unreadable:
            return {ExportUnreadable, pictureName + ": cannot be read"};
        case PictureErrorKind::Undecodable:
        case PictureErrorKind::TooLarge:
        case PictureErrorKind::Cancelled:  // never here: nothing watches this program's decodes
            break;
    }
    // Memory that ran short inside a decoder is the same failure as memory that ran short anywhere else.
    if (error.Reason == DecodeError::OutOfMemory) {
        return {ExportUnreadable, pictureName + ": " + TooLargeForMemoryText};
    }
    // A reason from the decoder wins over the kind; the kind decides only when there is none.
    const DecodeError reason = error.Reason.value_or(
        error.Kind == PictureErrorKind::TooLarge ? DecodeError::TooLarge : DecodeError::NotRecognised);
    return {ExportUndecodable, pictureName + ": cannot be decoded: " + DecodeProblemText(reason)};
}

std::string ErrnoText(int error) { return error != 0 ? std::strerror(error) : "not a regular file"; }

int Fail(std::ostream& err, const Failure& failure) {
    err << ProgramName << ": " << Escaped(failure.Message) << "\n";
    if (!failure.Hint.empty()) {
        err << ProgramName << ": " << Escaped(failure.Hint) << "\n";
    }
    return failure.Code;
}

int Finish(std::ostream& out, std::ostream& err) {
    // Buffered bytes may fail only once they are pushed out, so the flush comes before the test. A
    // stream stays failed, so an earlier failed write is caught here too.
    out.flush();
    if (!out) {
        return Fail(err, {ExportCannotWrite, "standard output cannot be written"});
    }
    return ExportSucceeded;
}

}  // namespace clipmill::cli
