// The toolkit's floor for the whole-program measurements: the same window, controls and 2D screen as
// Clipmill, with none of its logic. The screen repaints one unchanging QImage at the display's refresh rate,
// so whatever Clipmill spends above this program is Clipmill's own.
// With --with-dialog it also opens, once shown, an open-file dialog set up as Clipmill's: the share of
// Clipmill's start-up that is the toolkit's dialog.

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "app/layout.h"

namespace {

// The same window geometry as Clipmill's, from the same constants.
using clipmill::PanelWidth;
using clipmill::ScreenHeight;
using clipmill::ScreenWidth;
using clipmill::ScreenX;
using clipmill::ScreenY;
using clipmill::WindowHeight;
using clipmill::WindowWidth;

// The size of Clipmill's sample picture, shown by the two image buttons.
constexpr int SampleWidth = 384;
constexpr int SampleHeight = 256;
constexpr int SampleCell = 32;

constexpr double FallbackRefreshRate = 60.0;
constexpr double HighestRefreshRate = 1000.0;
constexpr std::int64_t NanosecondsPerSecond = 1'000'000'000;
constexpr std::int64_t NanosecondsPerMillisecond = 1'000'000;

// Scripts find the windows by these titles.
constexpr char WindowTitle[] = "Clipmill toolkit floor";
constexpr char DialogTitle[] = "Clipmill toolkit floor dialog";
constexpr char DialogOption[] = "--with-dialog";
constexpr char DialogFilter[] =
    "*.bmp;*.jpg;*.tif;*.tga (*.bmp *.dib *.jpg *.jpeg *.jpe *.jfif *.tga *.png *.tif *.tiff)";

struct ButtonSpec {
    int X, Y, Width, Height;
    const char* Text;
    bool Enabled;
};

struct LabelSpec {
    int X, Y, Width, Height;
    const char* Text;
};

constexpr int ButtonColumnX = WindowWidth - PanelWidth;  // 1145
constexpr int LabelColumnX = ButtonColumnX - 3;          // 1142

// Clipmill's column of controls, in its creation order and initial states.
constexpr std::array<ButtonSpec, 5> PushButtons{{
    {ButtonColumnX, 5, 100, 25, "Enter Clipmill", true},
    {ButtonColumnX, 35, 100, 25, "Animation", false},
    {ButtonColumnX, -70, 100, 25, "Load Image", true},
    {ButtonColumnX, 105, 100, 25, "Export => PALETTE", false},
    {ButtonColumnX, 135, 100, 25, "Export => SPRITE", false},
}};

constexpr std::array<LabelSpec, 8> HelpAndSizeLabels{{
    {LabelColumnX, 170, 100, 20, "Sprite Size 0x0"},
    {LabelColumnX, 270, 100, 20, "Sprite Size 0x0"},
    {LabelColumnX, 410, 100, 30, "* Keys = Move"},
    {LabelColumnX, 440, 100, 30, "* Left Shift = Move By STEP"},
    {LabelColumnX, 480, 100, 30, "* Left Ctrl = Slow"},
    {LabelColumnX, 520, 100, 30, "* W or Z = Save Sprite"},
    {LabelColumnX, 560, 100, 30, "* X + Keys = Resize"},
    {LabelColumnX, 600, 100, 30, "* S = Fit Sprite"},
}};

struct ImageButtonSpec {
    int X, Y, Side;
};
constexpr std::array<ImageButtonSpec, 2> ImageButtons{{
    {ButtonColumnX + 24, 190, 50},
    {ButtonColumnX, 290, 90},
}};

// A sheet of coloured cells on green, standing in for the sample picture.
QImage MakeSampleSheet() {
    QImage image(SampleWidth, SampleHeight, QImage::Format_RGB32);
    image.fill(qRgb(0, 160, 0));
    QPainter painter(&image);
    for (int y = 0; y < SampleHeight; y += SampleCell) {
        for (int x = 0; x < SampleWidth; x += SampleCell) {
            const int hue = (x / SampleCell * 37 + y / SampleCell * 71) % 360;
            painter.fillRect(x + 8, y + 4, SampleCell - 16, SampleCell - 8, QColor::fromHsv(hue, 200, 220));
        }
    }
    return image;
}

// A push button showing an image at its own size, centred and clipped to the inside of its border.
class ImageButton : public QPushButton {
public:
    ImageButton(QWidget* parent, QImage image) : QPushButton(parent), Image_(std::move(image)) {}

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        constexpr int Border = 2;
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        painter.drawControl(QStyle::CE_PushButtonBevel, option);
        painter.setClipRect(rect().adjusted(Border, Border, -Border, -Border));
        painter.drawImage((width() - Image_.width()) / 2, (height() - Image_.height()) / 2, Image_);
    }

private:
    QImage Image_;
};

// The 2D screen: one frame, drawn unscaled.
class Surface : public QWidget {
public:
    Surface(QWidget* parent, const QImage& sheet)
        : QWidget(parent), Frame_(ScreenWidth, ScreenHeight, QImage::Format_RGB32) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        Frame_.fill(Qt::black);
        QPainter painter(&Frame_);
        painter.drawImage(0, 0, sheet);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.drawImage(0, 0, Frame_);
    }

private:
    QImage Frame_;
};

// Repaints the surface once per display refresh. Timers count whole milliseconds, so each deadline is kept in
// nanoseconds and the next wait rounds towards it: the rate comes out exact on average.
class Pacer : public QObject {
public:
    Pacer(QWidget* surface, double rate) : Surface_(surface) {
        const double clamped = rate > 0.0 && rate <= HighestRefreshRate ? rate : FallbackRefreshRate;
        Period_ = static_cast<std::int64_t>(static_cast<double>(NanosecondsPerSecond) / clamped);
        Timer_.setTimerType(Qt::PreciseTimer);
        Timer_.setSingleShot(true);
        QObject::connect(&Timer_, &QTimer::timeout, this, [this] { Frame(); });
    }

    void Start() {
        Clock_.start();
        Deadline_ = Period_;
        Arm();
    }

private:
    void Frame() {
        Surface_->repaint();
        Deadline_ += Period_;
        // After a long stall start afresh rather than racing to catch up.
        if (Clock_.nsecsElapsed() - Deadline_ > Period_) {
            Deadline_ = Clock_.nsecsElapsed() + Period_;
        }
        Arm();
    }

    void Arm() {
        const std::int64_t wait = std::max<std::int64_t>(0, Deadline_ - Clock_.nsecsElapsed());
        Timer_.start(static_cast<int>((wait + NanosecondsPerMillisecond / 2) / NanosecondsPerMillisecond));
    }

    QWidget* Surface_;
    QTimer Timer_;
    QElapsedTimer Clock_;
    std::int64_t Period_ = 0;
    std::int64_t Deadline_ = 0;
};

void OpenFileDialog() {
    QFileDialog dialog(nullptr, QString::fromLatin1(DialogTitle));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters({QString::fromLatin1(DialogFilter)});
    dialog.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);

    QWidget window;
    window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint);
    window.setWindowTitle(QString::fromLatin1(WindowTitle));
    window.setFixedSize(WindowWidth, WindowHeight);

    for (const ButtonSpec& entry : PushButtons) {
        auto* button = new QPushButton(QString::fromUtf8(entry.Text), &window);
        button->setGeometry(entry.X, entry.Y, entry.Width, entry.Height);
        button->setEnabled(entry.Enabled);
    }

    const QImage sheet = MakeSampleSheet();
    auto* surface = new Surface(&window, sheet);
    surface->setGeometry(ScreenX, ScreenY, ScreenWidth, ScreenHeight);

    auto* statusBar = new QStatusBar(&window);
    statusBar->setSizeGripEnabled(false);
    auto* statusField = new QLabel(QStringLiteral("Bienvenue..."), statusBar);
    statusField->setTextFormat(Qt::PlainText);
    statusBar->addWidget(statusField, 1);
    const int statusHeight = std::min(statusBar->sizeHint().height(), WindowHeight - (ScreenY + ScreenHeight));
    statusBar->setGeometry(0, WindowHeight - statusHeight, WindowWidth, statusHeight);

    for (const LabelSpec& entry : HelpAndSizeLabels) {
        auto* label = new QLabel(QString::fromUtf8(entry.Text), &window);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setGeometry(entry.X, entry.Y, entry.Width, entry.Height);
    }
    for (const ImageButtonSpec& entry : ImageButtons) {
        auto* button = new ImageButton(&window, sheet);
        button->setGeometry(entry.X, entry.Y, entry.Side, entry.Side);
    }

    const QRect desktop = window.screen()->availableGeometry();
    window.move(desktop.x() + std::max(0, (desktop.width() - WindowWidth) / 2),
                desktop.y() + std::max(0, (desktop.height() - WindowHeight) / 2));
    window.show();
    window.activateWindow();

    Pacer pacer(surface, window.screen()->refreshRate());
    pacer.Start();
    if (QApplication::arguments().contains(QString::fromLatin1(DialogOption))) {
        QTimer::singleShot(0, &window, [] { OpenFileDialog(); });
    }
    return QApplication::exec();
}
