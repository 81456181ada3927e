/*
 * Installs the first qtbase translation that loads, trying every folder for one locale before
 * turning to the next.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace korvesta::gui {

QString installQtTranslations(QCoreApplication& app, const QLocale& system)
{
    // Another language's buttons would be the only words of it in the window.
    QList<QLocale> locales{QLocale(QLocale::Chinese, QLocale::China)};
    if (system.language() == QLocale::Chinese)
        locales.prepend(system);
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QStringList folders{programFolder + u"/translations"_s,
                              programFolder + u"/../share/korvesta/translations"_s,
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    // installTranslator takes no ownership, so the application as parent keeps the translator
    // alive; when nothing loads it is deleted below.
    auto* translator = new QTranslator(&app);
    // With the locale as the outer loop, the system's Chinese in the last folder still wins over
    // the simplified Chinese in the first.
    for (const QLocale& locale : locales) {
        for (const QString& folder : folders) {
            if (translator->load(locale, u"qtbase"_s, u"_"_s, folder)) {
                QCoreApplication::installTranslator(translator);
                return QDir::cleanPath(translator->filePath());
            }
        }
    }
    delete translator;
    return {};
}

} // namespace korvesta::gui
