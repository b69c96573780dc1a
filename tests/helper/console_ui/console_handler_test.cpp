/*
 * Runs the console handler on string streams and checks what it draws, what it logs and which
 * answers it returns. The shared fixture attaches a log handler to the root logger and detaches it
 * afterwards, so console text and log records can be compared separately. Typed answers are loaded
 * into the input stream before a question is asked, and the prompts are read back from the output
 * stream. Tables of typed input drive the yes/no, confirmation and choice questions, including end
 * of input. Markup rendering is tested apart from the streams, as a function from text to text.
 */
#include "helper/console_ui/console_handler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "support/core/errors.hpp"
#include "support/logging/logging.hpp"

namespace rirorer::helper::console_ui {
namespace {

using ::testing::HasSubstr;

// One text with its two renderings. The output operator prints the markup, so a failing case can
// be told by its input.
struct MarkupCase {
  std::string markup;
  std::string on_terminal;
  std::string elsewhere;
  friend std::ostream& operator<<(std::ostream& os, const MarkupCase& c) { return os << '"' << c.markup << '"'; }
};

class MarkupTest : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(MarkupTest, ColoursOnATerminalAndPlainTextElsewhere) {
  const auto& c = GetParam();
  EXPECT_EQ(render_markup(c.markup, true), c.on_terminal);
  EXPECT_EQ(render_markup(c.markup, false), c.elsewhere);
}

// An unknown tag such as [1] or [foo] stays as text, and a tag left open is closed at the end. In
// "[green]a[bold]b[/]c[/]d" the first [/] ends bold: the reset code switches off green as well, so
// green is written again before "c". The second [/] leaves no style open, so "d" follows a plain
// reset.
INSTANTIATE_TEST_SUITE_P(
    Tags, MarkupTest,
    ::testing::Values(MarkupCase{"[blue]Cloning repo", "\x1b[34mCloning repo\x1b[0m", "Cloning repo"},
                      MarkupCase{"[yellow]careful", "\x1b[33mcareful\x1b[0m", "careful"},
                      MarkupCase{"[blue]", "\x1b[34m\x1b[0m", ""},
                      MarkupCase{"[bold red]x[/bold red] y", "\x1b[1;31mx\x1b[0m y", "x y"},
                      MarkupCase{"[green]a[bold]b[/]c[/]d", "\x1b[32ma\x1b[1mb\x1b[0m\x1b[32mc\x1b[0md", "abcd"},
                      MarkupCase{"[blue]paths ['a', 'b'] [1] [foo] [/foo] a [ b [blue",
                                 "\x1b[34mpaths ['a', 'b'] [1] [foo] [/foo] a [ b [blue\x1b[0m",
                                 "paths ['a', 'b'] [1] [foo] [/foo] a [ b [blue"},
                      MarkupCase{"no tags", "no tags", "no tags"}, MarkupCase{"", "", ""}));

class ConsoleHandlerTest : public ::testing::Test {
 protected:
  // The root logger is shared by the whole process, so its level is saved first. The handler logs
  // at debug level, and a higher level would drop those records.
  void SetUp() override {
    auto& root = logging::root_logger();
    saved_level_ = root.level();
    root.set_level(logging::DEBUG);
    handler_ = std::make_shared<logging::StreamHandler>(log_);
    handler_->set_formatter(std::make_shared<logging::Formatter>("%(levelname)s %(name)s %(message)s"));
    root.add_handler(handler_);
  }
  // The stream handler writes to log_, which ends with the fixture; left attached, it would write
  // to a dead stream in later tests.
  void TearDown() override {
    logging::root_logger().remove_handler(handler_);
    logging::root_logger().set_level(saved_level_);
  }
  // A handler whose operator types `typed`.
  ConsoleHandler handler(const std::string& typed, bool output_is_terminal = false) {
    in_.str(typed);
    // Clears the end and fail flags that an earlier read may have left; with them set, the new
    // text could not be read.
    in_.clear();
    // The third argument says that input comes from a terminal; with false the questions are
    // answered without reading.
    return ConsoleHandler(in_, out_, true, output_is_terminal);
  }

  std::istringstream in_;
  std::ostringstream out_;
  std::ostringstream log_;
  std::shared_ptr<logging::StreamHandler> handler_;
  int saved_level_ = logging::NOTSET;
};

// The log keeps the [blue] tag as text, while the terminal gets the colour codes.
TEST_F(ConsoleHandlerTest, PrintDrawsBlueAndLogsTheTaggedText) {
  ConsoleHandler tty(in_, out_, true, true);
  tty.print("Building app");
  EXPECT_EQ(out_.str(), "\x1b[34mBuilding app\x1b[0m\n");
  EXPECT_EQ(log_.str(), "DEBUG root [blue]Building app\n");
}

TEST_F(ConsoleHandlerTest, PrintWritesTheConsoleLineBeforeTheLogRecord) {
  // Sends log records into the console's own stream, which makes the order visible: "one" from the
  // console, then "[blue]one" from the log. The empty text gives an empty line and then "[blue]".
  auto shared = std::make_shared<logging::StreamHandler>(out_);
  logging::root_logger().add_handler(shared);
  ConsoleHandler plain(in_, out_, true, false);
  plain.print("one");
  plain.print("");
  // TearDown knows nothing of this second handler, so the test must remove it itself before out_
  // ends.
  logging::root_logger().remove_handler(shared);
  EXPECT_EQ(out_.str(), "one\n[blue]one\n\n[blue]\n");
}

TEST_F(ConsoleHandlerTest, NodeActionLogsWithoutMarkup) {
  ConsoleHandler tty(in_, out_, true, true);
  tty.print_node_action("generate_code");
  EXPECT_EQ(out_.str(), "\x1b[34mgenerate_code\x1b[0m\n");
  EXPECT_EQ(log_.str(), "DEBUG root Node Action: generate_code\n");
}

TEST_F(ConsoleHandlerTest, WarnDrawsYellowAndLogsNothing) {
  ConsoleHandler tty(in_, out_, true, true);
  tty.warn("low disk");
  EXPECT_EQ(out_.str(), "\x1b[33mlow disk\x1b[0m\n");
  // Both handlers write to the same stream, so the next expectation holds the first warning too.
  ConsoleHandler plain(in_, out_, true, false);
  plain.warn("again");
  EXPECT_EQ(out_.str(), "\x1b[33mlow disk\x1b[0m\nagain\n");
  EXPECT_EQ(log_.str(), "");
}

// Just the line end is cut off; blanks around the answer stay. The prompt's markup is rendered as
// well, here to plain text because the output is no terminal.
TEST_F(ConsoleHandlerTest, InputShowsThePromptAndReturnsTheLine) {
  auto h = handler("  my answer \nnext\n");
  EXPECT_EQ(h.input("[blue]Name: "), "  my answer ");
  EXPECT_EQ(out_.str(), "Name: ");
  EXPECT_EQ(h.input("Again: "), "next");
}

// At end of input a line break is written after the prompt, and asking again gives the same result
// instead of an error.
TEST_F(ConsoleHandlerTest, InputAtEndOfInputIsEmpty) {
  auto h = handler("");
  EXPECT_EQ(h.input("Name: "), "");
  EXPECT_EQ(h.input("Name: "), "");
  EXPECT_EQ(out_.str(), "Name: \nName: \n");
}

// Each question falls back at once: yes/no to false, input to an empty text, a confirmation to its
// default or false, a choice to its default or the first entry.
TEST_F(ConsoleHandlerTest, WithoutATerminalNothingIsRead) {
  in_.str("yes\n");
  ConsoleHandler piped(in_, out_, false, false);
  EXPECT_FALSE(piped.ask_yes_no("Continue?"));
  EXPECT_EQ(piped.input("Name: "), "");
  EXPECT_TRUE(piped.ask_for_confirmation("Push?", true));
  EXPECT_FALSE(piped.ask_for_confirmation("Push?"));
  EXPECT_EQ(piped.ask_with_choices("Pick", {"a", "b"}, "b"), "b");
  EXPECT_EQ(piped.ask_with_choices("Pick", {"a", "b"}), "a");
  std::string rest;
  // The typed line is still in the stream, which proves that none of the questions consumed it.
  std::getline(in_, rest);
  EXPECT_EQ(rest, "yes");
}

struct YesNoCase {
  std::string typed;
  bool expected;
  friend std::ostream& operator<<(std::ostream& os, const YesNoCase& c) { return os << '"' << c.typed << '"'; }
};

class AskYesNoTest : public ConsoleHandlerTest, public ::testing::WithParamInterface<YesNoCase> {};

// Case and surrounding blanks do not matter, so "  YeS \t" is true, while "ye", "yy" and "yes
// please" are not. End of input counts as no.
TEST_P(AskYesNoTest, OnlyYOrYesIsTrue) {
  auto h = handler(GetParam().typed);
  EXPECT_EQ(h.ask_yes_no("Deploy?"), GetParam().expected);
  // "Deploy? (y/n)" is 13 characters long; what follows it is left open.
  EXPECT_EQ(out_.str().substr(0, 13), "Deploy? (y/n)");
}

INSTANTIATE_TEST_SUITE_P(Answers, AskYesNoTest,
                         ::testing::Values(YesNoCase{"y\n", true}, YesNoCase{"yes\n", true}, YesNoCase{"Y\n", true},
                                           YesNoCase{"  YeS \t\n", true}, YesNoCase{"n\n", false},
                                           YesNoCase{"no\n", false}, YesNoCase{"\n", false}, YesNoCase{"ye\n", false},
                                           YesNoCase{"yes please\n", false}, YesNoCase{"yy\n", false},
                                           YesNoCase{"", false}));

// The caller's text replaces "(y/n)", and its square brackets are printed, not taken as markup.
TEST_F(ConsoleHandlerTest, AskYesNoTakesTheCallersSection) {
  auto h = handler("yes\n");
  EXPECT_TRUE(h.ask_yes_no("Overwrite?", "[yes/no]"));
  EXPECT_EQ(out_.str(), "Overwrite? [yes/no]");
}

// The default has three states: true, false or none. The last number is how often the question
// must be shown before an answer is accepted.
struct ConfirmCase {
  std::string typed;
  std::optional<bool> default_value;
  bool expected;
  int prompts;
  friend std::ostream& operator<<(std::ostream& os, const ConfirmCase& c) {
    return os << '"' << c.typed << "\" default " << (c.default_value ? (*c.default_value ? "true" : "false") : "none");
  }
};

class ConfirmTest : public ConsoleHandlerTest, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(ConfirmTest, Answers) {
  const auto& c = GetParam();
  auto h = handler(c.typed);
  EXPECT_EQ(h.ask_for_confirmation("Push changes?", c.default_value), c.expected);
  // The capital letter marks the default; without one both letters are small.
  std::string prompt =
      c.default_value ? (*c.default_value ? "Push changes? (Y/n) " : "Push changes? (y/N) ") : "Push changes? (y/n) ";
  std::string out = out_.str();
  int count = 0;
  for (auto pos = out.find(prompt); pos != std::string::npos; pos = out.find(prompt, pos + 1)) ++count;
  EXPECT_EQ(count, c.prompts) << out;
}

// Without a default, "\nmaybe\nyes\n" asks three times, as an empty line and "maybe" are both
// refused. With default true, "what\n" is refused, and the second prompt meets end of input and
// takes the default, which makes two.
INSTANTIATE_TEST_SUITE_P(Answers, ConfirmTest,
                         ::testing::Values(ConfirmCase{"y\n", std::nullopt, true, 1},
                                           ConfirmCase{"No\n", true, false, 1}, ConfirmCase{"\n", true, true, 1},
                                           ConfirmCase{"\n", false, false, 1},
                                           ConfirmCase{"\nmaybe\nyes\n", std::nullopt, true, 3},
                                           ConfirmCase{"", std::nullopt, false, 1}, ConfirmCase{"", true, true, 1},
                                           ConfirmCase{"what\n", true, true, 2}));

// 7 and 0 lie outside 1 to 3 and "foo" is no choice, so the fourth line decides. After a refusal
// the number prompt follows the message directly, without the list.
TEST_F(ConsoleHandlerTest, ChoicesAskAgainAfterAnInvalidAnswer) {
  auto h = handler("7\nfoo\n0\n2\n");
  EXPECT_EQ(h.ask_with_choices("Pick a runner", {"docker", "local", "none"}), "local");
  std::string out = out_.str();
  EXPECT_THAT(out, ::testing::StartsWith("Pick a runner\n  1) docker\n  2) local\n  3) none\nEnter a number (1-3): "));
  EXPECT_THAT(out, HasSubstr("Please enter a number from 1 to 3.\nEnter a number (1-3): "));
}

struct ChoiceCase {
  std::string typed;
  std::optional<std::string> default_value;
  std::string expected;
  friend std::ostream& operator<<(std::ostream& os, const ChoiceCase& c) {
    return os << '"' << c.typed << "\" default " << c.default_value.value_or("<none>");
  }
};

class ChoiceTest : public ConsoleHandlerTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoiceTest, Answers) {
  const auto& c = GetParam();
  auto h = handler(c.typed);
  EXPECT_EQ(h.ask_with_choices("Pick", {"docker", "local", "none"}, c.default_value), c.expected);
}

// A number or a choice's name is accepted, and a typed answer beats the default. "podman" is not
// on the list, so it does not work as a default: an empty line asks again, and end of input gives
// the first choice. The 20-digit number does not fit in 64 bits and is refused like other invalid
// answers.
INSTANTIATE_TEST_SUITE_P(
    Answers, ChoiceTest,
    ::testing::Values(ChoiceCase{"3\n", std::nullopt, "none"}, ChoiceCase{" 1 \n", "local", "docker"},
                      ChoiceCase{"local\n", std::nullopt, "local"}, ChoiceCase{"\n", "none", "none"},
                      ChoiceCase{"\n2\n", std::nullopt, "local"}, ChoiceCase{"\n2\n", "podman", "local"},
                      ChoiceCase{"99999999999999999999\n1\n", std::nullopt, "docker"}, ChoiceCase{"", "local", "local"},
                      ChoiceCase{"", std::nullopt, "docker"}, ChoiceCase{"", "podman", "docker"}));

// An empty list is refused with an error even though an answer is waiting, since no choice could
// be returned.
TEST_F(ConsoleHandlerTest, ChoicesNeedAtLeastOne) {
  auto h = handler("1\n");
  EXPECT_THROW(h.ask_with_choices("Pick", {}), core::InvalidValueError);
}

TEST(ConsoleHandlerSingleton, IsOneObject) { EXPECT_EQ(&console_handler(), &console_handler()); }

}  // namespace
}  // namespace rirorer::helper::console_ui
