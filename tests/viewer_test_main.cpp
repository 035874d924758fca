// viewer_test_main.cpp - main of the viewer test programs: a QApplication on
// the offscreen platform around the GoogleTest run.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    // The tests run without a display; a platform chosen by the caller holds.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mavo"));
    return RUN_ALL_TESTS();
}
