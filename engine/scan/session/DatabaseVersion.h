// The serial number a definitions database gives itself, read from its script
// without evaluating the script.
//
// A database says its version in a procedure at its top level:
//
//   proc version {} {
//       return "2026.12.12 20261212000001"
//   }
//
// The serial is the last word's leading digits (what the update check compares).
// The script's last top-level "proc version {} {...}" is defined alone in a new
// interpreter of the host's factory and called there; the rest of the script never
// runs. A database whose version cannot be read so has no serial, and nothing is
// decided by it.
#pragma once

#include <optional>
#include <string>

namespace qv::bridge {
class IKYR;
}

namespace qv::engine {

// The serial of the database script `script` (the opened sealed file's text); none
// when it defines no version procedure that answers one.
std::optional<long long> DatabaseSerial(bridge::IKYR* host, const std::string& script);

// The serial in a "version" answer: its last word's leading digits; none without.
std::optional<long long> SerialOfVersion(const std::string& version);

}  // namespace qv::engine
