// SPDX-License-Identifier: MIT
#include "startup.h"

#include "fonts.h"

#include <quorvin/version.h>

#include <QLibraryInfo>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

constexpr std::string_view kUsage =
    "Usage: quorvin [-platform NAME] [--help | --version]\n"
    "\n"
    "Opens the window that works out the video bitrate that makes an encode reach a\n"
    "target file size. The inputs, the window's place and the language are kept for\n"
    "the next start when Exit is pressed.\n"
    "\n"
    "  -platform NAME   the Qt platform to run on, for example xcb or wayland\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Qt's other standard options are taken too. Exit status: 0 after Exit,\n"
    "1 when the window could not do its work, 2 for an option neither takes.\n";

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

QtMessageHandler previous_handler = nullptr;

void EndWithoutDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (previous_handler != nullptr) {
            previous_handler(type, context, message);
        }
        return;
    }
    std::fputs("quorvin: cannot open the window: no display could be reached (set DISPLAY or "
               "WAYLAND_DISPLAY, or choose a platform with -platform)\n",
               stderr);
    std::fflush(stderr);
    // Inside Qt's start, with nothing of the program's to save: leave at once.
    std::_Exit(1);
}

} // namespace

std::optional<std::string> RefusedArgument(std::span<char* const> remaining) {
    for (const char* argument : remaining.subspan(remaining.empty() ? 0 : 1)) {
        if (argument == nullptr) {
            continue;
        }
        const std::string_view text(argument);
        const std::string what = text.starts_with('-') ? "unknown option" : "unexpected argument";
        return "quorvin: " + what + " '" + std::string(text) + "'\nTry 'quorvin --help'.\n";
    }
    return std::nullopt;
}

void InstallNoDisplayHandler() {
    previous_handler = qInstallMessageHandler(EndWithoutDisplay);
}

void RemoveNoDisplayHandler() {
    qInstallMessageHandler(previous_handler);
    previous_handler = nullptr;
}

std::optional<std::string> PreferredPlatform(const PlatformEnvironment& environment,
                                             std::span<char* const> arguments) {
    if (Set(environment.qpa_platform) || ChoosesPlatform(arguments)) {
        return std::nullopt;
    }
    const bool wayland = Set(environment.wayland_display) || environment.session_type == "wayland";
    if (!wayland || !Set(environment.display)) {
        return std::nullopt;
    }
    return "xcb;wayland";
}

std::optional<std::string> CommandLineAnswer(std::span<char* const> arguments) {
    for (const char* argument : arguments.subspan(arguments.empty() ? 0 : 1)) {
        const std::string_view text = argument == nullptr ? "" : argument;
        if (text == "--help" || text == "-h") {
            return std::string(kUsage);
        }
        if (text == "--version") {
            return VersionNotice("quorvin");
        }
    }
    return std::nullopt;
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

std::string UnsyncedFolderNotice(const UnsyncedFolder& unsynced) {
    return "quorvin: saved, but the folder " + unsynced.folder +
           " could not be synced to disk: " + std::strerror(unsynced.error) + "\n";
}

void PrintUnsyncedFolder(const UnsyncedFolder& unsynced) {
    std::fputs(UnsyncedFolderNotice(unsynced).c_str(), stderr);
}

std::unique_ptr<QTranslator> LoadQtTranslations(const QLocale& locale, const QString& directory) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), directory)) {
        return nullptr;
    }
    return translator;
}

int RunApplication(QApplication& application, const FormFactory& create_form,
                   const ExceptionDisplay& show_exception) {
    try {
        QApplication::setApplicationName(kApplicationTitle);
        QGuiApplication::setDesktopFileName("org.example.Quorvin");
        // The program's boxes and menus speak in the form's face too. Set before any widget
        // exists: a field lays out its first, empty text in the application's font before it
        // takes the form's, and would load a second face for nothing.
        QApplication::setFont(FormFont(kFormPixelHeight));
        const std::unique_ptr<QTranslator> qt_texts = LoadQtTranslations(
            QLocale::system(), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        if (qt_texts) {
            QCoreApplication::installTranslator(qt_texts.get());
        }
        const std::unique_ptr<TForm1> form = create_form();
        Form1 = form.get();
        form->show();
        form->activateWindow();
        const int status = application.exec();
        Form1 = nullptr;
        return status;
    } catch (const std::exception& e) {
        Form1 = nullptr;
        show_exception(ExceptionText(e.what()));
        return 1;
    }
}

} // namespace quorvin
