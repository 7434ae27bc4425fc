// SPDX-License-Identifier: MIT
#include "harness.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using quorvin::RegistryValue;
using quorvin::TForm1;
using quorvin::testing::AllWidgets;
using quorvin::testing::AwayAndBack;
using quorvin::testing::CaptionOf;
using quorvin::testing::Harness;
using quorvin::testing::Results;
using quorvin::testing::Retype;
using quorvin::testing::Shown;

// The window with its settings store: the first start, the stored settings applied at the first
// activation, the save at Exit, and what the window does when either fails.
class StoreTest : public QObject {
    Q_OBJECT

    // NOLINTBEGIN(readability-identifier-naming): the slots' names are the tests' names
private slots:
    void firstStartWithoutSettings() {
        Harness h;
        QVERIFY(h.Start());
        QCOMPARE(h.form->pos(), QPoint(100, 100));
        QCOMPARE(h.form->Edit1->text(), "0");
        QCOMPARE(h.form->ComboBox2->currentText(), "128");
        QCOMPARE(h.form->Edit3->text(), "700");
        QVERIFY(h.form->RadioButton2->isChecked());
        QVERIFY(!h.form->RadioButton1->isChecked());
        QCOMPARE(h.form->ComboBox1->currentText(), "Italiano");
        QCOMPARE(h.form->windowTitle(), "Quorvin - Il mio Bitrate Meter");
        QCOMPARE(Results(*h.form), "-|-");
        QVERIFY(h.messages.empty());
        QVERIFY(h.exceptions.empty());
        // Nothing is written before Exit.
        QVERIFY(h.StoredKey() == nullptr);
    }

    void exitWhileAFieldHoldsAbc() {
        Harness h;
        QVERIFY(h.Start());
        Retype(h.form->Edit1, "90");
        Retype(h.form->Edit1, "abc");
        QTest::mouseClick(h.form->Button1, Qt::LeftButton);
        QCOMPARE(h.form->Edit1->text(), "90");
        QCOMPARE(h.terminations, 1);
        QVERIFY(h.messages.empty());
        QCOMPARE(h.StoredKey()->values.size(), std::size_t{7});
        QCOMPARE(h.StoredInteger("WndPosX"), 100);
        QCOMPARE(h.StoredInteger("WndPosY"), 100);
        QCOMPARE(h.StoredInteger("Durata"), 90);
        QCOMPARE(h.StoredString("Audio"), "128");
        QCOMPARE(h.StoredInteger("Dimensione"), 700);
        QCOMPARE(h.StoredInteger("Modalita"), 8);
        QCOMPARE(h.StoredString("Lingua"), "Italiano");
    }

    void storedSettingsFillTheWindow() {
        Harness h;
        h.StoreSettings(120, "192", 1400, 4, "english");
        QVERIFY(h.Start());
        QCOMPARE(h.form->pos(), QPoint(40, 30));
        QCOMPARE(h.form->Edit1->text(), "120");
        QCOMPARE(h.form->ComboBox2->currentText(), "192");
        QCOMPARE(h.form->Edit3->text(), "1400");
        QCOMPARE(h.form->ComboBox1->currentText(), "English");
        QCOMPARE(Results(*h.form), "1494782 bps|1494 kbps");
    }

    void storedPlace_data() {
        QTest::addColumn<QPoint>("stored");
        QTest::addColumn<QPoint>("shown");
        QTest::newRow("on the screen") << QPoint(40, 30) << QPoint(40, 30);
        QTest::newRow("partly off the right edge") << QPoint(700, 30) << QPoint(700, 30);
        QTest::newRow("on no screen") << QPoint(100000, 30) << QPoint(100, 100);
        QTest::newRow("above every screen") << QPoint(40, -5000) << QPoint(100, 100);
    }

    void storedPlace() {
        QFETCH(QPoint, stored);
        QFETCH(QPoint, shown);
        Harness h;
        h.StoreSettings(90, "128", 700, 8, "English");
        quorvin::MemoryRegistry store(h.hive);
        store.OpenKey(quorvin::SettingsKeyPath);
        store.WriteInteger("WndPosX", stored.x());
        store.WriteInteger("WndPosY", stored.y());
        store.CloseKey();
        QVERIFY(h.Start());
        QCOMPARE(h.form->pos(), shown);
        QTest::mouseClick(h.form->Button1, Qt::LeftButton);
        QCOMPARE(h.StoredInteger("WndPosX"), shown.x());
    }

    void storedPassMode_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("single");
        QTest::addColumn<bool>("dual");
        QTest::addColumn<int>("mode");
        QTest::newRow("12: both bits start single pass") << 12 << true << false << 4;
        QTest::newRow("4: single pass") << 4 << true << false << 4;
        QTest::newRow("8: double pass") << 8 << false << true << 8;
        QTest::newRow("9: the 8 bit") << 9 << false << true << 8;
        QTest::newRow("0: no button, kept") << 0 << false << false << 0;
        QTest::newRow("2: no button, kept") << 2 << false << false << 2;
    }

    void storedPassMode() {
        QFETCH(int, stored);
        QFETCH(bool, single);
        QFETCH(bool, dual);
        QFETCH(int, mode);
        Harness h;
        h.StoreSettings(90, "128", 700, stored, "English");
        QVERIFY(h.Start());
        QCOMPARE(h.form->RadioButton1->isChecked(), single);
        QCOMPARE(h.form->RadioButton2->isChecked(), dual);
        QCOMPARE(h.form->Inputs().PassMode, mode);
        QCOMPARE(Results(*h.form), Shown(h.form->Inputs()));
    }

    void aClosedMessageBoxLoadsNothingAgain() {
        Harness h;
        h.StoreSettings(90, "128", 700, 8, "English");
        h.StoredKey()->values.erase("Durata");
        quorvin::FormServices services = h.Services();
        // The real modal box, closed by its OK button once it is up.
        services.show_message = [&h](const std::string& text) {
            h.messages.push_back(text);
            QTimer closer;
            QObject::connect(&closer, &QTimer::timeout, [&closer] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    closer.stop();
                    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
                }
            });
            closer.start(0);
            quorvin::ShowSimpleMessageBox(text);
        };
        h.form = std::make_unique<TForm1>(services);
        h.form->show();
        h.form->activateWindow();
        // The box takes the activation while it is up.
        QVERIFY(QTest::qWaitFor([&h] { return !h.messages.empty(); }));
        QCOMPARE(h.messages, std::vector<std::string>{"Failed to get data for 'Durata'"});
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(AwayAndBack(*h.form));
        QCOMPARE(h.messages.size(), std::size_t{1});
        QCOMPARE(h.accessors, 1);
        QCOMPARE(h.form->windowTitle(), "Form1");
    }

    void failedLoad_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<RegistryValue>("stored"); // replaces the value; none: removes it
        QTest::addColumn<QString>("message");
        QTest::newRow("missing Modalita")
            << "Modalita" << RegistryValue{} << "Failed to get data for 'Modalita'";
        QTest::newRow("WndPosX a long string")
            << "WndPosX" << RegistryValue{quorvin::RegSz, std::string("12345", 6)}
            << "Failed to get data for 'WndPosX'";
        QTest::newRow("WndPosX a short string")
            << "WndPosX" << RegistryValue{quorvin::RegSz, std::string("12", 3)}
            << "Invalid data type for 'WndPosX'";
        QTest::newRow("Audio a number")
            << "Audio" << RegistryValue{quorvin::RegDword, std::string("\x80\0\0\0", 4)}
            << "Invalid data type for 'Audio'";
    }

    void failedLoad() {
        QFETCH(QString, value);
        QFETCH(RegistryValue, stored);
        QFETCH(QString, message);
        Harness h;
        h.StoreSettings(90, "128", 700, 8, "English");
        auto& values = h.StoredKey()->values;
        if (stored.type == quorvin::RegNone) {
            values.erase(value.toStdString());
        } else {
            values[value.toStdString()] = stored;
        }
        QVERIFY(h.Start());
        QCOMPARE(h.messages, std::vector<std::string>{message.toStdString()});
        // Left as created.
        QCOMPARE(h.form->pos(), QPoint(231, 112));
        QCOMPARE(h.form->windowTitle(), "Form1");
        QCOMPARE(h.form->Edit1->text(), "");
        QCOMPARE(h.form->Edit3->text(), "");
        QCOMPARE(h.form->ComboBox1->currentIndex(), -1);
        QCOMPARE(h.form->ComboBox2->currentIndex(), -1);
        QVERIFY(!h.form->RadioButton1->isChecked() && !h.form->RadioButton2->isChecked());
        for (QWidget* widget : AllWidgets(*h.form)) {
            if (widget != h.form.get() && widget->objectName() != "ComboBox1" &&
                widget->objectName() != "ComboBox2") {
                QVERIFY2(CaptionOf(widget).isEmpty(), qPrintable(widget->objectName()));
            }
            QVERIFY2(widget->toolTip().isEmpty(), qPrintable(widget->objectName()));
        }
        QCOMPARE(Results(*h.form), "|");
        // Not filled again.
        QVERIFY(AwayAndBack(*h.form));
        QCOMPARE(h.messages.size(), std::size_t{1});
        QCOMPARE(h.accessors, 1);
        // The user can still work; the figures are bare until a language is chosen.
        Retype(h.form->Edit1, "90");
        Retype(h.form->Edit3, "700");
        QVERIFY(QRegularExpression("^\\d+\\|\\d+$").match(Results(*h.form)).hasMatch());
        QCOMPARE(Results(*h.form), Shown(h.form->Inputs(), "", ""));
        h.form->ComboBox1->setFocus();
        QTest::keyClick(h.form->ComboBox1, Qt::Key_Down);
        QCOMPARE(h.form->windowTitle(), "Quorvin - My Bitrate Meter");
        QCOMPARE(Results(*h.form), Shown(h.form->Inputs()));
    }

    void exceptionInAHandlerIsShownAndTheProgramGoesOn() {
        struct Broken : quorvin::MemoryRegistry {
            using MemoryRegistry::MemoryRegistry;
            bool KeyExists(std::string_view) override {
                throw std::runtime_error("The store is unreachable");
            }
        };
        Harness h;
        quorvin::FormServices services = h.Services();
        services.settings_store = [&h] { return std::make_unique<Broken>(h.hive); };
        h.form = std::make_unique<TForm1>(services);
        h.form->show();
        h.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.form.get()));
        QCOMPARE(h.exceptions, std::vector<std::string>{"The store is unreachable."});
        QVERIFY(h.messages.empty());
        Retype(h.form->Edit1, "90");
        QCOMPARE(h.form->Inputs().LengthMin, 90);
        QVERIFY(h.form->isVisible());
    }

    void failedSaveKeepsTheProgramOpen() {
        Harness h;
        h.StoreSettings(90, "128", 700, 8, "English");
        h.StoredKey()->full_access = false; // read as missing, and refuses writes
        QVERIFY(h.Start());
        QCOMPARE(h.form->Edit1->text(), "0");
        Retype(h.form->Edit1, "45");
        QTest::mouseClick(h.form->Button1, Qt::LeftButton);
        QCOMPARE(h.messages, std::vector<std::string>{"Failed to set data for 'WndPosX'"});
        QCOMPARE(h.terminations, 0);
        QVERIFY(h.form->isVisible());
        QCOMPARE(h.form->Edit1->text(), "45");
        QCOMPARE(h.accessors, 2); // the load and the save; nothing read again

        h.StoredKey()->full_access = true;
        QTest::mouseClick(h.form->Button1, Qt::LeftButton);
        QCOMPARE(h.terminations, 1);
        QCOMPARE(h.messages.size(), std::size_t{1});
        QCOMPARE(h.StoredInteger("Durata"), 45);
    }

    void closeRequestFromOutsideSavesNothing() {
        Harness h;
        QVERIFY(h.Start());
        Retype(h.form->Edit1, "90");
        QVERIFY(h.form->close());
        QVERIFY(!h.form->isVisible());
        QVERIFY(h.StoredKey() == nullptr);
        QCOMPARE(h.terminations, 0);
    }
    // NOLINTEND(readability-identifier-naming)
};

QTEST_MAIN(StoreTest)
#include "store_tests.moc"
