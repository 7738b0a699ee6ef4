/*
 * Holds the program's single set of hooks, made at first use.
 */
#include "Corvix/app/ShellHooks.h"

namespace corvix {

ShellHooks& ShellHooks::shared() {
    static ShellHooks hooks;
    return hooks;
}

}  // namespace corvix
