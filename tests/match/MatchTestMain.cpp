#include <gtest/gtest.h>

#include "engine/EngineLink.h"

int main(int argc, char** argv) {
  // Writes to an engine that has exited must fail, not kill the referee.
  kolvane::IgnoreSigPipe();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
