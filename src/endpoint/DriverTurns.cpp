// First-come-first-served turns at a driver.
#include "endpoint/DriverTurns.h"

namespace trs {

uint64_t TTurnQueue::Take() {
  TLockGuard guard(Lock);
  return Next++;
}

void TTurnQueue::WaitFor(uint64_t turn) {
  TLockGuard guard(Lock);
  if (Serving == turn) return;
  TConditionVariable myTurn;
  Waiters.emplace(turn, &myTurn);
  myTurn.Wait(Lock, [&]() TRS_REQUIRES(Lock) { return Serving == turn; });
  Waiters.erase(turn);
}

void TTurnQueue::Finish(uint64_t turn) {
  TLockGuard guard(Lock);
  if (turn != Serving) {
    FinishedEarly.insert(turn);
    return;
  }
  ++Serving;
  while (FinishedEarly.erase(Serving) != 0) ++Serving;
  if (const auto next = Waiters.find(Serving); next != Waiters.end()) next->second->NotifyOne();
}

TRequestTurns::~TRequestTurns() { FinishAll(); }

void TRequestTurns::FinishAll() {
  for (const TTurn& turn : Turns) turn.Queue->Finish(turn.Number);
  Turns.clear();
}

void TRequestTurns::Take(TTurnQueue& queue) { Turns.push_back({&queue, queue.Take(), false}); }

void TRequestTurns::Enter(TTurnQueue& queue) {
  if (!Ordered) return;
  TTurn* found = nullptr;
  for (TTurn& turn : Turns)
    if (turn.Queue == &queue) found = &turn;
  if (found == nullptr) {
    Take(queue);
    found = &Turns.back();
  }
  if (found->Entered) return;
  queue.WaitFor(found->Number);
  found->Entered = true;
}

}  // namespace trs
