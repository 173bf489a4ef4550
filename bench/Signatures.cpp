#include "Signatures.h"

#include <cctype>
#include <fstream>
#include <stdexcept>

namespace bench {
namespace {

const char* kHex = "0123456789ABCDEF";

std::string HexByte(unsigned b) {
    return std::string{kHex[(b >> 4) & 15], kHex[b & 15]};
}

Signature RandomSignature(std::mt19937& random) {
    Signature s;
    const auto literalRun = [&](int n) {
        for (int i = 0; i < n; ++i)
            s.push_back({Token::Byte, static_cast<unsigned>(random() & 255), {}, 0, 0});
    };
    const auto mixedRun = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const unsigned r = random() % 10;
            if (r == 0)
                s.push_back({Token::Any, 0, {}, 0, 0});
            else if (r == 1)
                s.push_back({Token::Low, static_cast<unsigned>(random() & 15), {}, 0, 0});
            else if (r == 2)
                s.push_back({Token::High, static_cast<unsigned>(random() & 15), {}, 0, 0});
            else if (r == 3) {
                Token t{Token::Group, 0, {}, 0, 0};
                const int k = 2 + static_cast<int>(random() % 3);
                for (int j = 0; j < k; ++j) t.alternatives.push_back(static_cast<unsigned char>(random()));
                s.push_back(t);
            } else {
                s.push_back({Token::Byte, static_cast<unsigned>(random() & 255), {}, 0, 0});
            }
        }
    };
    switch (random() % 10) {
        case 0:
        case 1:
        case 2:  // plain, 12 to 24 bytes
            literalRun(12 + static_cast<int>(random() % 13));
            break;
        case 3:
        case 4:
        case 5:
        case 6:  // wildcards and alternatives after a plain start
            literalRun(4 + static_cast<int>(random() % 3));
            mixedRun(4 + static_cast<int>(random() % 12));
            break;
        default: {  // two or three segments with gaps
            const int segments = 2 + static_cast<int>(random() % 2);
            for (int i = 0; i < segments; ++i) {
                if (i > 0) {
                    Token gap{Token::Gap, 0, {}, 0, 0};
                    if (random() % 4 == 0) {
                        gap.maxGap = ~0u;
                    } else {
                        gap.minGap = random() % 16;
                        gap.maxGap = gap.minGap + random() % 48;
                    }
                    s.push_back(gap);
                }
                literalRun(4 + static_cast<int>(random() % 3));
                mixedRun(static_cast<int>(random() % 5));
            }
        }
    }
    return s;
}

// A byte, a wildcard or a nibble in hexadecimal, as both the definitions and YARA
// write it ("4D", "??", "?5", "5?").
std::string HexToken(const Token& t) {
    switch (t.kind) {
        case Token::Byte:
            return HexByte(t.value);
        case Token::Any:
            return "??";
        case Token::Low:
            return std::string("?") + kHex[t.value];
        case Token::High:
            return std::string(1, kHex[t.value]) + "?";
        default:
            return std::string();
    }
}

std::string ToDefinitionPattern(const Signature& s) {
    std::string out;
    for (const Token& t : s) {
        switch (t.kind) {
            case Token::Byte:
            case Token::Any:
            case Token::Low:
            case Token::High:
                out += HexToken(t);
                break;
            case Token::Group:
                out += "(";
                for (std::size_t i = 0; i < t.alternatives.size(); ++i)
                    out += HexByte(t.alternatives[i]) + (i + 1 == t.alternatives.size() ? ")" : "|");
                break;
            case Token::Gap:
                if (t.maxGap == ~0u)
                    out += "*";
                else
                    out += "{" + std::to_string(t.minGap) + "-" + std::to_string(t.maxGap) + "}";
                break;
        }
    }
    return out;
}

// The same signature as a regular expression over bytes (Latin-1, dot matches all).
std::string ToRegex(const Signature& s) {
    const auto esc = [](unsigned b) { return "\\x" + HexByte(b); };
    std::string out;
    for (const Token& t : s) {
        switch (t.kind) {
            case Token::Byte:
                out += esc(t.value);
                break;
            case Token::Any:
                out += ".";
                break;
            case Token::Low:
                out += "[";
                for (unsigned h = 0; h < 16; ++h) out += esc(h << 4 | t.value);
                out += "]";
                break;
            case Token::High:
                out += "[" + esc(t.value << 4) + "-" + esc(t.value << 4 | 15) + "]";
                break;
            case Token::Group:
                out += "[";
                for (unsigned char b : t.alternatives) out += esc(b);
                out += "]";
                break;
            case Token::Gap:
                if (t.maxGap == ~0u)
                    out += ".*";
                else if (t.maxGap == 0)
                    break;
                else if (t.minGap == t.maxGap)
                    out += ".{" + std::to_string(t.minGap) + "}";
                else
                    out += ".{" + std::to_string(t.minGap) + "," + std::to_string(t.maxGap) + "}";
                break;
        }
    }
    return out;
}

// The same signature as a YARA hex string (between the braces). Every token has
// an exact form there; a gap of at most zero bytes is no gap.
std::string ToYaraHex(const Signature& s) {
    std::string out;
    for (const Token& t : s) {
        if (!out.empty() && !(t.kind == Token::Gap && t.maxGap == 0)) out += " ";
        switch (t.kind) {
            case Token::Byte:
            case Token::Any:
            case Token::Low:
            case Token::High:
                out += HexToken(t);
                break;
            case Token::Group:
                out += "(";
                for (std::size_t i = 0; i < t.alternatives.size(); ++i)
                    out += " " + HexByte(t.alternatives[i]) + (i + 1 == t.alternatives.size() ? " )" : " |");
                break;
            case Token::Gap:
                if (t.maxGap == ~0u)
                    out += t.minGap == 0 ? "[-]" : "[" + std::to_string(t.minGap) + "-]";
                else if (t.maxGap == 0)
                    break;
                else if (t.minGap == t.maxGap)
                    out += "[" + std::to_string(t.minGap) + "]";
                else
                    out += "[" + std::to_string(t.minGap) + "-" + std::to_string(t.maxGap) + "]";
                break;
        }
    }
    return out;
}

// The same signature as the hex part of a body signature for clamscan (lower
// case). Returns "" when the signature has no exact form there: a gap with a
// lower bound and no upper one.
std::string ToClamHex(const Signature& s) {
    std::string out;
    const auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    for (const Token& t : s) {
        switch (t.kind) {
            case Token::Byte:
            case Token::Any:
            case Token::Low:
            case Token::High:
            case Token::Group:
                out += lower(ToDefinitionPattern(Signature{t}));
                break;
            case Token::Gap:
                if (t.maxGap == ~0u) {
                    if (t.minGap != 0) return "";
                    out += "*";
                } else if (t.maxGap == 0) {
                    break;
                } else if (t.minGap == t.maxGap) {
                    out += "{" + std::to_string(t.minGap) + "}";
                } else if (t.minGap == 0) {
                    out += "{-" + std::to_string(t.maxGap) + "}";
                } else {
                    out += "{" + std::to_string(t.minGap) + "-" + std::to_string(t.maxGap) + "}";
                }
                break;
        }
    }
    return out;
}

}  // namespace

// One instance of the signature, wildcards and gaps filled at random.
Bytes Instance(const Signature& s, std::mt19937& random) {
    Bytes out;
    for (const Token& t : s) {
        switch (t.kind) {
            case Token::Byte:
                out.push_back(static_cast<unsigned char>(t.value));
                break;
            case Token::Any:
                out.push_back(static_cast<unsigned char>(random()));
                break;
            case Token::Low:
                out.push_back(static_cast<unsigned char>((random() & 0xF0) | t.value));
                break;
            case Token::High:
                out.push_back(static_cast<unsigned char>(t.value << 4 | (random() & 15)));
                break;
            case Token::Group:
                out.push_back(t.alternatives[random() % t.alternatives.size()]);
                break;
            case Token::Gap: {
                const unsigned n =
                    t.maxGap == ~0u ? random() % 200 : t.minGap + random() % (t.maxGap - t.minGap + 1);
                for (unsigned i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(random()));
            }
        }
    }
    return out;
}

Signature PlainSignature(const Bytes& bytes) {
    Signature s;
    for (unsigned char b : bytes) s.push_back({Token::Byte, b, {}, 0, 0});
    return s;
}

std::vector<Signature> RandomSignatures(std::uint32_t seed) {
    std::mt19937 random(seed * 7919 + 1);
    std::vector<Signature> all;
    for (std::size_t i = 0; i < kSignatureCount; ++i) all.push_back(RandomSignature(random));
    return all;
}

void WriteSignatureSet(const std::filesystem::path& base, const std::string& prefix,
                       const std::vector<Signature>& signatures) {
    std::ofstream defs(base.string() + ".txt");
    std::ofstream regex(base.string() + ".re");
    std::ofstream yara(base.string() + ".yar");
    std::ofstream clam(base.string() + ".ndb");
    for (std::size_t i = 0; i < signatures.size(); ++i) {
        defs << prefix << i << ":0:*:" << ToDefinitionPattern(signatures[i]) << ":bench:" << i << ":1\n";
        regex << ToRegex(signatures[i]) << "\n";
        yara << "rule " << prefix << i << " { strings: $a = { " << ToYaraHex(signatures[i])
             << " } condition: $a }\n";
        const std::string hex = ToClamHex(signatures[i]);
        clam << (hex.empty() ? "-" : prefix + std::to_string(i) + ":0:*:" + hex) << "\n";
    }
    if (!defs || !regex || !yara || !clam) throw std::runtime_error("cannot write " + base.string());
}

}  // namespace bench
