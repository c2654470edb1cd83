// The Qt backend on the offscreen platform: built through the Platform interface, inspected through Qt.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/decode/decode.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_widgets.h"
#include "platform/screen.h"

namespace clipmill {
namespace {

constexpr int ClientWidth = 1250;
constexpr int ClientHeight = 665;
constexpr int ColumnX = 1145;
constexpr int LabelX = 1142;
constexpr Rect ScreenRect{5, 5, 1135, 635};
constexpr char Title[] = "TI-83 CE Premium -  Clipmill by Varnedo v2.1 (09-2016)";
constexpr int PollsToSettle = 20;
constexpr int ListingTimeoutMs = 20000;
// Waking for whatever else the window system sends before the key comes: bounded, so a wait that misses
// the key fails rather than hangs.
constexpr int KeyLaterMs = 50;
constexpr int WakesToSettle = 50;
constexpr int GuardMs = 2000;

// X11 reports evdev code + 8.
constexpr quint32 X11Escape = 9;
constexpr quint32 X11W = 25;
constexpr quint32 X11Up = 111;

struct LayoutEntry {
    enum Kind { Push, Image, Label } Type;
    int Number;
    Rect Geometry;
    const char* Text;
};

// The main window's layout, in the order start-up creates it.
const std::vector<LayoutEntry> Layout = {
    {LayoutEntry::Push, 1, {ColumnX, 5, 100, 25}, "Enter Clipmill"},
    {LayoutEntry::Push, 2, {ColumnX, 35, 100, 25}, "Animation"},
    {LayoutEntry::Push, 3, {ColumnX, -70, 100, 25}, "Load Image"},
    {LayoutEntry::Push, 9, {ColumnX, 105, 100, 25}, "Export => PALETTE"},
    {LayoutEntry::Push, 10, {ColumnX, 135, 100, 25}, "Export => SPRITE"},
    {LayoutEntry::Label, 21, {LabelX, 170, 100, 20}, "Sprite Size 0x0"},
    {LayoutEntry::Image, 11, {1169, 190, 50, 50}, nullptr},
    {LayoutEntry::Label, 22, {LabelX, 270, 100, 20}, "Sprite Size 0x0"},
    {LayoutEntry::Image, 12, {ColumnX, 290, 90, 90}, nullptr},
    {LayoutEntry::Label, 31, {LabelX, 410, 100, 30}, "* Keys = Move"},
    {LayoutEntry::Label, 32, {LabelX, 440, 100, 30}, "* Left Shift = Move By STEP"},
    {LayoutEntry::Label, 33, {LabelX, 480, 100, 30}, "* Left Ctrl = Slow"},
    {LayoutEntry::Label, 34, {LabelX, 520, 100, 30}, "* W or Z = Save Sprite"},
    {LayoutEntry::Label, 35, {LabelX, 560, 100, 30}, "* X + Keys = Resize"},
    {LayoutEntry::Label, 36, {LabelX, 600, 100, 30}, "* S = Fit Sprite"},
};

QRect ToQRect(Rect r) { return {r.X, r.Y, r.Width, r.Height}; }

Picture Gradient(int width, int height) {
    Picture picture = Picture::Filled(width, height, Black);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.At(x, y) = MakeColour(x, y, (x + y) / 2);
        }
    }
    return picture;
}

QRgb Rgb(ColourValue v) { return qRgb(Red(v), Green(v), Blue(v)); }

class QtPlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform_ = MakeQtPlatform(Argc_, Argv_);
        ASSERT_TRUE(Platform_->StartScreenFacility());
        ASSERT_TRUE(Platform_->StartKeyboardReader());
        ASSERT_TRUE(Platform_->StartMouseReader());
    }
    void TearDown() override {
        if (Platform_) {
            Platform_->Shutdown();
        }
        Platform_.reset();
    }

    // Window, buttons, screen, status bar and labels as start-up makes them.
    void OpenMainWindow() {
        Platform_->OpenWindow(ClientWidth, ClientHeight, Title);
        const Picture sample = Gradient(384, 256);
        for (const LayoutEntry& entry : Layout) {
            if (entry.Type == LayoutEntry::Push) {
                Platform_->CreatePushButton(entry.Number, entry.Geometry, entry.Text);
            }
        }
        Platform_->SetControlEnabled(2, false);
        Platform_->SetControlEnabled(9, false);
        Platform_->SetControlEnabled(10, false);
        Platform_->OpenScreen(ScreenRect);
        Platform_->ReleaseMouse();
        Platform_->CreateStatusBar(ClientWidth, "Bienvenue...");
        for (const LayoutEntry& entry : Layout) {
            if (entry.Type == LayoutEntry::Label) {
                Platform_->CreateLabel(entry.Number, entry.Geometry, entry.Text);
            } else if (entry.Type == LayoutEntry::Image) {
                Platform_->CreateImageButton(entry.Number, entry.Geometry, sample);
            }
        }
        Platform_->SetMousePosition(200, 200);
        ASSERT_NE(Window(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
    }

    static QWidget* Window() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("Window")) {
                return widget;
            }
        }
        return nullptr;
    }
    template <class T = QWidget>
    static T* Control(int number) {
        return Window()->findChild<T*>(QStringLiteral("Control%1").arg(number));
    }
    static qt::ScreenWidget* ScreenWidget() { return Window()->findChild<qt::ScreenWidget*>("Screen"); }

    // Drains events the way the main loop does, returning the non-empty ones.
    std::vector<WindowEvent> DrainEvents() {
        std::vector<WindowEvent> events;
        for (int i = 0; i < PollsToSettle; ++i) {
            const WindowEvent event = Platform_->PollEvent();
            if (event.Kind != EventKind::None) {
                events.push_back(event);
            }
        }
        return events;
    }

    // A key report as X11 delivers it, to whatever widget has the keyboard.
    static void SendKey(QEvent::Type type, quint32 nativeScanCode, bool autoRepeat = false, ulong timestamp = 0) {
        QWidget* receiver = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : Window();
        QKeyEvent event(type, Qt::Key_unknown, Qt::NoModifier, nativeScanCode, 0, 0, QString(), autoRepeat);
        event.setTimestamp(timestamp);
        QApplication::sendEvent(receiver, &event);
    }

    // Runs `inspect` once a modal window other than `except` is showing; call before opening it.
    static void WhenModalShows(const std::function<void(QWidget*)>& inspect, QWidget* except = nullptr) {
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, inspect, except] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal != nullptr && modal != except && modal->isVisible()) {
                timer->stop();
                timer->deleteLater();
                inspect(modal);
            }
        });
        timer->start();
    }

    static inline int Argc_ = 1;
    static inline char Arg0_[] = "qt_platform_tests";
    static inline char* Argv_[] = {Arg0_, nullptr};
    std::unique_ptr<Platform> Platform_;
};

TEST_F(QtPlatformTest, WindowAndControlsSitExactlyWhereStartUpPutsThem) {
    OpenMainWindow();
    QWidget* window = Window();
    EXPECT_EQ(window->size(), QSize(ClientWidth, ClientHeight));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the window must not be resizable";
    EXPECT_EQ(window->windowTitle().toStdString(), Title);
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));

    for (const LayoutEntry& entry : Layout) {
        SCOPED_TRACE(entry.Number);
        QWidget* control = Control(entry.Number);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->geometry(), ToQRect(entry.Geometry));
        EXPECT_FALSE(control->isHidden());
        if (entry.Type == LayoutEntry::Label) {
            auto* label = qobject_cast<QLabel*>(control);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text().toStdString(), entry.Text);
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_TRUE(label->wordWrap());
            EXPECT_TRUE(label->alignment().testFlag(Qt::AlignLeft));
        } else {
            ASSERT_NE(qobject_cast<QPushButton*>(control), nullptr);
        }
    }
    EXPECT_EQ(ScreenWidget()->geometry(), ToQRect(ScreenRect));

    auto* status = window->findChild<QStatusBar*>("StatusBar");
    ASSERT_NE(status, nullptr);
    const QRect bar = status->geometry();
    EXPECT_EQ(bar.left(), 0);
    EXPECT_EQ(bar.width(), ClientWidth);
    EXPECT_EQ(bar.bottom(), ClientHeight - 1) << "along the bottom edge";
    EXPECT_GT(bar.top(), ScreenWidget()->geometry().bottom()) << "below the screen";
    EXPECT_EQ(status->accessibleName(), QStringLiteral("Bienvenue..."));
}

TEST_F(QtPlatformTest, ControlsChangeTextStateAndImage) {
    OpenMainWindow();
    Platform_->SetControlText(1, "F1 to Quit Clipmill");
    Platform_->SetControlText(21, "Sprite Size 5x7 & more");
    Platform_->SetControlEnabled(9, true);
    Platform_->SetStatusText("Sauvegarde du sprite numéro 12");
    EXPECT_EQ(Control<QPushButton>(1)->text(), QStringLiteral("F1 to Quit Clipmill"));
    EXPECT_EQ(Control<QLabel>(21)->text(), QStringLiteral("Sprite Size 5x7 & more"));
    EXPECT_TRUE(Control(9)->isEnabled());
    auto* status = Window()->findChild<QStatusBar*>("StatusBar");
    EXPECT_EQ(status->accessibleName(), QString::fromUtf8("Sauvegarde du sprite numéro 12"));
    EXPECT_EQ(status->findChild<QLabel*>()->text(), QString::fromUtf8("Sauvegarde du sprite numéro 12"));

    // Unknown numbers and the wrong kind of control are ignored.
    Platform_->SetControlText(99, "x");
    Platform_->SetControlEnabled(99, false);
    Platform_->SetButtonImage(21, Gradient(3, 3));
    EXPECT_EQ(Control<QLabel>(21)->text(), QStringLiteral("Sprite Size 5x7 & more"));
}

TEST_F(QtPlatformTest, ButtonTextsFitTheirButtons) {
    OpenMainWindow();
    Platform_->SetControlText(1, "F1 to Quit Clipmill");
    for (int number : {1, 2, 3, 9, 10}) {
        SCOPED_TRACE(number);
        auto* button = Control<QPushButton>(number);
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width() - 4);
    }
}

TEST_F(QtPlatformTest, LabelTextsWrapInsideTheirBoxesWithoutClipping) {
    OpenMainWindow();
    Platform_->SetControlText(21, "Sprite Taille 35x35");
    for (const LayoutEntry& entry : Layout) {
        if (entry.Type != LayoutEntry::Label) {
            continue;
        }
        SCOPED_TRACE(entry.Number);
        auto* label = Control<QLabel>(entry.Number);
        const QRect box(QPoint(0, 0), label->size());
        EXPECT_LE(label->fontMetrics().boundingRect(box, Qt::TextWordWrap, label->text()).height(), box.height());
    }
}

TEST_F(QtPlatformTest, TabWalksEnabledButtonsInCreationOrderIncludingTheHiddenOne) {
    OpenMainWindow();
    Control(1)->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(Control(1)->hasFocus());
    auto focusedNumber = [] {
        QWidget* focus = QApplication::focusWidget();
        return focus == nullptr ? QString() : focus->objectName();
    };

    std::vector<QString> forward;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward.push_back(focusedNumber());
    }
    EXPECT_EQ(forward, (std::vector<QString>{"Control3", "Control11", "Control12", "Control1"}));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(focusedNumber(), QStringLiteral("Control12"));

    Platform_->SetControlEnabled(9, true);
    Control(3)->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focusedNumber(), QStringLiteral("Control9"));
}

TEST_F(QtPlatformTest, SpaceOnTheHiddenButtonAndClicksReportControlEvents) {
    OpenMainWindow();
    (void)DrainEvents();
    Control(3)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Control(3), Qt::Key_Space);
    QTest::mouseClick(Control(1), Qt::LeftButton);
    QTest::mouseClick(Control(9), Qt::LeftButton);  // disabled: reports nothing
    QTest::mouseClick(Control(12), Qt::LeftButton);

    const std::vector<WindowEvent> events = DrainEvents();
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(events[0].Kind, EventKind::Control);
    EXPECT_EQ(events[0].Control, 3);
    EXPECT_EQ(events[1].Control, 1);
    EXPECT_EQ(events[2].Control, 12);
    EXPECT_EQ(Platform_->PollEvent().Kind, EventKind::None);
}

TEST_F(QtPlatformTest, CloseBoxIsReportedAndLeavesTheWindowOpen) {
    OpenMainWindow();
    (void)DrainEvents();
    Window()->close();
    QTest::mouseClick(Control(1), Qt::LeftButton);
    const std::vector<WindowEvent> events = DrainEvents();
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0].Kind, EventKind::Close);
    EXPECT_EQ(events[1].Kind, EventKind::Control);
    EXPECT_TRUE(Window()->isVisible());
}

TEST_F(QtPlatformTest, KeysAreHeldByPhysicalScanCode) {
    OpenMainWindow();
    struct Case {
        quint32 Native;
        int ScanCode;
    };
    const Case cases[] = {
        {X11Escape, Scan::Escape}, {X11W, Scan::W},       {52, Scan::Z},     {53, Scan::X},
        {37, Scan::LeftCtrl},      {50, Scan::LeftShift}, {67, Scan::F1},    {X11Up, Scan::Up},
        {113, Scan::Left},         {114, Scan::Right},    {116, Scan::Down},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Native);
        SendKey(QEvent::KeyPress, c.Native);
        const KeyboardState held = Platform_->PollKeyboard();
        EXPECT_TRUE(held.Down(c.ScanCode));
        EXPECT_EQ(held.Held.count(), 1U);
        SendKey(QEvent::KeyRelease, c.Native);
        EXPECT_FALSE(Platform_->PollKeyboard().Down(c.ScanCode));
    }
}

TEST_F(QtPlatformTest, AutorepeatNeverReadsAsARelease) {
    OpenMainWindow();
    SendKey(QEvent::KeyPress, X11W, false, 1000);
    EXPECT_TRUE(Platform_->PollKeyboard().Down(Scan::W));

    // Flagged repeats.
    SendKey(QEvent::KeyRelease, X11W, true, 1660);
    EXPECT_TRUE(Platform_->PollKeyboard().Down(Scan::W));
    SendKey(QEvent::KeyPress, X11W, true, 1660);
    EXPECT_TRUE(Platform_->PollKeyboard().Down(Scan::W));

    // An unflagged pair with one stamp.
    SendKey(QEvent::KeyRelease, X11W, false, 1700);
    SendKey(QEvent::KeyPress, X11W, false, 1700);
    EXPECT_TRUE(Platform_->PollKeyboard().Down(Scan::W));

    // An unflagged pair whose press is still on its way when the program polls.
    (void)DrainEvents();
    SendKey(QEvent::KeyRelease, X11W, false, 1740);
    QTimer::singleShot(2, [] { SendKey(QEvent::KeyPress, X11W, false, 1740); });
    EXPECT_TRUE(Platform_->PollKeyboard().Down(Scan::W));

    // The real release.
    SendKey(QEvent::KeyRelease, X11W, false, 1760);
    EXPECT_FALSE(Platform_->PollKeyboard().Down(Scan::W));
    EXPECT_FALSE(Platform_->PollKeyboard().Down(Scan::W));
}

TEST_F(QtPlatformTest, ArrowsDoNotMoveTheFocus) {
    OpenMainWindow();
    Control(1)->setFocus(Qt::OtherFocusReason);
    SendKey(QEvent::KeyPress, X11Up);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, 114, 0, 0);
    QApplication::sendEvent(Control(1), &right);
    EXPECT_TRUE(Control(1)->hasFocus());
    EXPECT_TRUE(Platform_->PollKeyboard().Down(Scan::Right));
}

TEST_F(QtPlatformTest, NoKeyIsHeldWhileTheWindowIsInactiveAndDeactivationForgetsKeys) {
    OpenMainWindow();
    SendKey(QEvent::KeyPress, X11Escape);
    ASSERT_TRUE(Platform_->PollKeyboard().Down(Scan::Escape));

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_TRUE(Platform_->PollKeyboard().Held.none());
    // Keys typed into another window are not ours.
    QKeyEvent foreign(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, X11W, 0, 0);
    QApplication::sendEvent(&other, &foreign);

    Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
    // The release of Escape happened elsewhere and never arrives.
    EXPECT_TRUE(Platform_->PollKeyboard().Held.none());
}

TEST_F(QtPlatformTest, MouseReadsWheelAndButtonsOnlyWhileCaptured) {
    OpenMainWindow();
    QWidget* screen = ScreenWidget();
    auto turn = [screen](int units) {
        const QPointF at(10, 10);
        QWheelEvent wheel(at, screen->mapToGlobal(at), QPoint(), QPoint(0, units), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(screen, &wheel);
    };

    turn(120);
    const MouseState released = Platform_->PollMouse();
    EXPECT_EQ(released.Wheel, 0);

    Platform_->CaptureMouse();
    EXPECT_EQ(Platform_->PollMouse().Wheel, 0) << "the capture starts at this poll";
    EXPECT_EQ(QWidget::mouseGrabber(), screen);
    turn(120);
    turn(120);
    turn(120);
    EXPECT_EQ(Platform_->PollMouse().Wheel, 3);
    EXPECT_EQ(Platform_->PollMouse().Wheel, 0) << "reset by the poll";
    turn(-120);
    turn(-60);
    EXPECT_EQ(Platform_->PollMouse().Wheel, -1);

    QTest::mousePress(screen, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    const MouseState pressed = Platform_->PollMouse();
    EXPECT_TRUE(pressed.Right);
    EXPECT_FALSE(pressed.Left);
    QTest::mouseRelease(screen, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_FALSE(Platform_->PollMouse().Right);

    turn(120);
    Platform_->ReleaseMouse();
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(Platform_->PollMouse().Wheel, 0);
    Platform_->CaptureMouse();
    EXPECT_EQ(Platform_->PollMouse().Wheel, 0) << "turns made while released are dropped";
}

TEST_F(QtPlatformTest, PresentShowsTheSoftwareScreenWithItsChannelsInPlace) {
    OpenMainWindow();
    Screen screen(ScreenRect.Width, ScreenRect.Height);
    screen.Clear(MakeColour(1, 2, 3));
    screen.DrawOpaque(Picture::Filled(2, 2, PureRed), 0, 0);
    screen.DrawOpaque(Picture::Filled(1, 1, MakeColour(0, 255, 0)), 100, 50);
    screen.DrawOpaque(Picture::Filled(1, 1, MakeColour(0, 0, 255)), ScreenRect.Width - 1, ScreenRect.Height - 1);
    Screen previous(ScreenRect.Width, ScreenRect.Height);
    previous.Clear(MakeColour(9, 9, 9));
    EXPECT_TRUE(Platform_->Present(previous));
    EXPECT_FALSE(Platform_->Present(previous)) << "the same frame again";
    EXPECT_TRUE(Platform_->Present(screen));

    const QImage shown = ScreenWidget()->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(ScreenRect.Width, ScreenRect.Height));
    EXPECT_EQ(shown.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(100, 50), qRgb(0, 255, 0));
    EXPECT_EQ(shown.pixel(ScreenRect.Width - 1, ScreenRect.Height - 1), qRgb(0, 0, 255));
    EXPECT_EQ(shown.pixel(500, 300), qRgb(1, 2, 3));
}

TEST_F(QtPlatformTest, WaitForEventSleepsUntilAKeyArrivesAndNotWhileAnEventIsPending) {
    OpenMainWindow();
    (void)DrainEvents();
    // A key pressed a little later, as a person would, ends the wait; the program then reads it as held.
    QTimer later;
    later.setSingleShot(true);
    QObject::connect(&later, &QTimer::timeout, [] { SendKey(QEvent::KeyPress, X11Up); });
    later.start(KeyLaterMs);
    bool held = false;
    for (int wakes = 0; !held && wakes < WakesToSettle; ++wakes) {
        Platform_->WaitForEvent();
        held = Platform_->PollKeyboard().Down(Scan::Up);
    }
    EXPECT_TRUE(held);
    SendKey(QEvent::KeyRelease, X11Up);

    // A click waiting in the program's own queue: no sleep, however long the next event would take.
    QTest::mouseClick(Control(1), Qt::LeftButton);
    bool guardFired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { guardFired = true; });
    guard.start(GuardMs);
    Platform_->WaitForEvent();
    EXPECT_FALSE(guardFired);
    EXPECT_EQ(Platform_->PollEvent().Kind, EventKind::Control);
}

TEST(CopyIntoTest, TellsWhetherTheImageNowShowsSomethingElse) {
    QImage image;
    Picture picture = Picture::Filled(5, 3, MakeColour(10, 20, 30));
    EXPECT_TRUE(qt::CopyInto(picture, image)) << "first frame makes the image";
    EXPECT_EQ(image.pixel(4, 2), qRgb(10, 20, 30));
    EXPECT_FALSE(qt::CopyInto(picture, image)) << "same frame again";

    // Only the last pixel differs: the rows before it match, its row is written.
    picture.Pixels.back() = MakeColour(40, 50, 60);
    EXPECT_TRUE(qt::CopyInto(picture, image));
    EXPECT_EQ(image.pixel(4, 2), qRgb(40, 50, 60));
    EXPECT_EQ(image.pixel(3, 2), qRgb(10, 20, 30));
    EXPECT_FALSE(qt::CopyInto(picture, image));

    // A change in the first row rewrites every row after it.
    picture.Pixels.front() = MakeColour(1, 2, 3);
    picture.Pixels[7] = MakeColour(4, 5, 6);
    EXPECT_TRUE(qt::CopyInto(picture, image));
    EXPECT_EQ(image.pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_EQ(image.pixel(2, 1), qRgb(4, 5, 6));

    // An image of the same pixels in another shape is a change, and so is an empty picture.
    const Picture tall{3, 5, picture.Pixels};
    EXPECT_TRUE(qt::CopyInto(tall, image));
    EXPECT_EQ(image.size(), QSize(3, 5));
    EXPECT_TRUE(qt::CopyInto(Picture(), image));
    EXPECT_TRUE(image.isNull());
    EXPECT_FALSE(qt::CopyInto(Picture(), image));
}

TEST_F(QtPlatformTest, ImageButtonsCentreTheImageAndClipItToTheirInside) {
    OpenMainWindow();
    constexpr ColourValue Magenta = MakeColour(255, 0, 255);
    constexpr int Border = qt::ImageButton::Border;
    struct Case {
        int Button;
        int Width;
        int Height;
    };
    // Smaller than the button, larger on both axes, larger on one, odd overhang.
    const Case cases[] = {{11, 10, 6}, {12, 384, 256}, {11, 7, 200}, {12, 91, 91}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Button << ": " << c.Width << "x" << c.Height);
        Picture image = Gradient(c.Width, c.Height);
        for (int x = 0; x < c.Width; ++x) {  // a frame that no gradient pixel shares
            image.At(x, 0) = Magenta;
            image.At(x, c.Height - 1) = Magenta;
        }
        for (int y = 0; y < c.Height; ++y) {
            image.At(0, y) = Magenta;
            image.At(c.Width - 1, y) = Magenta;
        }
        Platform_->SetButtonImage(c.Button, image);
        QWidget* button = Control(c.Button);
        const QImage shown = button->grab().toImage();
        const int left = qt::CentredOffset(button->width(), c.Width);
        const int top = qt::CentredOffset(button->height(), c.Height);

        const QRect inside = QRect(QPoint(0, 0), button->size()).adjusted(Border, Border, -Border, -Border);
        const QRect placed(left, top, c.Width, c.Height);
        int wrong = 0;
        for (int y = 0; y < button->height(); ++y) {
            for (int x = 0; x < button->width(); ++x) {
                const QRgb pixel = shown.pixel(x, y);
                if (inside.contains(x, y) && placed.contains(x, y)) {
                    wrong += pixel != Rgb(image.At(x - left, y - top)) ? 1 : 0;
                } else {
                    wrong += pixel == Rgb(Magenta) ? 1 : 0;  // the frame never spills past the inside
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(CentredOffsetTest, FloorsOddDifferencesOnBothSides) {
    EXPECT_EQ(qt::CentredOffset(50, 10), 20);
    EXPECT_EQ(qt::CentredOffset(50, 11), 19);
    EXPECT_EQ(qt::CentredOffset(50, 384), -167);
    EXPECT_EQ(qt::CentredOffset(90, 91), -1);
    EXPECT_EQ(qt::CentredOffset(90, 93), -2);
}

TEST_F(QtPlatformTest, ClipboardHoldsTheTextExactly) {
    const std::string text = "{0,224,7,24}\r\nAsm(prgmPALETTE)\r\né";
    Platform_->SetClipboardText(text);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toUtf8().toStdString(), text);
}

TEST_F(QtPlatformTest, MessageBoxesAnswerByTheirButtons) {
    OpenMainWindow();
    QString seenTitle;
    QString seenText;
    int seenButtons = 0;
    WhenModalShows([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seenTitle = box->windowTitle();
        seenText = box->text();
        seenButtons = static_cast<int>(box->buttons().size());
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(Platform_->ShowMessage("Quitter ?", "Voulez-vous quitter ?", MessageButtons::YesNo), MessageAnswer::No);
    EXPECT_EQ(seenTitle, QStringLiteral("Quitter ?"));
    EXPECT_EQ(seenText, QStringLiteral("Voulez-vous quitter ?"));
    EXPECT_EQ(seenButtons, 2);

    WhenModalShows([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
    EXPECT_EQ(Platform_->ShowMessage("Q", "Yes?", MessageButtons::YesNo), MessageAnswer::Yes);

    WhenModalShows([&](QWidget* modal) {
        seenButtons = static_cast<int>(qobject_cast<QMessageBox*>(modal)->buttons().size());
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    EXPECT_EQ(Platform_->ShowMessage("Information", "Too many colours", MessageButtons::Ok), MessageAnswer::Ok);
    EXPECT_EQ(seenButtons, 1);
}

class OpenFileDialogTest : public QtPlatformTest {
protected:
    void SetUp() override {
        QtPlatformTest::SetUp();
        ASSERT_TRUE(Folder_.isValid());
        QStringList names{"a.bmp", "b.JPG", "c.png", "d.TiFf", "e.tga", "f.jpeg", "g.txt", "h"};
        // And one file for each extension the decoders' table names.
        for (const PictureFormat& format : PictureFormats()) {
            for (const std::string_view extension : format.Extensions) {
                const QString name = QStringLiteral("z") + QString::fromLatin1(extension.data(), extension.size());
                names << name;
                TableNames_ << name;
            }
        }
        for (const QString& name : names) {
            QFile file(Folder_.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    // What the dialog must list: the decodable files of the folder, in its sorted order.
    QStringList Decodable() const {
        QStringList names = QStringList{"a.bmp", "b.JPG", "c.png", "d.TiFf", "e.tga", "f.jpeg"} + TableNames_;
        names.sort(Qt::CaseInsensitive);
        return names;
    }

    std::string Open(const std::function<void(QFileDialog*)>& act) {
        WhenModalShows([act](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            act(dialog);
        });
        const std::string defaultFile = QFile::encodeName(Folder_.filePath("missing.png")).toStdString();
        return Platform_->OpenFileDialog("Choisir votre image", defaultFile, "*.bmp;*.jpg;*.tif;*.tga");
    }

    static QStringList Listed(QFileDialog* dialog) {
        auto* view = dialog->findChild<QListView*>("listView");
        QStringList names;
        if (view == nullptr) {
            return names;
        }
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            names << view->model()->index(row, 0, root).data().toString();
        }
        names.sort(Qt::CaseInsensitive);
        return names;
    }

    QTemporaryDir Folder_;
    QStringList TableNames_;
};

TEST_F(OpenFileDialogTest, ShowsThePatternAsItsOnlyTypeAndListsDecodableFiles) {
    const QString workingFolder = QDir::currentPath();
    QString title;
    QStringList types;
    QStringList listed;
    const std::string chosen = Open([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        auto* combo = dialog->findChild<QComboBox*>("fileTypeCombo");
        for (int i = 0; combo != nullptr && i < combo->count(); ++i) {
            types << combo->itemText(i);
        }
        // The folder is read in the background.
        (void)QTest::qWaitFor([&] { return Listed(dialog) == Decodable(); }, ListingTimeoutMs);
        listed = Listed(dialog);
        dialog->reject();
    });
    EXPECT_EQ(chosen, "");
    EXPECT_EQ(title, QStringLiteral("Choisir votre image"));
    EXPECT_EQ(types, QStringList{"*.bmp;*.jpg;*.tif;*.tga"});
    EXPECT_EQ(listed, Decodable());
    EXPECT_EQ(TableNames_.size(), 10);  // .bmp .dib .jpg .jpeg .jpe .jfif .tga .png .tif .tiff
    EXPECT_EQ(QDir::currentPath(), workingFolder);
}

TEST_F(OpenFileDialogTest, ReturnsATypedFileThatDoesNotExistInAnExistingFolder) {
    const std::string chosen = Open([](QFileDialog* dialog) {
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QStringLiteral("nothing-here.bmp"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    EXPECT_EQ(chosen, QFile::encodeName(Folder_.filePath("nothing-here.bmp")).toStdString());
}

TEST_F(OpenFileDialogTest, RefusesAFileInAMissingFolder) {
    bool stillOpen = false;
    const std::string chosen = Open([&](QFileDialog* dialog) {
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        // The refusal is a nested box: answer it, then look at the dialog again.
        WhenModalShows(
            [&, dialog](QWidget* box) {
                box->close();
                QTimer::singleShot(50, dialog, [&, dialog] {
                    stillOpen = dialog->isVisible();
                    dialog->reject();
                });
            },
            dialog);
        name->setText(Folder_.filePath("no-such-folder/x.bmp"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(chosen, "");
}

TEST_F(QtPlatformTest, ShutdownRemovesTheWindow) {
    OpenMainWindow();
    Platform_->CaptureMouse();
    (void)Platform_->PollMouse();
    Platform_->Shutdown();
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(Platform_->PollEvent().Kind, EventKind::None);
    // Calls after shutdown are harmless.
    Platform_->SetControlText(1, "x");
    Platform_->Present(Screen(4, 4));
}

}  // namespace
}  // namespace clipmill
