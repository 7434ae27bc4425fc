// SPDX-License-Identifier: MIT
#include "program.h"

#include "fit_icon_pixels.h"
#include "fit_window.h"

#include <quorvin/fit/fit.h>
#include <quorvin/version.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quorvin::fitui {
namespace {

// The write end of the pipe that carries a stop signal to the window's thread.
int g_stop_pipe = -1;

void OnStopSignal(int /*signal*/) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a stop.
    [[maybe_unused]] const ssize_t written = ::write(g_stop_pipe, &byte, 1);
    errno = saved;
}

} // namespace

void PrepareApplication() {
    // libav's own warnings have no one to read them here.
    fit::QuietMediaLog();
    QApplication::setApplicationName(QStringLiteral("Quorvin Fit"));
    QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.QuorvinFit"));
    // Drawn from the SVG at build time: a theme lookup and the SVG plug-in, which the window
    // would wait for when it first shows, cost about as much as its whole first paint.
    QIcon icon;
    for (const icon_pixels::Image& image : icon_pixels::kImages) {
        // The pixels are constant: the image only reads them, and the pixmap copies them.
        const QImage view(reinterpret_cast<const uchar*>(image.pixels), image.side, image.side,
                          QImage::Format_ARGB32_Premultiplied);
        icon.addPixmap(QPixmap::fromImage(view));
    }
    QApplication::setWindowIcon(icon);
}

void CloseOnStopSignals(FitWindow& window) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    g_stop_pipe = ends[1];
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, fd = ends[0]] {
        char bytes[16];
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        // No one is there to answer: the answer is the one that leaves no unfinished file.
        window.SetAsk([](const QString&) { return true; });
        window.close();
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace quorvin::fitui
