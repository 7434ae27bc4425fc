// SPDX-License-Identifier: MIT
#include "fit_window.h"
#include "program.h"

#include <quorvin/version.h>

#include <QApplication>
#include <QSettings>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kUsage =
    "Usage: quorvin-fit-gui [FILE|FOLDER]... [--help | --version]\n"
    "\n"
    "Opens Quorvin Fit, the window that encodes videos under a size cap with ffmpeg. The\n"
    "files given, and the videos in the folders given, are added to its queue.\n"
    "\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "  --          take every later argument as a file\n"
    "\n"
    "Qt's standard options, such as -platform NAME, are taken too.\n";

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            break;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return std::fputs(kUsage, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            const std::string notice = quorvin::VersionNotice("quorvin-fit-gui");
            return std::fputs(notice.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    QApplication application(argc, argv);
    quorvin::fitui::PrepareApplication();
    // Beside the calculator's store, in a file of its own: Varnesso/QuorvinFit.conf in the user's
    // configuration folder.
    QSettings store(QStringLiteral("Varnesso"), QStringLiteral("QuorvinFit"));
    quorvin::fitui::FitWindow window(store);
    quorvin::fitui::CloseOnStopSignals(window);
    QStringList paths;
    bool options = true;
    for (const QString& argument : QApplication::arguments().mid(1)) {
        if (options && argument == u"--") {
            options = false;
        } else {
            paths.append(argument);
        }
    }
    window.show();
    window.AddPaths(paths);
    return QApplication::exec();
}
