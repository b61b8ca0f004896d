// Calls into one driver take turns in the order their requests were read whole, so that
// what a page sends in order takes effect in order: a till sends a display update for each
// item scanned, without waiting for the answer to the one before, and the last one sent
// must be the one the customer sees.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "platform/Mutex.h"

namespace trs {

// The turns of one driver, first come first served. A turn is taken when a request arrives;
// it is waited for when the request first calls the driver, and finished when the request
// is done with it (or gives it up unused, which lets the next one on at once).
class TTurnQueue {
 public:
  uint64_t Take() TRS_EXCLUDES(Lock);
  // Waits until every earlier turn has finished.
  void WaitFor(uint64_t turn) TRS_EXCLUDES(Lock);
  void Finish(uint64_t turn) TRS_EXCLUDES(Lock);

 private:
  TMutex Lock;
  uint64_t Next TRS_GUARDED_BY(Lock) = 0;
  // Each waiter's own wake-up, by its turn: a finished turn wakes the next one only.
  std::map<uint64_t, TConditionVariable*> Waiters TRS_GUARDED_BY(Lock);
  uint64_t Serving TRS_GUARDED_BY(Lock) = 0;
  std::set<uint64_t> FinishedEarly TRS_GUARDED_BY(Lock);  // given up before their turn came
};

// One request's turns at the drivers it will call; finishes them all when it goes. Used by
// the request's own thread only. A request whose order does not matter takes no turns: its
// calls only hold the driver's lock.
class TRequestTurns {
 public:
  explicit TRequestTurns(bool ordered = true) : Ordered(ordered) {}
  ~TRequestTurns();
  TRequestTurns(const TRequestTurns&) = delete;
  TRequestTurns& operator=(const TRequestTurns&) = delete;

  void Take(TTurnQueue& queue);
  // Waits for this request's turn at `queue` (taken now if it was not at arrival); once
  // waited for, the turn is held until the request goes.
  void Enter(TTurnQueue& queue);
  // Lets the next requests on at once, rather than when this object goes.
  void FinishAll();

 private:
  struct TTurn {
    TTurnQueue* Queue;
    uint64_t Number;
    bool Entered;
  };
  const bool Ordered;
  std::vector<TTurn> Turns;
};

}  // namespace trs
