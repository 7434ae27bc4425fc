// SPDX-License-Identifier: MIT
// Quorvin as its main.cpp starts it, with the stored settings of the user's store, reporting
// once its first activation has applied them.
#include "probe.h"
#include "startup.h"

#include <quorvin/settings/user_registry.h>

int main(int argc, char** argv) {
    quorvin::PreferX11UnderWayland(argc, argv);
    QApplication application(argc, argv);
    return quorvin::RunApplication(
        application,
        [] {
            auto form = std::make_unique<quorvin::TForm1>(
                quorvin::DesktopServices(quorvin::UserRegistry(quorvin::PrintUnsyncedFolder)));
            new quorvin::bench::ReadyProbe(form.get());
            return form;
        },
        quorvin::ShowExceptionBox);
}
