#include "platform/ui/PlainToolTip.h"

#include <QTextDocument>

namespace platform {

QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    // Pre: spaces stay as they are and do not become places to wrap, as in a
    // plain tool tip.
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

}  // namespace platform
