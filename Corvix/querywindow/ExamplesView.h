#pragma once
// What the results area shows while there are no results: example queries,
// coloured as the query field colours them (errors shown), alternating with
// short tips about the program, one at a time, each fading in over the last.
// A cycle is one shuffle of tips and examples; the first entry comes 15 s
// after the view is shown, then the next 15 s after a tip and 5 s after an
// example. Timers run on the main queue, so a test clock drives them. GUI thread.

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPropertyAnimation;

namespace platform {
class Operation;
}

namespace corvix {

class ExamplesViewModel {
public:
    static constexpr double kTipSeconds = 15;
    static constexpr double kExampleSeconds = 5;

    static const std::vector<std::string>& examples();
    static const std::vector<std::string>& tips();
    static const std::string& cacheViewerTip();

    ExamplesViewModel();
    ~ExamplesViewModel();
    ExamplesViewModel(const ExamplesViewModel&) = delete;
    ExamplesViewModel& operator=(const ExamplesViewModel&) = delete;

    // A new shuffled cycle; the first entry comes after 15 s.
    void start();
    // Stops the rotation; the cycle is kept.
    void stop();

    // The entry on show as rich text ("" before the first), and whether it is a tip.
    const QString& current() const { return current_; }
    const std::string& currentEntry() const { return currentEntry_; }
    bool isTip() const { return isTip_; }
    const std::vector<std::string>& pool() const { return pool_; }
    // Called after every change of the entry on show.
    std::function<void()> changed;

    // An example as the query field shows it, or a tip, as centred rich text.
    static QString attributedExample(const std::string& example);
    static QString attributedTip(const std::string& tip, const QColor& accent);

private:
    void tick();
    void arm(double seconds);
    static bool cachingEnabled();

    std::vector<std::string> pool_;
    std::vector<std::string> activeTips_;
    std::int64_t nextIndex_ = 0;
    bool isTip_ = false;
    QString current_;
    std::string currentEntry_;
    std::shared_ptr<platform::Operation> timer_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Two labels on top of each other: the new entry fades in over 1 s while the old one fades out.
class ExamplesView final : public QWidget {
public:
    explicit ExamplesView(QWidget* parent = nullptr);
    ~ExamplesView() override;

    ExamplesViewModel& model() { return *model_; }
    // The label in front now, and its text.
    QLabel* shownLabel() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void modelChanged();

    std::unique_ptr<ExamplesViewModel> model_;
    QLabel* front_;
    QLabel* back_;
    bool showFront_ = true;
    QPropertyAnimation* frontFade_;
    QPropertyAnimation* backFade_;
};

}  // namespace corvix
