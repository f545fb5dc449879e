#pragma once
// The window's message loop as a waiting request sees it: it hands pending events (clicks, timer
// ticks, repaints) to their handlers while a request runs, and tells when the program is ending.

namespace tessaly {

class MessageLoop {
 public:
  virtual ~MessageLoop() = default;

  // Runs every pending event's handler, without waiting for new ones. Handlers may run a nested
  // request of their own from here.
  virtual void ProcessMessages() = 0;
  // Asks the loop to end: it returns once the running handlers have returned (at once when asked
  // before it started).
  virtual void Terminate() = 0;
  // Whether Terminate was asked; a waiting request gives up then.
  virtual bool Terminated() const = 0;
};

}  // namespace tessaly
