// The renderer's tests run as the program hosts the engines: one Qt GUI application made
// by the host on its main thread, on the offscreen platform (no display needed).
#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
