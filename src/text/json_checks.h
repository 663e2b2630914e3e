// How RapidJSON's precondition checks behave, the same in every part of the driver that uses
// RapidJSON (the settings and configuration documents in config/, the JSON payloads in mqtt/):
// its inline code is compiled into several layers and must mean the same everywhere. Include this
// before any RapidJSON header.
#pragma once

#if defined(RAPIDJSON_RAPIDJSON_H_)
#error "include text/json_checks.h before (instead of) any RapidJSON header"
#endif

namespace mqttdrv {

// Thrown by a failed RapidJSON precondition check; the readers built on RapidJSON treat it as a
// text that cannot be read.
struct JsonCheckFailed {};

}  // namespace mqttdrv

// RapidJSON checks its preconditions with assert() by default: one that fails would abort the
// host's process in a build with assertions, and go on into undefined behaviour in one without.
// Here a failed check throws in every build. Fuzzing builds stop at it instead, so that any
// input reaching one is reported rather than quietly rejected.
#if defined(MQTTDRV_JSON_CHECKS_ABORT)
#define RAPIDJSON_ASSERT(x) (static_cast<bool>(x) ? (void)0 : __builtin_trap())
#else
#define RAPIDJSON_ASSERT(x) (static_cast<bool>(x) ? (void)0 : throw ::mqttdrv::JsonCheckFailed())
#endif
