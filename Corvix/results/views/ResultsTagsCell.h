#pragma once
// The cells of the tags column: each tag name behind a dot in the colour of
// the label of that name ("Red", "Blue", ... exactly, case kept), or in the
// secondary text colour for other tags. GUI thread.

#include "Corvix/results/views/ColoredText.h"

#include <QStyledItemDelegate>

#include <optional>
#include <string>
#include <vector>

namespace corvix {

class ResultsTagsCell : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // "◉ " in the tag's colour, the name in the control text colour, three
    // blanks between tags; empty for no tags.
    static ColoredText attributedString(const std::vector<std::string>& tags, const QPalette& palette);
    // The colour of the label named exactly `tag`; none for other names.
    static std::optional<QColor> color(const std::string& tag);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace corvix
