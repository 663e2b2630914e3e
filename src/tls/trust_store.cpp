/*
 * Resolves the configured CA file: kept as given when it starts with a slash, a backslash, or a
 * letter, colon and separator; otherwise appended to the project folder after "//". An empty
 * setting gives an empty path.
 */
#include "tls/trust_store.h"

namespace mqttdrv {
namespace {

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool IsAbsolutePath(const std::u16string& path) {
    if (!path.empty() && (path[0] == u'/' || path[0] == u'\\')) return true;
    return path.size() >= 3 && IsLetter(path[0]) && path[1] == u':' &&
           (path[2] == u'\\' || path[2] == u'/');
}

}  // namespace

std::u16string TrustStorePath(const std::u16string& appPath, const std::u16string& caFilePath) {
    if (caFilePath.empty()) return {};
    if (IsAbsolutePath(caFilePath)) return caFilePath;
    return appPath + u"//" + caFilePath;
}

}  // namespace mqttdrv
