// The driver's one process-wide state. Everything the entry points share lives here; nothing
// else in the driver is global.
//
// Threads: the host calls the entry points one at a time, on one thread at a time, so the
// members below are the host thread's alone, except inside `sessions`: the client library's
// threads report connects, losses, messages, publish and disconnect confirmations to it, and
// reach its session table (under the table's lock) and its topicsUpdated flag (atomic) only.
// `taskInterface` is atomic since a host may hand it over from another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "config/driver_settings.h"
#include "driver/station.h"
#include "driver/tag_group.h"
#include "mqtt/broker_sessions.h"

class DriverTaskInterface;

namespace mqttdrv {

struct DriverState {
    std::map<int32_t, TagGroup> groups;
    ReadResultList readResults;
    std::atomic<DriverTaskInterface*> taskInterface{nullptr};

    // The 8-bit item whose value was last refused for characters beyond U+00FF, so that a host
    // writing it again and again is told once.
    std::optional<std::u16string> wideValueRefusedTopic;
    // Items told that their value fills what the host interface hands over.
    std::set<std::u16string> fullValueToldTopics;
    // The same for a write to a JSON item whose path a write cannot build (topic and path).
    std::optional<std::u16string> jsonWriteRefusedItem;

    // JSON paths compiled for items that are resolved at every call.
    JsonPathCache jsonPaths;
    // Per JSON item (broker, topic and path), the line last logged for why it reads nothing: told
    // once until the cause changes, forgotten when the item reads a value again.
    std::map<std::string, std::u16string> jsonItemCausesTold;

    // Topics whose UTF-8 payloads an 8-bit item showed byte by byte, told once each.
    std::set<std::string> utf8HintedTopics;

    DriverSettings settingsAsRead;     // last settings-document open, failed or not
    DriverSettings settingsAsApplied;  // last successful settings-document open

    // Binding, clients, caches, connection parameters and the library's confirmations.
    BrokerSessions sessions;

    // Per station, the credential look-up cause last logged: a read cycle repeating the same
    // failure does not fill the plant's log.
    std::map<std::u16string, std::u16string> credentialCausesTold;

    // The driver is being unloaded (or the process ends). Unless a client still lives, everything
    // the state holds is released, including what a close keeps by design (groups, settings,
    // connection values): the memory of an unloaded driver is otherwise lost to its host.
    void ReleaseAtUnload();
};

// The instance, created empty by its first use. It lives in static storage and is never
// destroyed, so the one thing an unloaded driver leaves behind is this object's own storage,
// which is no allocation.
DriverState& TheDriverState();

}  // namespace mqttdrv
