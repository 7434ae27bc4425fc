#include "startup.h"

#include <quorvin/settings/user_registry.h>

int main(int argc, char** argv) {
    quorvin::PreferX11UnderWayland(argc, argv);
    QApplication application(argc, argv);
    return quorvin::RunApplication(
        application,
        [] {
            return std::make_unique<quorvin::TForm1>(
                quorvin::DesktopServices(quorvin::UserRegistry()));
        },
        quorvin::ShowExceptionBox);
}
