// SPDX-License-Identifier: MIT
// The second yardstick: the same window holding one label in the form's face.
#include "fonts.h"
#include "probe.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setFixedSize(233, 290);
    window.setFont(quorvin::FormFont(11));
    QLabel label("Durata (min.):", &window);
    label.setGeometry(16, 28, 65, 37);
    quorvin::bench::ReadyProbe probe(&window);
    window.show();
    window.activateWindow();
    return QApplication::exec();
}
