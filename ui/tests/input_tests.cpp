// SPDX-License-Identifier: MIT
#include "harness.h"

#include <QClipboard>
#include <QMenu>
#include <QWheelEvent>

using quorvin::TForm1;
using quorvin::testing::Harness;
using quorvin::testing::Press;
using quorvin::testing::Results;
using quorvin::testing::Retype;
using quorvin::testing::TypeIntoWindow;

// The window's answers to the keyboard, the wheel and the mouse, each given as real events.
namespace {

QString FocusedName() {
    const QWidget* focused = QApplication::focusWidget();
    return focused != nullptr ? focused->objectName() : QString();
}

// A turn of the wheel over a widget, delivered where the pointer is.
void Wheel(QWidget* target, int steps) {
    const QPoint local = target->rect().center();
    QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, 120 * steps),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

// Drags across a label's whole text with the left button.
void SelectAcross(QLabel* label) {
    const int y = label->fontMetrics().height() / 2;
    const int end = label->fontMetrics().horizontalAdvance(label->text()) + 2;
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(1, y));
    QTest::mouseMove(label, QPoint(end / 2, y));
    QTest::mouseMove(label, QPoint(end, y));
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(end, y));
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class InputTest : public QObject {
    Q_OBJECT

    // NOLINTBEGIN(readability-identifier-naming): the slots' names are the tests' names
private slots:
    void theFirstKeystrokeReachesTheRunningTime() {
        Harness h;
        QVERIFY(h.Start());
        QCOMPARE(FocusedName(), "Edit1");
        TypeIntoWindow(*h.form, "90");
        // The field held "0", selected as on entering it by Tab, so typing replaced it.
        QCOMPARE(h.form->Edit1->text(), "90");
        QCOMPARE(Results(*h.form), "953464 bps|953 kbps");
    }

    // The figures paint over a background of their own: a keystroke repaints them, not the
    // group box beneath.
    void aKeystrokeRepaintsTheFiguresAlone() {
        Harness h;
        QVERIFY(h.Start());
        QVERIFY(QTest::qWaitForWindowExposed(h.form.get()));
        QTest::qWait(20);
        PaintCounter group(h.form->GroupBox1);
        PaintCounter figure(h.form->Label7);
        TypeIntoWindow(*h.form, "90");
        QTRY_VERIFY(figure.paints > 0);
        QCOMPARE(group.paints, 0);
    }

    void aDisabledFirstControlPassesTheFocusOn() {
        Harness h;
        h.form = std::make_unique<TForm1>(h.Services());
        h.form->Edit1->setEnabled(false);
        h.form->show();
        h.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.form.get()));
        QCOMPARE(FocusedName(), "ComboBox2");
    }

    void theFocusReturnsToTheFirstControlAfterAMessage_data() {
        QTest::addColumn<bool>("failedLoad");
        QTest::newRow("the load's message") << true;
        QTest::newRow("a failed save's message") << false;
    }

    void theFocusReturnsToTheFirstControlAfterAMessage() {
        QFETCH(bool, failedLoad);
        Harness h;
        h.StoreSettings(90, "128", 700, 8, "English");
        if (failedLoad) {
            h.StoredKey()->values.erase("Durata");
        }
        QVERIFY(h.Start());
        if (!failedLoad) {
            h.StoredKey()->full_access = false;
            h.form->Button1->setFocus();
            Press(*h.form, Qt::Key_Space);
            QCOMPARE(h.terminations, 0);
        }
        QCOMPARE(h.messages.size(), std::size_t{1});
        QCOMPARE(FocusedName(), "Edit1");
        TypeIntoWindow(*h.form, "5");
        // Selected again, so the typed number replaces the one the field held.
        QCOMPARE(h.form->Edit1->text(), "5");
        QCOMPARE(h.form->Inputs().LastLengthMin, 5);
    }

    void keysOnAFocusedButton_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<Qt::Key>("key");
        for (const char* button : {"Button1", "Button2"}) {
            for (const auto& [name, key] :
                 {std::pair{"Space", Qt::Key_Space}, std::pair{"Return", Qt::Key_Return},
                  std::pair{"Enter", Qt::Key_Enter}}) {
                QTest::addRow("%s by %s", button, name) << QString(button) << key;
            }
        }
    }

    void keysOnAFocusedButton() {
        QFETCH(QString, button);
        QFETCH(Qt::Key, key);
        Harness h;
        QVERIFY(h.Start());
        h.form->findChild<QPushButton*>(button)->setFocus();
        Press(*h.form, key);
        if (button == "Button1") {
            QCOMPARE(h.terminations, 1);
            QCOMPARE(h.StoredInteger("Durata"), 0);
        } else {
            QVERIFY(h.form->PopupMenu1->isVisible());
            QCOMPARE(h.form->PopupMenu1->pos(), h.form->MenuPoint());
            h.form->PopupMenu1->close();
            QCOMPARE(h.terminations, 0);
        }
    }

    // Return and Enter do nothing new where the focus is not on a push button.
    void returnElsewhereDoesNothing_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("running time") << "Edit1";
        QTest::newRow("size") << "Edit3";
        QTest::newRow("audio list") << "ComboBox2";
        QTest::newRow("pass mode") << "RadioButton2";
    }

    void returnElsewhereDoesNothing() {
        QFETCH(QString, control);
        Harness h;
        QVERIFY(h.Start());
        Retype(h.form->Edit1, "90");
        h.form->findChild<QWidget*>(control)->setFocus();
        Press(*h.form, Qt::Key_Return);
        Press(*h.form, Qt::Key_Enter);
        QCOMPARE(FocusedName(), control);
        QCOMPARE(h.terminations, 0);
        QVERIFY(!h.form->PopupMenu1->isVisible());
        QCOMPARE(Results(*h.form), "953464 bps|953 kbps");
        QCOMPARE(h.form->ComboBox2->currentText(), "128");
    }

    void theWheelTurnsOnlyTheFocusedList_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<QString>("shows");
        QTest::newRow("audio list without focus") << "ComboBox2" << false << "128";
        QTest::newRow("audio list with focus") << "ComboBox2" << true << "112";
        QTest::newRow("language list without focus") << "ComboBox1" << false << "Italiano";
        QTest::newRow("language list with focus") << "ComboBox1" << true << "English";
    }

    void theWheelTurnsOnlyTheFocusedList() {
        QFETCH(QString, list);
        QFETCH(bool, focused);
        QFETCH(QString, shows);
        Harness h;
        QVERIFY(h.Start());
        auto* box = h.form->findChild<QComboBox*>(list);
        if (focused) {
            box->setFocus();
        }
        const QString title = h.form->windowTitle();
        Wheel(box, 1);
        QCOMPARE(box->currentText(), shows);
        // A turn that changes the list is the user's choice and runs its handler.
        QCOMPARE(h.form->Inputs().AudioKbps, list == "ComboBox2" ? shows.toInt() : 128);
        QCOMPARE(h.form->windowTitle() != title, list == "ComboBox1" && focused);
    }

    void aFigureCanBeCopied_data() {
        QTest::addColumn<QString>("figure");
        QTest::addColumn<QString>("focus");
        QTest::newRow("bit/s, focus in a field") << "Label5"
                                                 << "Edit1";
        QTest::newRow("kbit/s, focus in a field") << "Label7"
                                                  << "Edit1";
        QTest::newRow("kbit/s, focus on a list") << "Label7"
                                                 << "ComboBox2";
    }

    void aFigureCanBeCopied() {
        QFETCH(QString, figure);
        QFETCH(QString, focus);
        Harness h;
        QVERIFY(h.Start());
        Retype(h.form->Edit1, "90");
        h.form->findChild<QWidget*>(focus)->setFocus();
        QGuiApplication::clipboard()->clear();
        auto* label = h.form->findChild<QLabel*>(figure);
        SelectAcross(label);
        QCOMPARE(label->selectedText(), label->text());
        QCOMPARE(FocusedName(), focus);
        Press(*h.form, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), label->text());
    }

    void aFieldsOwnSelectionKeepsCtrlC() {
        Harness h;
        QVERIFY(h.Start());
        Retype(h.form->Edit1, "90");
        SelectAcross(h.form->Label7);
        h.form->Edit1->setFocus();
        h.form->Edit1->selectAll();
        Press(*h.form, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), "90");
    }

    void theFiguresContextMenuCopies_data() {
        QTest::addColumn<bool>("selectFirst");
        QTest::newRow("the selection") << true;
        QTest::newRow("nothing selected: the whole figure") << false;
    }

    void theFiguresContextMenuCopies() {
        QFETCH(bool, selectFirst);
        Harness h;
        QVERIFY(h.Start());
        Retype(h.form->Edit1, "90");
        QGuiApplication::clipboard()->clear();
        if (selectFirst) {
            SelectAcross(h.form->Label5);
        }
        const QPoint at = h.form->Label5->rect().center();
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, h.form->Label5->mapToGlobal(at));
        QApplication::sendEvent(h.form->Label5, &request);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QAction* copy = menu->actions().value(0);
        QVERIFY(copy != nullptr && copy->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(copy).center());
        QVERIFY(!menu->isVisible());
        QCOMPARE(QGuiApplication::clipboard()->text(), "953464 bps");
    }

    // A click on a figure is no click on another control: the field is not left.
    void clickingAFigureLeavesTheFieldAsItWas() {
        Harness h;
        QVERIFY(h.Start());
        Retype(h.form->Edit1, "90");
        Retype(h.form->Edit1, "abc");
        QTest::mouseClick(h.form->Label7, Qt::LeftButton);
        QTest::mouseDClick(h.form->Label5, Qt::LeftButton);
        QCOMPARE(h.form->Edit1->text(), "abc");
        QCOMPARE(FocusedName(), "Edit1");
        Press(*h.form, Qt::Key_Tab);
        QCOMPARE(h.form->Edit1->text(), "90");
        QCOMPARE(FocusedName(), "ComboBox2");
    }
    // NOLINTEND(readability-identifier-naming)
};

QTEST_MAIN(InputTest)
#include "input_tests.moc"
