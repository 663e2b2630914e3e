/*
 * Checks CRijndael against its own error messages, published single-block vectors, published
 * chaining vectors and libcrypto's EVP AES. Each CRijndael object keeps a chain that EncryptBlocks
 * and DecryptBlocks carry on from one call to the next, so several calls continue one run. Only
 * ResetChain or a new SetKey brings the chain back to the one SetKey was given, which is why the
 * tests reset between encrypting and decrypting on one object. MessageOf, Encrypt and Decrypt wrap
 * the calls so each test compares error texts and whole byte runs.
 */
#include "crypto/rijndael.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto_test_util.h"

namespace cryptolibrary {
namespace {

using cryptotest::Bytes;
using cryptotest::Hex;
using cryptotest::OracleMode;

// Returns the runtime_error's text, or a fixed marker when nothing is thrown, so a call that
// should fail but does not shows up as an unequal string instead of an unhandled path. Any other
// exception type escapes and fails the test.
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// The output is as long as the input because no mode pads. Each call moves the object's chain on,
// so two calls in a row continue one run.
Bytes Encrypt(CRijndael& cipher, const Bytes& in, int32_t mode) {
    Bytes out(in.size());
    cipher.EncryptBlocks(in.data(), out.data(), in.size(), mode);
    return out;
}

// Same sizing and chain behaviour as Encrypt, in the other direction.
Bytes Decrypt(CRijndael& cipher, const Bytes& in, int32_t mode) {
    Bytes out(in.size());
    cipher.DecryptBlocks(in.data(), out.data(), in.size(), mode);
    return out;
}

// ---- Misuse -------------------------------------------------------------------------------

TEST(CRijndaelMisuse, KeySetupRaisesItsThreeMessagesInOrder) {
    // Both buffers are 32 bytes, so any key or block length the class accepts reads only inside
    // them.
    const Bytes key(32, 1);
    const Bytes chain(32, 2);
    CRijndael cipher;
    // A null key gives "Empty key" even when both lengths are valid.
    EXPECT_EQ(MessageOf([&] { cipher.SetKey(nullptr, chain.data(), 16, 16); }), "Empty key");
    // A null key is reported before bad lengths.
    EXPECT_EQ(MessageOf([&] { cipher.SetKey(nullptr, chain.data(), 20, 20); }), "Empty key");
    // With a non-null key, the key length is checked before the block length: 20/16, 20/20 and
    // 0/16 all give the key-length message.
    EXPECT_EQ(MessageOf([&] { cipher.SetKey(key.data(), chain.data(), 20, 16); }),
              "Incorrect key length");
    EXPECT_EQ(MessageOf([&] { cipher.SetKey(key.data(), chain.data(), 20, 20); }),
              "Incorrect key length");
    EXPECT_EQ(MessageOf([&] { cipher.SetKey(key.data(), chain.data(), 0, 16); }),
              "Incorrect key length");
    // Only a valid key length reaches the block-length check, where 20 and 64 are both rejected.
    EXPECT_EQ(MessageOf([&] { cipher.SetKey(key.data(), chain.data(), 16, 20); }),
              "Incorrect block length");
    EXPECT_EQ(MessageOf([&] { cipher.SetKey(key.data(), chain.data(), 32, 64); }),
              "Incorrect block length");
    // None of the failed calls leaves a key in place on a fresh object.
    EXPECT_FALSE(cipher.IsKeyInitialized());
}

// Every block and chain operation, including XorWithChain and ResetChain, needs a key first,
// because SetKey is what installs the key schedule and the chain.
TEST(CRijndaelMisuse, EveryOperationBeforeKeySetupRaisesObjectNotInitialized) {
    CRijndael cipher;
    uint8_t block[32] = {};
    uint8_t out[32] = {};
    const std::string expected = "Object not Initialized";
    EXPECT_EQ(MessageOf([&] { cipher.EncryptBlock(block, out); }), expected);
    EXPECT_EQ(MessageOf([&] { cipher.DecryptBlock(block, out); }), expected);
    EXPECT_EQ(MessageOf([&] { cipher.EncryptBlocks(block, out, 16, CRijndael::CBC); }), expected);
    EXPECT_EQ(MessageOf([&] { cipher.DecryptBlocks(block, out, 16, CRijndael::CBC); }), expected);
    EXPECT_EQ(MessageOf([&] { cipher.XorWithChain(block); }), expected);
    EXPECT_EQ(MessageOf([&] { cipher.ResetChain(); }), expected);
    // Initialisation is checked before the length.
    EXPECT_EQ(MessageOf([&] { cipher.EncryptBlocks(block, out, 17, CRijndael::ECB); }), expected);
}

// Each length here is wrong for every block size. 0 has no block at all, 15 and 17 are not
// multiples of 16, 24 or 32, and blockSize + 8 (24, 32 or 40) is never a multiple of its own block
// size.
TEST(CRijndaelMisuse, RunsOfPartialOrNoBlocksRaiseDataNotMultipleOfBlockSize) {
    const Bytes key(16, 7);
    // 64-byte buffers hold the longest length tried, 32 + 8 = 40, so a length that was accepted by
    // mistake would still stay in bounds.
    uint8_t in[64] = {};
    uint8_t out[64] = {};
    for (int32_t blockSize : {16, 24, 32}) {
        CRijndael cipher;
        // The chain is null here, which these length checks do not depend on.
        cipher.SetKey(key.data(), nullptr, 16, blockSize);
        for (std::size_t length : {std::size_t{0}, std::size_t{17}, std::size_t{15},
                                   static_cast<std::size_t>(blockSize) + 8}) {
            for (int32_t mode : {CRijndael::ECB, CRijndael::CBC, CRijndael::CFB}) {
                EXPECT_EQ(MessageOf([&] { cipher.EncryptBlocks(in, out, length, mode); }),
                          "Data not multiple of Block Size")
                    << "block " << blockSize << " length " << length;
                EXPECT_EQ(MessageOf([&] { cipher.DecryptBlocks(in, out, length, mode); }),
                          "Data not multiple of Block Size");
            }
        }
    }
}

// 3 and -1 are values the class must reject as modes; encrypting and decrypting are checked
// separately.
TEST(CRijndaelMisuse, UnknownChainingModeRaisesInsteadOfFallingBackToEcb) {
    const Bytes key(16, 7);
    uint8_t in[16] = {};
    uint8_t out[16] = {};
    CRijndael cipher;
    // The two-argument form uses the default lengths, which give a 16-byte block, as the
    // FailedKeySetup test checks.
    cipher.SetKey(key.data(), nullptr);
    EXPECT_EQ(MessageOf([&] { cipher.EncryptBlocks(in, out, 16, 3); }), "Incorrect chaining mode");
    EXPECT_EQ(MessageOf([&] { cipher.DecryptBlocks(in, out, 16, -1); }), "Incorrect chaining mode");
}

// A second object with the same key and chain gives the expected CBC output. Matching it after the
// failed calls shows that neither the key schedule nor the chain changed.
TEST(CRijndaelMisuse, FailedKeySetupKeepsThePreviousKeyAndChain) {
    const Bytes key = Hex("000102030405060708090a0b0c0d0e0f");
    const Bytes chain(16, 0x5a);
    const Bytes plain(32, 0x11);
    CRijndael reference;
    reference.SetKey(key.data(), chain.data());
    const Bytes expected = Encrypt(reference, plain, CRijndael::CBC);

    CRijndael cipher;
    cipher.SetKey(key.data(), chain.data());
    const Bytes other(32, 9);
    // Each throw comes from a different check: key length, block length, then null key.
    EXPECT_THROW(cipher.SetKey(other.data(), other.data(), 20, 16), std::runtime_error);
    EXPECT_THROW(cipher.SetKey(other.data(), other.data(), 32, 8), std::runtime_error);
    EXPECT_THROW(cipher.SetKey(nullptr, other.data(), 32, 32), std::runtime_error);
    EXPECT_TRUE(cipher.IsKeyInitialized());
    EXPECT_EQ(cipher.BlockSize(), 16);
    EXPECT_EQ(Encrypt(cipher, plain, CRijndael::CBC), expected);
}

// ---- Published vectors --------------------------------------------------------------------

struct BlockVector {
    // Becomes the suffix of the test name, so it may hold only letters, digits and underscores.
    const char* name;
    const char* key;
    // The number of hex digits sets the block size and the key length: 32 digits give 16 bytes, 64
    // give 32.
    const char* plain;
    const char* cipher;
};

class CRijndaelVectors : public ::testing::TestWithParam<BlockVector> {};

// Encrypts and decrypts one block and checks both directions against the vector, so a fault in
// either direction fails on its own.
TEST_P(CRijndaelVectors, EncryptAndDecryptOneBlock) {
    const Bytes key = Hex(GetParam().key);
    const Bytes plain = Hex(GetParam().plain);
    const Bytes expected = Hex(GetParam().cipher);
    CRijndael cipher;
    cipher.SetKey(key.data(), nullptr, static_cast<int32_t>(key.size()),
                  static_cast<int32_t>(plain.size()));
    Bytes out(plain.size());
    cipher.EncryptBlock(plain.data(), out.data());
    // Compared as hex text so a failure prints readable values.
    EXPECT_EQ(cryptotest::LowerHex(out), cryptotest::LowerHex(expected));
    Bytes back(plain.size());
    cipher.DecryptBlock(expected.data(), back.data());
    EXPECT_EQ(back, plain);
    // The bulk ECB path agrees with the single-block path.
    EXPECT_EQ(Encrypt(cipher, plain, CRijndael::ECB), expected);
    EXPECT_EQ(Decrypt(cipher, expected, CRijndael::ECB), plain);
}

// FIPS-197 appendix B and C.1-C.3 (16-byte block: AES-128, AES-192, AES-256), and AES-192/256
// of the appendix B plain text from B. Gladman's Rijndael vectors.
INSTANTIATE_TEST_SUITE_P(
    Fips197, CRijndaelVectors,
    ::testing::Values(
        BlockVector{"AppendixB", "2b7e151628aed2a6abf7158809cf4f3c",
                    "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
        BlockVector{"Aes128", "000102030405060708090a0b0c0d0e0f",
                    "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        BlockVector{"Aes192", "000102030405060708090a0b0c0d0e0f1011121314151617",
                    "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        BlockVector{"Aes256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
                    "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
        BlockVector{"Gladman16x24", "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da5",
                    "3243f6a8885a308d313198a2e0370734", "f9fb29aefc384a250340d833b87ebc00"},
        BlockVector{"Gladman16x32",
                    "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe",
                    "3243f6a8885a308d313198a2e0370734", "1a6e6c2c662e7da6501ffb62bc9e93f3"}),
    [](const ::testing::TestParamInfo<BlockVector>& param) {
        // Uses the vector's name as the test name.
        return std::string(param.param.name);
    });

// Rijndael with 24- and 32-byte blocks: B. Gladman's vectors (the same values appear in Bouncy
// Castle's RijndaelTest) and NESSIE's Rijndael-256-256 set.
INSTANTIATE_TEST_SUITE_P(
    WideBlocks, CRijndaelVectors,
    ::testing::Values(
        BlockVector{"Block24Key16", "2b7e151628aed2a6abf7158809cf4f3c",
                    "3243f6a8885a308d313198a2e03707344a4093822299f31d",
                    "b24d275489e82bb8f7375e0d5fcdb1f481757c538b65148a"},
        BlockVector{"Block24Key24", "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da5",
                    "3243f6a8885a308d313198a2e03707344a4093822299f31d",
                    "725ae43b5f3161de806a7c93e0bca93c967ec1ae1b71e1cf"},
        BlockVector{"Block24Key32",
                    "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe",
                    "3243f6a8885a308d313198a2e03707344a4093822299f31d",
                    "0ebacf199e3315c2e34b24fcc7c46ef4388aa475d66c194c"},
        BlockVector{"Block32Key16", "2b7e151628aed2a6abf7158809cf4f3c",
                    "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
                    "7d15479076b69a46ffb3b3beae97ad8313f622f67fedb487de9f06b9ed9c8f19"},
        BlockVector{"Block32Key24", "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da5",
                    "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
                    "5d7101727bb25781bf6715b0e6955282b9610e23a43c2eb062699f0ebf5887b2"},
        BlockVector{"Block32Key32",
                    "2b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfe",
                    "3243f6a8885a308d313198a2e03707344a4093822299f31d0082efa98ec4e6c8",
                    "a49406115dfb30a40418aafa4869b7c6a886ff31602a7dd19c889dc64f7e4e7a"},
        BlockVector{"Nessie256Key80",
                    "8000000000000000000000000000000000000000000000000000000000000000",
                    "0000000000000000000000000000000000000000000000000000000000000000",
                    "e62abce069837b65309be4eda2c0e149fe56c07b7082d3287f592c4a4927a277"},
        BlockVector{"Nessie256Plain80",
                    "0000000000000000000000000000000000000000000000000000000000000000",
                    "8000000000000000000000000000000000000000000000000000000000000000",
                    "159a08e46e616e6e9978502010daff922eb362e77dcaaf02eaeb7354eb8b8dba"}),
    [](const ::testing::TestParamInfo<BlockVector>& param) {
        return std::string(param.param.name);
    });

// Ten rounds, plus two for each step of the larger of key and block from 16 to 24 to 32 bytes. For
// example, key 16 with block 24 gives 12, and any 32 gives 14.
TEST(CRijndael, RoundsFollowTheLargerOfKeyAndBlock) {
    struct Case {
        int32_t key, block, rounds;
    };
    // 32 bytes cover the longest key tried. The key bytes do not matter here because only sizes
    // are checked.
    const Bytes key(32, 3);
    for (const Case& c :
         {Case{16, 16, 10}, Case{16, 24, 12}, Case{16, 32, 14}, Case{24, 16, 12}, Case{24, 24, 12},
          Case{24, 32, 14}, Case{32, 16, 14}, Case{32, 24, 14}, Case{32, 32, 14}}) {
        CRijndael cipher;
        cipher.SetKey(key.data(), nullptr, c.key, c.block);
        EXPECT_EQ(cipher.Rounds(), c.rounds) << c.key << "/" << c.block;
        EXPECT_EQ(cipher.KeyLength(), c.key);
        EXPECT_EQ(cipher.BlockSize(), c.block);
    }
}

// NIST SP 800-38A F.1.1, F.2.1 and F.3.13 (AES-128 ECB, CBC, CFB128 over four blocks).
TEST(CRijndael, Sp80038aChainingVectors) {
    const Bytes key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes iv = Hex("000102030405060708090a0b0c0d0e0f");
    // Hex is given groups separated by spaces and must read them as one run of 64 bytes.
    const Bytes plain =
        Hex("6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
            "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
    struct Case {
        int32_t mode;
        const char* cipher;
    };
    for (const Case& c :
         {Case{CRijndael::ECB,
               "3ad77bb40d7a3660a89ecaf32466ef97 f5d3d58503b9699de785895a96fdbaaf"
               "43b1cd7f598ece23881b00e3ed030688 7b0c785e27e8ad3f8223207104725dd4"},
          Case{CRijndael::CBC,
               "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2"
               "73bed6b8e3c1743b7116e69e22229516 3ff1caa1681fac09120eca307586e1a7"},
          Case{CRijndael::CFB,
               "3b3fd92eb72dad20333449f8e83cfb4a c8a64537a0b3a93fcde3cdad9f1ce58b"
               "26751f67a3cbb140b1808cf187a4f4df c04b05357c5d1c0eeac4c66f9ff7f2e6"}}) {
        CRijndael cipher;
        // Default lengths: 16-byte key, 16-byte block, with the IV as the chain.
        cipher.SetKey(key.data(), iv.data());
        EXPECT_EQ(Encrypt(cipher, plain, c.mode), Hex(c.cipher)) << "mode " << c.mode;
        // Decryption must start from the IV again. Without the reset, CBC and CFB would carry on
        // from the last cipher block of the encryption.
        cipher.ResetChain();
        EXPECT_EQ(Decrypt(cipher, Hex(c.cipher), c.mode), plain) << "mode " << c.mode;
    }
}

// ---- Chaining across calls ----------------------------------------------------------------

class CRijndaelChaining : public ::testing::TestWithParam<int32_t> {
  protected:
    // 32 bytes each, so the chain covers a full 32-byte block and the key fills the 32-byte key
    // length used below.
    const Bytes key_ = Hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const Bytes chain_ = Hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff000102030405060708090a0b0c0d0e0f");
};

// Encryption split after two blocks and decryption split after one must each give the same bytes
// as a single call. This only holds if the chain carries over between calls.
TEST_P(CRijndaelChaining, SplitRunsContinueTheChainAcrossCalls) {
    const int32_t mode = GetParam();
    for (int32_t blockSize : {16, 24, 32}) {
        // A different fixed seed for each block size keeps the runs repeatable while making them
        // differ.
        std::mt19937 rng(1234u + static_cast<unsigned>(blockSize));
        const Bytes plain = cryptotest::RandomBytes(rng, static_cast<std::size_t>(blockSize) * 5);
        CRijndael whole;
        whole.SetKey(key_.data(), chain_.data(), 32, blockSize);
        const Bytes expected = Encrypt(whole, plain, mode);

        CRijndael pieces;
        pieces.SetKey(key_.data(), chain_.data(), 32, blockSize);
        // For a 16-byte block the first call covers 32 of the 80 bytes and the second covers the
        // remaining 48.
        const auto split = static_cast<std::ptrdiff_t>(blockSize) * 2;
        Bytes joined = Encrypt(pieces, Bytes(plain.begin(), plain.begin() + split), mode);
        const Bytes rest = Encrypt(pieces, Bytes(plain.begin() + split, plain.end()), mode);
        joined.insert(joined.end(), rest.begin(), rest.end());
        EXPECT_EQ(joined, expected) << "block " << blockSize;

        CRijndael reader;
        reader.SetKey(key_.data(), chain_.data(), 32, blockSize);
        Bytes back = Decrypt(reader, Bytes(expected.begin(), expected.begin() + blockSize), mode);
        const Bytes tail =
            Decrypt(reader, Bytes(expected.begin() + blockSize, expected.end()), mode);
        back.insert(back.end(), tail.begin(), tail.end());
        EXPECT_EQ(back, plain) << "block " << blockSize;
    }
}

// In ECB, repeating a run repeats its output. In CBC and CFB the second run starts from the first
// run's last cipher block, so its output differs.
TEST_P(CRijndaelChaining, RepeatingARunContinuesUntilTheNextKeySetup) {
    const int32_t mode = GetParam();
    const Bytes plain(32, 0x42);
    CRijndael cipher;
    cipher.SetKey(key_.data(), chain_.data(), 16, 16);
    const Bytes first = Encrypt(cipher, plain, mode);
    const Bytes second = Encrypt(cipher, plain, mode);
    if (mode == CRijndael::ECB) {
        EXPECT_EQ(second, first);
    } else {
        EXPECT_NE(second, first);
    }
    // The reset makes the next run match the first run.
    cipher.ResetChain();
    EXPECT_EQ(Encrypt(cipher, plain, mode), first);
    // Moves the chain on again, so the next match can only come from SetKey installing the chain
    // again.
    Encrypt(cipher, plain, mode);
    cipher.SetKey(key_.data(), chain_.data(), 16, 16);
    EXPECT_EQ(Encrypt(cipher, plain, mode), first);
}

// Output written over its own input must match separate buffers. In CBC and CFB decryption, each
// cipher block is needed for the next block after it has been overwritten.
TEST_P(CRijndaelChaining, InPlaceEqualsSeparateBuffers) {
    const int32_t mode = GetParam();
    std::mt19937 rng(99);
    // 96 bytes make six 16-byte blocks or three 32-byte blocks.
    const Bytes plain = cryptotest::RandomBytes(rng, 96);
    for (int32_t blockSize : {16, 32}) {
        CRijndael a;
        CRijndael b;
        a.SetKey(key_.data(), chain_.data(), 24, blockSize);
        b.SetKey(key_.data(), chain_.data(), 24, blockSize);
        const Bytes expected = Encrypt(a, plain, mode);
        Bytes buffer = plain;
        b.EncryptBlocks(buffer.data(), buffer.data(), buffer.size(), mode);
        EXPECT_EQ(buffer, expected);
        // Brings b's chain back to the starting chain before decrypting its own output.
        b.ResetChain();
        b.DecryptBlocks(buffer.data(), buffer.data(), buffer.size(), mode);
        EXPECT_EQ(buffer, plain);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CRijndaelChaining,
                         ::testing::Values(CRijndael::ECB, CRijndael::CBC, CRijndael::CFB),
                         [](const ::testing::TestParamInfo<int32_t>& param) {
                             // The mode gives the readable test suffix.
                             return std::string(param.param == CRijndael::ECB   ? "Ecb"
                                                : param.param == CRijndael::CBC ? "Cbc"
                                                                                : "Cfb");
                         });

// CFB decryption XORs the cipher text with the encryption, not the decryption, of the chain. The
// test also relies on EncryptBlock leaving the chain as it was.
TEST(CRijndael, CfbDecryptionUsesTheForwardTransform) {
    const Bytes key = Hex("000102030405060708090a0b0c0d0e0f");
    const Bytes chain = Hex("0f0e0d0c0b0a09080706050403020100");
    const Bytes cipherText = Hex("00112233445566778899aabbccddeeff");
    CRijndael cipher;
    cipher.SetKey(key.data(), chain.data());
    Bytes keystream(16);
    // The first keystream block is the forward transform of the starting chain.
    cipher.EncryptBlock(chain.data(), keystream.data());
    const Bytes plain = Decrypt(cipher, cipherText, CRijndael::CFB);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(plain[i], static_cast<uint8_t>(keystream[i] ^ cipherText[i]));
    }
}

// A null chain must act like an all-zero chain. The zero buffer is 32 bytes, enough for any block
// size.
TEST(CRijndael, NullChainMeansZeroChain) {
    const Bytes key(16, 0x21);
    const Bytes zeros(32, 0);
    const Bytes plain(48, 0x33);
    CRijndael withNull;
    CRijndael withZeros;
    withNull.SetKey(key.data(), nullptr, 16, 16);
    withZeros.SetKey(key.data(), zeros.data(), 16, 16);
    EXPECT_EQ(Encrypt(withNull, plain, CRijndael::CBC), Encrypt(withZeros, plain, CRijndael::CBC));
}

// ---- Independent oracle -------------------------------------------------------------------

// Random keys, chains and runs (fixed seed), each run split into up to three calls on one object,
// against libcrypto's EVP AES in one call.
TEST(CRijndaelOracle, MatchesLibcryptoEcbCbcCfb128) {
    // A fixed seed keeps every trial repeatable.
    std::mt19937 rng(20240607u);
    std::uniform_int_distribution<int> keyChoice(0, 2);
    std::uniform_int_distribution<int> blocks(1, 12);
    const struct {
        int32_t mode;
        OracleMode oracle;
    } modes[] = {{CRijndael::ECB, OracleMode::Ecb},
                 {CRijndael::CBC, OracleMode::Cbc},
                 {CRijndael::CFB, OracleMode::Cfb}};
    for (int trial = 0; trial < 300; ++trial) {
        // keyChoice 0, 1 or 2 gives a 16, 24 or 32-byte key. For example, 1 gives 24.
        const std::size_t keyLength = 16u + 8u * static_cast<std::size_t>(keyChoice(rng));
        const Bytes key = cryptotest::RandomBytes(rng, keyLength);
        const Bytes chain = cryptotest::RandomBytes(rng, 16);
        // Between 1 and 12 blocks of 16 bytes.
        const std::size_t count = static_cast<std::size_t>(blocks(rng));
        const Bytes plain = cryptotest::RandomBytes(rng, count * 16);
        // Cuts are counted in whole blocks from 0 to count and sorted. With count 5 and draws 3
        // and 1, the calls cover 16, 32 and 32 bytes.
        std::uniform_int_distribution<std::size_t> cut(0, count);
        std::size_t cutA = cut(rng);
        std::size_t cutB = cut(rng);
        if (cutA > cutB) std::swap(cutA, cutB);
        for (const auto& m : modes) {
            const Bytes expected = cryptotest::OracleAes(m.oracle, true, key, chain, plain);
            CRijndael enc;
            enc.SetKey(key.data(), chain.data(), static_cast<int32_t>(keyLength), 16);
            Bytes got(plain.size());
            CRijndael dec;
            dec.SetKey(key.data(), chain.data(), static_cast<int32_t>(keyLength), 16);
            Bytes back(plain.size());
            std::size_t begin = 0;
            // Equal cuts would give an empty call, which EncryptBlocks rejects, so those ends are
            // skipped.
            for (std::size_t end : {cutA * 16, cutB * 16, plain.size()}) {
                if (end > begin) {
                    enc.EncryptBlocks(plain.data() + begin, got.data() + begin, end - begin,
                                      m.mode);
                    // The decrypting object reads the oracle's cipher text, not enc's, so each
                    // direction is checked on its own.
                    dec.DecryptBlocks(expected.data() + begin, back.data() + begin, end - begin,
                                      m.mode);
                }
                begin = end;
            }
            // ASSERT stops at the first wrong trial instead of reporting up to 300.
            ASSERT_EQ(got, expected) << "trial " << trial << " mode " << m.mode;
            ASSERT_EQ(back, plain) << "trial " << trial << " mode " << m.mode;
        }
    }
}

// libcrypto has no 24- or 32-byte blocks: there, decrypting what was encrypted must give the
// plain text back in every mode and key size, and the cipher text must not be the plain text.
TEST(CRijndaelOracle, WideBlocksRoundTrip) {
    // Covers the block sizes the oracle lacks, checking round trips only.
    std::mt19937 rng(777u);
    for (int32_t blockSize : {24, 32}) {
        for (int32_t keyLength : {16, 24, 32}) {
            for (int32_t mode : {CRijndael::ECB, CRijndael::CBC, CRijndael::CFB}) {
                for (int trial = 0; trial < 10; ++trial) {
                    // 32 random bytes every time. Only the first keyLength bytes are used as the
                    // key, and only blockSize bytes of the chain.
                    const Bytes key = cryptotest::RandomBytes(rng, 32);
                    const Bytes chain = cryptotest::RandomBytes(rng, 32);
                    const Bytes plain = cryptotest::RandomBytes(
                        rng, static_cast<std::size_t>(blockSize) * (1u + trial % 5u));
                    CRijndael enc;
                    enc.SetKey(key.data(), chain.data(), keyLength, blockSize);
                    const Bytes cipherText = Encrypt(enc, plain, mode);
                    // Rules out a transform that returns its input, which would pass the round
                    // trip alone.
                    EXPECT_NE(cipherText, plain);
                    CRijndael dec;
                    dec.SetKey(key.data(), chain.data(), keyLength, blockSize);
                    ASSERT_EQ(Decrypt(dec, cipherText, mode), plain)
                        << blockSize << "/" << keyLength << "/" << mode;
                }
            }
        }
    }
}

}  // namespace
}  // namespace cryptolibrary
