// One deadline for everything a host call waits on: the connect, then the probes that tell why it
// failed, each given what is left rather than a time of its own. Tick differences are taken in
// unsigned 32-bit arithmetic, so a wrap of the tick counter does no harm.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace mqttdrv::platform {

class Deadline {
  public:
    explicit Deadline(uint32_t budgetMs) : start_(TickCountMs()), budgetMs_(budgetMs) {}

    uint32_t ElapsedMs() const { return static_cast<uint32_t>(TickCountMs() - start_); }
    uint32_t RemainingMs() const {
        const uint32_t elapsed = ElapsedMs();
        return elapsed >= budgetMs_ ? 0 : budgetMs_ - elapsed;
    }
    bool Expired() const { return RemainingMs() == 0; }
    // The same start, with `extraMs` more: the grace a diagnosis may take after the wait.
    Deadline Extended(uint32_t extraMs) const {
        Deadline extended = *this;
        extended.budgetMs_ += extraMs;
        return extended;
    }
    // At most `limitMs` from now, never past this deadline.
    Deadline CappedAt(uint32_t limitMs) const {
        Deadline capped = *this;
        const uint32_t elapsed = ElapsedMs();
        if (RemainingMs() > limitMs) capped.budgetMs_ = elapsed + limitMs;
        return capped;
    }

  private:
    uint32_t start_;
    uint32_t budgetMs_;
};

}  // namespace mqttdrv::platform
