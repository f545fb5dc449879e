#pragma once
// The controller's message loop: the toolkit application's loop.

#include "frontend/message_loop.h"
#include "gui/application.h"

namespace tessaly {

class GuiMessageLoop : public MessageLoop {
 public:
  // `app` outlives this object.
  explicit GuiMessageLoop(gui::Application& app) : m_app(app) {}
  void ProcessMessages() override { m_app.ProcessMessages(); }
  void Terminate() override { m_app.Terminate(); }
  bool Terminated() const override { return m_app.Terminated(); }

 private:
  gui::Application& m_app;
};

}  // namespace tessaly
