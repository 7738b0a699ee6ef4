// The entry point of the QtCore module (see QtCoreServicesModule.h).

#include "tools/QtCoreServicesModule.h"

// The table is a function-local static, so the returned pointer stays valid while the module is
// loaded.
extern "C" __attribute__((visibility("default"))) const quorvel::tools::QtCoreServiceFunctions*
quorvelQtCoreServices() {
    // Filled by position, so the order must follow the struct's members. Swapping two of the same
    // signature, such as the two folder functions, would still compile.
    static const quorvel::tools::QtCoreServiceFunctions functions{
        &platform::mimeGlobFiles,
        &platform::mimeGlobPatterns,
        &platform::mimeFactsOfTypeNamed,
        &platform::mimeFactsOfFileName,
        &corvix::sniffedTypeIdentifier,
        &corvix::typeIdentifierNamed,
        &corvix::utiMimeFactsForExtension,
        &corvix::utiMimeFactsForPath,
        &corvix::utiLowerCased,
        &corvix::runScriptProgram,
        &corvix::operatingSystemDescription,
        &corvix::translatedText,
        &corvix::userDownloadsFolder,
        &corvix::userDesktopFolder,
    };
    return &functions;
}
