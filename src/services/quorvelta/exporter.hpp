#pragma once
// Files for the platform's test-running tool: test cases as YAML (one file
// per test case, or one list in one file) and a task's stored variables as
// a JSON object; and the reading of a YAML list of test cases.
//
//   export_testcases_to_yaml_separated_files(test_cases, root + "/test_cases");
//   auto variables = export_stored_values_to_json(stored_values, root + "/test_cases");
//
// YAML layout: block collections; every key a double-quoted scalar; every
// text a literal block ("|", "|-", "|+", with an indentation digit when the
// text begins with a blank or a line break), or a double-quoted scalar with
// escapes when a literal block cannot carry it (the empty text, control or
// non-ASCII characters, a blank before a line break or at the end); null as
// a null-tagged literal ("!!null |-" and "null"); an empty list as "[]".
// The files hold ASCII only.
//
// Nothing here catches an error: file-system failures come as core::OSError
// kinds, bad YAML and bad records as core::InvalidValueError.
#include <string>
#include <vector>

#include "data/stored_value.hpp"
#include "data/test_case.hpp"

namespace rirorer::services::quorvelta {

// `filename` with every character removed that is not a letter, a digit (of
// any script), an underscore, white space or a hyphen-minus. Dots and
// slashes always go, so the result never names another folder.
std::string format_filename(const std::string& filename);

// The test cases of a YAML list as export_testcases_to_yaml_single_file
// writes it: steps trimmed ("" when missing), description "" when missing,
// labels an empty list when missing. A top level that is not a list, an
// entry that is not a mapping, or steps that are not text fail the call.
std::vector<data::TestCase> load_testcases_from_yaml(const std::string& file_path);

// One YAML list, one mapping per test case in order ("customSteps" trimmed,
// "description", "labels"), into `file_path`, whose folder is created when
// missing. An empty list gives "[]".
void export_testcases_to_yaml_single_file(const std::vector<data::TestCase>& test_cases, const std::string& file_path);

// Empties `destination_path` (a folder: removed with its content, then made
// anew) and writes one file per test case, named after format_filename of
// its description plus ".yaml". Test cases whose names come out the same
// each keep a file of their own: the later ones get "_2", "_3", ... before
// ".yaml". The whole word "if", in any case, is deleted from each test
// case's steps, and the cleaned steps are stored back into the caller's
// records. A test case without description or steps fails at that test
// case, after the earlier ones were written; a `destination_path` that is
// not a folder fails before anything is removed.
void export_testcases_to_yaml_separated_files(std::vector<data::TestCase>& test_cases,
                                              const std::string& destination_path);

// Writes "stored_values_<8 hex digits>.json" into `destination_path`
// (created when missing) and returns its path: one JSON object, indented by
// two spaces, mapping each key to the stored value's path, or its value
// when the path is missing or empty. Stored values without a key or without
// either are left out; a repeated key keeps its first place and takes the
// last value.
std::string export_stored_values_to_json(const std::vector<data::StoredValue>& stored_values,
                                         const std::string& destination_path);

}  // namespace rirorer::services::quorvelta
