/*
 * Checks several small core helpers: private application folders, typed reads from dictionaries
 * and URLs, a busy flag that does not wait, weakly held delegates, a global list of owners and a
 * cursor over raw memory. The order of calls is part of what is tested, above all for BusyFlag,
 * where some queries also take the flag, and for MemPtr, where advance depends on the value
 * handled just before.
 */
#include "Corvix/core/AppFolders.h"
#include "Corvix/core/BusyFlag.h"
#include "Corvix/core/DictionaryValues.h"
#include "Corvix/core/GlobalOwner.h"
#include "Corvix/core/MemPtr.h"
#include "Corvix/core/URLValues.h"
#include "Corvix/core/WeakObject.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace corvix;

TEST(AppFolders, CreatedOnceWithTheBundleIdentifierAndPrivate) {
    const auto first = FileManager::appCachesDirectory();
    const auto second = FileManager::appCachesDirectory();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.lastPathComponent(), "com.tavistrand.Quorvel");
    EXPECT_TRUE(first.hasDirectoryPath());
    struct stat info {};
    ASSERT_EQ(::stat(first.path().c_str(), &info), 0);
    // The mask drops the file type bits; 0700 gives access to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Keeps the test run out of the user's real cache folder.
    EXPECT_TRUE(first.path().starts_with(quorvel::testing::testHome().string()));
    ASSERT_TRUE(FileManager::applicationScriptsDirectory());
    EXPECT_EQ(FileManager::applicationScriptsDirectory()->lastPathComponent(), "Scripts");
    EXPECT_FALSE(FileManager::removeItem_NoThrow(first.appendingPathComponent("missing", false)));
}

TEST(DictionaryValues, TypedReadsThrowOrFallBack) {
    const platform::PropertyValue::Dictionary dictionary{{"size", "12"}, {"count", 3}};
    try {
        (void)valueForKey<std::int64_t>("size", dictionary);
        FAIL() << "a text read as an integer";
    } catch (const Error& error) {
        // The key travels in the error's domain, while the code stays 0.
        EXPECT_EQ(error.domain(), "valueForKey failed: size");
        EXPECT_EQ(error.code(), 0);
    }
    // A third argument replaces the error with a fallback. The text "12" is not converted, so the
    // result is 0.
    EXPECT_EQ(valueForKey<std::int64_t>("size", dictionary, 0), 0);
    EXPECT_EQ(valueForKey<std::int64_t>("count", dictionary), 3);
    EXPECT_THROW((void)valueForKey<bool>("missing", dictionary), Error);
}

TEST(BusyFlag, NeverWaits) {
    BusyFlag flag;
    // isSet only looks, so asking twice gives the same answer. isIdle and isBusy also take the
    // flag when they find it free.
    EXPECT_FALSE(flag.isSet());
    EXPECT_FALSE(flag.isSet());
    EXPECT_TRUE(flag.isIdle());   // now held
    EXPECT_FALSE(flag.isIdle());
    EXPECT_TRUE(flag.isBusy());
    flag.nolongerBusy();
    EXPECT_FALSE(flag.isBusy());  // free, and now held again
    EXPECT_TRUE(flag.isSet());
    flag.nolongerBusy();
    flag.set();
    flag.set();
    EXPECT_TRUE(flag.isSet());
}

namespace {
struct Delegate : Object {};
struct OtherDelegate : Object {};
}  // namespace

TEST(WeakDelegates, ReleasedAndMistypedDelegatesAreSkipped) {
    MultiDelegatesStorage delegates;
    auto first = std::make_shared<Delegate>();
    auto second = std::make_shared<Delegate>();
    auto other = std::make_shared<OtherDelegate>();
    delegates.addDelegate(first);
    delegates.addDelegate(second);
    delegates.addDelegate(other);
    // The storage holds delegates weakly, so dropping the last shared_ptr is enough; no remove
    // call is needed.
    first.reset();
    const auto live = delegates.delegatesAs<Delegate>();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0], second);
    // Three were added. The typed read pruned the released one but kept the live one of another
    // type.
    EXPECT_EQ(delegates.list.size(), 2u);
    struct Unused : Object {};
    EXPECT_TRUE(delegates.delegatesAs<Unused>().empty());

    // The list is global, so counts are taken relative to its size at the start.
    const auto before = GlobalOwner::count();
    GlobalOwner::add(second);
    GlobalOwner::add(second);
    // Two adds and one remove leave one entry, so each add needs its own remove. Removing other,
    // which was not added, changes nothing.
    GlobalOwner::remove(second.get());
    EXPECT_EQ(GlobalOwner::count(), before + 1);
    GlobalOwner::remove(other.get());
    EXPECT_EQ(GlobalOwner::count(), before + 1);
    GlobalOwner::remove(second.get());
}

TEST(MemPtr, ReadsAndWritesPackedValues) {
    std::uint8_t buffer[16] = {1, 0, 0, 0, 2, 0};
    MemPtr reader(static_cast<const void*>(buffer));
    EXPECT_EQ(reader.valueAs<std::uint32_t>(), 1u);
    // Moves on by the size of the last value read, here 4 bytes, and returns a new cursor whose
    // own last size starts at 0.
    auto next = reader.advance();
    EXPECT_EQ(next.address, buffer + 4);
    EXPECT_EQ(next.sizeOfLastValueAsType, 0);
    EXPECT_EQ(next.valueAs<std::uint16_t>(), 2u);

    auto writer = MemPtr::calloc(16);
    ASSERT_TRUE(writer);
    writer->store<std::uint64_t>(0x0102030405060708ULL);
    auto after = writer->advance();
    // The total carries over to the new cursor: 8 bytes here, and 1 more makes 9.
    EXPECT_EQ(after.bytesWrittenSinceInitialInit(), 8);
    after.store<std::uint8_t>(9);
    EXPECT_EQ(after.bytesWrittenSinceInitialInit(), 9);
    // writer still points to the start of the block, which is the address that must be freed;
    // after points inside it.
    MemPtr::free(writer->address);
}

TEST(URLValues, TypedResourceValues) {
    quorvel::testing::TemporaryDirectory dir;
    const auto folder = platform::URL::fileURL(dir.makeFolder("sub").string(), true);
    const auto file = platform::URL::fileURL(dir.write(".hidden.txt", "x").string(), false);
    EXPECT_EQ(value<bool>(folder, URLValues::isDirectoryKey), true);
    EXPECT_EQ(value<bool>(file, URLValues::isDirectoryKey), false);
    // Asking for a boolean value as text gives an empty result, not a converted one.
    EXPECT_FALSE(value<std::string>(folder, URLValues::isDirectoryKey));
    EXPECT_EQ(value<bool>(file, URLValues::isHiddenKey), true);
    EXPECT_EQ(value<std::string>(file, URLValues::localizedNameKey), ".hidden.txt");
    EXPECT_EQ(value<platform::URL>(file, URLValues::parentDirectoryURLKey)->path(), dir.path().string());
    EXPECT_TRUE(volume(file));
    EXPECT_EQ(value<bool>(platform::URL::fileURL("/", true), URLValues::isVolumeKey), true);
    // Empty here means that no value could be read, unlike the false that an existing plain file
    // gives above.
    EXPECT_FALSE(value<bool>(folder.appendingPathComponent("gone", false), URLValues::isDirectoryKey));
    EXPECT_TRUE(isReachable(file));
    EXPECT_FALSE(isReachable(folder.appendingPathComponent("gone", false)));
}
