/*
 * Tests CAES against an independent AES oracle and against its own round trips. Each plain run is
 * zero-padded to a multiple of 16 bytes that leaves four bytes for a little-endian length trailer,
 * then encrypted under a key made from the low bytes of the key text and a fixed initial chain.
 * KeyBytes and PaddedRun rebuild that key and run without the class, so oracle output can be
 * compared byte for byte. Further groups cover the hex text form, the buffer and byte entry
 * points, decrypting sub-ranges of joined records, and malformed or random input that must fail
 * and leave the output untouched.
 */
#include "crypto/aes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/hex_codec.h"
#include "crypto/key_material.h"
#include "crypto/rijndael.h"
#include "crypto_test_util.h"

namespace cryptolibrary {
namespace {

using cryptotest::Bytes;
using cryptotest::OracleMode;

// The 16 bytes the class chains from in CBC and CFB; ECB oracle calls also receive it, but the
// oracle ignores it there.
const Bytes kChain(mqttdrv::keymaterial::kInitialChain, mqttdrv::keymaterial::kInitialChain + 16);

// The AES key a key text stands for: low bytes of its first 16 units, zero-filled.
Bytes KeyBytes(std::u16string_view keyText) {
    Bytes key(16, 0);
    // Units past the sixteenth are dropped and a short text leaves the rest at zero; u"abc" gives
    // 0x61 0x62 0x63 followed by 13 zero bytes.
    for (std::size_t i = 0; i < keyText.size() && i < 16; ++i) {
        key[i] = static_cast<uint8_t>(keyText[i] & 0xff);
    }
    return key;
}

// What a protected run looks like before encryption, built independently of the class.
Bytes PaddedRun(const Bytes& plain, std::size_t paddedLength, int32_t trailer) {
    // Zero-filled so the gap between the plain bytes and the trailer is zero padding; plain must
    // fit in paddedLength - 4.
    Bytes run(paddedLength, 0);
    std::memcpy(run.data(), plain.data(), plain.size());
    // Converting to unsigned first lets the negative trailers used by TrailerBoundsAreChecked
    // shift as defined bit patterns.
    const auto t = static_cast<uint32_t>(trailer);
    // The trailer fills the last four bytes, low byte first; trailer 14 in a 32-byte run puts 0x0E
    // at index 28 and zeros at 29 to 31.
    for (int i = 0; i < 4; ++i) run[paddedLength - 4 + i] = static_cast<uint8_t>(t >> (8 * i));
    return run;
}

// Turns raw cipher bytes from EncryptBytes into the hex form that DecryptText reads.
std::u16string ToHex(const Bytes& bytes) {
    std::u16string hex;
    mqttdrv::BytesToHex(bytes, hex);
    return hex;
}

// ---- Format -------------------------------------------------------------------------------

TEST(CAESFormat, PaddedLengthLeavesRoomForTheTrailer) {
    struct Case {
        int32_t in, padded;
    };
    CAES aes(u"key");
    // The expected padded length is the smallest multiple of 16 that holds in + 4 bytes: 12 + 4 =
    // 16 fits one block, 13 + 4 = 17 needs 32, and 29 + 4 = 33 needs 48.
    for (const Case& c : {Case{1, 16}, Case{11, 16}, Case{12, 16}, Case{13, 32}, Case{14, 32},
                          Case{16, 32}, Case{28, 32}, Case{29, 48}, Case{100, 112}}) {
        const Bytes plain(static_cast<std::size_t>(c.in), 0x61);
        // 0xEE marks bytes the call must leave alone; a capacity of 200 is enough for every case.
        Bytes out(200, 0xEE);
        EXPECT_EQ(aes.EncryptBuffer(plain.data(), out.data(), c.in, 200), c.padded) << c.in;
        // Nothing is written past the padded length.
        EXPECT_EQ(out[static_cast<std::size_t>(c.padded)], 0xEE) << c.in;
    }
}

// AES-128-CBC of libcrypto, keyed with the text's low bytes and the fixed initial chain, reads
// exactly the plain bytes, zero padding and the little-endian length.
TEST(CAESFormat, CipherTextIsAes128CbcOfPaddingAndLittleEndianLength) {
    const std::u16string keyText = u"Secret key text!";
    CAES aes(keyText);
    std::mt19937 rng(5);
    // The lengths straddle block edges: 12 and 13 sit on either side of the one-block limit, and
    // 200 spans many blocks.
    for (int32_t length : {1, 12, 13, 14, 16, 31, 200}) {
        const Bytes plain = cryptotest::RandomBytes(rng, static_cast<std::size_t>(length));
        Bytes cipher;
        ASSERT_TRUE(aes.EncryptBytes(plain, &cipher));
        // Decrypting with the oracle (encrypt = false) exposes the whole padded run, trailer
        // included.
        const Bytes run =
            cryptotest::OracleAes(OracleMode::Cbc, false, KeyBytes(keyText), kChain, cipher);
        // The trailer must equal the plain length, and cipher.size() serves as the padded length.
        EXPECT_EQ(run, PaddedRun(plain, cipher.size(), length)) << length;
    }
}

TEST(CAESFormat, TrailerOfFourteenBytesInThirtyTwo) {
    CAES aes(u"k");
    const Bytes plain(14, 0x7A);
    uint8_t cipher[32];
    // 14 + 4 = 18 exceeds one block, so 32 bytes are needed and the capacity is exactly enough.
    ASSERT_EQ(aes.EncryptBuffer(plain.data(), cipher, 14, 32), 32);
    uint8_t back[32];
    // The return value is the trailer's length, yet all 32 bytes of back are written, so the
    // padding and trailer past it can be inspected.
    EXPECT_EQ(aes.DecryptBuffer(cipher, back, 32, 32), 14);
    Bytes tail(18, 0);  // zero padding, then 14 as a 32-bit little-endian integer
    // Index 14 of the tail is byte 28 of the run, which holds the trailer's low byte.
    tail[14] = 0x0E;
    EXPECT_EQ(Bytes(back + 14, back + 32), tail);
}

TEST(CAESFormat, OtherModesFollowTheirChaining) {
    const std::u16string keyText = u"mode key";
    const Bytes plain(40, 0x31);
    // Each pair matches a class mode with the oracle mode that must agree with it; CBC, the
    // default, is covered above.
    for (const auto& [mode, oracle] :
         {std::pair{CRijndael::ECB, OracleMode::Ecb}, std::pair{CRijndael::CFB, OracleMode::Cfb}}) {
        CAES aes(keyText, mode);
        EXPECT_EQ(aes.Mode(), mode);
        Bytes cipher;
        ASSERT_TRUE(aes.EncryptBytes(plain, &cipher));
        // 40 + 4 = 44 rounds up to 48, so the oracle must see a three-block run with trailer 40.
        EXPECT_EQ(cryptotest::OracleAes(oracle, false, KeyBytes(keyText), kChain, cipher),
                  PaddedRun(plain, 48, 40));
        Bytes back;
        ASSERT_TRUE(aes.DecryptBytes(cipher, &back));
        EXPECT_EQ(back, plain);
    }
}

TEST(CAESFormat, UnknownModeFailsWithoutThrowing) {
    // Mode 7 is taken as unknown; construction still succeeds and only the calls report failure.
    CAES aes(u"k", 7);
    const Bytes plain(5, 1);
    // out starts non-empty so the last check can show that failed calls leave it as it was.
    Bytes out = {9};
    EXPECT_FALSE(aes.EncryptBytes(plain, &out));
    EXPECT_FALSE(aes.DecryptBytes(Bytes(16, 0), &out));
    EXPECT_EQ(out, Bytes{9});
}

// ---- Key text -----------------------------------------------------------------------------

TEST(CAESKey, OnlyTheLowBytesOfTheFirstSixteenUnitsCount) {
    const Bytes plain = {1, 2, 3};
    // Each call builds a fresh CAES from the key text, so the text alone decides the cipher bytes.
    auto encrypt = [&](std::u16string key) {
        Bytes cipher;
        EXPECT_TRUE(CAES(std::move(key)).EncryptBytes(plain, &cipher));
        return cipher;
    };
    EXPECT_EQ(encrypt(u"0123456789ABCDEF"), encrypt(u"0123456789ABCDEF and more"));
    // Changing the sixteenth unit must change the cipher, so that unit still counts.
    EXPECT_NE(encrypt(u"0123456789ABCDEF"), encrypt(u"0123456789ABCDEX"));
    // U+0141 reduces to 0x41 'A'.
    EXPECT_EQ(encrypt(u"\u0141bc"), encrypt(u"Abc"));
    // A short key is padded with zero bytes.
    const Bytes threeUnits = encrypt(u"abc");
    // The explicit length keeps the embedded zero units, which must act like the zero fill of the
    // three-unit key.
    EXPECT_EQ(threeUnits, encrypt(std::u16string(u"abc\0\0\0\0", 7)));
    // The oracle key is KeyBytes(u"abc") written out, and the run is the three plain bytes, 9 zero
    // bytes, then trailer 3.
    EXPECT_EQ(cryptotest::OracleAes(OracleMode::Cbc, false,
                                    cryptotest::Hex("61626300000000000000000000000000"), kChain,
                                    threeUnits),
              PaddedRun(plain, 16, 3));
    // The empty key text is the all-zero key, not a failure.
    EXPECT_EQ(encrypt(u""), encrypt(std::u16string(16, u'\0')));
}

// ---- Text forms ---------------------------------------------------------------------------

TEST(CAESText, LengthsOfTheHexForm) {
    struct Case {
        std::u16string text;
        std::size_t hexLength;
    };
    CAES aes(u"text key");
    // The hex length is twice the padded size of the UTF-16LE text plus a two-byte zero unit. Five
    // units give 12 + 4 = 16 bytes and 32 digits. Six units give 14 + 4 = 18, rounded up to 32
    // bytes and 64 digits. 100 units give 206, rounded up to 208 bytes and 416 digits.
    for (const Case& c : {Case{u"", 32}, Case{u"abcde", 32}, Case{u"abcdef", 64},
                          Case{std::u16string(100, u'x'), 416}}) {
        std::u16string hex;
        ASSERT_TRUE(aes.EncryptText(c.text, &hex));
        EXPECT_EQ(hex.size(), c.hexLength) << c.text.size();
        // Only upper-case digits may appear.
        for (char16_t ch : hex) {
            EXPECT_TRUE((ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'F'));
        }
    }
}

TEST(CAESText, EncryptsTheUtf16LeBytesAndTheTerminatingUnit) {
    const std::u16string keyText = u"k";
    std::u16string hex;
    // U+20AC fills both bytes of its unit, so it shows whether the high byte of each unit is
    // encrypted.
    ASSERT_TRUE(CAES(keyText).EncryptText(u"A\u20AC", &hex));
    Bytes cipher;
    ASSERT_TRUE(mqttdrv::HexToBytes(hex, cipher));
    // The expected run is the two units low byte first, a zero unit, zero padding, and trailer 6,
    // which counts the terminator's bytes.
    EXPECT_EQ(cryptotest::OracleAes(OracleMode::Cbc, false, KeyBytes(keyText), kChain, cipher),
              PaddedRun(cryptotest::Hex("4100AC200000"), 16, 6));
}

TEST(CAESText, SameTextSameKeyGivesSameHex) {
    std::u16string first;
    std::u16string second;
    ASSERT_TRUE(CAES(u"k1").EncryptText(u"repeat me", &first));
    ASSERT_TRUE(CAES(u"k1").EncryptText(u"repeat me", &second));
    // The initial chain is fixed, so output is deterministic: equal key and text give equal hex,
    // and here only the key changes it.
    EXPECT_EQ(first, second);
    ASSERT_TRUE(CAES(u"k2").EncryptText(u"repeat me", &second));
    EXPECT_NE(first, second);
}

TEST(CAESText, RoundTrips) {
    CAES aes(u"round trip key");
    std::u16string longText;
    // The values run upward from 0x20 and are never zero, so no unit cuts the text short.
    for (int i = 0; i < 5000; ++i) longText.push_back(static_cast<char16_t>(0x20 + i % 0x7000));
    for (const std::u16string& text :
         {std::u16string(u""), std::u16string(u"a"), std::u16string(u"abcde"),
          std::u16string(u"abcdef"), std::u16string(u"user@example.com"),
          std::u16string(u"p\u00E4ss \u20AC \U0001F600 \uFFFF"), longText}) {
        std::u16string hex;
        ASSERT_TRUE(aes.EncryptText(text, &hex));
        // back starts non-empty to show that DecryptText replaces its content rather than
        // appending to it.
        std::u16string back = u"old";
        ASSERT_TRUE(aes.DecryptText(hex, &back));
        EXPECT_EQ(back, text);
    }
}

TEST(CAESText, TextEndsAtItsFirstZeroUnit) {
    CAES aes(u"k");
    std::u16string withZero;
    std::u16string plain;
    // Length 5 keeps the zero unit in the string; encryption stops there, so "cd" is never
    // encrypted.
    ASSERT_TRUE(aes.EncryptText(std::u16string(u"ab\0cd", 5), &withZero));
    ASSERT_TRUE(aes.EncryptText(u"ab", &plain));
    EXPECT_EQ(withZero, plain);
}

TEST(CAESText, LowerCaseHexDecryptsToo) {
    CAES aes(u"k");
    std::u16string hex;
    ASSERT_TRUE(aes.EncryptText(u"Case", &hex));
    for (auto& ch : hex) {
        // Adding 32 maps 'A' to 'F' onto 'a' to 'f'.
        if (ch >= u'A' && ch <= u'F') ch = static_cast<char16_t>(ch + 32);
    }
    std::u16string back;
    ASSERT_TRUE(aes.DecryptText(hex, &back));
    EXPECT_EQ(back, u"Case");
}

// Plain bytes that do not end in a zero unit: the call succeeds and the output stays as it was.
TEST(CAESText, PlainWithoutTerminatorSucceedsAndLeavesOutputAlone) {
    CAES aes(u"k");
    Bytes cipher;
    ASSERT_TRUE(aes.EncryptBytes(cryptotest::Hex("41004200"), &cipher));
    std::u16string out = u"unchanged";
    EXPECT_TRUE(aes.DecryptText(ToHex(cipher), &out));
    EXPECT_EQ(out, u"unchanged");
    // One plain byte is too few for a text.
    ASSERT_TRUE(aes.EncryptBytes(Bytes{0}, &cipher));
    EXPECT_FALSE(aes.DecryptText(ToHex(cipher), &out));
    EXPECT_EQ(out, u"unchanged");
}

TEST(CAESText, NullOutputsFail) {
    CAES aes(u"k");
    Bytes cipher;
    ASSERT_TRUE(aes.EncryptBytes(Bytes{1, 2}, &cipher));
    // Every entry point that takes an output pointer must reject null by returning false.
    EXPECT_FALSE(aes.EncryptText(u"x", nullptr));
    EXPECT_FALSE(aes.DecryptText(ToHex(cipher), nullptr));
    EXPECT_FALSE(aes.EncryptBytes(Bytes{1}, nullptr));
    EXPECT_FALSE(aes.DecryptBytes(cipher, nullptr));
    EXPECT_FALSE(aes.DecryptToText(cipher, nullptr));
    EXPECT_FALSE(aes.DecryptRangeToText(cipher, 0, cipher.size(), nullptr));
}

// ---- Buffers and bytes --------------------------------------------------------------------

TEST(CAESBuffer, LengthAndCapacityRules) {
    CAES aes(u"k");
    uint8_t in[64] = {1, 2, 3};
    uint8_t out[64] = {};
    // Zero or negative lengths are not errors: nothing is encrypted and 0 is returned.
    EXPECT_EQ(aes.EncryptBuffer(in, out, 0, 64), 0);
    EXPECT_EQ(aes.EncryptBuffer(in, out, -3, 64), 0);
    // 13 + 4 = 17 needs 32 bytes, one more than the capacity.
    EXPECT_EQ(aes.EncryptBuffer(in, out, 13, 31), -1);
    EXPECT_EQ(aes.EncryptBuffer(nullptr, out, 13, 64), -1);
    EXPECT_EQ(aes.EncryptBuffer(in, nullptr, 13, 64), -1);
    EXPECT_EQ(aes.EncryptBuffer(in, out, 0x7FFFFFF0, 0x7FFFFFFF), -1);  // padded length overflows

    // 20 + 4 = 24 rounds up to 32; this run feeds the decrypt checks below.
    ASSERT_EQ(aes.EncryptBuffer(in, out, 20, 64), 32);
    uint8_t plain[64] = {};
    EXPECT_EQ(aes.DecryptBuffer(out, plain, 0, 64), 0);
    EXPECT_EQ(aes.DecryptBuffer(out, plain, -16, 64), 0);
    // Cipher lengths must be whole blocks, so 31 and 17 are rejected, and so is a capacity below
    // the run length.
    EXPECT_EQ(aes.DecryptBuffer(out, plain, 31, 64), -1);
    EXPECT_EQ(aes.DecryptBuffer(out, plain, 17, 64), -1);
    EXPECT_EQ(aes.DecryptBuffer(out, plain, 32, 31), -1);
    EXPECT_EQ(aes.DecryptBuffer(nullptr, plain, 32, 64), -1);
    EXPECT_EQ(aes.DecryptBuffer(out, nullptr, 32, 64), -1);
    // With valid arguments the result is the plain length from the trailer, 20, not the 32 bytes
    // decrypted.
    EXPECT_EQ(aes.DecryptBuffer(out, plain, 32, 32), 20);
    EXPECT_EQ(Bytes(plain, plain + 3), (Bytes{1, 2, 3}));
}

// Trailers written with libcrypto: acceptable from 0 up to the run length, rejected beyond it
// and when negative.
TEST(CAESBuffer, TrailerBoundsAreChecked) {
    const std::u16string keyText = u"trailer";
    CAES aes(keyText);
    struct Case {
        int32_t trailer, expected;
    };
    // A trailer may name any length up to the whole 32-byte run, even one reaching into the
    // padding or the trailer itself; 33, negative values and both extremes return -1.
    for (const Case& c : {Case{0, 0}, Case{5, 5}, Case{28, 28}, Case{32, 32}, Case{33, -1},
                          Case{-1, -1}, Case{0x7FFFFFFF, -1}, Case{INT32_MIN, -1}}) {
        // Encrypting with the oracle (encrypt = true) builds runs with trailers the class itself
        // would never write.
        const Bytes cipher = cryptotest::OracleAes(OracleMode::Cbc, true, KeyBytes(keyText), kChain,
                                                   PaddedRun(Bytes(5, 0x41), 32, c.trailer));
        Bytes plain(32);
        EXPECT_EQ(aes.DecryptBuffer(cipher.data(), plain.data(), 32, 32), c.expected) << c.trailer;
    }
}

TEST(CAESBytes, RoundTripOverManyLengths) {
    CAES aes(u"bytes key");
    std::mt19937 rng(11);
    // Every length from 0 to 70 passes the points where the padded size steps up, such as 12 to 13
    // and 28 to 29.
    for (std::size_t length = 0; length <= 70; ++length) {
        const Bytes plain = cryptotest::RandomBytes(rng, length);
        Bytes cipher;
        ASSERT_TRUE(aes.EncryptBytes(plain, &cipher));
        EXPECT_EQ(cipher.size() % 16, 0u);
        // A non-empty start shows that the output is replaced.
        Bytes back = {0xEE};
        ASSERT_TRUE(aes.DecryptBytes(cipher, &back));
        EXPECT_EQ(back, plain) << length;
    }
}

TEST(CAESBytes, EmptyInputGivesEmptyOutput) {
    CAES aes(u"k");
    // Empty bytes succeed with empty output, whereas an empty text still encrypts its terminating
    // unit into one block.
    Bytes out = {1};
    EXPECT_TRUE(aes.EncryptBytes(Bytes{}, &out));
    EXPECT_TRUE(out.empty());
    out = {1};
    EXPECT_TRUE(aes.DecryptBytes(Bytes{}, &out));
    EXPECT_TRUE(out.empty());
}

// ---- Ranges -------------------------------------------------------------------------------

TEST(CAESRange, DecryptsOneRecordOutOfSeveral) {
    CAES aes(u"range key");
    Bytes first;
    Bytes second;
    // The explicit length keeps each record's terminating zero unit in the plain bytes.
    ASSERT_TRUE(aes.EncryptBytes(cryptotest::Utf16Le(std::u16string(u"first\0", 6)), &first));
    ASSERT_TRUE(
        aes.EncryptBytes(cryptotest::Utf16Le(std::u16string(u"second one\0", 11)), &second));
    // Each record is whole blocks, so the second starts at first.size(), on a block boundary.
    Bytes joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    std::u16string out;
    // Ranges are half-open: begin is the record's first cipher byte, and end is one past its last.
    ASSERT_TRUE(aes.DecryptRangeToText(joined, first.size(), joined.size(), &out));
    EXPECT_EQ(out, u"second one");
    ASSERT_TRUE(aes.DecryptRangeToText(joined, 0, first.size(), &out));
    EXPECT_EQ(out, u"first");
    ASSERT_TRUE(aes.DecryptToText(second, &out));
    EXPECT_EQ(out, u"second one");
}

TEST(CAESRange, BadRangesFailAndLeaveOutputAlone) {
    CAES aes(u"range key");
    Bytes cipher;
    ASSERT_TRUE(aes.EncryptBytes(cryptotest::Utf16Le(std::u16string(u"abc\0", 4)), &cipher));
    std::u16string out = u"unchanged";
    // An end past the data, an empty range, begin after end, and a begin off the block grid must
    // each fail without writing.
    EXPECT_FALSE(aes.DecryptRangeToText(cipher, 0, cipher.size() + 1, &out));
    EXPECT_FALSE(aes.DecryptRangeToText(cipher, 16, 16, &out));
    EXPECT_FALSE(aes.DecryptRangeToText(cipher, 17, 16, &out));
    EXPECT_FALSE(aes.DecryptRangeToText(cipher, 1, cipher.size(), &out));
    EXPECT_FALSE(aes.DecryptToText(Bytes{}, &out));
    EXPECT_EQ(out, u"unchanged");
}

// Without a terminating unit, 12 plain bytes are followed directly by the length trailer; the
// text stops at the plain length instead of taking the trailer for characters.
TEST(CAESRange, TextStopsAtThePlainLength) {
    CAES aes(u"k");
    Bytes cipher;
    ASSERT_TRUE(aes.EncryptBytes(cryptotest::Utf16Le(u"abcdef"), &cipher));
    ASSERT_EQ(cipher.size(), 16u);
    std::u16string out;
    ASSERT_TRUE(aes.DecryptToText(cipher, &out));
    EXPECT_EQ(out, u"abcdef");
}

// ---- Hostile input ------------------------------------------------------------------------

TEST(CAESHostile, MalformedHexNeverDecrypts) {
    CAES aes(u"hostile");
    std::u16string good;
    ASSERT_TRUE(aes.EncryptText(u"a perfectly good secret", &good));
    // good holds 23 units plus a terminator, 48 bytes, which the trailer rounds up to 64 bytes, or
    // 128 digits.
    const std::u16string cases[] = {
        u"",
        u"A",
        good.substr(0, good.size() - 1),   // odd
        good.substr(0, good.size() - 2),   // one byte short of whole blocks
        good.substr(0, 30),                // less than a block
        good.substr(0, good.size() - 32),  // a whole block lost: the trailer is gone
        u"ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ",
        std::u16string(32, u'\u4E00'),
    };
    for (const std::u16string& hex : cases) {
        std::u16string out = u"unchanged";
        EXPECT_FALSE(aes.DecryptText(hex, &out)) << hex.size();
        EXPECT_EQ(out, u"unchanged");
    }
}

TEST(CAESHostile, WrongKeyFailsOrLeavesTheOutput) {
    std::u16string hex;
    ASSERT_TRUE(CAES(u"right key").EncryptText(u"secret", &hex));
    std::u16string out = u"unchanged";
    // Under another key the trailer decrypts to unrelated bytes, and here the call must report
    // failure.
    EXPECT_FALSE(CAES(u"wrong key").DecryptText(hex, &out));
    EXPECT_EQ(out, u"unchanged");
}

// Random cipher texts of every small length, random hex and huge input: no crash, no throw, no
// output larger than the input.
TEST(CAESHostile, GarbageOfAnyLengthIsHandled) {
    CAES aes(u"fuzz key");
    std::mt19937 rng(424242);
    for (int trial = 0; trial < 2000; ++trial) {
        // Lengths 0 to 96 repeat, so sizes both on and off the 16-byte grid are tried many times.
        const Bytes garbage = cryptotest::RandomBytes(rng, static_cast<std::size_t>(trial % 97));
        Bytes plain;
        if (aes.DecryptBytes(garbage, &plain)) {
            // A trailer may not exceed the run length, so accepted plain output cannot outgrow the
            // input.
            EXPECT_LE(plain.size(), garbage.size());
        }
        std::u16string text;
        if (aes.DecryptToText(garbage, &text)) {
            // Each UTF-16 unit takes two bytes, which bounds the text length.
            EXPECT_LE(text.size(), garbage.size() / 2);
        }
        std::u16string hexText;
        // Each unit repeats its byte in both halves, giving mostly non-hex characters; the results
        // of these calls are not checked, only that they return.
        for (uint8_t b : garbage) hexText.push_back(static_cast<char16_t>(b | (b << 8)));
        aes.DecryptText(hexText, &text);
        aes.DecryptText(ToHex(garbage), &text);
    }
    const std::u16string huge(4u << 20, u'F');  // 2 MiB of 0xFF bytes
    std::u16string out = u"unchanged";
    EXPECT_FALSE(aes.DecryptText(huge, &out));
    EXPECT_EQ(out, u"unchanged");
    // One more digit makes the count odd.
    EXPECT_FALSE(aes.DecryptText(huge + u"F", &out));
}

}  // namespace
}  // namespace cryptolibrary
