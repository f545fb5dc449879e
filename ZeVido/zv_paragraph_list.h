#pragma once
// TZvParagraphList: the editor's paragraphs, owned by the list. Asking an empty list for item 0
// first appends an empty paragraph, so that paragraph 0 exists once anything asks for it.

#include "ZeVido/zv_list.h"
#include "ZeVido/zv_paragraph.h"

class TZvParagraphList : public TZvList {
 public:
  TZvParagraphList() { FreeOnDelete = true; }

  TZvObject* Get(int index) override;
  TZvParagraph& Paragraph(int index) { return static_cast<TZvParagraph&>(*Get(index)); }
};
