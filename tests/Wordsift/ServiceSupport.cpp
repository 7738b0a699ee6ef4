/*
 * Starts the service program directly or through a client pool, and gives tests sample text and
 * process checks to judge it by. Both ways of starting pass the caller's extraction and memory
 * limits on, and a pool's callback answer is turned into a plain value. The library checks read
 * the process's memory map under /proc, so they tell only what is mapped at that moment.
 */
#include "tests/Wordsift/ServiceSupport.h"

#include "platform/notify/NotifyCenter.h"

namespace wordsift::testing {

std::string repeatedWords(std::size_t count) {
    static const char* const words[] = {"alpha", "beta", "gamma", "delta"};
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += words[i % 4];
        // Every word brings its own separator, so 5 words give "alpha beta gamma delta alpha "
        // with a trailing blank; the twelfth word ends the first line.
        text += (i % 12 == 11) ? '\n' : ' ';
    }
    return text;
}

bool popplerIsLoaded(pid_t process) {
    return quorvel::testing::readFile("/proc/" + std::to_string(process) + "/maps").find("libpoppler") !=
           std::string::npos;
}

bool qtCoreIsLoaded(pid_t process) {
    return quorvel::testing::readFile("/proc/" + std::to_string(process) + "/maps").find("libQt6Core") !=
           std::string::npos;
}

std::unique_ptr<platform::xpc::ServiceProcess> launchService(const corvix::ExtractionLimits& limits,
                                                             const std::string& executable, std::vector<std::string> before,
                                                             std::uint64_t memoryLimitBytes) {
    using platform::xpc::ServiceProcess;
    corvix::WordsiftServiceArguments arguments;
    arguments.limits = limits;
    arguments.memoryLimitBytes = memoryLimitBytes;
    // Index 0 is the notify descriptor's place in inheritedDescriptors below; keep the two in
    // step.
    arguments.notifyDescriptor = ServiceProcess::childDescriptor(0);
    ServiceProcess::Launch launch;
    launch.executable = executable;
    launch.arguments = std::move(before);
    for (auto& argument : arguments.toArguments()) launch.arguments.push_back(std::move(argument));
    launch.inheritedDescriptors = {platform::NotifyCenter::shared().descriptor()};
    launch.maxIncomingBytes = corvix::WordsiftServiceArguments::maxReplyBytes(limits);
    std::string why;
    auto service = ServiceProcess::launch(launch, &why);
    // A failed expectation does not stop the test, so callers can still receive null.
    EXPECT_TRUE(service) << why;
    return service;
}

std::shared_ptr<corvix::WordsiftXPCPool> makePool(std::size_t maxClients, std::string executable,
                                                  corvix::ExtractionLimits limits, std::uint64_t memoryLimitBytes) {
    auto configuration = clientConfiguration(std::move(executable), limits);
    configuration.memoryLimitBytes = memoryLimitBytes;
    return corvix::WordsiftXPCPool::make(std::move(configuration), maxClients);
}

TextAnswer textOf(corvix::WordsiftXPCPool& pool, const platform::URL& file,
                  const corvix::WordsiftXPC::StartFailures& failures) {
    TextAnswer answer;
    pool.wordsift(file, false, INT64_MAX, false, {},
                  [&](const std::optional<corvix::Error>& error, const std::optional<std::string>& text) {
                      // Writes to a local by reference; `called` stays false unless this runs
                      // before wordsift returns.
                      answer = {true, error, text};
                  },
                  failures);
    return answer;
}

}  // namespace wordsift::testing
