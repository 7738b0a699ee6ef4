/*
 * Appends a separate run for each colour, since a run carries a single colour, and keeps the input
 * order; duplicates give repeated circles.
 */
#include "Corvix/results/views/FileLabelColorText.h"

namespace corvix {

ColoredText FileLabelColorText::attrStringForColors(const std::vector<LabelColor>& colors) {
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSize(16);
    ColoredText text;
    for (const auto& color : colors) {
        text.runs.push_back({QStringLiteral("\u25C9"), QColor(color.red, color.green, color.blue), font});
    }
    return text;
}

}  // namespace corvix
