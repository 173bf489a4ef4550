// Small GIF files for tests, written block by block.
//
//   auto file = GifBuilder(4, 4, {0xFF0000, 0x0000FF})
//                   .Control(10, 2)
//                   .Image(0, 0, 4, 4, std::vector<unsigned char>(16, 1))
//                   .Trailer()
//                   .bytes;
//
// Image data is LZW coded with literal codes only and a clear code before the
// code width would grow, which every decoder reads back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::ui::gif::testing {

class GifBuilder {
  public:
    // The header and a global colour table of `palette` (0xRRGGBB, padded to a
    // power of two of at least 2 entries); an empty palette gives no table.
    GifBuilder(unsigned width, unsigned height, const std::vector<uint32_t>& palette,
               const char* version = "GIF89a") {
        bytes.assign(version, version + 6);
        Word(width);
        Word(height);
        if (palette.empty()) {
            bytes.push_back(0);
        } else {
            tableBits_ = TableBits(palette.size());
            bytes.push_back(static_cast<unsigned char>(0x80 | (tableBits_ - 1)));
        }
        bytes.push_back(0);  // background index
        bytes.push_back(0);  // aspect
        Table(palette, tableBits_);
    }

    // NETSCAPE2.0 looping application extension.
    GifBuilder& Application() {
        const unsigned char block[] = {0x21, 0xFF, 0x0B, 'N', 'E',  'T',  'S',  'C',  'A', 'P',
                                       'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
        bytes.insert(bytes.end(), block, block + sizeof block);
        return *this;
    }
    GifBuilder& Comment(const std::string& text) {
        bytes.push_back(0x21);
        bytes.push_back(0xFE);
        SubBlocks(std::vector<unsigned char>(text.begin(), text.end()));
        return *this;
    }
    // A graphic control extension; `transparent` < 0 for none.
    GifBuilder& Control(unsigned delay, unsigned disposal, int transparent = -1) {
        bytes.push_back(0x21);
        bytes.push_back(0xF9);
        bytes.push_back(0x04);
        bytes.push_back(static_cast<unsigned char>(((disposal & 7) << 2) | (transparent >= 0 ? 1 : 0)));
        Word(delay);
        bytes.push_back(static_cast<unsigned char>(transparent >= 0 ? transparent : 0));
        bytes.push_back(0x00);
        return *this;
    }
    // An image of colour indexes, row by row, with an optional local table.
    GifBuilder& Image(unsigned left, unsigned top, unsigned width, unsigned height,
                      const std::vector<unsigned char>& indexes, const std::vector<uint32_t>& local = {}) {
        bytes.push_back(0x2C);
        Word(left);
        Word(top);
        Word(width);
        Word(height);
        unsigned bits = tableBits_;
        if (local.empty()) {
            bytes.push_back(0);
        } else {
            bits = TableBits(local.size());
            bytes.push_back(static_cast<unsigned char>(0x80 | (bits - 1)));
            Table(local, bits);
        }
        const unsigned minimum = bits < 2 ? 2 : bits;
        bytes.push_back(static_cast<unsigned char>(minimum));
        SubBlocks(Lzw(indexes, minimum));
        return *this;
    }
    // A plain text extension (a 1 x 1 grid of one character).
    GifBuilder& PlainText() {
        const unsigned char block[] = {0x21, 0x01, 0x0C, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0};
        bytes.insert(bytes.end(), block, block + sizeof block);
        SubBlocks({'A'});
        return *this;
    }
    GifBuilder& Raw(const std::vector<unsigned char>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    GifBuilder& Trailer() {
        bytes.push_back(0x3B);
        return *this;
    }

    std::vector<unsigned char> bytes;

  private:
    static unsigned TableBits(size_t entries) {
        unsigned bits = 1;
        while ((static_cast<size_t>(1) << bits) < entries && bits < 8) ++bits;
        return bits;
    }
    void Table(const std::vector<uint32_t>& palette, unsigned bits) {
        if (palette.empty()) return;
        for (size_t i = 0; i < (static_cast<size_t>(1) << bits); ++i) {
            uint32_t c = i < palette.size() ? palette[i] : 0;
            bytes.push_back(static_cast<unsigned char>(c >> 16));
            bytes.push_back(static_cast<unsigned char>(c >> 8));
            bytes.push_back(static_cast<unsigned char>(c));
        }
    }
    void Word(unsigned value) {
        bytes.push_back(static_cast<unsigned char>(value & 0xFF));
        bytes.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
    }
    void SubBlocks(const std::vector<unsigned char>& data) {
        for (size_t at = 0; at < data.size(); at += 255) {
            size_t n = data.size() - at < 255 ? data.size() - at : 255;
            bytes.push_back(static_cast<unsigned char>(n));
            bytes.insert(bytes.end(), data.begin() + at, data.begin() + at + n);
        }
        bytes.push_back(0);
    }
    static std::vector<unsigned char> Lzw(const std::vector<unsigned char>& indexes, unsigned minimum) {
        const unsigned clear = 1u << minimum, end = clear + 1, width = minimum + 1;
        std::vector<unsigned char> out;
        uint32_t accumulator = 0;
        unsigned count = 0;
        auto emit = [&](unsigned code) {
            accumulator |= code << count;
            count += width;
            while (count >= 8) {
                out.push_back(static_cast<unsigned char>(accumulator & 0xFF));
                accumulator >>= 8;
                count -= 8;
            }
        };
        unsigned sinceClear = 0;
        emit(clear);
        for (unsigned char index : indexes) {
            if (sinceClear == clear - 2) {  // the next entry would widen the codes
                emit(clear);
                sinceClear = 0;
            }
            emit(index);
            ++sinceClear;
        }
        emit(end);
        if (count) out.push_back(static_cast<unsigned char>(accumulator & 0xFF));
        return out;
    }

    unsigned tableBits_ = 1;
};

}  // namespace qv::ui::gif::testing
