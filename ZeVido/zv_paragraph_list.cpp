/*
 * Creates paragraph 0 on demand; TZvList::Get checks other indexes.
 */
#include "ZeVido/zv_paragraph_list.h"

TZvObject* TZvParagraphList::Get(int index) {
  if (index == 0 && Count() == 0) Add(new TZvParagraph());
  return TZvList::Get(index);
}
