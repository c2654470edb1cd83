#include <emscripten.h>

#include "platform/web/web_platform_impl.h"

// The JavaScript below is not C++: the formatter would break it.
// clang-format off
EM_JS(int, PageLoadProgress, (int rows, int height), { return ClipmillPage.loadProgress(rows, height); });
EM_ASYNC_JS(int, PageLoadYield, (), { return await ClipmillPage.loadYield(); });
// clang-format on

namespace clipmill::web {

namespace {

// PageLoadProgress's answers.
constexpr int YieldToPage = 1;
constexpr int LoadCancelled = 2;

}  // namespace

// The page decides when a look is due (from a load's first 300 ms on, a few times a second), so that a short load
// never waits on the browser.
bool PageProgress::RowsDecoded(std::int32_t rows, std::int32_t height) {
    const int answer = PageLoadProgress(rows, height);
    if (answer == YieldToPage) {
        return PageLoadYield() != 0;
    }
    return answer != LoadCancelled;
}

}  // namespace clipmill::web
