#include "common/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <set>
#include <vector>
#include <sstream>

namespace common {
namespace {

std::string Shown(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// What came, as the messages say it: an empty value ("--gain ''") would leave "got" hanging.
std::string Got(const std::string& value) { return value.empty() ? "nothing" : value; }

// CLI11's help, with each option's name line kept to its name and value: CLI11 puts what a flag
// cannot go with on that line ("--mono Excludes: --stereo-separation"), pushing the description
// to a line of its own. It goes at the end of the description instead, for every option alike.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* option) const override {
    if (!option->get_option_text().empty()) return " " + option->get_option_text();
    if (option->get_type_size() == 0) return "";  // a flag
    return " " + get_label(option->get_type_name());
  }
  std::string make_option_desc(const CLI::Option* option) const override {
    std::string text = option->get_description();
    // By name: the set is ordered by address, which would shuffle them from one build to another.
    const auto names = [](const std::set<CLI::Option*>& options) {
      std::vector<std::string> sorted;
      for (const CLI::Option* other : options) sorted.push_back(other->get_name());
      std::sort(sorted.begin(), sorted.end());
      std::string list;
      for (const std::string& name : sorted) list += (list.empty() ? "" : ", ") + name;
      return list;
    };
    if (!option->get_excludes().empty()) text += "; not with " + names(option->get_excludes());
    if (!option->get_needs().empty()) text += "; only with " + names(option->get_needs());
    return text;
  }
};

}  // namespace

std::string ParseChannels(const std::string& list, uint32_t* mask) {
  size_t at = 0;
  while (at <= list.size()) {
    const size_t comma = list.find(',', at);
    const std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    int first = 0, last = 0;
    char extra = 0;
    const int n = std::sscanf(item.c_str(), "%d-%d%c", &first, &last, &extra);
    const bool single = n == 1 && item.find('-') == std::string::npos;
    if (single) last = first;
    if (!(single || n == 2) || first < 1 || last > 32 || first > last) {
      return "expected channels 1..32 as a list such as 1,3,5-8, got " + Got(list);
    }
    for (int c = first; c <= last; ++c) *mask |= uint32_t{1} << (c - 1);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return "";
}

CLI::Validator ChannelList() {
  return CLI::Validator(
      [](std::string& value) {
        uint32_t mask = 0;
        return ParseChannels(value, &mask);
      },
      "", "channel list");
}

namespace {

}  // namespace

CLI::Validator WholeNumber(long long lo, long long hi) {
  const std::string range = std::to_string(lo) + ".." + std::to_string(hi);
  return CLI::Validator(
      [lo, hi, range](std::string& value) -> std::string {
        errno = 0;
        char* end = nullptr;
        const long long n = std::strtoll(value.c_str(), &end, 10);
        if (value.empty() || end == nullptr || *end != '\0' || errno == ERANGE || n < lo || n > hi) {
          return "expected " + range + ", got " + Got(value);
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
          return "expected " + range + ", got " + Got(value);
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
        return ParseTime(value, &seconds) ? "" : "expected a time as seconds or m:ss, got " + Got(value);
      },
      "", "time");
}

std::string DescribeParseError(const CLI::ParseError& error, const CLI::App* app) {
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
  // An option at the end of the line, or before another option, without its value: CLI11 says
  // "--output: 1 required TEXT missing".
  const size_t colon = text.find(": ");
  const std::string missing = " missing";
  if (colon != std::string::npos && text.find(" required ", colon) != std::string::npos &&
      text.size() > missing.size() && text.compare(text.size() - missing.size(), missing.size(), missing) == 0) {
    const std::string name = text.substr(0, colon);
    const CLI::Option* option = nullptr;
    if (app != nullptr) {
      try {
        option = app->get_option(name);
      } catch (const CLI::Error&) {
        option = nullptr;
      }
    }
    const std::string value = option != nullptr && !option->get_option_text().empty() ? option->get_option_text() : "a value";
    return name + ": expected " + value + ", got nothing";
  }
  return text;
}

int ParseCommandLine(CLI::App& app, int argc, char** argv, const std::string& program) {
  const size_t width = app.get_formatter()->get_column_width();
  app.formatter(std::make_shared<HelpFormatter>());
  app.get_formatter()->column_width(width);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << program << ": " << DescribeParseError(e, &app) << " (see --help)\n";
    return 2;
  }
  return -1;
}

}  // namespace common
