/*
 * Loads Qt's Russian catalogue and adds it to the application, which must already exist; a static
 * pointer remembers success, so later calls return at once.
 */
#include "app/InterfaceLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QtGlobal>

namespace morvane::InterfaceLanguage {

bool install() {
    static QTranslator* installed = nullptr;
    if (installed)
        return true;
    // As a child of the application, the translator is deleted with it.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // "qt_ru" gathers the catalogues of every Qt module (qtbase, qtmultimedia, …).
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qt"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        qWarning("Qt's Russian translations are not installed (qt6-translations-l10n): "
                 "standard dialogs stay in English.");
        // The static pointer stays null here, so a later call tries again.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

} // namespace morvane::InterfaceLanguage
