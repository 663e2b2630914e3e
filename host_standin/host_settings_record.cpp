/*
 * Fills a zeroed record of fixed size: the time-out and the keep-alive are copied at their offsets
 * in host byte order, and the client identifier is copied as raw UTF-16 units.
 */
#include <cstring>

#include "host_standin.h"

namespace hoststandin {

HostSettingsRecordBuilder& HostSettingsRecordBuilder::ConnectionTimeoutMs(uint16_t value) {
    timeoutMs_ = value;
    return *this;
}

HostSettingsRecordBuilder& HostSettingsRecordBuilder::KeepAliveSeconds(int32_t value) {
    keepAlive_ = value;
    return *this;
}

HostSettingsRecordBuilder& HostSettingsRecordBuilder::ClientId(const std::u16string& value) {
    clientId_ = value;
    return *this;
}

std::vector<unsigned char> HostSettingsRecordBuilder::Build() const {
    std::vector<unsigned char> record(udrv::kHostSettingsRecordSize, 0);
    std::memcpy(record.data() + udrv::kHostSettingsTimeoutOffset, &timeoutMs_, sizeof timeoutMs_);
    std::memcpy(record.data() + udrv::kHostSettingsKeepAliveOffset, &keepAlive_, sizeof keepAlive_);
    // The identifier is stored in the record itself, between 0xD0 and the keep-alive field.
    const std::size_t room =
        (udrv::kHostSettingsKeepAliveOffset - udrv::kHostSettingsClientIdOffset) / 2 - 1;
    // room keeps one unit of the gap zero as a terminator. A 32-byte gap, for example, gives room
    // 15, and longer identifiers are cut to that length.
    const std::size_t n = clientId_.size() < room ? clientId_.size() : room;
    std::memcpy(record.data() + udrv::kHostSettingsClientIdOffset, clientId_.data(), n * 2);
    return record;
}

}  // namespace hoststandin
