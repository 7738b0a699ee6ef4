// Thumbnails in the freedesktop cache under a home of the test's own: made of
// a picture and of a PDF's first page, written as file managers read them,
// read back, and refused (and made again) once the file has changed.

#include "Corvix/results/Thumbnails.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiTestSupport.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

using corvix::Thumbnails;
using namespace quorvel::testing;

namespace {

// Gives each test an empty thumbnail cache by pointing XDG_CACHE_HOME into a temporary folder, and
// puts the variable back afterwards. The variable belongs to the whole process, so it must be set
// before a test first asks for a thumbnail.
class ThumbnailCache : public ::testing::Test {
protected:
    void SetUp() override {
        uiApplication();
        home = std::make_unique<TemporaryDirectory>();
        // The optional tells a variable that was unset from one that was set but empty, so
        // TearDown can restore either state.
        if (const char* was = std::getenv("XDG_CACHE_HOME")) savedCacheHome = was;
        setenv("XDG_CACHE_HOME", (home->path() / "cache").c_str(), 1);
    }
    void TearDown() override {
        if (savedCacheHome) setenv("XDG_CACHE_HOME", savedCacheHome->c_str(), 1);
        else unsetenv("XDG_CACHE_HOME");
    }
    // Keeps the permission bits and the set-id and sticky bits, dropping the file type. A failed
    // stat gives 0, which equals none of the modes the tests expect.
    static unsigned modeOf(const std::filesystem::path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
    }
    // Sets the access and modification times to a whole second, so the time stored in the
    // thumbnail can be compared as an exact string.
    static void setModified(const std::filesystem::path& path, std::time_t seconds) {
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    std::unique_ptr<TemporaryDirectory> home;
    std::optional<std::string> savedCacheHome;
};

TEST_F(ThumbnailCache, APictureAndAPdfGetThumbnailsThatAreWrittenAndReadBack) {
    const auto picture = home->path() / "photos" / "holiday 1.png";
    std::filesystem::create_directories(picture.parent_path());
    QImage original(800, 400, QImage::Format_RGB32);
    original.fill(Qt::red);
    ASSERT_TRUE(original.save(QString::fromStdString(picture.string())));
    const auto pdf = home->path() / "paper.pdf";
    {
        // The inner scope ends the painter first and then the writer, so the PDF is complete on
        // disk before it is read.
        QPdfWriter writer(QString::fromStdString(pdf.string()));
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, writer.width(), writer.height()), Qt::blue);
    }
    for (const auto& file : {picture, pdf}) {
        SCOPED_TRACE(file.string());
        const std::string path = file.string();
        setModified(file, 1'700'000'000);
        EXPECT_TRUE(Thumbnails::canHaveThumbnail(path));
        // cached only looks and makes nothing, so it has to come back empty until thumbnail has
        // run.
        EXPECT_FALSE(Thumbnails::cached(path, Thumbnails::Size::large));
        const auto made = Thumbnails::thumbnail(path, Thumbnails::Size::large);
        ASSERT_TRUE(made);
        // Only the longer side is compared because the picture is wide and the page is tall. The
        // 800 by 400 picture is limited by its width.
        EXPECT_EQ(std::max(made->width(), made->height()), 256);

        // Where and how file managers look for it.
        const auto stored = Thumbnails::cachedPath(path, Thumbnails::Size::large);
        EXPECT_EQ(stored.parent_path(), home->path() / "cache" / "thumbnails" / "large");
        EXPECT_EQ(stored.filename().string().size(), 32u + 4u);  // the MD5 in hex, ".png"
        // Both the stored image and the folders made for it must be closed to other users,
        // whatever the umask of the test run.
        EXPECT_EQ(modeOf(stored), 0600u);
        EXPECT_EQ(modeOf(stored.parent_path()), 0700u);
        EXPECT_EQ(modeOf(stored.parent_path().parent_path()), 0700u);
        QImageReader reader(QString::fromStdString(stored.string()));
        EXPECT_EQ(reader.format(), "png");
        const QImage written = reader.read();
        EXPECT_EQ(written.text("Thumb::URI").toStdString(), Thumbnails::fileURI(path));
        EXPECT_EQ(written.text("Thumb::MTime").toStdString(), "1700000000");

        const auto again = Thumbnails::cached(path, Thumbnails::Size::large);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->size(), made->size());
        // The colour of the file shows: the thumbnail is of its contents.
        const QColor middle = again->pixelColor(again->width() / 2, again->height() / 2);
        // The picture was filled with red and the page with blue, so each file is checked on the
        // channel its own colour fills.
        EXPECT_EQ(file == picture ? middle.red() : middle.blue(), 255);
    }
    // The space in the name is written as %20, while the slashes between folders stay as they are.
    EXPECT_EQ(Thumbnails::fileURI(picture.string()), "file://" + picture.parent_path().string() + "/holiday%201.png");
}

TEST_F(ThumbnailCache, AThumbnailOfAFileThatChangedIsRefusedAndMadeAgain) {
    const auto picture = home->path() / "changing.png";
    QImage original(300, 300, QImage::Format_RGB32);
    original.fill(Qt::green);
    ASSERT_TRUE(original.save(QString::fromStdString(picture.string())));
    setModified(picture, 1'600'000'000);
    const std::string path = picture.string();
    // Makes and confirms a valid thumbnail first; otherwise the refusal further down could simply
    // mean that none was ever stored.
    ASSERT_TRUE(Thumbnails::thumbnail(path, Thumbnails::Size::normal));
    ASSERT_TRUE(Thumbnails::cached(path, Thumbnails::Size::normal));

    // Changed since: the kept thumbnail no longer counts.
    original.fill(Qt::black);
    ASSERT_TRUE(original.save(QString::fromStdString(picture.string())));
    // Moves the time on by 100 seconds, to a known value that the new thumbnail must carry in
    // Thumb::MTime.
    setModified(picture, 1'600'000'100);
    EXPECT_FALSE(Thumbnails::cached(path, Thumbnails::Size::normal));
    const auto fresh = Thumbnails::thumbnail(path, Thumbnails::Size::normal);
    ASSERT_TRUE(fresh);
    // Black instead of green shows that the picture was read again and the old thumbnail was not
    // just given a new time.
    EXPECT_EQ(fresh->pixelColor(10, 10), QColor(Qt::black));
    QImageReader reader(QString::fromStdString(Thumbnails::cachedPath(path, Thumbnails::Size::normal).string()));
    EXPECT_EQ(reader.read().text("Thumb::MTime").toStdString(), "1600000100");

    // Another file's thumbnail under this file's name is refused too.
    const auto other = home->path() / "other.png";
    ASSERT_TRUE(original.save(QString::fromStdString(other.string())));
    // The copied PNG still carries the Thumb::URI of changing.png, although it now lies where the
    // thumbnail of other.png is looked for. The target folder exists because a thumbnail of the
    // same size was stored earlier.
    std::filesystem::copy_file(Thumbnails::cachedPath(path, Thumbnails::Size::normal),
                               Thumbnails::cachedPath(other.string(), Thumbnails::Size::normal));
    EXPECT_FALSE(Thumbnails::cached(other.string(), Thumbnails::Size::normal));

    // Files of other kinds, and broken pictures, get none.
    const auto text = home->write("notes.txt", "hello");
    EXPECT_FALSE(Thumbnails::canHaveThumbnail(text.string()));
    EXPECT_FALSE(Thumbnails::thumbnail(text.string(), Thumbnails::Size::normal));
    // The extension promises a picture but the contents cannot be decoded, so the failure has to
    // come back as an empty result.
    const auto broken = home->write("broken.png", "not a picture");
    EXPECT_FALSE(Thumbnails::thumbnail(broken.string(), Thumbnails::Size::normal));
}

}  // namespace
