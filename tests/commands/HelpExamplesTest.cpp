// The help pages keep their promises: every example query they show (a code
// element that holds a colon) reads whole, every word after its colon part of a
// recognised criterion.

#include "Corvix/Language/QueryContainer.h"
#include "Corvix/scripts/Scripter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace corvix {
namespace {

// Pulls the text of code elements out of the HTML help pages, keeps what holds a colon, and parses
// each piece as a query. An example passes when no word is left over and at least one command came
// out. Entities are decoded first, so that the parser sees what a user would type, and the page
// name travels along to tell where a failing example stands. The script that one page mentions has
// to exist and be loaded before the queries are parsed.
struct HelpExample {
    std::string page;
    std::string query;
};

std::string withoutEntities(std::string text) {
    // The ampersand comes last, so that "&amp;lt;" ends as "&lt;" and is not decoded a second time
    // into "<".
    for (const auto& [entity, character] : {std::pair<std::string, std::string>{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"},
                                           {"&#39;", "'"}, {"&amp;", "&"}}) {
        // The search resumes behind the character just put in, so a new ampersand cannot become
        // the start of another match.
        for (auto at = text.find(entity); at != std::string::npos; at = text.find(entity, at + character.size())) {
            text.replace(at, entity.size(), character);
        }
    }
    return text;
}

std::vector<HelpExample> helpExamples() {
    std::vector<HelpExample> examples;
    // The text runs up to the next "<", so a code element with a tag nested inside, or with
    // attributes of its own, does not match.
    const std::regex code("<code>([^<]*)</code>");
    for (const auto& entry : std::filesystem::directory_iterator(QUORVEL_SOURCE_HELPFILES)) {
        if (entry.path().extension() != ".html") continue;
        // The match iterators point into this string, so it needs a name and must outlive the loop
        // below.
        const std::string page = quorvel::testing::readFile(entry.path());
        for (auto match = std::sregex_iterator(page.begin(), page.end(), code); match != std::sregex_iterator(); ++match) {
            std::string text = withoutEntities((*match)[1].str());
            if (text.find(':') != std::string::npos) examples.push_back({entry.path().filename().string(), std::move(text)});
        }
    }
    return examples;
}

TEST(HelpExamplesTest, EveryExampleQueryReadsWhole) {
    // The Scripts page runs a script of the user's, which the phrase names.
    const auto scripts = *Scripter::shared().folder();
    const auto script = scripts / "mycheck.shell";
    // The unnamed stream closes at the end of the statement, so the script is fully written before
    // its permissions change and the scripts are reloaded.
    std::ofstream(script) << "#!/bin/sh\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // Comes after the file is in place and executable, and before any query is parsed.
    Scripter::shared().reloadScripts();

    const auto examples = helpExamples();
    // Without this an empty list would let the loop below pass with nothing checked.
    ASSERT_FALSE(examples.empty()) << "no examples in " << QUORVEL_SOURCE_HELPFILES;
    for (const auto& example : examples) {
        const QueryContainer query(example.query);
        std::string notUnderstood;
        // Gathers the leftover words of one example, so that a single failure names them together.
        for (const auto& token : query.invalidCommandAreaWords) notUnderstood += " " + token.textOriginalCase;
        EXPECT_TRUE(notUnderstood.empty()) << example.page << ": \"" << example.query << "\" leaves" << notUnderstood;
        EXPECT_FALSE(query.commandsFoundInQuery.empty()) << example.page << ": \"" << example.query << "\" makes no command";
    }
}

}  // namespace
}  // namespace corvix
