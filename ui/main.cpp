// SPDX-License-Identifier: MIT
#include "startup.h"

#include <quorvin/settings/user_registry.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (const auto answer = quorvin::CommandLineAnswer({argv, static_cast<std::size_t>(argc)})) {
        return std::fputs(answer->c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
    }
    quorvin::PreferX11UnderWayland(argc, argv);
    quorvin::InstallNoDisplayHandler();
    QApplication application(argc, argv);
    quorvin::RemoveNoDisplayHandler();
    // Qt has taken its own options out of argv; whatever is left, neither takes.
    if (const auto refused = quorvin::RefusedArgument({argv, static_cast<std::size_t>(argc)})) {
        std::fputs(refused->c_str(), stderr);
        return 2;
    }
    return quorvin::RunApplication(
        application,
        [] {
            return std::make_unique<quorvin::TForm1>(
                quorvin::DesktopServices(quorvin::UserRegistry(quorvin::PrintUnsyncedFolder)));
        },
        quorvin::ShowExceptionBox);
}
