// The phrase list the program ships with. Each row is a query, or the command
// part of one, and the commands its phrases name; every word but the operators
// must belong to a recognised phrase.

#include "Corvix/Language/LanguageParse.h"
#include "Corvix/Language/TemplateVocabulary.h"
#include "Corvix/Language/VariableParsers.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/Language/LanguageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace corvix {
namespace {

// One row of the phrase tables. A command name is listed once for each complete match, so repeats
// matter: extension .txt is read by two templates of the same command and lists extension twice. A
// row also fails when the phrase list gives a reading it does not name, which is how a new
// template that overlaps an old one shows up.
struct PhraseCase {
    std::string query;                       // a whole query, or only its command part after ": "
    std::vector<std::string> commandNames;   // of the complete matches, in any order
};

// GoogleTest finds this function by the namespace of its argument and uses it to print the
// parameter, so it has to stay in the same namespace as PhraseCase. Failures and test listings
// then show the query text and not the bytes of the struct.
void PrintTo(const PhraseCase& c, std::ostream* os) { *os << c.query; }

// Gives the tokens after the colon, which are what the phrase list is matched against. The text
// goes through the ordinary tokeniser as a query with a colon, so quotes, operators and extensions
// are cut as in a typed query, and the search words before the colon are dropped afterwards.
SentenceComponents commandPart(const std::string& query) {
    // A text without a colon is taken as a command part and gets one in front: modified today
    // becomes : modified today, while summer : is video stays as it is. A colon anywhere counts,
    // so a bare command text that contains one must be written with its own leading colon, or the
    // part before its colon is lost.
    const std::string text = query.find(':') == std::string::npos ? ": " + query : query;
    SentenceComponents tokens = SentenceComponent::parseWords(text, std::nullopt, true);
    // From reports : modified in 2016 this leaves modified, in and 2016. The tokens left keep the
    // positions they had in the full text, and the coverage check relies on those positions.
    std::erase_if(tokens, [](const SentenceComponent& token) { return !token.isAfterAColon; });
    return tokens;
}

// The fixture holds no state and serves only to name the parameter type. Rows come from the
// instantiations below, whose prefixes, such as ExampleQueries, go in front of the suite name and
// keep these tests apart from the plain tests that use the same name.
class PhraseTemplatesTest : public ::testing::TestWithParam<PhraseCase> {};

// Runs one row in two checks. The command names of the matches must equal the names in the row,
// and the tokens the matches consumed must cover the command part. The second check catches a
// phrase whose command is right but which leaves a word of the query unread.
TEST_P(PhraseTemplatesTest, ReadsTheCommandsThePhrasesName) {
    const PhraseCase& c = GetParam();
    const SentenceComponents tokens = commandPart(c.query);
    // The shared cache, the factories and the variable parsers are the program's own, so a change
    // to the phrase list or to one of its parsers is tested here directly. No completors are
    // given, since only complete matches are wanted.
    const LanguageParse parse(LanguageParseCache::shared(), LanguageParse::factories(), &LanguageParse::variableParsers());
    // Competing readings of the same words are all returned, not just the one that finally becomes
    // a command. That is why the row is file names both isFile and uti.
    const std::vector<TemplateMatch> matches = parse.matchesFor(tokens);

    // A multiset disregards the order of the matches but keeps their number. With a plain set,
    // .pdf OR .doc would pass even if only one of the two extensions were read.
    std::multiset<std::string> found;
    // Words are tracked by position and not by text. In min name length 3 max name length 10 the
    // words name and length occur twice, and with texts alone the first phrase would hide a gap in
    // the second.
    std::set<std::pair<int, int>> consumed;
    for (const auto& match : matches) {
        found.insert(match.templ().command());
        // The parts of all matches go into one set, so phrases standing side by side cover the
        // query together: is text inside docs is covered by the uti match and the inside match,
        // neither of which reaches all four words.
        for (const auto& part : match.consumedParts()) consumed.emplace(part.position.lowerBound, part.position.upperBound);
    }
    EXPECT_EQ(found, std::multiset<std::string>(c.commandNames.begin(), c.commandNames.end())) << c.query;
    // Every word but the operators belongs to a recognised phrase.
    for (const auto& token : tokens) {
        // Operators such as AND and OR join phrases and belong to none, so no match is expected to
        // consume them.
        if (token.isBooleanOperator()) continue;
        // This check does not stop the test, so one run names all the unread words of a query.
        EXPECT_TRUE(consumed.contains({token.position.lowerBound, token.position.upperBound}))
            << "'" << token.textOriginalCase << "' of \"" << c.query << "\" is not recognised";
    }
}

// The example queries the program's examples view offers.
INSTANTIATE_TEST_SUITE_P(
    ExampleQueries, PhraseTemplatesTest,
    ::testing::Values(PhraseCase{": today is audio", {"specificDateRange", "uti"}},
                      PhraseCase{"summer : is video", {"uti"}},
                      PhraseCase{": content \"yearly total\"", {"textContent"}},
                      PhraseCase{"reports : modified in 2016", {"year"}},
                      PhraseCase{"chili : inside recipies", {"inside"}},
                      PhraseCase{".m4v : bigger than 10mb", {"filesBiggerThan"}},
                      PhraseCase{".jpg : tag red", {"label"}},
                      PhraseCase{"cat : is image inside animals", {"uti", "inside"}},
                      PhraseCase{"invoice OR receipt : after 2023", {"afterYear"}},
                      PhraseCase{"cat OR dog : is image", {"uti"}},
                      PhraseCase{"holiday -work : is video", {"uti"}},
                      PhraseCase{"report : modified this month AND bigger than 5mb", {"thisTimeUnit", "filesBiggerThan"}},
                      PhraseCase{"screenshot OR : tag red", {"label"}},
                      PhraseCase{".key OR .pptx : modified this year", {"thisTimeUnit"}},
                      PhraseCase{"code -backup : .swift AND smaller than 1mb", {"extension", "filesSmallerThan"}},
                      PhraseCase{"budget : content \"Q4 forecast\" all words", {"textContent"}},
                      PhraseCase{"manual : is pdf inside Documents", {"uti", "inside"}},
                      PhraseCase{"vacation : image is \"beach,palm tree\"", {"ImageVisionAllItems"}},
                      PhraseCase{"receipts : content \"total\" without \"draft\"", {"textContent"}},
                      PhraseCase{"invoice (2023 OR 2024) : is pdf", {"uti"}},
                      PhraseCase{"photos : image includes \"dog,cat\" smaller than 2mb", {"ImageVision", "filesSmallerThan"}}));

// The canonical texts the commands write back, which must read as the same command.
INSTANTIATE_TEST_SUITE_P(
    CanonicalTexts, PhraseTemplatesTest,
    ::testing::Values(PhraseCase{"modified today", {"specificDateRange"}},
                      PhraseCase{"created yesterday", {"specificDateRange"}},
                      PhraseCase{"modified recent", {"specificDateRange"}},
                      PhraseCase{"modified 3/5/24", {"specificDateRange"}},
                      PhraseCase{"modified 3/5/24 3/12/24", {"specificDateRange"}},
                      PhraseCase{"modified now", {"specificDateRange"}},
                      PhraseCase{"modified ever", {"specificDateRange"}},
                      PhraseCase{"accessed today", {"specificDateRange"}},
                      PhraseCase{"modified 6/1/2150", {"specificDateRange"}},
                      PhraseCase{"modified last 3 hours", {"lastNDateUnit"}},
                      PhraseCase{"modified since 3/5/24", {"afterDate"}},
                      PhraseCase{"modified after 2023", {"afterYear"}},
                      PhraseCase{"modified before 2020", {"beforeYear"}},
                      PhraseCase{"tag \"work home\"", {"label"}},
                      PhraseCase{"created this week", {"thisTimeUnit"}},
                      PhraseCase{"modified last week", {"lastTimeUnit"}},
                      PhraseCase{"modified 2023", {"year"}},
                      PhraseCase{"modified march", {"month"}},
                      PhraseCase{"created march 2022", {"monthYear"}},
                      PhraseCase{"larger than 10mb", {"filesBiggerThan"}},
                      PhraseCase{"smaller than 100kb", {"filesSmallerThan"}},
                      PhraseCase{"size 1.5gb", {"filesEqualTo"}},
                      PhraseCase{"== 500b", {"filesExactlyEqualTo"}},
                      PhraseCase{"tag red", {"label"}},
                      PhraseCase{"not tag red", {"labelExcluding"}},
                      PhraseCase{"is pdf", {"uti"}},
                      PhraseCase{".pdf", {"extension"}},
                      PhraseCase{"not .pdf", {"extensionNot"}},
                      PhraseCase{"exact", {"exact"}},
                      PhraseCase{"max name length 20", {"nameMaxLength"}},
                      PhraseCase{"min name length 5", {"nameMinLength"}},
                      PhraseCase{"max path length 100", {"pathMaxLength"}},
                      PhraseCase{"min path length 10", {"pathMinLength"}},
                      PhraseCase{"locked", {"locked"}},
                      PhraseCase{"not locked", {"lockedExcluding"}},
                      // The kind word file reads as well; of the two commands with the text "is file" the first is kept.
                      PhraseCase{"is file", {"isFile", "uti"}},
                      PhraseCase{"is folder", {"isFolder"}},
                      PhraseCase{"content \"x y\"", {"textContent"}},
                      PhraseCase{"content \"x\" without \"y\" whole words all words", {"textContent"}},
                      PhraseCase{"mailsearch \"dinner plans\"", {"mailSearch"}},
                      PhraseCase{"mailsearch \"dinner\" to \"Bob Smith\"", {"mailSearch"}},
                      PhraseCase{"mailsearch \"dinner\" from alice", {"mailSearch"}},
                      PhraseCase{"mailsearch \"dinner\" to bob from alice", {"mailSearch"}},
                      PhraseCase{"regex ^IMG_[0-9]+", {"regex"}},
                      PhraseCase{"regex ^IMG_[0-9]+ not", {"regexNot"}},
                      PhraseCase{"image is \"cat\"", {"ImageVisionAllItems"}},
                      PhraseCase{"image includes \"cat,dog\"", {"ImageVision"}},
                      PhraseCase{"image excludes \"cat\"", {"ImageVision"}},
                      PhraseCase{"image excludes all \"cat,dog\"", {"ImageVisionAllItems"}},
                      PhraseCase{"inside ~/Documents", {"inside"}},
                      PhraseCase{"excluding folder \"/home/me/Old Stuff\"", {"excludingFolder"}},
                      PhraseCase{"max depth 3", {"maxDepth"}},
                      PhraseCase{"case sensitive", {"caseSensitive"}},
                      PhraseCase{"whole words", {"wholeWords"}},
                      PhraseCase{"show all files", {"showAllFiles"}},
                      PhraseCase{"show invisible items", {"showInvisibleItems"}},
                      PhraseCase{"metadata \"canon eos\"", {"spotlightMetadata"}},
                      PhraseCase{"spotlight \"title == x\"", {"spotlightUserQuery"}},
                      PhraseCase{"author \"jane doe\"", {"author"}},
                      PhraseCase{"apps", {"listApps"}},
                      PhraseCase{"games", {"listGames"}},
                      PhraseCase{"author \"o\\\"neil\"", {"author"}}));

// Everyday ways of saying the same things.
INSTANTIATE_TEST_SUITE_P(
    EverydayPhrases, PhraseTemplatesTest,
    ::testing::Values(PhraseCase{"since 3/5/24", {"afterDate"}},
                      PhraseCase{"after 3/5/24", {"afterDate"}},
                      PhraseCase{"before 2020", {"beforeYear"}},
                      PhraseCase{"created before march", {"beforeMonth"}},
                      PhraseCase{"last week", {"lastTimeUnit"}},
                      PhraseCase{"this year", {"thisTimeUnit"}},
                      PhraseCase{"in the last 3 days", {"lastNDateUnit"}},
                      PhraseCase{"edited within the past 2 hours", {"lastNDateUnit"}},
                      PhraseCase{"last 10 minutes", {"lastNDateUnit"}},
                      PhraseCase{"from march to june", {"monthToMonth"}},
                      PhraseCase{"between 2019 and 2021", {"yearToYear"}},
                      PhraseCase{"made in december 2021", {"monthYear"}},
                      PhraseCase{"on 25 december", {"dayMonth"}},
                      PhraseCase{"modified 25 december 2023", {"dayMonth"}},
                      PhraseCase{"after 5 january 2020", {"afterDate"}},
                      PhraseCase{"since 5 january", {"afterDate"}},
                      PhraseCase{"before 25 december", {"beforeDate"}},
                      PhraseCase{"from 1/2/24 to 3/4/24", {"specificDateRange"}},
                      PhraseCase{"larger than 10 mb", {"filesBiggerThan"}},
                      PhraseCase{"bigger than ten mb", {"filesBiggerThan"}},
                      PhraseCase{"over 2gb", {"filesBiggerThan"}},
                      PhraseCase{"more than 500 kb", {"filesBiggerThan"}},
                      PhraseCase{"under 1mb", {"filesSmallerThan"}},
                      PhraseCase{"less than 3 mb", {"filesSmallerThan"}},
                      PhraseCase{"about 4gb", {"filesEqualTo"}},
                      PhraseCase{"exactly 1024b", {"filesExactlyEqualTo"}},
                      PhraseCase{"kind image", {"uti"}},
                      PhraseCase{"type is pdf", {"uti"}},
                      PhraseCase{"only folders", {"isFolder"}},
                      PhraseCase{"files only", {"isFile"}},
                      PhraseCase{"tagged work", {"label"}},
                      PhraseCase{"without tag draft", {"labelExcluding"}},
                      PhraseCase{"unlocked", {"lockedExcluding"}},
                      // Read as a written extension and as a word; both make the command .txt.
                      PhraseCase{"extension .txt", {"extension", "extension"}},
                      PhraseCase{"excluding .log", {"extensionNot"}},
                      PhraseCase{"maximum name length 30", {"nameMaxLength"}},
                      PhraseCase{"path length at most 200", {"pathMaxLength"}},
                      PhraseCase{"in folder Projects", {"inside"}},
                      PhraseCase{"not inside Archive", {"excludingFolder"}},
                      PhraseCase{"outside node_modules", {"excludingFolder"}},
                      PhraseCase{"maximum depth 2", {"maxDepth"}},
                      PhraseCase{"match case", {"caseSensitive"}},
                      PhraseCase{"show hidden files", {"showInvisibleItems"}},
                      PhraseCase{"exact name", {"exact"}},
                      PhraseCase{"containing \"net profit\"", {"textContent"}},
                      PhraseCase{"with text budget use ocr", {"textContent"}},
                      PhraseCase{"mail \"flight booking\"", {"mailSearch"}},
                      PhraseCase{"picture contains beach", {"ImageVision"}},
                      PhraseCase{"written by smith", {"author"}},
                      PhraseCase{"list games", {"listGames"}},
                      PhraseCase{"since march", {"afterMonth"}},
                      PhraseCase{"since 2023", {"afterYear"}},
                      PhraseCase{"since yesterday", {"afterDate"}},
                      PhraseCase{"before today", {"beforeDate"}},
                      PhraseCase{"from last week", {"lastTimeUnit"}},
                      PhraseCase{"from this month", {"thisTimeUnit"}},
                      PhraseCase{"newer than 2 weeks", {"lastNDateUnit"}},
                      PhraseCase{"less than 3 days old", {"lastNDateUnit"}},
                      PhraseCase{"opened last month", {"lastTimeUnit"}},
                      PhraseCase{"name longer than 20 characters", {"nameMinLength"}},
                      PhraseCase{"name shorter than 5", {"nameMaxLength"}},
                      PhraseCase{"name length more than 3", {"nameMinLength"}},
                      PhraseCase{"path longer than 100 chars", {"pathMinLength"}},
                      PhraseCase{"path length less than 200", {"pathMaxLength"}},
                      PhraseCase{"extension pdf", {"extension"}},
                      PhraseCase{"with extension txt", {"extension"}},
                      PhraseCase{"extension is not pdf", {"extensionNot"}},
                      PhraseCase{"is a pdf", {"uti"}},
                      PhraseCase{"file type image", {"uti"}},
                      PhraseCase{"type folder", {"isFolder"}},
                      PhraseCase{"only directories", {"isFolder"}},
                      PhraseCase{"has tag red", {"label"}},
                      PhraseCase{"labelled red", {"label"}},
                      PhraseCase{"not larger than 5mb", {"filesSmallerThan"}},
                      PhraseCase{"smaller than or equal to 10 mb", {"filesSmallerThan"}},
                      PhraseCase{"bigger than or equal to 1k", {"filesBiggerThan"}},
                      PhraseCase{"inside folder docs", {"inside"}},
                      PhraseCase{"outside folder build", {"excludingFolder"}},
                      PhraseCase{"regexp ^a", {"regex"}},
                      PhraseCase{"tag red is image larger than 2mb", {"label", "uti", "filesBiggerThan"}},
                      PhraseCase{"max name length 20 inside docs", {"nameMaxLength", "inside"}}));

// Phrases next to each other, and words that two phrases could claim.
INSTANTIATE_TEST_SUITE_P(
    Combinations, PhraseTemplatesTest,
    ::testing::Values(PhraseCase{"is text inside docs", {"uti", "inside"}},
                      PhraseCase{"is pdf larger than 1mb modified this year", {"uti", "filesBiggerThan", "thisTimeUnit"}},
                      PhraseCase{"min name length 3 max name length 10", {"nameMinLength", "nameMaxLength"}},
                      PhraseCase{"smaller than 10mb larger than 1mb", {"filesSmallerThan", "filesBiggerThan"}},
                      PhraseCase{"is image not tag red", {"uti", "labelExcluding"}},
                      PhraseCase{".pdf OR .doc", {"extension", "extension"}},
                      PhraseCase{"content \"x\" case sensitive", {"textContent"}},
                      PhraseCase{"content \"x\" AND case sensitive", {"textContent", "caseSensitive"}},
                      PhraseCase{"image is beach", {"ImageVisionAllItems"}},
                      PhraseCase{"exactly 5mb", {"filesExactlyEqualTo"}},
                      PhraseCase{"exact size 5mb", {"filesExactlyEqualTo"}},
                      PhraseCase{"exact inside docs", {"exact", "inside"}},
                      PhraseCase{"modified after 3/5/24", {"afterDate"}},
                      PhraseCase{"created in the last 2 weeks", {"lastNDateUnit"}},
                      PhraseCase{"from 2019 to 2021", {"yearToYear"}},
                      PhraseCase{"march 2022 to may", {"monthYearToMonth"}},
                      PhraseCase{"march to may 2022", {"monthToMonthYear"}},
                      PhraseCase{"march 2022 to may 2023", {"monthYearToMonthYear"}},
                      PhraseCase{"march 2022 to 2024", {"monthYearToYear"}},
                      PhraseCase{"in 2023 from march to may", {"yearMonthToMonth"}},
                      PhraseCase{"march 3 to may", {"monthDayToMonth"}},
                      PhraseCase{"after march", {"afterMonth"}},
                      PhraseCase{"before 3/5/24", {"beforeDate"}},
                      PhraseCase{"in 2016", {"year"}},
                      PhraseCase{"larger than 1.5 gb", {"filesBiggerThan"}},
                      PhraseCase{"size is 10mb", {"filesEqualTo"}},
                      PhraseCase{"not locked is folder", {"lockedExcluding", "isFolder"}},
                      PhraseCase{"max depth 2 excluding folder build", {"maxDepth", "excludingFolder"}},
                      PhraseCase{"regex \"^a.*z$\" tag red", {"regex", "label"}},
                      // A longer keyword must not also read the start of the next word.
                      PhraseCase{"author smith", {"author"}},
                      PhraseCase{"content sales", {"textContent"}},
                      PhraseCase{"regex pdf$", {"regex"}},
                      PhraseCase{"label education", {"label"}},
                      PhraseCase{"inside folders", {"inside"}},
                      PhraseCase{"kind of image", {"uti"}},
                      PhraseCase{"is an image", {"uti"}},
                      // ... nor read a longer keyword into the next word.
                      PhraseCase{"tag gedit", {"label"}},
                      PhraseCase{"not tag gedit", {"labelExcluding"}},
                      PhraseCase{"regex notes", {"regex"}},
                      PhraseCase{"image shows alligators", {"ImageVision"}},
                      // A keyword run into a number is still read.
                      PhraseCase{"after2020", {"afterYear"}},
                      PhraseCase{"larger than10mb", {"filesBiggerThan"}}));

// Remembered folders are phrases whose words come from the user defaults and not from the phrase
// list. The test stores two keys, reads them in the forms a user may type and the forms the
// commands write back, then removes them and checks that the same text no longer means anything.
TEST(PhraseTemplatesTest, RememberedFoldersByTheirKeys) {
    auto& defaults = platform::UserDefaults::standard();
    // The dictionary maps a key the user types to the path of its folder. Only the keys matter
    // here, because the test looks at command names and never at the paths.
    defaults.set("RememberedFolders", platform::PropertyValue::Dictionary{{"docs", std::string("/home/me/Documents/")},
                                                                         {"downloads", std::string("/home/me/Downloads/")}});
    const LanguageParse parse(LanguageParseCache::shared(), LanguageParse::factories(), &LanguageParse::variableParsers());
    // Lists the command names in the order of the matches. The expected vectors hold a single
    // name, so a second reading of the same text, by whatever command, fails the check as well.
    auto commandsOf = [&](const std::string& query) {
        std::vector<std::string> names;
        for (const auto& match : parse.matchesFor(commandPart(query))) names.push_back(match.templ().command());
        return names;
    };
    // The key alone is enough, with no keyword before it.
    EXPECT_EQ(commandsOf("docs"), (std::vector<std::string>{"remembered"}));
    // The word in also begins folder phrases such as in folder Projects; before a remembered key
    // it must give the remembered command and nothing else.
    EXPECT_EQ(commandsOf("in downloads"), (std::vector<std::string>{"remembered"}));
    // The word shallow may stand before or after the key, and it must win alone: a plain
    // remembered reading beside it would make the vector longer and fail.
    EXPECT_EQ(commandsOf("shallow docs"), (std::vector<std::string>{"rememberedShallow"}));
    EXPECT_EQ(commandsOf("docs shallow"), (std::vector<std::string>{"rememberedShallow"}));
    // The texts the command writes back.
    EXPECT_EQ(commandsOf("remembered docs"), (std::vector<std::string>{"remembered"}));
    // In the written form shallow stands between remembered and the key. It must not be taken for
    // a key itself or skipped, or the command would come back without its shallow part.
    EXPECT_EQ(commandsOf("remembered shallow docs"), (std::vector<std::string>{"rememberedShallow"}));
    EXPECT_EQ(commandsOf("remembered DOCS"), (std::vector<std::string>{"remembered"})) << "keys compare without regard to case";
    EXPECT_EQ(commandsOf("inside docs"), (std::vector<std::string>{"inside"})) << "a folder named by inside stays a folder text";
    // A key has to be typed whole; doc is only the beginning of docs and gives no match at all.
    EXPECT_TRUE(commandsOf("doc").empty());
    // The standard defaults are shared by the whole test process, so folders left behind would
    // still be read as phrases by tests that run later. The checks above do not abort the test
    // when they fail, so this line is reached after a failed comparison too.
    defaults.removeObject("RememberedFolders");
    // The parse object is the one built while the keys existed, yet docs is no longer recognised.
    // The keys are therefore looked up during matching and not copied when the object is made, so
    // a folder change takes effect without a new parse.
    EXPECT_TRUE(commandsOf("docs").empty());
}

// The keyword letters of a template up to its first variable, and that variable's parser key.
struct LeadingKeywords {
    // Kept apart from the joined letters because the test query needs the keywords as separate
    // words with blanks between them.
    std::vector<std::string> words;
    // The same keywords run together, so that phrases divided differently can be compared: regex
    // not becomes regexnot, which begins with regex.
    std::string letters;
    std::string variableKey;  // empty when the template has no variable
};

// Walks the template from the front and stops at the first variable, so keywords after a variable
// are not collected. For tag ~string the result is the word tag, the letters tag and the key
// ~string. A template without variables gives all its words and an empty key, and one that starts
// with a variable gives no words.
LeadingKeywords leadingKeywords(const SentenceTemplate& templ) {
    LeadingKeywords leading;
    for (const auto& word : templ.components()) {
        if (word.isVariable()) {
            // Only the part before a slash is the parser key. Without a slash, find returns npos
            // and substr keeps the whole text.
            leading.variableKey = word.textOriginalCase.substr(0, word.textOriginalCase.find('/'));
            break;
        }
        leading.words.push_back(word.textLowered);
        // Blanks are left out, so the letters compare the same even if a component's text contains
        // one.
        for (char c : word.textLowered) {
            if (c != ' ') leading.letters += c;
        }
    }
    return leading;
}

// Guards against keywords read across a word boundary. The first half builds a query for each pair
// of templates where the keywords of one begin with those of the other. The second half parses
// these queries and demands that the consumed parts are whole tokens. The pairs come from the
// phrase list itself, so a newly added line is covered without a new row here.
TEST(PhraseTemplatesTest, AKeywordThatBeginsALongerOneLeavesTheNextWordWhole) {
    // With "tag ~string" and "tagged ~string", "tag gedit" reads as the tag gedit
    // and as "tagged" with the tag "it", with as many letters. For every such pair
    // of lines, the word after the shorter keyword must stay whole.
    const LanguageParse parse(LanguageParseCache::shared(), LanguageParse::factories(), &LanguageParse::variableParsers());
    // Many lines share their leading keywords, so different pairs often build the same query; the
    // set keeps one of each.
    std::set<std::string> queries;
    for (const auto& shorter : LanguageParseCache::shared().allTemplates) {
        const LeadingKeywords a = leadingKeywords(*shorter);
        // Only variables that take almost any word can take the rest of the longer keyword.
        if (a.words.empty() || (a.variableKey != "~string" && a.variableKey != "~regexVariable" && a.variableKey != "~uti")) {
            continue;
        }
        // Each candidate is compared with the whole list, and no variable kind is demanded of the
        // longer template: its keywords alone decide whether it could swallow the start of the
        // next word.
        for (const auto& longer : LanguageParseCache::shared().allTemplates) {
            const LeadingKeywords b = leadingKeywords(*longer);
            // The longer keywords must have strictly more letters, which also drops the pairing of
            // a template with itself and with others of the same keywords. For tag and tagged, 6
            // letters against 3 and a common start let the pair through.
            if (b.letters.size() <= a.letters.size() || !b.letters.starts_with(a.letters)) continue;
            std::string query;
            for (const auto& word : a.words) query += word + " ";
            // The query is the shorter phrase, a blank, then the rest of the longer one with xyz
            // after it. From tag and tagged comes tag gedxyz, and from regex and regex not comes
            // regex notxyz. The added letters leave something for the longer template's variable,
            // so the wrong reading, tagged with xyz, would be possible if words could be cut.
            queries.insert(query + b.letters.substr(a.letters.size()) + "xyz");
        }
    }
    // With no pairs the loop below would run zero times and the test would pass without checking
    // anything, so it stops here.
    ASSERT_FALSE(queries.empty()) << "the pairs this guards: tag and tagged, regex and regex not ...";
    for (const std::string& query : queries) {
        // The built queries are command texts without a search part, and commandPart puts the
        // colon in front. These tokens are also the measure for the parts below.
        const SentenceComponents tokens = commandPart(query);
        const std::vector<TemplateMatch> matches = parse.matchesFor(tokens);
        // The shorter phrase has to be read at all. Without a match there would be no parts to
        // compare, and the loop after this would pass silently.
        EXPECT_FALSE(matches.empty()) << query;
        for (const auto& match : matches) {
            for (const auto& part : match.consumedParts()) {
                // The tokens of tag gedxyz are tag and gedxyz, so a part holding only ged or only
                // xyz is not among them. The check looks at all matches and not just the best one,
                // because a cut reading is an error even beside a correct one.
                EXPECT_NE(std::find(tokens.begin(), tokens.end(), part), tokens.end())
                    << "\"" << query << "\" read by " << match.templ().debugTemplate() << " cuts a word: '"
                    << part.textOriginalCase << "'";
            }
        }
    }
}

// Compares the loaded phrase list with the known command names in both directions: a line may not
// name an unknown command, and a command that a factory place offers may not be without a phrase.
TEST(PhraseTemplatesTest, EveryLineIsATemplateOfKnownNames) {
    // The build refuses other lines; this checks that the loader read what the build checked.
    const auto& templates = LanguageParseCache::shared().allTemplates;
    // An empty list would satisfy the loop over the templates without a single check, so the test
    // ends here if nothing was loaded.
    ASSERT_FALSE(templates.empty());
    // Gathers the command names the lines use, for the opposite check at the end. Several lines
    // may name the same command, and one is enough.
    std::set<std::string> commands;
    for (const auto& templ : templates) {
        EXPECT_GT(templ->numberOfKeywords(), 0) << templ->debugTemplate();
        // A misspelt command name would otherwise give a phrase that is recognised but names
        // nothing a factory can build; the printed template shows which line it is.
        EXPECT_TRUE(isKnownCommandName(templ->command())) << templ->debugTemplate();
        commands.insert(templ->command());
    }
    // Every command name of every factory place has phrases.
    for (const auto& place : factoryPlaces()) {
        // The names are string views, and a set of std::string with the default ordering takes no
        // view in contains, hence the conversion. A command added to a factory place without a
        // line in the phrase list fails here under its own name.
        for (std::string_view name : place.commandNames) EXPECT_TRUE(commands.contains(std::string(name))) << name;
    }
}

}  // namespace
}  // namespace corvix
