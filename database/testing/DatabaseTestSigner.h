// Signed stand-in databases for the tests: sealed as the packer seals, signed with the
// build's key pair (or a stranger's), as a publisher's update server would serve them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::database::testing {

enum class TestSignature {
    None,        // no signature file
    Publishers,  // signed with the build's key
    Strangers,   // signed with a key of its own, made for this call
    Damaged,     // the publisher's signature of other bytes
    Truncated,   // the publisher's signature cut short
};

// The signature file's bytes for `data` by `how` (empty for None).
std::vector<std::uint8_t> SignatureFor(const std::vector<std::uint8_t>& data, TestSignature how);

// The sealed file of `script`.
std::vector<std::uint8_t> SealedScript(const std::string& script);

// Writes the sealed `script` to `path` and its signature (by `how`) to path + ".sig";
// false when a file could not be written.
bool WriteTestDatabase(const std::string& path, const std::string& script, TestSignature how);

}  // namespace qv::database::testing
