/*
 * Answers questions about one file or folder by reading the source an attribute belongs to on
 * first demand and keeping what it gave. A request for a value looks in the map of stored values,
 * then runs the loader of that source, which stores everything it found, and looks again. Document
 * and text loading build on the content type, which rests on the name and the folder test. An item
 * starts from a full path or from a walk's folder, name and descriptor; the latter must be
 * detached before those go away.
 */
#include "platform/metadata/MetadataItem.h"

#include "platform/foundation/ExtendedAttributes.h"
#include "platform/metadata/DocumentReaders.h"
#include "platform/metadata/MimeTypes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace platform {
namespace {

constexpr const char* kCommentAttribute = "user.xdg.comment";
constexpr const char* kOriginAttribute = "user.xdg.origin.url";
constexpr const char* kReferrerAttribute = "user.xdg.referrer.url";
// Text searched in one file at most; past it a file's text is not looked at.
constexpr std::size_t kTextContentLimit = 8 << 20;

// Lookups return a reference, so the answer for an absent value needs an object that outlives
// every item.
const MetadataValue kAbsent{};

// The result has eight bits, so a source numbered 8 or higher would give 0 and could never be
// marked as read.
std::uint8_t bit(MetadataSource source) { return std::uint8_t(1u << unsigned(source)); }

Date dateOf(const statx_timestamp& time) { return Date::fromUnixTime(double(time.tv_sec) + time.tv_nsec / 1e9); }

// For "/a/b.pdf" the last slash is at 2 and the name starts at 3. The root "/" gives 0, so that
// its name is "/" and not empty.
std::size_t nameOffsetOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || path.size() == 1) return 0;
    return slash + 1;
}

std::optional<std::string> readTextFile(const std::string& path, std::size_t limit) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    // A buffer of the file's size, not of the limit: most files are a few
    // kilobytes, and zeroing megabytes for each of them costs more than reading them.
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // When the size cannot be had, the limit itself is the buffer size. A file that grows after
    // this point is read only up to the size found here.
    const std::size_t wanted = error ? limit : static_cast<std::size_t>(std::min<std::uintmax_t>(size, limit));
    std::string text(wanted, '\0');
    file.read(text.data(), static_cast<std::streamsize>(wanted));
    // A file that shrank, or a buffer sized by the limit, leaves unread zero bytes at the end;
    // cutting to the count really read removes them.
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
}

}  // namespace

// The offset is computed from the member, not the parameter, which has been moved from by then.
// This needs path_ to be declared before nameOffset_ in the class.
MetadataItem::MetadataItem(std::string path) : path_(std::move(path)), nameOffset_(nameOffsetOf(path_)) {}

MetadataItem::MetadataItem(std::string_view folder, std::string_view name, int folderDescriptor,
                           unsigned char entryType)
    : folder_(folder), name_(name), folderDescriptor_(folderDescriptor), entryType_(entryType) {}

// Moving is sound with the default because the name is kept as an offset into path_. A view into
// it could dangle, since a short string's characters move with the object.
MetadataItem::MetadataItem(MetadataItem&&) noexcept = default;
MetadataItem& MetadataItem::operator=(MetadataItem&&) noexcept = default;
MetadataItem::~MetadataItem() = default;

std::string_view MetadataItem::name() const {
    if (!name_.empty()) return name_;
    return std::string_view(path_).substr(nameOffset_);
}

// Builds the path once, on first use by a walk entry: folder "/a" and name "b" give "/a/b" with
// the name at 3. A folder that ends in a slash, such as "/", gets no second one.
const std::string& MetadataItem::path() {
    if (path_.empty() && !name_.empty()) {
        path_.reserve(folder_.size() + 1 + name_.size());
        path_.append(folder_);
        if (path_.empty() || path_.back() != '/') path_.push_back('/');
        nameOffset_ = path_.size();
        path_.append(name_);
    }
    return path_;
}

// The order matters: the path needs the folder and name views, and the status may need the
// descriptor, so both are fetched before the three are cleared. Afterwards the name comes from
// path_, and the entry type stays usable.
void MetadataItem::detachFromWalk() {
    path();
    status();
    folder_ = {};
    name_ = {};
    folderDescriptor_ = -1;
}

const std::optional<MetadataFileStatus>& MetadataItem::status() {
    if (!statusLoaded_) loadStatus();
    return status_;
}

bool MetadataItem::isDirectory() {
    if (entryType_ == DT_DIR) return true;
    // DT_UNKNOWN and the default 0 both mean that the type is not known, and only then is the
    // status read. A symbolic link to a folder is not a folder here, which agrees with a status
    // that does not follow links.
    if (entryType_ != DT_UNKNOWN && entryType_ != 0) return false;
    return status() && status_->isDirectory;
}

void MetadataItem::loadStatus() {
    // Set before the call, so that a failure is remembered too: status_ stays empty and the item
    // is not examined again.
    statusLoaded_ = true;
    struct statx info {};
    const unsigned mask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_ATIME | STATX_CTIME | STATX_BTIME |
                          STATX_UID | STATX_GID;
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
    // The name is copied into a string because a view need not end in a null byte. Going through
    // the open folder also spares building the full path.
    const int result = folderDescriptor_ >= 0 ? ::statx(folderDescriptor_, std::string(name_).c_str(), flags, mask, &info)
                                              : ::statx(AT_FDCWD, path().c_str(), flags, mask, &info);
    if (result != 0) return;
    MetadataFileStatus status;
    status.isDirectory = S_ISDIR(info.stx_mode);
    status.isRegularFile = S_ISREG(info.stx_mode);
    status.isSymbolicLink = S_ISLNK(info.stx_mode);
    status.size = info.stx_size;
    // The mask tells which fields the file system really filled in; without this test a missing
    // birth time would come out as a date made from zeros.
    if (info.stx_mask & STATX_BTIME) status.creationDate = dateOf(info.stx_btime);
    status.modificationDate = dateOf(info.stx_mtime);
    status.attributeChangeDate = dateOf(info.stx_ctime);
    status.accessDate = dateOf(info.stx_atime);
    status.ownerUserID = info.stx_uid;
    status.ownerGroupID = info.stx_gid;
    status_ = status;
}

std::string_view MetadataItem::nameText(MetadataAttribute attribute) {
    switch (attribute) {
    case MetadataAttribute::FSName:
    case MetadataAttribute::DisplayName: return name();
    case MetadataAttribute::Path: return path();
    default: return {};
    }
}

// The returned reference survives later loads because a map does not move its entries when others
// are added.
const MetadataValue& MetadataItem::value(MetadataAttribute attribute) {
    if (const auto found = values_.find(attribute); found != values_.end()) return found->second;
    const MetadataSource source = metadataAttributeInfo(attribute).source;
    switch (source) {
    case MetadataSource::none: return kAbsent;
    case MetadataSource::name:
        switch (attribute) {
        case MetadataAttribute::FSInvisible: store(attribute, name().starts_with('.') ? 1.0 : 0.0); break;
        case MetadataAttribute::FSIsExtensionHidden: store(attribute, 0.0); break;
        default: store(attribute, std::string(nameText(attribute))); break;
        }
        break;
    default:
        // Handled before the loaded bits are looked at, so the count is made even if the rest of
        // its source has been read. Nothing is stored for a non-folder or a folder that cannot be
        // opened, and a later call tries again.
        if (attribute == MetadataAttribute::FSNodeCount) {
            // Counting a folder's entries reads the folder: only on demand.
            if (isDirectory()) {
                if (DIR* folder = ::opendir(path().c_str())) {
                    double count = 0;
                    while (const dirent* entry = ::readdir(folder)) {
                        const std::string_view name(entry->d_name);
                        if (name != "." && name != "..") ++count;
                    }
                    ::closedir(folder);
                    store(attribute, count);
                }
            }
            break;
        }
        // A source is tried once. An attribute it did not deliver is then reported absent without
        // reading again.
        if (loadedSources_ & bit(source)) break;
        load(source);
        break;
    }
    const auto found = values_.find(attribute);
    return found == values_.end() ? kAbsent : found->second;
}

bool MetadataItem::hasRead(MetadataSource source) const {
    if (source == MetadataSource::name) return true;
    // The status has its own flag because the folder test and detaching read it without going
    // through load(), which would set the bit.
    if (source == MetadataSource::status) return statusLoaded_;
    return (loadedSources_ & bit(source)) != 0;
}

void MetadataItem::store(MetadataAttribute attribute, MetadataValue value) {
    values_.insert_or_assign(attribute, std::move(value));
}

void MetadataItem::load(MetadataSource source) {
    // Marked before the work starts: a loader that asks for a value of its own source gets absent
    // instead of calling itself without end.
    loadedSources_ |= bit(source);
    switch (source) {
    case MetadataSource::status: {
        const auto& info = status();
        if (!info) return;
        // Folders have no size of their own, as on the system this engine stands in for.
        if (!info->isDirectory) store(MetadataAttribute::FSSize, double(info->size));
        if (info->creationDate) store(MetadataAttribute::FSCreationDate, *info->creationDate);
        store(MetadataAttribute::FSContentChangeDate, info->modificationDate);
        store(MetadataAttribute::AttributeChangeDate, info->attributeChangeDate);
        store(MetadataAttribute::LastUsedDate, info->accessDate);
        store(MetadataAttribute::FSOwnerUserID, double(info->ownerUserID));
        store(MetadataAttribute::FSOwnerGroupID, double(info->ownerGroupID));
        return;
    }
    case MetadataSource::extendedAttributes: loadExtendedAttributes(); return;
    case MetadataSource::mimeType: loadMimeType(); return;
    case MetadataSource::document: loadDocument(); return;
    case MetadataSource::textContent: loadTextContent(); return;
    case MetadataSource::name:
    case MetadataSource::none: return;
    }
}

void MetadataItem::loadExtendedAttributes() {
    const std::string& itemPath = path();
    // An empty tag list is not stored, so an item without tags has an absent value, not an empty
    // list.
    if (auto tags = readTagNames(itemPath); tags && !tags->empty()) store(MetadataAttribute::UserTags, std::move(*tags));
    if (auto comment = readExtendedAttribute(itemPath, kCommentAttribute); comment && isValidUTF8(*comment))
        store(MetadataAttribute::FinderComment, std::move(*comment));
    // Both addresses go into one list, the origin before the referrer. If only one is present the
    // list has one entry, and if neither is, the attribute stays absent.
    std::vector<std::string> origins;
    for (const char* attribute : {kOriginAttribute, kReferrerAttribute}) {
        if (auto origin = readExtendedAttribute(itemPath, attribute); origin && !origin->empty() && isValidUTF8(*origin))
            origins.push_back(std::move(*origin));
    }
    if (!origins.empty()) store(MetadataAttribute::WhereFroms, std::move(origins));
}

void MetadataItem::loadMimeType() {
    // The type comes from the name; a walk's directory entry says whether it is a
    // folder, so only an item known by its path alone needs its status here.
    const bool fromWalk = entryType_ != DT_UNKNOWN;
    if (!fromWalk && !status()) return;
    MimeFacts facts = mimeFactsOfFile(path(), isDirectory());
    // Without a type name all three attributes stay absent, and the document and text loaders stop
    // for want of a tree.
    if (facts.name.empty()) return;
    store(MetadataAttribute::ContentType, facts.name);
    store(MetadataAttribute::ContentTypeTree, std::move(facts.tree));
    if (!facts.comment.empty()) store(MetadataAttribute::Kind, std::move(facts.comment));
}

void MetadataItem::loadDocument() {
    const auto& info = status();
    // Only regular files are opened. Opening a pipe, for instance, could wait for a writer, and
    // links are left out because the status describes the link itself.
    if (!info || !info->isRegularFile) return;
    value(MetadataAttribute::ContentType);
    const auto* tree = std::get_if<std::vector<std::string>>(&value(MetadataAttribute::ContentTypeTree));
    if (!tree) return;
    auto is = [&](std::string_view type) {
        for (const auto& entry : *tree) {
            if (entry == type) return true;
        }
        return false;
    };
    auto startsWith = [&](std::string_view prefix) {
        for (const auto& entry : *tree) {
            if (std::string_view(entry).starts_with(prefix)) return true;
        }
        return false;
    };
    MetadataAttributeValues found;
    // The first branch that fits decides, so one reader at most runs. The whole tree is searched,
    // so a type that lists "application/pdf" further up is read as PDF too. Among videos only the
    // three named types are read.
    if (is("application/pdf")) {
        readPdfAttributes(path(), found);
    } else if (is("application/x-desktop")) {
        readDesktopEntryAttributes(path(), found);
    } else if (startsWith("image/")) {
        readImageAttributes(path(), found);
    } else if (startsWith("audio/") || is("video/mp4") || is("video/ogg") || is("video/x-ms-asf")) {
        readAudioAttributes(path(), found);
    }
    for (auto& [attribute, value] : found) store(attribute, std::move(value));
}

void MetadataItem::loadTextContent() {
    const auto& info = status();
    if (!info || !info->isRegularFile) return;
    const auto* tree = std::get_if<std::vector<std::string>>(&value(MetadataAttribute::ContentTypeTree));
    if (!tree) return;
    std::optional<std::string> text;
    // The first of the two types met in the tree decides, even if reading then yields nothing. A
    // script whose tree is "text/x-python", "text/plain" is read as plain text at its second
    // entry.
    for (const auto& type : *tree) {
        if (type == "application/pdf") {
            text = readPdfText(path(), kTextContentLimit);
            break;
        }
        if (type == "text/plain") {
            text = readTextFile(path(), kTextContentLimit);
            break;
        }
    }
    if (text) store(MetadataAttribute::TextContent, std::move(*text));
}

}  // namespace platform
