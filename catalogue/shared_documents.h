// Parsed catalogue documents shared by every catalogue object of the process.
//
// A web server creates a planning object per request, and each creates its own catalogue object;
// parsing the fifteen cached files for every one of them would cost more than the request. So a
// loaded document, with the indexes built over it on first use, is kept here under its file's
// path together with the identity of the file it was read from: device, inode, size and the
// modification and change times. An object that loads a slot gets the kept document while the
// file's identity is the same; otherwise the file is parsed again and the new document replaces
// the kept one for later loads. Objects that already hold the old document keep it until they
// release it, so an object's documents still change only after ReleaseQorvaMatrix.
//
// A file rewritten twice within one tick of the file system's clock keeps its identity. A document
// read from a file whose modification or change time was less than kRacyWindow before the read is
// therefore never handed out again: the next load parses the file afresh, until one sees it older.
// Catalogue files installed a while ago are shared; a file edited a moment ago is read each time.
//
// Documents are never changed once kept, so any number of objects and threads read them at once.
// Thread-safe: several apartments may load at the same time; one file is parsed by one thread
// while others that want it wait, and different files are parsed in parallel. The documents of
// the few most recently used folders are kept (kKeptFolders); older folders are dropped.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "catalogue/validator.h"
#include "platform/files/file_identity.h"

namespace qorva::catalogue {

inline constexpr std::chrono::seconds kRacyWindow{2};
inline constexpr std::size_t kKeptFolders = 4;

using files::FileIdentity;
using files::identityOf;

struct SharedLoad {
    DocumentRef doc;    // never null
    std::string error;  // why the file could not be loaded ("" when it was); the document is empty
};

// The document of `slot` read from `folder` (not empty): the kept one when its file is unchanged,
// else the file parsed now.
SharedLoad sharedDocument(const std::string& folder, Slot slot);

// Sets the racy window (kRacyWindow until changed). Tests that write a file and want it shared at
// once set zero, and then change files so that their size or inode differs.
void setRacyWindow(std::chrono::nanoseconds window);

// Drops every kept document, so the next load of each file parses it (benchmarks that measure the
// parse itself).
void forgetSharedDocuments();

}  // namespace qorva::catalogue
