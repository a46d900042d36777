#pragma once
// The crash log "error.log": start lines, step traces, failed handlers,
// uncaught exceptions and fatal faults, so that after a hard crash the last
// lines tell where the program died. Nothing here ever throws.

#include <string>

namespace crash_log {

// <roaming data>/Solvara/error.log, also in portable mode; empty when the
// folder cannot be formed.
std::string err_log_path();

// Opens the log, writes the start line, redirects stdout and stderr into it,
// and reports uncaught exceptions and fatal signals there. Failures are
// swallowed; what was done stays in force.
void install();

// One "HH:MM:SS message" line; nothing when the log is not open.
void trace(const std::string& message);

// Type, message and stack of the exception being handled. Call only inside
// a catch block.
std::string failure_report();

// The bare class name of the exception being handled ("OcrError" for
// ocr_ai::OcrError), as the "type: message" texts show it; "Error" when
// there is none. Call only inside a catch block.
std::string current_exception_name();

// A guarded handler failed: an empty line, "--- HH:MM:SS name ---" and the
// failure report, appended to the log file (opened anew). Inside a catch block.
void report_handler_failure(const char* qualified_name);

// An exception reached the top of a thread or of the event dispatch: the
// failure report, flushed. Inside a catch block.
void report_uncaught(const char* where);

// Runs a thread body so that an exception escaping it is reported instead of
// ending the process.
template <class Body>
void guarded(const char* where, Body&& body) noexcept {
    try {
        body();
    } catch (...) {
        report_uncaught(where);
    }
}

}  // namespace crash_log
