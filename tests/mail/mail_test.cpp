// Composing MIME messages and handing them to a stand-in sendmail.
#include "platform/mail/mail.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/mail/stand_in_sendmail.h"

namespace qorva::mail {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode, so that a carriage return in the message would be seen as it was written.
// A file that cannot be opened gives an empty string.
std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Decodes by collecting six bits per character and emitting a byte whenever eight are there.
// Characters outside the alphabet are skipped, which lets line breaks and `=` padding through
// without special handling.
std::string unbase64(const std::string& in) {
    std::string out;
    int bits = 0, value = 0;
    for (char c : in) {
        const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // strchr also finds the terminating zero of the table, so a zero byte in the input is
        // ruled out first; it would otherwise count as digit 64.
        const char* at = c ? std::strchr(table, c) : nullptr;
        if (!at) continue;
        value = (value << 6) | static_cast<int>(at - table);
        // For "TW" the digits are 19 and 22. After T there are 6 bits and no output; after W there
        // are 12, the value is 19 * 64 + 22 = 1238, and 1238 >> 4 = 77 gives "M", with 4 bits kept
        // for the next character.
        if ((bits += 6) >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

// The decoded content of the part after the header block that holds `marker`.
std::string decodedPartAfter(const std::string& text, const std::string& marker) {
    const auto at = text.find(marker);
    // The returned text names the marker, so a failed comparison shows which header was absent.
    if (at == std::string::npos) return "<no " + marker + ">";
    const auto start = text.find("\n\n", at) + 2;
    // The base64 alphabet has no hyphen, so the first "--" after the content is the next boundary
    // line. A message with a single part has none and is read to its end.
    const auto end = text.find("--", start);
    return unbase64(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

// Gives each test a temporary directory of its own, which holds the sendmail script and what it
// records: its arguments in `args` and its input in `message`. Whether `message` exists therefore
// tells if anything was sent.
class MailTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qm-XXXXXX").string();
        // mkdtemp writes the generated name into `pattern` itself, so dir_ can only be set
        // afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        transport_.sendmail = testing::writeStandInSendmail(dir_).string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    // A valid message without copies or attachment; a test then changes just the field it is
    // about.
    Message message() const {
        Message m;
        m.from = "Pre-sales <presales@example.invalid>";
        m.to = "customer@example.invalid";
        m.subject = "Your tape-backup proposal";
        m.body = "Dear customer,\n\nplease find the proposal.\n";
        return m;
    }
    fs::path dir_;
    Transport transport_;
};

TEST_F(MailTest, PlainMessageReachesSendmailWithItsHeaders) {
    Message m = message();
    m.cc = "sales@example.invalid";
    m.bcc = "archive@example.invalid";
    m.importance = Importance::High;
    // send() returns a failure or nothing, so false means that the message was handed over.
    ASSERT_FALSE(send(m, transport_));
    // With -t sendmail takes the recipients from the headers, which is why Bcc has to be in the
    // text passed to it. With -i a line holding a single dot does not end the message.
    EXPECT_EQ(readText(dir_ / "args"), "-t\n-i\n");
    const std::string text = readText(dir_ / "message");
    for (const char* header : {"From: Pre-sales <presales@example.invalid>\n", "To: customer@example.invalid\n",
                               "Cc: sales@example.invalid\n", "Bcc: archive@example.invalid\n",
                               "Subject: Your tape-backup proposal\n", "Importance: high\n", "X-Priority: 1\n",
                               "MIME-Version: 1.0\n", "Content-Type: text/plain; charset=UTF-8\n"})
        EXPECT_NE(text.find(header), std::string::npos) << header << text;
    EXPECT_EQ(decodedPartAfter(text, "Content-Transfer-Encoding"), m.body);
    EXPECT_EQ(text.find('\r'), std::string::npos);  // the local interface takes LF line ends
}

TEST_F(MailTest, HtmlBodiesEncodedSubjectsAndOptionalHeaders) {
    Message m = message();
    m.html = true;
    m.importance = Importance::Low;
    m.subject = "Angebot für Müller – Bandsicherung mit drei Laufwerken und Bibliothek";
    std::string text;
    ASSERT_FALSE(compose(m, transport_, "b", text));
    EXPECT_NE(text.find("Content-Type: text/html; charset=UTF-8\n"), std::string::npos);
    EXPECT_NE(text.find("Importance: low\nX-Priority: 5\n"), std::string::npos);
    // Empty copy fields must leave their headers out altogether, not write them without a value.
    EXPECT_EQ(text.find("Cc:"), std::string::npos);
    EXPECT_EQ(text.find("Bcc:"), std::string::npos);
    // The subject is encoded words of whole characters that decode back to the subject.
    std::string subject;
    // The subject may be folded over several lines, so the slice runs up to the Date header, which
    // has to follow Subject directly.
    const std::string header = text.substr(text.find("Subject: "), text.find("\nDate:") - text.find("Subject: "));
    for (auto at = header.find("=?UTF-8?B?"); at != std::string::npos; at = header.find("=?UTF-8?B?", at + 1)) {
        // The opening "=?UTF-8?B?" is 10 characters long. Each encoded word is decoded by itself,
        // since each has its own padding, and ends at "?=", which cannot occur inside base64 text.
        const auto start = at + 10;
        subject += unbase64(header.substr(start, header.find("?=", start) - start));
    }
    EXPECT_EQ(subject, m.subject);
}

TEST_F(MailTest, HeaderValuesWithLineBreaksAreRefusedAndNothingIsSent) {
    for (std::string Message::*field : {&Message::from, &Message::to, &Message::cc, &Message::bcc, &Message::subject}) {
        // The three values cover a line feed with a header behind it, a lone carriage return at
        // the end and a CRLF at the start. None may pass in any of the five fields.
        for (const char* injected : {"x\nBcc: victim@example.invalid", "x\r", "\r\nx"}) {
            // The message is built anew each time, so only the field under test is at fault.
            Message m = message();
            m.*field = injected;
            const auto f = send(m, transport_);
            ASSERT_TRUE(f);
            EXPECT_EQ(f->kind, Failure::Kind::HeaderValue);
            EXPECT_FALSE(fs::exists(dir_ / "message"));
        }
    }
    Message m = message();
    // The restriction is for header values alone; a body may hold line breaks of either kind, even
    // at its start.
    m.body = "\n  body lines may break anywhere\r\n";
    EXPECT_FALSE(send(m, transport_));
}

TEST_F(MailTest, AttachmentNamesWithControlCharactersAreRefusedLikeHeaderValues) {
    // Each name exists as a file: the refusal is about the name, not a missing file.
    for (const char* name : {"quote.xml\nContent-Disposition: inline", "quote\r.xml", "tab\there.xml", "bell\a.xml",
                             "del\x7f.xml", "Mü\nller.xml"}) {
        const fs::path file = dir_ / name;
        std::ofstream(file) << "<SolutionAid/>";
        Message m = message();
        // The file's name ends up in the Content-Disposition header, where a line break would
        // start a header of its own. Tab, bell and DEL are refused under the same rule.
        m.attachment = file.string();
        const auto f = send(m, transport_);
        ASSERT_TRUE(f) << name;
        EXPECT_EQ(f->kind, Failure::Kind::HeaderValue) << name;
        EXPECT_FALSE(fs::exists(dir_ / "message")) << name;
    }
}

TEST_F(MailTest, AttachmentsMustBeRegularFilesWithinTheLimit) {
    // The quotation marks in the name must come out with backslashes, or the quoted filename in
    // the header would end early.
    const fs::path file = dir_ / "proposal \"final\".xml";
    std::ofstream(file) << "<SolutionAid/>";
    Message m = message();
    m.attachment = file.string();
    ASSERT_FALSE(send(m, transport_));
    const std::string text = readText(dir_ / "message");
    EXPECT_NE(text.find("Content-Type: multipart/mixed; boundary=\""), std::string::npos);
    EXPECT_NE(text.find("Content-Disposition: attachment; filename=\"proposal \\\"final\\\".xml\""), std::string::npos);
    EXPECT_EQ(decodedPartAfter(text, "Content-Disposition"), "<SolutionAid/>");
    EXPECT_EQ(decodedPartAfter(text, "Content-Type: text/plain"), m.body);

    struct Case {
        std::string path;
        Failure::Kind kind;
    };
    // The attachment "<SolutionAid/>" has 14 bytes. It went through above under the default limit
    // and exceeds this one of 10.
    transport_.maxAttachmentBytes = 10;
    // /dev/zero has no end when read, so its refusal has to come from the type of file and not
    // from reading up to the limit.
    for (const Case& c : {Case{(dir_ / "missing.xml").string(), Failure::Kind::AttachmentMissing},
                          Case{dir_.string(), Failure::Kind::AttachmentNotAFile},
                          Case{"/dev/zero", Failure::Kind::AttachmentNotAFile},
                          Case{file.string(), Failure::Kind::AttachmentTooLarge}}) {
        m.attachment = c.path;
        const auto f = send(m, transport_);
        ASSERT_TRUE(f) << c.path;
        EXPECT_EQ(f->kind, c.kind) << c.path;
    }
}

TEST_F(MailTest, ARefusingOrMissingSendmailFails) {
    // The script takes its exit status from this file, and the failure's reason has to repeat the
    // number.
    std::ofstream(dir_ / "exit") << "75";
    auto f = send(message(), transport_);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, Failure::Kind::SendFailed);
    EXPECT_NE(f->reason.find("exit 75"), std::string::npos);
    // A program that does not exist counts as the same kind of failure as one that refuses.
    transport_.sendmail = (dir_ / "no-sendmail").string();
    f = send(message(), transport_);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, Failure::Kind::SendFailed);
}

// Root hands a message only to a program no other user may change: nobody's stand-in is refused,
// naming it and why, and never runs.
TEST_F(MailTest, RootRefusesASendmailAnotherUserMayChange) {
    // Only root can give files away with chown, and the refusal under test applies when the caller
    // is root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    constexpr uid_t kNobody = 65534;
    const fs::path theirs = dir_ / "theirs";
    fs::create_directory(theirs);
    transport_.sendmail = testing::writeStandInSendmail(theirs).string();
    ASSERT_EQ(::chown(transport_.sendmail.c_str(), kNobody, kNobody), 0);
    // The directory changes hands as well as the script, since whoever owns the directory could
    // replace the script in it.
    ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
    const auto f = send(message(), transport_);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, Failure::Kind::SendFailed);
    // rfind with position 0 finds a match at the start only, so this asks whether the reason
    // begins with the text; what follows is left open.
    EXPECT_EQ(f->reason.rfind("refusing to run " + transport_.sendmail + " as root: " + transport_.sendmail +
                                  " is not root's or the caller's alone (it is owned by user 65534)",
                              0),
              0u)
        << f->reason;
    // The script would have recorded its arguments beside itself, so the absent file shows that it
    // never ran.
    EXPECT_FALSE(fs::exists(theirs / "args"));
}

}  // namespace
}  // namespace qorva::mail
