// Pauses that grow between tries of something that keeps failing: the first about `first`,
// each next one about twice the one before, up to `max`. Each pause is drawn at random from
// the upper fifth below its nominal length (jitter), so that clients that failed together do
// not all come back together. Reset() starts again from the first.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>

namespace kelpo {

class Backoff {
 public:
  Backoff(std::chrono::milliseconds first, std::chrono::milliseconds max,
          uint64_t seed = std::random_device{}())
      : first_(first), max_(max < first ? first : max), nominal_(first_), rng_(static_cast<std::minstd_rand::result_type>(seed)) {}

  // The pause to wait now; the next call gives a longer one until the longest.
  std::chrono::milliseconds Next() {
    const std::chrono::milliseconds nominal = nominal_;
    nominal_ = nominal_ > max_ / 2 ? max_ : nominal_ * 2;
    const int64_t fifth = nominal.count() / 5;
    if (fifth <= 0) return nominal;
    std::uniform_int_distribution<int64_t> less(0, fifth);
    return nominal - std::chrono::milliseconds(less(rng_));
  }

  void Reset() { nominal_ = first_; }

 private:
  std::chrono::milliseconds first_;
  std::chrono::milliseconds max_;
  std::chrono::milliseconds nominal_;
  std::minstd_rand rng_;
};

}  // namespace kelpo
