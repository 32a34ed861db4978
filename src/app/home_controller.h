// HomeController: the base of the home screen's feature controllers. Each controller owns its
// widgets, commands, keys and state, and registers them with the HomeHost it is built with;
// this base only keeps what every one of them reads.
#pragma once

#include <memory>
#include <string_view>

#include "app/home_host.h"

namespace kelpo {

class HomeController {
 public:
  virtual ~HomeController() = default;
  HomeController(const HomeController&) = delete;
  HomeController& operator=(const HomeController&) = delete;

 protected:
  explicit HomeController(HomeHost& host);

  template <class... Args>
  void Log(std::string_view format, const Args&... args) {
    host_.Log(format, args...);
  }

  HomeHost& host_;
  App* a;
  Repo* r;
  CellStyle style;
  std::shared_ptr<toolkit::Cli> cli;
  // The snapshot on display, as the DisplayedSnapshot holds it (read only: a controller puts
  // another on display with host_.Displayed().Set).
  const RepoSnapshot::Ptr& activePds;
};

}  // namespace kelpo
