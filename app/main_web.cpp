#include "app/clipmill.h"
#include "platform/web/web_platform.h"

int main() {
    const auto platform = clipmill::MakeWebPlatform();
    return clipmill::RunClipmill(*platform);
}
