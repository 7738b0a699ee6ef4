// quorvel-find reaches QtCore through a module it loads on first use: each of
// the module's functions must answer what the engine's own (linked here) does.
// Several share a signature, so a table entry wired to its neighbour would
// still build; each case gives inputs on which neighbours differ.

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"
#include "tools/QtCoreServicesModule.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace {

using quorvel::tools::QtCoreServiceFunctions;

// Compares the table of functions a loadable module exports with the same functions linked into
// this test. The module is opened once per process and every test works on the same table, calling
// an entry and its linked counterpart with equal input and comparing the answers. Records are
// compared field by field through fieldsOf, and optional ones through same. Because two equal
// wrong answers would also pass, some results are checked against fixed values too.
const QtCoreServiceFunctions& moduleServices() {
    // Initialised once, failure included: after a failed load the pointer stays null, and each
    // later call throws without trying again. The handle is never closed, since unloading the
    // module could unmap the code that the table points to.
    static const QtCoreServiceFunctions* services = [] {
        void* module = ::dlopen(QUORVEL_QT_CORE_SERVICES_MODULE, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(module, nullptr) << ::dlerror();
        // The cast gives the lambda one return type: a bare nullptr would be deduced as a
        // different type from the pointer returned below, and the lambda would not compile.
        if (!module) return static_cast<const QtCoreServiceFunctions*>(nullptr);
        auto* entry = reinterpret_cast<decltype(&quorvelQtCoreServices)>(::dlsym(module, kQtCoreServicesEntryName));
        EXPECT_NE(entry, nullptr) << ::dlerror();
        return entry ? entry() : nullptr;
    }();
    if (!services) throw std::runtime_error("the module cannot be loaded: " QUORVEL_QT_CORE_SERVICES_MODULE);
    return *services;
}

// std::tie holds references, so a tuple made from a temporary must be compared within the same
// full expression. A field not listed in these overloads is not compared, and a difference in it
// goes unnoticed.
auto fieldsOf(const platform::MimeFacts& facts) { return std::tie(facts.name, facts.tree, facts.comment); }
auto fieldsOf(const corvix::TypeIdentifier& type) { return std::tie(type.name, type.aliases, type.conformsToPlainText); }
auto fieldsOf(const corvix::UTIMimeFacts& facts) {
    return std::tie(facts.name, facts.kind, facts.ancestors, facts.suffixes, facts.aliases);
}
template <class Value>
bool same(const std::optional<Value>& a, const std::optional<Value>& b) {
    // Two empty optionals count as the same, and an empty one beside a filled one does not. The
    // dereferences are reached only when both hold a value.
    return a.has_value() == b.has_value() && (!a || fieldsOf(*a) == fieldsOf(*b));
}

TEST(QtCoreServicesModuleTest, TheMIMEDatabaseAnswersAsTheEngineDoes) {
    const auto& module = moduleServices();
    EXPECT_EQ(module.mimeGlobFiles(), platform::mimeGlobFiles());
    // Two empty lists would pass the comparison above.
    EXPECT_FALSE(module.mimeGlobFiles().empty());
    EXPECT_EQ(module.mimeGlobPatterns(), platform::mimeGlobPatterns());
    for (const char* typeName : {"inode/directory", "text/plain", "application/pdf", "no/such-type"}) {
        EXPECT_EQ(fieldsOf(module.mimeFactsOfTypeNamed(typeName)), fieldsOf(platform::mimeFactsOfTypeNamed(typeName)))
            << typeName;
    }
    for (const char* fileName : {"x.pdf", "x.tar.gz", "README", "Makefile", "no-pattern-matches"}) {
        EXPECT_EQ(fieldsOf(module.mimeFactsOfFileName(fileName)), fieldsOf(platform::mimeFactsOfFileName(fileName)))
            << fileName;
    }
    EXPECT_EQ(module.mimeFactsOfFileName("x.pdf").name, "application/pdf");

    for (const char* typeName : {"text/html", "application/x-pdf", "text/x-csrc", "no/such-type"}) {
        EXPECT_TRUE(same(module.typeIdentifierNamed(typeName), corvix::typeIdentifierNamed(typeName))) << typeName;
    }
    for (const char* extension : {"pdf", "txt", "png", "", "nosuchextension"}) {
        EXPECT_TRUE(same(module.utiMimeFactsForExtension(extension), corvix::utiMimeFactsForExtension(extension)))
            << extension;
    }
    EXPECT_EQ(module.utiLowerCased("ÉCOLE Straße ΣΑΣ"), corvix::utiLowerCased("ÉCOLE Straße ΣΑΣ"));
    // This needs Unicode case mapping: lowering the ASCII letters alone would give "École".
    EXPECT_EQ(module.utiLowerCased("ÉCOLE"), "école");
}

// Files without a name that decides: the database reads what they hold.
TEST(QtCoreServicesModuleTest, FilesAreTypedByWhatTheyHoldAsTheEngineTypesThem) {
    const auto& module = moduleServices();
    const quorvel::testing::TemporaryDirectory folder;
    const struct {
        const char* name;
        const char* content;
    } cases[] = {
        {"notes", "plain words of a note\n"},
        {"page", "<!DOCTYPE html><html><body>a page</body></html>\n"},
        {"script", "#!/bin/sh\necho hello\n"},
        {"document.pdf", "%PDF-1.4\n"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        const auto path = folder.write(c.name, c.content);
        // Each from a descriptor of its own: reading the content moves its offset.
        const auto sniffed = [&](auto sniff) {
            const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            EXPECT_GE(descriptor, 0) << path;
            auto type = sniff(c.name, descriptor);
            ::close(descriptor);
            return type;
        };
        const auto fromModule = sniffed(module.sniffedTypeIdentifier);
        const auto fromEngine = sniffed(&corvix::sniffedTypeIdentifier);
        // Stops the test when there is no type, because the message below dereferences it and two
        // missing answers would count as the same.
        ASSERT_TRUE(fromModule) << c.name;
        EXPECT_TRUE(same(fromModule, fromEngine)) << c.name << ": " << fromModule->name;
        EXPECT_TRUE(same(module.utiMimeFactsForPath(path.string()), corvix::utiMimeFactsForPath(path.string())))
            << c.name;
        // By the extension the path names, the module must not answer as by its content.
        EXPECT_TRUE(same(module.utiMimeFactsForExtension(path.string()),
                         corvix::utiMimeFactsForExtension(path.string())))
            << c.name;
    }
}

TEST(QtCoreServicesModuleTest, ScriptsFoldersTranslationsAndTheSystemAnswerAsTheEngineDoes) {
    const auto& module = moduleServices();
    const quorvel::testing::TemporaryDirectory folder;
    const auto script = folder.write("echo.shell", "#!/bin/sh\necho \"$PWD:$*\"\necho warned >&2\nexit 3\n");
    ::chmod(script.c_str(), 0755);
    std::string watched;
    // The script prints its working folder, a colon and its arguments joined by spaces, so
    // standardOutput shows that the folder and both arguments arrived. Its exit status 3 and its
    // line on standard error are checked separately.
    const auto run = module.runScriptProgram(script, {"one", "two words"}, folder.path(), std::nullopt,
                                             [&](std::string_view bytes, bool) { watched.append(bytes); });
    EXPECT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.standardOutput, folder.path().string() + ":one two words\n");
    EXPECT_EQ(run.standardError, "warned\n");
    // Only the byte counts are compared, not the content or the order in which the callback
    // received it.
    EXPECT_EQ(watched.size(), run.output.size());
    const auto missing = module.runScriptProgram(folder.path() / "missing", {}, folder.path(), std::nullopt, nullptr);
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.error,
              corvix::runScriptProgram(folder.path() / "missing", {}, folder.path(), std::nullopt, nullptr).error);

    EXPECT_EQ(module.userDownloadsFolder(), corvix::userDownloadsFolder());
    EXPECT_EQ(module.userDesktopFolder(), corvix::userDesktopFolder());
    // If both folders were the same on this system, swapped table entries would pass the two
    // comparisons above, so they must differ.
    EXPECT_NE(module.userDownloadsFolder(), module.userDesktopFolder());
    EXPECT_EQ(module.operatingSystemDescription(), corvix::operatingSystemDescription());
    EXPECT_EQ(module.translatedText("Localizable", "Size", nullptr), corvix::translatedText("Localizable", "Size", nullptr));
}

}  // namespace
