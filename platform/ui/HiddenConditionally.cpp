/*
 * Writes a size policy that retains space before changing visibility, so hiding leaves the layout
 * unmoved.
 */
#include "platform/ui/HiddenConditionally.h"

namespace platform {

void hiddenConditionally(QWidget& widget, bool hidden) {
    auto policy = widget.sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget.setSizePolicy(policy);
    widget.setVisible(!hidden);
}

}  // namespace platform
