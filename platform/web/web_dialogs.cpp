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

// The chosen file goes into the program's in-memory file system, where the program's own loading code reads it as
// it reads a file on the desktop. A file over the limit is not copied: in its place stands an empty file that
// says it has one byte more than the limit, which the program refuses from its size, as it refuses the real one,
// without reading it. Only the last chosen file is kept.
EM_ASYNC_JS(void, PageChooseFile, (const char* title, const char* pattern, const char* accept, double limit, char* path,
                                   int capacity), {
    const stored = "/chosen-picture";
    const store = async (file) => {
        try {
            FS.unlink(stored);
        } catch (noEarlierFile) {
        }
        if (file.size > limit) {
            FS.writeFile(stored, new Uint8Array(0));
            FS.lookupPath(stored).node.usedBytes = limit + 1;
        } else {
            FS.writeFile(stored, new Uint8Array(await file.arrayBuffer()), {canOwn : true});
        }
        return stored;
    };
    const chosen = await ClipmillPage.chooseFile(UTF8ToString(title), UTF8ToString(pattern), UTF8ToString(accept), store);
    stringToUTF8(chosen, path, capacity);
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
    PageChooseFile(title.c_str(), pattern.c_str(), AcceptedExtensions().c_str(),
                   static_cast<double>(MaxPictureFileBytes), path.data(), static_cast<int>(path.size()));
    return path.data();
}

}  // namespace clipmill::web
