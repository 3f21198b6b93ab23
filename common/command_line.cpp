#include "common/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace common {
namespace {

std::string Shown(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

}  // namespace

CLI::Validator WholeNumber(long long lo, long long hi) {
  const std::string range = std::to_string(lo) + ".." + std::to_string(hi);
  return CLI::Validator(
      [lo, hi, range](std::string& value) -> std::string {
        errno = 0;
        char* end = nullptr;
        const long long n = std::strtoll(value.c_str(), &end, 10);
        if (value.empty() || end == nullptr || *end != '\0' || errno == ERANGE || n < lo || n > hi) {
          return "expected " + range + ", got " + value;
        }
        return "";
      },
      "", "whole number");
}

CLI::Validator Number(double lo, double hi, const std::string& unit) {
  const std::string range = Shown(lo) + ".." + Shown(hi) + (unit.empty() ? "" : " " + unit);
  return CLI::Validator(
      [lo, hi, range](std::string& value) -> std::string {
        char* end = nullptr;
        const double n = std::strtod(value.c_str(), &end);
        if (value.empty() || end == nullptr || *end != '\0' || !std::isfinite(n) || n < lo || n > hi) {
          return "expected " + range + ", got " + value;
        }
        return "";
      },
      "", "number");
}

namespace {

// Digits, with at most one decimal point among or after them: a plain decimal number, no sign, no
// exponent, no spaces.
bool PlainNumber(const std::string& text, double* value) {
  if (text.empty() || text == ".") return false;
  bool point = false;
  for (const char c : text) {
    if (c == '.') {
      if (point) return false;
      point = true;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  *value = std::strtod(text.c_str(), nullptr);
  return std::isfinite(*value);
}

}  // namespace

bool ParseTime(const std::string& text, double* seconds) {
  const size_t colon = text.find(':');
  double value = 0.0;
  if (colon == std::string::npos) {
    if (!PlainNumber(text, &value)) return false;
    *seconds = value;
    return true;
  }
  const std::string minutes = text.substr(0, colon);
  const std::string rest = text.substr(colon + 1);
  double whole = 0.0;
  if (minutes.empty() || minutes.find('.') != std::string::npos || !PlainNumber(minutes, &whole)) return false;
  if (rest.size() < 2 || rest[0] < '0' || rest[0] > '9' || rest[1] < '0' || rest[1] > '9') return false;
  if (!PlainNumber(rest, &value) || value >= 60.0) return false;
  *seconds = whole * 60.0 + value;
  return true;
}

CLI::Validator Time() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        double seconds = 0.0;
        return ParseTime(value, &seconds) ? "" : "expected a time as seconds or m:ss, got " + value;
      },
      "", "time");
}

std::string DescribeParseError(const CLI::ParseError& error) {
  std::string text = error.what();
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  for (const std::string extras : {"The following arguments were not expected: ",
                                    "The following argument was not expected: "}) {
    if (text.rfind(extras, 0) == 0) {
      const std::string rest = text.substr(extras.size());
      return (rest.rfind('-', 0) == 0 ? "unknown option " : "unexpected argument ") + rest;
    }
  }
  const std::string converted = "Could not convert: ";
  if (text.rfind(converted, 0) == 0) return "cannot read " + text.substr(converted.size());
  return text;
}

int ParseCommandLine(CLI::App& app, int argc, char** argv, const std::string& program) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << program << ": " << DescribeParseError(e) << " (see --help)\n";
    return 2;
  }
  return -1;
}

}  // namespace common
