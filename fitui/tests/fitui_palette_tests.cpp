// SPDX-License-Identifier: MIT
// The colours the window picks itself, against the palettes desktops give: light, dark, high
// contrast, and a mid grey where neither black nor white text is a given.
#include "colours.h"
#include "fit_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace quorvin::fitui;

Q_DECLARE_METATYPE(quorvin::fitui::Tone)

namespace {

struct Colours {
    QColor window, window_text, base, alternate_base, text, highlight, highlighted_text,
        placeholder;
};

QPalette PaletteOf(const Colours& c) {
    QPalette p(c.window_text, c.window, c.window.lighter(130), c.window.darker(130),
               c.window.darker(115), c.text, Qt::white, c.base, c.window);
    p.setColor(QPalette::AlternateBase, c.alternate_base);
    p.setColor(QPalette::Highlight, c.highlight);
    p.setColor(QPalette::HighlightedText, c.highlighted_text);
    p.setColor(QPalette::PlaceholderText, c.placeholder);
    return p;
}

// Qt's light palette, and the ones a desktop may hand the window. Breeze dark's leaves the
// placeholder at the light default, as its desktop file does not say it.
QList<std::pair<const char*, QPalette>> Palettes() {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    return {
        {"fusion_light", fusion->standardPalette()},
        {"breeze_dark", PaletteOf({QColor(42, 46, 50), QColor(239, 240, 241), QColor(27, 30, 32),
                                   QColor(35, 38, 41), QColor(239, 240, 241), QColor(61, 174, 233),
                                   QColor(252, 252, 252), QColor(0, 0, 0, 128)})},
        {"grey_dark",
         PaletteOf({QColor(53, 53, 53), Qt::white, QColor(25, 25, 25), QColor(53, 53, 53),
                    Qt::white, QColor(42, 130, 218), Qt::black, QColor(255, 255, 255, 128)})},
        {"high_contrast_black", PaletteOf({Qt::black, Qt::white, Qt::black, Qt::black, Qt::white,
                                           QColor(26, 235, 255), Qt::black, QColor(0, 0, 0)})},
        {"high_contrast_white", PaletteOf({Qt::white, Qt::black, Qt::white, Qt::white, Qt::black,
                                           QColor(55, 0, 110), Qt::white, QColor(0, 0, 0, 128)})},
        {"mid_grey",
         PaletteOf({QColor(128, 128, 128), Qt::black, QColor(128, 128, 128), QColor(140, 140, 140),
                    Qt::black, QColor(58, 110, 165), Qt::white, QColor(0, 0, 0, 128)})},
    };
}

QColor Flat(const QColor& over, const QColor& under) {
    const double a = over.alphaF();
    const auto mix = [a](double top, double bottom) {
        return static_cast<float>(top * a + bottom * (1 - a));
    };
    return QColor::fromRgbF(mix(over.redF(), under.redF()), mix(over.greenF(), under.greenF()),
                            mix(over.blueF(), under.blueF()));
}

} // namespace

class PaletteTests : public QObject {
    Q_OBJECT

private slots:
    // NOLINTBEGIN(readability-identifier-naming): the slots' names are the tests' names
    // Known pairs, so that the figures below mean what WCAG means.
    void contrast_ratio_data() {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        QTest::newRow("black_on_white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("either_order") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
        QTest::newRow("same") << QColor(119, 119, 119) << QColor(119, 119, 119) << 1.0;
        QTest::newRow("grey_777_on_white") << QColor(119, 119, 119) << QColor(Qt::white) << 4.48;
        QTest::newRow("pure_red_on_white") << QColor(Qt::red) << QColor(Qt::white) << 4.0;
    }
    void contrast_ratio() {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        QVERIFY2(qAbs(ContrastRatio(a, b) - ratio) < 0.01,
                 qPrintable(QString::number(ContrastRatio(a, b))));
    }

    // A done or failed row's state, on the row's ground: plain, alternate, or selected.
    void tone_stands_out_data() {
        QTest::addColumn<Tone>("tone");
        QTest::addColumn<QColor>("ground");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<bool>("keeps_hue");
        for (const auto& [name, p] : Palettes()) {
            const bool extreme = QByteArray(name).startsWith("high_contrast");
            for (const auto& [tone, word] :
                 {std::pair{Tone::Success, "done"}, std::pair{Tone::Failure, "failed"}}) {
                const std::pair<const char*, QPalette::ColorRole> grounds[] = {
                    {"base", QPalette::Base},
                    {"alternate", QPalette::AlternateBase},
                    {"selected", QPalette::Highlight}};
                for (const auto& [ground_name, role] : grounds) {
                    const QColor text = p.color(
                        role == QPalette::Highlight ? QPalette::HighlightedText : QPalette::Text);
                    // On a light or dark ground the hue tells the state; on a highlight it may
                    // have to give way to black or white.
                    const bool keeps_hue = role != QPalette::Highlight && !extreme;
                    QTest::addRow("%s_%s_%s", name, word, ground_name)
                        << tone << p.color(role) << text << keeps_hue;
                }
            }
        }
    }
    void tone_stands_out() {
        QFETCH(Tone, tone);
        QFETCH(QColor, ground);
        QFETCH(QColor, text);
        QFETCH(bool, keeps_hue);
        const QColor colour = ToneColour(tone, ground, text);
        const double ratio = ContrastRatio(colour, ground);
        const double wanted = std::min(4.5, ContrastRatio(text, ground));
        QVERIFY2(ratio >= wanted - 1e-9, qPrintable(QStringLiteral("%1 on %2: %3:1, wanted %4:1")
                                                        .arg(colour.name(), ground.name())
                                                        .arg(ratio, 0, 'f', 2)
                                                        .arg(wanted, 0, 'f', 2)));
        // Light where the desktop's text is light: a selected row does not turn dark on blue.
        const auto lighter = [](const QColor& a, const QColor& b) {
            return ContrastRatio(a, Qt::black) > ContrastRatio(b, Qt::black);
        };
        QCOMPARE(lighter(colour, ground), lighter(text, ground));
        if (keeps_hue) {
            QCOMPARE(colour.hslHue(), tone == Tone::Success ? 120 : 0);
        }
        std::printf("FIGURE %s: %s on %s, %.2f:1\n", QTest::currentDataTag(),
                    qPrintable(colour.name()), qPrintable(ground.name()), ratio);
    }

    // The output folder's placeholder ("beside each input") is read on the field's base, and is
    // still dimmer than what one types there.
    void placeholder_readable_data() {
        QTest::addColumn<QPalette>("palette");
        for (const auto& [name, p] : Palettes()) {
            QTest::newRow(name) << p;
        }
    }
    void placeholder_readable() {
        QFETCH(QPalette, palette);
        const QPalette mended = WithReadablePlaceholder(palette);
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            const QColor base = mended.color(group, QPalette::Base);
            const QColor seen = Flat(mended.color(group, QPalette::PlaceholderText), base);
            const double ratio = ContrastRatio(seen, base);
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                                  .arg(seen.name(), base.name())
                                                  .arg(ratio, 0, 'f', 2)));
            QVERIFY(ratio <= ContrastRatio(mended.color(group, QPalette::Text), base));
            if (group == QPalette::Active) {
                std::printf("FIGURE %s placeholder: %s on %s, %.2f:1\n", QTest::currentDataTag(),
                            qPrintable(seen.name()), qPrintable(base.name()), ratio);
            }
        }
        // Only the placeholder is touched.
        QCOMPARE(mended.color(QPalette::Base), palette.color(QPalette::Base));
        QCOMPARE(mended.color(QPalette::Text), palette.color(QPalette::Text));
        QCOMPARE(mended.color(QPalette::Highlight), palette.color(QPalette::Highlight));
    }

    // The window itself, as the desktop's palette turns dark and back: its placeholder follows.
    void window_follows_the_desktops_palette() {
        const QPalette before = QApplication::palette();
        QTemporaryDir dir;
        QSettings store(dir.filePath("QuorvinFit.conf"), QSettings::IniFormat);
        FitWindow window(store);
        window.show();
        QLineEdit* folder = nullptr;
        for (QLineEdit* edit : window.findChildren<QLineEdit*>()) {
            if (!edit->placeholderText().isEmpty()) {
                folder = edit;
            }
        }
        QVERIFY(folder != nullptr);
        for (const auto& [name, p] : Palettes()) {
            QApplication::setPalette(p);
            QCoreApplication::processEvents();
            const QPalette shown = folder->palette();
            const QColor base = shown.color(QPalette::Base);
            QCOMPARE(base, p.color(QPalette::Base));
            QCOMPARE(shown.color(QPalette::Text), p.color(QPalette::Text));
            const double ratio =
                ContrastRatio(Flat(shown.color(QPalette::PlaceholderText), base), base);
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2:1").arg(name).arg(ratio)));
        }
        QApplication::setPalette(before);
    }
    // NOLINTEND(readability-identifier-naming)
};

QTEST_MAIN(PaletteTests)
#include "fitui_palette_tests.moc"
