#pragma once
// What every fuzz target needs: a check that aborts with the broken property (which both
// libFuzzer and the corpus replay of the tests report with the input that broke it), and a
// reader of the fuzzer's bytes.

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                         \
  do {                                                                           \
    if (!(cond)) {                                                               \
      std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                              \
    }                                                                            \
  } while (0)

// Reads the fuzzer's bytes front to back; past the end every read gives 0.
class FuzzInput {
 public:
  FuzzInput(const unsigned char* data, size_t size) : m_data(data), m_size(size) {}
  bool empty() const { return m_pos >= m_size; }
  unsigned char Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  unsigned Word() { return unsigned(Byte()) << 8 | Byte(); }
  // Up to `n` bytes (fewer at the end).
  const unsigned char* Take(size_t n, size_t* got) {
    *got = n < m_size - m_pos ? n : (m_pos < m_size ? m_size - m_pos : 0);
    const unsigned char* p = m_data + m_pos;
    m_pos += *got;
    return p;
  }

 private:
  const unsigned char* m_data;
  size_t m_size;
  size_t m_pos = 0;
};
