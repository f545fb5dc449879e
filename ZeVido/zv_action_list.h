#pragma once
// TZvActionList: the editor's undo memory, a stack of actions with the newest on top. Each
// editing command records one action and each undo takes back one; there is no redo.
//
// MaxLevel bounds the number of actions kept (0: no bound); the oldest fall off first. While
// the list is locked it records nothing: the editor locks it around the deletions an undo makes,
// and an owner that must keep no history at all (a password box) locks it for good.

#include "ZeVido/zv_action.h"
#include "ZeVido/zv_stack.h"

#include <memory>

class TZvActionList {
 public:
  // Records an action unless the list is locked.
  void AddAction(TZvActionKind kind, TZvParaPos start, const TZvFString& text, TZvParaPos end);
  // Pushes an action, first dropping the oldest when MaxLevel actions are already kept.
  void PushAction(std::unique_ptr<TZvAction> action);
  // The newest action, taken off the list; raises EZvStackError when there is none.
  std::unique_ptr<TZvAction> PopAction();
  bool CanUndo() const { return !m_actions.Empty(); }
  int Count() const { return m_actions.Count(); }
  // Forgets every action: the text they describe is gone.
  void Clear();

  int MaxLevel() const { return m_maxLevel; }
  // Drops the oldest actions beyond n (when n is above 0).
  void SetMaxLevel(int n);

  void Lock() { ++m_lock; }
  // Never below 0.
  void Unlock() {
    if (m_lock > 0) --m_lock;
  }
  bool Locked() const { return m_lock > 0; }

 private:
  TZvStack<std::unique_ptr<TZvAction>> m_actions;
  int m_maxLevel = 0;
  int m_lock = 0;
};
