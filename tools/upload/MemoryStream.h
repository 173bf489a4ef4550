// mem::memorystream: an input/output stream over one growable block of memory, which
// holds a request body while it is built. Writing past the end grows the block; the
// block's address and length stay available to its owner, who hands them to the web
// request as they are.
//
//   mem::memorystream body;
//   body << "\r\n--" << boundary << "\r\n";
//   body.write(bytes.data(), bytes.size());
//   Send(body.buffer().data(), body.buffer().length());
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstddef>
#include <iostream>
#include <streambuf>

namespace mem {

// A stream buffer over one contiguous heap block. The get area and the put area both
// span the block's whole length, each with its own position.
class memorybuf : public std::streambuf {
  public:
    memorybuf();
    ~memorybuf() override;
    memorybuf(const memorybuf&) = delete;
    memorybuf& operator=(const memorybuf&) = delete;

    const char* data() const { return block_; }
    std::size_t length() const { return length_; }
    std::size_t capacity() const { return capacity_; }

    // Sets the length to n: a larger n grows the block (its capacity becomes n with its
    // low four bits set) and keeps the bytes held; both positions keep their offsets,
    // clamped to the new length. Throws std::bad_alloc when the block cannot grow (the
    // old block stays).
    void resize(std::size_t n);

  protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type c) override;
    std::streamsize xsgetn(char* s, std::streamsize n) override;
    int_type underflow() override;
    int_type pbackfail(int_type c) override;
    std::streamsize showmanyc() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
    std::streambuf* setbuf(char*, std::streamsize) override { return this; }
    int sync() override { return 0; }

  private:
    // Points both areas at the block with the given offsets.
    void SetAreas(std::size_t getOffset, std::size_t putOffset);

    char* block_ = nullptr;
    std::size_t length_ = 0;
    std::size_t capacity_ = 0;
};

// Holds the buffer so that it exists before the stream's base is built on it.
class _MemoryStreamBase {
  protected:
    memorybuf buffer_;
};

class memorystream : private _MemoryStreamBase, public std::iostream {
  public:
    memorystream() : std::iostream(&buffer_) {}
    memorybuf& buffer() { return buffer_; }
    const memorybuf& buffer() const { return buffer_; }
};

}  // namespace mem
