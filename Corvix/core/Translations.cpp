/*
 * Passes the lookup to QCoreApplication::translate and converts its result to UTF-8.
 */
#include "Corvix/core/Translations.h"

#include <QCoreApplication>
#include <QString>

namespace corvix {

std::string translatedText(const char* context, const char* key, const char* comment) {
    return QCoreApplication::translate(context, key, comment).toStdString();
}

}  // namespace corvix
