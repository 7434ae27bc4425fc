// SPDX-License-Identifier: MIT
#include "fonts.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace quorvin {
namespace {

constexpr int kSmallestPixelHeight = 7;
constexpr int kDesignStretch = 95;

const QString& FaceFamily() {
    static const QString family = [] {
        for (const char* metric_compatible : {"Liberation Sans", "Arimo"}) {
            if (QFontDatabase::hasFamily(metric_compatible)) {
                return QString(metric_compatible);
            }
        }
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return family;
}

void SetText(QWidget* widget, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    }
}

// The width the text may take: a radio button's indicator takes the rest of it.
int Room(const Caption& caption) {
    if (caption.room >= 0) {
        return caption.room;
    }
    if (auto* button = qobject_cast<QRadioButton*>(caption.widget)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = caption.text;
        return button->style()
            ->subElementRect(QStyle::SE_RadioButtonContents, &option, button)
            .width();
    }
    return caption.widget->contentsRect().width();
}

} // namespace

QFont FormFont(int pixel_height) {
    QFont font(FaceFamily());
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixel_height);
    // The design's face sets text about a twentieth narrower than these faces at one height;
    // so condensed, its captions fit on the lines it gave them ("Length (min.):" on one).
    font.setStretch(kDesignStretch);
    return font;
}

int FittingPixelSize(const QFont& font, const QString& text, int width) {
    const int height = font.pixelSize();
    const int advance = QFontMetrics(font).horizontalAdvance(text);
    if (advance <= width || height <= kSmallestPixelHeight) {
        return height;
    }
    // Advances grow with the height; one measurement gives the size, and hinting can leave it
    // a pixel too wide, which the check below takes off.
    QFont trial = font;
    int fitted = std::max(kSmallestPixelHeight, height * width / advance);
    trial.setPixelSize(fitted);
    while (fitted > kSmallestPixelHeight && QFontMetrics(trial).horizontalAdvance(text) > width) {
        trial.setPixelSize(--fitted);
    }
    return fitted;
}

void FitCaptions(const QList<Caption>& captions, int pixel_height) {
    const QFont face = FormFont(pixel_height);
    int height = pixel_height;
    for (const Caption& caption : captions) {
        SetText(caption.widget, caption.text);
        height = std::min(height, FittingPixelSize(face, caption.text, Room(caption)));
    }
    QFont font = face;
    font.setPixelSize(height);
    for (const Caption& caption : captions) {
        // A font change relays out and repaints the widget: only when it is one.
        if (caption.widget->font() != font) {
            caption.widget->setFont(font);
        }
    }
}

} // namespace quorvin
