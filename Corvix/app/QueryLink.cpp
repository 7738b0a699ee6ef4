/*
 * Reads a search out of link text: the prefix is compared first, then QUrl parses the whole text
 * strictly, and a valid link without a query part gives a QueryLink with both fields empty.
 */
#include "Corvix/app/QueryLink.h"

#include <QUrl>
#include <QUrlQuery>

namespace corvix {

std::optional<QueryLink> QueryLink::parse(std::string_view text) {
    if (text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    QueryLink link;
    if (!url.hasQuery()) return link;
    const QUrlQuery items(url);
    const auto value = [&](const char* name) {
        return items.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded).toStdString();
    };
    link.query = value("q");
    link.locationName = value("location");
    return link;
}

}  // namespace corvix
