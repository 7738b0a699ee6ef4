/*
 * Joins two sources into one row per volume: DiskInfoManager gives the order and the URLs, the
 * mount table gives the root, the options and the format. A disk that has no mount entry, or whose
 * entry is just a folder of a volume, is dropped on the way. show() creates the window when there
 * is none and reloads it each time; after that a disk change callback runs the same reload().
 * Closing the window destroys it, and the destructor clears the shared pointer so that the next
 * show() builds a new one.
 */
#include "Corvix/app/DisksWindow.h"

#include "Corvix/core/FSUtilities.h"
#include "Corvix/core/VolumeURLs.h"
#include "Corvix/querywindow/ShellWindowOpeners.h"
#include "Corvix/results/ByteCountText.h"
#include "platform/foundation/MountTable.h"

#include <QHeaderView>
#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace corvix {
namespace {

DisksWindow* sharedWindow = nullptr;

constexpr const char* kTitle = "Disks";

QString spaceText(const std::optional<std::uint64_t>& bytes) {
    return bytes ? QString::fromStdString(byteCountFileStyle(*bytes)) : QStringLiteral("--");
}

// The value of one option ("subvol") in a comma-separated option list.
std::optional<std::string> optionValue(const std::string& options, const std::string& name) {
    // With "rw,subvolid=256,subvol=/@home" and the name "subvol", the second option fails because
    // the "=" is part of the compared prefix, and the third gives "/@home". A missing comma makes
    // end the string's size, so start then passes it and the loop stops.
    std::size_t start = 0;
    while (start <= options.size()) {
        const auto end = std::min(options.find(',', start), options.size());
        const std::string option = options.substr(start, end - start);
        if (option.rfind(name + "=", 0) == 0) return option.substr(name.size() + 1);
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

bool DisksWindow::isWholeVolume(const platform::MountEntry& mount) {
    if (mount.root == "/") return true;
    // A btrfs subvolume mounted on its own ("/@home" at /home) is a volume to
    // its user; a folder of it bound elsewhere is not.
    const auto subvolume = optionValue(mount.superOptions, "subvol");
    // With subvol=/@home a mount root of "/@home" matches, while a bound folder with root
    // "/@home/ann" does not. Without a subvol option the answer is false.
    return subvolume && *subvolume == mount.root;
}

std::vector<DisksWindow::Volume> DisksWindow::volumes() {
    const auto table = platform::MountTable::shared();
    std::vector<Volume> list;
    for (const auto& disk : DiskInfoManager::shared().volumes()) {
        // The path loses its trailing slash before it is looked up and shown: "/media/ann/USB/"
        // becomes "/media/ann/USB". The size test keeps "/" from becoming empty.
        const std::string mountPoint = disk.url.path().size() > 1 && disk.url.path().back() == '/'
                                           ? disk.url.path().substr(0, disk.url.path().size() - 1)
                                           : disk.url.path();
        const auto* mount = table->entryAt(mountPoint);
        if (!mount || !isWholeVolume(*mount)) continue;
        Volume volume;
        volume.mountPoint = mountPoint;
        volume.name = volumeName(disk.url).value_or(mountPoint);
        volume.format = mount->fileSystemType;
        // When this fails both numbers stay empty, and spaceText() shows them as "--" rather than
        // as zero bytes.
        if (const auto space = FSUtilities::volumeSpace(disk.url)) {
            volume.capacity = space->capacity;
            volume.available = space->available;
        }
        list.push_back(std::move(volume));
    }
    return list;
}

DisksWindow* DisksWindow::shared() { return sharedWindow; }

DisksWindow* DisksWindow::show() {
    if (!sharedWindow) sharedWindow = new DisksWindow;
    sharedWindow->reload();
    // Qualified because the static show() hides the one of QWidget; a plain show() would call this
    // function again.
    sharedWindow->QWidget::show();
    sharedWindow->raise();
    sharedWindow->activateWindow();
    return sharedWindow;
}

DisksWindow::DisksWindow() : QWidget(nullptr, Qt::Window), list_(new QTreeWidget(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("disksWindow"));
    setWindowTitle(QString::fromUtf8(kTitle));
    list_->setObjectName(QStringLiteral("volumes"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Mounted At"), QStringLiteral("Format"),
                            QStringLiteral("Size"), QStringLiteral("Free")});
    list_->header()->setSectionResizeMode(nameColumn, QHeaderView::Stretch);
    for (const int column : {mountPointColumn, formatColumn, sizeColumn, freeColumn}) {
        list_->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    resize(640, 280);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [](QTreeWidgetItem* item) {
        // The opener is a replaceable function and may be unset, in which case a double click does
        // nothing.
        const auto& open = ShellWindowOpeners::shared().openFolderWindow;
        if (item && open) open(platform::URL::fileURL(item->text(mountPointColumn).toStdString(), true));
    });
    // Mounts and unmounts while the window is open.
    DiskInfoManager::didChange([window = QPointer<DisksWindow>(this)] {
        // The callback can outlive the window. The QPointer turns null when the window is
        // destroyed, so a later change is then ignored.
        if (window) window->reload();
    });
}

DisksWindow::~DisksWindow() {
    if (sharedWindow == this) sharedWindow = nullptr;
}

void DisksWindow::reload() {
    list_->clear();
    for (const auto& volume : volumes()) {
        // Constructing the item with the tree as parent appends it and gives the tree ownership;
        // clear() above deletes the rows of the previous load.
        auto* row = new QTreeWidgetItem(list_);
        row->setText(nameColumn, QString::fromStdString(volume.name));
        row->setIcon(nameColumn, QIcon::fromTheme(QStringLiteral("drive-harddisk")));
        row->setText(mountPointColumn, QString::fromStdString(volume.mountPoint));
        row->setText(formatColumn, QString::fromStdString(volume.format));
        row->setText(sizeColumn, spaceText(volume.capacity));
        row->setText(freeColumn, spaceText(volume.available));
        row->setTextAlignment(sizeColumn, Qt::AlignRight | Qt::AlignVCenter);
        row->setTextAlignment(freeColumn, Qt::AlignRight | Qt::AlignVCenter);
    }
}

}  // namespace corvix
