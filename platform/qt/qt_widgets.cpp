#include "platform/qt/qt_widgets.h"

#include <QCloseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <cstdint>
#include <span>
#include <utility>

#include "platform/input_rules.h"

namespace clipmill::qt {

namespace {

// ColourValue keeps red in its low byte, QImage::Format_RGB32 keeps blue there, with alpha on top.
constexpr std::uint32_t OpaqueAlpha = 0xFF000000U;
constexpr std::uint32_t ChannelMask = 0xFFU;
constexpr std::uint32_t GreenMask = 0xFF00U;
constexpr int BlueToRedShift = 16;

constexpr std::uint32_t ToRgb32(ColourValue colour) {
    return OpaqueAlpha | ((colour & ChannelMask) << BlueToRedShift) | (colour & GreenMask) |
           ((colour >> BlueToRedShift) & ChannelMask);
}

bool Representable(const Picture& picture) { return !picture.Empty() && picture.Consistent(); }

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

bool CopyInto(const Picture& picture, QImage& image) {
    if (!Representable(picture)) {
        const bool wasShowing = !image.isNull();
        image = QImage();
        return wasShowing;
    }
    bool fresh = false;
    if (image.width() != picture.Width || image.height() != picture.Height || image.format() != QImage::Format_RGB32) {
        image = QImage(picture.Width, picture.Height, QImage::Format_RGB32);
        if (image.isNull()) {
            return true;
        }
        fresh = true;
    }
    // The image is itself the last frame shown, so comparing with it spares keeping a second frame-sized copy. A
    // Format_RGB32 row is exactly its width of 32-bit pixels, so the rows follow one another without a gap.
    const std::span<std::uint32_t> shown(reinterpret_cast<std::uint32_t*>(image.bits()), picture.Pixels.size());
    return CopyIfChanged(picture.Pixels, shown, static_cast<std::size_t>(picture.Width), fresh, ToRgb32);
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

ScreenWidget::ScreenWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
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
