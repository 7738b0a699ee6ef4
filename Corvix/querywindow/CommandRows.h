#pragma once
// The query editor's rows: one row of controls per command, made by a
// registry keyed by the command's class, with a default row (the command's
// canonical text) for classes without a row of their own. A row edits the
// very command it is made from, through the command's published settings, and
// follows changes made elsewhere; it never edits a search's copy. Showing a
// row changes nothing in its command.
//
// GUI thread only.

#include "Corvix/Language/Command.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace corvix {

class CommandRowRegistry {
public:
    // Makes the row of a command of the maker's class; `didEdit` runs after
    // each edit the user makes in it.
    using RowMaker = std::function<QWidget*(const std::shared_ptr<Command>& command, std::function<void()> didEdit,
                                            QWidget* parent)>;

    // The rows of every command of the program.
    static const CommandRowRegistry& program();

    // Registers (or replaces) the row of the commands of exactly `type`.
    void add(std::type_index type, RowMaker maker);
    bool hasRowFor(const Command& command) const;

    // The command's row, or its default row. Requires: a command.
    QWidget* makeRow(const std::shared_ptr<Command>& command, std::function<void()> didEdit = nullptr,
                     QWidget* parent = nullptr) const;

    // The row of a command without a row of its own: its canonical text.
    static QWidget* makeDefaultRow(const Command& command, QWidget* parent);

private:
    std::unordered_map<std::type_index, RowMaker> makers_;
};

}  // namespace corvix
