/*
 * Writes results as rows of separated, escaped fields, and asks the user for a destination and
 * format when no path is given. exportResultsAction settles the path and queues the work on the
 * main queue, where exportResults fills a temporary file and renames it over the destination once
 * complete. currentFormat_ joins the two halves: the stored preference and the panel's filter list
 * set it, and the queued work reads it.
 */
#include "Corvix/results/views/ResultsExporter.h"

#include "Corvix/core/Logger.h"
#include "Corvix/core/PreferenceKeys.h"
#include "platform/foundation/DispatchQueue.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>

namespace corvix {
namespace {

// The order must match the row array in appendRow, which fills these seven columns by position.
constexpr const char* kHeaders[] = {"name", "path", "size", "mod date", "creation date", "kind", "parent name"};
// Lines are gathered and written in blocks of about this size.
constexpr std::size_t kWriteBlock = 64 * 1024;

// Spreadsheets may take a field with one of these first characters as a formula. The callers put
// an apostrophe in front, so =1+1 is written as '=1+1.
bool needsFormulaGuard(std::string_view field) {
    if (field.empty()) return false;
    const char first = field.front();
    return first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r';
}

void appendTextEscaped(std::string_view field, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : field) {
        // char may be signed, and then the bytes of UTF-8 letters would be negative and pass the
        // test for control characters. As unsigned values they are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            // The backslash is doubled so that a real one can be told from the start of an escape.
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    // Two hex digits, high half first: byte 0x1B is written as \x1B.
                    out += "\\x";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0xF];
                } else {
                    out += c;
                }
        }
    }
}

void appendEscaped(ResultsExporter::Format format, std::string_view field, std::string& out) {
    // Tested on the raw field, before escaping turns a leading tab into a backslash and a letter.
    const bool guard = needsFormulaGuard(field);
    if (format == ResultsExporter::Format::text) {
        if (guard) out += '\'';
        appendTextEscaped(field, out);
        return;
    }
    // The opening quote goes before the apostrophe, so =a,b becomes "'=a,b". Inner quotes are
    // doubled, and as a field with a quote is itself quoted, a"b becomes "a""b".
    const bool quote = field.find_first_of("\",\n\r") != std::string_view::npos;
    if (quote) out += '"';
    if (guard) out += '\'';
    for (const char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    if (quote) out += '"';
}

Error posixFailure(int errorNumber, const char* call, const std::filesystem::path& path) {
    auto error = Error::posix(errorNumber);
    error.withUserInfo("call", call).withUserInfo("path", path.string());
    return error;
}

// Writes all of `bytes`, going on after short writes and interruptions.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            // An interrupted call wrote nothing and is repeated. On other failures errno is left
            // for the caller to read.
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A new file beside `output`, named after it; its path goes to `created`.
int createTemporaryBeside(const std::filesystem::path& output, std::filesystem::path& created) {
    // The file is made in the destination's directory so that the final rename stays within one
    // file system. O_EXCL refuses a name already taken, which leads to another random suffix, up
    // to 100 tries; other errors return at once.
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[24];
        // 48 random bits give 12 hex digits, so "report" becomes something like
        // ".report.00ab12cd34ef.part".
        std::snprintf(suffix, sizeof suffix, ".%012llx", static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        created = output.parent_path() / ("." + output.filename().string() + suffix + ".part");
        // 0666 less the umask, as any new file of the user's.
        const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

// Also serves as a key: the panel's filters are looked up and compared by this exact text.
std::string ResultsExporter::nameFilter(Format format) {
    return std::string(title(format)) + " (*." + std::string(fextension(format)) + ")";
}

std::string ResultsExporter::escape(Format format, std::string_view field) {
    std::string out;
    appendEscaped(format, field, out);
    return out;
}

std::string ResultsExporter::dateText(std::int64_t secondsSince1970) {
    // Zero stands for no date and leaves the field empty.
    if (secondsSince1970 == 0) return {};
    const auto seconds = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return {};
    char text[40];
    // %z gives +hhmm; ISO 8601's extended form wants +hh:mm.
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    // strftime returns 0 on failure, and the insertion below needs the five characters of an
    // offset such as +0200, which becomes +02:00.
    if (length < 5) return {};
    std::string result(text, length);
    result.insert(result.size() - 2, 1, ':');
    return result;
}

void ResultsExporter::appendHeader(Format format, std::string& out) {
    for (std::size_t i = 0; i < std::size(kHeaders); ++i) {
        if (i > 0) out += separator(format);
        out += kHeaders[i];
    }
    out += '\n';
}

void ResultsExporter::appendRow(Format format, const UINode& node, std::string& out) {
    const auto details = node.dynamic();
    const std::string path = node.fileURL().path();
    const std::string name = node.fileURL().lastPathComponent();
    const std::string size = std::to_string(details->totalSize);
    const std::string modified = dateText(node.modificationDate());
    const std::string created = dateText(node.creationDate());
    // The entries are views, so the strings named above must live until the loop has written them.
    const std::string_view row[] = {name, path, size, modified, created, details->displayKind, node.displayInside()};
    for (std::size_t i = 0; i < std::size(row); ++i) {
        if (i > 0) out += separator(format);
        appendEscaped(format, row[i], out);
    }
    out += '\n';
}

std::optional<Error> ResultsExporter::exportResults(Format format, const std::vector<UINodePtr>& results,
                                                    const std::filesystem::path& output) {
    std::filesystem::path temporary;
    const int fd = createTemporaryBeside(output, temporary);
    if (fd < 0) return posixFailure(errno, "open", temporary);

    const auto fail = [&](const char* call, bool closeToo) {
        // Saved first, because close and unlink can overwrite errno. closeToo is false once close
        // has been called, even if it failed, so the descriptor is not closed twice.
        const int errorNumber = errno;
        if (closeToo) ::close(fd);
        ::unlink(temporary.c_str());
        return posixFailure(errorNumber, call, temporary);
    };

    // A file replaced keeps its permissions.
    struct stat existing {};
    if (::stat(output.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) ::fchmod(fd, existing.st_mode & 07777);

    std::string block;
    // The block holds less than 65536 bytes before a row is added, so a row of up to 4096 bytes
    // fits without reallocation.
    block.reserve(kWriteBlock + 4096);
    appendHeader(format, block);
    for (const auto& node : results) {
        appendRow(format, *node, block);
        if (block.size() >= kWriteBlock) {
            if (!writeAll(fd, block)) return fail("write", true);
            block.clear();
        }
    }
    // Writes the rest that never filled a block. With no results this is the header alone, which
    // still makes a valid file.
    if (!writeAll(fd, block)) return fail("write", true);
    // On disk before it takes the old file's place: a crash leaves one or the other.
    if (::fsync(fd) != 0) return fail("fsync", true);
    // Some write errors surface only on close, so it is checked before the destination is
    // replaced.
    if (::close(fd) != 0) return fail("close", false);
    if (::rename(temporary.c_str(), output.c_str()) != 0) return fail("rename", false);
    return std::nullopt;
}

ResultsExporter::ResultsExporter() = default;
ResultsExporter::~ResultsExporter() = default;

void ResultsExporter::exportResultsAction(std::vector<UINodePtr> results,
                                          const std::optional<std::filesystem::path>& testingURL, Completion completion,
                                          QWidget* parent) {
    std::optional<std::filesystem::path> destination = testingURL;
    if (!destination) destination = showSavePanel(parent);
    // A cancelled panel completes with no error, the same value as a successful export.
    if (!destination) {
        if (completion) completion(std::nullopt);
        return;
    }
    // The call returns before the file is written. shared_from_this keeps the exporter alive until
    // then, so it must be owned by a shared_ptr.
    platform::DispatchQueue::main().async(
        [self = shared_from_this(), results = std::move(results), output = *destination, completion = std::move(completion)] {
            auto failure = exportResults(self->currentFormat_, results, output);
            if (failure) LogFunc("export failed: " + failure->fullDescription());
            if (completion) completion(failure);
        });
}

void ResultsExporter::changeFileFormat(int index) {
    // Also rejects the -1 that indexOf gives for a filter not in the list.
    if (index < 0 || index >= static_cast<int>(std::size(kFormats))) return;
    currentFormat_ = kFormats[index];
    updateFileNameExtension();
}

void ResultsExporter::setupSavePanel(QWidget* parent) {
    savePanel_ = std::make_unique<QFileDialog>(parent, "Export Results");
    savePanel_->setObjectName("exportSavePanel");
    savePanel_->setAcceptMode(QFileDialog::AcceptSave);
    savePanel_->setFileMode(QFileDialog::AnyFile);
    // Our own dialog: the format choice is its file-type list.
    savePanel_->setOption(QFileDialog::DontUseNativeDialog);
    QStringList filters;
    // Filters are added in the order of kFormats, because changeFileFormat uses the filter's
    // position as an index into it.
    for (const auto format : kFormats) filters << QString::fromStdString(nameFilter(format));
    savePanel_->setNameFilters(filters);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    savePanel_->setDirectory(QDir(documents).exists() ? documents : QDir::homePath());
    // The panel is also the connection's context, so the connection ends when the panel is
    // destroyed.
    QObject::connect(savePanel_.get(), &QFileDialog::filterSelected, savePanel_.get(), [this](const QString& filter) {
        changeFileFormat(static_cast<int>(savePanel_->nameFilters().indexOf(filter)));
    });
}

void ResultsExporter::updateFileNameExtension() {
    if (!savePanel_) return;
    const QString extension = QString::fromUtf8(fextension(currentFormat_).data(), qsizetype(fextension(currentFormat_).size()));
    savePanel_->setDefaultSuffix(extension);
    const QString filter = QString::fromStdString(nameFilter(currentFormat_));
    // After a choice in the panel the filter already matches. A format restored from the
    // preferences has to be selected here.
    if (savePanel_->selectedNameFilter() != filter) savePanel_->selectNameFilter(filter);
    // The name field shows the chosen format's extension.
    auto* nameField = savePanel_->findChild<QLineEdit*>("fileNameEdit");
    // The field is found by its object name inside Qt's own dialog. Without it the default suffix
    // set above still applies.
    if (!nameField) return;
    QString name = nameField->text();
    if (name.isEmpty()) return;
    const qsizetype dot = name.lastIndexOf('.');
    // A leading dot is part of the name, not the start of an extension. Only a known format's
    // extension is cut off, so "report.v2" keeps its ending and gets the new one after it.
    if (dot > 0) {
        const QString current = name.mid(dot + 1);
        bool known = false;
        for (const auto format : kFormats) known = known || current == QString::fromUtf8(fextension(format).data());
        if (known) name.truncate(dot);
    }
    nameField->setText(name + "." + extension);
}

std::optional<std::filesystem::path> ResultsExporter::showSavePanel(QWidget* parent) {
    setupSavePanel(parent);
    auto& defaults = Preferences::defaults();
    const auto storedName = defaults.stringForKey(kFileNameKey);
    const std::string name = storedName && !storedName->empty() ? *storedName : kDefaultFileName;
    if (const auto last = defaults.stringForKey(kLastFormatKey)) {
        for (const auto format : kFormats) {
            // A stored value that matches no format leaves currentFormat_ as it was.
            if (*last == rawValue(format)) currentFormat_ = format;
        }
    }
    // The name goes in first, since updateFileNameExtension rewrites the field and does nothing
    // while it is empty.
    savePanel_->selectFile(QString::fromStdString(name));
    updateFileNameExtension();

    // exec runs an event loop in which the filter signal can change currentFormat_, so the format
    // is read again below.
    const int response = savePanel_->exec();
    const QStringList chosen = savePanel_->selectedFiles();
    std::optional<std::filesystem::path> destination;
    if (response == QDialog::Accepted && !chosen.isEmpty() && !chosen.front().isEmpty()) {
        std::filesystem::path path = chosen.front().toStdString();
        // The chosen format's extension, whatever was typed.
        if (path.extension() != "." + std::string(fextension(currentFormat_))) path += "." + std::string(fextension(currentFormat_));
        // Remembered only after the user accepts. The stored name includes its extension, which
        // updateFileNameExtension replaces next time if the format differs.
        defaults.set(kFileNameKey, path.filename().string());
        defaults.set(kLastFormatKey, std::string(rawValue(currentFormat_)));
        destination = std::move(path);
    }
    savePanel_.reset();
    return destination;
}

}  // namespace corvix
