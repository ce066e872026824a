/*
 * Encodes calls as length-prefixed frames and moves those frames over a stream socket. A Writer
 * appends fields to one buffer, sendFrame puts the finished buffer on the wire, receiveFrame
 * strips the length again, and a Reader takes the fields out in the order they were written. Apart
 * from the type in front of a variant, fields carry no tags, so a Writer method and its Reader
 * counterpart must change together. Encoding errors are thrown, while socket outcomes come back as
 * an IoResult.
 */
#include "platform/com/marshal.h"

#include "platform/com/surrogate_paths.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qorva::com::marshal {

bool carriesAnswer(ParamDirection direction) { return direction != ParamDirection::In; }

Writer::Writer(Message kind) {
    buf_.assign(4, '\0');  // length prefix, filled in by frame()
    u8(static_cast<std::uint8_t>(kind));
}

void Writer::text(std::string_view s) {
    // Checked before the size is narrowed to 32 bits. This bounds a single string; the payload as
    // a whole is measured by checkSize.
    if (s.size() > kMaxFrameBytes) throw FrameTooLarge("text too long to send");
    u32(static_cast<std::uint32_t>(s.size()));
    raw(s.data(), s.size());
}

void Writer::checkSize(std::uint32_t limit) const {
    // The buffer starts with the four prefix bytes from the constructor, so the subtraction cannot
    // wrap.
    if (buf_.size() - 4 > limit)
        throw FrameTooLarge(std::to_string(buf_.size() - 4) + " bytes are more than the frame limit of " +
                            std::to_string(limit) + " bytes");
}

void Writer::variant(const Variant& in) {
    // The value behind a reference is what gets written, so the receiver decodes a plain value and
    // never a reference.
    const Variant& v = in.deref();
    if (v.isByRef()) throw MarshalError("a reference that leads nowhere cannot be sent");
    const std::uint16_t vt = v.type();
    switch (vt) {
        case VT_EMPTY:
        case VT_NULL: u16(vt); return;
        case VT_I2:
        case VT_BOOL: {
            u16(vt);
            // Both types travel as 16 bits; the type written just before tells the Reader which
            // one to rebuild.
            const std::int16_t n = vt == VT_I2 ? v.i2Value() : v.boolValue();
            raw(&n, 2);
            return;
        }
        case VT_I4: u16(vt); i32(v.i4Value()); return;
        case VT_I8: {
            u16(vt);
            const std::int64_t n = v.i8Value();
            raw(&n, sizeof n);
            return;
        }
        case VT_R8:
        case VT_DATE: u16(vt); f64(v.r8Value()); return;
        case VT_BSTR:
            u16(vt);
            // The presence byte keeps a null string apart from an empty one. The text follows in
            // both cases, so the Reader must consume it in both.
            u8(v.bstr().isNull() ? 0 : 1);
            text(v.bstr().str());
            return;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            // Objects stay in their process; only the absence of one can be passed.
            if (v.unknownValue()) throw MarshalError("an object cannot be passed to another process");
            u16(vt);
            return;
        default: throw MarshalError("variant type " + v.typeName() + " cannot be passed to another process");
    }
}

void Writer::descriptor(const InterfaceDescriptor& d) {
    text(d.name);
    text(d.iid.toString());
    text(d.helpString);
    u32(static_cast<std::uint32_t>(d.methods.size()));
    for (const auto& m : d.methods) {
        i32(m.dispid);
        text(m.name);
        text(m.helpString);
        u32(static_cast<std::uint32_t>(m.params.size()));
        for (const auto& p : m.params) {
            text(p.name);
            u8(static_cast<std::uint8_t>(p.direction));
            u8(static_cast<std::uint8_t>(p.type));
        }
    }
}

const std::string& Writer::frame() {
    // The length leaves out its own four bytes: a frame with just the kind byte has a 5-byte
    // buffer and announces 1. It is computed anew on each call, and the returned reference points
    // into this Writer's buffer.
    const std::uint32_t n = static_cast<std::uint32_t>(buf_.size() - 4);
    std::memcpy(buf_.data(), &n, 4);
    return buf_;
}

// The payload is viewed, not copied, so the caller's buffer must stay alive and unchanged while
// the Reader is in use.
Reader::Reader(std::string_view payload) : data_(payload) {
    if (data_.empty()) throw MarshalError("empty frame");
    kind_ = static_cast<Message>(u8());
}

void Reader::raw(void* p, std::size_t n) {
    // Compares with what is left instead of adding to pos_, which could overflow. With 10 bytes,
    // pos_ at 8 and n = 4, only 2 are left and the read is refused.
    if (data_.size() - pos_ < n) throw MarshalError("frame ends early");
    std::memcpy(p, data_.data() + pos_, n);
    pos_ += n;
}

std::uint8_t Reader::u8() {
    std::uint8_t v;
    raw(&v, 1);
    return v;
}
std::uint16_t Reader::u16() {
    std::uint16_t v;
    raw(&v, sizeof v);
    return v;
}
std::uint32_t Reader::u32() {
    std::uint32_t v;
    raw(&v, sizeof v);
    return v;
}
std::int32_t Reader::i32() {
    std::int32_t v;
    raw(&v, sizeof v);
    return v;
}
double Reader::f64() {
    double v;
    raw(&v, sizeof v);
    return v;
}

std::string Reader::text() {
    const std::uint32_t n = u32();
    // Checked before the string is built, so a false length cannot cause a large allocation.
    if (data_.size() - pos_ < n) throw MarshalError("frame ends early");
    std::string s(data_.substr(pos_, n));
    pos_ += n;
    return s;
}

Variant Reader::variant() {
    const std::uint16_t vt = u16();
    switch (vt) {
        case VT_EMPTY: return Variant();
        case VT_NULL: return Variant::null();
        case VT_I2: {
            std::int16_t v;
            raw(&v, 2);
            return Variant::i2(v);
        }
        case VT_BOOL: {
            std::int16_t v;
            raw(&v, 2);
            return Variant::boolean(v);
        }
        case VT_I4: return Variant::i4(i32());
        case VT_I8: {
            std::int64_t v;
            raw(&v, sizeof v);
            return Variant::i8(v);
        }
        case VT_R8: return Variant::r8(f64());
        case VT_DATE: return Variant::date(f64());
        case VT_BSTR: {
            const bool present = u8() != 0;
            std::string s = text();
            return present ? Variant::string(BStr(std::move(s))) : Variant::nullString();
        }
        // The Writer sends object types only for an absent object, so the type alone is the whole
        // value.
        case VT_DISPATCH: return Variant::dispatch(nullptr);
        case VT_UNKNOWN: return Variant::unknown(nullptr);
        default: throw MarshalError("unknown variant type in frame");
    }
}

InterfaceDescriptor Reader::descriptor() {
    InterfaceDescriptor d;
    d.name = text();
    auto iid = Guid::parse(text());
    if (!iid) throw MarshalError("malformed interface identifier");
    d.iid = *iid;
    d.helpString = text();
    // Nothing is reserved from this count. Each round consumes bytes, so a count beyond what the
    // frame holds ends in a MarshalError.
    const std::uint32_t methods = u32();
    for (std::uint32_t i = 0; i < methods; ++i) {
        MethodDescriptor m;
        m.dispid = i32();
        m.name = text();
        m.helpString = text();
        const std::uint32_t params = u32();
        for (std::uint32_t k = 0; k < params; ++k) {
            ParamDescriptor p;
            p.name = text();
            p.direction = static_cast<ParamDirection>(u8());
            p.type = static_cast<ParamType>(u8());
            m.params.push_back(std::move(p));
        }
        d.methods.push_back(std::move(m));
    }
    return d;
}

namespace {

// Waits until the socket is readable (or the deadline passes).
IoResult waitReadable(int fd, std::optional<std::chrono::steady_clock::time_point> deadline) {
    for (;;) {
        // A negative timeout makes poll wait without limit.
        int timeoutMs = -1;
        if (deadline) {
            // Rounds down to whole milliseconds, so a remainder under 1 ms already counts as timed
            // out.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return IoResult::TimedOut;
            // The cap keeps the value within int. When poll times out early, the loop computes the
            // rest again: 150 s are waited as 60, 60 and 30 s.
            timeoutMs = static_cast<int>(std::min<long long>(left.count(), 60'000));
        }
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, timeoutMs);
        if (r > 0) return IoResult::Ok;
        if (r < 0 && errno != EINTR) return IoResult::Failed;
    }
}

IoResult readExactly(int fd, char* p, std::size_t n, std::optional<std::chrono::steady_clock::time_point> deadline) {
    while (n > 0) {
        // recv may deliver fewer bytes than asked for, so the deadline is checked again before
        // each read. Without a deadline, recv itself does the waiting.
        if (deadline) {
            IoResult w = waitReadable(fd, deadline);
            if (w != IoResult::Ok) return w;
        }
        ssize_t r = ::recv(fd, p, n, 0);
        // The peer has closed its end; this is reported the same way whether it happens between
        // frames or inside one.
        if (r == 0) return IoResult::Closed;
        if (r < 0) {
            if (errno == EINTR) continue;
            return errno == ECONNRESET ? IoResult::Closed : IoResult::Failed;
        }
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return IoResult::Ok;
}

}  // namespace

IoResult sendFrame(int fd, const std::string& frame) {
    const char* p = frame.data();
    std::size_t n = frame.size();
    while (n > 0) {
        ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR) continue;
            return (errno == EPIPE || errno == ECONNRESET) ? IoResult::Closed : IoResult::Failed;
        }
        // send may take only part of the buffer; the loop goes on with the rest.
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return IoResult::Ok;
}

IoResult receiveFrame(int fd, std::string& payload, std::optional<std::chrono::steady_clock::time_point> deadline) {
    payload.clear();
    char prefix[sizeof(std::uint32_t)];
    // The first byte is read alone under the caller's deadline, because its arrival is what starts
    // the clock for the rest of the frame.
    IoResult r = readExactly(fd, prefix, 1, deadline);
    if (r != IoResult::Ok) return r;
    auto frameDeadline = std::chrono::steady_clock::now() + surrogate::frameTimeout();
    // The earlier of the two limits applies.
    if (deadline && *deadline < frameDeadline) frameDeadline = *deadline;
    r = readExactly(fd, prefix + 1, sizeof prefix - 1, frameDeadline);
    if (r != IoResult::Ok) return r;
    std::uint32_t n = 0;
    std::memcpy(&n, prefix, sizeof n);
    // A length of zero would leave no room for the kind byte. After a length over the limit the
    // body is still unread, so the next receive on this socket would not start at a frame
    // boundary.
    if (n == 0 || n > surrogate::maxFrameBytes()) return IoResult::Oversized;
    // The buffer at most doubles what has arrived: a peer that announces much and sends little
    // costs little.
    constexpr std::size_t kFirstStep = 64 * 1024;
    while (payload.size() < n) {
        const std::size_t have = payload.size();
        // A 300 KiB payload is read in steps of 64, 64, 128 and 44 KiB.
        const std::size_t step = std::min<std::size_t>(n - have, std::max(kFirstStep, have));
        payload.resize(have + step);
        r = readExactly(fd, payload.data() + have, step, frameDeadline);
        if (r != IoResult::Ok) {
            // The caller never sees a partly received payload.
            payload.clear();
            return r;
        }
    }
    return IoResult::Ok;
}

}  // namespace qorva::com::marshal
