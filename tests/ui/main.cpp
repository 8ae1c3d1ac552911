// The window's tests need one QApplication for the whole run.
#include <gtest/gtest.h>

#include <QApplication>

#include "engine/EngineLink.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kolvane::IgnoreSigPipe();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
