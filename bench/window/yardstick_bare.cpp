// SPDX-License-Identifier: MIT
// The first yardstick: a bare Qt window of Quorvin's size.
#include "probe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setFixedSize(233, 290);
    quorvin::bench::ReadyProbe probe(&window);
    window.show();
    window.activateWindow();
    return QApplication::exec();
}
