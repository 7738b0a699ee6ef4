// Loads the engine's modules (RecognitionModule.h, PdfTextModule.h) on first use.

#include "Corvix/textextraction/PdfTextModule.h"
#include "Corvix/textextraction/RecognitionModule.h"
#include "Corvix/textextraction/ServiceModule.h"
#include "Corvix/textextraction/WordsiftLocation.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace corvix {

// Answers null on failure, after one line on standard error. The module is never closed, since
// callers keep using functions that live inside it.
void* serviceModuleEntry(const char* fileName, const char* entryName, const char* what) {
    const auto path = WordsiftLocation::besideService(fileName);
    // RTLD_NOW makes an unresolved function fail here, where it can be reported, rather than at
    // its first call. RTLD_LOCAL keeps the module's symbols from resolving those of libraries
    // loaded later.
    void* module = path ? ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    void* entry = module ? ::dlsym(module, entryName) : nullptr;
    if (!entry) {
        // The loader's own reason names the module.
        const char* loaderReason = path ? ::dlerror() : nullptr;
        // Three cases: the loader gave a reason, the entry was null without one, or no path was
        // found and the loader was never asked.
        const std::string reason = loaderReason ? std::string(loaderReason)
                                   : path       ? *path + ": no entry point"
                                                : std::string(fileName) + " was not found beside the service";
        std::fprintf(stderr, "%s is not available: %s\n", what, reason.c_str());
    }
    return entry;
}

const RecognitionFunctions* recognitionFunctions() {
    return serviceModuleFunctions<RecognitionFunctions>("libquorvel-recognition.so", kRecognitionEntryName,
                                                        "Text recognition");
}

const PdfTextFunctions* pdfTextFunctions() {
    return serviceModuleFunctions<PdfTextFunctions>("libquorvel-pdf-text.so", kPdfTextEntryName, "PDF text");
}

}  // namespace corvix
