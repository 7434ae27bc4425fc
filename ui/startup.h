// SPDX-License-Identifier: MIT
#pragma once

#include "Unit1.h"
#include "messages.h"

#include <quorvin/settings/registry.h>

#include <QApplication>
#include <QLocale>
#include <QTranslator>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace quorvin {

// The Qt platform to ask for before the application object exists, or nothing to leave Qt's
// choice. A Wayland session lets no program place its window or read its place, and both are
// settings here; so when the user has chosen no platform (neither QT_QPA_PLATFORM nor
// -platform) and an X server is reachable (DISPLAY, as XWayland provides), X11 comes first,
// with Wayland kept as the fallback.
struct PlatformEnvironment {
    std::optional<std::string> qpa_platform;    // QT_QPA_PLATFORM
    std::optional<std::string> wayland_display; // WAYLAND_DISPLAY
    std::optional<std::string> session_type;    // XDG_SESSION_TYPE
    std::optional<std::string> display;         // DISPLAY
};
std::optional<std::string> PreferredPlatform(const PlatformEnvironment& environment,
                                             std::span<char* const> arguments);

// Reads the environment and sets QT_QPA_PLATFORM when PreferredPlatform asks for one.
void PreferX11UnderWayland(int argc, char** argv);

// The text for --help or --version among the arguments (the program name first), printed before
// any window or display is needed; nothing when the window is to open.
std::optional<std::string> CommandLineAnswer(std::span<char* const> arguments);

// What to say about the arguments that Qt left after taking its own (the program name first):
// "unknown option" with a pointer to --help for the first one; nothing when none is left.
std::optional<std::string> RefusedArgument(std::span<char* const> remaining);

// For the time the application object starts: when Qt cannot reach any display it ends the
// program there, so this says why in the program's words and exits with 1 instead of Qt's
// abort. Other messages go to the handler that was in place.
void InstallNoDisplayHandler();
void RemoveNoDisplayHandler();

// Qt's own texts (the fields' menus, the message boxes' buttons) in the locale's language, from
// Qt's translations in directory; nothing when they are not installed for it. The program's own
// texts come from its language tables and are not touched.
std::unique_ptr<QTranslator> LoadQtTranslations(const QLocale& locale, const QString& directory);

// What the program says of a save whose folder could not be synced to disk; and the report that
// says it on standard error, given to the user's settings store.
std::string UnsyncedFolderNotice(const UnsyncedFolder& unsynced);
void PrintUnsyncedFolder(const UnsyncedFolder& unsynced);

using FormFactory = std::function<std::unique_ptr<TForm1>()>;

// The start after the application object exists: the title, Qt's translations for the
// desktop's language, the window, the message loop.
// An exception that escapes it is shown in the display and the exit status is then 1, since the
// program did not do its work; the Exit button ends it with 0.
int RunApplication(QApplication& application, const FormFactory& create_form,
                   const ExceptionDisplay& show_exception);

} // namespace quorvin
