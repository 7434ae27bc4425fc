// SPDX-License-Identifier: MIT
#pragma once

#include <QLocale>
#include <QString>

namespace quorvin::fitui {

// The languages the window speaks, as the setting stores them: "en", "it". An empty setting
// follows the desktop.
QString LanguageFor(const QString& setting, const QLocale& desktop);

// Installs the program's texts and Qt's own (qtbase's translations, where installed) for a
// language, replacing those installed before.
void ApplyLanguage(const QString& language);

} // namespace quorvin::fitui
