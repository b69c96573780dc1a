#pragma once
// The node tests' customer projects over real repositories, shared with the
// graph tests: see testing/workflow/real_projects.hpp.
#include "testing/workflow/real_projects.hpp"
