// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QPalette>

// The few colours the window picks itself, always from the palette it is shown with, so that a
// dark desktop gets them as readable as a light one.
namespace quorvin::fitui {

// WCAG's contrast ratio of two colours, 1 (the same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

// What a state's text says at a glance.
enum class Tone { Plain, Success, Failure };

// The tone's hue (green for success, red for failure), on the same side of `background` as the
// desktop's `text` (lighter or darker), at the lightness nearest the tone's usual one that stands
// out from it by 4.5:1, or by as much as `text` does where that is less. The text itself where
// no lightness of the hue does; `text` for Plain.
QColor ToneColour(Tone tone, const QColor& background, const QColor& text);

// The palette with its placeholder text readable on its base (4.5:1) in the active and inactive
// groups. A desktop palette may leave the placeholder at a default made for a light base.
QPalette WithReadablePlaceholder(QPalette palette);

} // namespace quorvin::fitui
