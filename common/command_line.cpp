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
