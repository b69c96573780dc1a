#pragma once
// How the customer's application is started; the enumeration lives with the
// records, so that the application runners below this layer take it too.
#include "data/startup_app_strategy.hpp"

namespace rirorer::workflow {

using data::StartupAppStrategy;

}  // namespace rirorer::workflow
