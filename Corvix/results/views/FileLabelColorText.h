#pragma once
// A file's label colours as a line of coloured circles, one per colour, in a
// 16-point Helvetica (or the closest font at hand). GUI thread.

#include "Corvix/core/FSUtilities.h"
#include "Corvix/results/views/ColoredText.h"

#include <vector>

namespace corvix {

struct FileLabelColorText {
    // One "◉" per colour, no separator; empty for no colours.
    static ColoredText attrStringForColors(const std::vector<LabelColor>& colors);
};

}  // namespace corvix
