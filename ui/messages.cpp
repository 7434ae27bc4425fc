// SPDX-License-Identifier: MIT
#include "messages.h"

#include "cp1252.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace quorvin {
namespace {

constexpr int kClearIconSide = 16;

std::unique_ptr<QMessageBox> MakeBox(const std::string& text, QMessageBox::Icon icon) {
    // No parent: the boxes belong to the application, not to the window.
    auto box = std::make_unique<QMessageBox>(icon, QCoreApplication::applicationName(),
                                             FromCp1252(text), QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    // The design's box shows no icon in its title bar: a clear image keeps Qt's generic one out.
    QPixmap clear(kClearIconSide, kClearIconSide);
    clear.fill(Qt::transparent);
    box->setWindowIcon(QIcon(clear));
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    // Styles of some desktops put an icon on OK; the design's button is a caption alone.
    ok->setIcon(QIcon());
    box->setDefaultButton(qobject_cast<QPushButton*>(ok));
    box->setEscapeButton(ok);
    return box;
}

// The window manager's frame around the program's windows, as one already shown has it; a box
// not yet shown has none to ask.
QMargins FrameOfShownWindows() {
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && !window->frameMargins().isNull()) {
            return window->frameMargins();
        }
    }
    return {};
}

// Keeps a box centred by its frame. The frame is first guessed from the program's other
// windows, whose own frame may not be known yet when the first box opens at start; once the
// window manager has framed the box, its real frame decides.
class FrameCentring : public QObject {
public:
    FrameCentring(QWidget& box, QRect available)
        : QObject(&box), box_(box), available_(available), frame_(FrameOfShownWindows()) {
        box_.move(CentredFramePosition(available_, box_.size(), frame_));
        box_.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &box_ && (event->type() == QEvent::Move || event->type() == QEvent::Show)) {
            const QWindow* window = box_.windowHandle();
            if (window != nullptr && !window->frameMargins().isNull() &&
                window->frameMargins() != frame_) {
                frame_ = window->frameMargins();
                box_.move(CentredFramePosition(available_, box_.size(), frame_));
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& box_;
    QRect available_;
    QMargins frame_;
};

void ShowCentred(QMessageBox& box) {
    box.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        new FrameCentring(box, screen->availableGeometry());
    }
    box.exec();
}

} // namespace

std::string ExceptionText(std::string_view message) {
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') {
        text += '.';
    }
    return text;
}

QPoint CentredFramePosition(const QRect& available, const QSize& client, const QMargins& frame) {
    QRect outer(QPoint(), client.grownBy(frame));
    outer.moveCenter(available.center());
    return outer.topLeft();
}

std::unique_ptr<QMessageBox> MakeSimpleMessageBox(const std::string& text) {
    return MakeBox(text, QMessageBox::NoIcon);
}

void ShowSimpleMessageBox(const std::string& text) {
    ShowCentred(*MakeSimpleMessageBox(text));
}

std::unique_ptr<QMessageBox> MakeExceptionBox(const std::string& text) {
    return MakeBox(text, QMessageBox::Critical);
}

void ShowExceptionBox(const std::string& text) {
    ShowCentred(*MakeExceptionBox(text));
}

} // namespace quorvin
