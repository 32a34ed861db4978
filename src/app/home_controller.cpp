/*
 * Binds the host's shared parts once, before a derived controller's own constructor body runs.
 */
#include "app/home_controller.h"

namespace kelpo {

HomeController::HomeController(HomeHost& host)
    : host_(host),
      a(&host.GetApp()),
      r(&host.GetRepo()),
      style(host.Style()),
      cli(host.CommandLine()),
      activePds(host.Displayed().Get()) {}

}  // namespace kelpo
