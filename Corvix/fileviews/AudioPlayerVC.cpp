/*
 * Plays the files of a stored list one after another and lets the user edit that list by drag and
 * drop. musicFiles_ is the single copy of the list: the table model reads it directly, so a change
 * to it is followed by reloadList, save and updateButtons. The selected row serves as the play
 * position; the advance methods move it, and continuePlayingFromSelectedTrack starts whatever it
 * points at. playFile builds a new player for each track, and the end of that track leads through
 * didPlayToEnd to the next row. keepPlaying_ holds whether playback is wanted, and lastMusicFile_
 * the file started last.
 */
#include "Corvix/fileviews/AudioPlayerVC.h"

#include "Corvix/core/PreferenceKeys.h"

#include <QAbstractTableModel>
#include <QAudioOutput>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QMimeData>
#include <QMimeDatabase>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace corvix {

namespace {

// Removes the last extension only: "/music/Live.2.mp3" gives "Live.2".
std::string stem(const std::string& path) { return std::filesystem::path(path).stem().string(); }

// Links to anything but local files are left out, so a mixed drag yields just its files.
std::vector<platform::URL> localFileURLs(const QMimeData& data) {
    std::vector<platform::URL> urls;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) urls.push_back(platform::URL::fileURL(url.toLocalFile().toStdString()));
    }
    return urls;
}

}  // namespace

// ---- The list's model: one row per listed file, three columns.

class MusicListModel : public QAbstractTableModel {
public:
    // The order fixes the column numbers, which the constructor also uses for the widths. The last
    // value is the count, so new columns go before it.
    enum Column { name, duration, artist, columnCount_ };
    explicit MusicListModel(AudioPlayerVC& controller) : QAbstractTableModel(&controller), controller_(controller) {}

    // Announces a complete reset, as the rows live in the controller and no single insertions or
    // removals are reported. A reset also clears the view's selection.
    void reload() {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent) const override {
        // A flat list: rows have no children, so just the invalid root index reports a count.
        return parent.isValid() ? 0 : int(controller_.musicFiles().size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : columnCount_; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        switch (section) {
            case name: return QStringLiteral("Name");
            case duration: return QStringLiteral("Duration");
            case artist: return QStringLiteral("Artist");
            default: return {};
        }
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // The controller may have shortened its list before the view hears of it, so the row is
        // checked against the current size.
        if (!index.isValid() || std::size_t(index.row()) >= controller_.musicFiles().size()) return {};
        const std::string path = controller_.musicFiles()[std::size_t(index.row())].path();
        if (role == Qt::DecorationRole && index.column() == name) {
            static const QFileIconProvider icons;
            return icons.icon(QFileInfo(QString::fromStdString(path)));
        }
        if (role != Qt::DisplayRole) return {};
        // Read each time a row is drawn: the files may change while listed.
        switch (index.column()) {
            case name: return QString::fromStdString(stem(path));
            case duration: {
                // A file without a known length shows an empty cell rather than "0:00".
                const auto text = AudioPlayerVC::durationDisplayString(AudioPlayerVC::readTags(path).durationSeconds);
                return text ? QString::fromStdString(*text) : QString();
            }
            case artist: return QString::fromStdString(AudioPlayerVC::readTags(path).artist);
            default: return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // The invalid root index takes drops as well, so files can be dropped on an empty list or
        // below the last row.
        const Qt::ItemFlags base = QAbstractTableModel::flags(index) | Qt::ItemIsDropEnabled;
        return index.isValid() ? base | Qt::ItemIsDragEnabled : base;
    }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction; }
    QStringList mimeTypes() const override { return {QStringLiteral("text/uri-list")}; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        QList<QUrl> urls;
        std::vector<int> rows;
        // The view passes one index per cell, so a selected row appears once per column. Rows 2,
        // 2, 2, 0, 0, 0 become 0, 2, which exports each file once and in list order.
        for (const auto& index : indexes) rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        for (int row : rows) urls << QUrl::fromLocalFile(QString::fromStdString(controller_.musicFiles()[std::size_t(row)].path()));
        // Ownership passes to the caller, as Qt expects of mimeData.
        auto* data = new QMimeData;
        data->setUrls(urls);
        return data;
    }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const override {
        if (!data) return false;
        const auto urls = localFileURLs(*data);
        // One playable file is enough to accept the drag; insertDropped later skips the others.
        return std::any_of(urls.begin(), urls.end(),
                           [](const platform::URL& url) { return AudioPlayerVC::isAudiovisual(url.path()); });
    }
    bool dropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent) override {
        if (!data) return false;
        // A drop onto a row counts as a drop onto the list as a whole.
        return controller_.acceptDrop(localFileURLs(*data), parent.isValid() ? -1 : row);
    }

private:
    AudioPlayerVC& controller_;
};

// ---- Keys of the list

MusicOutlineView::MusicOutlineView(AudioPlayerVC& controller) : controller_(controller) {}

// Keys handled here do not reach QTreeView, so Space, for example, starts or pauses playback
// instead of acting on the selection.
void MusicOutlineView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return controller_.outlineViewDoubleClick();
        case Qt::Key_Space: return controller_.playPauseAction();
        case Qt::Key_Delete:
        case Qt::Key_Backspace: return controller_.removeCurrentFile();
        default: QTreeView::keyPressEvent(event);
    }
}

// ---- Helpers without a window

AudioPlayerVC::Tags AudioPlayerVC::readTags(const std::string& path) {
    Tags tags;
    TagLib::FileRef file(path.c_str());
    // A file that cannot be read gives empty tags and no duration, so callers need no error path.
    if (file.isNull()) return tags;
    if (const auto* tag = file.tag()) {
        // The argument true asks for UTF-8, which the QString::fromStdString calls that display
        // the text expect; the default would be Latin-1.
        tags.title = tag->title().to8Bit(true);
        tags.album = tag->album().to8Bit(true);
    }
    // The first artist only: the tag's own text joins them all.
    if (file.file()) {
        // Without an ARTIST property the list is empty and the artist stays blank.
        const auto artists = file.file()->properties()["ARTIST"];
        if (!artists.isEmpty()) tags.artist = artists.front().to8Bit(true);
    }
    if (const auto* properties = file.audioProperties()) tags.durationSeconds = properties->lengthInSeconds();
    return tags;
}

// 65 gives "1:05" and 3725 gives "1:02:05"; hours appear from 3600 seconds on. A missing or
// negative length gives no text, and the caller decides what to show instead.
std::optional<std::string> AudioPlayerVC::durationDisplayString(std::optional<int> seconds) {
    if (!seconds || *seconds < 0) return std::nullopt;
    char text[32];
    if (*seconds >= 3600) {
        std::snprintf(text, sizeof text, "%d:%02d:%02d", *seconds / 3600, *seconds / 60 % 60, *seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%d:%02d", *seconds / 60, *seconds % 60);
    }
    return std::string(text);
}

// With title, album and artist the result is the quoted title, a comma and the album, then the
// artist on a second line. Without a title the file name stands in, unquoted, and empty parts
// leave no separator behind.
std::string AudioPlayerVC::titleLine(const std::string& path, const Tags& tags) {
    std::string line = tags.title.empty() ? stem(path) : "\"" + tags.title + "\"";
    if (!tags.album.empty()) line += ", " + tags.album;
    if (!tags.artist.empty()) line += "\n" + tags.artist;
    return line;
}

bool AudioPlayerVC::isAudiovisual(const std::string& path) {
    static const QMimeDatabase database;
    // Matching by extension looks at the name alone and does not open the file, which keeps the
    // repeated checks during a drag cheap.
    const QMimeType type = database.mimeTypeForFile(QString::fromStdString(path), QMimeDatabase::MatchExtension);
    const QString name = type.name();
    return name.startsWith(QLatin1String("audio/")) || name.startsWith(QLatin1String("video/"));
}

// Between rows, a file already listed is moved rather than doubled. Dropping A and X at index 2 of
// A, B, C, D first removes A, which shifts the position to 1, and inserts it there; X follows at
// 2, giving B, A, X, C, D. Returns whether a playable file was among the URLs, even if the list
// stayed the same.
bool AudioPlayerVC::insertDropped(std::vector<platform::URL>& list, const std::vector<platform::URL>& urls, int index) {
    bool any = false;
    // Where the next kept file goes, so that files dropped together keep their order.
    std::ptrdiff_t position = index;
    // An index of -1 or one equal to the size means appending. Files already listed then keep
    // their place, and just new ones are added at the end.
    const bool between = index >= 0 && std::size_t(index) < list.size();
    for (const auto& url : urls) {
        // Each file is tested, not only the first of the drag.
        if (!isAudiovisual(url.path())) continue;
        any = true;
        const auto listed = std::find(list.begin(), list.end(), url);
        if (!between) {
            if (listed == list.end()) list.push_back(url);
            continue;
        }
        if (listed != list.end()) {
            // The offset is taken before the erase, which invalidates the iterator.
            const auto old = listed - list.begin();
            list.erase(listed);
            // The removal above the drop point moved it up by one.
            if (old < position) --position;
        }
        list.insert(list.begin() + position, url);
        ++position;
    }
    return any;
}

// ---- The view

AudioPlayerVC::AudioPlayerVC(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AudioPlayerVC"));
    titleText_ = new QLabel(this);
    // The title comes from file tags; as plain text, markup in a tag is shown literally instead of
    // being rendered.
    titleText_->setTextFormat(Qt::PlainText);
    titleText_->setAlignment(Qt::AlignCenter);
    titleText_->setMinimumHeight(36);
    auto makeButton = [this](QStyle::StandardPixmap icon, const char* tip) {
        auto* button = new QToolButton(this);
        button->setIcon(style()->standardIcon(icon));
        button->setToolTip(QString::fromLatin1(tip));
        return button;
    };
    previousButton_ = makeButton(QStyle::SP_MediaSkipBackward, "Previous");
    playPauseButton_ = makeButton(QStyle::SP_MediaPlay, "Play");
    nextButton_ = makeButton(QStyle::SP_MediaSkipForward, "Next");
    positionSlider_ = new QSlider(Qt::Horizontal, this);
    positionSlider_->setEnabled(false);
    timeText_ = new QLabel(QStringLiteral("0:00 / 0:00"), this);
    volumeSlider_ = new QSlider(Qt::Horizontal, this);
    volumeSlider_->setRange(0, 100);
    volumeSlider_->setValue(100);
    volumeSlider_->setMaximumWidth(90);
    volumeSlider_->setToolTip(QStringLiteral("Volume"));

    model_ = new MusicListModel(*this);
    outlineView_ = new MusicOutlineView(*this);
    // The view's constructor takes no parent, so this call places it in the widget and hands over
    // its ownership.
    outlineView_->setParent(this);
    outlineView_->setModel(model_);
    outlineView_->setRootIsDecorated(false);
    outlineView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    outlineView_->setDragEnabled(true);
    outlineView_->setAcceptDrops(true);
    outlineView_->setDropIndicatorShown(true);
    outlineView_->setDragDropMode(QAbstractItemView::DragDrop);
    outlineView_->setDefaultDropAction(Qt::LinkAction);
    outlineView_->header()->setStretchLastSection(false);
    outlineView_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    outlineView_->setColumnWidth(1, 70);
    outlineView_->setColumnWidth(2, 140);

    auto* controls = new QHBoxLayout;
    controls->addWidget(previousButton_);
    controls->addWidget(playPauseButton_);
    controls->addWidget(nextButton_);
    controls->addWidget(positionSlider_, 1);
    controls->addWidget(timeText_);
    controls->addWidget(volumeSlider_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(titleText_);
    layout->addLayout(controls);
    layout->addWidget(outlineView_, 1);

    connect(previousButton_, &QToolButton::clicked, this, [this] { previousAction(); });
    connect(playPauseButton_, &QToolButton::clicked, this, [this] { playPauseAction(); });
    connect(nextButton_, &QToolButton::clicked, this, [this] { nextAction(); });
    connect(outlineView_, &QTreeView::doubleClicked, this, [this] { outlineViewDoubleClick(); });
    connect(volumeSlider_, &QSlider::valueChanged, this, [this](int value) {
        // Acts on the current output. The preference is written later, by saveVolume.
        if (QAudioOutput* output = audioOutput_.data()) output->setVolume(float(value) / 100.0f);
    });
    // sliderMoved fires when the user drags, not when updatePosition calls setValue; with
    // valueChanged, ordinary progress would seek the player. The slider counts seconds, the player
    // milliseconds.
    connect(positionSlider_, &QSlider::sliderMoved, this, [this](int seconds) {
        if (QMediaPlayer* player = urlPlayer_.data()) player->setPosition(qint64(seconds) * 1000);
    });

    // The list is read before the view and the buttons are refreshed, as both depend on its
    // contents.
    load();
    reloadList();
    updateButtons();
}

AudioPlayerVC::~AudioPlayerVC() = default;

QMediaPlayer* AudioPlayerVC::urlPlayer() const { return urlPlayer_.data(); }

QAudioOutput* AudioPlayerVC::audioOutput() const { return audioOutput_.data(); }

// All or nothing: files are gathered in a local list and taken over only after the last value
// proved to be a string. Paths are not checked for existence, so a missing file stays listed.
void AudioPlayerVC::load() {
    musicFiles_.clear();
    const auto stored = Preferences::defaults().arrayForKey(kAudioFilesKey);
    if (!stored) return;
    std::vector<platform::URL> files;
    for (const auto& value : *stored) {
        const auto* path = value.get<std::string>();
        if (!path) return;  // not a list of paths: start empty
        files.push_back(platform::URL::fileURL(*path));
    }
    musicFiles_ = std::move(files);
}

void AudioPlayerVC::save() {
    platform::PropertyValue::Array paths;
    for (const auto& file : musicFiles_) paths.emplace_back(file.path());
    Preferences::defaults().set(kAudioFilesKey, std::move(paths));
}

void AudioPlayerVC::reloadList() { model_->reload(); }

// Shows the wish to play, keepPlaying_, rather than the player's state, so the button does not
// flicker between two tracks.
void AudioPlayerVC::updateButtons() {
    playPauseButton_->setIcon(style()->standardIcon(keepPlaying_ ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    playPauseButton_->setToolTip(keepPlaying_ ? QStringLiteral("Pause") : QStringLiteral("Play"));
    const bool any = !musicFiles_.empty();
    // Until a track has been started the title line says how the list is filled.
    if (!lastMusicFile_) titleText_->setText(any ? QString() : QStringLiteral("Drop audio or video files on the list"));
    for (auto* button : {playPauseButton_, nextButton_, previousButton_}) button->setEnabled(any);
}

// With several rows selected the topmost counts. The minimum is searched for because selectedRows
// promises no order.
std::optional<platform::URL> AudioPlayerVC::selectedFileBasedOnCell() const {
    const auto rows = outlineView_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    int first = rows.front().row();
    for (const auto& row : rows) first = std::min(first, row.row());
    if (first < 0 || std::size_t(first) >= musicFiles_.size()) return std::nullopt;
    return musicFiles_[std::size_t(first)];
}

// A row outside the list, such as -1 for an empty list, clears the selection. The current index is
// moved along so that the arrow keys continue from the new row.
void AudioPlayerVC::selectRow(int row) {
    if (row < 0 || std::size_t(row) >= musicFiles_.size()) {
        outlineView_->clearSelection();
        return;
    }
    const QModelIndex index = model_->index(row, 0);
    outlineView_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    outlineView_->setCurrentIndex(index);
}

void AudioPlayerVC::continuePlayingFromSelectedTrack() {
    if (auto file = selectedFileBasedOnCell()) playFile(*file);
}

void AudioPlayerVC::advanceToPreviousTrack() {
    const auto rows = outlineView_->selectionModel()->selectedRows();
    const int selected = rows.isEmpty() ? -1 : rows.front().row();
    // In a list of three, row 2 leads to row 1, while row 0 or no selection leads round to row 2.
    // An empty list gives -1, which selectRow turns into no selection.
    selectRow(selected <= 0 ? int(musicFiles_.size()) - 1 : selected - 1);
}

// Moves the selection to the track that should follow and returns whether playback is to go on;
// starting it is left to the caller. At the last row the result depends on wrapAround: the Next
// button goes round to the first cell, while the natural end of a track stops playback and clears
// the selection.
bool AudioPlayerVC::advanceToNextTrack(bool wrapAround) {
    const auto selected = selectedFileBasedOnCell();
    if (!selected) {
        keepPlaying_ = false;
        updateButtons();
        return false;
    }
    // The user picked another row since the last start: that row is next.
    if (!lastMusicFile_ || !(*selected == *lastMusicFile_)) return keepPlaying_;
    const auto rows = outlineView_->selectionModel()->selectedRows();
    // A file was found above, so there is at least one selected row here.
    int row = rows.front().row();
    for (const auto& each : rows) row = std::min(row, each.row());
    if (std::size_t(row + 1) < musicFiles_.size()) {
        selectRow(row + 1);
    } else if (wrapAround) {
        selectFirstCell();
    } else {
        keepPlaying_ = false;
        updateButtons();
        outlineView_->clearSelection();
    }
    return keepPlaying_;
}

void AudioPlayerVC::previousAction() {
    advanceToPreviousTrack();
    continuePlayingFromSelectedTrack();
}

// The result of the advance is not looked at: Next starts the new track even when playback was
// paused, and playbackStateChanged then turns keepPlaying_ on.
void AudioPlayerVC::nextAction() {
    advanceToNextTrack(true);
    continuePlayingFromSelectedTrack();
}

// The wish is switched first and the player follows. An existing player is resumed or paused where
// it stands; without one, a track has to be chosen and started.
void AudioPlayerVC::playPauseAction() {
    keepPlaying_ = !keepPlaying_;
    updateButtons();
    QMediaPlayer* player = urlPlayer_.data();
    if (keepPlaying_) {
        if (player) return player->play();
        const auto selected = selectedFileBasedOnCell();
        // True when nothing is selected and nothing has been started yet, or when the selected
        // file is the one started last. Playback then begins at the first cell; a different
        // selected row is played itself.
        const bool same = (!selected && !lastMusicFile_) || (selected && lastMusicFile_ && *selected == *lastMusicFile_);
        if (same) selectFirstCell();
        continuePlayingFromSelectedTrack();
    } else if (player) {
        player->pause();
    }
}

void AudioPlayerVC::outlineViewDoubleClick() {
    if (auto file = selectedFileBasedOnCell()) playFile(*file);
}

void AudioPlayerVC::playFile(const platform::URL& file) {
    // The file name stands in until displayMetadata has read the tags, which happens after
    // playback has been started.
    titleText_->setText(QString::fromStdString(stem(file.path())));
    lastMusicFile_ = file;
    // Has to come before audioOutput_ is replaced: it stores the old output's volume, which
    // restoreVolume then gives to the new one.
    saveVolume();
    // The old player goes with its output; its signals go with it, so a late
    // end of the old track cannot move the list on.
    if (QMediaPlayer* old = urlPlayer_.data()) {
        old->disconnect(this);
        old->stop();
        old->deleteLater();
    }
    if (QAudioOutput* oldOutput = audioOutput_.data()) oldOutput->deleteLater();
    auto* output = new QAudioOutput(this);
    auto* player = new QMediaPlayer(this);
    player->setAudioOutput(output);
    urlPlayer_ = player;
    audioOutput_ = output;
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this, player](QMediaPlayer::MediaStatus status) {
        // Only the current player's own end counts.
        if (status == QMediaPlayer::EndOfMedia && player == urlPlayer_.data()) didPlayToEnd();
    });
    connect(player, &QMediaPlayer::playbackStateChanged, this, [this, player] {
        if (player == urlPlayer_.data()) playbackStateChanged();
    });
    // No check for the current player is needed here, as updatePosition reads the position from
    // urlPlayer_ itself.
    connect(player, &QMediaPlayer::positionChanged, this, [this] { updatePosition(); });
    connect(player, &QMediaPlayer::durationChanged, this, [this] { updatePosition(); });
    // The source is set after the handlers are connected, so that no status or duration report is
    // missed.
    player->setSource(QUrl::fromLocalFile(QString::fromStdString(file.path())));
    // Set before play(), so that the track does not begin at the output's default volume.
    restoreVolume();
    player->play();
    displayMetadata(file);
}

void AudioPlayerVC::displayMetadata(const platform::URL& file) {
    titleText_->setText(QString::fromStdString(titleLine(file.path(), readTags(file.path()))));
}

// Runs inside a signal of the finished player, hence deleteLater rather than a direct delete. The
// output stays in place until the next playFile replaces it.
void AudioPlayerVC::didPlayToEnd() {
    saveVolume();
    if (QMediaPlayer* player = urlPlayer_.data()) {
        player->disconnect(this);
        player->deleteLater();
    }
    // Without a player, playPauseAction chooses a track to start instead of resuming the finished
    // one, and updatePosition goes back to "0:00 / 0:00".
    urlPlayer_ = nullptr;
    updatePosition();
    if (advanceToNextTrack(false)) continuePlayingFromSelectedTrack();
}

// Removes the selected rows from the list; files on disk and a running player are not touched.
void AudioPlayerVC::removeCurrentFile() {
    const auto rows = outlineView_->selectionModel()->selectedRows();
    std::vector<int> sorted;
    for (const auto& row : rows) sorted.push_back(row.row());
    std::sort(sorted.begin(), sorted.end());
    std::vector<platform::URL> removed;
    // The files are copied before the first erase because row numbers shift: after removing row 1
    // of A, B, C, file C is no longer at row 2.
    for (int row : sorted) removed.push_back(musicFiles_[std::size_t(row)]);
    for (const auto& url : removed) {
        if (auto found = std::find(musicFiles_.begin(), musicFiles_.end(), url); found != musicFiles_.end())
            musicFiles_.erase(found);
    }
    save();
    reloadList();
    outlineView_->clearSelection();
    updateButtons();
}

// A drop without a playable file changes and saves nothing. The result goes back to the drag and
// drop machinery as accepted or refused.
bool AudioPlayerVC::acceptDrop(const std::vector<platform::URL>& urls, int index) {
    if (!insertDropped(musicFiles_, urls, index)) return false;
    reloadList();
    save();
    updateButtons();
    return true;
}

// Without an output there is nothing to read, and the stored value is left alone.
void AudioPlayerVC::saveVolume() {
    if (QAudioOutput* output = audioOutput_.data()) Preferences::defaults().set(kVolumeKey, double(output->volume()));
}

void AudioPlayerVC::restoreVolume() {
    QAudioOutput* output = audioOutput_.data();
    // A stored 0 is a muted player and stays muted; only a missing value leaves the default.
    const auto stored = Preferences::defaults().object(kVolumeKey);
    if (!output || !stored) return;
    const auto volume = stored->asDouble();
    if (!volume) return;
    // Limits a stored value to the range from 0 to 1 that the output works with.
    output->setVolume(float(std::clamp(*volume, 0.0, 1.0)));
    // Blocked so that the slider does not send its rounded percentage back to the output: a volume
    // of 0.294 shows as 29 and stays 0.294.
    const QSignalBlocker blocker(volumeSlider_);
    volumeSlider_->setValue(int(output->volume() * 100.0f + 0.5f));
}

// A stopped player leaves keepPlaying_ unchanged. Stopping also happens at the end of a track, and
// clearing the flag there would keep the next one from starting.
void AudioPlayerVC::playbackStateChanged() {
    QMediaPlayer* player = urlPlayer_.data();
    if (!player) return;
    // Pausing through the system's media keys shows on the button too.
    if (player->playbackState() == QMediaPlayer::PlayingState) keepPlaying_ = true;
    else if (player->playbackState() == QMediaPlayer::PausedState) keepPlaying_ = false;
    updateButtons();
}

// Converts milliseconds to whole seconds: a duration of 125400 becomes 125 and is shown as "2:05".
// Without a player both times are 0 and the slider is disabled.
void AudioPlayerVC::updatePosition() {
    QMediaPlayer* player = urlPlayer_.data();
    const qint64 position = player ? player->position() / 1000 : 0;
    const qint64 duration = player ? player->duration() / 1000 : 0;
    positionSlider_->setEnabled(player && duration > 0);
    // The range is set before the value, which would otherwise be cut to the previous track's
    // length.
    positionSlider_->setRange(0, int(duration));
    // While the user holds the handle it is left alone, or progress would pull it away from the
    // mouse.
    if (!positionSlider_->isSliderDown()) positionSlider_->setValue(int(position));
    timeText_->setText(QStringLiteral("%1 / %2")
                           .arg(QString::fromStdString(durationDisplayString(int(position)).value_or("0:00")),
                                QString::fromStdString(durationDisplayString(int(duration)).value_or("0:00"))));
}

}  // namespace corvix
