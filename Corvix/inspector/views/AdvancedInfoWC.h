#pragma once
// The advanced-information window of one file: its MIME type as its content
// tells it, the names of its extended attributes and, on request, seven digests
// (MD4 to SHA-512) with the time it took to read the file. One window per file:
// asking again for a file whose window is open brings that window forward. The
// file is read once, in pieces, on a worker thread; only the reads are timed.
// Closing the window stops a calculation under way. GUI thread.

#include "platform/foundation/URL.h"

#include <QWidget>

#include <array>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace corvix {

class AdvancedInfoWC final : public QWidget {
public:
    // The window for the file, made or brought forward. The window deletes
    // itself when it closes.
    static AdvancedInfoWC* show(const platform::URL& url);
    // The open windows, oldest first.
    static const std::vector<AdvancedInfoWC*>& allControllers();

    // The read time as shown: at most two decimals, then " seconds." ("0.12 seconds.").
    static std::string readTimeText(double seconds);

    ~AdvancedInfoWC() override;

    const platform::URL& targetURL() const { return targetURL_; }
    // Starts the digests (the calculate button's action); once per window.
    void calculateHashesAction();
    // Whether a calculation is under way (tests).
    bool isCalculating() const { return calculating_; }

    QPushButton* calculateButton() const { return calculateButton_; }
    QLineEdit* typeText() const { return typeText_; }
    QLineEdit* attrsText() const { return attrsText_; }
    QLabel* readSpeedText() const { return readSpeedText_; }
    // MD4, MD5, SHA-1, SHA-224, SHA-256, SHA-384, SHA-512.
    const std::array<QLineEdit*, 7>& hashTexts() const { return hashTexts_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    explicit AdvancedInfoWC(platform::URL url);
    void windowDidLoad();

    platform::URL targetURL_;
    QPushButton* calculateButton_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLineEdit* typeText_ = nullptr;
    QLineEdit* attrsText_ = nullptr;
    QLabel* readSpeedText_ = nullptr;
    std::array<QLineEdit*, 7> hashTexts_{};
    bool calculating_ = false;
    // Shared with the worker: false once the window is gone, which ends the read.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace corvix
