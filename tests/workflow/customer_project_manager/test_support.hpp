#pragma once
// Helpers shared by the workspace-resolution tests.
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <typeinfo>

namespace rirorer::workflow::customer_project_manager::testing {

// The message of the error of type E that `call` raises; a failure of the
// test when it raises nothing or something else.
template <class E, class F>
std::string error_of(F&& call) {
  try {
    call();
  } catch (const E& error) {
    return error.what();
  } catch (const std::exception& other) {
    ADD_FAILURE() << "expected " << typeid(E).name() << ", got " << typeid(other).name() << ": " << other.what();
    return {};
  }
  ADD_FAILURE() << "expected " << typeid(E).name() << ", nothing was raised";
  return {};
}

}  // namespace rirorer::workflow::customer_project_manager::testing
