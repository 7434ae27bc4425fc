// SPDX-License-Identifier: MIT
#include "icon.h"

#include "icon_pixels.h"

#include <QImage>
#include <QPixmap>

namespace quorvin {

QIcon ProgramIcon() {
    QIcon icon;
    for (const icon_pixels::Image& image : icon_pixels::kImages) {
        // The pixels are constant: the image only reads them, and the pixmap copies them.
        const QImage view(reinterpret_cast<const uchar*>(image.pixels), image.side, image.side,
                          QImage::Format_ARGB32_Premultiplied);
        icon.addPixmap(QPixmap::fromImage(view));
    }
    return icon;
}

} // namespace quorvin
