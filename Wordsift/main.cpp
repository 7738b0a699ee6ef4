// The text-extraction service: started by the application with one end of a
// socket pair for each reader it was asked for, it serves those connections
// side by side and exits when the application has closed them all or sends
// "quit".

#include "Corvix/contentindex/IndexFileCheck.h"
#include "Corvix/textextraction/PdfTextModule.h"
#include "Corvix/textextraction/WordsiftServiceArguments.h"
#include "Wordsift/ServiceDelegate.h"
#include "platform/foundation/Allocator.h"
#include "platform/notify/NotifyCenter.h"
#include "platform/xpc/Listener.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Under the sanitizers the process maps terabytes of shadow memory, which any
// limit on data would refuse.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kCanLimitMemory = false;
#else
constexpr bool kCanLimitMemory = true;
#endif

void limitMemory(std::uint64_t bytes) {
    if (!kCanLimitMemory || bytes == 0) return;
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_DATA, &limit) != 0) std::perror("wordsift: setrlimit");
}

}  // namespace

int main(int argc, char** argv) {
    // Its readers, side by side in one process, read a search's files.
    platform::tuneAllocatorForSearches();
    // The service answers only on its connections. Its standard output is the
    // starting program's, where results are printed, and the terminal of whoever
    // runs a search there: the lines the service or a library it drives writes
    // there (a line for each page of a PDF read) are nobody's to read, and go
    // nowhere. Standard error stays the starting program's, for failures.
    // Started with no standard output, the open itself fills its place.
    if (const int nowhere = ::open("/dev/null", O_WRONLY); nowhere > STDOUT_FILENO) {
        if (::dup2(nowhere, STDOUT_FILENO) < 0) std::perror("wordsift: dup2");
        ::close(nowhere);
    } else if (nowhere < 0) {
        std::perror("wordsift: /dev/null");
    }
    // The application reads its index files here first: a damaged one may crash
    // the reader, and this process is there to be crashed.
    if (argc >= 2 && std::string(argv[1]) == corvix::IndexFileCheck::kOption) {
        if (argc != 3) return corvix::IndexFileCheck::kExitUsage;
        return corvix::runIndexFileCheckMode(argv[2]);
    }
    std::string whyNot;
    const auto arguments = corvix::WordsiftServiceArguments::parse(std::vector<std::string>(argv + 1, argv + argc), &whyNot);
    if (!arguments) {
        std::fprintf(stderr, "wordsift: %s\n", whyNot.c_str());
        return 2;
    }
    if (arguments->notifyDescriptor >= 0 && !platform::NotifyCenter::adoptInherited(arguments->notifyDescriptor)) {
        std::fputs("wordsift: the notification table handed over is not usable\n", stderr);
        return 2;
    }
    limitMemory(arguments->memoryLimitBytes);

    wordsift::ServiceDelegate delegate(arguments->limits, arguments->readers);
    std::vector<std::unique_ptr<platform::xpc::Listener>> listeners;
    listeners.push_back(platform::xpc::Listener::service(arguments->connectionDescriptor));
    for (std::size_t reader = 1; reader < arguments->readers; ++reader) {
        listeners.push_back(platform::xpc::Listener::service(arguments->moreConnectionsDescriptor +
                                                             static_cast<int>(reader - 1)));
    }
    // Each connection on a thread of its own; the service ends when all of them
    // have ("quit" ends the process at once from any of them). They are joined,
    // not only waited for: the first reader to type a file itself loads QtCore,
    // whose record of that thread the thread's own end still uses, and which
    // the process's end takes down.
    std::vector<platform::xpc::Listener::Outcome> outcomes(listeners.size());
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        listeners[i]->setDelegate(&delegate);
        if (i == 0) continue;
        readers.emplace_back([&listener = *listeners[i], &outcome = outcomes[i]] { outcome = listener.resume(); });
    }
    // Poppler takes some 5 to 8 ms of the loader, which meanwhile holds up
    // every reader that needs it (text decoders load on first use too), and
    // the making of a thread. Begun once the readers' threads are made, it
    // runs beside the start's answer and the first requests rather than after
    // the first PDF has arrived; a reader that meets a PDF before it is done
    // waits for it as before.
    // The type database is not loaded here: a search sends each document's
    // type whole, and the database (QtCore, from a module loaded on first use)
    // is asked only for a file the service must type itself.
    if (arguments->loadPdfReaderAtStart) std::thread([] { corvix::pdfTextFunctions(); }).detach();
    outcomes[0] = listeners[0]->resume();
    for (std::thread& reader : readers) reader.join();

    int status = 0;
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        switch (outcomes[i]) {
        case platform::xpc::Listener::Outcome::ended:
            break;
        case platform::xpc::Listener::Outcome::refused:
            std::fputs("wordsift: refusing a connection that is not from the application that started the service\n",
                       stderr);
            status = 1;
            break;
        case platform::xpc::Listener::Outcome::failed:
            std::fprintf(stderr, "wordsift: %s\n", listeners[i]->lastFailure().description.c_str());
            status = 1;
            break;
        }
    }
    return status;
}
