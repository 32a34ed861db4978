// The terminal's event queue: capacity, never-dropped input, order, interrupts, closing.
#include "platform/terminal/input_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kelpo {
namespace {

// Drives an event queue that has ten places and a backlog behind them. Post is refused when the
// places are taken, while PushInput puts what does not fit into the backlog, from which Take
// refills the queue in order. Ctrl-C and signals that came in as input can be noticed while they
// wait. Closing ends both ways in.
KeyEvent Rune(char32_t c) { return KeyEvent(KeyRune, c, ModNone); }

// Every event taken until the queue is empty.
std::vector<TermEvent> TakeAll(InputQueue& q) {
  std::vector<TermEvent> out;
  while (auto ev = q.Take()) out.push_back(*ev);
  return out;
}

// One Take makes room for exactly one more Post, so the queue ends with ten events again.
TEST(InputQueue, PostFailsWhenTenArePending) {
  InputQueue q;
  EXPECT_EQ(q.Capacity(), 10u);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(q.Post(NewTickEvent())) << i;
  auto full = q.Post(NewTickEvent());
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message, "event queue full");
  ASSERT_TRUE(q.Take().has_value());
  EXPECT_TRUE(q.Post(NewTickEvent()));
  EXPECT_FALSE(q.Post(NewTickEvent()));
  EXPECT_EQ(TakeAll(q).size(), 10u);
  EXPECT_FALSE(q.Take().has_value());
}

TEST(InputQueue, InputIsNeverDroppedAndKeepsItsOrder) {
  InputQueue q;
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(q.Post(NewTickEvent()));
  // These are 25 letters. The first two fill the places left by the 8 ticks and the other 23 wait
  // in the backlog, so 33 events come out in all.
  for (char32_t c = U'a'; c <= U'y'; ++c) q.PushInput(Rune(c));
  EXPECT_EQ(q.Queued(), 10u);
  EXPECT_EQ(q.Backlog(), 23u);
  EXPECT_FALSE(q.Post(NewTickEvent()));

  auto all = TakeAll(q);
  ASSERT_EQ(all.size(), 33u);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(std::holds_alternative<TickEvent>(all[i])) << i;
  char32_t want = U'a';
  for (size_t i = 8; i < all.size(); ++i, ++want) {
    const auto* key = std::get_if<KeyEvent>(&all[i]);
    ASSERT_NE(key, nullptr) << i;
    EXPECT_EQ(key->Rune(), want);
  }
  EXPECT_EQ(q.Backlog(), 0u);
}

// Each Take frees one place, and the two waiting inputs claim the first two. The third Take finds
// the backlog empty, so its place is open to Post.
TEST(InputQueue, BacklogRefillsTheQueueBeforePostsGetRoom) {
  InputQueue q;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(q.Post(NewTickEvent()));
  q.PushInput(Rune(U'a'));
  q.PushInput(NewResizeEvent(100, 40));
  ASSERT_TRUE(q.Take().has_value());
  EXPECT_FALSE(q.Post(NewTickEvent())) << "the waiting key took the freed place";
  ASSERT_TRUE(q.Take().has_value());
  EXPECT_FALSE(q.Post(NewTickEvent())) << "the waiting resize took the freed place";
  ASSERT_TRUE(q.Take().has_value());
  EXPECT_TRUE(q.Post(NewTickEvent()));
}

// Taking 0 lets A move from the backlog into the queue, which is full again, so B has to wait. The
// rest is 1 to 9, then A, then B. B must not slip in ahead of A.
TEST(InputQueue, LaterInputWaitsBehindTheBacklog) {
  InputQueue q;
  for (int i = 0; i < 10; ++i) q.PushInput(Rune(U'0' + i));
  q.PushInput(Rune(U'A'));
  ASSERT_TRUE(q.Take().has_value());
  q.PushInput(Rune(U'B'));
  auto rest = TakeAll(q);
  ASSERT_EQ(rest.size(), 11u);
  EXPECT_EQ(std::get<KeyEvent>(rest[8]).Rune(), U'9');
  EXPECT_EQ(std::get<KeyEvent>(rest[9]).Rune(), U'A');
  EXPECT_EQ(std::get<KeyEvent>(rest[10]).Rune(), U'B');
}

TEST(InputQueue, InterruptPendingWhileCtrlCOrSignalIsWaiting) {
  InputQueue q;
  EXPECT_FALSE(q.InterruptPending());
  q.PushInput(Rune(U'x'));
  EXPECT_FALSE(q.InterruptPending());
  // With x these make 13 keys, so three are already in the backlog when the Ctrl-C arrives. The
  // check has to look there as well as in the queue.
  for (int i = 0; i < 12; ++i) q.PushInput(Rune(U'a'));
  q.PushInput(KeyEvent(KeyRune, 3, ModNone));  // lands in the backlog
  q.PushInput(Rune(U'z'));
  EXPECT_TRUE(q.InterruptPending());

  // Asking does not consume anything: every key is still delivered.
  auto all = TakeAll(q);
  ASSERT_EQ(all.size(), 15u);
  // The key was pushed as KeyRune with character 3 and comes back as KeyCtrlC. It is at index 13,
  // behind x and the twelve a.
  EXPECT_EQ(std::get<KeyEvent>(all[13]).Key(), KeyCtrlC);
  EXPECT_EQ(std::get<KeyEvent>(all[14]).Rune(), U'z');
  EXPECT_FALSE(q.InterruptPending());

  q.PushInput(SignalEvent{15, Clock::now()});
  EXPECT_TRUE(q.InterruptPending());
  ASSERT_TRUE(q.Take().has_value());
  EXPECT_FALSE(q.InterruptPending());

  // A Ctrl-C posted by the program itself is not typed input.
  ASSERT_TRUE(q.Post(KeyEvent(KeyCtrlC, 3, ModCtrl)));
  EXPECT_FALSE(q.InterruptPending());
  ASSERT_TRUE(q.Take().has_value());
  EXPECT_FALSE(q.InterruptPending());
}

// The tick and the first nine keys fill the queue and six keys wait in the backlog. Close makes
// both unreachable. After that Post reports an error that differs from the one for a full queue,
// and PushInput is ignored.
TEST(InputQueue, ClosedQueueYieldsNothing) {
  InputQueue q;
  ASSERT_TRUE(q.Post(NewTickEvent()));
  for (int i = 0; i < 15; ++i) q.PushInput(KeyEvent(KeyRune, 3, ModNone));
  q.Close();
  EXPECT_TRUE(q.Closed());
  EXPECT_FALSE(q.Take().has_value());
  EXPECT_FALSE(q.InterruptPending());
  auto posted = q.Post(NewTickEvent());
  ASSERT_FALSE(posted);
  EXPECT_EQ(posted.error().message, "event queue closed");
  q.PushInput(Rune(U'a'));
  EXPECT_FALSE(q.Take().has_value());
}

TEST(InputQueue, ConcurrentPostsNeverExceedCapacityOrLoseEvents) {
  InputQueue q;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::atomic<int> failures{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&] {
      // The counter moves on after a successful Post alone, so a refused tick is tried again and
      // each thread delivers its 500.
      for (int i = 0; i < kPerThread;) {
        if (q.Post(NewTickEvent())) {
          ++i;
        } else {
          ++failures;
          std::this_thread::yield();
        }
      }
    });
  }
  int taken = 0;
  while (taken < kThreads * kPerThread) {
    // EXPECT is used and not ASSERT, as leaving the test here would destroy threads that are still
    // running and end the process.
    EXPECT_LE(q.Queued(), 10u);
    if (q.Take()) {
      ++taken;
    } else {
      std::this_thread::yield();
    }
  }
  // All 2000 events have been taken by now, so each thread has made its last successful Post and
  // the joins cannot wait on a full queue.
  for (auto& t : posters) t.join();
  EXPECT_EQ(taken, kThreads * kPerThread);
  EXPECT_FALSE(q.Take().has_value());
}

}  // namespace
}  // namespace kelpo
