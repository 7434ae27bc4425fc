// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>
#include <QList>
#include <QString>

class QWidget;

namespace quorvin {

// The form's character height at 96 pixels per inch: 8 points.
inline constexpr int kFormPixelHeight = 11;

// The window's face at a character height in pixels (device-independent, so the layout grows
// with the screen's scale factor). The design's face is not on Linux; a face drawn to its
// proportions stands in (Liberation Sans, else Arimo), else the desktop's sans-serif, condensed
// to the design's widths.
QFont FormFont(int pixel_height);

// The largest height, from the font's own down, at which text fits into width; never below a
// readable floor, so a result beyond the usual range still shows whole, only smaller.
int FittingPixelSize(const QFont& font, const QString& text, int width);

// A caption that must stay on one line: a label, or a button whose indicator takes part of it.
struct Caption {
    QWidget* widget;
    QString text;
    int room = -1; // the width the text may take; -1: what the widget leaves it
};

// Sets each caption's text and gives them all one size: the face at pixel_height, shrunk only
// when one of them would clip in its room. Captions of one kind then never differ in size.
void FitCaptions(const QList<Caption>& captions, int pixel_height);

} // namespace quorvin
