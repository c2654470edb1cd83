#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <new>

#include "platform/decode/decode.h"
#include "platform/qt/name_only_icons.h"
#include "platform/qt/qt_platform_impl.h"

namespace clipmill::qt {

namespace {

// Every extension of the formats the decoders read, as Qt's filters split them: on blanks only.
QString DecodableFiles() {
    QStringList patterns;
    for (const PictureFormat& format : PictureFormats()) {
        for (const std::string_view extension : format.Extensions) {
            patterns << QStringLiteral("*") +
                            QString::fromLatin1(extension.data(), static_cast<qsizetype>(extension.size()));
        }
    }
    return patterns.join(QLatin1Char(' '));
}

std::string OneLine(const std::string& title, const std::string& text) {
    std::string line = title + ": " + text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    return line;
}

// An open dialog that, like a file picker should, refuses a typed path whose folder does not exist.
class OpenDialog : public QFileDialog {
public:
    explicit OpenDialog(const QString& title) : QFileDialog(nullptr, title) {}

    void accept() override {
        const QStringList files = selectedFiles();
        if (!files.isEmpty()) {
            const QFileInfo chosen(files.first());
            if (!chosen.exists() && !chosen.absoluteDir().exists()) {
                QMessageBox::warning(this, windowTitle(),
                                     QStringLiteral("%1\nThis folder does not exist.")
                                         .arg(QDir::toNativeSeparators(chosen.absolutePath())));
                activateWindow();
                return;
            }
        }
        QFileDialog::accept();
    }
};

}  // namespace

MessageAnswer QtPlatform::ShowMessage(const std::string& title, const std::string& text, MessageButtons buttons) {
    const MessageAnswer refused = buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
    if (EndRequested_) {
        return refused;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const bool drawable = !NoDisplay_ && screen != nullptr && screen->depth() >= LowestColourDepth;
    if (!drawable) {
        // The box may stay blank or not exist at all: make sure the words reach the user.
        (void)std::fprintf(stderr, "%s\n", OneLine(title, text).c_str());
        (void)std::fflush(stderr);
    }
    if (NoDisplay_ || screen == nullptr) {
        return refused;
    }
    ReleaseGrab();
    PaintWindow();
    QMessageBox box;
    box.setWindowTitle(FromUtf8(title));
    box.setTextFormat(Qt::PlainText);
    box.setText(FromUtf8(text));
    if (buttons == MessageButtons::Ok) {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    } else {
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    }
    const int answer = box.exec();
    ReturnToWindow();
    if (buttons == MessageButtons::Ok) {
        return MessageAnswer::Ok;
    }
    return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

std::string QtPlatform::OpenFileDialog(const std::string& title, const std::string& defaultFile,
                                       const std::string& pattern) {
    if (NoDisplay_ || EndRequested_) {
        return {};
    }
    ReleaseGrab();
    try {
        return ChooseFile(title, defaultFile, pattern);
    } catch (const std::bad_alloc&) {
        // Memory is so short that Qt could not even build the dialog: as good as cancelled.
        ReturnToWindow();
        return {};
    }
}

std::string QtPlatform::ChooseFile(const std::string& title, const std::string& defaultFile,
                                   const std::string& pattern) {
    // Listing a folder must never open the files in it. Made first, so that it outlives the dialog.
    qt::NameOnlyIconProvider icons;
    OpenDialog dialog(FromUtf8(title));
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&icons);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The entry shows the caller's text and lists what the decoders read.
    dialog.setNameFilters({FromUtf8(pattern) + QStringLiteral(" (") + DecodableFiles() + QStringLiteral(")")});
    if (!defaultFile.empty()) {
        dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(defaultFile)));
    }
    QTimer::singleShot(0, Window_, [this] { PaintWindow(); });
    const bool accepted = dialog.exec() == QDialog::Accepted;
    const QStringList files = dialog.selectedFiles();
    ReturnToWindow();
    if (!accepted || files.isEmpty() || files.first().isEmpty()) {
        return {};
    }
    return QFile::encodeName(files.first()).toStdString();
}

void QtPlatform::ReturnToWindow() {
    if (Window_ != nullptr && Window_->isVisible()) {
        Window_->activateWindow();
    }
}

}  // namespace clipmill::qt
