#include "ScriptFile.h"

#include <mcrypt.h>
#include <zlib.h>

#include <cstring>

namespace qv::scriptfile {
namespace {

bool RunCbc(unsigned char* data, std::size_t length, bool encrypt) {
    if (length % kBlockLength != 0 || length > 0x7FFFFFFF) return false;
    MCRYPT td = mcrypt_module_open(const_cast<char*>("twofish"), nullptr, const_cast<char*>("cbc"), nullptr);
    if (td == MCRYPT_FAILED) return false;
    unsigned char key[16];
    unsigned char iv[16];
    std::memcpy(key, kScriptKey, 16);
    std::memcpy(iv, kScriptIv, 16);
    bool ok = mcrypt_generic_init(td, key, 16, iv) >= 0;
    if (ok && length > 0) {
        const int code = encrypt ? mcrypt_generic(td, data, static_cast<int>(length))
                                 : mdecrypt_generic(td, data, static_cast<int>(length));
        ok = code == 0;
    }
    if (ok) mcrypt_generic_deinit(td);
    mcrypt_module_close(td);
    return ok;
}

}  // namespace

bool EncryptCbc(unsigned char* data, std::size_t length) {
    return RunCbc(data, length, true);
}
bool DecryptCbc(unsigned char* data, std::size_t length) {
    return RunCbc(data, length, false);
}

bool SealScriptFile(const std::string& script, std::vector<unsigned char>& file) {
    if (script.size() > kMaxScriptLength) return false;
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    std::vector<unsigned char> packed(deflateBound(&stream, static_cast<uLong>(script.size())) +
                                      kBlockLength);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(script.data()));
    stream.avail_in = static_cast<uInt>(script.size());
    stream.next_out = packed.data();
    stream.avail_out = static_cast<uInt>(packed.size());
    const int code = deflate(&stream, Z_FINISH);
    const std::size_t packedLength = stream.total_out;
    deflateEnd(&stream);
    if (code != Z_STREAM_END) return false;
    packed.resize((packedLength + kBlockLength - 1) / kBlockLength * kBlockLength, 0);
    std::fill(packed.begin() + static_cast<std::ptrdiff_t>(packedLength), packed.end(), 0);
    if (!EncryptCbc(packed.data(), packed.size())) return false;

    const std::uint32_t l = static_cast<std::uint32_t>(script.size());
    file.assign({static_cast<unsigned char>(l), static_cast<unsigned char>(l >> 8),
                 static_cast<unsigned char>(l >> 16), static_cast<unsigned char>(l >> 24)});
    file.insert(file.end(), packed.begin(), packed.end());
    return true;
}

OpenError OpenScriptFile(const unsigned char* data, std::size_t length, std::string& script) {
    if (length < 4) return OpenError::TooShort;
    const std::uint32_t l = static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
                            (static_cast<std::uint32_t>(data[2]) << 16) |
                            (static_cast<std::uint32_t>(data[3]) << 24);
    const std::size_t cipherLength = length - 4;
    if (cipherLength % kBlockLength != 0) return OpenError::NotWholeBlocks;
    if (l > kMaxScriptLength) return OpenError::LengthTooLarge;

    std::vector<unsigned char> plain(data + 4, data + length);
    if (!DecryptCbc(plain.data(), plain.size())) return OpenError::CipherFailed;

    // One byte more than L: an inflate that fills it has found a longer script.
    std::string out(static_cast<std::size_t>(l) + 1, '\0');
    z_stream stream{};
    if (inflateInit2(&stream, 31) != Z_OK) return OpenError::Damaged;
    stream.next_in = plain.data();
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int code = inflate(&stream, Z_FINISH);
    const std::size_t produced = stream.total_out;
    const std::size_t unused = stream.avail_in;
    inflateEnd(&stream);
    if (code != Z_STREAM_END || produced != l) return OpenError::Damaged;
    if (unused >= kBlockLength) return OpenError::TrailingData;
    out.resize(l);
    script.swap(out);
    return OpenError::None;
}

}  // namespace qv::scriptfile
