/*
 * Sets Brazil as the default locale on every call, but loads and installs Qt's translation only
 * until one load succeeds; after that the static pointer makes later calls return true at once.
 */
#include "toolkit/Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace ui {

bool usePortuguese()
{
    static QTranslator* qt = nullptr;
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    if (qt) return true;
    auto* t = new QTranslator(QCoreApplication::instance());
    if (!t->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    qt = t;
    return true;
}

} // namespace ui
