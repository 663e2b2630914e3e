// Where the keys behind ProtectData/UnprotectData come from on POSIX systems. The driver always
// uses DefaultKeySources(); tests point the sources elsewhere to act as another user or another
// computer without touching the real ones.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/data_protection.h"

namespace mqttdrv::platform {

struct KeySources {
    // Folder of the per-user key file; created (mode 0700) together with the key on first use.
    std::string userKeyDirectory;
    // Files naming this computer (systemd/D-Bus machine id); the first usable one counts.
    std::vector<std::string> machineIdFiles;
};

// The user's data folder ($XDG_DATA_HOME, else $HOME/.local/share, else the account's home from
// the password database) plus a folder of the driver's own; the standard machine-id files.
KeySources DefaultKeySources();

std::optional<Bytes> ProtectDataWith(const KeySources& sources, const Bytes& plain,
                                     const Bytes& entropy, ProtectionScope scope);
std::optional<Bytes> UnprotectDataWith(const KeySources& sources, const Bytes& blob,
                                       const Bytes& entropy, ProtectionScope scope);

}  // namespace mqttdrv::platform
