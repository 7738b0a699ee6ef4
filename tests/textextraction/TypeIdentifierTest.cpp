// A file's type: by its name where the name decides, by its content where it
// does not, and never an earlier answer for a file that has changed since.

#include "Corvix/textextraction/TypeIdentifier.h"
#include "platform/metadata/MimeTypes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace corvix {
namespace {

std::string typeOf(const std::filesystem::path& path) {
    const auto type = TypeIdentifier::forFile(platform::URL::fileURL(path.string(), false));
    return type ? type->name : "none";
}

TEST(TypeIdentifier, NameDecidesOnlyWhereTheDatabaseWouldNotLookInside) {
    struct Case {
        const char* name;
        std::optional<std::string> byName;
    };
    const Case cases[] = {
        {"notes.txt", "text/plain"},
        {"Notes.TXT", "text/plain"},
        {"CMakeLists.txt", std::nullopt},  // a literal name of its own
        {"README", std::nullopt},
        {"no-extension", std::nullopt},
        {"archive.unknownsuffixzz", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::mimeTypeByNameAlone(c.name), c.byName) << c.name;
}

TEST(TypeIdentifier, AChangedFileIsTypedAfresh) {
    quorvel::testing::TemporaryDirectory folder;
    // The same name and size, other content: only the content can tell them apart.
    const auto path = folder.write("data", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    EXPECT_EQ(typeOf(path), "application/pdf");
    folder.write("data", "plain words\n\n");
    EXPECT_EQ(typeOf(path), "text/plain");
    std::filesystem::remove(path);
    EXPECT_EQ(typeOf(path), "none");
    // Two files one after the other never share an answer.
    const auto text = folder.write("a.txt", "words\n");
    const auto html = folder.write("b.html", "<html><body>words</body></html>\n");
    EXPECT_EQ(typeOf(text), "text/plain");
    EXPECT_EQ(typeOf(html), "text/html");
    EXPECT_EQ(typeOf(text), "text/plain");
}

}  // namespace
}  // namespace corvix
