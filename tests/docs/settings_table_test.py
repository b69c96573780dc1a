#!/usr/bin/env python3
"""The settings-table check on small source trees: what it finds, what it
leaves out and what it refuses. python3 tests/docs/settings_table_test.py"""
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import settings_table  # noqa: E402

MAIN = """int main() {
  return start();
}
"""


def readme(*rows):
    table = "".join(f"| `{row}` | none | something |\n" for row in rows)
    return f"# x\n\n## Settings\n\n| setting | default | what |\n|---|---|---|\n{table}\n## Next\n\n| `NOT_A_ROW` | |\n"


# (name, files besides src/main.cpp, the table's rows, the problems' beginnings)
CASES = [
    ("a text read with its row",
     {"src/start.cpp": 'int start() { return std::getenv("RIRORER_A") != nullptr; }\n'},
     ["RIRORER_A"], []),
    ("a text read without a row",
     {"src/start.cpp": 'int start() { return std::getenv("RIRORER_A") != nullptr; }\n'},
     [], ["RIRORER_A (read at src/start.cpp:1) has no row"]),
    ("a row nothing reads",
     {"src/start.cpp": "int start() { return 0; }\n"},
     ["RIRORER_GONE"], ["RIRORER_GONE has a row in README.md's settings table but nothing in src/ reads it"]),
    ("a name through a constant",
     {"src/start.hpp": 'inline constexpr std::string_view A_ENV = "RIRORER_A";\n',
      "src/start.cpp": "int start() { return std::getenv(std::string(A_ENV).c_str()) != nullptr; }\n"},
     [], ["RIRORER_A (read at src/start.cpp:1) has no row"]),
    ("a read in a function nothing calls is the tests' own",
     {"src/start.cpp": 'int start() { return 0; }\nint unused_getter() { return std::getenv("RIRORER_T") != nullptr; }\n'},
     [], []),
    ("a secure_getenv read without a row",
     {"src/start.cpp": 'int start() { return secure_getenv("RIRORER_S") != nullptr; }\n'},
     [], ["RIRORER_S (read at src/start.cpp:1) has no row"]),
    # The function above the class is nothing's; the member is start()'s.
    ("a read in an indented member function",
     {"src/start.cpp": ('int unused_getter() { return 0; }\nstruct Reader {\n'
                        '  int value() const { return std::getenv("RIRORER_M") != nullptr; }\n};\n'
                        'int start() { return Reader().value(); }\n')},
     [], ["RIRORER_M (read at src/start.cpp:3) has no row"]),
    ("a read in an indented member function nothing calls is the tests' own",
     {"src/start.cpp": ('struct Reader {\n  int unused_value() const { return std::getenv("RIRORER_T") != nullptr; }\n'
                        '};\nint start() { return 0; }\n')},
     [], []),
    ("the system's variables get no row",
     {"src/start.cpp": 'int start() { return std::getenv("HOME") != nullptr; }\n'},
     ["HOME"], ["HOME is the system's own variable"]),
    ("a comment names no setting",
     {"src/start.cpp": 'int start() {\n  // std::getenv("RIRORER_OLD")\n  return 0;\n}\n'},
     [], []),
    ("a known helper's callers",
     {"src/utils/env_variables.cpp": ('std::optional<std::string> read_env(const char* name) {\n'
                                      '  const char* value = std::getenv(name);\n  return value;\n}\n'
                                      'std::optional<std::string> get_b() { return read_env("RIRORER_B"); }\n'),
      "src/start.cpp": "int start() { return get_b().has_value(); }\n"},
     [], ["RIRORER_B (read at src/utils/env_variables.cpp:5) has no row"]),
    ("a new helper hides its names",
     {"src/start.cpp": ('std::string setting(const char* name) {\n  const char* value = std::getenv(name);\n'
                        '  return value ? value : "";\n}\nint start() { return setting("RIRORER_C").size(); }\n')},
     [], ["src/start.cpp:2: setting() reads a variable whose name the check cannot see"]),
    ("names from outside input",
     {"src/support/os_path/os_path.cpp": ('std::string expandvars(std::string_view text) {\n'
                                          '  return std::getenv(std::string(text).c_str());\n}\n'),
      "src/start.cpp": 'int start() { return expandvars("$X").size(); }\n'},
     [], []),
    ("two rows of one name",
     {"src/start.cpp": 'int start() { return std::getenv("RIRORER_A") != nullptr; }\n'},
     ["RIRORER_A", "RIRORER_A"], ["RIRORER_A has more than one row"]),
]


class SettingsTableCheck(unittest.TestCase):
    def test_cases(self):
        for name, files, rows, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                (Path(root) / "README.md").write_text(readme(*rows), encoding="utf-8")
                for rel, text in {"src/main.cpp": MAIN, **files}.items():
                    (Path(root) / rel).parent.mkdir(parents=True, exist_ok=True)
                    (Path(root) / rel).write_text(text, encoding="utf-8")
                problems = settings_table.check(root)
                self.assertEqual(len(problems), len(expected), problems)
                for problem, beginning in zip(problems, expected):
                    self.assertTrue(problem.startswith(beginning), f"{problem!r} does not begin {beginning!r}")

    def test_a_readme_without_the_section(self):
        with tempfile.TemporaryDirectory() as root:
            (Path(root) / "README.md").write_text("# x\n", encoding="utf-8")
            (Path(root) / "src").mkdir()
            self.assertEqual(settings_table.check(root), ["README.md has no '## Settings' section"])


if __name__ == "__main__":
    unittest.main()
