// Turns at a driver: first come first served, and a turn given up unused never holds up the
// ones after it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <chrono>
#include <thread>
#include <vector>

#include "endpoint/DriverTurns.h"

namespace trs {
namespace {

using namespace std::chrono_literals;

TEST(DriverTurnsTest, CallersEnterInTheOrderTheyTookTheirTurns) {
  TTurnQueue queue;
  constexpr int Callers = 8;
  std::vector<uint64_t> turns;
  for (int i = 0; i < Callers; ++i) turns.push_back(queue.Take());
  std::vector<int> entered;
  std::mutex enteredLock;
  std::vector<std::thread> callers;
  // Started last to first, so that without the turns the late ones would go first.
  for (int i = Callers - 1; i >= 0; --i)
    callers.emplace_back([&, i] {
      queue.WaitFor(turns[static_cast<size_t>(i)]);
      {
        std::lock_guard<std::mutex> guard(enteredLock);
        entered.push_back(i);
      }
      queue.Finish(turns[static_cast<size_t>(i)]);
    });
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(entered, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(DriverTurnsTest, TurnsGivenUpUnusedAreSkipped) {
  TTurnQueue queue;
  auto first = std::make_unique<TRequestTurns>();
  first->Take(queue);
  {
    TRequestTurns poll;  // a poll answered without the driver: takes a turn, never waits
    poll.Take(queue);
  }
  TRequestTurns third;
  third.Take(queue);
  std::atomic<bool> thirdIn{false};
  std::thread waiter([&] {
    third.Enter(queue);
    thirdIn = true;
  });
  first->Enter(queue);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(thirdIn.load());  // still the first one's turn
  first.reset();                 // the first request is done
  waiter.join();
  EXPECT_TRUE(thirdIn.load());
  // A request without a turn from its arrival takes one when it calls, after those before.
  TRequestTurns late;
  std::thread lateCaller([&] { late.Enter(queue); });
  third.FinishAll();
  lateCaller.join();
}

}  // namespace
}  // namespace trs
