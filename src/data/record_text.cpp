/*
 * Renders scalars as Python prints them and joins a record's fields with commas; `first_` keeps
 * the separator from appearing before the first field.
 */
#include "data/record_text.hpp"

#include "support/core/pytext.hpp"

namespace rirorer::data {

std::string repr(std::string_view text) { return core::py_repr(text); }

std::string repr(bool value) { return std::string(core::py_bool_text(value)); }

std::string repr(double value) { return core::py_float_repr(value); }

ReprFields& ReprFields::add_text(std::string_view name, std::string_view rendered) {
  if (!first_) text_ += ", ";
  first_ = false;
  text_ += name;
  text_ += '=';
  text_ += rendered;
  return *this;
}

}  // namespace rirorer::data
