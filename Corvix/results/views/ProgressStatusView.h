#pragma once
// The status line under a search window's results: the model's sentence in
// the middle of one 35-pixel line, grey, cut at its end when too long; a red
// warning triangle at the left while the query cannot run; a small spinner at
// the right while details load. Texts are shown as plain text (file names are
// never read as markup). GUI thread.

#include "Corvix/results/views/ProgressViewModel.h"

#include <QWidget>

#include <memory>

class QLabel;

namespace corvix {

class ProgressStatusView : public QWidget {
public:
    explicit ProgressStatusView(std::shared_ptr<ProgressViewModel> model, QWidget* parent = nullptr);

    const std::shared_ptr<ProgressViewModel>& model() const { return model_; }
    // The parts, for tests: the text as shown (after cutting), the triangle, the spinner.
    QString shownText() const;
    QWidget* errorIcon() const;
    QWidget* spinner() const { return spinner_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    std::shared_ptr<ProgressViewModel> model_;
    QLabel* errorIcon_ = nullptr;
    QLabel* text_ = nullptr;
    QWidget* spinner_ = nullptr;
};

}  // namespace corvix
