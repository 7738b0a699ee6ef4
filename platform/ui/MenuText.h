#pragma once
// Text from outside the program (a file name, a query, an application's name)
// as the title of a menu item: Qt reads "&" there as the mark of the item's
// access key, so a name such as "Tom & Jerry.txt" would lose its ampersand and
// underline a letter. Doubling it shows it as it is.

#include <QString>

namespace platform {

inline QString menuText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace platform
