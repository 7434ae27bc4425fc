// SPDX-License-Identifier: MIT
#include "harness.h"

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QFontInfo>
#include <QScrollBar>
#include <QStyleOptionButton>

using quorvin::TForm1;
using quorvin::testing::ChooseLanguage;
using quorvin::testing::Harness;
using quorvin::testing::Retype;

// The window's geometry, faces and drop-downs. Run once as it is and once on a screen scaled by
// one and a half, so every check here holds on a high-density display too.
namespace {

bool TextFits(const QFont& font, const QString& text, int room) {
    return QFontMetrics(font).horizontalAdvance(text) <= room;
}

int PixelSize(const QWidget* widget) {
    return QFontInfo(widget->font()).pixelSize();
}

} // namespace

class LayoutTest : public QObject {
    Q_OBJECT

    // NOLINTBEGIN(readability-identifier-naming): the slots' names are the tests' names
private slots:
    void windowFrame() {
        Harness h;
        QVERIFY(h.Start());
        // Sizes are in device-independent pixels: the layout grows with the screen's scale.
        QCOMPARE(h.form->devicePixelRatioF(),
                 qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble());
        QCOMPARE(h.form->minimumSize(), QSize(233, 290));
        QCOMPARE(h.form->maximumSize(), QSize(233, 290));
        const Qt::WindowFlags flags = h.form->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        for (const Qt::WindowType button :
             {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
              Qt::WindowCloseButtonHint}) {
            QVERIFY(!flags.testFlag(button));
        }
        QCOMPARE(h.form->Label1->geometry(), QRect(16, 28, 65, 37));
        QCOMPARE(h.form->Label7->geometry(), QRect(72, 40, 121, 33));
        QCOMPARE(QFontInfo(h.form->Edit1->font()).pixelSize(), 11);
        QCOMPARE(QFontInfo(h.form->Label7->font()).pixelSize(), 24);
    }

    void nothingClips_data() {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("size");
        QTest::addColumn<int>("largeAtLeast");
        QTest::newRow("English, usual figures") << Qt::Key_Up << "45"
                                                << "700" << 20;
        QTest::newRow("Italiano, usual figures") << Qt::Key_Down << "90"
                                                 << "1400" << 20;
        QTest::newRow("English, 32-bit figures") << Qt::Key_Up << "1"
                                                 << "14854" << 8;
    }

    void nothingClips() {
        QFETCH(Qt::Key, key);
        QFETCH(QString, length);
        QFETCH(QString, size);
        QFETCH(int, largeAtLeast);
        Harness h;
        QVERIFY(h.Start());
        ChooseLanguage(*h.form, key);
        Retype(h.form->Edit1, length);
        Retype(h.form->Edit3, size);
        for (QLabel* label : h.form->findChildren<QLabel*>()) {
            const QRect room = label->contentsRect();
            if (label->wordWrap()) {
                QVERIFY2(label->heightForWidth(room.width()) <= room.height(),
                         qPrintable(label->text()));
            } else {
                QVERIFY2(TextFits(label->font(), label->text(), room.width()),
                         qPrintable(label->text()));
            }
        }
        // A radio button's text has the room beside its indicator; a push button's, less the
        // wide margins it can spare.
        for (QRadioButton* button : h.form->findChildren<QRadioButton*>()) {
            QStyleOptionButton option;
            option.initFrom(button);
            const QRect room =
                button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
            QVERIFY2(TextFits(button->font(), button->text(), room.width()),
                     qPrintable(button->text()));
        }
        for (QPushButton* button : h.form->findChildren<QPushButton*>()) {
            QVERIFY2(TextFits(button->font(), button->text(), button->width() - 4),
                     qPrintable(button->text()));
        }
        QVERIFY(TextFits(h.form->GroupBox1->font(), h.form->GroupBox1->title(),
                         h.form->GroupBox1->width() - 16));
        // The results' captions stop short of the figures beside them.
        for (QLabel* caption : {h.form->Label4, h.form->Label6}) {
            const int end =
                caption->x() + caption->fontMetrics().horizontalAdvance(caption->text());
            QVERIFY2(end < h.form->Label5->x(), qPrintable(caption->text()));
        }
        QVERIFY(QFontInfo(h.form->Label7->font()).pixelSize() >= largeAtLeast);
    }

    void theWindowHasTheProgramsIcon() {
        Harness h;
        QVERIFY(h.Start());
        const QIcon icon = h.form->windowIcon();
        QVERIFY(!icon.isNull());
        for (const QSize size : {QSize(16, 16), QSize(32, 32), QSize(48, 48)}) {
            QVERIFY(icon.availableSizes().contains(size));
        }
        // Drawn, not blank: the corner is clear and the dial's middle is not.
        const QImage image = icon.pixmap(QSize(48, 48), 1.0).toImage();
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(24, 26)), 255);
    }

    void theFaceFollowsTheDesignsProportions() {
        Harness h;
        QVERIFY(h.Start());
        QString expected = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        for (const char* face : {"Arimo", "Liberation Sans"}) {
            if (QFontDatabase::hasFamily(face)) {
                expected = face;
            }
        }
        for (const QWidget* widget :
             {static_cast<QWidget*>(h.form.get()), static_cast<QWidget*>(h.form->Edit1),
              static_cast<QWidget*>(h.form->Label7)}) {
            QCOMPARE(QFontInfo(widget->font()).family(), expected);
        }
    }

    // Shrinking to fit gives captions of one kind one size, and shrinks only what would clip.
    void captionsOfAKindShareOneSize_data() {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<QString>("length");
        QTest::newRow("English") << Qt::Key_Up << "90";
        QTest::newRow("Italiano") << Qt::Key_Down << "90";
        QTest::newRow("English, 32-bit figures") << Qt::Key_Up << "1";
    }

    void captionsOfAKindShareOneSize() {
        QFETCH(Qt::Key, key);
        QFETCH(QString, length);
        Harness h;
        QVERIFY(h.Start());
        ChooseLanguage(*h.form, key);
        Retype(h.form->Edit1, length);
        TForm1& form = *h.form;
        QCOMPARE(PixelSize(form.Label4), PixelSize(form.Label6));
        QCOMPARE(PixelSize(form.RadioButton1), PixelSize(form.RadioButton2));
        // In a face of the design's proportions no caption needs to shrink.
        if (QFontInfo(form.font()).family() == "Liberation Sans") {
            for (const QWidget* caption :
                 {static_cast<QWidget*>(form.Label4), static_cast<QWidget*>(form.RadioButton1),
                  static_cast<QWidget*>(form.Label9)}) {
                QVERIFY2(PixelSize(caption) == 11, qPrintable(caption->objectName()));
            }
            // The longest field caption stays on one line.
            QVERIFY(TextFits(form.Label2->font(), form.Label2->text(), form.Label2->width()));
        }
    }

    // The platform's drop-down: below the field, eight entries at its item height, then a
    // scroll bar; opened from the keyboard as a user does.
    void listsDropDownBelowTheField_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("audio bitrates") << "ComboBox2" << 8 << true;
        QTest::newRow("languages") << "ComboBox1" << 2 << false;
    }

    void listsDropDownBelowTheField() {
        QFETCH(QString, list);
        QFETCH(int, rows);
        QFETCH(bool, scrolls);
        Harness h;
        QVERIFY(h.Start());
        auto* box = h.form->findChild<QComboBox*>(list);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_F4);
        QAbstractItemView* view = box->view();
        QVERIFY(QTest::qWaitForWindowExposed(view->window()));
        QCOMPARE(view->visualRect(view->model()->index(0, 0)).height(), 13);
        const QRect popup = view->window()->geometry();
        QVERIFY(popup.top() >= box->mapToGlobal(QPoint(0, box->height())).y() - 1);
        QVERIFY(qAbs(popup.left() - box->mapToGlobal(QPoint(0, 0)).x()) <= 1);
        QCOMPARE(view->viewport()->height() / 13, rows);
        QCOMPARE(view->verticalScrollBar()->isVisible(), scrolls);
        QTest::keyClick(view, Qt::Key_Escape);
        QVERIFY(!view->window()->isVisible());
    }
    // NOLINTEND(readability-identifier-naming)
};

QTEST_MAIN(LayoutTest)
#include "layout_tests.moc"
