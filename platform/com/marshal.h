// Wire format of calls between a client and a surrogate host: length-prefixed frames over a
// stream socket, and the encoding of variants and interface descriptors inside them.
//
// A frame is a 32-bit length (host byte order: both ends run on one machine) followed by that
// many bytes; the first byte names the message. Frames larger than surrogate::maxFrameBytes() are refused by
// both ends before anything is allocated, and a frame's buffer grows only with the bytes that
// have arrived, so a bare length prefix costs nothing. Once a frame has begun, all of it must
// arrive within surrogate::frameTimeout(). The functions here are free of state; any thread may call them
// on its own buffers and sockets.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/descriptor.h"
#include "platform/com/variant.h"

namespace qorva::com::marshal {

// An answer document may be as large as the XML layer accepts (256 MiB), plus room for the rest
// of the call.
inline constexpr std::uint32_t kMaxFrameBytes = (256u << 20) + (1u << 20);
inline constexpr std::uint32_t kProtocolMagic = 0x51535231;  // "QSR1"

enum class Message : std::uint8_t {
    Hello = 1,         // client: magic, CLSID, IID
    Welcome = 2,       // host: status, host pid, descriptor of the object's dispatch interface
    Call = 3,          // client: DISPID, arguments
    Result = 4,        // host: status, the answers of the output parameters, error information
    SupportsErrorInfo = 5,  // client: IID
    Status = 6,        // host: status
};

// A value that cannot cross a process boundary (an object, an unknown variant type) or a frame
// that does not decode.
struct MarshalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A frame that would be larger than the cap: its call or answer fails with E_OUTOFMEMORY (the
// status a marshalling buffer that cannot be had gives) and the connection stays usable.
struct FrameTooLarge : MarshalError {
    using MarshalError::MarshalError;
};

// Whether a parameter's value travels back to the caller after the call.
bool carriesAnswer(ParamDirection direction);

class Writer {
public:
    explicit Writer(Message kind);
    void u8(std::uint8_t v) { raw(&v, 1); }
    void u16(std::uint16_t v) { raw(&v, sizeof v); }
    void u32(std::uint32_t v) { raw(&v, sizeof v); }
    void i32(std::int32_t v) { raw(&v, sizeof v); }
    void f64(double v) { raw(&v, sizeof v); }
    void text(std::string_view s);
    void variant(const Variant& v);  // by-reference variants are written as their target
    void descriptor(const InterfaceDescriptor& d);
    // The finished frame, length prefix included.
    const std::string& frame();
    // Throws FrameTooLarge when the payload so far exceeds `limit` bytes.
    void checkSize(std::uint32_t limit) const;

private:
    void raw(const void* p, std::size_t n) { buf_.append(static_cast<const char*>(p), n); }
    std::string buf_;
};

class Reader {
public:
    // `payload` is a frame without its length prefix; the kind byte is read here.
    explicit Reader(std::string_view payload);
    Message kind() const { return kind_; }
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::int32_t i32();
    double f64();
    std::string text();
    Variant variant();
    // Methods carry no invoker: a described interface is called through its proxy.
    InterfaceDescriptor descriptor();
    bool atEnd() const { return pos_ == data_.size(); }
    std::size_t remaining() const { return data_.size() - pos_; }

private:
    void raw(void* p, std::size_t n);
    std::string_view data_;
    std::size_t pos_ = 0;
    Message kind_;
};

enum class IoResult { Ok, Closed, TimedOut, Oversized, Failed };

// Sends a whole frame; never raises SIGPIPE.
IoResult sendFrame(int fd, const std::string& frame);
// Receives one frame's payload. Without a deadline the wait for a frame to begin is unbounded;
// the rest of a begun frame is bounded by surrogate::frameTimeout() (and by the deadline).
IoResult receiveFrame(int fd, std::string& payload,
                      std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

}  // namespace qorva::com::marshal
