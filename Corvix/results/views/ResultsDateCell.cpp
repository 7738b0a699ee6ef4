/*
 * Sorts a cell's width into one of four bands, and the band picks both the date and time styles
 * and a cached formatter. paint reads the seconds from the model, has dateDisplayText write them
 * for the cell's width and leaves the drawing to ResultsTextCell.
 */
#include "Corvix/results/views/ResultsDateCell.h"

#include "Corvix/results/views/ResultsItemModel.h"
#include "Corvix/results/views/ResultsTextCell.h"

#include <QPainter>

namespace corvix {
namespace {
int bandForWidth(double width) {
    // The limits are exclusive: a width of exactly 250 falls in band 1, and 100 in band 3.
    if (width > 250) return 0;
    if (width > 150) return 1;
    if (width > 100) return 2;
    return 3;
}
}  // namespace

std::pair<DateStyle, DateStyle> ResultsDateCell::stylesForWidth(double width) {
    switch (bandForWidth(width)) {
    case 0: return {DateStyle::fullStyle, DateStyle::shortStyle};
    case 1: return {DateStyle::mediumStyle, DateStyle::shortStyle};
    case 2: return {DateStyle::shortStyle, DateStyle::shortStyle};
    default: return {DateStyle::shortStyle, DateStyle::none};
    }
}

std::string ResultsDateCell::dateDisplayText(const std::optional<platform::Date>& date, double width) const {
    if (!date) return "--";
    const int band = bandForWidth(width);
    auto& formatter = formatters_[static_cast<std::size_t>(band)];
    // A cached formatter fits every width of its band, because stylesForWidth uses the width only
    // to find the band.
    if (!formatter) {
        const auto [dateStyle, timeStyle] = stylesForWidth(width);
        formatter = std::make_unique<QWCDateFormatter>(dateStyle, timeStyle);
    }
    return formatter->dateToString(*date);
}

void ResultsDateCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    std::optional<platform::Date> date;
    const auto seconds = index.data(ResultsItemModel::DateSecondsRole);
    // Zero seconds means no date, so the cell shows "--" and not a day in 1970.
    if (seconds.isValid() && seconds.toLongLong() != 0) date = platform::Date::fromUnixTime(seconds.toDouble());
    const QString text = QString::fromStdString(dateDisplayText(date, cell.rect.width()));
    ResultsTextCell::drawCell(*painter, std::move(cell), text);
}

}  // namespace corvix
