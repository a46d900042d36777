/*
 * Loads Qt's Chinese catalogue from Qt's own translations folder and installs it; after a failed
 * load the translator is deleted.
 */
#include "app/qt_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool install_chinese_qt_texts(QCoreApplication& app) {
    auto* texts = new QTranslator(&app);
    if (!texts->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        delete texts;
        return false;
    }
    app.installTranslator(texts);
    return true;
}
