/*
 * Reads a sound file through TagLib and appends what it finds to the caller's attribute list. The
 * stream's figures come first, then the text tags through TagLib's format-independent property
 * map, then year and track number from the basic tag. Values that are zero or empty are left out,
 * so an attribute in the list always carries something. One process-wide lock covers the whole
 * reading, and the listener that silences TagLib is set under it before the first file is opened.
 */
#include "platform/metadata/DocumentReaders.h"

#include <taglib/audioproperties.h>
#include <taglib/tdebuglistener.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

#include <mutex>

namespace platform {
namespace {

// TagLib builds shared frame factories on first use, which is not safe when two
// threads meet it at once.
std::mutex& tagLibLock() {
    static std::mutex lock;
    return lock;
}

// TagLib reports damaged files on standard error; a walk meets many.
class QuietListener final : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

void quietTagLib() {
    // Static because TagLib keeps only the pointer and may call the listener at any later time.
    static QuietListener listener;
    static std::once_flag once;
    std::call_once(once, [] { TagLib::setDebugListener(&listener); });
}

// The argument true asks for UTF-8; false would give Latin-1 and lose other characters.
std::string utf8(const TagLib::String& text) { return text.to8Bit(true); }

std::vector<std::string> texts(const TagLib::StringList& list) {
    std::vector<std::string> values;
    for (const auto& entry : list) {
        std::string value = utf8(entry);
        if (!value.empty()) values.push_back(std::move(value));
    }
    return values;
}

}  // namespace

void readAudioAttributes(const std::string& path, MetadataAttributeValues& out) {
    // Held until the function returns, so files are read one at a time even when several threads
    // call.
    const std::lock_guard guard(tagLibLock());
    quietTagLib();
    // The Fast style reads little of the stream, so length and bit rate may be estimates. A file
    // that TagLib cannot open or recognise gives a null reference, and `out` stays as it was.
    const TagLib::FileRef file(path.c_str(), true, TagLib::AudioProperties::Fast);
    if (file.isNull()) return;

    if (const TagLib::AudioProperties* audio = file.audioProperties()) {
        if (audio->lengthInMilliseconds() > 0)
            out.emplace_back(MetadataAttribute::DurationSeconds, audio->lengthInMilliseconds() / 1000.0);
        // Bits per second; TagLib counts kilobits.
        if (audio->bitrate() > 0) {
            // The same figure serves both attributes: 320 kilobits is entered twice as 320000.
            out.emplace_back(MetadataAttribute::AudioBitRate, audio->bitrate() * 1000.0);
            out.emplace_back(MetadataAttribute::TotalBitRate, audio->bitrate() * 1000.0);
        }
        if (audio->sampleRate() > 0) out.emplace_back(MetadataAttribute::AudioSampleRate, double(audio->sampleRate()));
        if (audio->channels() > 0) out.emplace_back(MetadataAttribute::AudioChannelCount, double(audio->channels()));
    }

    const TagLib::PropertyMap properties = file.file()->properties();
    // For attributes that hold one text: with two GENRE values only the first is used. A missing
    // key gives an empty string, which addText() then drops.
    auto first = [&](const char* key) -> std::string {
        const auto found = properties.find(key);
        if (found == properties.end() || found->second.isEmpty()) return {};
        return utf8(found->second.front());
    };
    auto all = [&](const char* key) -> std::vector<std::string> {
        const auto found = properties.find(key);
        return found == properties.end() ? std::vector<std::string>{} : texts(found->second);
    };
    auto addText = [&](MetadataAttribute attribute, std::string value) {
        if (!value.empty()) out.emplace_back(attribute, std::move(value));
    };
    auto addTexts = [&](MetadataAttribute attribute, std::vector<std::string> values) {
        if (!values.empty()) out.emplace_back(attribute, std::move(values));
    };

    addText(MetadataAttribute::Title, first("TITLE"));
    addTexts(MetadataAttribute::Authors, all("ARTIST"));
    addText(MetadataAttribute::Album, first("ALBUM"));
    addText(MetadataAttribute::MusicalGenre, first("GENRE"));
    addText(MetadataAttribute::Comment, first("COMMENT"));
    addText(MetadataAttribute::Composer, first("COMPOSER"));
    addText(MetadataAttribute::Lyricist, first("LYRICIST"));
    addText(MetadataAttribute::Copyright, first("COPYRIGHT"));
    addText(MetadataAttribute::Producer, first("PRODUCER"));
    std::vector<std::string> publishers = all("LABEL");
    // Labels come first, then publishers, in one list, because both feed the same attribute.
    for (auto& publisher : all("PUBLISHER")) publishers.push_back(std::move(publisher));
    addTexts(MetadataAttribute::Publishers, std::move(publishers));
    std::vector<std::string> performers;
    for (const auto& [key, values] : properties) {
        // The map is walked because a role can be part of the key, as in "PERFORMER:GUITAR", which
        // a lookup by fixed name would miss. The role is dropped and only the names are kept. Keys
        // are sorted, so album artists come before performers.
        if (key == "PERFORMER" || key.startsWith("PERFORMER:") || key == "ALBUMARTIST") {
            for (auto& value : texts(values)) performers.push_back(std::move(value));
        }
    }
    addTexts(MetadataAttribute::Performers, std::move(performers));

    if (const TagLib::Tag* tag = file.tag()) {
        // TagLib gives 0 for a year or track that is not set.
        if (tag->year() > 0) out.emplace_back(MetadataAttribute::RecordingYear, double(tag->year()));
        if (tag->track() > 0) out.emplace_back(MetadataAttribute::AudioTrackNumber, double(tag->track()));
    }
}

}  // namespace platform
