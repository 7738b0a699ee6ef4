#pragma once
// What a command's editor row observes: the command announces through
// objectWillChange() that one of its settings is about to change, and each
// setting is a Published value with a publisher of its own. Settings change on
// the main thread only (the row edits the very command it was made from);
// searches work on copies, which share no publishers with their source.

#include "Corvix/core/Publisher.h"

#include <utility>

namespace corvix {

class ObservableCommand {
public:
    Publisher<>& objectWillChange() const { return objectWillChange_; }

protected:
    ObservableCommand() = default;
    ~ObservableCommand() = default;
    ObservableCommand(const ObservableCommand&) = delete;
    ObservableCommand& operator=(const ObservableCommand&) = delete;

    template <class T>
    void update(Published<T>& field, T value) {
        field.set(std::move(value), objectWillChange_);
    }

private:
    mutable Publisher<> objectWillChange_;
};

}  // namespace corvix
