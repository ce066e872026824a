// Sending one mail message through the system's sendmail interface: the message is composed as
// MIME with LF line ends as the local interface takes them (UTF-8 text or HTML body, base64 encoded; an optional attachment; importance headers) and
// handed to `sendmail -t -i` on its standard input, which delivers to the To, Cc and Bcc
// recipients and drops the Bcc header. Header values with CR or LF are refused, a non-ASCII
// subject is encoded, an attachment must be a regular file within the size limit. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace qorva::mail {

enum class Importance { Low, Normal, High };

struct Message {
    std::string from, to, cc, bcc;  // cc and bcc may be empty
    std::string subject;
    std::string body;
    bool html = false;
    Importance importance = Importance::Normal;
    std::string attachment;  // a file path, or empty
};

struct Transport {
    std::string sendmail = "/usr/sbin/sendmail";
    std::uint64_t maxAttachmentBytes = 10 * 1024 * 1024;
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
};

struct Failure {
    enum class Kind { HeaderValue, AttachmentMissing, AttachmentNotAFile, AttachmentTooLarge, SendFailed };
    Kind kind;
    std::string reason;
};

// The message as sent (tests read it); `boundary` separates the parts when there is an
// attachment. Refusals of header values and attachments come back as a Failure.
std::optional<Failure> compose(const Message& m, const Transport& t, const std::string& boundary, std::string& text);

// Composes and hands the message over; nullopt when sendmail accepted it. Run as root, sendmail
// is judged and run as root's tools run every program (process::findJudged): a refusal is a
// SendFailed whose reason names the program and the cause.
std::optional<Failure> send(const Message& m, const Transport& t);

}  // namespace qorva::mail
