#pragma once
// The task fetchers, in one include: the interface and its three kinds.
#include "services/quorvelta/abstract_rirorer_task_fetcher.hpp"
#include "services/quorvelta/by_task_id_rirorer_task_fetcher.hpp"
#include "services/quorvelta/constant_task_fetcher.hpp"
#include "services/quorvelta/self_hosted_rirorer_task_fetcher.hpp"
