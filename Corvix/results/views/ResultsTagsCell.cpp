/*
 * Paints a tags cell in two passes: the style draws the item without text, then the tags go on top
 * as coloured runs. paint() reads the names from the model's TagNamesRole, attributedString()
 * turns them into runs, and color() supplies the dot's colour where a label has that name.
 */
#include "Corvix/results/views/ResultsTagsCell.h"

#include "Corvix/core/FSUtilities.h"
#include "Corvix/results/views/ResultsItemModel.h"

#include <QApplication>
#include <QPainter>

namespace corvix {

std::optional<QColor> ResultsTagsCell::color(const std::string& tag) {
    for (const auto& label : FSUtilities::fileLabelColors()) {
        if (label.name == tag) return QColor(label.red, label.green, label.blue);
    }
    return std::nullopt;
}

ColoredText ResultsTagsCell::attributedString(const std::vector<std::string>& tags, const QPalette& palette) {
    ColoredText text;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        // The gap goes before every tag but the first, so two tags give five runs and none trails
        // at the end.
        if (i > 0) text.runs.push_back({QStringLiteral("   "), std::nullopt, std::nullopt});
        const QColor dot = color(tags[i]).value_or(palette.color(QPalette::PlaceholderText));
        text.runs.push_back({QStringLiteral("\u25C9 "), dot, std::nullopt});
        text.runs.push_back({QString::fromStdString(tags[i]), palette.color(QPalette::Text), std::nullopt});
    }
    return text;
}

void ResultsTagsCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // Emptied so that the style does not draw the display text under the runs.
    cell.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    std::vector<std::string> tags;
    for (const auto& tag : index.data(ResultsItemModel::TagNamesRole).toStringList()) tags.push_back(tag.toStdString());
    // An untagged cell is finished once the style has drawn it.
    if (tags.empty()) return;
    painter->save();
    painter->setFont(cell.font);
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget);
    attributedString(tags, cell.palette).draw(*painter, textRect);
    painter->restore();
}

}  // namespace corvix
