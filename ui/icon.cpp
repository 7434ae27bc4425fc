#include "icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace quorvin {

QIcon ProgramIcon() {
    QSvgRenderer renderer(QStringLiteral(":/icons/org.example.Quorvin.svg"));
    QIcon icon;
    if (!renderer.isValid()) {
        return icon;
    }
    for (const int side : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace quorvin
