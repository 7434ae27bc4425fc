// SPDX-License-Identifier: MIT
#include "harness.h"

#include <quorvin/calc/bitrate.h>

#include <QAccessible>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

using quorvin::CalcInputs;
using quorvin::TForm1;
using quorvin::testing::AllWidgets;
using quorvin::testing::AwayAndBack;
using quorvin::testing::CaptionOf;
using quorvin::testing::ChooseLanguage;
using quorvin::testing::Harness;
using quorvin::testing::Results;
using quorvin::testing::Retype;
using quorvin::testing::Shown;
using quorvin::testing::Typed;

namespace {

// How a test takes the focus away from a field.
enum class Leave { Tab, Backtab, ClickRadioButton1, ClickButton1 };

void LeaveBy(TForm1& form, Leave how) {
    QWidget* focused = QApplication::focusWidget();
    switch (how) {
    case Leave::Tab:
        QTest::keyClick(focused, Qt::Key_Tab);
        break;
    case Leave::Backtab:
        QTest::keyClick(focused, Qt::Key_Backtab, Qt::ShiftModifier);
        break;
    case Leave::ClickRadioButton1:
        QTest::mouseClick(form.RadioButton1, Qt::LeftButton);
        break;
    case Leave::ClickButton1:
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        break;
    }
}

QString AccessibleName(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

// The captions, title and hints that each language sets, by object name.
using Texts = QMap<QString, QString>;

Texts EnglishCaptions() {
    return {{"Button1", "Exit"},
            {"Button2", "CD"},
            {"Form1", "Quorvin - My Bitrate Meter"},
            {"GroupBox1", "DivX 5 Video Stream Bitrate"},
            {"Label1", "Length (min.):"},
            {"Label2", "Audio Stream Bitrate (kbps):"},
            {"Label3", "Final size (MB):"},
            {"Label4", "Computed:"},
            {"Label6", "Suggested:"},
            {"Label9", "Version 1.12 - quorvin@example.org"},
            {"RadioButton1", "1-pass mode"},
            {"RadioButton2", "2-pass mode"}};
}

Texts EnglishHints() {
    return {{"Button1", "Close Quorvin"},
            {"Button2", "Clic to select CD size"},
            {"ComboBox1", "Clic to select language"},
            {"ComboBox2", "Select audio bitrate"},
            {"RadioButton1", "Set DivX5 codec to single-pass mode"},
            {"RadioButton2", "Set DivX5 codec to double-pass mode"}};
}

Texts ItalianCaptions() {
    return {{"Button1", "Chiudi"},
            {"Button2", "CD"},
            {"Form1", "Quorvin - Il mio Bitrate Meter"},
            {"GroupBox1", "Bitrate del Flusso Video DivX 5"},
            {"Label1", "Durata (min.):"},
            {"Label2", "Flusso Audio (kbps):"},
            {"Label3", "Dimensione finale (MB):"},
            {"Label4", "Assoluto:"},
            {"Label6", "Consigliato:"},
            {"Label9", "Versione 1.12 - quorvin@example.org"},
            {"RadioButton1", "Singola passata"},
            {"RadioButton2", "Doppia passata"}};
}

Texts ItalianHints() {
    return {
        {"Button1", "Esci da Quorvin"},
        {"Button2", "Clic per scegliere la dimensione del CD"},
        {"ComboBox1", "Clic per scegliere la lingua"},
        {"ComboBox2", "Bitrate del flusso audio"},
        {"RadioButton1", QString::fromUtf8("Imposta il codec DivX5 alla modalità singola passata")},
        {"RadioButton2", QString::fromUtf8("Imposta il codec DivX5 alla modalità doppia passata")}};
}

// The focus moves by one Tab or Backtab from wherever it is; returns the new holder's name.
QString StepFocus(bool forward) {
    QWidget* focused = QApplication::focusWidget();
    if (forward) {
        QTest::keyClick(focused, Qt::Key_Tab);
    } else {
        QTest::keyClick(focused, Qt::Key_Backtab, Qt::ShiftModifier);
    }
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
}

} // namespace

Q_DECLARE_METATYPE(Leave)

class WindowTest : public QObject {
    Q_OBJECT

    // NOLINTBEGIN(readability-identifier-naming): the slots' names are the tests' names
private slots:
    void typingNinetyShowsTheWorkedFigures() {
        Harness h;
        QVERIFY(h.Start());
        Retype(h.form->Edit1, "9");
        // Every keystroke recomputes.
        QCOMPARE(h.form->Inputs().LengthMin, 9);
        QTest::keyClicks(h.form->Edit1, "0");
        QCOMPARE(h.form->Label5->text(), "953464 bps");
        QCOMPARE(h.form->Label7->text(), "953 kbps");
        QCOMPARE(h.form->Inputs().LastLengthMin, 90);
    }

    // The fields' menus show the key beside Copy, as the desktop's own menus do, although the
    // window's copy of a figure shares the key.
    void copyShowsItsKeyInTheFieldsMenus_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("Edit1") << "Edit1";
        QTest::newRow("Edit3") << "Edit3";
    }

    void copyShowsItsKeyInTheFieldsMenus() {
        QFETCH(QString, field);
        Harness h;
        QVERIFY(h.Start());
        auto* edit = h.form->findChild<QLineEdit*>(field);
        emit edit->customContextMenuRequested(QPoint(2, 2));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu != nullptr);
        const QList<QAction*> actions = menu->actions();
        const auto copy = std::find_if(actions.begin(), actions.end(), [](const QAction* a) {
            return a->text().startsWith(QLineEdit::tr("&Copy"));
        });
        QVERIFY(copy != actions.end());
        QVERIFY2((*copy)->text().endsWith(
                     '\t' + QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText)),
                 qPrintable((*copy)->text()));
        menu->close();
    }

    void leavingAField_data() {
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QString>("accepted");
        QTest::addColumn<QTestEventList>("edit"); // what the user does to the accepted text
        QTest::addColumn<QString>("typed");       // the text it leaves
        QTest::addColumn<Leave>("how");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("value");
        const auto row = [](const char* name, const char* field, const char* accepted,
                            const char* typed, Leave how, const char* shown, int value) {
            QTest::newRow(name) << QString(field) << QString(accepted) << Typed(typed)
                                << QString(typed) << how << QString(shown) << value;
        };
        row("abc puts back the last number", "Edit1", "100", "abc", Leave::Tab, "100", 100);
        QTestEventList deleteFirstDigit;
        deleteFirstDigit.addKeyClick(Qt::Key_Home);
        deleteFirstDigit.addKeyClick(Qt::Key_Delete);
        QTest::newRow("00 left of 100 keeps 100")
            << "Edit1"
            << "100" << deleteFirstDigit << "00" << Leave::Backtab << "100" << 100;
        row("007 is 7, left by a radio click", "Edit1", "100", "007", Leave::ClickRadioButton1, "7",
            7);
        row("$5A is 90", "Edit1", "100", "$5A", Leave::Tab, "90", 90);
        row("x5a is 90", "Edit1", "100", "x5a", Leave::Backtab, "90", 90);
        row("-$5A is no number", "Edit1", "100", "-$5A", Leave::Tab, "100", 100);
        row("$FFFFFFFF is -1", "Edit1", "100", "$FFFFFFFF", Leave::Tab, "-1", -1);
        row("empty is 0", "Edit1", "100", "", Leave::Tab, "0", 0);
        row("leading blank", "Edit1", "100", " 90", Leave::Tab, "90", 90);
        // Typed key by key, "90" is taken before the blank comes.
        row("trailing blank keeps 90", "Edit1", "100", "90 ", Leave::Tab, "90", 90);
        row("past 32 bits keeps the nine digits before", "Edit1", "100", "2147483648", Leave::Tab,
            "214748364", 214748364);
        row("size abc", "Edit3", "650", "abc", Leave::Backtab, "650", 650);
        row("size 007, left by a radio click", "Edit3", "650", "007", Leave::ClickRadioButton1, "7",
            7);
        row("size $5A, left by Exit", "Edit3", "650", "$5A", Leave::ClickButton1, "90", 90);
    }

    void leavingAField() {
        QFETCH(QString, fieldName);
        QFETCH(QString, accepted);
        QFETCH(QTestEventList, edit);
        QFETCH(QString, typed);
        QFETCH(Leave, how);
        QFETCH(QString, shown);
        QFETCH(int, value);
        Harness h;
        QVERIFY(h.Start());
        auto* field = h.form->findChild<QLineEdit*>(fieldName);
        Retype(field, accepted);
        edit.simulate(field);
        QCOMPARE(field->text(), typed);
        LeaveBy(*h.form, how);
        QVERIFY(QApplication::focusWidget() != field);
        QCOMPARE(field->text(), shown);
        const CalcInputs& inputs = h.form->Inputs();
        QCOMPARE(fieldName == "Edit1" ? inputs.LengthMin : inputs.SizeMB, value);
        QCOMPARE(Results(*h.form), Shown(inputs));
    }

    void focusLeavingTheWindowLeavesNoField_data() {
        QTest::addColumn<bool>("popup");
        QTest::newRow("another window activated") << false;
        QTest::newRow("a pop-up menu opened") << true;
    }

    void focusLeavingTheWindowLeavesNoField() {
        QFETCH(bool, popup);
        Harness h;
        QVERIFY(h.Start());
        Retype(h.form->Edit1, "100");
        Retype(h.form->Edit1, "abc");
        if (popup) {
            QMenu menu;
            menu.addAction("item");
            menu.popup(h.form->mapToGlobal(QPoint(10, 10)));
            QVERIFY(QTest::qWaitForWindowExposed(&menu));
            QCOMPARE(h.form->Edit1->text(), "abc");
            menu.close();
        } else {
            QVERIFY(AwayAndBack(*h.form));
        }
        QCOMPARE(h.form->Edit1->text(), "abc");
        QCOMPARE(QApplication::focusWidget(), h.form->Edit1);
        QTest::keyClick(h.form->Edit1, Qt::Key_Tab);
        QCOMPARE(h.form->Edit1->text(), "100");
        QCOMPARE(h.accessors, 1);
    }

    void radioButtons_data() {
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("results");
        QTest::newRow("the other button") << "RadioButton1" << 4 << "996521 bps|996 kbps";
        QTest::newRow("the button already on") << "RadioButton2" << 8 << "953464 bps|953 kbps";
    }

    void radioButtons() {
        QFETCH(QString, clicked);
        QFETCH(int, mode);
        QFETCH(QString, results);
        Harness h;
        h.StoreSettings(90, "128", 700, 8, "English");
        QVERIFY(h.Start());
        auto* button = h.form->findChild<QRadioButton*>(clicked);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(button->isChecked());
        QCOMPARE(h.form->RadioButton1->isChecked() + h.form->RadioButton2->isChecked(), 1);
        QCOMPARE(h.form->Inputs().PassMode, mode);
        QCOMPARE(Results(*h.form), results);
    }

    void listChoices() {
        Harness h;
        h.StoreSettings(90, "128", 700, 8, "English");
        QVERIFY(h.Start());
        // The program's choice raises nothing.
        h.form->ComboBox2->setCurrentIndex(0);
        QCOMPARE(h.form->Inputs().AudioKbps, 128);
        QCOMPARE(Results(*h.form), "953464 bps|953 kbps");
        // The user's does.
        h.form->ComboBox2->setFocus();
        QTest::keyClick(h.form->ComboBox2, Qt::Key_Down);
        QCOMPARE(h.form->ComboBox2->currentText(), "8");
        QCOMPARE(h.form->Inputs().AudioKbps, 8);
        QCOMPARE(Results(*h.form), "1073464 bps|1073 kbps");
    }

    void cdMenuPlacement_data() {
        QTest::addColumn<QPoint>("over"); // where the pointer went over Button2; none: (-1, -1)
        QTest::addColumn<bool>("awayAfter");
        QTest::addColumn<bool>("mouse");
        QTest::addColumn<QPoint>("anchor");
        QTest::newRow("keyboard, pointer never over")
            << QPoint(-1, -1) << false << false << QPoint(0, 0);
        QTest::newRow("keyboard, pointer over") << QPoint(7, 5) << false << false << QPoint(7, 5);
        QTest::newRow("keyboard, pointer has left")
            << QPoint(7, 5) << true << false << QPoint(7, 5);
        QTest::newRow("mouse click") << QPoint(10, 12) << false << true << QPoint(10, 12);
    }

    void cdMenuPlacement() {
        QFETCH(QPoint, over);
        QFETCH(bool, awayAfter);
        QFETCH(bool, mouse);
        QFETCH(QPoint, anchor);
        Harness h;
        QVERIFY(h.Start());
        if (over.x() >= 0) {
            // From elsewhere first: a move to where the pointer already is raises nothing.
            QTest::mouseMove(h.form.get(), QPoint(1, 1));
            QTest::mouseMove(h.form->Button2, over);
            QCOMPARE(h.form->PointerAnchor(), over);
        }
        if (awayAfter) {
            QTest::mouseMove(h.form->Edit1, QPoint(3, 3));
            QTest::mouseMove(h.form.get(), QPoint(2, 2));
        }
        if (mouse) {
            QTest::mouseClick(h.form->Button2, Qt::LeftButton, {}, over);
        } else {
            h.form->Button2->setFocus();
            QTest::keyClick(h.form->Button2, Qt::Key_Space);
        }
        QCOMPARE(h.form->PointerAnchor(), anchor);
        QVERIFY(h.form->PopupMenu1->isVisible());
        const QPoint expected = h.form->pos() + QPoint(192, 88) + anchor + QPoint(0, 20);
        QCOMPARE(h.form->PopupMenu1->pos(), expected);
        h.form->PopupMenu1->close();
    }

    void cdPresets_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("size");
        QTest::addColumn<int>("changes");
        QTest::newRow("1 x 74 min.") << 0 << "1 x 74 min."
                                     << "650" << 1;
        QTest::newRow("1 x 80 min. over 700 changes nothing") << 1 << "1 x 80 min."
                                                              << "700" << 0;
        QTest::newRow("2 x 74 min.") << 2 << "2 x 74 min."
                                     << "1300" << 1;
        QTest::newRow("2 x 80 min.") << 3 << "2 x 80 min."
                                     << "1400" << 1;
    }

    void cdPresets() {
        QFETCH(int, item);
        QFETCH(QString, caption);
        QFETCH(QString, size);
        QFETCH(int, changes);
        Harness h;
        QVERIFY(h.Start());
        Retype(h.form->Edit1, "90");
        QSignalSpy changed(h.form->Edit3, &QLineEdit::textChanged);
        QTest::mouseMove(h.form->Button2, QPoint(4, 4));
        QTest::mouseClick(h.form->Button2, Qt::LeftButton, {}, QPoint(4, 4));
        QMenu* menu = h.form->PopupMenu1;
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QAction* action = menu->actions().at(item);
        QCOMPARE(action->text(), caption);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        QCOMPARE(h.form->Edit3->text(), size);
        QCOMPARE(changed.count(), changes);
        QCOMPARE(h.form->Inputs().SizeMB, size.toInt());
        QCOMPARE(Results(*h.form), Shown(h.form->Inputs()));
    }

    void tabOrder_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("double pass")
            << 8 << QStringList{"ComboBox2", "Edit3",   "Button2", "RadioButton2",
                                "ComboBox1", "Button1", "Edit1"};
        QTest::newRow("single pass")
            << 4 << QStringList{"ComboBox2", "Edit3",   "Button2", "RadioButton1",
                                "ComboBox1", "Button1", "Edit1"};
        QTest::newRow("no pass mode: no radio button stops")
            << 0 << QStringList{"ComboBox2", "Edit3", "Button2", "ComboBox1", "Button1", "Edit1"};
    }

    void tabOrder() {
        QFETCH(int, mode);
        QFETCH(QStringList, order);
        Harness h;
        h.StoreSettings(90, "128", 700, mode, "English");
        QVERIFY(h.Start());
        h.form->Edit1->setFocus();
        QStringList forward;
        for (qsizetype i = 0; i < order.size(); ++i) {
            forward << StepFocus(true);
        }
        QCOMPARE(forward, order);
        QStringList backward;
        for (qsizetype i = 0; i < order.size(); ++i) {
            backward << StepFocus(false);
        }
        QStringList reversed(order.rbegin() + 1, order.rend());
        reversed << order.last();
        QCOMPARE(backward, reversed);
    }

    void languages_data() {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Texts>("captions");
        QTest::addColumn<Texts>("hints");
        QTest::addColumn<QString>("lengthName");
        QTest::newRow("English") << Qt::Key_Up << EnglishCaptions() << EnglishHints()
                                 << "Length (min.)";
        QTest::newRow("back to Italiano")
            << Qt::Key_Down << ItalianCaptions() << ItalianHints() << "Durata (min.)";
    }

    void languages() {
        QFETCH(Qt::Key, key);
        QFETCH(Texts, captions);
        QFETCH(Texts, hints);
        QFETCH(QString, lengthName);
        Harness h;
        QVERIFY(h.Start()); // Italiano by default
        Retype(h.form->Edit1, "90");
        ChooseLanguage(*h.form, key);
        for (QWidget* widget : AllWidgets(*h.form)) {
            const QString name = widget->objectName();
            if (captions.contains(name)) {
                QCOMPARE(CaptionOf(widget), captions.value(name));
            }
            // Hints only on the six controls that show them.
            QCOMPARE(widget->toolTip(), hints.value(name));
        }
        QCOMPARE(Results(*h.form), "953464 bps|953 kbps");
        const QStringList menu{"1 x 74 min.", "1 x 80 min.", "2 x 74 min.", "2 x 80 min."};
        QStringList items;
        for (const QAction* action : h.form->PopupMenu1->actions()) {
            items << action->text();
        }
        QCOMPARE(items, menu);
        QCOMPARE(AccessibleName(h.form->Edit1), lengthName);
        QVERIFY(AccessibleName(h.form->Label7).endsWith("953 kbps"));
        QVERIFY(AccessibleName(h.form->Label5).startsWith(captions.value("Label4").chopped(1)));
    }
    // NOLINTEND(readability-identifier-naming)
};

QTEST_MAIN(WindowTest)
#include "window_tests.moc"
