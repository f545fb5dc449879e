#pragma once
// The root of the objects that the library's containers hold. A list that owns its items frees
// them through this class, so every such item has a virtual destructor.

class TZvObject {
 public:
  TZvObject() = default;
  virtual ~TZvObject() = default;
  TZvObject(const TZvObject&) = default;
  TZvObject& operator=(const TZvObject&) = default;
};
