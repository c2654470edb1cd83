#include "platform/qt/qt_platform.h"

#include <unistd.h>

#include <QApplication>
#include <QPixmapCache>
#include <QScreen>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/qt/qt_platform_impl.h"
#include "platform/qt/window_icon.h"
#include "platform/qt/x11.h"

namespace clipmill {

namespace {

constexpr char PlatformVariable[] = "QT_QPA_PLATFORM";
// Try the display first; without one Qt would abort, whereas offscreen lets the program report the failure.
constexpr char DisplayOrNothing[] = "xcb;offscreen";
constexpr char OffscreenPlatform[] = "offscreen";
constexpr char MinimalPlatform[] = "minimal";
constexpr char HighDpiVariable[] = "QT_ENABLE_HIGHDPI_SCALING";
constexpr char NoGlibVariable[] = "QT_NO_GLIB";

constexpr char DisplayLostLine[] = "Clipmill: the connection to the display was lost\n";

// Set while the application object exists, which the X11 connection belongs to.
std::atomic<bool> ApplicationLive{false};

// Qt's own diagnostics (missing portal, failed painting on an 8-bit display...) are no concern of the user's.
void QuietMessageHandler(QtMsgType type, const QMessageLogContext& /*context*/, const QString& message) {
    // When the X server goes away, Qt warns and then ends the process with exit code 1. Nothing is left to save
    // or release there (the window and the clipboard were on that server): the program says why it ends, and
    // ends as every exit of it does, with 0.
    if (type == QtWarningMsg && ApplicationLive.load() && qt::DisplayConnectionLost()) {
        (void)!write(STDERR_FILENO, DisplayLostLine, sizeof DisplayLostLine - 1);
        _exit(0);
    }
    if (type == QtFatalMsg) {
        (void)std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
}

}  // namespace

namespace qt {

QtPlatform::QtPlatform(int& argc, char** argv, bool offscreenRequested)
    : App_(std::make_unique<QApplication>(argc, argv)) {
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt keeps what its style and icons draw in one shared pixmap cache. A dialog or message box makes its icons
    // anew each time it opens, so what they leave there is never used again, and the buttons leave one picture for
    // every look they take (hovered, pressed, focused, in an active window or not): the heap would rise and fall
    // with the user's moves, which hides a real creep. Without the cache the style draws a button anew when it
    // changes, for far less than a frame costs, and the heap stays level.
    QPixmapCache::setCacheLimit(0);
    QApplication::setWindowIcon(ClipmillIcon());
    // Offscreen reached as the last resort, or a platform that never shows anything: nobody could see the
    // window or answer its dialog.
    const QString platform = QGuiApplication::platformName();
    NoDisplay_ = (platform == QLatin1String(OffscreenPlatform) && !offscreenRequested) ||
                 platform == QLatin1String(MinimalPlatform);
    App_->installEventFilter(&Filter_);
    ApplicationLive.store(true);
}

QtPlatform::~QtPlatform() {
    Shutdown();
    App_->removeEventFilter(&Filter_);
    ApplicationLive.store(false);
}

bool QtPlatform::StartScreenFacility() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ScreenStarted_ = !NoDisplay_ && screen != nullptr && screen->depth() >= LowestColourDepth;
    return ScreenStarted_;
}

bool QtPlatform::StartKeyboardReader() { return ScreenStarted_; }

bool QtPlatform::StartMouseReader() { return ScreenStarted_; }

WindowEvent QtPlatform::PollEvent() {
    if (Events_.empty()) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // The frame's size can become known without a move or resize of the window itself.
    if (!FrameCentred_) {
        OnWindowMoved();
    }
    if (Events_.empty()) {
        return {};
    }
    const WindowEvent event = Events_.front();
    Events_.pop_front();
    return event;
}

void QtPlatform::WaitForEvent() {
    if (Events_.empty()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void QtPlatform::Pause(int milliseconds) {
    if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

void QtPlatform::Shutdown() {
    ReleaseMouse();
    Input_.FocusLost();
    Events_.clear();
    Controls_.clear();
    Screen_ = nullptr;
    StatusBar_ = nullptr;
    StatusField_ = nullptr;
    delete Window_;  // its children with it
    Window_ = nullptr;
    HandOverClipboard();
}

void QtPlatform::OnEndRequested() {
    EndRequested_ = true;
    Events_.push_back({EventKind::Close, 0});
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->isModal()) {
            window->close();
        }
    }
}

}  // namespace qt

std::unique_ptr<Platform> MakeQtPlatform(int& argc, char** argv) {
    const QByteArray chosen = qgetenv(PlatformVariable).trimmed();
    const bool offscreenRequested = chosen.startsWith(OffscreenPlatform);
    // Whatever platform the environment names (one without a display, a compositor that is not running, a
    // name no plugin answers to), Qt would abort when it fails; offscreen as the last resort lets the program
    // tell the user itself.
    if (chosen.isEmpty()) {
        qputenv(PlatformVariable, DisplayOrNothing);
    } else if (!offscreenRequested) {
        qputenv(PlatformVariable, chosen + ';' + OffscreenPlatform);
    }
    // Positions and sizes are in display pixels, so Qt must not scale them.
    if (!qEnvironmentVariableIsSet(HighDpiVariable)) {
        qputenv(HighDpiVariable, "0");
    }
    // The main loop sleeps in processEvents(WaitForMoreEvents) until the user does something. Under the GLib
    // event loop, Qt's X11 event source is ready only while the posted-event source's wakeup count is unseen, and
    // that source takes the count as seen when it runs: an X event whose wakeup lands while it runs for another
    // thread's posted event (the accessibility bridge's D-Bus traffic) is left queued, and the loop sleeps on
    // with a close request or a key press unread. Qt's own loop wakes on a pipe that stays readable until the X
    // queue has been read after it.
    qputenv(NoGlibVariable, "1");
    qInstallMessageHandler(QuietMessageHandler);
    return std::make_unique<qt::QtPlatform>(argc, argv, offscreenRequested);
}

}  // namespace clipmill
