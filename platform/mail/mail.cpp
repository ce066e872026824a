/*
 * Turns a Message into one MIME text and pipes it to the local mail program. send makes a
 * boundary, calls compose to check the input and build the text, has the program judged, then runs
 * it and maps the outcome to a Failure or nullopt. compose gets through its refusals, header
 * values first and then the attachment, before it appends the first header. The helpers do string
 * work apart from the clock read for the date, and no state is kept between calls.
 */
#include "platform/mail/mail.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/files/trusted_file.h"
#include "platform/process/process.h"

namespace qorva::mail {
namespace {

// Packs three bytes into 24 bits and cuts them into four 6-bit table indexes; bytes missing at the
// end count as zero and their places become =. The two bytes "Hi" (0x48, 0x69) give n = 0x486900,
// indexes 18, 6 and 36, and so "SGk=".
std::string base64(std::string_view data, bool wrap) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t line = 0;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const std::uint32_t a = static_cast<unsigned char>(data[i]);
        const std::uint32_t b = i + 1 < data.size() ? static_cast<unsigned char>(data[i + 1]) : 0;
        const std::uint32_t c = i + 2 < data.size() ? static_cast<unsigned char>(data[i + 2]) : 0;
        const std::uint32_t n = (a << 16) | (b << 8) | c;
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += i + 1 < data.size() ? table[(n >> 6) & 63] : '=';
        out += i + 2 < data.size() ? table[n & 63] : '=';
        // Each group adds 4 characters, so the count lands on 76 exactly, after 57 input bytes.
        if (wrap && (line += 4) >= 76) {
            out += "\n";
            line = 0;
        }
    }
    // Ends a partly filled last line. Wrapped output of non-empty data so ends in exactly one line
    // end, and compose can put a boundary line straight after it.
    if (wrap && line > 0) out += "\n";
    return out;
}

bool ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The cast matters where char is signed: bytes of 0x80 and up would be negative there and count as
// below 0x20, refusing UTF-8 names. Tab is refused too.
bool hasControl(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An encoded word for a non-ASCII subject, in pieces short enough for a header line.
std::string encodedSubject(std::string_view subject) {
    if (ascii(subject)) return std::string(subject);
    std::string out;
    std::size_t at = 0;
    while (at < subject.size()) {
        // 45 bytes become 60 base64 characters; with the 12 of =?UTF-8?B? and ?= the word has 72,
        // within the 75 that RFC 2047 allows.
        std::size_t n = std::min<std::size_t>(45, subject.size() - at);
        // Never split a UTF-8 sequence between two encoded words.
        while (at + n < subject.size() && (static_cast<unsigned char>(subject[at + n]) & 0xC0) == 0x80) --n;
        // The space after the line end marks a folded header line; without it the next word would
        // start a new header.
        if (!out.empty()) out += "\n ";
        out += "=?UTF-8?B?" + base64(subject.substr(at, n), false) + "?=";
        at += n;
    }
    return out;
}

// A file name for the attachment headers: quotes and backslashes escaped, non-ASCII encoded.
std::string attachmentName(const std::string& path) {
    const std::string name = lastComponent(path);
    if (!ascii(name)) return "\"" + encodedSubject(name) + "\"";
    std::string out = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string dateHeader() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&now, &t);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S %z", &t);
    return text;
}

}  // namespace

std::optional<Failure> compose(const Message& m, const Transport& t, const std::string& boundary, std::string& text) {
    text.clear();
    // These values are later joined into the text as they are, or encoded in the case of a
    // non-ASCII subject, so a line break in one could start a header of its own.
    const std::pair<const char*, const std::string*> headers[] = {
        {"From", &m.from}, {"To", &m.to}, {"Cc", &m.cc}, {"Bcc", &m.bcc}, {"Subject", &m.subject}};
    for (const auto& [name, value] : headers)
        if (hasLineBreak(*value)) return Failure{Failure::Kind::HeaderValue, std::string(name) + " holds a line break"};

    // The attachment's file name goes into the part's headers: a control character there could
    // start a header or a part of its own.
    if (!m.attachment.empty() && hasControl(lastComponent(m.attachment)))
        return Failure{Failure::Kind::HeaderValue, "the attachment's file name holds a control character"};

    std::string content;
    if (!m.attachment.empty()) {
        struct stat st {};
        if (::stat(m.attachment.c_str(), &st) != 0)
            return Failure{Failure::Kind::AttachmentMissing, m.attachment + ": " + std::strerror(errno)};
        if (!S_ISREG(st.st_mode)) return Failure{Failure::Kind::AttachmentNotAFile, m.attachment + " is not a regular file"};
        // Refuses by the size on disk before anything is read into memory; a file of exactly the
        // limit passes.
        if (static_cast<std::uint64_t>(st.st_size) > t.maxAttachmentBytes)
            return Failure{Failure::Kind::AttachmentTooLarge, m.attachment + " is larger than " +
                                                                  std::to_string(t.maxAttachmentBytes) + " bytes"};
        if (::geteuid() == 0) {
            // Root attaches only a file that it and the caller alone may change, read from the
            // descriptor that was judged.
            std::string why;
            const files::TrustedFd fd = files::openTrusted(m.attachment, why);
            if (!fd) return Failure{Failure::Kind::AttachmentMissing, why.empty() ? m.attachment + " cannot be read" : why};
            if (!files::readBounded(fd.get(), t.maxAttachmentBytes, content, why))
                return Failure{Failure::Kind::AttachmentTooLarge, m.attachment + " grew beyond the limit"};
        } else {
            std::ifstream in(m.attachment, std::ios::binary);
            if (!in) return Failure{Failure::Kind::AttachmentMissing, m.attachment + " cannot be read"};
            content.assign(std::istreambuf_iterator<char>(in), {});
        }
        // The file may have grown since stat, and the stream read above has no bound of its own,
        // so the bytes actually read are measured again.
        if (content.size() > t.maxAttachmentBytes)
            return Failure{Failure::Kind::AttachmentTooLarge, m.attachment + " grew beyond the limit"};
    }

    // Both tables are indexed by the order of Importance, so a change to the enum must change them
    // too. X-Priority counts downwards: High is index 2 and gives "high" and "1".
    static const char* importance[] = {"low", "normal", "high"};
    static const char* priority[] = {"5", "3", "1"};
    const int level = static_cast<int>(m.importance);
    text += "From: " + m.from + "\n";
    text += "To: " + m.to + "\n";
    if (!m.cc.empty()) text += "Cc: " + m.cc + "\n";
    if (!m.bcc.empty()) text += "Bcc: " + m.bcc + "\n";
    text += "Subject: " + encodedSubject(m.subject) + "\n";
    text += "Date: " + dateHeader() + "\n";
    text += std::string("Importance: ") + importance[level] + "\n";
    text += std::string("X-Priority: ") + priority[level] + "\n";
    text += "MIME-Version: 1.0\n";
    const std::string bodyHeaders = std::string("Content-Type: text/") + (m.html ? "html" : "plain") +
                                    "; charset=UTF-8\nContent-Transfer-Encoding: base64\n";
    if (m.attachment.empty()) {
        text += bodyHeaders + "\n" + base64(m.body, true);
        return std::nullopt;
    }
    text += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\n\n";
    // The empty line after the part's headers separates them from its content.
    text += "--" + boundary + "\n" + bodyHeaders + "\n" + base64(m.body, true);
    const std::string name = attachmentName(m.attachment);
    text += "--" + boundary + "\nContent-Type: application/octet-stream; name=" + name +
            "\nContent-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=" + name + "\n\n" +
            base64(content, true);
    // The two dashes after the boundary mark the end of the last part.
    text += "--" + boundary + "--\n";
    return std::nullopt;
}

std::optional<Failure> send(const Message& m, const Transport& t) {
    std::random_device rd;
    char boundary[64];
    // The underscore is not in the base64 table, so this boundary cannot occur inside an encoded
    // body or attachment.
    std::snprintf(boundary, sizeof boundary, "=_qorva_%08x%08x", rd(), rd());
    std::string text;
    if (auto f = compose(m, t, boundary, text)) return f;
    // Run as root, only a program no other user may change is handed the message.
    std::string refused;
    const auto program = process::findJudged(t.sendmail, refused);
    if (!refused.empty()) return Failure{Failure::Kind::SendFailed, refused};
    // The judged path is what runs, while the configured name is passed as its first argument.
    // With -i a line holding a single dot does not end the message.
    const auto r = program ? process::run(*program, {t.sendmail, "-t", "-i"}, text, t.timeout) : process::RunResult{};
    if (!r.started) return Failure{Failure::Kind::SendFailed, t.sendmail + " cannot be started"};
    if (r.timedOut) return Failure{Failure::Kind::SendFailed, t.sendmail + " did not finish in time"};
    // Looked at after started and timedOut, since an exit code means something only for a program
    // that ran to its end. The output is cut to 500 bytes to keep the reason short.
    if (r.exitCode != 0)
        return Failure{Failure::Kind::SendFailed, t.sendmail + " refused the message (exit " + std::to_string(r.exitCode) +
                                                      "): " + r.output.substr(0, 500)};
    return std::nullopt;
}

}  // namespace qorva::mail
