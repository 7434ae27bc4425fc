// SPDX-License-Identifier: MIT
#include "colours.h"

#include <algorithm>
#include <cmath>

namespace quorvin::fitui {
namespace {

constexpr double kReadable = 4.5;

double Channel(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * Channel(rgb.redF()) + 0.7152 * Channel(rgb.greenF()) +
           0.0722 * Channel(rgb.blueF());
}

// `over` laid on `under` at its alpha: what the eye sees of a translucent colour.
QColor Flattened(const QColor& over, const QColor& under) {
    const double a = over.alphaF();
    const auto mix = [a](double top, double bottom) { return top * a + bottom * (1 - a); };
    return QColor::fromRgbF(static_cast<float>(mix(over.redF(), under.redF())),
                            static_cast<float>(mix(over.greenF(), under.greenF())),
                            static_cast<float>(mix(over.blueF(), under.blueF())));
}

QColor Blend(const QColor& a, const QColor& b, double share_of_a) {
    QColor top = a.toRgb();
    top.setAlphaF(static_cast<float>(share_of_a));
    return Flattened(top, b);
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ToneColour(Tone tone, const QColor& background, const QColor& text) {
    if (tone == Tone::Plain) {
        return text;
    }
    const float hue = tone == Tone::Success ? 120.0F / 360 : 0.0F;
    const double saturation = tone == Tone::Success ? 0.65 : 0.75;
    // Lighter than the ground where the desktop's text is, darker where it is darker, and no
    // further from the tone's usual lightness than it takes.
    const bool light = Luminance(text) > Luminance(background);
    const double usual = light ? 0.62 : 0.32;
    // Where the desktop's own text is under 4.5:1 (white on a light highlight), as readable.
    const double wanted = std::min(kReadable, ContrastRatio(text, background));
    for (int step = 0; step <= 100; ++step) {
        const double lightness =
            light ? usual + step * 0.01 * (1 - usual) : usual * (1 - step * 0.01);
        const QColor colour =
            QColor::fromHslF(hue, static_cast<float>(saturation), static_cast<float>(lightness));
        if (ContrastRatio(colour, background) >= wanted) {
            return colour;
        }
    }
    return text;
}

QPalette WithReadablePlaceholder(QPalette palette) {
    // A disabled field's text is meant to recede; only the fields one can type in must be read.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor base = palette.color(group, QPalette::Base);
        const QColor text = palette.color(group, QPalette::Text);
        if (ContrastRatio(Flattened(palette.color(group, QPalette::PlaceholderText), base), base) >=
            kReadable) {
            continue;
        }
        // As dim as it may be and still be read: the least share of the text's colour that does.
        QColor placeholder = text;
        for (int percent = 40; percent <= 100; percent += 5) {
            placeholder = Blend(text, base, percent / 100.0);
            if (ContrastRatio(placeholder, base) >= kReadable) {
                break;
            }
        }
        palette.setColor(group, QPalette::PlaceholderText, placeholder);
    }
    return palette;
}

} // namespace quorvin::fitui
