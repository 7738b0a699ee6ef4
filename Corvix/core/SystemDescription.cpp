/*
 * Joins three texts from QSysInfo with single spaces, asking Qt again on each call.
 */
#include "Corvix/core/SystemDescription.h"

#include <QString>
#include <QSysInfo>

namespace corvix {

std::string operatingSystemDescription() {
    return QSysInfo::prettyProductName().toStdString() + " " + QSysInfo::kernelType().toStdString() + " " +
           QSysInfo::kernelVersion().toStdString();
}

}  // namespace corvix
