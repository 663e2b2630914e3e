// Fixed key material of the credential protection.
//
// DO NOT CHANGE ANY VALUE IN THIS FILE. Every project configuration file, every stored user name
// and password and every data-protection file was produced with exactly these bytes; a different
// value makes all of them unreadable. They live here and nowhere else.
#pragma once

#include <cstdint>

namespace mqttdrv::keymaterial {

// The three texts mixed into the configuration key (24, 20 and 36 characters).
inline constexpr char16_t kConfigKeyTextA[] = u"k7Qm#Vx2Rp9LwZ4tNb8Hs5Jd";
inline constexpr char16_t kConfigKeyTextB[] = u"Fy3Gc6Tn1Ue9Pq4Wa7Xz";
inline constexpr char16_t kConfigKeyTextC[] = u"Lm2Sv8Kd5Ho1Jr7Bt4Yn9Cx3Gp6Ea0Wf2Qz8";

static_assert(sizeof(kConfigKeyTextA) / sizeof(char16_t) == 24 + 1);
static_assert(sizeof(kConfigKeyTextB) / sizeof(char16_t) == 20 + 1);
static_assert(sizeof(kConfigKeyTextC) / sizeof(char16_t) == 36 + 1);

// Initial chain of every CAES encryption and decryption (AES uses the first 16 bytes).
inline constexpr uint8_t kInitialChain[32] = {
    0x1d, 0xd8, 0x73, 0xff, 0x3e, 0xa8, 0x93, 0xdf, 0xc5, 0x56, 0xff, 0xa6, 0xd9, 0x70, 0xe6, 0x70,
    0xfd, 0xcb, 0x4d, 0x90, 0x6d, 0xd3, 0xa4, 0x63, 0xaf, 0x9e, 0x82, 0xe1, 0x87, 0xf4, 0x06, 0x83,
};

}  // namespace mqttdrv::keymaterial
