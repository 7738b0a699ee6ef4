#pragma once
// The interface between quorvel-find and its QtCore module
// ("libquorvel-qt-core-services.so", built beside it): the engine's calls into
// QtCore (the shared MIME database, script processes, the user's folders,
// translations, the system's name), loaded only when a search first needs one.
// QtCore and the eight libraries it brings cost a start-up more than an
// indexed search takes to answer.

#include "Corvix/core/SystemDescription.h"
#include "Corvix/core/Translations.h"
#include "Corvix/core/UTIMimeLookups.h"
#include "Corvix/scripts/ScriptProcess.h"
#include "Corvix/stores/UserFolders.h"
#include "Corvix/textextraction/TypeIdentifierLookups.h"
#include "platform/metadata/MimeDatabaseQueries.h"

namespace quorvel::tools {

struct QtCoreServiceFunctions {
    decltype(&platform::mimeGlobFiles) mimeGlobFiles;
    decltype(&platform::mimeGlobPatterns) mimeGlobPatterns;
    decltype(&platform::mimeFactsOfTypeNamed) mimeFactsOfTypeNamed;
    decltype(&platform::mimeFactsOfFileName) mimeFactsOfFileName;
    decltype(&corvix::sniffedTypeIdentifier) sniffedTypeIdentifier;
    decltype(&corvix::typeIdentifierNamed) typeIdentifierNamed;
    decltype(&corvix::utiMimeFactsForExtension) utiMimeFactsForExtension;
    decltype(&corvix::utiMimeFactsForPath) utiMimeFactsForPath;
    decltype(&corvix::utiLowerCased) utiLowerCased;
    decltype(&corvix::runScriptProgram) runScriptProgram;
    decltype(&corvix::operatingSystemDescription) operatingSystemDescription;
    decltype(&corvix::translatedText) translatedText;
    decltype(&corvix::userDownloadsFolder) userDownloadsFolder;
    decltype(&corvix::userDesktopFolder) userDesktopFolder;
};

}  // namespace quorvel::tools

// The module's one exported name: answers its functions (never null).
inline constexpr const char* kQtCoreServicesEntryName = "quorvelQtCoreServices";
extern "C" const quorvel::tools::QtCoreServiceFunctions* quorvelQtCoreServices();
