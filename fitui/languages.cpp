// SPDX-License-Identifier: MIT
#include "languages.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace quorvin::fitui {

QString LanguageFor(const QString& setting, const QLocale& desktop) {
    if (setting == u"en" || setting == u"it") {
        return setting;
    }
    for (const QString& language : desktop.uiLanguages()) {
        if (language.startsWith(u"it")) {
            return QStringLiteral("it");
        }
        if (language.startsWith(u"en")) {
            return QStringLiteral("en");
        }
    }
    return QStringLiteral("en");
}

void ApplyLanguage(const QString& language) {
    static QTranslator own;
    static QTranslator qt;
    // Numbers in the window's language too.
    QLocale::setDefault(QLocale(language == u"it" ? QLocale::Italian : QLocale::English));
    QCoreApplication::removeTranslator(&own);
    QCoreApplication::removeTranslator(&qt);
    // English has a file too: the source texts' plural forms.
    if (own.load(QStringLiteral(":/i18n/quorvin-fit_%1.qm").arg(language))) {
        QCoreApplication::installTranslator(&own);
    }
    if (language != u"en" &&
        qt.load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&qt);
    }
}

} // namespace quorvin::fitui
