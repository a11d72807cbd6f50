/*
 * Swaps the installed qtbase translator for the one matching the catalog's language, remembering
 * it between calls in a static pointer.
 */
#include "ui/Translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace brenvik {

void LoadQtTranslations() {
    // A QPointer turns null when the application object deletes its child translator, so a later
    // call does not delete it twice.
    static QPointer<QTranslator> loaded;
    if (loaded != nullptr) {
        QCoreApplication::removeTranslator(loaded);
        delete loaded;
    }
    const std::string language = TranslationLanguage();
    if (language.empty()) {
        return;  // the program's texts as written, and Qt's
    }
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(QString::fromStdString(language)), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        loaded = translator;
    } else {
        delete translator;
    }
}

}  // namespace brenvik
