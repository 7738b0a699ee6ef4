/*
 * Creates the application's one set of openers on first use.
 */
#include "Corvix/querywindow/ShellWindowOpeners.h"

namespace corvix {

ShellWindowOpeners& ShellWindowOpeners::shared() {
    static ShellWindowOpeners openers;
    return openers;
}

}  // namespace corvix
