#include "helper/console_ui/console_handler.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <iostream>
#include <utility>

#include "support/core/ascii.hpp"
#include "support/core/errors.hpp"
#include "support/logging/logging.hpp"

namespace rirorer::helper::console_ui {
namespace {

struct StyleCode {
  std::string_view name;
  int sgr;
};

constexpr std::array<StyleCode, 12> kStyles{{{"bold", 1},
                                             {"dim", 2},
                                             {"italic", 3},
                                             {"underline", 4},
                                             {"black", 30},
                                             {"red", 31},
                                             {"green", 32},
                                             {"yellow", 33},
                                             {"blue", 34},
                                             {"magenta", 35},
                                             {"cyan", 36},
                                             {"white", 37}}};

// SGR codes of a tag body such as "bold red"; absent when any word is unknown.
std::optional<std::vector<int>> style_codes(std::string_view body) {
  std::vector<int> codes;
  std::size_t pos = 0;
  while (pos < body.size()) {
    std::size_t end = body.find(' ', pos);
    if (end == std::string_view::npos) end = body.size();
    std::string_view word = body.substr(pos, end - pos);
    if (!word.empty()) {
      auto it = std::find_if(kStyles.begin(), kStyles.end(), [&](const StyleCode& s) { return s.name == word; });
      if (it == kStyles.end()) return std::nullopt;
      codes.push_back(it->sgr);
    }
    pos = end + 1;
  }
  if (codes.empty()) return std::nullopt;
  return codes;
}

std::string sgr(const std::vector<int>& codes) { return fmt::format("\x1b[{}m", fmt::join(codes, ";")); }

std::string trim_lower(const std::string& text) {
  auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(text.begin(), text.end(), is_space);
  auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), is_space).base();
  return core::ascii_lower(std::string(begin, end));
}

std::string trim(const std::string& text) {
  auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(text.begin(), text.end(), is_space);
  auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), is_space).base();
  return std::string(begin, end);
}

constexpr std::string_view kEraseLine = "\r\x1b[2K";

}  // namespace

std::string render_markup(std::string_view markup, bool terminal) {
  struct Open {
    std::string tag;
    std::vector<int> codes;
  };
  std::vector<Open> open;
  bool styled = false;
  std::string out;
  std::size_t pos = 0;
  while (pos < markup.size()) {
    std::size_t bracket = markup.find('[', pos);
    if (bracket == std::string_view::npos) {
      out.append(markup.substr(pos));
      break;
    }
    out.append(markup.substr(pos, bracket - pos));
    std::size_t close = markup.find_first_of("[]", bracket + 1);
    if (close == std::string_view::npos || markup[close] != ']') {
      out += '[';
      pos = bracket + 1;
      continue;
    }
    std::string_view body = markup.substr(bracket + 1, close - bracket - 1);
    bool closing = !body.empty() && body.front() == '/';
    std::string_view name = closing ? body.substr(1) : body;
    if (closing && (name.empty() || style_codes(name))) {
      // Drop the matching opening tag (the last one for "[/]") and re-apply the rest.
      auto it = std::find_if(open.rbegin(), open.rend(), [&](const Open& o) { return name.empty() || o.tag == name; });
      if (it != open.rend()) open.erase(std::next(it).base());
      if (terminal && styled) {
        out += "\x1b[0m";
        styled = false;
        for (const auto& o : open) {
          out += sgr(o.codes);
          styled = true;
        }
      }
    } else if (auto codes = closing ? std::nullopt : style_codes(name)) {
      if (terminal) {
        out += sgr(*codes);
        styled = true;
      }
      open.push_back({std::string(name), std::move(*codes)});
    } else {
      out.append(markup.substr(bracket, close - bracket + 1));
    }
    pos = close + 1;
  }
  if (terminal && styled) out += "\x1b[0m";
  return out;
}

Console::Console(std::ostream& out, bool is_terminal) : out_(out), terminal_(is_terminal) {}

void Console::erase_transient_locked() {
  if (transient_) out_ << kEraseLine;
}

void Console::redraw_transient_locked() {
  if (transient_) out_ << kEraseLine << *transient_;
}

void Console::print(std::string_view markup) {
  std::lock_guard lock(mutex_);
  erase_transient_locked();
  out_ << render_markup(markup, terminal_) << '\n';
  redraw_transient_locked();
  out_.flush();
}

void Console::write_markup(std::string_view markup) {
  std::lock_guard lock(mutex_);
  out_ << render_markup(markup, terminal_);
  out_.flush();
}

void Console::write(std::string_view text) {
  std::lock_guard lock(mutex_);
  out_ << text;
  out_.flush();
}

void Console::show_transient(std::string_view text) {
  if (!terminal_) return;
  std::lock_guard lock(mutex_);
  transient_ = std::string(text);
  redraw_transient_locked();
  out_.flush();
}

void Console::clear_transient() {
  std::lock_guard lock(mutex_);
  if (!transient_) return;
  erase_transient_locked();
  transient_.reset();
  out_.flush();
}

ConsoleHandler::ConsoleHandler()
    : ConsoleHandler(std::cin, std::cout, isatty(STDIN_FILENO) == 1, isatty(STDOUT_FILENO) == 1) {}

ConsoleHandler::ConsoleHandler(std::istream& in, std::ostream& out, bool input_is_terminal, bool output_is_terminal)
    : in_(in), interactive_(input_is_terminal), console_(out, output_is_terminal) {}

// Runs without an operator (a service, a pipeline) must never wait for an
// answer nobody will give, nor fail on a closed input: when the input is not
// a terminal, or has ended, the prompt line is closed and the caller's
// fallback answer is used.
std::optional<std::string> ConsoleHandler::read_answer(std::string_view prompt, bool markup) {
  if (markup)
    console_.write_markup(prompt);
  else
    console_.write(prompt);
  std::string line;
  if (!interactive_ || !std::getline(in_, line)) {
    console_.write("\n");
    return std::nullopt;
  }
  return line;
}

std::string ConsoleHandler::input(const std::string& message) { return read_answer(message, true).value_or(""); }

void ConsoleHandler::print(const std::string& message) {
  std::string text = "[blue]" + message;
  console_.print(text);
  logging::root_logger().log_text(logging::DEBUG, text);
}

void ConsoleHandler::print_node_action(const std::string& message) {
  console_.print("[blue]" + message);
  logging::root_logger().log_text(logging::DEBUG, "Node Action: " + message);
}

void ConsoleHandler::warn(const std::string& message) { console_.print("[yellow]" + message); }

bool ConsoleHandler::ask_yes_no(const std::string& question, const std::string& yes_no_section) {
  std::string answer = trim_lower(input(question + " " + yes_no_section));
  return answer == "y" || answer == "yes";
}

bool ConsoleHandler::ask_for_confirmation(const std::string& message, std::optional<bool> default_value) {
  std::string_view hint = !default_value ? "(y/n)" : *default_value ? "(Y/n)" : "(y/N)";
  std::string prompt = fmt::format("{} {} ", message, hint);
  while (true) {
    auto answer = read_answer(prompt, false);
    if (!answer) return default_value.value_or(false);
    std::string text = trim_lower(*answer);
    if (text == "y" || text == "yes") return true;
    if (text == "n" || text == "no") return false;
    if (text.empty() && default_value) return *default_value;
    console_.write("Please answer y or n.\n");
  }
}

std::string ConsoleHandler::ask_with_choices(const std::string& message, const std::vector<std::string>& choices,
                                             std::optional<std::string> default_value) {
  if (choices.empty()) throw core::InvalidValueError("ask_with_choices needs at least one choice");
  if (default_value && std::find(choices.begin(), choices.end(), *default_value) == choices.end())
    default_value.reset();
  std::string listing = message + "\n";
  for (std::size_t i = 0; i < choices.size(); ++i) listing += fmt::format("  {}) {}\n", i + 1, choices[i]);
  console_.write(listing);
  std::string prompt = default_value ? fmt::format("Enter a number (1-{}) [{}]: ", choices.size(), *default_value)
                                     : fmt::format("Enter a number (1-{}): ", choices.size());
  while (true) {
    auto answer = read_answer(prompt, false);
    if (!answer) return default_value.value_or(choices.front());
    std::string text = trim(*answer);
    if (text.empty() && default_value) return *default_value;
    if (!text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }) &&
        text.size() <= 9) {
      std::size_t number = std::stoul(text);
      if (number >= 1 && number <= choices.size()) return choices[number - 1];
    }
    if (auto it = std::find(choices.begin(), choices.end(), text); it != choices.end()) return *it;
    console_.write(fmt::format("Please enter a number from 1 to {}.\n", choices.size()));
  }
}

ConsoleHandler& console_handler() {
  static ConsoleHandler* handler = new ConsoleHandler();
  return *handler;
}

}  // namespace rirorer::helper::console_ui
