#include "startup.h"

#include "fonts.h"

#include <QLibraryInfo>

#include <cstdlib>
#include <exception>
#include <string_view>

namespace quorvin {
namespace {

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

bool Set(const std::optional<std::string>& value) {
    return value && !value->empty();
}

bool ChoosesPlatform(std::span<char* const> arguments) {
    for (const char* argument : arguments) {
        if (argument == nullptr) {
            continue;
        }
        const std::string_view text(argument);
        if (text == "-platform" || text == "--platform" || text.starts_with("-platform=") ||
            text.starts_with("--platform=")) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<std::string> PreferredPlatform(const PlatformEnvironment& environment,
                                             std::span<char* const> arguments) {
    if (Set(environment.qpaPlatform) || ChoosesPlatform(arguments)) {
        return std::nullopt;
    }
    const bool wayland = Set(environment.waylandDisplay) || environment.sessionType == "wayland";
    if (!wayland || !Set(environment.display)) {
        return std::nullopt;
    }
    return "xcb;wayland";
}

void PreferX11UnderWayland(int argc, char** argv) {
    const PlatformEnvironment environment{Environment("QT_QPA_PLATFORM"),
                                          Environment("WAYLAND_DISPLAY"),
                                          Environment("XDG_SESSION_TYPE"), Environment("DISPLAY")};
    const std::span<char* const> arguments(argv, static_cast<std::size_t>(argc));
    if (const std::optional<std::string> platform = PreferredPlatform(environment, arguments)) {
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(*platform));
    }
}

std::unique_ptr<QTranslator> LoadQtTranslations(const QLocale& locale, const QString& directory) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), directory)) {
        return nullptr;
    }
    return translator;
}

int RunApplication(QApplication& application, const FormFactory& createForm,
                   const ExceptionDisplay& showException) {
    try {
        QApplication::setApplicationName(kApplicationTitle);
        QGuiApplication::setDesktopFileName("org.example.Quorvin");
        // The program's boxes and menus speak in the form's face too. Set before any widget
        // exists: a field lays out its first, empty text in the application's font before it
        // takes the form's, and would load a second face for nothing.
        QApplication::setFont(FormFont(kFormPixelHeight));
        const std::unique_ptr<QTranslator> qtTexts = LoadQtTranslations(
            QLocale::system(), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        if (qtTexts) {
            QCoreApplication::installTranslator(qtTexts.get());
        }
        const std::unique_ptr<TForm1> form = createForm();
        Form1 = form.get();
        form->show();
        form->activateWindow();
        const int status = application.exec();
        Form1 = nullptr;
        return status;
    } catch (const std::exception& e) {
        Form1 = nullptr;
        showException(ExceptionText(e.what()));
        return 1;
    }
}

} // namespace quorvin
