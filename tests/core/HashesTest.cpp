/*
 * Checks CRC-64 and the message digests against fixed known values and against a second way of
 * getting the same result. The CRC is set against a bitwise reference, digests fed in pieces
 * against the one-shot hashed(), and the Md4 class against the MD4 that hashed() gives. Text
 * passed to hashed() must be valid UTF-8 or there is no result, while Data is taken as plain
 * bytes. Random input comes from fixed seeds, so a failing length can be repeated.
 */
#include "Corvix/core/Hashes.h"
#include "Corvix/core/Md4.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace corvix;

namespace {
// The CRC exactly as its definition reads: bit by bit, no table.
std::int64_t referenceCrc64(const std::vector<std::uint8_t>& bytes) {
    // Starts from zero, takes the highest bit first and has no final XOR, so empty input gives 0.
    // A faster form has to keep all three choices to give the same numbers.
    std::uint64_t crc = 0;
    for (std::uint8_t byte : bytes) {
        crc ^= static_cast<std::uint64_t>(byte) << 56;
        // The top bit is tested before the shift drops it; if it was set, the polynomial is XORed
        // in after the shift. Eight rounds use up one input byte.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 63) ? (crc << 1) ^ 0x42F0E1EBA9EA3693ull : crc << 1;
    }
    return static_cast<std::int64_t>(crc);
}

// Calls the Md4 class directly and not through hashed(), so the tests reach this class whichever
// MD4 hashed() uses.
std::string md4Hex(std::string_view text) {
    Md4 md4;
    md4.update(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const auto digest = md4.finish();
    return hexString(digest.data(), digest.size());
}
}  // namespace

TEST(Crc64, MatchesTheCatalogueValues) {
    EXPECT_EQ(crc64(""), 0);
    EXPECT_EQ(crc64("123456789"), 0x6C40DF5F0B497347);
    EXPECT_EQ(crc64("/"), -3441179969441864438);
    // The same 64 bits read as unsigned. The top bit is set, so the signed value is negative, and
    // adding 2^64 to it gives this number.
    EXPECT_EQ(static_cast<std::uint64_t>(crc64("/")), 0xD03E790CC93A650Aull);
    // No normalisation: precomposed and decomposed é are different bytes.
    EXPECT_NE(crc64("caf\xC3\xA9"), crc64("cafe\xCC\x81"));
}

TEST(Crc64, TableFormAgreesWithTheBitwiseDefinitionAtEveryLength) {
    std::mt19937 random(7);
    // Takes each length from 0 to 299, so an error tied to leftover bytes would show. ASSERT stops
    // at the shortest length that fails.
    for (std::size_t length = 0; length < 300; ++length) {
        std::vector<std::uint8_t> bytes(length);
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
        ASSERT_EQ(crc64(bytes.data(), bytes.size()), referenceCrc64(bytes)) << "length " << length;
    }
}

TEST(Digests, KnownValuesInHexAndBase64) {
    // length is in bytes, while the texts are hex and twice as long: 16 bytes of MD5 are 32
    // characters.
    struct Case {
        HashType type;
        std::int32_t length;
        const char* empty;
        const char* abc;
    };
    const std::vector<Case> cases = {
        {HashType::md4, 16, "31d6cfe0d16ae931b73c59d7e0c089c0", "a448017aaf21d8525fc10ae87aa6729d"},
        {HashType::md5, 16, "d41d8cd98f00b204e9800998ecf8427e", "900150983cd24fb0d6963f7d28e17f72"},
        {HashType::sha1, 20, "da39a3ee5e6b4b0d3255bfef95601890afd80709", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {HashType::sha224, 28, "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f",
         "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {HashType::sha256, 32, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {HashType::sha384, 48,
         "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {HashType::sha512, 64,
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(length(c.type), c.length);
        EXPECT_EQ(hashed(platform::Data{}, c.type, HashOutputType::hex), c.empty);
        EXPECT_EQ(hashed("abc", c.type, HashOutputType::hex), c.abc);
        // The overloads for text and for bytes have to agree, as text is digested as its UTF-8
        // bytes.
        EXPECT_EQ(hashed(platform::dataFromString("abc"), c.type, HashOutputType::hex), c.abc);
    }
    // Base64 is made from the 16 raw digest bytes, not from the hex text, which gives 24
    // characters including two of padding.
    EXPECT_EQ(hashed(platform::Data{}, HashType::md5, HashOutputType::base64), "1B2M2Y8AsgTpgAmY7PhCfg==");
}

TEST(Digests, TextThatIsNotUTF8HasNoDigest) {
    // The bytes FF and FE cannot occur in UTF-8. The text overload then returns no value and does
    // not fall back to the raw bytes.
    EXPECT_EQ(hashed("\xFF\xFE", HashType::sha256, HashOutputType::hex), std::nullopt);
    EXPECT_EQ(hashed("\xC3\xA9", HashType::md5, HashOutputType::hex),
              hashed(platform::Data{0xC3, 0xA9}, HashType::md5, HashOutputType::hex));
}

TEST(Digests, IncrementalUpdatesGiveTheOneShotDigest) {
    std::mt19937 random(3);
    platform::Data data(100000);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
    for (HashType type : {HashType::md4, HashType::sha1, HashType::sha512}) {
        Digest digest(type);
        std::size_t offset = 0;
        // The pieces grow as 1, 4, 13, 40, 121 and so on, so updates begin at offsets such as 1,
        // 5, 18 and 58, which do not line up with the block sizes of the hashes.
        for (std::size_t piece = 1; offset < data.size(); piece = piece * 3 + 1) {
            // The last piece is cut to what is left, so offset ends exactly at the data size and
            // the loop stops.
            const std::size_t take = std::min(piece, data.size() - offset);
            digest.update(data.data() + offset, take);
            offset += take;
        }
        EXPECT_EQ(hexString(digest.finish()), hashed(data, type, HashOutputType::hex));
    }
}

TEST(Digests, RSA2048HeaderIsDigestedBeforeTheData) {
    const platform::Data header = {0x30, 0x82, 0x01, 0x22, 0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                   0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00, 0x03, 0x82, 0x01, 0x0f, 0x00};
    EXPECT_EQ(hashWithRSA2048Asn1Header({}, HashType::sha256, HashOutputType::hex),
              "1bdfab9a657d2ef25ff540bef938b0fb78808ee5f95b611df832f4f589d570b8");
    // With empty data the result must equal the plain digest of the 24 header bytes, which ties
    // the header used inside the function to the list above.
    EXPECT_EQ(hashWithRSA2048Asn1Header({}, HashType::sha1, HashOutputType::hex),
              hashed(header, HashType::sha1, HashOutputType::hex));
    EXPECT_EQ(hashWithRSA2048Asn1Header(platform::dataFromString("abc"), HashType::sha256, HashOutputType::base64),
              "SM5aqEBGerNokIipD35DfLZbJiLFJb7+9ay4lP6ZF7k=");
}

TEST(Digests, HexTextIsLowerCaseTwoDigitsPerByte) {
    EXPECT_EQ(hexString(platform::Data{}), "");
    // 0x0f has to become 0f and not f; without the leading zero, different bytes could give the
    // same text.
    EXPECT_EQ(hexString(platform::Data{0x00, 0x0f, 0xff}), "000fff");
    const auto sha512 = hashed("x", HashType::sha512, HashOutputType::hex);
    ASSERT_TRUE(sha512);
    EXPECT_EQ(sha512->size(), 128u);
    EXPECT_EQ(sha512->find_first_not_of("0123456789abcdef"), std::string::npos);
}

// Our own MD4 stands in where OpenSSL has no legacy provider.
TEST(Md4, MatchesTheTestSuiteOfItsDefinition) {
    EXPECT_EQ(md4Hex(""), "31d6cfe0d16ae931b73c59d7e0c089c0");
    EXPECT_EQ(md4Hex("a"), "bde52cb31de33e46245e05fbdbd6fb24");
    EXPECT_EQ(md4Hex("abc"), "a448017aaf21d8525fc10ae87aa6729d");
    EXPECT_EQ(md4Hex("message digest"), "d9130a8164549fe818874806e1c7014b");
    EXPECT_EQ(md4Hex("abcdefghijklmnopqrstuvwxyz"), "d79e1c308aa5bbcdeea8ed63df412da9");
    // These 62 bytes leave no room in the first 64-byte block for the padding mark and the 8-byte
    // length, so the padding runs into a second block.
    EXPECT_EQ(md4Hex("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              "043f8582f241db351ce627e153e7f0e4");
    // 80 bytes are more than one block, so the state has to carry over from the first to the
    // second.
    EXPECT_EQ(md4Hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "e33b4ddc9c38f2199c3e7b164fcc0536");
}

TEST(Md4, AgreesWithTheDigestInUseAtLengthsAroundTheBlockSize) {
    std::mt19937 random(11);
    // MD4 adds at least one padding byte and an 8-byte length. 55 bytes just fit one block (55 + 9
    // = 64) and 56 need a second one; 119 and 120 are the same edge one block later.
    for (std::size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
        platform::Data data(length);
        for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
        Md4 md4;
        md4.update(data.data(), data.size());
        const auto own = md4.finish();
        EXPECT_EQ(hexString(own.data(), own.size()), hashed(data, HashType::md4, HashOutputType::hex)) << length;
    }
}
