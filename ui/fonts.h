#pragma once

#include <QFont>
#include <QString>

namespace quorvin {

// The window's typeface at a character height in pixels (device-independent, so the layout
// grows with the screen's scale factor). The face it names is not on Linux; the desktop's
// sans-serif stands in at the same height.
QFont FormFont(int pixelHeight);

// The largest height, from pixelHeight down, at which text fits into width; never below a
// readable floor. A result beyond the usual range still shows whole, only smaller.
int FittingPixelSize(const QFont& font, const QString& text, int width);

} // namespace quorvin
