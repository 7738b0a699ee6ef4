/*
 * Shows one file's type, attribute names and digests in a window of its own, and keeps a list of
 * the open windows so that a second request finds the first window. Construction fills in
 * everything that is cheap to get; the digests wait for the button. The calculation runs on a
 * worker that shares the alive_ flag with the window: closing or destroying the window clears the
 * flag, which both ends the read and makes the queued result harmless. Widgets are touched on the
 * main thread alone, and the flag must be tested there before any member is used.
 */
#include "Corvix/inspector/views/AdvancedInfoWC.h"

#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/FileDigests.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Alert.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <sys/stat.h>

namespace corvix {
namespace {

// The position in this array ties together the field names in windowDidLoad(), hashTexts_ and the
// digests returned by the calculation. Change the order or number in all of them together.
constexpr std::array<HashType, 7> kAllHashes = {HashType::md4,    HashType::md5,    HashType::sha1,  HashType::sha224,
                                                HashType::sha256, HashType::sha384, HashType::sha512};

// The list holds plain pointers and owns nothing. Windows add themselves in the constructor and
// leave in closeEvent() or the destructor, so no entry outlives its window.
std::vector<AdvancedInfoWC*>& controllers() {
    static std::vector<AdvancedInfoWC*> list;
    return list;
}

// show() alone does not bring a window that is already open to the front, hence raise() and
// activateWindow().
void bringForward(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace

const std::vector<AdvancedInfoWC*>& AdvancedInfoWC::allControllers() { return controllers(); }

AdvancedInfoWC* AdvancedInfoWC::show(const platform::URL& url) {
    for (auto* open : controllers()) {
        if (open->targetURL_ == url) {
            bringForward(*open);
            return open;
        }
    }
    // The window has no parent and no owner here; Qt::WA_DeleteOnClose, set in the constructor,
    // frees it. Callers must not keep the pointer past the close.
    auto* window = new AdvancedInfoWC(url);
    bringForward(*window);
    return window;
}

// For example, 0.1234 is scaled to 12.34, rounded to 12 and shown as "0.12 seconds."; 1.5 stays
// "1.5 seconds.".
std::string AdvancedInfoWC::readTimeText(double seconds) {
    // Two decimals at most, trailing zeros dropped, grouped as the user's locale groups.
    const QString number = QLocale().toString(std::round(seconds * 100) / 100, 'f', QLocale::FloatingPointShortest);
    return number.toStdString() + " seconds.";
}

AdvancedInfoWC::AdvancedInfoWC(platform::URL url) : QWidget(nullptr, Qt::Window), targetURL_(std::move(url)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("advancedInfoWindow"));
    controllers().push_back(this);
    windowDidLoad();
}

// Repeats the steps of closeEvent() for a window destroyed without being closed. After a normal
// close the pointer is no longer in the list and the erase removes nothing.
AdvancedInfoWC::~AdvancedInfoWC() {
    alive_->store(false);
    auto& list = controllers();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void AdvancedInfoWC::closeEvent(QCloseEvent* event) {
    // The window leaves the list at once, so asking again makes a fresh one.
    alive_->store(false);
    auto& list = controllers();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    QWidget::closeEvent(event);
}

void AdvancedInfoWC::windowDidLoad() {
    const QString path = QString::fromStdString(targetURL_.path());
    setWindowFilePath(path);
    // A path such as "/" has no file name, so the whole path serves as the title.
    setWindowTitle(QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName());

    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    // Read-only line edits rather than labels, so that long values can be scrolled, selected and
    // copied.
    const auto field = [this](const char* name) {
        auto* text = new QLineEdit(this);
        text->setObjectName(QString::fromLatin1(name));
        text->setReadOnly(true);
        text->setFrame(false);
        return text;
    };
    typeText_ = field("typeText");
    // Stays as it is when the type lookup at the end of this method finds nothing or the file
    // cannot be examined.
    typeText_->setText(QStringLiteral("Unknown"));
    form->addRow(QStringLiteral("Type:"), typeText_);
    attrsText_ = field("attrsText");
    attrsText_->setText(QStringLiteral("None"));
    form->addRow(QStringLiteral("Extended attributes:"), attrsText_);
    readSpeedText_ = new QLabel(this);
    readSpeedText_->setObjectName(QStringLiteral("readSpeedText"));
    form->addRow(QStringLiteral("Read time:"), readSpeedText_);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    static constexpr const char* kFieldNames[] = {"md4HashText",    "md5HashText",    "sha1HashText", "sha224HashText",
                                                  "sha256HashText", "sha384HashText", "sha512Text"};
    for (std::size_t i = 0; i < kAllHashes.size(); ++i) {
        hashTexts_[i] = field(kFieldNames[i]);
        hashTexts_[i]->setFont(mono);
        hashTexts_[i]->setCursorPosition(0);
        form->addRow(QString::fromLatin1(hashTypeLabel(kAllHashes[i])) + QLatin1Char(':'), hashTexts_[i]);
    }
    column->addLayout(form);
    auto* buttons = new QHBoxLayout;
    spinner_ = new QProgressBar(this);
    spinner_->setObjectName(QStringLiteral("spinner"));
    // An empty range makes the bar a busy indicator; the share of the file already read is not
    // shown.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedWidth(120);
    spinner_->hide();
    buttons->addWidget(spinner_);
    buttons->addStretch(1);
    calculateButton_ = new QPushButton(QStringLiteral("Calculate Hashes"), this);
    calculateButton_->setObjectName(QStringLiteral("calculateButton"));
    connect(calculateButton_, &QPushButton::clicked, this, [this] { calculateHashesAction(); });
    buttons->addWidget(calculateButton_);
    column->addLayout(buttons);
    column->addStretch(1);
    // Wide enough for a whole SHA-512 digest.
    const int digestWidth = QFontMetrics(mono).horizontalAdvance(QString(128, QLatin1Char('0')));
    resize(digestWidth + 220, sizeHint().height());

    {
        // By name and content: the window describes what the file really holds.
        const QMimeDatabase database;
        const QMimeType type = database.mimeTypeForFile(path, QMimeDatabase::MatchDefault);
        struct stat info {};
        // The stat() guards against a file that is missing: the database could still name a type
        // from the file name alone.
        if (type.isValid() && ::stat(targetURL_.path().c_str(), &info) == 0) typeText_->setText(type.name());
    }
    std::string names;
    for (const auto& name : FSUtilities::listExtendedAttributes(targetURL_.path())) {
        // The separator goes before each name but the first, so "a" and "b" give "a, b".
        names += (names.empty() ? "" : ", ") + name;
    }
    if (!names.empty()) attrsText_->setText(QString::fromStdString(names));
    struct stat info {};
    // A folder has no content to digest. Hiding the button also blocks calculateHashesAction(),
    // which tests for that.
    if (::stat(targetURL_.path().c_str(), &info) == 0 && S_ISDIR(info.st_mode)) calculateButton_->hide();
}

void AdvancedInfoWC::calculateHashesAction() {
    // isHidden() reports an explicit hide(), so the test also works before the window is on
    // screen, when isVisible() would be false. The button is not shown again afterwards, which
    // limits a window to one calculation, even a failed one.
    if (calculating_ || calculateButton_->isHidden()) return;
    calculateButton_->hide();
    calculating_ = true;
    spinner_->show();
    const std::weak_ptr<std::atomic<bool>> weakAlive = alive_;
    // The worker holds the flag strongly so that it can read it after the window is gone. The path
    // is copied into the job too, so the worker reads no member of the window.
    auto alive = alive_;
    platform::DispatchQueue::global(platform::QualityOfService::userInitiated).async([this, weakAlive, alive,
                                                                                       path = targetURL_.path()] {
        const std::vector<HashType> types(kAllHashes.begin(), kAllHashes.end());
        // Called during the read; once the flag is false the answer tells compute() to stop.
        auto outcome = FileDigests::compute(path, types, [&alive](std::uint64_t) { return alive->load(); });
        platform::DispatchQueue::main().async([this, weakAlive, outcome = std::move(outcome)] {
            // The window is gone: its results go with it. (Only the main thread
            // clears the flag, so a true flag means `this` still lives.)
            const auto flag = weakAlive.lock();
            if (!flag || !flag->load()) return;
            calculating_ = false;
            spinner_->hide();
            // On failure the read time and the digest fields stay empty.
            if (outcome.error) {
                platform::showErrorAlert("“" + targetURL_.lastPathComponent() + "” could not be read.", *outcome.error,
                                         this);
                return;
            }
            readSpeedText_->setText(QString::fromStdString(readTimeText(outcome.readSeconds)));
            for (std::size_t i = 0; i < hashTexts_.size(); ++i) {
                hashTexts_[i]->setText(QString::fromStdString(outcome.digests[i]));
                hashTexts_[i]->setCursorPosition(0);
            }
        });
    });
}

}  // namespace corvix
