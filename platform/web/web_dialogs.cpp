#include <emscripten.h>

#include <array>
#include <string>
#include <string_view>

#include "platform/decode/decode.h"
#include "platform/decode/picture_bytes.h"
#include "platform/web/web_platform_impl.h"

// The JavaScript below is not C++: the formatter would break it.
// clang-format off
EM_ASYNC_JS(int, PageShowMessage, (const char* title, const char* text, int yesNo), {
    return await ClipmillPage.showMessage(UTF8ToString(title), UTF8ToString(text), yesNo !== 0);
});

// The chosen file is read in pieces into the page's memory while the dialog is still open, so that the dialog
// can show how far it is and take a Cancel (`progress(bytes read)` answers false for a Cancel: the dialog then
// answers as cancelled). The program then reads the file as it reads one on the desktop, from a node of the
// in-memory file system that hands out those pieces and lets go of each once read: the file's bytes are in the
// page or in the program, never in both. A file over the limit is not read: in its place stands an empty file
// that says it has one byte more than the limit, which the program refuses from its size, as it refuses the real
// one, without reading it. What is left of a file once its load is over is let go (`release`). Answers 1 when the
// chosen file was read whole, 0 when it was not (cancelled, or over the limit).
EM_ASYNC_JS(int, PageChooseFile, (const char* title, const char* pattern, const char* accept, double limit, char* path,
                                   int capacity), {
    const stored = "/chosen-picture";
    const PieceBytes = 8 * 1024 * 1024;
    let read = false;
    const release = () => {
        try {
            FS.unlink(stored);
        } catch (noFile) {
        }
    };
    const store = async (file, progress) => {
        release();
        read = false;
        if (file.size > limit) {
            FS.writeFile(stored, new Uint8Array(0));
            FS.lookupPath(stored).node.usedBytes = limit + 1;
            return {path : stored, release};
        }
        const pieces = [];
        for (let at = 0; at < file.size; at += PieceBytes) {
            if (!progress(at)) {
                return null;
            }
            pieces.push(new Uint8Array(await file.slice(at, Math.min(file.size, at + PieceBytes)).arrayBuffer()));
        }
        if (!progress(file.size)) {
            return null;
        }
        read = true;
        FS.writeFile(stored, new Uint8Array(0));
        const node = FS.lookupPath(stored).node;
        node.usedBytes = file.size;
        const unread = pieces.map((piece) => piece.length);
        node.stream_ops = Object.assign({}, node.stream_ops, {
            read(stream, buffer, offset, length, position) {
                const end = Math.min(node.usedBytes, position + length);
                let done = 0;
                for (let at = position; at < end;) {
                    const index = Math.floor(at / PieceBytes);
                    const piece = pieces[index];
                    if (!piece) {
                        throw new FS.ErrnoError(29);  // EIO: each byte is handed out once
                    }
                    const from = at - index * PieceBytes;
                    const count = Math.min(piece.length - from, end - at);
                    buffer.set(piece.subarray(from, from + count), offset + done);
                    unread[index] -= count;
                    if (unread[index] <= 0) {
                        pieces[index] = null;
                    }
                    at += count;
                    done += count;
                }
                return done;
            },
        });
        return {path : stored, release : () => { pieces.length = 0; release(); }};
    };
    const chosen = await ClipmillPage.chooseFile(UTF8ToString(title), UTF8ToString(pattern), UTF8ToString(accept), store);
    stringToUTF8(chosen, path, capacity);
    return read && chosen !== "" ? 1 : 0;
});
// clang-format on

namespace clipmill::web {

namespace {

// The page's answers to PageShowMessage.
constexpr int YesAnswer = 1;

// The extensions of the formats the decoders read, as a file input's accept attribute lists them.
std::string AcceptedExtensions() {
    std::string accept;
    for (const PictureFormat& format : PictureFormats()) {
        for (const std::string_view extension : format.Extensions) {
            accept += (accept.empty() ? "" : ",") + std::string(extension);
        }
    }
    return accept;
}

}  // namespace

MessageAnswer WebPlatform::ShowMessage(const std::string& title, const std::string& text, MessageButtons buttons) {
    const int answer = PageShowMessage(title.c_str(), text.c_str(), buttons == MessageButtons::YesNo ? 1 : 0);
    if (buttons == MessageButtons::Ok) {
        return MessageAnswer::Ok;
    }
    return answer == YesAnswer ? MessageAnswer::Yes : MessageAnswer::No;
}

std::string WebPlatform::OpenFileDialog(const std::string& title, const std::string& /*defaultFile*/,
                                        const std::string& pattern) {
    // The page names the file it stores, so the path is short.
    std::array<char, 64> path{};
    ChosenFileRead_ =
        PageChooseFile(title.c_str(), pattern.c_str(), AcceptedExtensions().c_str(),
                       static_cast<double>(MaxPictureFileBytes), path.data(), static_cast<int>(path.size())) != 0;
    return path.data();
}

}  // namespace clipmill::web
