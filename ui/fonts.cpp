#include "fonts.h"

#include <QFontDatabase>
#include <QFontMetrics>

namespace quorvin {
namespace {

constexpr char kDesignFace[] = "MS Sans Serif";
constexpr int kSmallestPixelHeight = 7;

void SubstituteDesignFace() {
    static const bool done = [] {
        QFont::insertSubstitution(kDesignFace,
                                  QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        return true;
    }();
    (void)done;
}

} // namespace

QFont FormFont(int pixelHeight) {
    SubstituteDesignFace();
    QFont font(kDesignFace);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    return font;
}

int FittingPixelSize(const QFont& font, const QString& text, int width) {
    QFont trial = font;
    int height = font.pixelSize();
    while (height > kSmallestPixelHeight) {
        trial.setPixelSize(height);
        if (QFontMetrics(trial).horizontalAdvance(text) <= width) {
            break;
        }
        --height;
    }
    return height;
}

} // namespace quorvin
