#pragma once
// The cells of the three date columns. How much of the date and time a cell
// writes depends on its width: wider columns get longer date styles, the
// narrowest no time. A cell with no date shows "--". GUI thread.

#include "Corvix/core/DateHelper.h"

#include <QStyledItemDelegate>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace corvix {

class ResultsDateCell : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The date and time styles for a cell `width` points wide.
    static std::pair<DateStyle, DateStyle> stylesForWidth(double width);
    // The text of a cell `width` points wide: "--" without a date.
    std::string dateDisplayText(const std::optional<platform::Date>& date, double width) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // One formatter per width band, made when first needed: redrawing and
    // resizing then costs a formatting, never a formatter.
    mutable std::array<std::unique_ptr<QWCDateFormatter>, 4> formatters_;
};

}  // namespace corvix
