#pragma once
// Writes a window's results to a file the user chooses, as tab-delimited text
// or as CSV. One exporter serves one export; the caller keeps it alive through
// exportResultsAction() (the queued write holds it too). GUI thread, except
// exportResults(), which any thread may call.
//
// The file: UTF-8 without a byte-order mark, every line ending in one line
// feed; a header line "name", "path", "size", "mod date", "creation date",
// "kind", "parent name", then one line per row in the given order.
//   - CSV: fields separated by "," and quoted as RFC 4180 asks (a field holding
//     a double quote, comma, CR or LF is enclosed in double quotes, its quotes
//     doubled).
//   - Text: fields separated by a tab; a backslash, tab, CR, LF or other control
//     character inside a field is written as an escape (\\, \t, \r, \n, \xHH),
//     so a name never shifts a column or splits a row.
//   - In both, a field starting with = + - @ TAB or CR gets a ' in front, so a
//     spreadsheet does not take a file name for a formula.
//   - Dates are ISO 8601 local time with the offset ("2024-03-05T14:02:11+01:00"),
//     empty for an unknown date; the size is the byte count in plain digits.

#include "Corvix/core/Error.h"
#include "Corvix/results/UINode.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QFileDialog;
class QWidget;

namespace corvix {

class ResultsExporter : public std::enable_shared_from_this<ResultsExporter> {
public:
    enum class Format { text, csv };
    static constexpr Format kFormats[] = {Format::text, Format::csv};

    static constexpr const char* kFileNameKey = "ResultsExporter:FileName";
    static constexpr const char* kLastFormatKey = "ResultsExporter:LastFormat";
    static constexpr const char* kDefaultFileName = "Results.csv";

    static std::string_view rawValue(Format format) { return format == Format::text ? "text" : "csv"; }
    static std::string_view fextension(Format format) { return format == Format::text ? "txt" : "csv"; }
    static std::string_view title(Format format) { return format == Format::text ? "Text (tab-delimited)" : "CSV"; }
    static char separator(Format format) { return format == Format::text ? '\t' : ','; }
    // The save dialog's name filter of the format: "CSV (*.csv)".
    static std::string nameFilter(Format format);

    // The field as it is written in the format (guard, then quoting or escapes).
    static std::string escape(Format format, std::string_view field);
    // Seconds since 1970 as ISO 8601 local time with offset; "" for 0 (unknown).
    static std::string dateText(std::int64_t secondsSince1970);
    // The header line and one row's line, each with its line feed, appended.
    static void appendHeader(Format format, std::string& out);
    static void appendRow(Format format, const UINode& node, std::string& out);

    // Writes the file: to a new file beside `output`, renamed over it once every
    // write, the flush to disk and the close succeeded. On failure the temporary
    // file is removed, whatever was at `output` stays as it was, and the answer is
    // an error of the POSIX domain with the failing call's errno (its name under
    // the user-info key "call"). None on success.
    static std::optional<Error> exportResults(Format format, const std::vector<UINodePtr>& results,
                                              const std::filesystem::path& output);

    using Completion = std::function<void(const std::optional<Error>&)>;

    static std::shared_ptr<ResultsExporter> make() { return std::shared_ptr<ResultsExporter>(new ResultsExporter()); }

    // Asks for the destination in the save dialog over `parent` (remembered name
    // and format), or takes `testingURL` with the current format when given (for
    // tests: never reachable from outside the program). A cancelled dialog calls
    // `completion` with none at once and writes nothing; otherwise the write is
    // queued on the main queue and `completion` follows it there.
    void exportResultsAction(std::vector<UINodePtr> results, const std::optional<std::filesystem::path>& testingURL,
                             Completion completion, QWidget* parent = nullptr);
    // The dialog's format choice, by position in kFormats; other values change nothing.
    void changeFileFormat(int index);

    Format currentFormat() const { return currentFormat_; }
    // The dialog of the export under way (tests drive it); null when none is up.
    QFileDialog* savePanel() const { return savePanel_.get(); }

    ~ResultsExporter();

private:
    ResultsExporter();
    std::optional<std::filesystem::path> showSavePanel(QWidget* parent);
    void setupSavePanel(QWidget* parent);
    void updateFileNameExtension();

    std::unique_ptr<QFileDialog> savePanel_;
    Format currentFormat_ = Format::csv;
};

}  // namespace corvix
