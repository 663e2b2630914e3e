// Fixed texts of the data-protection files and of the values protected under a project key.
//
// DO NOT CHANGE ANY VALUE IN THIS FILE. Existing data-protection files, and every value protected
// under a project key, carry or depend on these texts; other values make all of them unreadable.
#pragma once

namespace mqttdrv::dataprotection {

// Prefix of every pass phrase before hashing; the empty pass phrase gives the default key.
inline constexpr char16_t kBaseText[] = u"dPk9Xw3Lr";
// Written into every file, inner block and value record and compared on reading.
inline constexpr char16_t kFormatIdentifier[] = u"7E3A91C04B2D58F6A1E9C3B70";
inline constexpr char16_t kFormatVersion[] = u"1";
// Marker field of the key-check block and of value records.
inline constexpr char16_t kCheckMarker[] = u"<config><\\config>";
// Second field of a value record.
inline constexpr char16_t kValueRecordKind[] = u"00";
// What an unreadable value turns into.
inline constexpr char16_t kInvalidValue[] = u"<INVALID_DATA_PROTECTION>";

inline constexpr char16_t kDirectoryName[] = u"DataProtection";
inline constexpr char16_t kSharedFileName[] = u"DataProtectionFile.dpf";
inline constexpr char16_t kFileExtension[] = u".dpf";
// Device name when the host name cannot be had.
inline constexpr char16_t kFallbackDeviceName[] = u"deviceDP";

static_assert(sizeof(kBaseText) / sizeof(char16_t) == 9 + 1);
static_assert(sizeof(kFormatIdentifier) / sizeof(char16_t) == 25 + 1);

}  // namespace mqttdrv::dataprotection
