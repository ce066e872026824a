// The setup's log: every message of the setup program becomes one record of this text file and
// is never shown. The file is named by QORVA_SETUP_LOG, else /var/log/ostrel/QorvaSetup.txt (the
// setup program makes that folder, as a service's log folder under /var/log, at its start); it
// is opened for appending per record and created when missing, and a record that cannot be
// written (no folder, no right) is dropped without notice. Any thread; records of concurrent
// writers may interleave between records, never inside one.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace qorva::setup {

std::filesystem::path setupLogPath();

// Makes the log's folder when it is missing (one level, readable by its owner and group only), as
// the setup program does at its start; answers whether the folder is there.
bool makeSetupLogFolder();

// One record: a line break, the local time as "day / month / year, hour:minute:second" (no
// leading zeros), a tab and the message unchanged.
std::string setupLogRecord(const std::tm& local, std::string_view message);

// Appends one record with the current local time (the setup's message-box call).
void messageBox(std::string_view message);

// Whether this process wrote its records into the log: a log it was refused (another user's file,
// a link) is there but holds none of them, and is not the place to look.
bool setupLogWritten();

}  // namespace qorva::setup
