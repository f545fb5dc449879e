/*
 * Holds the undo records in a stack that is pushed and popped at one end and trimmed by Shift at
 * the other.
 */
#include "ZeVido/zv_action_list.h"

void TZvActionList::AddAction(TZvActionKind kind, TZvParaPos start, const TZvFString& text, TZvParaPos end) {
  if (Locked()) return;
  PushAction(std::make_unique<TZvAction>(TZvAction{kind, start, end, text}));
}

void TZvActionList::PushAction(std::unique_ptr<TZvAction> action) {
  // With a bound of 3 and 3 kept, 3 - 3 + 1 = 1 goes, leaving room for the push.
  if (m_maxLevel > 0 && m_actions.Count() >= m_maxLevel) m_actions.Shift(m_actions.Count() - m_maxLevel + 1);
  m_actions.Push(std::move(action));
}

std::unique_ptr<TZvAction> TZvActionList::PopAction() { return m_actions.Pop(); }

void TZvActionList::Clear() {
  if (!m_actions.Empty()) m_actions.Shift(m_actions.Count());
}

void TZvActionList::SetMaxLevel(int n) {
  if (n == m_maxLevel) return;
  if (n > 0 && n < m_actions.Count()) m_actions.Shift(m_actions.Count() - n);
  m_maxLevel = n;
}
