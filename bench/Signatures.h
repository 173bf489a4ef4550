// The benchmark's signatures: random ones that use everything the definitions allow
// (wildcards, nibbles, alternatives and gaps), each written for every engine in the
// form it reads, so that all of them look for the same thing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<unsigned char>;

// One pattern token: a byte, "??", a nibble, or a group; or a gap.
struct Token {
    enum Kind { Byte, Any, Low, High, Group, Gap } kind;
    unsigned value = 0;  // byte or nibble
    std::vector<unsigned char> alternatives;
    unsigned minGap = 0, maxGap = 0;  // maxGap ~0u: no limit
};
using Signature = std::vector<Token>;

// A signature of plain bytes.
Signature PlainSignature(const Bytes& bytes);

// kSignatureCount random signatures, the same for one seed.
constexpr std::size_t kSignatureCount = 10000;
std::vector<Signature> RandomSignatures(std::uint32_t seed);

// One instance of the signature, wildcards and gaps filled at random.
Bytes Instance(const Signature& s, std::mt19937& random);

// Writes the set under base + ".txt" (definition lines, named Prefix0, Prefix1, ...),
// ".re" (regular expressions), ".yar" (one YARA rule a line) and ".ndb" (clamscan
// body signatures, "-" where a signature has no exact form there).
void WriteSignatureSet(const std::filesystem::path& base, const std::string& prefix,
                       const std::vector<Signature>& signatures);

}  // namespace bench
