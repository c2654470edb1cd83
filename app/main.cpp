#include "app/clipmill.h"
#include "platform/qt/qt_platform.h"

int main(int argc, char** argv) {
    auto platform = clipmill::MakeQtPlatform(argc, argv);
    return clipmill::RunClipmill(*platform);
}
