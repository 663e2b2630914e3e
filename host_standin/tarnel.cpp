// libTarnel.so / Tarnel.dll: the host's driver-support services (loader, item text) of the
// stand-in.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "host_standin.h"
#include "mqtt_driver/host_services_abi.h"
#include "platform/dynamic_library.h"
#include "text_utf.h"
#include "value_area.h"

namespace hoststandin {
namespace {

// Value area layout chosen by this stand-in: a 4-byte kind tag, then the value.
enum ValueKind : uint32_t { kEmpty = 0, kInlineText = 1, kStoredText = 2, kInt = 3, kDouble = 4 };
// (172 - 4) / 2 = 84 UTF-16 units after the kind tag, the last one kept for the zero, so inline
// text holds at most 83 units.
constexpr std::size_t kInlineCapacity = (udrv::kItemValueAreaSize - 4) / 2;  // units incl. zero

// Shared by the test setters and TarnelLoadLibrary; the mutex guards mode, redirect and
// lastRequest, while count is atomic so LoadCount reads it without the lock.
struct LoaderState {
    std::mutex mutex;
    LoadMode mode = LoadMode::Normal;
    std::string redirect;
    std::u16string lastRequest;
    std::atomic<int> count{0};
};

// A function-local static is built on first use with thread-safe initialisation, so any entry
// point may reach it first.
LoaderState& Loader() {
    static LoaderState state;
    return state;
}

// Long texts live outside the record, keyed by the record's address.
struct TextStore {
    // Keyed by record address, so an entry lives until the record is rewritten by StoreText or
    // released by ForgetRecord.
    std::mutex mutex;
    std::unordered_map<const void*, std::u16string> texts;
};

TextStore& Texts() {
    static TextStore store;
    return store;
}

// The value area starts at record offset 4; its first 4 bytes (record bytes 4..7) hold the kind
// tag.
unsigned char* Area(void* record) {
    return static_cast<unsigned char*>(record) + udrv::kItemValueAreaOffset;
}

uint32_t Kind(void* record) {
    uint32_t kind = 0;
    std::memcpy(&kind, Area(record), 4);
    return kind;
}

void SetKind(void* record, uint32_t kind) { std::memcpy(Area(record), &kind, 4); }

// %.15g keeps 15 significant digits and drops trailing zeros: 0.5 gives "0.5", 1e20 gives "1e+20".
std::u16string FormatDouble(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    return FromUtf8(buf);
}

}  // namespace

void SetLoadMode(LoadMode mode, const std::string& redirectPath) {
    std::lock_guard<std::mutex> lock(Loader().mutex);
    Loader().mode = mode;
    Loader().redirect = redirectPath;
}

int LoadCount() { return Loader().count.load(); }

std::u16string LastLoadRequest() {
    std::lock_guard<std::mutex> lock(Loader().mutex);
    return Loader().lastRequest;
}

void StoreText(void* record, const std::u16string& text) {
    {
        std::lock_guard<std::mutex> lock(Texts().mutex);
        // Any earlier long text for this record is dropped first, so a text that now fits inline
        // leaves no stale entry; the lock is released before the inline path returns.
        Texts().texts.erase(record);
    }
    // 83 units go inline; 84 or more go to the side map.
    if (text.size() < kInlineCapacity) {
        SetKind(record, kInlineText);
        // Clearing the whole area leaves zero units after the text, which LoadText stops at.
        std::memset(Area(record) + 4, 0, udrv::kItemValueAreaSize - 4);
        std::memcpy(Area(record) + 4, text.data(), text.size() * 2);
        return;
    }
    SetKind(record, kStoredText);
    std::lock_guard<std::mutex> lock(Texts().mutex);
    Texts().texts[record] = text;
}

std::u16string LoadText(void* record) {
    switch (Kind(record)) {
        case kInlineText: {
            std::u16string text;
            const unsigned char* p = Area(record) + 4;
            // Stops at the first zero or after 83 units, whichever comes first.
            for (std::size_t i = 0; i + 1 < kInlineCapacity; ++i) {
                char16_t unit;
                std::memcpy(&unit, p + 2 * i, 2);
                if (unit == 0) break;
                text += unit;
            }
            return text;
        }
        case kStoredText: {
            std::lock_guard<std::mutex> lock(Texts().mutex);
            auto it = Texts().texts.find(record);
            // A stored-text tag without a map entry reads as empty text.
            return it == Texts().texts.end() ? std::u16string() : it->second;
        }
        // Integers sit right after the tag, e.g. -5 reads back as "-5"; doubles start 8 bytes into
        // the area, leaving bytes 4..7 unused.
        case kInt: {
            int32_t v;
            std::memcpy(&v, Area(record) + 4, 4);
            return FromUtf8(std::to_string(v));
        }
        case kDouble: {
            double v;
            std::memcpy(&v, Area(record) + 8, 8);
            return FormatDouble(v);
        }
        // kEmpty and any unknown tag read as empty text.
        default:
            return {};
    }
}

void StoreInteger(void* record, int32_t value) {
    SetKind(record, kInt);
    std::memcpy(Area(record) + 4, &value, 4);
}

void StoreDouble(void* record, double value) {
    SetKind(record, kDouble);
    std::memcpy(Area(record) + 8, &value, 8);
}

// Leaves the record's bytes alone; only the side-map entry goes.
void ForgetRecord(const void* record) {
    std::lock_guard<std::mutex> lock(Texts().mutex);
    Texts().texts.erase(record);
}

}  // namespace hoststandin

using namespace hoststandin;

// The request is recorded and the mode read under the lock, but the library is opened outside it;
// the count grows on every call, including ReturnNull.
extern "C" HOSTSTANDIN_SERVICE void* TarnelLoadLibrary(const UDrvChar* fileName) {
    const std::u16string name = FromHostText(fileName);
    LoadMode mode;
    std::string redirect;
    {
        std::lock_guard<std::mutex> lock(Loader().mutex);
        Loader().lastRequest = name;
        mode = Loader().mode;
        redirect = Loader().redirect;
    }
    ++Loader().count;
    switch (mode) {
        case LoadMode::ReturnNull:
            return nullptr;
        case LoadMode::Redirect:
            return mqttdrv::platform::OpenDynamicLibrary(FromUtf8(redirect));
        case LoadMode::Normal:
        default:
            return mqttdrv::platform::OpenDynamicLibrary(name);
    }
}

// A null text is stored as empty text, since FromHostText gives empty for null.
extern "C" HOSTSTANDIN_SERVICE int TarnelSetItemText(void* itemValueRecord, const UDrvChar* text) {
    if (itemValueRecord == nullptr) return 0;
    StoreText(itemValueRecord, FromHostText(text));
    return 1;
}

extern "C" HOSTSTANDIN_SERVICE int TarnelGetItemText(void* itemValueRecord, UDrvChar* buffer,
                                                     int capacity) {
    // Nothing is written when the buffer cannot hold even the zero; the result is then 0, as for
    // empty text.
    if (itemValueRecord == nullptr || buffer == nullptr || capacity <= 0) return 0;
    const std::u16string text = LoadText(itemValueRecord);
    // One unit is kept for the zero: capacity 1025 and a 2000-unit text copy 1024 units, set
    // buffer[1024] to 0 and return 1024.
    const std::size_t n =
        std::min<std::size_t>(text.size(), static_cast<std::size_t>(capacity - 1));
    for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<UDrvChar>(text[i]);
    buffer[n] = 0;
    return static_cast<int>(n);
}
