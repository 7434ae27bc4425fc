// Shows the real window in a chosen language with a worked example in its fields, waits until
// it has been activated and filled, and has ImageMagick's import take the X server's picture of
// it. Usage: quorvin-screenshot English|Italiano OUTPUT.png
#include "startup.h"

#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

quorvin::AccessorFactory ExampleStore(const char* language) {
    auto hive = std::make_shared<quorvin::MemoryRegistry::Hive>();
    quorvin::MemoryRegistry store(hive);
    store.OpenKey(quorvin::SettingsKeyPath);
    store.WriteInteger("WndPosX", 0);
    store.WriteInteger("WndPosY", 0);
    store.WriteInteger("Durata", 90);
    store.WriteString("Audio", "128");
    store.WriteInteger("Dimensione", 700);
    store.WriteInteger("Modalita", quorvin::ModeDoublePass);
    store.WriteString("Lingua", language);
    store.CloseKey();
    return [hive] { return std::make_unique<quorvin::MemoryRegistry>(hive); };
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quorvin-screenshot English|Italiano OUTPUT.png\n");
        return 2;
    }
    const char* language = argv[1];
    const QString output = QString::fromLocal8Bit(argv[2]);
    QApplication application(argc, argv);
    int status = 0;
    QTimer poll;
    int attempts = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Filled once the first activation has applied the language.
        const bool ready = quorvin::Form1 != nullptr && quorvin::Form1->isActiveWindow() &&
                           quorvin::Form1->windowTitle() != "Form1";
        if (!ready && ++attempts < 200) {
            return;
        }
        poll.stop();
        if (!ready) {
            std::fprintf(stderr, "quorvin-screenshot: the window was never activated\n");
            status = 1;
        } else {
            const QString window = QString::number(quorvin::Form1->winId());
            status = QProcess::execute("import", {"-window", window, output});
        }
        QApplication::exit(status);
    });
    poll.start(50);
    const int run = quorvin::RunApplication(
        application,
        [language] {
            return std::make_unique<quorvin::TForm1>(
                quorvin::DesktopServices(ExampleStore(language)));
        },
        quorvin::ShowExceptionBox);
    return run != 0 ? run : status;
}
