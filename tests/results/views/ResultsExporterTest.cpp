// The results exporter: the bytes of both formats, the atomic replacement of
// the destination with the failing call's errno, and the save dialog's
// remembered name and format.

#include "Corvix/core/PreferenceKeys.h"
#include "Corvix/results/views/ResultsExporter.h"
#include "tests/results/views/ViewsTestSupport.h"
#include "tests/support/AlertAnswerer.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

using namespace quorvel::testing;
using corvix::ResultsExporter;
using Format = corvix::ResultsExporter::Format;

namespace {

// Checks the exporter from its smallest pieces up to the save dialog, always against exact strings
// or bytes. The fixture first clears the stored name and format and fixes the time zone, so
// expected text does not depend on the machine or on an earlier test. Tests build rows with
// exportRow, export into the fixture's temporary folder, then read the result back with readFile
// and list the folder with namesIn to catch leftovers. The last test goes through the dialog,
// where the write finishes only once the event loop runs.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sorted because directory_iterator gives entries in no specified order, while the tests compare
// whole lists.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A row as the model holds it after its details were loaded.
corvix::UINodePtr exportRow(const std::string& path, std::uint64_t size, std::int64_t modified, std::int64_t created,
                            const std::string& kind) {
    corvix::SearchResult result;
    result.url = platform::URL::fileURL(path, false);
    result.size = size;
    result.modDate = modified;
    result.creationDate = created;
    auto node = corvix::UINode::make(std::move(result), nullptr);
    // The details are copied, edited and handed back whole through changed(), so fields not set
    // here keep their values.
    auto details = *node->dynamic();
    details.totalSize = size;
    details.displayKind = kind;
    node->changed(std::move(details));
    return node;
}

class ResultsExporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetListSettings();
        auto& defaults = corvix::Preferences::defaults();
        defaults.removeObject(ResultsExporter::kFileNameKey);
        defaults.removeObject(ResultsExporter::kLastFormatKey);
        // A zone with summer time, so the offsets show.
        savedZone_ = std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
        // The old value was copied into a string first because setenv may invalidate the pointer
        // getenv returned. The tzset call makes the C library take up the new zone at once.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override {
        // The environment belongs to the whole process, so the zone must be put back for later
        // tests. A variable that was unset is removed again rather than set to an empty string.
        if (savedZone_) setenv("TZ", savedZone_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    TemporaryDirectory folder;

private:
    std::optional<std::string> savedZone_;
};

TEST_F(ResultsExporterTest, FieldsAreGuardedQuotedAndEscapedPerFormat) {
    struct Case {
        std::string field, csv, text;
    };
    // A leading =, +, -, @, tab or carriage return gets an apostrophe in both formats; the same
    // sign further in, as in "mid=dle", does not. CSV then quotes fields holding a comma, quote,
    // carriage return or newline, so "=a,b" has its apostrophe inside the quotes. A tab alone
    // needs no CSV quotes, but the text format writes it as \t because real tabs separate its
    // columns.
    const std::vector<Case> cases = {
        {"plain.txt", "plain.txt", "plain.txt"},
        {"", "", ""},
        {"a,b.txt", "\"a,b.txt\"", "a,b.txt"},
        {"say \"hi\".txt", "\"say \"\"hi\"\".txt\"", "say \"hi\".txt"},
        {"=HYPERLINK(1)", "'=HYPERLINK(1)", "'=HYPERLINK(1)"},
        {"+1", "'+1", "'+1"},
        {"-rf", "'-rf", "'-rf"},
        {"@cmd", "'@cmd", "'@cmd"},
        {"=a,b", "\"'=a,b\"", "'=a,b"},
        {"\tx", "'\tx", "'\\tx"},
        {"\rx", "\"'\rx\"", "'\\rx"},
        {"a\tb\nc", "\"a\tb\nc\"", "a\\tb\\nc"},
        {"back\\slash", "back\\slash", "back\\\\slash"},
        {std::string("bell\x07", 5), std::string("bell\x07", 5), "bell\\x07"},
        {"mid=dle", "mid=dle", "mid=dle"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.field);
        EXPECT_EQ(ResultsExporter::escape(Format::csv, test.field), test.csv);
        EXPECT_EQ(ResultsExporter::escape(Format::text, test.field), test.text);
    }
}

TEST_F(ResultsExporterTest, DatesAreISOLocalTimeWithTheirOffset) {
    EXPECT_EQ(ResultsExporter::dateText(0), "") << "an unknown date stays empty";
    // This is 13:02:11 UTC plus one hour of winter time; the next value is 12:00 UTC plus two
    // hours in summer. Only zero means unknown: -86400 is a real date, midnight UTC on 31 December
    // 1969, shown as 01:00.
    EXPECT_EQ(ResultsExporter::dateText(1709643731), "2024-03-05T14:02:11+01:00");
    EXPECT_EQ(ResultsExporter::dateText(1720180800), "2024-07-05T14:00:00+02:00");
    EXPECT_EQ(ResultsExporter::dateText(-86400), "1969-12-31T01:00:00+01:00");
}

TEST_F(ResultsExporterTest, TheFileHoldsTheHeaderAndOneLinePerRowInBothFormats) {
    // The second row mixes the edge cases: its name starts with "-" and its parent with "=", so
    // both get an apostrophe, while its path starts with "/" and gets none. A size of 0 is written
    // as 0, but a date of 0 leaves the column empty.
    const std::vector<corvix::UINodePtr> rows = {
        exportRow("/data/Reports/a,b.txt", 1234, 1709643731, 1720180800, "Plain Text"),
        exportRow("/data/=x/-tab\there.csv", 0, 0, 1709643731, ""),
    };
    struct Case {
        Format format;
        std::vector<corvix::UINodePtr> rows;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {Format::csv, {}, "name,path,size,mod date,creation date,kind,parent name\n"},
        {Format::text, {}, "name\tpath\tsize\tmod date\tcreation date\tkind\tparent name\n"},
        {Format::csv, rows,
         "name,path,size,mod date,creation date,kind,parent name\n"
         "\"a,b.txt\",\"/data/Reports/a,b.txt\",1234,2024-03-05T14:02:11+01:00,2024-07-05T14:00:00+02:00,Plain Text,Reports\n"
         "'-tab\there.csv,/data/=x/-tab\there.csv,0,,2024-03-05T14:02:11+01:00,,'=x\n"},
        {Format::text, rows,
         "name\tpath\tsize\tmod date\tcreation date\tkind\tparent name\n"
         "a,b.txt\t/data/Reports/a,b.txt\t1234\t2024-03-05T14:02:11+01:00\t2024-07-05T14:00:00+02:00\tPlain Text\tReports\n"
         "'-tab\\there.csv\t/data/=x/-tab\\there.csv\t0\t\t2024-03-05T14:02:11+01:00\t\t'=x\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(ResultsExporter::rawValue(test.format)) + " rows " + std::to_string(test.rows.size()));
        // The cases share one file name, so each one after the first also replaces an existing
        // file.
        const auto output = folder.path() / "out";
        const auto failure = ResultsExporter::exportResults(test.format, test.rows, output);
        ASSERT_FALSE(failure) << failure->fullDescription();
        EXPECT_EQ(readFile(output), test.bytes);
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"out"}) << "no temporary file is left";
    }
}

TEST_F(ResultsExporterTest, AFailedWriteKeepsTheOldFileAndReportsEFBIG) {
    const auto output = folder.write("Results.csv", "the old export\n");
    std::vector<corvix::UINodePtr> rows;
    // Every line holds a 25-character date, so 2000 rows come to over 50,000 bytes and must cross
    // the 8192-byte limit.
    for (int i = 0; i < 2000; ++i) rows.push_back(exportRow("/data/file " + std::to_string(i) + ".txt", 10, 1709643731, 0, "Text"));

    // Files of this process may not grow past 8 KiB while the export runs; the
    // signal the kernel sends for it is ignored, so the write answers EFBIG.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. An unprivileged process may raise that again up to the hard
    // limit, but could not undo a lowered hard limit.
    small.rlim_cur = 8 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto failure = ResultsExporter::exportResults(Format::csv, rows, output);
    // Both settings are restored before any check can leave the test early, and the limit goes
    // first: with the signal's default action back, an oversized write would end the process.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_TRUE(failure) << "a failed write is not a success";
    EXPECT_EQ(failure->domain(), corvix::Error::kPOSIXDomain);
    EXPECT_EQ(failure->code(), EFBIG);
    EXPECT_EQ(failure->userInfo().at("call"), "write");
    EXPECT_EQ(readFile(output), "the old export\n");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"Results.csv"});

    // A folder that does not exist: the open fails, nothing is made.
    const auto nowhere = ResultsExporter::exportResults(Format::text, rows, folder.path() / "missing" / "x.txt");
    ASSERT_TRUE(nowhere);
    EXPECT_EQ(nowhere->code(), ENOENT);
    EXPECT_EQ(nowhere->userInfo().at("call"), "open");
}

TEST_F(ResultsExporterTest, AnExportReplacesTheFileKeepingItsPermissions) {
    const auto output = folder.write("Results.csv", "older\n");
    // 0640 differs from the 0644 a new file gets under the common 022 umask, so a replacement that
    // lost the old mode would show.
    std::filesystem::permissions(output, std::filesystem::perms(0640));
    ASSERT_FALSE(ResultsExporter::exportResults(Format::csv, {}, output));
    EXPECT_EQ(readFile(output), "name,path,size,mod date,creation date,kind,parent name\n");
    EXPECT_EQ(std::filesystem::status(output).permissions(), std::filesystem::perms(0640));
}

// The dialog answers with the remembered name and format and follows the format choice.
TEST_F(ResultsExporterTest, TheSaveDialogRemembersNameAndFormat) {
    const std::vector<corvix::UINodePtr> rows = {exportRow("/data/a.txt", 1, 0, 0, "Text")};
    auto exporter = ResultsExporter::make();
    std::vector<std::string> seen;
    bool finished = false;
    std::optional<corvix::Error> reported;
    const auto chosen = (folder.path() / "notes").string();
    // Set up before the export starts, because the dialog is answered inside exportResultsAction,
    // as the done() check right after that call shows. The step returns false until the panel is
    // visible.
    ModalScript script({[&] {
        auto* panel = exporter->savePanel();
        if (!panel || !panel->isVisible()) return false;
        auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
        auto* types = panel->findChild<QComboBox*>("fileTypeCombo");
        if (!name || !types) {
            ADD_FAILURE() << "the dialog has no name field or type list";
            // Closes the dialog even on failure, so the export call is not left waiting for an
            // answer.
            panel->reject();
            return true;
        }
        seen.push_back(name->text().toStdString() + " | " + panel->selectedNameFilter().toStdString());
        types->setCurrentIndex(0);
        // QComboBox sends these signals only for a user's choice, not for setCurrentIndex, so the
        // test emits them itself.
        emit types->activated(0);
        emit types->textActivated(types->itemText(0));
        seen.push_back(name->text().toStdString() + " | " + panel->selectedNameFilter().toStdString());
        name->setText(QString::fromStdString(chosen));  // no extension typed: the format's is added
        // QFileDialog::accept is protected, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(panel, "accept");
        return true;
    }});
    exporter->exportResultsAction(rows, std::nullopt, [&](const std::optional<corvix::Error>& error) {
        reported = error;
        finished = true;
    });
    ASSERT_TRUE(script.done());
    EXPECT_FALSE(finished) << "the write is queued";
    // The callback writes to locals of this test, so the test must not go on until it has run.
    ASSERT_TRUE(runUiUntil([&] { return finished; }));
    EXPECT_FALSE(reported);
    EXPECT_EQ(seen, (std::vector<std::string>{"Results.csv | CSV (*.csv)", "Results.txt | Text (tab-delimited) (*.txt)"}));
    // The fifth byte tells the formats apart: a tab here, a comma in CSV.
    EXPECT_EQ(readFile(chosen + ".txt").substr(0, 5), "name\t");
    auto& defaults = corvix::Preferences::defaults();
    // The stored name includes the added extension but not the folder.
    EXPECT_EQ(defaults.stringForKey(ResultsExporter::kFileNameKey), "notes.txt");
    EXPECT_EQ(defaults.stringForKey(ResultsExporter::kLastFormatKey), "text");

    // The next export offers them; a cancelled dialog writes nothing and changes nothing.
    auto next = ResultsExporter::make();
    seen.clear();
    // Without this reset, the check after the cancel would pass even if the callback never ran.
    finished = false;
    ModalScript cancel({[&] {
        auto* panel = next->savePanel();
        if (!panel || !panel->isVisible()) return false;
        seen.push_back(panel->findChild<QLineEdit*>("fileNameEdit")->text().toStdString() + " | " +
                       panel->selectedNameFilter().toStdString());
        panel->reject();
        return true;
    }});
    next->exportResultsAction(rows, std::nullopt, [&](const std::optional<corvix::Error>& error) {
        reported = error;
        finished = true;
    });
    EXPECT_TRUE(finished) << "a cancel is answered at once";
    // A cancel passes no error, just as a success does, so the callback alone cannot tell them
    // apart.
    EXPECT_FALSE(reported);
    EXPECT_EQ(seen, (std::vector<std::string>{"notes.txt | Text (tab-delimited) (*.txt)"}));
    EXPECT_EQ(defaults.stringForKey(ResultsExporter::kFileNameKey), "notes.txt");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"notes.txt"});
}

}  // namespace
