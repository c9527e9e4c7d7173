// Counts every allocation made through operator new in the test program, so a test can prove
// that a piece of code never touches the heap.
#pragma once

namespace koru::test {

long allocationCount();

}  // namespace koru::test
