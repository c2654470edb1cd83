#include "platform/qt/qt_widgets.h"

#include <QCloseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace clipmill::qt {

namespace {

// ColourValue keeps red in its low byte, QImage::Format_RGB32 keeps blue there, with alpha on top.
constexpr std::uint32_t OpaqueAlpha = 0xFF000000U;
constexpr std::uint32_t ChannelMask = 0xFFU;
constexpr std::uint32_t GreenMask = 0xFF00U;
constexpr int BlueToRedShift = 16;

bool Representable(const Picture& picture) {
    if (picture.Empty()) {
        return false;
    }
    const auto pixels = static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Height);
    return picture.Pixels.size() >= pixels;
}

}  // namespace

QImage ToImage(const Picture& picture) {
    if (!Representable(picture)) {
        return {};
    }
    QImage image(picture.Width, picture.Height, QImage::Format_RGB32);
    if (image.isNull()) {
        return {};
    }
    CopyInto(picture, image);
    return image;
}

void CopyInto(const Picture& picture, QImage& image) {
    if (!Representable(picture)) {
        image = QImage();
        return;
    }
    if (image.width() != picture.Width || image.height() != picture.Height || image.format() != QImage::Format_RGB32) {
        image = QImage(picture.Width, picture.Height, QImage::Format_RGB32);
        if (image.isNull()) {
            return;
        }
    }
    // Runs once per changed frame over the whole screen: plain bit moves that the compiler turns into vector code.
    // The sizes are read once: the row pointer could alias them, which would keep the loop scalar.
    const int width = picture.Width;
    const int height = picture.Height;
    const ColourValue* source = picture.Pixels.data();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            row[x] = OpaqueAlpha | ((source[x] & ChannelMask) << BlueToRedShift) | (source[x] & GreenMask) |
                     ((source[x] >> BlueToRedShift) & ChannelMask);
        }
        source += width;
    }
}

int CentredOffset(int boxSize, int imageSize) {
    // Floor division, so an odd overhang puts the extra pixel on the right/bottom whatever the sign.
    const int difference = boxSize - imageSize;
    return difference >= 0 ? difference / 2 : -((-difference + 1) / 2);
}

MainWindow::MainWindow(std::function<void()> onCloseRequest) : OnCloseRequest_(std::move(onCloseRequest)) {}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (OnCloseRequest_) {
        OnCloseRequest_();
    }
}

ScreenWidget::ScreenWidget(QWidget* parent, int width, int height) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    if (width > 0 && height > 0) {
        Frame_ = QImage(width, height, QImage::Format_RGB32);
        Frame_.fill(Qt::black);
    }
}

void ScreenWidget::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    if (!painter.isActive()) {
        return;
    }
    painter.fillRect(rect(), Qt::black);
    if (!Frame_.isNull()) {
        painter.drawImage(0, 0, Frame_);
    }
}

ImageButton::ImageButton(QWidget* parent) : QPushButton(parent) {}

void ImageButton::SetImage(const Picture& picture) {
    Image_ = ToImage(picture);
    update();
}

QSize ImageButton::sizeHint() const {
    if (Image_.isNull()) {
        return QPushButton::sizeHint();
    }
    return Image_.size() + QSize(2 * Border, 2 * Border);
}

void ImageButton::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    if (!painter.isActive()) {
        return;
    }
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    const QRect inside = rect().adjusted(Border, Border, -Border, -Border);
    if (inside.isEmpty()) {
        return;
    }
    painter.setClipRect(inside);
    if (!Image_.isNull()) {
        painter.drawImage(CentredOffset(width(), Image_.width()), CentredOffset(height(), Image_.height()), Image_);
    }
    // The image covers the whole inside, so the keyboard focus is shown over it.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = inside;
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

}  // namespace clipmill::qt
