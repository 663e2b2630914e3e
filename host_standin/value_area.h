// How the stand-in's libTarnel.so fills a record's value area; shared with the record helpers.
#pragma once

#include <cstdint>
#include <string>

#include "host_standin.h"

namespace hoststandin {

HOSTSTANDIN_API void StoreText(void* record, const std::u16string& text);
HOSTSTANDIN_API std::u16string LoadText(void* record);
HOSTSTANDIN_API void StoreInteger(void* record, int32_t value);
HOSTSTANDIN_API void StoreDouble(void* record, double value);
HOSTSTANDIN_API void ForgetRecord(const void* record);

}  // namespace hoststandin
