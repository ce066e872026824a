// clsUtilities: one mail message through the system's sendmail interface. The program is the
// registry value Sendmail of SOFTWARE\Nelvar\Wexo\Mail (default /usr/sbin/sendmail).
#include "platform/mail/mail.h"
#include "portal/guard.h"
#include "portal/registry_lookups.h"
#include "portal/utilities.h"
#include "portal/versions.h"

namespace qorva::portal {

namespace {

// Never returns: each failure kind ends in a raise, with the failure's reason appended to the
// message. 53 and 75 are the classic Visual Basic runtime error numbers that go with these texts.
[[noreturn]] void raiseMailFailure(const mail::Failure& f) {
    switch (f.kind) {
        case mail::Failure::Kind::HeaderValue:
            raise(errors::kInvalidArgument, "Invalid procedure call or argument: " + f.reason);
        case mail::Failure::Kind::AttachmentMissing: raise(53, "File not found: " + f.reason);
        case mail::Failure::Kind::AttachmentNotAFile:
        case mail::Failure::Kind::AttachmentTooLarge: raise(75, "Path/File access error: " + f.reason);
        // Leaves the switch for the E_FAIL raise below, which also catches a kind without a case
        // here.
        case mail::Failure::Kind::SendFailed: break;
    }
    raise(com::E_FAIL, "The message could not be sent: " + f.reason);
}

}  // namespace

HRESULT Utilities::SendMail(const BStr& strFROM, const BStr& strTO, const BStr& strCC, const BStr& strBCC,
                            int lBodyFormat, const BStr& strSubject, const BStr& strBody,
                            const BStr& strAttachmentFile, int lImportance, Retval<bool> result) {
    *result = false;
    // The result is already False here and turns True only after the send reports no failure, so a
    // raise on the way leaves it False.
    return guarded("Utilities", "SendMail", [&](Guard&) {
        mail::Message m;
        m.from = trimBlanks(strFROM.str());
        m.to = trimBlanks(strTO.str());
        m.cc = trimBlanks(strCC.str());
        m.bcc = trimBlanks(strBCC.str());
        // Only 0 selects HTML; 1, 2 or a negative number all leave it off.
        m.html = lBodyFormat == 0;
        m.attachment = trimBlanks(strAttachmentFile.str());
        m.subject = trimBlanks(strSubject.str());
        m.body = trimBlanks(strBody.str());
        // 0 is low and 2 is high; 1 and out-of-range numbers such as 7 or -1 become normal instead
        // of failing.
        m.importance = lImportance == 0 ? mail::Importance::Low
                       : lImportance == 2 ? mail::Importance::High
                                          : mail::Importance::Normal;
        mail::Transport transport;
        std::string program;
        // A missing, unreadable or empty value leaves the transport's own default program in
        // place.
        if (readRegistryString(std::string(kWexoKey) + "\\Mail", "Sendmail", program) && !program.empty())
            transport.sendmail = program;
        if (auto failure = mail::send(m, transport)) raiseMailFailure(*failure);
        *result = true;
    });
}

}  // namespace qorva::portal
