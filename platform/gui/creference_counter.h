// Shared ownership the way the kit's users expect it: an object starts with one reference, each
// holder that keeps it calls remember and, when done, forget; the last forget deletes it. Only
// the GUI thread touches these objects.
#pragma once

#include <cstdint>

namespace gui {

class CReferenceCounter {
 public:
  CReferenceCounter() = default;
  CReferenceCounter(const CReferenceCounter&) = delete;
  CReferenceCounter& operator=(const CReferenceCounter&) = delete;
  virtual ~CReferenceCounter() = default;

  void remember() { ++references; }
  void forget() {
    if (--references == 0) delete this;
  }
  int32_t getNbReference() const { return references; }

 private:
  int32_t references = 1;
};

}  // namespace gui
