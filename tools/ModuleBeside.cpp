#include "tools/ModuleBeside.h"

#include <dlfcn.h>

#include <cerrno>

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

namespace quorvel::tools {

void* loadModuleEntry(const char* fileName, const char* entryName, const char* what) {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string modulePath = (self.parent_path() / fileName).string();
    void* module = error ? nullptr : ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* entry = module ? ::dlsym(module, entryName) : nullptr;
    if (!entry) {
        // The loader's own reason names the module.
        const char* loaderReason = error ? nullptr : ::dlerror();
        const std::string reason = loaderReason ? std::string(loaderReason)
                                                : modulePath + ": " + (error ? error.message() : "no entry point");
        // A link to the program says the name of the program it leads to.
        const std::string program = error ? std::string(program_invocation_short_name) : self.filename().string();
        std::cerr << program << ": " << what << " cannot be read: " << reason << "\n";
    }
    return entry;
}

}  // namespace quorvel::tools
