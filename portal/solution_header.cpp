// The solution header: writing, checking, reading and extending the SolutionHeader element.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/com/error_info.h"
#include "platform/files/trusted_file.h"
#include "platform/xml/xml.h"
#include "portal/files.h"
#include "portal/guard.h"
#include "portal/header_stamp.h"
#include "portal/solutions.h"
#include "portal/users.h"
#include "portal/utilities.h"
#include "portal/values.h"

namespace qorva::portal {

namespace {
constexpr const char* kClassWord = "SolutionsManager";

// The document element, or error 91 when the document has none.
xml::Node documentElement(const xml::Document& doc, const std::string& what) {
    // Callers do not test what load or loadXml returns. A failed load shows up here as a missing
    // root, and lastError adds its reason to the message when there is one.
    xml::Node root = doc.root();
    if (root.isNull())
        raise(errors::kNoObject, "The solution " + what + " is not a well-formed XML document" +
                                (doc.lastError().empty() ? "." : ": " + doc.lastError()));
    return root;
}

// Only a direct child of the document element counts; a SolutionHeader nested deeper is not found.
xml::Node headerOf(const xml::Node& root) { return root.child("SolutionHeader"); }

// The whole text of a regular file within the XML layer's size limit; false for anything else.
bool readRegularFile(const std::string& path, std::string& text) {
    if (::geteuid() == 0) {
        // Root reads only a file that it and the caller alone may change, from the descriptor that
        // was judged.
        std::string why;
        const files::TrustedFd fd = files::openTrusted(path, why);
        return fd && files::readBounded(fd.get(), xml::limits().maxInputBytes, text, why);
    }
    // The overloads that take an error code are used so that a missing or unreadable path ends in
    // false, not in an exception.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    const auto size = std::filesystem::file_size(path, ec);
    // The size is judged before the text is read, so a file over the limit is never pulled into
    // memory.
    if (ec || size > xml::limits().maxInputBytes) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}
}  // namespace

// Empty until ReadSolutionHeader has met a UserId element on this object. WriteSolutionHeader puts
// a user id into the document without setting this property.
HRESULT SolutionsManager::get_SolUserId(Retval<BStr> result) {
    *result = BStr(solUserId_);
    return com::S_OK;
}
HRESULT SolutionsManager::get_SolSAId(Retval<BStr> result) {
    *result = BStr(solSAId_);
    return com::S_OK;
}
// The version is kept as the text that stood in the file; it is not turned into a number on the
// way.
HRESULT SolutionsManager::get_SolSAVerNo(Retval<BStr> result) {
    *result = BStr(solSAVerNo_);
    return com::S_OK;
}
HRESULT SolutionsManager::get_SolDateTime(Retval<BStr> result) {
    *result = BStr(solDateTime_);
    return com::S_OK;
}

// strXMLData is both input and output: it is replaced by the stamped document when a header was
// added. A document that already has a header stays as it is, and the answer is still True.
HRESULT SolutionsManager::WriteSolutionHeader(const BStr& strFileName, Variant* strXMLData, const BStr& strSAId,
                                              double dSAVerNo, const BStr& lBrwsrSsnId, Retval<bool> result) {
    SessionScope scope(session_);
    // Reset here as well as in writeHeader, because a failing conversion below returns before
    // writeHeader runs and would leave the flag of an earlier call standing.
    headerWroteFile_ = false;
    // A string is read where it stands; other variants are turned into text as textOf does.
    std::string converted;
    // For a string, the view taken below points into this variant's own storage, so strXMLData
    // must not be changed until writeHeader has returned.
    const Variant& held = strXMLData->deref();
    std::string_view text;
    if (held.type() == com::VT_BSTR) {
        text = held.text();
    } else {
        // The conversion has its own guard under the same method name, so its failure is reported
        // as one of WriteSolutionHeader. The result is not set in that case.
        HRESULT hr = guarded(kClassWord, "WriteSolutionHeader", [&](Guard&) { converted = textOf(*strXMLData); });
        if (com::failed(hr)) return hr;
        text = converted;
    }
    std::string stamped;
    bool changed = false;
    HRESULT hr = writeHeader(strFileName, text, strSAId, dSAVerNo, lBrwsrSsnId, nullptr, stamped, changed);
    if (com::succeeded(hr)) {
        // Without a change `stamped` is still empty, and storing it would wipe out the caller's
        // document.
        if (changed) strXMLData->setString(BStr(std::move(stamped)));
        *result = true;
    }
    return hr;
}

// Adds the header only where there is none. The downloaded edition gets SAId, SAVerNo and DateTime
// and has its file replaced; otherwise UserId follows as a fourth child and no file is touched, so
// the caller has to use `stamped`. Both outputs count only when the call succeeds.
HRESULT SolutionsManager::writeHeader(const BStr& strFileName, std::string_view text, const BStr& strSAId,
                                      double dSAVerNo, const BStr& lBrwsrSsnId, const std::string* user,
                                      std::string& stamped, bool& changed) {
    headerWroteFile_ = false;
    changed = false;
    return guarded(kClassWord, "WriteSolutionHeader", [&](Guard&) {
        HeaderStamp stamp(text);
        // Leaving here skips the edition test, the session lookup and the file write; `changed`
        // stays false.
        if (stamp.hasHeader()) return;
        // CheckSolutionHeader accepts these three only in this order, so a new child belongs after
        // them, as UserId does.
        std::vector<std::pair<std::string, std::string>> children = {
            {"SAId", strSAId.str()},
            {"SAVerNo", com::shortestText(dSAVerNo)},
            {"DateTime", headerDateTime(db::DateTime::now())}};
        const bool downloaded = Owned<Utilities>()->downloadedEdition();
        // A user passed in by the caller saves a second database lookup.
        if (!downloaded) children.emplace_back("UserId", user ? *user : userOfSession(lBrwsrSsnId.str()));
        stamped = stamp.stamped(children);
        if (downloaded) {
            replaceFile(strFileName.str(), stamped);
            // Set only once replaceFile has returned: if it raises, both this flag and `changed`
            // stay false.
            headerWroteFile_ = true;
        }
        changed = true;
    });
}

// Tells two outcomes apart: a file that cannot be loaded as a document raises kNotASolution, while
// a document whose header is missing or differs is answered with False.
HRESULT SolutionsManager::CheckSolutionHeader(const BStr& strFileName, Retval<bool> result) {
    return guarded(kClassWord, "CheckSolutionHeader", [&](Guard&) {
        xml::Document doc;
        if (!doc.load(strFileName.str()) || doc.empty())
            raise(errors::kNotASolution, "The file uploaded is not a vaild Solution.");
        xml::Node header = headerOf(doc.root());
        std::string signature;
        // Each known element adds one letter in document order. SAId, SAVerNo, DateTime, UserId
        // gives "ABC" and passes, as other names add nothing; SAVerNo before SAId gives "BAC", and
        // a doubled SAId gives "AABC", which both fail.
        for (xml::Node n = header.firstChild(); !n.isNull(); n = n.nextSibling()) {
            const std::string name = n.isElement() ? n.name() : std::string();
            if (name == "SAId") signature += 'A';
            if (name == "SAVerNo") signature += 'B';
            if (name == "DateTime") signature += 'C';
        }
        *result = !header.isNull() && signature == "ABC";
    });
}

// Fills the four properties that the get_Sol members return. A file without a header is answered
// with False and leaves them untouched.
HRESULT SolutionsManager::ReadSolutionHeader(const BStr& strFileName, Retval<bool> result) {
    return guarded(kClassWord, "ReadSolutionHeader", [&](Guard&) {
        xml::Document doc;
        doc.load(strFileName.str());
        xml::Node header = headerOf(documentElement(doc, "file " + strFileName.str()));
        if (header.isNull()) {
            *result = false;
            return;
        }
        // Every child counts here, comments and processing instructions too.
        for (xml::Node n = header.firstNode(); !n.isNull(); n = n.nextNode()) {
            if (!n.isElement()) raise(errors::kNoObject, "The solution header holds a child that is not an element.");
            const std::string name = n.name();
            // No order is asked for here, unlike in CheckSolutionHeader, and when an element is
            // repeated the last one's text stays.
            if (name == "SAId") solSAId_ = n.text();
            if (name == "SAVerNo") solSAVerNo_ = n.text();
            if (name == "DateTime") solDateTime_ = n.text();
            if (name == "UserId") solUserId_ = n.text();
        }
        *result = true;
    });
}

HRESULT SolutionsManager::AppendUserIdToSolution(const BStr& strFileName, const BStr& strUserId, Retval<bool> result) {
    return guarded(kClassWord, "AppendUserIdToSolution", [&](Guard&) {
        // The file is read once; what the XML layer accepts is changed in its text, so that
        // nothing but the new element differs (a tree written again would spell out character
        // references such as "&#65;" as the characters, and drop whitespace between elements).
        xml::Document doc;
        std::string text;
        if (readRegularFile(strFileName.str(), text)) doc.loadXml(text);
        else doc.load(strFileName.str());  // for its reason
        // The root and header tests come before the only write, so a document that fails either of
        // them leaves the file as it was.
        xml::Node header = headerOf(documentElement(doc, "file " + strFileName.str()));
        if (header.isNull()) raise(errors::kNoObject, "The solution file has no solution header.");
        replaceFile(strFileName.str(), withHeaderChild(text, "UserId", strUserId.str()));
        *result = true;
    });
}

}  // namespace qorva::portal
