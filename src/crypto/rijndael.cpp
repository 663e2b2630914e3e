#include "crypto/rijndael.h"

#include <stdexcept>

namespace cryptolibrary {

CRijndael::CRijndael() = default;
CRijndael::~CRijndael() = default;
void CRijndael::SetKey(const uint8_t*, const uint8_t*, int32_t, int32_t) { throw std::runtime_error("Empty key"); }
void CRijndael::EncryptBlock(const uint8_t*, uint8_t*) { RequireKey(); }
void CRijndael::DecryptBlock(const uint8_t*, uint8_t*) { RequireKey(); }
void CRijndael::EncryptBlocks(const uint8_t*, uint8_t*, std::size_t, int32_t) { RequireKey(); }
void CRijndael::DecryptBlocks(const uint8_t*, uint8_t*, std::size_t, int32_t) { RequireKey(); }
void CRijndael::XorWithChain(uint8_t*) { RequireKey(); }
void CRijndael::ResetChain() { RequireKey(); }
void CRijndael::RequireKey() const { if (!keyInitialized_) throw std::runtime_error("Object not Initialized"); }
void CRijndael::EncryptGeneral(const uint8_t*, uint8_t*) {}
void CRijndael::DecryptGeneral(const uint8_t*, uint8_t*) {}

}  // namespace cryptolibrary
