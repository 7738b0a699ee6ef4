// Loads the recognition module (RecognitionModule.h) on first use.

#include "Corvix/textextraction/RecognitionModule.h"
#include "Corvix/textextraction/WordsiftLocation.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace corvix {
namespace {

constexpr const char* kModuleFileName = "libquorvel-recognition.so";

}  // namespace

const RecognitionFunctions* recognitionFunctions() {
    static const RecognitionFunctions* functions = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        const auto path = WordsiftLocation::besideService(kModuleFileName);
        // Never closed: recognition may be asked for until the process ends.
        void* module = path ? ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (module) {
            if (auto* entry = reinterpret_cast<decltype(&quorvelRecognition)>(::dlsym(module, kRecognitionEntryName)))
                functions = entry();
        }
        if (!functions) {
            // The loader's own reason names the module.
            const char* loaderReason = path ? ::dlerror() : nullptr;
            const std::string reason = loaderReason ? std::string(loaderReason)
                                       : path       ? *path + ": no entry point"
                                                    : std::string(kModuleFileName) + " was not found beside the service";
            std::fprintf(stderr, "Text recognition is not available: %s\n", reason.c_str());
        }
    });
    return functions;
}

}  // namespace corvix
