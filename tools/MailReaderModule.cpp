// The entry point of the mail-reader module (see MailReaderModule.h).

#include "tools/MailReaderModule.h"

extern "C" __attribute__((visibility("default"))) const quorvel::tools::MailReaderFunctions* quorvelMailReader() {
    static const quorvel::tools::MailReaderFunctions functions{&corvix::parseMailMessage};
    return &functions;
}
