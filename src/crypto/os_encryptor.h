// Seals a text with the operating system's data-protection service, to the current user or to
// this computer, and carries the sealed blob as upper-case hexadecimal text.
#pragma once

#include <string>
#include <string_view>

namespace cryptolibrary {

class OSEncryptor {
  public:
    // false: only the same user account can read the text back; true: any account on this
    // computer can.
    explicit OSEncryptor(bool machineScope) : machineScope_(machineScope) {}

    // Seals the UTF-16 text (up to its first zero unit, with one zero unit added) into `output`
    // as hex. False on failure; `output` is then left alone.
    bool EncryptText(std::u16string_view text, std::u16string& output) const;
    // The reverse, of the hex text up to its first zero unit. False for an odd-length hex text, a
    // blob this account or computer cannot open, or plain bytes without a terminating zero unit;
    // `output` is then left alone.
    bool DecryptText(std::u16string_view hexText, std::u16string& output) const;

    bool MachineScope() const { return machineScope_; }

  private:
    bool machineScope_;
};

}  // namespace cryptolibrary
