#pragma once
// The audio player accessory: a playlist of dropped audio and video files
// played one after another with Qt Multimedia, with Previous, Play/Pause and
// Next, a position slider, a volume slider and a title line from the file's
// tags (TagLib). The list and the volume are kept in the settings.
//
// The list plays through once: at the end of a track the next row starts
// while the list is meant to keep playing and the selection still marks the
// track that ended; after the last row it stops with nothing selected. Only
// the end of this player's own current track moves the list on.
//
// Main thread only.

#include "platform/foundation/URL.h"

#include <QPointer>
#include <QTreeView>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QSlider;
class QToolButton;

namespace corvix {

class AudioPlayerVC;
class MusicListModel;

// The list: Return plays the selected row, Space plays or pauses, Delete
// removes the selected rows; other keys as any list.
class MusicOutlineView : public QTreeView {
public:
    explicit MusicOutlineView(AudioPlayerVC& controller);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    AudioPlayerVC& controller_;
};

class AudioPlayerVC : public QWidget {
public:
    static constexpr const char* kAudioFilesKey = "AudioPlayerVC_audioFiles";
    static constexpr const char* kVolumeKey = "AudioPlayerVC_volume";

    // What TagLib reads of a file; empty fields when it has no tags (or TagLib
    // cannot read the file).
    struct Tags {
        std::string title, album, artist;
        std::optional<int> durationSeconds;
    };
    static Tags readTags(const std::string& path);
    // 185 s read "3:05", 3725 s "1:02:05"; none without a duration.
    static std::optional<std::string> durationDisplayString(std::optional<int> seconds);
    // The title line: "title", album and on a second line the artist; the file
    // name without its extension where the title is missing.
    static std::string titleLine(const std::string& path, const Tags& tags);
    // True for audio and video files (by their MIME type).
    static bool isAudiovisual(const std::string& path);
    // The drop of `urls` at row `index` (-1: onto the list as a whole): each
    // audiovisual file not listed is appended, or inserted in order from
    // `index`, a listed one moved there. Answers whether anything passed.
    static bool insertDropped(std::vector<platform::URL>& list, const std::vector<platform::URL>& urls, int index);

    explicit AudioPlayerVC(QWidget* parent = nullptr);
    ~AudioPlayerVC() override;

    // Actions.
    void previousAction();
    void nextAction();
    void playPauseAction();
    void outlineViewDoubleClick();
    void removeCurrentFile();
    // The list's drop (see insertDropped); saves and refreshes when anything passed.
    bool acceptDrop(const std::vector<platform::URL>& urls, int index);

    // State, for the shell and tests.
    const std::vector<platform::URL>& musicFiles() const { return musicFiles_; }
    const std::optional<platform::URL>& lastMusicFile() const { return lastMusicFile_; }
    bool keepPlaying() const { return keepPlaying_; }
    QMediaPlayer* urlPlayer() const;
    QAudioOutput* audioOutput() const;
    MusicOutlineView* outlineView() const { return outlineView_; }
    QToolButton* playPauseButton() const { return playPauseButton_; }
    QToolButton* previousButton() const { return previousButton_; }
    QToolButton* nextButton() const { return nextButton_; }
    QLabel* titleText() const { return titleText_; }
    std::optional<platform::URL> selectedFileBasedOnCell() const;
    // The end of the current track, as its player reports it.
    void didPlayToEnd();

private:
    void load();
    void save();
    void reloadList();
    void updateButtons();
    void selectRow(int row);
    void selectFirstCell() { selectRow(0); }
    void continuePlayingFromSelectedTrack();
    void advanceToPreviousTrack();
    bool advanceToNextTrack(bool wrapAround);
    void playFile(const platform::URL& file);
    void displayMetadata(const platform::URL& file);
    void saveVolume();
    void restoreVolume();
    void playbackStateChanged();
    void updatePosition();

    QLabel* titleText_ = nullptr;
    QToolButton* previousButton_ = nullptr;
    QToolButton* playPauseButton_ = nullptr;
    QToolButton* nextButton_ = nullptr;
    QSlider* positionSlider_ = nullptr;
    QLabel* timeText_ = nullptr;
    QSlider* volumeSlider_ = nullptr;
    MusicOutlineView* outlineView_ = nullptr;
    MusicListModel* model_ = nullptr;

    bool keepPlaying_ = false;
    QPointer<QMediaPlayer> urlPlayer_;
    QPointer<QAudioOutput> audioOutput_;
    std::vector<platform::URL> musicFiles_;
    std::optional<platform::URL> lastMusicFile_;
};

}  // namespace corvix
