// IdentityController: `whois <handle|did>`, who an account is and how that was checked,
// looked up off the loop's thread, with what a follow has heard of the account since.
#pragma once

#include <string>
#include <vector>

#include "app/home_controller.h"
#include "data/account_news.h"

namespace kelpo {

class IdentityController : public HomeController {
 public:
  // `news`: what the event streams said of followed accounts (the follow writes it).
  IdentityController(HomeHost& host, const AccountNewsBook& news);

 private:
  bool cliWhois(const std::vector<std::string>& words);

  const AccountNewsBook& accountNews_;
};

}  // namespace kelpo
