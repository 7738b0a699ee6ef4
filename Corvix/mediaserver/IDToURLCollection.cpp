#include "Corvix/mediaserver/IDToURLCollection.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace corvix::mediaserver {
namespace {

// The path without a closing slash, so that a folder's two spellings meet.
std::string itemPath(const platform::URL& url) {
    std::string path = url.path();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::string IDToURLCollection::derivedID(std::string_view path, unsigned attempt) {
    QByteArray input(path.data(), static_cast<qsizetype>(path.size()));
    if (attempt > 0) input += "\n" + QByteArray::number(attempt);
    const QByteArray digest = QCryptographicHash::hash(input, QCryptographicHash::Sha256);
    return "i" + digest.left(8).toHex().toUpper().toStdString();
}

std::string IDToURLCollection::addURL(const platform::URL& url) {
    const std::string path = itemPath(url);
    std::lock_guard guard(mutex_);
    if (auto found = pathToID_.find(path); found != pathToID_.end()) return found->second;
    for (unsigned attempt = 0;; ++attempt) {
        std::string id = derivedID(path, attempt);
        if (idToURL_.contains(id)) continue;
        idToURL_.emplace(id, url);
        pathToID_.emplace(path, id);
        return id;
    }
}

std::optional<platform::URL> IDToURLCollection::lookupURL(std::string_view id) const {
    std::lock_guard guard(mutex_);
    if (auto found = idToURL_.find(std::string(id)); found != idToURL_.end()) return found->second;
    return std::nullopt;
}

}  // namespace corvix::mediaserver
