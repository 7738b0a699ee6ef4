#pragma once
// The building blocks of the query editor's rows: a row that keeps its command
// alive and refreshes its controls after the command announced a change, and
// controls bound to one setting each through a getter and a setter. A control
// changed by the user calls its setter and then the row's didEdit; a refresh
// puts the command's values back into the controls without calling either.
// GUI thread only.

#include "Corvix/Language/Command.h"
#include "Corvix/commands/ObservableCommand.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpinBox>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;

namespace corvix {

class CommandRowWidget final : public QWidget {
public:
    static constexpr int kSpacing = 8;

    // A row of the command; subscribes to its changes when it is observable.
    CommandRowWidget(std::shared_ptr<Command> command, std::function<void()> didEdit, QWidget* parent);
    ~CommandRowWidget() override;

    QHBoxLayout* rowLayout() const { return layout_; }
    const std::shared_ptr<Command>& command() const { return command_; }
    template <class T>
    T& commandAs() const {
        return static_cast<T&>(*command_);
    }

    // Runs each refresher now and after every change of the command.
    void addRefresher(std::function<void()> refresh);
    void refresh();
    void edited() const;

    QLabel* addLabel(const std::string& text);
    // A menu picker of `items`; `get` answers the chosen index (-1: none).
    QComboBox* addPicker(const std::string& title, const std::vector<std::string>& items, int width,
                         std::function<int()> get, std::function<void(int)> set);
    QLineEdit* addField(const std::string& placeholder, int width, std::function<std::string()> get,
                        std::function<void(const std::string&)> set);
    QSpinBox* addStepper(int minimum, int maximum, int width, std::function<int()> get, std::function<void(int)> set);
    QCheckBox* addToggle(const std::string& title, std::function<bool()> get, std::function<void(bool)> set);

private:
    std::shared_ptr<Command> command_;
    std::function<void()> didEdit_;
    QHBoxLayout* layout_;
    std::vector<std::function<void()>> refreshers_;
    Subscription subscription_;
    bool refreshPending_ = false;
};

}  // namespace corvix
