#include "crypto/aes.h"

#include <utility>

namespace cryptolibrary {

CAES::CAES(std::u16string keyText) : keyText_(std::move(keyText)) {}
CAES::CAES(std::u16string keyText, int32_t mode) : mode_(mode), keyText_(std::move(keyText)) {}
CAES::~CAES() = default;
bool CAES::EncryptBytes(const std::vector<uint8_t>&, std::vector<uint8_t>*) { return false; }
bool CAES::EncryptText(std::u16string_view, std::u16string*) { return false; }
int32_t CAES::EncryptBuffer(const uint8_t*, uint8_t*, int32_t, int32_t) { return -1; }
bool CAES::DecryptToText(const std::vector<uint8_t>&, std::u16string*) { return false; }
bool CAES::DecryptRangeToText(const std::vector<uint8_t>&, std::size_t, std::size_t, std::u16string*) { return false; }
bool CAES::DecryptBytes(const std::vector<uint8_t>&, std::vector<uint8_t>*) { return false; }
bool CAES::DecryptText(std::u16string_view, std::u16string*) { return false; }
int32_t CAES::DecryptBuffer(const uint8_t*, uint8_t*, int32_t, int32_t) { return -1; }

}  // namespace cryptolibrary
