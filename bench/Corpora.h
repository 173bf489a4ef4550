// The benchmark's data sets. Each set is a folder holding a corpus (corpus/), the
// signatures looked for (a base name with .txt, .re, .yar and .ndb beside it) and
// the names of the files that hold a match (planted.txt, one name a line; and in
// planted-signatures.txt each with the number of the signature planted there):
//
//   bench/    generated files of random bytes, text and code-like images; the
//             random signatures, 100 of them planted once each
//   shape/    the same kinds of generated files and random signatures as bench/, from
//             another seed, half as many bytes, in files of 64 KiB to 1 MiB
//   mixed/    files of this machine of 4 KiB to 16 MiB (the sizes of the bench set),
//             by kind: programs and libraries of Windows (exe/), of Linux (elf/),
//             text (text/), compressed files (packed/) and other data (data/); the random signatures planted
//             as above; and the near-miss signatures (nearmiss.*): windows cut from the programs' code with
//             one byte changed, so that their bytes occur almost whole all over programs (their matches,
//             found by brute force, in nearmiss-matches.txt)
//   small/    50,000 small files in folders of 500; the bench set's signatures (the
//             same for the seed), 20 planted
//   gaps/     a 3 MiB code-like image and 2,000 definitions "48{0-8}<6 bytes>"
//   tails/    8 files of 8 MiB of DE AD BE EF and two bytes above 0x7F, over and
//             over, and 10,000 definitions that share the run DEADBEEF and differ in
//             a two-byte tail, as DEADBEEF??<tail> (run) and DEADBEEF*<tail> (star);
//             two files hold one tail each
//
// Generation is deterministic for one seed (the mixed set also depends on what this
// machine has installed).
#pragma once

#include <cstdint>
#include <filesystem>

namespace bench {

// Files of leastKiB to mostKiB (log-uniform): 4 KiB to 16 MiB for the bench set; the
// second set of the pattern-stage goals has another seed and other sizes.
void GenerateBench(const std::filesystem::path& dir, std::size_t mib, std::uint32_t seed,
                   std::size_t leastKiB = 4, std::size_t mostKiB = 16 << 10);
void GenerateMixed(const std::filesystem::path& dir, std::size_t mib, std::uint32_t seed);
void GenerateSmall(const std::filesystem::path& dir, std::size_t count, std::uint32_t seed);
void GenerateGaps(const std::filesystem::path& dir, std::uint32_t seed);
void GenerateTails(const std::filesystem::path& dir, std::uint32_t seed);

}  // namespace bench
