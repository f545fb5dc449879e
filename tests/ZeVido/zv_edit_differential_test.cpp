// Thousands of random edit sequences on the editor model, each step checked against a plain
// string edited by the rules a user expects, and every sequence undone to its start.

#include "tests/ZeVido/zv_edit_driver.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

std::u16string RandomText(std::mt19937& random, int pieces) {
  std::u16string text;
  for (int i = 0; i < pieces; ++i) text += TEditDriver::Piece(random());
  return text;
}

struct TRun {
  int sequences;
  int maxColumns;  // the text area holds 0 .. maxColumns - 1 characters
  int maxPieces;   // of the start text
};

// Short texts in narrow editors reach every corner case; long paragraphs in wider ones make
// lines that are measured by parts and wrapped anew only around an edit.
void RunSequences(const TRun& run) {
  constexpr int kSteps = 40;
  for (int seed = 0; seed < run.sequences; ++seed) {
    std::mt19937 random(seed);
    TEditDriver::TSetup setup;
    setup.multiline = random() % 4 != 0;
    setup.wordWrap = random() % 2;
    setup.columns = random() % run.maxColumns;
    setup.rows = 1 + random() % 5;
    setup.password = random() % 5 == 0;
    setup.maxLength = random() % 4 == 0 ? 5 + random() % 20 : 0;
    setup.text = RandomText(random, random() % run.maxPieces);
    TEditDriver driver(setup);
    std::ostringstream trail;
    for (int step = 0; step < kSteps; ++step) {
      int op = random() % TEditDriver::opCount;
      uint32_t a = random(), b = random();
      std::u16string text = RandomText(random, random() % 4);
      trail << " " << op;
      std::string failure = driver.Apply(op, a, b, text);
      ASSERT_EQ(failure, "") << "seed " << seed << ", step " << step << ", operations" << trail.str();
    }
    std::string failure = driver.UndoAll();
    ASSERT_EQ(failure, "") << "seed " << seed << ", operations" << trail.str();
  }
}

TEST(EditDifferential, RandomEditsMatchAPlainStringAndUndoToTheStart) { RunSequences({2500, 14, 12}); }

TEST(EditDifferential, RandomEditsInLongParagraphs) { RunSequences({150, 150, 400}); }

}  // namespace
