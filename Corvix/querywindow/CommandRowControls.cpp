/*
 * Builds a row of controls and keeps them in step with a command. A user's change runs the
 * control's setter and then the edit callback; an announcement by the command schedules a refresh,
 * which runs the stored refreshers in the order they were added. The refreshers made here block
 * their control's signals while writing, so a refresh does not come back as an edit.
 */
#include "Corvix/querywindow/CommandRowControls.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>

namespace corvix {

CommandRowWidget::CommandRowWidget(std::shared_ptr<Command> command, std::function<void()> didEdit, QWidget* parent)
    : QWidget(parent), command_(std::move(command)), didEdit_(std::move(didEdit)), layout_(new QHBoxLayout(this)) {
    layout_->setSpacing(kSpacing);
    layout_->setContentsMargins(0, 0, 0, 0);
    // A command that is not observable gets no subscription; its row then follows outside changes
    // only when refresh() is called.
    if (auto* observable = dynamic_cast<ObservableCommand*>(command_.get())) {
        // The announcement comes before the value is stored: read it once the
        // setter has returned.
        subscription_ = observable->objectWillChange().subscribe([self = QPointer<CommandRowWidget>(this)] {
            CommandRowWidget* row = self.data();
            // Several announcements before the timer fires share one refresh.
            if (!row || row->refreshPending_) return;
            row->refreshPending_ = true;
            QTimer::singleShot(0, row, [self] {
                if (CommandRowWidget* later = self.data()) {
                    // Cleared before refreshing, so that an announcement made during the refresh
                    // schedules another one.
                    later->refreshPending_ = false;
                    later->refresh();
                }
            });
        });
    }
}

CommandRowWidget::~CommandRowWidget() = default;

// The refresher runs at once, so the control it writes to must be fully set up before this call.
void CommandRowWidget::addRefresher(std::function<void()> refresh) {
    refresh();
    refreshers_.push_back(std::move(refresh));
}

void CommandRowWidget::refresh() {
    for (const auto& refresher : refreshers_) refresher();
}

void CommandRowWidget::edited() const {
    if (didEdit_) didEdit_();
}

QLabel* CommandRowWidget::addLabel(const std::string& text) {
    auto* label = new QLabel(QString::fromStdString(text), this);
    layout_->addWidget(label);
    return label;
}

QComboBox* CommandRowWidget::addPicker(const std::string& title, const std::vector<std::string>& items, int width,
                                       std::function<int()> get, std::function<void(int)> set) {
    if (!title.empty()) addLabel(title)->setContentsMargins(0, 0, 4, 0);
    auto* picker = new QComboBox(this);
    for (const auto& item : items) picker->addItem(QString::fromStdString(item));
    if (width > 0) picker->setFixedWidth(width);
    layout_->addWidget(picker);
    addRefresher([picker, get] {
        const QSignalBlocker blocker(picker);
        picker->setCurrentIndex(get());
    });
    // The activated signal comes only from a user's choice, but also when the same item is picked
    // again, so `set` may receive an unchanged index.
    connect(picker, &QComboBox::activated, this, [this, set](int index) {
        set(index);
        edited();
    });
    return picker;
}

QLineEdit* CommandRowWidget::addField(const std::string& placeholder, int width, std::function<std::string()> get,
                                      std::function<void(const std::string&)> set) {
    auto* field = new QLineEdit(this);
    field->setPlaceholderText(QString::fromStdString(placeholder));
    if (width > 0) field->setFixedWidth(width);
    layout_->addWidget(field);
    addRefresher([field, get] {
        const QString text = QString::fromStdString(get());
        if (field->text() == text) return;  // keeps the cursor while typing
        const QSignalBlocker blocker(field);
        field->setText(text);
    });
    connect(field, &QLineEdit::textEdited, this, [this, set](const QString& text) {
        set(text.toStdString());
        edited();
    });
    return field;
}

QSpinBox* CommandRowWidget::addStepper(int minimum, int maximum, int width, std::function<int()> get,
                                       std::function<void(int)> set) {
    auto* stepper = new QSpinBox(this);
    // Must precede the refresher: a new QSpinBox ranges from 0 to 99 and clamps, so a value of 250
    // would first show as 99.
    stepper->setRange(minimum, maximum);
    stepper->setAlignment(Qt::AlignRight);
    if (width > 0) stepper->setFixedWidth(width);
    layout_->addWidget(stepper);
    addRefresher([stepper, get] {
        // A value outside the range is shown clamped but not written back: with a maximum of 20, a
        // stored 50 shows as 20 and stays 50.
        const QSignalBlocker blocker(stepper);
        stepper->setValue(get());
    });
    // Unlike textEdited, valueChanged also fires for setValue, which makes the blocker above
    // necessary.
    connect(stepper, &QSpinBox::valueChanged, this, [this, set](int value) {
        set(value);
        edited();
    });
    return stepper;
}

QCheckBox* CommandRowWidget::addToggle(const std::string& title, std::function<bool()> get, std::function<void(bool)> set) {
    auto* toggle = new QCheckBox(QString::fromStdString(title), this);
    layout_->addWidget(toggle);
    addRefresher([toggle, get] {
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(get());
    });
    // The toggled signal fires for setChecked as well, so this too relies on the refresher's
    // blocker.
    connect(toggle, &QCheckBox::toggled, this, [this, set](bool on) {
        set(on);
        edited();
    });
    return toggle;
}

}  // namespace corvix
