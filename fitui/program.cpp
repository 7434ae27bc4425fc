// SPDX-License-Identifier: MIT
#include "program.h"

#include "fit_icon_pixels.h"

#include <quorvin/fit/fit.h>
#include <quorvin/version.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace quorvin::fitui {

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

} // namespace quorvin::fitui
