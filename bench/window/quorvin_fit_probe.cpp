// SPDX-License-Identifier: MIT
// Quorvin Fit's window, started as a user starts it, reporting when it is ready.
#include "fit_window.h"
#include "probe.h"
#include "program.h"

#include <QApplication>
#include <QSettings>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    quorvin::fitui::PrepareApplication();
    QSettings store(QStringLiteral("Varnesso"), QStringLiteral("QuorvinFit"));
    quorvin::fitui::FitWindow window(store);
    quorvin::bench::ReadyProbe probe(&window);
    window.show();
    window.activateWindow();
    return QApplication::exec();
}
