// Groups and the read cycle.
#include "driver/driver_state.h"
#include "driver/entry_fence.h"
#include "driver/read_cycle.h"
#include "host/host_text.h"
#include "mqtt_driver/udrv.h"

using namespace mqttdrv;
using mqttdrv::host::FromHostText;

namespace {

// Copies the host's address array into owned strings, in the host's order. A null array, or a
// count of zero or less, gives an empty list and nothing is read from the array.
std::vector<std::u16string> CopyAddresses(const UDrvChar* const* addresses, int32_t count) {
    std::vector<std::u16string> copied;
    if (addresses == nullptr || count <= 0) return copied;
    copied.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) copied.emplace_back(FromHostText(addresses[i]));
    return copied;
}

// One topic per address, in the same order, so element i belongs to address i. With a cache, JSON
// paths are looked up there before being compiled.
std::vector<ItemTopic> ResolveItemTopics(const std::vector<std::u16string>& addresses,
                                         std::u16string_view header,
                                         JsonPathCache* paths = nullptr) {
    std::vector<ItemTopic> topics;
    topics.reserve(addresses.size());
    for (const std::u16string& address : addresses) {
        topics.push_back(ResolveItemTopic(address, header, paths));
    }
    return topics;
}

}  // namespace

extern "C" UDRV_API int32_t UDrvAddGroupW(int32_t groupId, const UDrvChar* station,
                                          const UDrvChar* header, const UDrvChar* const* addresses,
                                          int32_t count) {
    // Answers 1 whether the group was new or already present, and also when an exception was
    // caught.
    return Fenced<int32_t>(1, [&]() -> int32_t {
        TagGroup group;
        group.header = FromHostText(header);
        group.station = FromHostText(station);
        group.addresses = CopyAddresses(addresses, count);
        // An existing group with this identifier is kept as it is.
        TheDriverState().groups.emplace(groupId, std::move(group));
        return 1;
    });
}

extern "C" UDRV_API void UDrvRemoveGroup(int32_t groupId) {
    // Removing an unknown identifier does nothing, because erase on a map with a missing key
    // removes nothing.
    FencedVoid([&] { TheDriverState().groups.erase(groupId); });
}

extern "C" UDRV_API int32_t UDrvReadGroupStartExW(const UDrvChar* station, const UDrvChar* header,
                                                  const UDrvChar* const* addresses, int32_t count,
                                                  int32_t* status, int32_t baseNumber) {
    return Fenced<int32_t>(0, [&]() -> int32_t {
        DriverState& state = TheDriverState();
        // The previous cycle's results are dropped first, so the finish call that follows sees
        // only what this start produces.
        state.readResults.clear();
        ReadItems items;
        items.station = FromHostText(station);
        items.header = FromHostText(header);
        const std::vector<std::u16string> copied = CopyAddresses(addresses, count);
        // Resolved at every call; their JSON paths are compiled once, at the first.
        const std::vector<ItemTopic> topics =
            ResolveItemTopics(copied, items.header, &state.jsonPaths);
        // ReadItems only points at these locals; they live until ReadGroupStart has returned,
        // since it runs inside this lambda.
        items.addresses = &copied;
        items.topics = &topics;
        // The subtraction is done in 64 bits so it cannot overflow before the cast: a baseNumber
        // of 1 gives firstId 0, and 100 gives 99.
        items.firstId = static_cast<int32_t>(static_cast<int64_t>(baseNumber) - 1);
        items.expectedCount = count;
        items.driverName = u"MQTT";
        return ReadGroupStart(state, items, status);
    });
}

extern "C" UDRV_API int32_t UDrvReadGroupStartEx2(int32_t groupId, int32_t* status) {
    return Fenced<int32_t>(0, [&]() -> int32_t {
        DriverState& state = TheDriverState();
        state.readResults.clear();
        const auto group = state.groups.find(groupId);
        // An unknown group answers 1 with no results and leaves the status word untouched.
        if (group == state.groups.end()) return 1;
        TagGroup& tagGroup = group->second;
        // Topics are resolved once and kept in the group. A group whose topic count differs from
        // its address count, such as one just added with none, is resolved again. No cache is
        // passed, because the compiled paths are kept in the group itself.
        if (tagGroup.topics.size() != tagGroup.addresses.size()) {
            tagGroup.topics = ResolveItemTopics(tagGroup.addresses, tagGroup.header);
        }
        ReadItems items;
        items.station = tagGroup.station;
        items.header = tagGroup.header;
        items.addresses = &tagGroup.addresses;
        items.topics = &tagGroup.topics;
        // A stored group's identifier is the first item number as it stands; the named-items start
        // subtracts one from its base number instead.
        items.firstId = groupId;
        items.expectedCount = static_cast<int64_t>(tagGroup.addresses.size());
        items.driverName = u"mqtt";
        return ReadGroupStart(state, items, status);
    });
}

extern "C" UDRV_API int32_t UDrvReadGroupFinishExtW(void* itemValueRecords, int32_t /*ignored*/,
                                                    int32_t count) {
    return Fenced<int32_t>(1, [&]() -> int32_t {
        // Answers 1 even when an exception was caught, because Fenced returns the same value on
        // failure.
        ReadGroupFinish(TheDriverState(), itemValueRecords, count);
        return 1;
    });
}
