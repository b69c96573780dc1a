#pragma once
// The one console through which the worker talks to the operator: coloured
// status lines, a free-text question, a typed yes/no question, a confirmation
// and a choice from a list.
//
// Printed text may carry inline style tags such as "[blue]" or "[bold red]":
// on a terminal they become ANSI colours up to the end of the text (or a
// closing "[/]" / "[/blue]"); elsewhere they are removed. Bracketed text that
// names no known style is printed as it is.
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rirorer::helper::console_ui {

// `markup` with its style tags turned into ANSI sequences (terminal) or dropped.
std::string render_markup(std::string_view markup, bool terminal);

// A styled-text output stream. Every call writes as one unit, so lines of
// different threads do not mix. It may hold one transient line (a progress
// display) that stays below the printed lines and disappears when cleared.
class Console {
 public:
  Console(std::ostream& out, bool is_terminal);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  bool is_terminal() const { return terminal_; }
  // The rendered markup and a line break.
  void print(std::string_view markup);
  // The rendered markup without a line break (a prompt), flushed.
  void write_markup(std::string_view markup);
  // Plain text, no markup interpreted, flushed.
  void write(std::string_view text);
  // Replaces the transient line with `text` (terminal only; a no-op elsewhere).
  void show_transient(std::string_view text);
  // Erases the transient line, if one is shown.
  void clear_transient();

 private:
  void erase_transient_locked();
  void redraw_transient_locked();

  std::ostream& out_;
  bool terminal_;
  std::mutex mutex_;
  std::optional<std::string> transient_;
};

class ConsoleHandler {
 public:
  // Standard input and output; each counts as a terminal when it is one.
  ConsoleHandler();
  ConsoleHandler(std::istream& in, std::ostream& out, bool input_is_terminal, bool output_is_terminal);
  ConsoleHandler(const ConsoleHandler&) = delete;
  ConsoleHandler& operator=(const ConsoleHandler&) = delete;

  Console& console() { return console_; }

  // Shows `message` (markup allowed) as a prompt and returns the line typed,
  // without its line break. Without an operator (input not a terminal, or
  // at the end of input) it returns "" at once.
  std::string input(const std::string& message);
  // "[blue]" + message on the console, then the same text at debug level on the root logger.
  void print(const std::string& message);
  // "[blue]" + message on the console, then the message marked as a node
  // action at debug level on the root logger.
  void print_node_action(const std::string& message);
  // "[yellow]" + message on the console; logs nothing.
  void warn(const std::string& message);
  // Asks the question followed by `yes_no_section`; true only for "y" or
  // "yes" (blanks and letter case ignored). Without an operator the answer
  // is empty: false.
  bool ask_yes_no(const std::string& question, const std::string& yes_no_section = "(y/n)");
  // A y/n confirmation; an empty answer takes `default_value` when given and
  // asks again otherwise, as does an answer other than y/yes/n/no. Without an
  // operator: `default_value`, or false when none is given.
  bool ask_for_confirmation(const std::string& message, std::optional<bool> default_value = std::nullopt);
  // A numbered list of `choices`; the operator types a number or a choice's
  // text, and an empty answer takes `default_value`. An unusable answer asks
  // again. A default that is not one of the choices counts as none. Without
  // an operator: the default, or the first choice. Throws InvalidValueError
  // when `choices` is empty.
  std::string ask_with_choices(const std::string& message, const std::vector<std::string>& choices,
                               std::optional<std::string> default_value = std::nullopt);

 private:
  // The next line typed after showing `prompt`; absent without an operator.
  std::optional<std::string> read_answer(std::string_view prompt, bool markup);

  std::istream& in_;
  bool interactive_;
  Console console_;
};

// The process's console handler, made on first use and never destroyed (it
// may still be used by threads that run while the process exits).
ConsoleHandler& console_handler();

}  // namespace rirorer::helper::console_ui
