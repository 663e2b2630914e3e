// The Rijndael block cipher (FIPS-197 for 16-byte blocks; the Rijndael proposal's general round
// for 24- and 32-byte blocks) with ECB, CBC and whole-block CFB over runs of whole blocks.
// Misuse raises std::runtime_error with one of five fixed messages; callers that set a valid key
// and pass whole, non-empty runs never see one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cryptolibrary {

class CRijndael {
  public:
    // Chaining modes of EncryptBlocks / DecryptBlocks.
    enum Mode : int32_t { ECB = 0, CBC = 1, CFB = 2 };

    static constexpr int32_t kMaxBlockSize = 32;
    static constexpr int32_t kMaxRounds = 14;

    CRijndael();
    ~CRijndael();

    CRijndael(const CRijndael&) = default;
    CRijndael& operator=(const CRijndael&) = default;

    // Key setup. `key` holds keyLength bytes (16, 24 or 32); `chain` holds blockSize bytes (16, 24
    // or 32) and becomes the initial and current chain (a null chain means all zero bytes).
    // Raises "Empty key", "Incorrect key length" or "Incorrect block length"; on a raise the
    // object keeps its previous state.
    void SetKey(const uint8_t* key, const uint8_t* chain, int32_t keyLength = 16,
                int32_t blockSize = 16);

    // One block of BlockSize() bytes, no chaining. Raise "Object not Initialized" before SetKey.
    void EncryptBlock(const uint8_t* in, uint8_t* out);
    void DecryptBlock(const uint8_t* in, uint8_t* out);

    // Runs of whole blocks; the current chain carries over from call to call until the next
    // SetKey or ResetChain. Raise "Object not Initialized", then "Data not multiple of Block
    // Size" for a length of 0 or one that is not a multiple of the block size.
    void EncryptBlocks(const uint8_t* in, uint8_t* out, std::size_t length, int32_t mode = ECB);
    void DecryptBlocks(const uint8_t* in, uint8_t* out, std::size_t length, int32_t mode = ECB);

    // block ^= current chain (BlockSize() bytes). Raises "Object not Initialized" before SetKey.
    void XorWithChain(uint8_t* block);

    // Current chain back to the initial chain. Raises "Object not Initialized" before SetKey.
    void ResetChain();

    bool IsKeyInitialized() const { return keyInitialized_; }
    int32_t KeyLength() const { return keyLength_; }
    int32_t BlockSize() const { return blockSize_; }
    int32_t Rounds() const { return rounds_; }

  private:
    void RequireKey() const;
    void EncryptGeneral(const uint8_t* in, uint8_t* out);
    void DecryptGeneral(const uint8_t* in, uint8_t* out);

    bool keyInitialized_ = false;
    uint32_t encryptKeys_[kMaxRounds + 1][8] = {};
    uint32_t decryptKeys_[kMaxRounds + 1][8] = {};
    int32_t keyLength_ = 0;
    int32_t blockSize_ = 0;
    int32_t rounds_ = 0;
    uint8_t initialChain_[kMaxBlockSize] = {};
    uint8_t chain_[kMaxBlockSize] = {};
    uint32_t scratchA_[8] = {};
    uint32_t scratchT_[8] = {};
    uint32_t scratchK_[8] = {};
};

}  // namespace cryptolibrary
