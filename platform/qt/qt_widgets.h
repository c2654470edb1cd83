#pragma once

#include <QImage>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "platform/picture.h"

class QCloseEvent;
class QPaintEvent;

namespace clipmill::qt {

// Same pixels as `picture`, opaque; a null image when the picture is empty or too large for Qt.
QImage ToImage(const Picture& picture);
// Copies `picture` into `image` (same size, Format_RGB32), reusing its memory. True when `image` now shows
// something else than before: a pixel changed, or the image was made anew or emptied.
bool CopyInto(const Picture& picture, QImage& image);

// Where an image of `imageSize` pixels starts when centred in `boxSize` pixels; negative when it overhangs.
int CentredOffset(int boxSize, int imageSize);

// The main window. The close box only reports the request: the program decides when to close.
class MainWindow : public QWidget {
public:
    explicit MainWindow(std::function<void()> onCloseRequest);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> OnCloseRequest_;
};

// The 2D screen: shows the last presented frame, never stretched; black until the first one. The frame's memory
// is taken at that first frame, not while the start-up dialog is up.
class ScreenWidget : public QWidget {
public:
    explicit ScreenWidget(QWidget* parent);
    QImage& Frame() { return Frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage Frame_;
};

// A push button showing an image at its own size, centred and clipped to the inside of the button's border.
class ImageButton : public QPushButton {
public:
    // Pixels of the button's edge that the image never covers.
    static constexpr int Border = 2;

    explicit ImageButton(QWidget* parent);
    void SetImage(const Picture& picture);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage Image_;
};

}  // namespace clipmill::qt
