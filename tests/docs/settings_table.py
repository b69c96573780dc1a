#!/usr/bin/env python3
"""python3 tests/docs/settings_table.py <source root>

Fails when the settings table of README.md and the environment variables the
worker reads in src/ disagree, so that a new setting cannot ship without its
row and a removed one cannot leave its row behind.

A name counts as read when src/ hands it, as a text or through a constant
(`X_ENV = "X"`), to a reader:

  reader                                   where its names are found
  std::getenv(name), secure_getenv(name),   the argument
  CLI11 ->envname(name)
  a helper that passes its argument on      its callers' argument (READERS)
  a helper reading names listed elsewhere   the texts of that list (READERS)
  a reader of names from outside input      none: no row (FROM_INPUT)

A reader whose name is neither a text, nor a constant, nor a READERS or
FROM_INPUT entry fails the check, naming the function to add, so a new
helper cannot hide its settings. A read inside a function that nothing in
src/ calls (the innermost function whose body holds it, a member function
indented in its class too) is read only by tests and needs no row; nor do the system's own
variables (SYSTEM). Every row must be a name read somewhere."""
import re
import sys
from pathlib import Path

# The system's own variables: the worker honours them as every program does.
SYSTEM = {"PATH", "HOME", "TMPDIR", "TEMP", "TMP", "HOSTNAME", "EDITOR"}

NAME = r"[A-Z][A-Z0-9_]*"

# (file, function) -> where the names that function reads are written:
#   ("call", helper, index, scope)  the index-th argument of calls to helper,
#                                   searched in the file ("file") or in all of src/ ("src")
#   ("texts", pattern)              every name-shaped text inside group 1 of the
#                                   pattern, searched in the same file
READERS = {
    ("src/utils/env_variables.cpp", "read_env"): ("call", "read_env", 0, "file"),
    ("src/utils/env_variables.cpp", "read_env_or"): ("call", "read_env_or", 0, "file"),
    ("src/utils/env_variables.cpp", "get_positive_int"): ("call", "get_positive_int", 0, "src"),
    ("src/workflow/node_action/devcontainer/prebuild_validation_harness.cpp", "positive_setting"):
        ("call", "positive_setting", 0, "file"),
    ("src/cli/commands.cpp", "environment"): ("call", "environment", 0, "file"),
    ("src/utils/docker_compose_utils.cpp", "env"): ("call", "env", 0, "file"),
    ("src/utils/docker_compose_utils.cpp", "env_set"): ("call", "env_set", 0, "file"),
    ("src/support/os_path/os_path.cpp", "env"): ("call", "env", 0, "file"),
    ("src/services/quorvelta/api/endpoint_settings.cpp", "check_endpoint_settings"):
        ("texts", r"endpoint_setting_names\(\)\s*\{(.*?)\n\}"),
    ("src/services/claudecode/query_contexts.cpp", "temporary_folder"):
        ("texts", r"for \(const char\* name : \{([^}]*)\}\)"),
    ("src/support/git/operator_git_files.cpp", "environment_value"): ("call", "environment_value", 0, "file"),
    # The chat clients name their key and endpoint variables in ApiSource.
    ("src/support/chat/chat_model.cpp", "resolve_api_key"): ("api_source", 0),
    ("src/support/chat/chat_model.cpp", "resolve_base_url"): ("api_source", 1),
    ("src/support/chat/chat_model.cpp", "ChatModel"): ("api_source", None),
}

# Readers of the worker's environment as copied into a map for a child
# (no getenv call to follow): the names inside group 1 of the pattern, in
# that file.
ENVIRONMENT_COPIES = {
    ("src/support/git/git_program.cpp", "proxy_variable"):
        r"std::string proxy_variable\(const std::map<std::string, std::string>& env, const std::string& url\) \{(.*?)\n\}",
}

# Readers whose names come from outside: the task, a compose file, a path.
FROM_INPUT = {
    ("src/workflow/path_manager_files.cpp", "create_environment_file"): "the task's variable names",
    ("src/workflow/customer_project_manager/task_workspace_spec_resolver.cpp", "_create_env_file_path"):
        "the task's variable names",
    ("src/utils/docker_compose_utils.cpp", "expand_port_env"): "the variables a compose port names",
    ("src/support/os_path/os_path.cpp", "expandvars"): "the variables a path names",
}

SETTINGS_HEADING = "## Settings"


def strip_comments(text, keep_literals=True):
    """The text with comments blanked (line breaks kept) and literals kept,
    or with their contents blanked too (the quotes kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_at = text.find("(", i)
            delimiter = text[i + 2:open_at]
            j = text.find(")" + delimiter + '"', open_at)
            j = n if j < 0 else j + len(delimiter) + 2
            out.append(text[i:j] if keep_literals else blank(text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            literal = text[i:j + 1]
            out.append(literal if keep_literals else literal[0] + blank(literal[1:-1]) + literal[-1:])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def blank(text):
    return re.sub(r"[^\n]", " ", text)


# A function's head, at the start of a line or indented (a member function
# defined in its class): its name, then its parameters and the "{" of its
# body. Statements that open a block are no heads.
FUNCTION_HEAD = re.compile(
    r"^[ \t]*(?=[A-Za-z_~])(?!(?:namespace|struct|class|enum|template|using|typedef|extern|static_assert|"
    r"return|if|for|while|switch|catch|do|else|case|default)\b)[^\n;]*?\b((?:\w+::)*~?\w+)\s*\([^;]*?\)[^;()]*\{",
    re.M | re.S)


def matching_braces(skeleton):
    """{position of each "{": position of its "}"} in a text without
    comments or literal contents; an unclosed "{" closes at the end."""
    pairs, open_at = {}, []
    for at, c in enumerate(skeleton):
        if c == "{":
            open_at.append(at)
        elif c == "}" and open_at:
            pairs[open_at.pop()] = at
    for at in open_at:
        pairs[at] = len(skeleton)
    return pairs


class Source:
    def __init__(self, root):
        self.root = Path(root)
        self.files = {}
        self.skeletons = {}
        for path in sorted((self.root / "src").rglob("*")):
            if path.suffix in (".cpp", ".hpp", ".h") and path.is_file():
                rel = path.relative_to(self.root).as_posix()
                raw = path.read_text(encoding="utf-8", errors="replace")
                self.files[rel] = strip_comments(raw)
                self.skeletons[rel] = strip_comments(raw, keep_literals=False)
        self.braces = {}
        self.joined = "\n".join(self.files.values())
        self.constants = {}
        for text in self.files.values():
            # Named texts: upper-case constants, as the code writes its setting names.
            for ident, value in re.findall(r"\bconst(?:expr)?\b[^;=]*?\b([A-Z][A-Z0-9_]*)\s*=\s*\"(" + NAME + r")\"\s*;",
                                           text):
                self.constants[ident] = value

    def name_of(self, argument):
        """The variable an argument names, or None when the code computes it."""
        argument = argument.strip()
        literal = re.fullmatch(r"\"(" + NAME + r")\"", argument)
        if literal:
            return literal.group(1)
        constant = re.fullmatch(r"(?:std::string(?:_view)?\()?(?:\w+::)*(\w+)\)?(?:\.c_str\(\)|\.data\(\))?", argument)
        if constant and constant.group(1) in self.constants:
            return self.constants[constant.group(1)]
        return None

    @staticmethod
    def line_of(text, at):
        return text.count("\n", 0, at) + 1

    def enclosing_function(self, rel, at):
        """The innermost function whose body holds `at`."""
        skeleton = self.skeletons[rel]
        if rel not in self.braces:
            self.braces[rel] = matching_braces(skeleton)
        name = None
        for head in FUNCTION_HEAD.finditer(skeleton, 0, at):
            # A later head whose body holds `at` lies inside the earlier ones.
            if self.braces[rel].get(head.end() - 1, -1) > at:
                name = head.group(1)
        return name.split("::")[-1] if name else None

    def calls(self, function, index, scope, own_file):
        """(file, position, argument text) of every call of `function`."""
        files = self.files if scope == "src" else {own_file: self.files[own_file]}
        for rel, text in files.items():
            for call in re.finditer(r"(?<![\w.>:])(?:\w+::)*" + re.escape(function) + r"\s*\(", text):
                args = split_arguments(text, call.end())
                if args is None or index >= len(args):
                    continue
                # A definition or declaration of the function is no call.
                if is_declaration(text, call.start()):
                    continue
                yield rel, call.start(), args[index]

    def is_called(self, function, own_file, head_at):
        """Whether anything in src/ other than its own head and declarations names `function`."""
        if function not in self.joined:
            return False
        for rel, text in self.files.items():
            if function not in text:
                continue
            for use in re.finditer(r"(?<![\w])" + re.escape(function) + r"\b", text):
                if rel == own_file and use.start() == head_at:
                    continue
                if is_declaration(text, use.start()):
                    continue
                return True
        return False


def is_declaration(text, at):
    """Whether the name at `at` is declared or defined there: only a type
    stands before it on its line."""
    before = text[text.rfind("\n", 0, at) + 1:at]
    if re.search(r"\b(?:return|co_return|throw|else|case|do)\s*$", before):
        return False
    return re.fullmatch(r"\s*[\w:<>,\s*&]*[\w>*&]\s+(?:\w+::)*", before) is not None


def split_arguments(text, start):
    """The top-level arguments of the call whose "(" ends at `start`."""
    depth, args, current, i = 1, [], [], start
    while i < len(text):
        c = text[i]
        if c in "\"'":
            j = i + 1
            while j < len(text) and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            current.append(text[i:j + 1])
            i = j + 1
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append("".join(current))
                return [a for a in args if a.strip()] if len(args) > 1 or args[0].strip() else []
        elif c == "," and depth == 1:
            args.append("".join(current))
            current = []
            i += 1
            continue
        current.append(c)
        i += 1
    return None


def read_names(source):
    """{name: first place read} of every variable the worker reads, and the
    problems met on the way."""
    reads, problems = {}, []
    pending = []  # (file, position, argument text) of calls to follow
    for rel, text in source.files.items():
        for call in re.finditer(r"(?<![\w])(?:std::)?(?:secure_getenv|getenv|envname)\s*\(", text):
            args = split_arguments(text, call.end())
            if args:
                pending.append((rel, call.start(), args[0]))
    for (rel, _function), pattern in ENVIRONMENT_COPIES.items():
        for found in re.finditer(pattern, source.files.get(rel, ""), re.S):
            for literal in re.finditer(r"\"(" + NAME + r")\"", found.group(1)):
                pending.append((rel, found.start(1) + literal.start(), literal.group(0)))
    followed = set()
    while pending:
        rel, at, argument = pending.pop()
        text = source.files[rel]
        function = source.enclosing_function(rel, at)
        place = f"{rel}:{source.line_of(text, at)}"
        name = source.name_of(argument)
        if name is None:
            key = (rel, function)
            if key in FROM_INPUT:
                continue
            if key not in READERS:
                problems.append(f"{place}: {function}() reads a variable whose name the check cannot see; "
                                f"name its source in READERS or FROM_INPUT of tests/docs/settings_table.py")
                continue
            if key in followed:
                continue
            followed.add(key)
            rule = READERS[key]
            if rule[0] == "call":
                pending.extend(source.calls(rule[1], rule[2], rule[3], rel))
            elif rule[0] == "texts":
                for found in re.finditer(rule[1], text, re.S):
                    for literal in re.finditer(r"\"(" + NAME + r")\"", found.group(1)):
                        pending.append((rel, found.start(1) + literal.start(), literal.group(0)))
            else:  # the ApiSource texts every chat client passes: key, endpoint, default
                for other, other_text in source.files.items():
                    for found in re.finditer(r":\s*(?:Provider)?ChatModel\([^;]*?\{\s*(\"" + NAME + r"\")\s*,\s*(\"" + NAME + r"\")\s*,",
                                             other_text):
                        pending.append((other, found.start(1), found.group(1)))
                        pending.append((other, found.start(2), found.group(2)))
            continue
        if function and not function_is_called(source, rel, at, function):
            continue  # read only by tests
        reads.setdefault(name, place)
    return reads, problems


def function_is_called(source, rel, at, function):
    text = source.files[rel]
    heads = [m for m in re.finditer(r"\b" + re.escape(function) + r"\s*\(", text[:at])]
    head_at = heads[-1].start() if heads else -1
    # A head may carry its class ("Type::function"): the use is the bare name.
    return source.is_called(function, rel, head_at)


def table_rows(readme):
    """The names of the settings table's rows, in order."""
    text = readme.read_text(encoding="utf-8")
    start = text.find("\n" + SETTINGS_HEADING + "\n")
    if start < 0:
        return None
    section = text[start + len(SETTINGS_HEADING) + 2:]
    end = re.search(r"^#{1,2} ", section, re.M)
    section = section[:end.start()] if end else section
    return re.findall(r"^\|\s*`(" + NAME + r")`\s*\|", section, re.M)


def check(root):
    """The list of disagreements; empty when the table is true."""
    root = Path(root)
    rows = table_rows(root / "README.md")
    if rows is None:
        return [f"README.md has no '{SETTINGS_HEADING}' section"]
    reads, problems = read_names(Source(root))
    settings = {name: place for name, place in reads.items() if name not in SYSTEM}
    for name in sorted(set(settings) - set(rows)):
        problems.append(f"{name} (read at {settings[name]}) has no row in README.md's settings table")
    for name in rows:
        if name in SYSTEM:
            problems.append(f"{name} is the system's own variable; it gets no row")
        elif name not in settings:
            problems.append(f"{name} has a row in README.md's settings table but nothing in src/ reads it")
    for name in sorted({name for name in rows if rows.count(name) > 1}):
        problems.append(f"{name} has more than one row")
    return problems


def main(argv):
    if len(argv) != 2:
        print("usage: settings_table.py <source root>", file=sys.stderr)
        return 2
    problems = check(argv[1])
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        return 1
    print(f"README.md's settings table agrees with src/ ({len(table_rows(Path(argv[1]) / 'README.md'))} settings)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
