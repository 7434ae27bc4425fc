// SPDX-License-Identifier: MIT
#include "startup.h"

#include <quorvin/settings/user_registry.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (const auto answer = quorvin::CommandLineAnswer({argv, static_cast<std::size_t>(argc)})) {
        return std::fputs(answer->c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
    }
    quorvin::PreferX11UnderWayland(argc, argv);
    QApplication application(argc, argv);
    return quorvin::RunApplication(
        application,
        [] {
            return std::make_unique<quorvin::TForm1>(
                quorvin::DesktopServices(quorvin::UserRegistry(quorvin::PrintUnsyncedFolder)));
        },
        quorvin::ShowExceptionBox);
}
