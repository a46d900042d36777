#pragma once
// The phone remote: a small HTTP service on the local network through which
// a paired phone previews the PC's windows, asks for answers (captured,
// recognised and answered here, shown on the phone only) and files them in
// the bank. One service per process; the control operations are called on
// the GUI thread, requests are served on the service's own threads.

#include <string>

#include "json/json.h"

namespace remote_server {

inline constexpr int kDefaultPort = 18765;

struct StartResult {
    bool ok = false;
    std::string message;
    std::string address;  // "http://ip:port/"; "" when it did not start
};

// Starts the service on 0.0.0.0:port (0: a free port, reported in the
// address and by info). While running it changes nothing.
StartResult start(const Json& cfg, int port = kDefaultPort);
// Ends the loop and frees the port; requests under way finish on their own
// threads. False when nothing ran.
bool stop();
// {running, port, pair_code, ip, url}.
Json info();
// The pair code alone, cheap enough to poll: it is drawn anew after too many
// wrong codes.
std::string pair_code();
// The configuration later asks and pairings read.
void set_cfg(const Json& cfg);
// Follows saved settings: the record goes to the service, which then runs
// when `remote_on` (started anew when its port changed) and stops otherwise.
// The start's result; ok with an empty message when it stopped.
StartResult follow_settings(const Json& cfg);
// follow_settings for the run log: the line to log when the start failed or
// threw, else "".
std::string follow_settings_log_line(const Json& cfg);
// At quit: stops the service, abandons model calls under way and waits for
// every thread of the service to end.
void shutdown();

// This computer's address on the local network; "127.0.0.1" when none.
std::string local_ip();

}  // namespace remote_server
