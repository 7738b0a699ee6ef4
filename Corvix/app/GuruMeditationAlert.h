#pragma once
// The error alert itself: the error's text, its recovery suggestion, and the
// buttons "Copy Details To Clipboard" and "OK". The first puts the diagnostic
// text (GuruMeditation::errorToDetailedString) on the clipboard and in the log.
// Errors that arrive while an alert is up are shown one after another.

#include "Corvix/core/Error.h"

#include <string>

namespace corvix {

struct GuruMeditationAlert {
    // Makes this the alert GuruMeditation::showErrorAlert shows. Call once at launch.
    static void install();

    // Runs the alert for one error modally. Main thread.
    static void present(const Error& error, const std::string& file, int line);

    static constexpr const char* kCopyButtonTitle = "Copy Details To Clipboard";
    static constexpr const char* kOKButtonTitle = "OK";
};

}  // namespace corvix
