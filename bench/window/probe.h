// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace quorvin::bench {

// The process's peak resident memory so far. Asked of the process itself: a parent's count of a
// child's peak also holds the parent's own pages, which the child shares until it runs its
// program.
inline long PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string field;
    while (status >> field) {
        if (field == "VmHWM:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    }
    return 0;
}

// Tells the benchmark that a window is up and ready for the user, then ends the program. The
// moment is the end of the window's first activation, when the program's own activation work
// (for Quorvin: the stored settings applied) is done; the line, with the peak memory, goes to
// standard output.
class ReadyProbe : public QObject {
public:
    explicit ReadyProbe(QWidget* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate && !reported_) {
            reported_ = true;
            // Queued, so the window's own handler of this activation runs first.
            QTimer::singleShot(0, [] {
                const std::string line = "ready " + std::to_string(PeakResidentKiB()) + "\n";
                if (write(STDOUT_FILENO, line.data(), line.size()) < 0) {
                    std::perror("ready");
                }
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool reported_ = false;
};

} // namespace quorvin::bench
