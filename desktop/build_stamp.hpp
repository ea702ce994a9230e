#pragma once

// What this program was built from and when. The configure step writes the values
// into one small generated source (build_stamp.cpp.in), so that a new commit or a
// reconfigure recompiles that one file and not every file that shows them.
namespace vindle::desktop::build_stamp {

// The package version, "-local", then the commit and its date.
extern const char* const VERSION_STRING;
// The full hash of the commit built ("0" forty times outside a checkout).
extern const char* const COMMIT;
// The commit's time in ISO 8601 with its offset.
extern const char* const COMMIT_TIME;
// When the build was configured, in UTC with milliseconds.
extern const char* const BUILD_TIME;

}  // namespace vindle::desktop::build_stamp
