/*
 * Keeps two maps in step under one mutex, path to identifier and identifier to entry, so that a
 * registration can be found from either side. Registering stamps the entry with the current sweep
 * number, and ending a sweep compares those stamps with its own number to pick candidates for
 * removal. The caller's check runs between two locked passes, so the second pass looks each path
 * up afresh.
 */
#include "Corvix/mediaserver/IDToURLCollection.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <vector>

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
    // Attempt 0 hashes the bare path; attempt 1 hashes the path, a line break and "1", which gives
    // an unrelated digest.
    if (attempt > 0) input += "\n" + QByteArray::number(attempt);
    const QByteArray digest = QCryptographicHash::hash(input, QCryptographicHash::Sha256);
    return "i" + digest.left(8).toHex().toUpper().toStdString();
}

std::string IDToURLCollection::addURL(const platform::URL& url) {
    const std::string path = itemPath(url);
    std::lock_guard guard(mutex_);
    if (auto found = pathToID_.find(path); found != pathToID_.end()) {
        // Only the stamp is renewed: the URL first registered stays, even when this one is spelled
        // with a closing slash.
        idToURL_.at(found->second).registered = sweep_;
        return found->second;
    }
    for (unsigned attempt = 0;; ++attempt) {
        std::string id = derivedID(path, attempt);
        // The path is new here, so a taken identifier belongs to another path.
        if (idToURL_.contains(id)) continue;
        idToURL_.emplace(id, Entry{url, sweep_});
        pathToID_.emplace(path, id);
        return id;
    }
}

std::optional<platform::URL> IDToURLCollection::lookupURL(std::string_view id) const {
    std::lock_guard guard(mutex_);
    if (auto found = idToURL_.find(std::string(id)); found != idToURL_.end()) return found->second.url;
    return std::nullopt;
}

IDToURLCollection::Sweep IDToURLCollection::beginSweep() {
    std::lock_guard guard(mutex_);
    return ++sweep_;
}

std::size_t IDToURLCollection::endSweep(Sweep sweep, const std::function<bool(const std::string& path)>& isGone) {
    std::vector<std::string> unseen;
    {
        std::lock_guard guard(mutex_);
        for (const auto& [path, id] : pathToID_) {
            // The first sweep is number 1: a path stamped 0 before it is a candidate, one stamped
            // 1 since is not.
            if (idToURL_.at(id).registered < sweep) unseen.push_back(path);
        }
    }
    std::vector<std::string> gone;
    for (auto& path : unseen) {
        if (isGone(path)) gone.push_back(std::move(path));
    }
    std::size_t removed = 0;
    std::lock_guard guard(mutex_);
    for (const auto& path : gone) {
        const auto found = pathToID_.find(path);
        // Registered again while the disk was asked: it is there after all.
        if (found == pathToID_.end() || idToURL_.at(found->second).registered >= sweep) continue;
        // The identifier is read through `found`, so this erase must come before the one that ends
        // the iterator.
        idToURL_.erase(found->second);
        pathToID_.erase(found);
        ++removed;
    }
    return removed;
}

std::size_t IDToURLCollection::size() const {
    std::lock_guard guard(mutex_);
    return pathToID_.size();
}

}  // namespace corvix::mediaserver
