/*
 * Runs FileDigests::compute over real files and checks the digests, the progress reports, the
 * error texts and the stop from the callback. Each test writes its input into its own temporary
 * directory and asks for the whole list of hash types in one pass. Digests come back in the order
 * of the requested types, so results are matched to types by index. When a path cannot be read or
 * the callback stops the pass, the error holds the reason and the digests stay empty.
 */
#include "Corvix/core/FileDigests.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace corvix {
namespace {

using quorvel::testing::TemporaryDirectory;

// The order counts: the literal digests for the empty file are listed in this same order, so a
// type added or moved here needs the same change there.
const std::vector<HashType> kAll = {HashType::md4,    HashType::md5,    HashType::sha1,  HashType::sha224,
                                    HashType::sha256, HashType::sha384, HashType::sha512};

TEST(FileDigests, EmptyFileGivesThePublishedDigestsOfNoBytes) {
    TemporaryDirectory folder;
    const auto outcome = FileDigests::compute(folder.write("empty").string(), kAll);
    ASSERT_FALSE(outcome.error) << *outcome.error;
    const std::vector<std::string> expected = {
        "31d6cfe0d16ae931b73c59d7e0c089c0",
        "d41d8cd98f00b204e9800998ecf8427e",
        "da39a3ee5e6b4b0d3255bfef95601890afd80709",
        "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f",
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
        "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
        "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e",
    };
    EXPECT_EQ(outcome.digests, expected);
    // Just a lower bound, since reading an empty file may take too little time to measure.
    EXPECT_GE(outcome.readSeconds, 0.0);
}

// Sizes around the piece boundary: a digest fed piece by piece must equal the
// digest of all bytes at once, whatever the last piece holds.
TEST(FileDigests, PiecesFeedEveryDigestAsOneInput) {
    TemporaryDirectory folder;
    // A fixed seed gives the same content on every run, so a failure can be repeated.
    std::mt19937 random(7);
    // One byte, one byte less than a piece, exactly one piece, and two full pieces with three
    // bytes left over.
    for (const std::size_t size : {std::size_t(1), FileDigests::kChunkBytes - 1, FileDigests::kChunkBytes,
                                   FileDigests::kChunkBytes * 2 + 3}) {
        std::string content(size, '\0');
        for (auto& byte : content) byte = char(random());
        const auto path = folder.write("file" + std::to_string(size), content);
        std::vector<std::uint64_t> progress;
        const auto outcome = FileDigests::compute(path.string(), kAll, [&](std::uint64_t read) {
            progress.push_back(read);
            return true;
        });
        ASSERT_FALSE(outcome.error) << *outcome.error;
        ASSERT_EQ(outcome.digests.size(), kAll.size());
        for (std::size_t i = 0; i < kAll.size(); ++i) {
            // The reference is the one-shot hashed() over the same bytes in memory, so two ways to
            // one digest are compared here, not fixed values.
            EXPECT_EQ(outcome.digests[i], *hashed(reinterpret_cast<const std::uint8_t*>(content.data()), content.size(),
                                                  kAll[i], HashOutputType::hex))
                << hashTypeLabel(kAll[i]) << " of " << size << " bytes";
        }
        ASSERT_FALSE(progress.empty());
        // The callback is given the running total, not the size of the latest piece, so its last
        // value is the file size.
        EXPECT_EQ(progress.back(), size);
        // Division rounded up: one call per piece and no extra call at the end of the file. A size
        // of kChunkBytes gives 1, kChunkBytes * 2 + 3 gives 3.
        EXPECT_EQ(progress.size(), (size + FileDigests::kChunkBytes - 1) / FileDigests::kChunkBytes);
    }
}

TEST(FileDigests, WhatCannotBeReadFailsWithItsReason) {
    TemporaryDirectory folder;
    const auto fifo = folder.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {(folder.path() / "missing").string(), std::strerror(ENOENT)},
        {folder.makeFolder("folder").string(), std::strerror(EISDIR)},
        // Opening a pipe with no writer must neither block nor read for ever.
        {fifo.string(), FileDigests::kNotRegularFileText},
    };
    for (const auto& entry : cases) {
        const auto outcome = FileDigests::compute(entry.path, kAll);
        // ASSERT and not EXPECT, because the next line dereferences the error.
        ASSERT_TRUE(outcome.error) << entry.path;
        EXPECT_EQ(*outcome.error, entry.reason) << entry.path;
        EXPECT_TRUE(outcome.digests.empty());
    }
}

TEST(FileDigests, StoppingAfterAPieceEndsThePassAsCancelled) {
    TemporaryDirectory folder;
    const auto path = folder.write("large", std::string(FileDigests::kChunkBytes * 3, 'x'));
    int pieces = 0;
    // ++pieces < 1 is false on the first call already (1 < 1), so the pass has to end after one of
    // the three pieces. A further call would raise the count to 2.
    const auto outcome = FileDigests::compute(path.string(), kAll, [&](std::uint64_t) { return ++pieces < 1; });
    EXPECT_EQ(pieces, 1);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(*outcome.error, FileDigests::kCancelledText);
    EXPECT_TRUE(outcome.digests.empty());
}

}  // namespace
}  // namespace corvix
