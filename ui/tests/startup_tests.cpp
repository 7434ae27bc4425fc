// SPDX-License-Identifier: MIT
#include "cp1252.h"
#include "harness.h"
#include "messages.h"
#include "startup.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLibraryInfo>
#include <QProxyStyle>
#include <QPushButton>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <stdexcept>

using quorvin::TForm1;
using quorvin::testing::Harness;

namespace {

enum class Ending { ExitButton, CloseRequest, FailedCreation };

// The program's name and the given arguments, as main() receives them.
class CommandLine {
public:
    explicit CommandLine(const QStringList& arguments) {
        storage_.emplace_back("quorvin");
        for (const QString& a : arguments) {
            storage_.push_back(a.toStdString());
        }
        for (std::string& s : storage_) {
            argv_.push_back(s.data());
        }
    }
    std::span<char* const> Arguments() const { return argv_; }

private:
    std::vector<std::string> storage_;
    std::vector<char*> argv_;
};

class ButtonIconStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) {
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

} // namespace

Q_DECLARE_METATYPE(Ending)

class StartupTest : public QObject {
    Q_OBJECT

    // NOLINTBEGIN(readability-identifier-naming): the slots' names are the tests' names
private slots:
    void run_data() {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Exit saves and ends with 0") << Ending::ExitButton << 0 << true << "";
        QTest::newRow("a close request ends with 0, unsaved")
            << Ending::CloseRequest << 0 << false << "";
        QTest::newRow("a failed start ends with 1")
            << Ending::FailedCreation << 1 << false << "The window could not be built.";
    }

    void run() {
        QFETCH(Ending, ending);
        QFETCH(int, status);
        QFETCH(bool, saved);
        QFETCH(QString, shown);
        Harness h;
        std::vector<std::string> displayed;
        const auto create = [&] {
            if (ending == Ending::FailedCreation) {
                throw std::runtime_error("The window could not be built");
            }
            quorvin::FormServices services = h.Services();
            services.terminate = [] { QCoreApplication::quit(); };
            return std::make_unique<TForm1>(services);
        };
        bool titledWhileRunning = false;
        QTimer::singleShot(0, [&] {
            if (quorvin::Form1 == nullptr) {
                return;
            }
            titledWhileRunning =
                QCoreApplication::applicationName() == "Quorvin" && quorvin::Form1 != nullptr;
            if (!QTest::qWaitForWindowActive(quorvin::Form1)) {
                QCoreApplication::exit(99);
            } else if (ending == Ending::ExitButton) {
                QTest::mouseClick(quorvin::Form1->Button1, Qt::LeftButton);
            } else {
                quorvin::Form1->close();
            }
        });
        const int result = quorvin::RunApplication(
            *qApp, create, [&](const std::string& text) { displayed.push_back(text); });
        QCOMPARE(result, status);
        QCOMPARE(h.StoredKey() != nullptr, saved);
        QCOMPARE(quorvin::Form1, nullptr);
        if (shown.isEmpty()) {
            QVERIFY(displayed.empty());
            QVERIFY(titledWhileRunning);
        } else {
            QCOMPARE(displayed, std::vector<std::string>{shown.toStdString()});
            // The queued check would otherwise run in the next test.
            QCoreApplication::processEvents();
        }
    }

    void exceptionText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Failed"
                                << "Failed.";
        QTest::newRow("digit") << "code 5"
                               << "code 5.";
        QTest::newRow("question mark") << "Why?"
                                       << "Why?.";
        QTest::newRow("slash, just above the full stop") << "a/"
                                                         << "a/.";
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        QTest::newRow("exclamation mark") << "Stop!"
                                          << "Stop!";
        QTest::newRow("closing parenthesis") << "(none)"
                                             << "(none)";
        QTest::newRow("trailing blank") << "blank "
                                        << "blank ";
        QTest::newRow("hyphen, just below") << "-"
                                            << "-";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("a high Windows-1252 byte")
            << QString::fromUtf8("modalità") << QString::fromUtf8("modalità.");
    }

    void exceptionText() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(quorvin::FromCp1252(quorvin::ExceptionText(quorvin::ToCp1252(message))), shown);
    }

    void messageBoxes_data() {
        QTest::addColumn<bool>("exception");
        QTest::addColumn<QMessageBox::Icon>("icon");
        QTest::newRow("the store's simple box") << false << QMessageBox::NoIcon;
        QTest::newRow("the exception display") << true << QMessageBox::Critical;
    }

    void messageBoxes() {
        QFETCH(bool, exception);
        QFETCH(QMessageBox::Icon, icon);
        // As the styles of some desktops, which put icons on a box's buttons.
        QApplication::setStyle(new ButtonIconStyle);
        QCoreApplication::setApplicationName(quorvin::kApplicationTitle);
        const std::string text = "Failed to get data for 'Modalit\xE0'";
        const std::unique_ptr<QMessageBox> box =
            exception ? quorvin::MakeExceptionBox(text) : quorvin::MakeSimpleMessageBox(text);
        QCOMPARE(box->windowTitle(), "Quorvin");
        QCOMPARE(box->text(), QString::fromUtf8("Failed to get data for 'Modalità'"));
        QCOMPARE(box->icon(), icon);
        QCOMPARE(box->buttons().size(), 1);
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        QVERIFY(ok != nullptr);
        QCOMPARE(box->defaultButton(), ok);
        QCOMPARE(box->escapeButton(), ok);
        QVERIFY(box->parent() == nullptr);
        QVERIFY(ok->icon().isNull());
        // An icon that draws nothing, so the title bar shows none of Qt's.
        const QImage shown = box->windowIcon().pixmap(16, 16).toImage();
        QVERIFY(!shown.isNull());
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                QCOMPARE(qAlpha(shown.pixel(x, y)), 0);
            }
        }
    }

    // The frame is centred, not the client area below the title bar.
    void messageBoxPlace_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QPoint>("place");
        QTest::newRow("no frame") << QRect(0, 0, 640, 480) << QSize(200, 100) << QMargins()
                                  << QPoint(220, 190);
        QTest::newRow("a title bar lifts it by half the frame's height")
            << QRect(0, 0, 640, 480) << QSize(200, 100) << QMargins(1, 20, 1, 1)
            << QPoint(219, 179);
        QTest::newRow("a screen beside another, below a panel")
            << QRect(1920, 30, 1280, 994) << QSize(300, 120) << QMargins(4, 24, 4, 4)
            << QPoint(2406, 453);
    }

    void messageBoxPlace() {
        QFETCH(QRect, available);
        QFETCH(QSize, client);
        QFETCH(QMargins, frame);
        QFETCH(QPoint, place);
        QCOMPARE(quorvin::CentredFramePosition(available, client, frame), place);
    }

    void qtTextsFollowTheDesktopsLanguage() {
        const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (!QFile::exists(directory + "/qtbase_it.qm")) {
            QSKIP("Qt's translations are not installed (qt6-translations-l10n)");
        }
        const std::unique_ptr<QTranslator> italian =
            quorvin::LoadQtTranslations(QLocale(QLocale::Italian, QLocale::Italy), directory);
        QVERIFY(italian != nullptr);
        QCOMPARE(italian->translate("QLineEdit", "&Copy"), "&Copia");
        // The program's own texts are not Qt's to translate.
        QVERIFY(italian->translate("QLineEdit", "Exit").isEmpty());
        QVERIFY(quorvin::LoadQtTranslations(QLocale(QLocale::Italian),
                                            QDir::tempPath() + "/no-such-folder") == nullptr);
    }

    void cp1252Texts() {
        std::string every;
        for (int b = 0; b < 256; ++b) {
            every.push_back(static_cast<char>(b));
        }
        QCOMPARE(quorvin::ToCp1252(quorvin::FromCp1252(every)), every);
        // What the code page cannot hold is no digit, so no field takes it as a number.
        QCOMPARE(quorvin::ToCp1252(QString::fromUtf8("9\u0105\U0001F600")), std::string("9??"));
    }

    void preferredPlatform_data() {
        QTest::addColumn<QStringList>("environment"); // QT_QPA_PLATFORM, WAYLAND_DISPLAY,
                                                      // XDG_SESSION_TYPE, DISPLAY; "-" unset
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("platform"); // "-": Qt's own choice
        QTest::newRow("Wayland with XWayland")
            << QStringList{"-", "wayland-0", "wayland", ":0"} << QStringList{} << "xcb;wayland";
        QTest::newRow("Wayland by session type only")
            << QStringList{"-", "-", "wayland", ":1"} << QStringList{} << "xcb;wayland";
        QTest::newRow("Wayland without X server")
            << QStringList{"-", "wayland-0", "wayland", "-"} << QStringList{} << "-";
        QTest::newRow("X11 session") << QStringList{"-", "-", "x11", ":0"} << QStringList{} << "-";
        QTest::newRow("user's QT_QPA_PLATFORM")
            << QStringList{"wayland", "wayland-0", "wayland", ":0"} << QStringList{} << "-";
        QTest::newRow("empty QT_QPA_PLATFORM chooses nothing")
            << QStringList{"", "wayland-0", "wayland", ":0"} << QStringList{} << "xcb;wayland";
        QTest::newRow("user's -platform") << QStringList{"-", "wayland-0", "wayland", ":0"}
                                          << QStringList{"-platform", "wayland"} << "-";
        QTest::newRow("user's --platform=") << QStringList{"-", "wayland-0", "wayland", ":0"}
                                            << QStringList{"--platform=wayland"} << "-";
    }

    void preferredPlatform() {
        QFETCH(QStringList, environment);
        QFETCH(QStringList, arguments);
        QFETCH(QString, platform);
        const auto value = [&](int i) -> std::optional<std::string> {
            if (environment.at(i) == "-") {
                return std::nullopt;
            }
            return environment.at(i).toStdString();
        };
        CommandLine argv(arguments);
        const std::optional<std::string> chosen =
            quorvin::PreferredPlatform({value(0), value(1), value(2), value(3)}, argv.Arguments());
        QCOMPARE(QString::fromStdString(chosen.value_or("-")), platform);
    }

    void commandLineAnswer_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("firstLine"); // "-": the window opens
        QTest::newRow("none") << QStringList{} << "-";
        QTest::newRow("Qt's own option") << QStringList{"-platform", "xcb"} << "-";
        QTest::newRow("--help") << QStringList{"--help"}
                                << "Usage: quorvin [-platform NAME] "
                                   "[--help | --version]";
        QTest::newRow("-h") << QStringList{"-h"}
                            << "Usage: quorvin [-platform NAME] "
                               "[--help | --version]";
        QTest::newRow("--version after a Qt option")
            << QStringList{"-platform", "xcb", "--version"} << "quorvin (Quorvin) 1.12";
        QTest::newRow("a longer word") << QStringList{"--helpful"} << "-";
    }

    void commandLineAnswer() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, firstLine);
        CommandLine argv(arguments);
        const std::optional<std::string> answer = quorvin::CommandLineAnswer(argv.Arguments());
        QCOMPARE(QString::fromStdString(answer.value_or("-")).section('\n', 0, 0), firstLine);
    }

    // The store only reports a folder it could not sync; the program says it, in these words.
    void unsyncedFolderNotice() {
        const std::string said =
            quorvin::UnsyncedFolderNotice({"/home/someone/.config/Varnesso", EACCES});
        QCOMPARE(said, "quorvin: saved, but the folder /home/someone/.config/Varnesso could not "
                       "be synced to disk: " +
                           std::string(std::strerror(EACCES)) + "\n");
    }

    // What Qt leaves of the command line after taking its own options.
    void refusedArgument_data() {
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<QString>("said"); // "-": the window opens
        QTest::newRow("none") << QStringList{} << "-";
        QTest::newRow("a long option")
            << QStringList{"--bogus"}
            << "quorvin: unknown option '--bogus'\nTry 'quorvin --help'.\n";
        QTest::newRow("a short option")
            << QStringList{"-x"} << "quorvin: unknown option '-x'\nTry 'quorvin --help'.\n";
        QTest::newRow("a file, first of two")
            << QStringList{"film.avi", "-x"}
            << "quorvin: unexpected argument 'film.avi'\nTry 'quorvin --help'.\n";
    }

    void refusedArgument() {
        QFETCH(QStringList, remaining);
        QFETCH(QString, said);
        CommandLine argv(remaining);
        const std::optional<std::string> refusal = quorvin::RefusedArgument(argv.Arguments());
        QCOMPARE(QString::fromStdString(refusal.value_or("-")), said);
    }
    // NOLINTEND(readability-identifier-naming)
};

QTEST_MAIN(StartupTest)
#include "startup_tests.moc"
