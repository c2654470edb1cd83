#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/qt/qt_platform_impl.h"
#include "platform/qt/scan_codes.h"

namespace clipmill::qt {

namespace {

constexpr std::chrono::milliseconds RepeatPairWait{15};
constexpr std::chrono::microseconds RepeatPairPollStep{250};

int ScanCodeOf(const QKeyEvent& event) {
#if defined(Q_OS_WIN)
    return qt::ScanCodeFromWindowsNative(event.nativeScanCode());
#elif defined(Q_OS_MACOS)
    return qt::ScanCodeFromMacVirtualKey(event.nativeVirtualKey());
#else
    return qt::ScanCodeFromEvdevNative(event.nativeScanCode());
#endif
}

bool IsArrow(int key) {
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
}

}  // namespace

KeyboardState QtPlatform::PollKeyboard() {
    if (!WindowActive()) {
        return Input_.PollKeyboard(false);
    }
    if (Input_.ReleasePending()) {
        // The press of an unflagged autorepeat pair can trail its release by a few milliseconds, more on a busy
        // machine: give it that long to arrive before calling it a release.
        const auto deadline = LastReleaseAt_ + RepeatPairWait;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // At least one more look, in case the first pass itself outlasted the wait.
        for (bool again = true; Input_.ReleasePending() && (again || std::chrono::steady_clock::now() < deadline);
             again = false) {
            std::this_thread::sleep_for(RepeatPairPollStep);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
    return Input_.PollKeyboard(true);
}

MouseState QtPlatform::PollMouse() {
    SyncGrab();
    if (GrabActive_) {
        const Qt::MouseButtons held = QGuiApplication::mouseButtons();
        Input_.ButtonsHeld(held.testFlag(Qt::LeftButton), held.testFlag(Qt::RightButton),
                           held.testFlag(Qt::MiddleButton));
    }
    return Input_.PollMouse(GrabActive_);
}

void QtPlatform::CaptureMouse() { MouseCaptured_ = true; }

void QtPlatform::ReleaseMouse() {
    MouseCaptured_ = false;
    ReleaseGrab();
}

void QtPlatform::SetMousePosition(int x, int y) {
    MousePosition_ = QPoint(x, y);
    if (GrabActive_) {
        QCursor::setPos(ConfinedGlobal(Screen_->mapToGlobal(MousePosition_)));
    }
}

bool QtPlatform::OnKey(QWidget* receiver, QKeyEvent& event) {
    if (!InWindow(receiver)) {
        return false;
    }
    if (!event.isAutoRepeat()) {
        if (event.type() == QEvent::KeyPress) {
            Input_.KeyDown(ScanCodeOf(event));
        } else {
            Input_.KeyUp(ScanCodeOf(event));
            LastReleaseAt_ = std::chrono::steady_clock::now();
        }
    }
    // Arrows steer the selection; they must not also wander the focus through the buttons.
    return IsArrow(event.key());
}

bool QtPlatform::OnWheel(QWidget* receiver, const QWheelEvent& event) {
    if (!GrabActive_ || !InWindow(receiver)) {
        return false;
    }
    Input_.WheelTurned(event.angleDelta().y());
    return true;
}

void QtPlatform::OnPointerMove(const QMouseEvent& event) {
    if (!GrabActive_ || Screen_ == nullptr) {
        return;
    }
    // Grabbing alone does not hold the pointer in: put it back whenever it steps out.
    const QPoint position = event.globalPosition().toPoint();
    const QPoint confined = ConfinedGlobal(position);
    if (confined != position) {
        QCursor::setPos(confined);
    }
}

void QtPlatform::OnWindowLost() {
    Input_.FocusLost();
    ReleaseGrab();
}

QPoint QtPlatform::ConfinedGlobal(QPoint global) const {
    const QRect area(Screen_->mapToGlobal(QPoint(0, 0)), Screen_->size());
    return {std::clamp(global.x(), area.left(), std::max(area.left(), area.right())),
            std::clamp(global.y(), area.top(), std::max(area.top(), area.bottom()))};
}

void QtPlatform::SyncGrab() {
    const bool wanted = MouseCaptured_ && WindowActive() && Screen_ != nullptr;
    if (wanted && !GrabActive_) {
        Window_->setCursor(Qt::BlankCursor);
        Screen_->grabMouse(Qt::BlankCursor);
        GrabActive_ = true;
        Input_.ForgetMouse();
        QCursor::setPos(ConfinedGlobal(Screen_->mapToGlobal(MousePosition_)));
    } else if (!wanted && GrabActive_) {
        ReleaseGrab();
    }
}

void QtPlatform::ReleaseGrab() {
    if (!GrabActive_) {
        return;
    }
    GrabActive_ = false;
    Input_.ForgetMouse();
    if (Screen_ != nullptr) {
        Screen_->releaseMouse();
    }
    if (Window_ != nullptr) {
        Window_->unsetCursor();
    }
}

bool InputFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // Key events also pass the QWindow on their way; the widget that receives them is what counts.
            if (watched->isWidgetType()) {
                return Platform_.OnKey(static_cast<QWidget*>(watched), *static_cast<QKeyEvent*>(event));
            }
            break;
        case QEvent::Wheel:
            if (watched->isWidgetType()) {
                return Platform_.OnWheel(static_cast<QWidget*>(watched), *static_cast<QWheelEvent*>(event));
            }
            break;
        case QEvent::MouseMove:
            if (watched->isWidgetType()) {
                Platform_.OnPointerMove(*static_cast<QMouseEvent*>(event));
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (Platform_.IsWindow(watched)) {
                Platform_.OnWindowMoved();
            }
            break;
        case QEvent::WindowDeactivate:
            if (Platform_.IsWindow(watched)) {
                Platform_.OnWindowLost();
            }
            break;
        case QEvent::FocusOut:
            if (watched->isWidgetType() && Platform_.InWindow(static_cast<QWidget*>(watched)) &&
                static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason) {
                Platform_.OnWindowLost();
            }
            break;
        case QEvent::ApplicationStateChange:
            if (QGuiApplication::applicationState() != Qt::ApplicationActive) {
                Platform_.OnWindowLost();
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace clipmill::qt
