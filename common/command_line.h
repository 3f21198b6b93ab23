// The programs' command lines as people meet them: option values checked with messages that say
// what was expected and what came, every error on one line with the program's name and status 2,
// and help and version on standard output with status 0.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

namespace common {

// A whole number within lo..hi: "expected 1..8, got 0" ("got abc" for something else).
CLI::Validator WholeNumber(long long lo, long long hi);

// A number within lo..hi (decimals allowed); `unit` follows the range in the message.
CLI::Validator Number(double lo, double hi, const std::string& unit = "");

// Channels as people count them, from 1 to 32, as a list such as "1,3,5-8": the mask (bit i for
// channel i + 1) or'ed into *mask, "" on success, else what is wrong.
std::string ParseChannels(const std::string& list, uint32_t* mask);

// A list ParseChannels reads: "expected channels 1..32 as a list such as 1,3,5-8, got 0".
CLI::Validator ChannelList();

// A time as seconds ("75", "75.5") or minutes and seconds ("1:15", "1:15.5", seconds below 60):
// the seconds in *seconds, or false for anything else (a sign, an empty part, seconds of 60 or
// more after a colon, more than one colon).
bool ParseTime(const std::string& text, double* seconds);

// A time ParseTime reads: "expected a time as seconds or m:ss, got 1:75".
CLI::Validator Time();

// Parses the command line. -1 when the program is to go on; otherwise the status to exit with,
// after printing the help or the version (0), or one line "program: what was wrong (see --help)"
// on standard error (2). The help keeps each option's name line to its name and value
// ("--mono", "--gain DB"); what an option cannot go with, or needs, ends its description.
int ParseCommandLine(CLI::App& app, int argc, char** argv, const std::string& program);

// A parse error in words, on one line; with the app, an option left without its value says what
// it expects, as a value out of range does ("--output: expected FILE, got nothing").
std::string DescribeParseError(const CLI::ParseError& error, const CLI::App* app = nullptr);

}  // namespace common
