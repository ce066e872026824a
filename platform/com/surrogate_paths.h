// Where a surrogate host is reached and what the local-server activation may trust: the
// user's private socket folder, the per-host file names, peer-credential checks and the
// settings read from the environment. Used by the activation in the client and by the host
// program; every function may be called from any thread.
//
// One host runs per AppID and per registry store. Its files share a name derived from both:
//   <folder>/<hash>.sock    the listening Unix-domain socket
//   <folder>/<hash>.lock    held (flock) by the running host for its whole life
//   <folder>/<hash>.launch  held by a client while it starts the host, so two clients start one
//   <folder>/<hash>.pid     the running host's process id, for administrators and tests
// The folder is QORVA_SURROGATE_DIR when set, else the first of these that is the user's own and
// closed to others: $XDG_RUNTIME_DIR/qorva, ~/.qorva/run (the home folder from HOME, or the user
// database), /run/user/UID/qorva; else qorva-UID in the temporary folder (TMPDIR, else /tmp), for
// a system user whose home folder it may not write (the web server's). Never a shared folder
// itself: another user may take a name first there, which the checks refuse. The folder must be a
// real directory (not a symlink), owned by the effective user, with no access for group or
// others; it is created so when missing. Run as root, the client and the host also walk its name
// as the kernel resolves it, judging every folder and link on the way (files::openJudgedFolder),
// and make a missing folder only inside folders that walk judged, so no other user's link or
// folder decides where root's socket, lock and process id go.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/com/guid.h"

namespace qorva::com::surrogate {

struct Endpoint {
    std::string folder;
    std::string socket;
    std::string lock;
    std::string launch;
    std::string pid;
};

// The checked private folder, or nullopt with the reason in `error`.
std::optional<std::string> privateFolder(std::string& error);
// The files of the host of `appId` serving the registry store at `storePath` (made absolute).
std::optional<Endpoint> endpointFor(const Guid& appId, const std::string& storePath, std::string& error);

// Whether the process at the other end of a connected Unix socket runs as the effective user.
bool peerIsSameUser(int fd);
// A connected, close-on-exec stream socket to `socketPath`, or -1.
int connectTo(const std::string& socketPath);

// How long a client waits for a host to start and to answer the handshake
// (QORVA_SURROGATE_TIMEOUT_MS, default 20 s).
std::chrono::milliseconds handshakeTimeout();
// How long a host without objects waits before it exits (QORVA_SURROGATE_IDLE_MS, default 60 s).
std::chrono::milliseconds idleTime();
// How long the rest of a frame may take once its first byte has arrived
// (QORVA_SURROGATE_FRAME_TIMEOUT_MS, default 60 s); a frame that stalls longer ends the connection.
std::chrono::milliseconds frameTimeout();
// The frame cap in force: QORVA_SURROGATE_MAX_FRAME_BYTES when set to a positive number below
// marshal::kMaxFrameBytes, else that. The host inherits the settings of the client that starts it.
std::uint32_t maxFrameBytes();
// The host program: a non-empty DllSurrogate value names it; otherwise QORVA_SURROGATE_HOST, else
// the qorva-surrogate beside the running program, else (for a program of this build tree only) the
// one built with the runtime. "" with the reason in `error` when there is none.
std::string hostProgram(const std::string& dllSurrogate, std::string& error);

}  // namespace qorva::com::surrogate
