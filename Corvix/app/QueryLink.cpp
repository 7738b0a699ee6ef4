#include "Corvix/app/QueryLink.h"

#include <QUrl>
#include <QUrlQuery>

#include <cctype>

namespace corvix {

bool QueryLink::hasPrefix(std::string_view text) {
    if (text.size() < kPrefix.size()) return false;
    for (std::size_t i = 0; i < kPrefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != kPrefix[i]) return false;
    }
    return true;
}

std::optional<QueryLink> QueryLink::parse(std::string_view text) {
    if (!hasPrefix(text)) return std::nullopt;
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
